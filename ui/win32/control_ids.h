// Control IDs of the main window. The automation tests, and anyone who drives the program from
// outside, find the controls by them (docs/automation.md), so they stay stable.
#pragma once

namespace veridune::ui {

// The pages.
inline constexpr int kIdPicture1 = 1001;  // setup
inline constexpr int kIdPicture2 = 1002;  // results
inline constexpr int kIdPicture3 = 1003;  // help

// The setup page.
inline constexpr int kIdLabel1 = 1101;
inline constexpr int kIdText1 = 1102;
inline constexpr int kIdDrive1 = 1103;
inline constexpr int kIdDir1 = 1104;
inline constexpr int kIdLabel3 = 1105;
inline constexpr int kIdCombo1 = 1106;
inline constexpr int kIdCheck1 = 1107;
inline constexpr int kIdCmdSM = 1108;
inline constexpr int kIdCommand1 = 1109;
inline constexpr int kIdCommand3 = 1110;

// The results page.
inline constexpr int kIdLblSSGS = 1201;
inline constexpr int kIdLblCount = 1202;
inline constexpr int kIdList1 = 1203;
inline constexpr int kIdLblSS = 1204;
inline constexpr int kIdPicJD = 1205;
inline constexpr int kIdCommand2 = 1210;  // Command2(i) is kIdCommand2 + i, i = 0, 1, 2

// The popup menu RightM: rmenu(i) is kIdRmenu + i for the commands i = 0, 2, 4.
inline constexpr int kIdRmenu = 1400;

inline constexpr int Command2Id(int index) { return kIdCommand2 + index; }
inline constexpr int RmenuId(int index) { return kIdRmenu + index; }

// The window class of Form1 (its caption is the window title).
inline constexpr wchar_t kForm1Class[] = L"VeriduneForm1";

}  // namespace veridune::ui

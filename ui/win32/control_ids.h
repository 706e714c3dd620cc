// Control IDs of the main window. The automation tests, and anyone who drives the program from
// outside, find the controls by them (docs/automation.md), so their values stay as they are.
#pragma once

namespace veridune::ui {

// The pages.
inline constexpr int kIdSetupPage = 1001;
inline constexpr int kIdResultsPage = 1002;
inline constexpr int kIdHelpPage = 1003;

// The setup page.
inline constexpr int kIdLocationLabel = 1101;
inline constexpr int kIdLocationEdit = 1102;
inline constexpr int kIdDriveList = 1103;
inline constexpr int kIdFolderList = 1104;
inline constexpr int kIdLimitLabel = 1105;
inline constexpr int kIdLimitList = 1106;
inline constexpr int kIdMultiExtensionBox = 1107;
inline constexpr int kIdHelpButton = 1108;
inline constexpr int kIdStartButton = 1109;
inline constexpr int kIdExitButton = 1110;
inline constexpr int kIdDecodeBox = 1111;

// The results page.
inline constexpr int kIdResultsLabel = 1201;
inline constexpr int kIdCountLabel = 1202;
inline constexpr int kIdResultsList = 1203;
inline constexpr int kIdStatusLine = 1204;
inline constexpr int kIdProgressStrip = 1205;
inline constexpr int kIdLocateButton = 1210;
inline constexpr int kIdSplitButton = 1211;
inline constexpr int kIdStopBackButton = 1212;

// The results list's popup menu; the separators between its commands have IDs of their own.
inline constexpr int kIdMenuLocate = 1400;
inline constexpr int kIdMenuFirstSeparator = 1401;
inline constexpr int kIdMenuRemove = 1402;
inline constexpr int kIdMenuSecondSeparator = 1403;
inline constexpr int kIdMenuSplit = 1404;
inline constexpr int kIdMenuThirdSeparator = 1405;
inline constexpr int kIdMenuProperties = 1406;
inline constexpr int kIdMenuFourthSeparator = 1407;
inline constexpr int kIdMenuExport = 1408;

// The properties box of a listed file (a dialog of its own, titled with the file's name and
// " 属性"): a label before each field.
inline constexpr int kIdPropertiesPathLabel = 1501;
inline constexpr int kIdPropertiesPath = 1502;
inline constexpr int kIdPropertiesSizeLabel = 1503;
inline constexpr int kIdPropertiesSize = 1504;
inline constexpr int kIdPropertiesHashLabel = 1505;
inline constexpr int kIdPropertiesHash = 1506;
inline constexpr int kIdPropertiesStatus = 1507;
inline constexpr int kIdPropertiesProgress = 1508;
inline constexpr int kIdPropertiesImagesLabel = 1509;
inline constexpr int kIdPropertiesImages = 1510;
inline constexpr int kIdPropertiesCopy = 1511;
inline constexpr int kIdPropertiesClose = 1512;

// The export box of "导出列表" (a dialog of its own, titled "正在导出列表").
inline constexpr int kIdExportStatus = 1601;
inline constexpr int kIdExportProgress = 1602;
inline constexpr int kIdExportCancel = 1603;

// The window class of the main window (its caption is the window title).
inline constexpr wchar_t kMainWindowClass[] = L"VeriduneForm1";

}  // namespace veridune::ui

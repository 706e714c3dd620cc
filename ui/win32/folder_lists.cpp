/*
 * Keeps a drive list and a folder list on one folder, with drive_roots_ and folder_paths_ parallel
 * to their entries so that a selected index leads straight to a path. Changes of folder go through
 * SetPath, which lists the folder before it touches a control and hands a new path to
 * folder_shown_. A click or Enter on the folder list makes the subclass handler post
 * kFolderClicked, and OnFolderClicked then opens the selected entry.
 */
#include "ui/win32/folder_lists.h"

#include <commctrl.h>

#include <algorithm>

#include "ui/folder_chain.h"
#include "ui/win32/base_window.h"

namespace veridune::ui {
namespace {

// Private message: a click on the folder list has ended; the entry selected now is to be opened.
constexpr UINT kFolderClicked = WM_APP + 1;

// The first call returns the size with the closing null, the second the length without it, so the
// last resize drops that null: for "C:\Work" 8, then 7.
std::wstring CurrentFolder() {
  const DWORD size = GetCurrentDirectoryW(0, nullptr);
  std::wstring folder(size, L'\0');
  folder.resize(GetCurrentDirectoryW(size, folder.data()));
  return folder;
}

// The current folder of a drive ("D:" gives "D:\Work" when that is D:'s current folder).
std::wstring CurrentFolderOfDrive(const std::wstring& root) {
  const std::wstring drive = root.substr(0, 2);
  wchar_t buffer[MAX_PATH * 2];
  const DWORD length = GetFullPathNameW(drive.c_str(), MAX_PATH * 2, buffer, nullptr);
  // A length of MAX_PATH * 2 or more is the size needed, not a path in buffer; as on failure, the
  // root stands in.
  if (length == 0 || length >= MAX_PATH * 2) return root;
  return buffer;
}

// A fixed drive whose volume is named Data gives "C: [Data]"; without a name it gives just "C:".
std::wstring DriveLabel(const std::wstring& root) {
  std::wstring label = root.substr(0, 2);
  const UINT type = GetDriveTypeW(root.c_str());
  // Asking a removable, optical or network drive for its name can wait on the device.
  if (type == DRIVE_FIXED || type == DRIVE_RAMDISK) {
    wchar_t name[MAX_PATH + 1] = {};
    if (GetVolumeInformationW(root.c_str(), name, MAX_PATH + 1, nullptr, nullptr, nullptr, nullptr,
                              0) &&
        name[0] != L'\0') {
      label += L" [";
      label += name;
      label += L"]";
    }
  }
  return label;
}

// The visible subfolders of folder, sorted by name; false when it cannot be listed.
bool Subfolders(const std::wstring& folder, std::vector<std::wstring>* names) {
  std::wstring query = folder;
  if (query.back() != L'\\') query += L'\\';
  query += L'*';
  WIN32_FIND_DATAW data;
  const HANDLE find = FindFirstFileW(query.c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return false;
  do {
    const std::wstring name = data.cFileName;
    if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ||
        (data.dwFileAttributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) || name == L"." ||
        name == L"..") {
      continue;
    }
    names->push_back(name);
  } while (FindNextFileW(find, &data));
  FindClose(find);
  // The order of FindNextFileW depends on the file system; this one ignores case and does not vary
  // with the user's language.
  std::sort(names->begin(), names->end(), [](const std::wstring& a, const std::wstring& b) {
    return CompareStringOrdinal(a.c_str(), -1, b.c_str(), -1, TRUE) == CSTR_LESS_THAN;
  });
  return true;
}

}  // namespace

FolderLists::FolderLists(HWND drive_list, HWND folder_list,
                         std::function<void(const std::wstring&)> folder_shown)
    : drives_(drive_list), folders_(folder_list), folder_shown_(std::move(folder_shown)) {
  ControlSubclass<FolderLists, &FolderLists::HandleFolderListMessage>::Attach(folders_, this);
}

void FolderLists::Fill() {
  SendMessageW(drives_, CB_RESETCONTENT, 0, 0);
  drive_roots_.clear();
  wchar_t roots[512] = {};
  const DWORD length = GetLogicalDriveStringsW(511, roots);
  // The buffer holds "C:\", null, "D:\", null and one more null: each step skips a root with its
  // null, and the empty string ends the loop.
  for (const wchar_t* root = roots; length > 0 && *root != L'\0'; root += wcslen(root) + 1) {
    drive_roots_.push_back(root);
    SendMessageW(drives_, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(DriveLabel(root).c_str()));
  }
  const std::wstring current = CurrentFolder();
  if (!SetPath(current)) SetPath(current.substr(0, 2) + L"\\");
}

void FolderLists::SelectDrive(const std::wstring& folder) {
  for (std::size_t i = 0; i < drive_roots_.size(); ++i) {
    // Letter and colon are compared without case, so "c:\work" selects "C:\". Without a match the
    // selection stays as it is.
    if (CompareStringOrdinal(drive_roots_[i].c_str(), 2, folder.c_str(),
                             static_cast<int>(std::min<std::size_t>(folder.size(), 2)),
                             TRUE) == CSTR_EQUAL) {
      SendMessageW(drives_, CB_SETCURSEL, i, 0);
      return;
    }
  }
}

bool FolderLists::SetPath(const std::wstring& folder) {
  std::vector<std::wstring> names;
  if (folder.empty() || !Subfolders(folder, &names)) return false;
  const std::vector<std::wstring> chain = FolderChain(folder);
  const std::wstring shown = chain.back();
  SendMessageW(folders_, WM_SETREDRAW, FALSE, 0);
  SendMessageW(folders_, LB_RESETCONTENT, 0, 0);
  // folder may refer to an element of this very vector, as OnFolderClicked passes one, so from
  // here on only chain, shown and names may be read.
  folder_paths_.clear();
  for (std::size_t depth = 0; depth < chain.size(); ++depth) {
    // Two spaces a level: a chain of three folders is indented by 0, 2 and 4, and the subfolders
    // below it by 6.
    const std::wstring label = std::wstring(2 * depth, L' ') + FolderLabel(chain[depth]);
    SendMessageW(folders_, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(label.c_str()));
    folder_paths_.push_back(chain[depth]);
  }
  const std::wstring base = shown.back() == L'\\' ? shown : shown + L'\\';
  for (const std::wstring& name : names) {
    const std::wstring label = std::wstring(2 * chain.size(), L' ') + name;
    SendMessageW(folders_, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(label.c_str()));
    folder_paths_.push_back(base + name);
  }
  shown_index_ = chain.size() - 1;
  SendMessageW(folders_, LB_SETCURSEL, shown_index_, 0);
  SendMessageW(folders_, WM_SETREDRAW, TRUE, 0);
  InvalidateRect(folders_, nullptr, TRUE);
  SelectDrive(shown);
  const bool changed = shown != path_;
  // Set before the callback runs, so that path() already gives the new folder there, but after the
  // comparison that needs the old one.
  path_ = shown;
  if (changed && folder_shown_) folder_shown_(path_);
  return true;
}

void FolderLists::OnDriveChanged() {
  const LRESULT index = SendMessageW(drives_, CB_GETCURSEL, 0, 0);
  if (index < 0 || static_cast<std::size_t>(index) >= drive_roots_.size()) return;
  // On failure path_ is still the old folder, so its drive is selected again.
  if (!SetPath(CurrentFolderOfDrive(drive_roots_[index]))) SelectDrive(path_);
}

void FolderLists::OnFolderClicked() {
  const LRESULT index = SendMessageW(folders_, LB_GETCURSEL, 0, 0);
  // Only a selection that moved away from the folder shown is a click on an entry.
  if (index < 0 || static_cast<std::size_t>(index) >= folder_paths_.size() ||
      static_cast<std::size_t>(index) == shown_index_) {
    return;
  }
  SetPath(folder_paths_[index]);
  // Called even when SetPath failed or has just reported the same folder, so one click can report
  // a path twice.
  if (folder_shown_) folder_shown_(path_);
}

LRESULT FolderLists::HandleFolderListMessage(HWND hwnd, UINT message, WPARAM wparam,
                                             LPARAM lparam) {
  switch (message) {
    case WM_LBUTTONUP: {
      // The list box tracks the mouse until the button is released; the folder is opened
      // after that, so that refilling the list cannot change what the click chose.
      const LRESULT result = ControlDefault(hwnd, message, wparam, lparam);
      PostMessageW(hwnd, kFolderClicked, 0, 0);
      return result;
    }
    case WM_KEYDOWN:
      if (wparam == VK_RETURN) {
        PostMessageW(hwnd, kFolderClicked, 0, 0);
        return 0;
      }
      break;
    case WM_GETDLGCODE:
      // IsDialogMessageW asks this before it handles a key. Unless the list claims Enter, the key
      // goes to the default button and never arrives as WM_KEYDOWN.
      if (lparam && reinterpret_cast<MSG*>(lparam)->message == WM_KEYDOWN &&
          reinterpret_cast<MSG*>(lparam)->wParam == VK_RETURN) {
        return DLGC_WANTMESSAGE;
      }
      break;
    case kFolderClicked:
      OnFolderClicked();
      return 0;
  }
  return ControlDefault(hwnd, message, wparam, lparam);
}

}  // namespace veridune::ui

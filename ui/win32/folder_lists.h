// The drive list Drive1 and the folder list Dir1 of the setup page, built on a drop-down list
// and a list box. Dir1 shows the chain of folders from the drive's root down to its current
// folder, then that folder's subfolders; a single click opens a folder.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

namespace veridune::ui {

class FolderLists {
 public:
  // folder_shown is Dir1_Change and Dir1_Click's second step: it is given the folder Dir1
  // shows.
  FolderLists(HWND drive_list, HWND folder_list, std::function<void(const std::wstring&)> folder_shown);

  // Fills both with the current drive and folder of the process.
  void Fill();
  // Drive1_Change: Dir1 goes to the current folder of the chosen drive. A drive that cannot
  // be read changes nothing, the choice in Drive1 included.
  void OnDriveChanged();
  // Dir1_Click: the selected entry is opened (its failure ignored), then the folder Dir1 shows
  // is handed on.
  void OnFolderClicked();

  const std::wstring& path() const { return path_; }

 private:
  // The folder list's messages, before the list box sees them.
  LRESULT HandleFolderListMessage(HWND list, UINT message, WPARAM wparam, LPARAM lparam);
  // Shows folder in Dir1; false (and nothing changed) when it cannot be listed.
  bool SetPath(const std::wstring& folder);
  void SelectDrive(const std::wstring& folder);

  HWND drives_;
  HWND folders_;
  std::function<void(const std::wstring&)> folder_shown_;
  std::wstring path_;
  std::vector<std::wstring> drive_roots_;    // "C:\" for each entry of Drive1
  std::vector<std::wstring> folder_paths_;   // the full path of each entry of Dir1
  std::size_t shown_index_ = 0;              // the entry of the folder shown
};

}  // namespace veridune::ui

// The drive list and the folder list of the setup page, built on a drop-down list and a list
// box. The folder list shows the chain of folders from the drive's root down to its current
// folder, then that folder's subfolders; a single click opens a folder.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

namespace veridune::ui {

class FolderLists {
 public:
  // folder_shown is given the folder the folder list shows, whenever it changes and after
  // every click on it.
  FolderLists(HWND drive_list, HWND folder_list,
              std::function<void(const std::wstring&)> folder_shown);

  // Fills both with the current drive and folder of the process.
  void Fill();
  // A drive chosen: the folder list goes to its current folder. A drive that cannot be read
  // changes nothing, the choice in the drive list included.
  void OnDriveChanged();
  // A click on the folder list: the selected entry is opened (its failure ignored), then the
  // folder the list shows is handed on.
  void OnFolderClicked();

  const std::wstring& path() const { return path_; }

 private:
  // The folder list's messages, before the list box sees them.
  LRESULT HandleFolderListMessage(HWND list, UINT message, WPARAM wparam, LPARAM lparam);
  // Shows folder in the folder list; false (and nothing changed) when it cannot be listed.
  bool SetPath(const std::wstring& folder);
  void SelectDrive(const std::wstring& folder);

  HWND drives_;
  HWND folders_;
  std::function<void(const std::wstring&)> folder_shown_;
  std::wstring path_;
  std::vector<std::wstring> drive_roots_;   // "C:\" for each entry of the drive list
  std::vector<std::wstring> folder_paths_;  // the full path of each entry of the folder list
  std::size_t shown_index_ = 0;             // the entry of the folder shown
};

}  // namespace veridune::ui

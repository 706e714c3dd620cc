// The folder list shows the chain of folders from a drive's root down to its current folder.
#pragma once

#include <string>
#include <vector>

namespace veridune::ui {

// The full paths of the chain, root first: "C:\a\b" gives "C:\", "C:\a", "C:\a\b". A final
// "\" is ignored; a bare drive or a root gives the root alone.
std::vector<std::wstring> FolderChain(const std::wstring& path);

// What the list shows for an entry: the root as it is, any other folder by its own name.
std::wstring FolderLabel(const std::wstring& folder_path);

}  // namespace veridune::ui

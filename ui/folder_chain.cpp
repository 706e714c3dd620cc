/*
 * Splits a path into the folders that lead to it, working on the text alone without asking the
 * file system. RootLength finds where the root ends, and FolderChain then lengthens one path part
 * by part, storing a copy at each step.
 */
#include "ui/folder_chain.h"

namespace veridune::ui {
namespace {

// The length of the root at the start of path: "C:\" or "\\server\share\"; 0 when none.
std::size_t RootLength(const std::wstring& path) {
  if (path.rfind(L"\\\\", 0) == 0) {
    // In "\\server\share\a" the first search stops after "server" and the second after "share", so
    // the root includes that last backslash. With no such backslash the whole path is the root.
    std::size_t end = path.find(L'\\', 2);
    if (end != std::wstring::npos) end = path.find(L'\\', end + 1);
    return end == std::wstring::npos ? path.size() : end + 1;
  }
  if (path.size() >= 2 && path[1] == L':') return path.size() >= 3 && path[2] == L'\\' ? 3 : 2;
  return 0;
}

}  // namespace

std::vector<std::wstring> FolderChain(const std::wstring& path) {
  const std::size_t root_length = RootLength(path);
  std::wstring current = path.substr(0, root_length);
  // Completes "C:" to "C:\". A path without a root starts its chain at "\".
  if (current.empty() || current.back() != L'\\') current += L'\\';
  std::vector<std::wstring> chain{current};
  std::size_t start = root_length;
  while (start < path.size()) {
    std::size_t end = path.find(L'\\', start);
    if (end == std::wstring::npos) end = path.size();
    // Skips the empty parts that doubled or final backslashes leave.
    if (end > start) {
      if (current.back() != L'\\') current += L'\\';
      current += path.substr(start, end - start);
      chain.push_back(current);
    }
    start = end + 1;
  }
  return chain;
}

std::wstring FolderLabel(const std::wstring& folder_path) {
  const std::size_t slash = folder_path.find_last_of(L'\\');
  // A path ending in a backslash, as a root does in the chain, is its own label.
  if (slash == std::wstring::npos || slash + 1 == folder_path.size()) return folder_path;
  return folder_path.substr(slash + 1);
}

}  // namespace veridune::ui

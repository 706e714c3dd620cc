/*
 * The Windows counterpart, which leaves joining and file names to the path text functions and
 * works out the filter's name and trailing separators here.
 */
#include "search/native_path.h"
#include "search/path_texts.h"

namespace veridune {

NativeString WithSeparator(const NativeString& folder) { return AddBackslash(folder); }

void AddSeparator(NativeString& folder) {
  // An empty folder becomes "\", just as AddBackslash makes it.
  if (folder.empty() || folder.back() != L'\\') folder += L'\\';
}

NativeString JoinPath(const NativeString& folder, const NativeString& name) {
  return AddBackslash(folder) + name;
}

NativeString FileNameOf(const NativeString& path) { return FileNamePart(path); }

NativeString FilterNameOf(const NativeString& path) {
  std::size_t start = path.rfind(L'\\');
  // Unlike in FileNameOf, any "\" outranks a ":": "a\b:c" gives "b:c" here and "c" there.
  if (start == NativeString::npos) start = path.find(L':');
  return start == NativeString::npos ? path : path.substr(start + 1);
}

NativeString WithoutTrailingSeparator(const NativeString& path) {
  NativeString result = path;
  while (result.size() > 1 && result.back() == L'\\' && result[result.size() - 2] != L':') {
    result.pop_back();
  }
  return result;
}

}  // namespace veridune

/*
 * Path joining and splitting where "/" alone separates, done on the text without asking the file
 * system.
 */
#include "search/native_path.h"

namespace veridune {

void AddSeparator(NativeString& folder) {
  // The root "/" gets no second separator, and an empty folder stays relative instead of becoming
  // the root.
  if (!folder.empty() && folder.back() != '/') folder += '/';
}

NativeString WithSeparator(const NativeString& folder) {
  NativeString result = folder;
  AddSeparator(result);
  return result;
}

NativeString JoinPath(const NativeString& folder, const NativeString& name) {
  return WithSeparator(folder) + name;
}

NativeString FileNameOf(const NativeString& path) {
  const std::size_t slash = path.rfind('/');
  return slash == NativeString::npos ? path : path.substr(slash + 1);
}

NativeString FilterNameOf(const NativeString& path) { return FileNameOf(path); }

NativeString WithoutTrailingSeparator(const NativeString& path) {
  // Stops at one character, so "/" survives, while "a//" becomes "a".
  NativeString result = path;
  while (result.size() > 1 && result.back() == '/') result.pop_back();
  return result;
}

}  // namespace veridune

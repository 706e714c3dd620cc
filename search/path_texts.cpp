#include "search/path_texts.h"

#include "platform/plain_text.h"
#include "platform/text_services.h"

namespace veridune {
namespace {

// 0-based position of the separator that ends the folder of path, or npos: the last "\"
// behind the first ":", else that ":" itself. A "\" before the first ":" does not count.
std::size_t LastSeparator(const std::wstring& path) {
  const std::size_t colon = path.find(L':');
  const std::size_t backslash = path.rfind(L'\\');
  if (backslash != std::wstring::npos && (colon == std::wstring::npos || backslash > colon)) {
    return backslash;
  }
  return colon;
}

}  // namespace

std::wstring AddBackslash(const std::wstring& text) {
  if (!text.empty() && text.back() == L'\\') return text;
  return text + L'\\';
}

std::wstring FileNamePart(const std::wstring& path) {
  const std::size_t separator = LastSeparator(path);
  if (separator == std::wstring::npos) return path;
  return path.substr(separator + 1);
}

std::wstring FolderPart(const std::wstring& path) {
  const std::size_t star = path.find(L'*');
  const std::wstring text = star == std::wstring::npos ? path : TrimSpaces(path.substr(0, star));
  const std::size_t separator = LastSeparator(text);
  if (separator == std::wstring::npos) return {};
  return text.substr(0, separator);
}

std::wstring ShortenPath(const std::wstring& path, int width) {
  if (AnsiLength(path) <= width) return path;
  const std::wstring name = FileNamePart(path);
  const long long room = static_cast<long long>(width) - AnsiLength(name) - 4;
  if (room < 3) return path.substr(0, 3) + L"..." + name;
  const std::wstring folder = FolderPart(path);
  // The longest start of the folder that fits, as taking one character off the end at a time
  // would find it, found by halving: a longer start never counts fewer bytes, and a folder
  // may be a million characters long (a walk goes deeper than paths reach).
  std::size_t fits = 0;
  std::size_t too_long = folder.size() + 1;
  while (too_long - fits > 1) {
    const std::size_t middle = fits + (too_long - fits) / 2;
    if (AnsiLength(folder.substr(0, middle)) <= room) {
      fits = middle;
    } else {
      too_long = middle;
    }
  }
  return folder.substr(0, fits) + L"...\\" + name;
}

}  // namespace veridune

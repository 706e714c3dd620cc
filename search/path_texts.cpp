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
  std::wstring folder = FolderPart(path);
  while (AnsiLength(folder) > room) folder.pop_back();
  return folder + L"...\\" + name;
}

}  // namespace veridune

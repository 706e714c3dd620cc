// Operations on the text of a Windows path ("\" between folders, ":" after a drive letter).
// They look at the text alone: they never touch the file system, never fail and accept any
// text, the empty one included. Positions count UTF-16 units.
#pragma once

#include <string>

namespace veridune {

// The text, ending in "\": one is appended unless it is already the last character.
std::wstring AddBackslash(const std::wstring& text);

// The text behind the last "\" that stands after the first ":" (behind that ":" when no such
// "\" exists; the whole path when there is neither). A path ending in "\" gives "".
std::wstring FileNamePart(const std::wstring& path);

// The text before that same separator, without it; "" when there is none. A path holding "*"
// is first cut before its first "*" and stripped of leading and trailing spaces.
std::wstring FolderPart(const std::wstring& path);

// The path unchanged when its AnsiLength is at most width; otherwise the start of its folder,
// "...\" and the file name, within width where the name leaves room for three bytes of folder;
// where it does not, the first three characters, "..." and the name, as long as that makes it.
std::wstring ShortenPath(const std::wstring& path, int width);

}  // namespace veridune

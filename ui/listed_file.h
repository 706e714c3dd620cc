// A listed file read again, long after its search: the properties box and the list file show
// what it holds now, and only while it is still the file that was listed.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/file_system.h"
#include "ui/window_item.h"

namespace veridune::ui {

// Opens the file of item again and checks that it is the one its search listed: it has the
// length it had then and "M" "Z" at each of its header offsets. (A file changed elsewhere, to
// the same length, passes.) On success returns the empty text, with *file open and *length
// its length; else the reason, as the window shows it after "无法读取：": the system's text,
// or that the file has changed since the search.
std::wstring ReopenListedFile(FileSystem& file_system, const WindowItem& item,
                              std::unique_ptr<ReadableFile>* file, std::uint64_t* length);

// The system's reason for a failure, as the window shows it.
std::wstring FailureText(const SystemError& error);

}  // namespace veridune::ui

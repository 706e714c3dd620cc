// What the path-based file system and the open folders share on Windows.
#pragma once

#include <windows.h>

#include <memory>
#include <string>

#include "platform/file_system.h"

namespace veridune {

// A path the system takes whatever its length: the \\?\ form for one too long for the
// ordinary calls, made absolute first; shorter ones as they are.
std::wstring LongPath(const std::wstring& path);

// Whether handle is open on a folder: ERROR_DIRECTORY when it is open on anything else, of the
// kind kNotFolder for an entry asked for by its name in a folder (open_folder.h).
SystemError ExpectFolder(HANDLE handle, bool by_name);

// The identity of what handle is open on, the same for every handle to it.
SystemError IdentifyHandle(HANDLE handle, FolderId* id);

// Takes over a handle just opened for reading. Anything but a file on disk (a pipe, a device)
// is refused and the handle closed.
SystemError ReadableFromHandle(HANDLE handle, std::unique_ptr<ReadableFile>* file);

}  // namespace veridune

// What the path-based file system and the open folders share on Windows, and the files they
// open (win32_readable_file.cpp, win32_disk_file.cpp).
#pragma once

#include <windows.h>

#include <memory>
#include <string>

#include "platform/file_system.h"

namespace veridune {

// What a file opened for reading shares: everything, so that reading it stands in the way of
// no one else's work on it.
inline constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// A path the system takes whatever its length: the \\?\ form for one too long for the
// ordinary calls, made absolute first; shorter ones as they are.
std::wstring LongPath(const std::wstring& path);

// Whether handle is open on a folder: ERROR_DIRECTORY when it is open on anything else, of the
// kind kNotFolder for an entry asked for by its name in a folder (open_folder.h).
SystemError ExpectFolder(HANDLE handle, bool by_name);

// The identity of what handle is open on, the same for every handle to it.
SystemError IdentifyHandle(HANDLE handle, FolderId* id);

// \\.\PhysicalDriveN or \\.\X: (any case): the disks and volumes a user may name. Nothing else
// of the \\.\ space is ever opened: some devices act on being opened.
bool IsDiskPath(const std::wstring& path);

// Opens the device at path, a disk path, and takes its length: a disk or volume read as one
// file, in whole sectors. Anything but a disk (GetFileType) is not a regular file.
SystemError OpenDiskFile(const std::wstring& path, std::unique_ptr<ReadableFile>* file);

// Takes over a handle just opened for reading. Anything but a file on disk (a pipe, a device)
// is refused and the handle closed.
SystemError ReadableFromHandle(HANDLE handle, std::unique_ptr<ReadableFile>* file);

}  // namespace veridune

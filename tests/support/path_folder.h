// An open folder that is only a path: every step is the file system's call by the whole path
// (IdentifyFolder, ListFolder, and OpenPlainFile's FileLength and OpenForReading). What the
// doubles give for a walk, so that a double which changes a call by path changes the walk's
// steps too.
#pragma once

#include <memory>

#include "platform/file_system.h"
#include "platform/open_folder.h"

namespace veridune::testing {

// The folder at path, identified by file_system when it is opened; fails as IdentifyFolder
// fails. The file system must outlive the folder.
SystemError OpenPathFolder(FileSystem& file_system, const NativeString& path,
                           std::shared_ptr<OpenFolder>* folder);

}  // namespace veridune::testing

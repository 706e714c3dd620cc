// A disk's readers lent to the files inside it rather than duplicated for each: a disk holds
// thousands of small files, and a duplicate each (a descriptor made and closed) cost the
// adding thread of 15 workers more than the rest of a piece's hand-over. A reader is lent to
// one file at a time, at its first read, and comes back when that file is done, so a disk
// needs about as many readers as files are read at once.
#pragma once

#include <memory>

#include "platform/file_system.h"

namespace veridune::filesystems {

// A reader of disk whose Duplicate lends a reader of the same disk: another reader with a
// position of its own, as ReadableFile::Duplicate promises, made by disk's own Duplicate only
// when every reader made so far is lent. A duplicate that could not be made fails the first
// read with why.
std::unique_ptr<ReadableFile> LendingReaders(std::unique_ptr<ReadableFile> disk);

}  // namespace veridune::filesystems

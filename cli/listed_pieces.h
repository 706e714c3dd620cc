// What --split and --carve write of a listed file at its delivery, in walk order: from the
// file its scan read, else the file opened again where the walk found it, else by its path.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "cli/report.h"
#include "cli/scan_news.h"
#include "platform/file_system.h"

namespace veridune::cli {

// The file a split or carve reads, or why it could not be opened again.
struct ListedSource {
  ReadableFile* file = nullptr;  // the scan's file, or reopened's; none: open it by its path
  std::unique_ptr<ReadableFile> reopened;
  SystemError not_reopened;
  NativeString name;  // what the pieces are named after (a disk piece: the image and its name)
};

ListedSource OpenListedSource(ScannedNews& outcome);

// Each writes its pieces into *bound and the words of its failure, if any, into *failures.
void SplitListed(FileSystem& file_system, const NativeString& folder, const ScannedNews& outcome,
                 const ListedSource& source, BoundFile* bound, std::vector<std::string>* failures);
void CarveListed(FileSystem& file_system, const NativeString& folder, const ScannedNews& outcome,
                 ListedSource& source, BoundFile* bound, std::vector<std::string>* failures);

}  // namespace veridune::cli

/*
 * Opens folders known only by their path: Open has the file system identify the path, and the
 * PathFolder it makes keeps that path, the id and a reference to the same file system. Each later
 * step joins a name to the kept path and goes back to that file system, and a subfolder passes
 * through Open again, so it is identified anew when it is opened.
 */
#include "tests/support/path_folder.h"

#include <utility>

#include "search/native_path.h"

namespace veridune::testing {
namespace {

SystemError Open(FileSystem& file_system, const NativeString& path, bool by_name,
                 std::shared_ptr<OpenFolder>* folder);

class PathFolder final : public IdentifiedOpenFolder {
 public:
  PathFolder(FileSystem& file_system, NativeString path, const FolderId& id)
      : IdentifiedOpenFolder(id), file_system_(file_system), path_(std::move(path)) {}
  SystemError OpenSubfolder(const NativeString& name,
                            std::shared_ptr<OpenFolder>* folder) const override {
    return Open(file_system_, WithSeparator(JoinPath(path_, name)), true, folder);
  }
  SystemError OpenFile(const NativeString& name, bool listing_says_plain_file,
                       std::unique_ptr<ReadableFile>* file) const override {
    // OpenPlainFile also gives the length, which this interface has no place for, so it is dropped
    // here.
    std::uint64_t length;
    return OpenPlainFile(file_system_, JoinPath(path_, name), listing_says_plain_file, file,
                         &length);
  }
  SystemError List(const NativeString& pattern, ListingKind kind,
                   std::unique_ptr<FolderListing>* listing) override {
    return file_system_.ListFolder(path_, pattern, kind, listing);
  }

 private:
  FileSystem& file_system_;
  const NativeString path_;
};

// With by_name, a name held by a plain file fails as kNotFolder, while a missing name stays
// kNotFound. The starting folder is opened without by_name and keeps IdentifyFolder's error as it
// is. On failure *folder is left untouched.
SystemError Open(FileSystem& file_system, const NativeString& path, bool by_name,
                 std::shared_ptr<OpenFolder>* folder) {
  FolderId id;
  SystemError error = file_system.IdentifyFolder(path, &id);
  // What is there and no folder, as a step by name tells it.
  if (by_name && error.kind == ErrorKind::kNotFound &&
      file_system.Exists(WithoutTrailingSeparator(path))) {
    error.kind = ErrorKind::kNotFolder;
  }
  if (error.failed()) return error;
  *folder = std::make_shared<PathFolder>(file_system, path, id);
  return {};
}

}  // namespace

SystemError OpenPathFolder(FileSystem& file_system, const NativeString& path,
                           std::shared_ptr<OpenFolder>* folder) {
  return Open(file_system, path, false, folder);
}

}  // namespace veridune::testing

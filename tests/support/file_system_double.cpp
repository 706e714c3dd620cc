/*
 * Supplies a file system in which every call that returns a SystemError fails with the same error
 * and leaves its output arguments untouched. It keeps no state, so one instance serves all
 * callers.
 */
#include "tests/support/file_system_double.h"

namespace veridune::testing {
namespace {

class Empty final : public FileSystem {
 public:
  SystemError FileLength(const NativeString&, std::uint64_t*) override { return Unexpected(); }
  SystemError OpenForReading(const NativeString&, std::unique_ptr<ReadableFile>*) override {
    return Unexpected();
  }
  SystemError OpenDisk(const NativeString&, std::unique_ptr<ReadableFile>*) override {
    return Unexpected();
  }
  SystemError ListFolder(const NativeString&, const NativeString&, ListingKind,
                         std::unique_ptr<FolderListing>*) override {
    return Unexpected();
  }
  SystemError IdentifyFolder(const NativeString&, FolderId*) override { return Unexpected(); }
  SystemError OpenFolderByPath(const NativeString&, std::shared_ptr<OpenFolder>*) override {
    return Unexpected();
  }
  // These two have no way to report an error: an unexpected call shows only as a path that is not
  // there.
  bool IsFolder(const NativeString&) override { return false; }
  bool Exists(const NativeString&) override { return false; }
  SystemError CreateFolder(const NativeString&) override { return Unexpected(); }
  SystemError CreateNewFile(const NativeString&, std::unique_ptr<WritableFile>*) override {
    return Unexpected();
  }
  SystemError RenameReplacing(const NativeString&, const NativeString&) override {
    return Unexpected();
  }
  SystemError RemoveFile(const NativeString&) override { return Unexpected(); }

 private:
  // Of kind kOther, so that it does not pass for an ordinary missing file as kNotFound would.
  static SystemError Unexpected() { return {ErrorKind::kOther, "not used by this test"}; }
};

}  // namespace

FileSystem& NoFileSystem() {
  // Built on the first call and kept until the program ends, so a wrapper may hold the reference.
  static Empty empty;
  return empty;
}

}  // namespace veridune::testing

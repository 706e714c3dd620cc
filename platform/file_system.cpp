#include "platform/file_system.h"

namespace veridune {
namespace {

SystemError OpenAndMeasure(FileSystem& file_system, const NativeString& path,
                           std::unique_ptr<ReadableFile>* file, std::uint64_t* length,
                           bool disk = false) {
  if (SystemError error =
          disk ? file_system.OpenDisk(path, file) : file_system.OpenForReading(path, file);
      error.failed()) {
    return error;
  }
  if (SystemError error = (*file)->LengthAtOpening(length); error.failed()) {
    file->reset();
    return error;
  }
  return {};
}

}  // namespace

SystemError OpenPlainFile(FileSystem& file_system, const NativeString& path,
                          bool listing_says_plain_file, std::unique_ptr<ReadableFile>* file,
                          std::uint64_t* length) {
  std::unique_ptr<ReadableFile> opened;
  if (!listing_says_plain_file || OpenAndMeasure(file_system, path, &opened, length).failed()) {
    // Any other path, or a listed one whose quick open failed: looked at first, so that a
    // failure is found and told as for any path.
    if (SystemError error = file_system.FileLength(path, length); error.failed()) return error;
    if (SystemError error = OpenAndMeasure(file_system, path, &opened, length); error.failed()) {
      return error;
    }
  }
  *file = std::move(opened);
  return {};
}

SystemError OpenNamedFile(FileSystem& file_system, const NativeString& path,
                          std::unique_ptr<ReadableFile>* file, std::uint64_t* length) {
  const SystemError plain = OpenPlainFile(file_system, path, false, file, length);
  if (plain.ok() || plain.kind != ErrorKind::kNotRegular) return plain;
  std::unique_ptr<ReadableFile> opened;
  if (SystemError error = OpenAndMeasure(file_system, path, &opened, length, true);
      error.failed()) {
    return error.kind == ErrorKind::kNotRegular ? plain : error;
  }
  *file = std::move(opened);
  return {};
}

SystemError SaveWholeFile(FileSystem& file_system, const NativeString& path,
                          const std::string& bytes) {
  // Beside the file, so that taking its name is a rename within one folder, and under a short
  // name of its own, which fits wherever the chosen one does.
  const std::size_t separator = path.find_last_of(VERIDUNE_NATIVE("\\/"));
  const NativeString folder =
      separator == NativeString::npos ? NativeString() : path.substr(0, separator + 1);
  std::unique_ptr<WritableFile> file;
  NativeString temporary;
  for (int n = 1;; ++n) {
    temporary = folder + VERIDUNE_NATIVE("~veridune") + FromUtf8(std::to_string(n)) +
                VERIDUNE_NATIVE(".tmp");
    const SystemError error = file_system.CreateNewFile(temporary, &file);
    if (error.ok()) break;
    if (error.kind != ErrorKind::kExists || n == 1000) return error;
  }
  SystemError error =
      file->Append(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  const SystemError closed = file->Close();
  if (error.ok()) error = closed;
  if (error.ok()) error = file_system.RenameReplacing(temporary, path);
  if (error.failed()) static_cast<void>(file_system.RemoveFile(temporary));
  return error;
}

}  // namespace veridune

/*
 * Presents a raw disk image split into numbered segments as one file. RawSegments finds the names
 * by counting up from the first, and OpenRawImage opens them and notes where each starts in the
 * whole. SegmentsFile then maps each read to the segments it touches; a single segment is opened
 * directly, without it.
 */
#include "filesystems/raw_image.h"

#include <algorithm>
#include <utility>

namespace veridune::filesystems {
namespace {

// The name after path's by one (disk.009 -> disk.010), or empty when path ends in no number
// after a dot.
NativeString NextSegment(const NativeString& path) {
  std::size_t digits = path.size();
  while (digits > 0 && path[digits - 1] >= '0' && path[digits - 1] <= '9') --digits;
  // No digits, nothing before the digits, or no dot there: not a numbered segment. The test for 0
  // must come before path[digits - 1].
  if (digits == path.size() || digits == 0 || path[digits - 1] != '.') return {};
  NativeString next = path;
  // Carries as in addition by hand: trailing nines turn to 0 and the digit before them goes up by
  // one, so 199 becomes 200.
  std::size_t at = next.size();
  while (at > digits && next[at - 1] == '9') next[--at] = '0';
  if (at == digits) return {};  // disk.999: no wider name follows
  ++next[at - 1];
  return next;
}

class SegmentsFile : public ReadableFile {
 public:
  SegmentsFile(std::vector<std::unique_ptr<ReadableFile>> files, std::vector<std::uint64_t> starts,
               std::uint64_t length)
      : files_(std::move(files)), starts_(std::move(starts)), length_(length) {}

  SystemError ReadAt(std::uint64_t offset, std::uint8_t* buffer, std::size_t n,
                     std::size_t* got) override {
    *got = 0;
    while (*got < n && offset < length_) {
      // Finds the last segment that starts at or before offset. With starts 0, 100 and 250, offset
      // 100 gives segment 1. An empty segment shares its start with the next one and is passed
      // over, as the last of equal starts is taken.
      const std::size_t i = static_cast<std::size_t>(
          std::upper_bound(starts_.begin(), starts_.end(), offset) - starts_.begin() - 1);
      const std::uint64_t end = i + 1 < starts_.size() ? starts_[i + 1] : length_;
      const std::size_t step =
          static_cast<std::size_t>(std::min<std::uint64_t>(n - *got, end - offset));
      std::size_t read = 0;
      const SystemError error = files_[i]->ReadAt(offset - starts_[i], buffer + *got, step, &read);
      // A failure reports no bytes, even if earlier segments were already copied into buffer.
      if (error.failed()) {
        *got = 0;
        return error;
      }
      *got += read;
      offset += read;
      // Going on would put the next segment's bytes at the wrong offset, so the read ends short.
      if (read < step) break;  // a segment shorter now than when it was opened
    }
    return SystemError::Ok();
  }

  SystemError Length(std::uint64_t* length) override {
    *length = length_;
    return SystemError::Ok();
  }

  // Each segment is duplicated in turn; if one fails, the copies made so far are closed and copy
  // is not set.
  SystemError Duplicate(std::unique_ptr<ReadableFile>* copy) override {
    std::vector<std::unique_ptr<ReadableFile>> files;
    for (const auto& file : files_) {
      std::unique_ptr<ReadableFile> one;
      const SystemError error = file->Duplicate(&one);
      if (error.failed()) return error;
      files.push_back(std::move(one));
    }
    *copy = std::make_unique<SegmentsFile>(std::move(files), starts_, length_);
    return SystemError::Ok();
  }

 private:
  std::vector<std::unique_ptr<ReadableFile>> files_;
  std::vector<std::uint64_t> starts_;
  std::uint64_t length_;
};

}  // namespace

std::vector<NativeString> RawSegments(FileSystem& file_system, const NativeString& path) {
  std::vector<NativeString> segments = {path};
  // Stops at the first missing name: with disk.001, disk.002 and disk.004 only the first two are
  // found.
  for (NativeString next = NextSegment(path); !next.empty() && file_system.Exists(next);
       next = NextSegment(next)) {
    segments.push_back(next);
  }
  return segments;
}

SystemError OpenRawImage(FileSystem& file_system, const std::vector<NativeString>& segments,
                         std::unique_ptr<ReadableFile>* file, std::uint64_t* length) {
  if (segments.size() == 1) return OpenNamedFile(file_system, segments[0], file, length);
  std::vector<std::unique_ptr<ReadableFile>> files;
  std::vector<std::uint64_t> starts;
  std::uint64_t total = 0;
  for (const NativeString& segment : segments) {
    std::unique_ptr<ReadableFile> one;
    std::uint64_t one_length = 0;
    const SystemError error = OpenPlainFile(file_system, segment, false, &one, &one_length);
    if (error.failed()) return error;
    // The start is the total before this segment is added: lengths 100, 150 and 50 give starts 0,
    // 100 and 250 and a total of 300.
    starts.push_back(total);
    total += one_length;
    files.push_back(std::move(one));
  }
  *length = total;
  *file = std::make_unique<SegmentsFile>(std::move(files), std::move(starts), total);
  return SystemError::Ok();
}

}  // namespace veridune::filesystems

/*
 * Turns what the listing says of a file into readable bytes. FileContent, or StretchContent for a
 * bare stretch of the disk, builds a Content, and OpenContent joins it to a disk reader in a
 * RunsFile. A read there walks forward through the runs: RunAt tells which run or gap lies at the
 * current offset and how far it goes, and ReadAt then reads the disk or writes zeros. Duplicates
 * share the one constant Content, but each has a disk reader of its own. SlackOf stands apart from
 * this path and gives places on the disk, not bytes.
 */
#include "filesystems/runs_file.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace veridune::filesystems {
namespace {

class RunsFile : public ReadableFile {
 public:
  RunsFile(std::unique_ptr<ReadableFile> disk, std::shared_ptr<const Content> content)
      : disk_(std::move(disk)), content_(std::move(content)) {}

  SystemError ReadAt(std::uint64_t offset, std::uint8_t* buffer, std::size_t n,
                     std::size_t* got) override {
    *got = 0;
    const Content& content = *content_;
    // A read at or past the end succeeds with *got 0. Returning here also keeps the subtraction
    // below from wrapping.
    if (offset >= content.length) return SystemError::Ok();
    n = static_cast<std::size_t>(std::min<std::uint64_t>(n, content.length - offset));
    if (content.resident) {
      // FileContent keeps a resident length within its bytes; past them is nothing.
      if (offset >= content.bytes.size()) return SystemError::Ok();
      n = static_cast<std::size_t>(std::min<std::uint64_t>(n, content.bytes.size() - offset));
      std::memcpy(buffer, content.bytes.data() + offset, n);
      *got = n;
      return SystemError::Ok();
    }
    std::size_t done = 0;
    while (done < n) {
      const std::uint64_t at = offset + done;
      std::size_t step = n - done;
      // One pass for each run or gap. With runs of 4096 bytes at file offsets 0 and 8192, a read
      // of 5000 bytes at 4000 takes 96 bytes from the first run, 4096 zeros for the gap and 808
      // bytes from the second run.
      const DiskRun* run = RunAt(at, &step);
      if (at >= content.zeros_from || run == nullptr || run->sparse) {
        if (at < content.zeros_from) {
          step = static_cast<std::size_t>(std::min<std::uint64_t>(step, content.zeros_from - at));
        }
        std::memset(buffer + done, 0, step);
      } else {
        // A run may cross zeros_from: the disk is read up to there, and the next pass writes zeros
        // for the rest.
        step = static_cast<std::size_t>(std::min<std::uint64_t>(step, content.zeros_from - at));
        std::size_t read = 0;
        const SystemError error =
            disk_->ReadAt(run->disk_offset + (at - run->file_offset), buffer + done, step, &read);
        if (error.failed()) return error;
        // n was already cut to the content's length, so a short read means the disk ran out. The
        // call fails with *got still 0, though buffer may be partly filled.
        if (read < step) return {ErrorKind::kOther, "the disk ends inside the file"};
      }
      done += step;
    }
    *got = n;
    return SystemError::Ok();
  }

  SystemError Length(std::uint64_t* length) override {
    *length = content_->length;
    return SystemError::Ok();
  }

  SystemError Duplicate(std::unique_ptr<ReadableFile>* copy) override {
    std::unique_ptr<ReadableFile> disk;
    const SystemError error = disk_->Duplicate(&disk);
    if (error.ok()) *copy = std::make_unique<RunsFile>(std::move(disk), content_);
    return error;
  }

 private:
  // The run that holds at, or null in a gap; *step is cut to where that answer changes.
  const DiskRun* RunAt(std::uint64_t at, std::size_t* step) const {
    const std::vector<DiskRun>& runs = content_->runs;
    // Finds the first run that starts after at, so the one before it is the only run that can hold
    // at. This needs the runs sorted by file_offset.
    auto after =
        std::upper_bound(runs.begin(), runs.end(), at,
                         [](std::uint64_t x, const DiskRun& r) { return x < r.file_offset; });
    if (after != runs.begin()) {
      const DiskRun& run = *(after - 1);
      if (at - run.file_offset < run.length) {
        *step = static_cast<std::size_t>(
            std::min<std::uint64_t>(*step, run.length - (at - run.file_offset)));
        return &run;
      }
    }
    // In a gap the zeros stop at the next run. After the last run step is left alone, and zeros
    // fill the rest of the read.
    if (after != runs.end()) {
      *step = static_cast<std::size_t>(std::min<std::uint64_t>(*step, after->file_offset - at));
    }
    return nullptr;
  }

  std::unique_ptr<ReadableFile> disk_;
  std::shared_ptr<const Content> content_;
};

}  // namespace

Content FileContent(const ListedFile& file) {
  Content content;
  content.length = file.not_mapped ? 0 : file.size;
  content.zeros_from = std::min(file.initialized, content.length);
  content.resident = file.resident;
  if (file.resident) {
    content.length = std::min<std::uint64_t>(content.length, file.resident_bytes.size());
    content.bytes.assign(file.resident_bytes.begin(),
                         file.resident_bytes.begin() + static_cast<std::ptrdiff_t>(content.length));
    // Past the initialized size, a resident file's bytes read as zeros too.
    std::fill(content.bytes.begin() + static_cast<std::ptrdiff_t>(content.zeros_from),
              content.bytes.end(), 0);
    return content;
  }
  for (const DiskRun& run : file.runs) {
    // The runs are in file order, so once one begins past the content the later ones do too.
    if (run.file_offset >= content.length) break;
    DiskRun kept = run;
    // A run may go on past the content's end: for a size of 5000, a first run of 8192 bytes is
    // kept as 5000.
    kept.length = std::min(run.length, content.length - run.file_offset);
    content.runs.push_back(kept);
  }
  return content;
}

Content StretchContent(std::uint64_t disk_offset, std::uint64_t length) {
  Content content;
  content.length = length;
  content.zeros_from = length;
  content.runs.push_back({0, disk_offset, length, false});
  return content;
}

// With clusters of 4096 and a size of 5000, from is 5000 and to is 8192. A run of 8192 bytes at
// disk offset 1048576 then gives one stretch of 3192 bytes at 1053576. A size that fills its
// clusters exactly, 0 among them, gives none.
std::vector<UnclaimedStretch> SlackOf(const ListedFile& file, const ListedVolume& volume) {
  std::vector<UnclaimedStretch> slack;
  if (file.resident || file.not_mapped || !file.allocated || volume.cluster_size == 0) {
    return slack;
  }
  const std::uint64_t cluster = volume.cluster_size;
  const std::uint64_t from = file.size;
  if (from % cluster == 0) return slack;
  const std::uint64_t to = from - from % cluster + cluster;
  for (const DiskRun& run : file.runs) {
    const std::uint64_t run_end = run.file_offset + run.length;
    if (run.sparse || run_end <= from || run.file_offset >= to) continue;
    const std::uint64_t begin = std::max(from, run.file_offset);
    const std::uint64_t end = std::min(to, run_end);
    const std::uint64_t disk_offset = run.disk_offset + (begin - run.file_offset);
    // Pieces from two runs that touch on the disk become one stretch.
    if (!slack.empty() && slack.back().disk_offset + slack.back().length == disk_offset) {
      slack.back().length += end - begin;
    } else {
      slack.push_back({file.volume, disk_offset, end - begin});
    }
  }
  return slack;
}

std::unique_ptr<ReadableFile> OpenContent(std::unique_ptr<ReadableFile> disk,
                                          std::shared_ptr<const Content> content) {
  return std::make_unique<RunsFile>(std::move(disk), std::move(content));
}

}  // namespace veridune::filesystems

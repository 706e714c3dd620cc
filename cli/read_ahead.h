// Keeps the system reading a large file from the disk ahead of its scan, on a thread of its
// own. The system reads ahead of a sequential reader too, but only while the reader waits in a
// read: every moment the scan spends examining a block, the disk stood idle (a cold 1 GiB file
// took the time of cat plus the whole of its search). Hinted from a thread of its own, since a
// hint can wait for the disk's queue, and a scan that waited for it lost more than it gained.
// A file in the page cache already costs a look-up of its pages a hint, on this thread.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "platform/file_system.h"

namespace veridune::cli {

// Files from 32 MiB on: twice the system's own window ahead of a sequential file here, so
// that a smaller one is read ahead well enough without the hints.
inline constexpr std::uint64_t kReadAheadFrom = 32ull << 20;
// How far ahead of the scan the disk is asked to be, in hints of a quarter of that.
inline constexpr std::uint64_t kReadAheadDistance = 32ull << 20;
inline constexpr std::uint64_t kReadAheadStep = kReadAheadDistance / 4;

class ReadAhead {
 public:
  ReadAhead() = default;
  ~ReadAhead();
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  // The scan of file, of length bytes, begins; hints from its start. The thread is started by
  // the first file.
  void BeginFile(ReadableFile& file, std::uint64_t length);
  // The scan has read everything before end.
  void Scanned(std::uint64_t end);
  // No more hints for the file: returns once none is being given, so that the file may be
  // closed.
  void EndFile();

 private:
  void Work();
  // Under the lock: where the next hint begins, and whether a whole one (or the rest of the
  // file) lies within reach of the scan.
  std::uint64_t NextHint() const;
  bool StepInReach() const;

  std::mutex mutex_;
  std::condition_variable changed_;
  ReadableFile* file_ = nullptr;  // under the lock, as all below
  std::uint64_t length_ = 0;
  std::uint64_t scanned_ = 0;
  std::uint64_t hinted_ = 0;  // every byte before it has been hinted
  bool hinting_ = false;      // a hint is being given, outside the lock
  bool closing_ = false;
  std::thread thread_;
};

}  // namespace veridune::cli

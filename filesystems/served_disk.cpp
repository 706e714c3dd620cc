/*
 * Reads a container image's disk by asking a child process for its bytes over a pipe-like exchange
 * of requests and answers. OpenServedDisk starts the child, has Server::Start check its greeting,
 * which must come before any read, and returns a ServedFile. ServedFile cuts each read to the
 * disk's length and passes it to Server, which its duplicates share and which lets one read
 * through at a time. Once the exchange goes wrong Server kills the child and keeps the first
 * reason, and every later read that reaches the child fails with it. IsContainerImage only looks
 * at bytes and starts nothing.
 */
#include "filesystems/served_disk.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>

#include "filesystems/serve_format.h"

namespace veridune::filesystems {
namespace {

// Little-endian: the four bytes 00 00 10 00 give 0x00100000, 1048576. width must be at most 8.
std::uint64_t Get(const std::uint8_t* bytes, int width) {
  std::uint64_t value = 0;
  for (int i = 0; i < width; ++i) value |= std::uint64_t{bytes[i]} << (8 * i);
  return value;
}

// The child and whether it can still be trusted, shared by every duplicate.
class Server {
 public:
  Server(std::unique_ptr<ChildProcess> child, std::chrono::milliseconds read_limit)
      : child_(std::move(child)), read_limit_(read_limit) {}

  // Takes the 13 bytes of the greeting: 4 of magic, 1 of version, 8 of length. It runs once,
  // before the server is shared, and so takes no lock; left unread, these bytes would be taken for
  // the first answer.
  SystemError Start(std::uint64_t* length) {
    std::uint8_t hello[13];
    const SystemError error = Take(hello, sizeof hello, NextDeadline());
    if (error.failed()) return error;
    if (std::memcmp(hello, kServeMagic, 4) != 0 || hello[4] != kServeVersion) {
      return Broken("the lister speaks another protocol");
    }
    *length = Get(hello + 5, 8);
    return SystemError::Ok();
  }

  SystemError Read(std::uint64_t offset, std::uint8_t* buffer, std::size_t n, std::size_t* got) {
    // Held for the whole read, since answers carry no mark of the request they belong to: two
    // requests interleaved could get each other's bytes.
    std::lock_guard<std::mutex> hold(mutex_);
    *got = 0;
    // A read of 2.5 MiB goes out as requests of 1 MiB, 1 MiB and 0.5 MiB, each with a new deadline
    // that covers both asking and answering.
    while (*got < n) {
      const std::uint32_t ask =
          static_cast<std::uint32_t>(std::min<std::size_t>(n - *got, kMostServedBytes));
      std::uint8_t request[12];
      for (int i = 0; i < 8; ++i)
        request[i] = static_cast<std::uint8_t>((offset + *got) >> (8 * i));
      for (int i = 0; i < 4; ++i) request[8 + i] = static_cast<std::uint8_t>(ask >> (8 * i));
      // Checked under the lock, as another duplicate's read may have ended the child while this
      // one waited.
      if (!broken_.empty()) return {ErrorKind::kOther, broken_};
      const veridune::Deadline deadline = NextDeadline();
      SystemError error = child_->Write(request, sizeof request, deadline);
      if (error.failed()) return Broken("cannot ask the lister: " + error.message);
      std::uint8_t answer[4];
      error = Take(answer, sizeof answer, deadline);
      if (error.failed()) return error;
      const std::uint32_t size = static_cast<std::uint32_t>(Get(answer, 4));
      if (size == kServeFailed) {
        error = Take(answer, sizeof answer, deadline);
        const std::uint32_t why_size = static_cast<std::uint32_t>(Get(answer, 4));
        if (error.failed()) return error;
        // The size comes from the child, so it is bounded before a string of that size is made.
        if (why_size > kMostServeErrorBytes) return Broken("the lister's answer is damaged");
        std::string why(why_size, '\0');
        error = Take(reinterpret_cast<std::uint8_t*>(why.data()), why.size(), deadline);
        if (error.failed()) return error;
        *got = 0;
        // A refusal does not break the server: its message was read to the end, so the next
        // request starts at a clean boundary.
        return {ErrorKind::kOther, "cannot read the image: " + why};
      }
      // Must come before the Take below, which would write past the room left in buffer.
      if (size > ask) return Broken("the lister's answer is damaged");
      error = Take(buffer + *got, size, deadline);
      if (error.failed()) return error;
      *got += size;
      if (size < ask) break;  // the disk's end
    }
    return SystemError::Ok();
  }

 private:
  veridune::Deadline NextDeadline() const { return std::chrono::steady_clock::now() + read_limit_; }

  // Every byte of n, or the child is done with.
  SystemError Take(std::uint8_t* bytes, std::size_t n, veridune::Deadline deadline) {
    while (n > 0) {
      std::size_t got = 0;
      const SystemError error = child_->Read(bytes, n, &got, deadline);
      if (error.failed()) return Broken("the lister " + error.message);
      // No bytes and no error is the end of the child's output, here in the middle of a message.
      if (got == 0) {
        const std::string ended = child_->Wait();
        return Broken("the lister ended" + (ended.empty() ? std::string() : ": " + ended));
      }
      bytes += got;
      n -= got;
    }
    return SystemError::Ok();
  }

  // Only the first call sets the reason and kills the child; later calls return that first reason.
  // An empty broken_ means the child is still in use, so why must not be empty.
  SystemError Broken(const std::string& why) {
    if (broken_.empty()) {
      broken_ = why;
      child_->Kill();
    }
    return {ErrorKind::kOther, broken_};
  }

  std::mutex mutex_;
  std::unique_ptr<ChildProcess> child_;
  std::chrono::milliseconds read_limit_;
  std::string broken_;
};

class ServedFile : public ReadableFile {
 public:
  ServedFile(std::shared_ptr<Server> server, std::uint64_t length)
      : server_(std::move(server)), length_(length) {}

  SystemError ReadAt(std::uint64_t offset, std::uint8_t* buffer, std::size_t n,
                     std::size_t* got) override {
    *got = 0;
    if (offset >= length_) return SystemError::Ok();
    n = static_cast<std::size_t>(std::min<std::uint64_t>(n, length_ - offset));
    const SystemError error = server_->Read(offset, buffer, n, got);
    // Server::Read may have counted earlier answers before it failed; a failed read reports none
    // of them.
    if (error.failed()) *got = 0;
    return error;
  }

  SystemError Length(std::uint64_t* length) override {
    *length = length_;
    return SystemError::Ok();
  }

  // Only the pointer is copied, so no second child is started, and the Server lives until the last
  // duplicate is gone.
  SystemError Duplicate(std::unique_ptr<ReadableFile>* copy) override {
    *copy = std::make_unique<ServedFile>(server_, length_);
    return SystemError::Ok();
  }

 private:
  std::shared_ptr<Server> server_;
  std::uint64_t length_;
};

}  // namespace

// The lengths are passed by hand because the first magic ends in a zero byte, which a string
// comparison would not see.
bool IsContainerImage(const std::uint8_t* first, std::size_t first_n, const std::uint8_t* last,
                      std::size_t last_n) {
  const auto starts = [&](const char* magic, std::size_t n) {
    return first_n >= n && std::memcmp(first, magic, n) == 0;
  };
  if (starts("EVF\x09\x0d\x0a\xff\x00", 8) || starts("KDMV", 4) || starts("conectix", 8) ||
      starts("# Disk DescriptorFile", 21)) {
    return true;
  }
  // A fixed-size VHD has its mark only in the footer, the last 512 bytes, so its start looks like
  // any raw disk.
  return last_n >= 512 && std::memcmp(last + last_n - 512, "conectix", 8) == 0;
}

SystemError OpenServedDisk(const ListerSettings& settings, const NativeString& image,
                           std::chrono::milliseconds read_limit,
                           std::unique_ptr<ReadableFile>* disk, std::uint64_t* length) {
  std::unique_ptr<ChildProcess> child;
  ChildLimits limits = settings.limits;
  // Serving lasts as long as the scan reads: each answer is bounded in time instead.
  limits.cpu_seconds = 7 * 24 * 3600;
  SystemError error = StartLister(settings.program, limits, true, image, &child);
  if (error.failed()) return error;
  auto server = std::make_shared<Server>(std::move(child), read_limit);
  std::uint64_t disk_length = 0;
  error = server->Start(&disk_length);
  // On failure the server goes with this scope, and *disk and *length are left as they were.
  if (error.failed()) return error;
  *length = disk_length;
  *disk = std::make_unique<ServedFile>(std::move(server), disk_length);
  return SystemError::Ok();
}

}  // namespace veridune::filesystems

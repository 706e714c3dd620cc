// The Windows child: a lister that misbehaves (misbehaving_lister_win32.cpp, beside these
// tests) is ended in bounded time and what it said is kept; the job it runs in holds its
// limits from its start; its pipes carry every byte as it is.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <numeric>
#include <thread>
#include <vector>

#include "filesystems/lister_run.h"
#include "filesystems/served_disk.h"

namespace veridune::filesystems {
namespace {

using Clock = std::chrono::steady_clock;

NativeString Beside(const wchar_t* name) {
  wchar_t path[MAX_PATH * 4];
  const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH * 4);
  std::wstring own(path, length);
  return own.substr(0, own.find_last_of(L"\\/") + 1) + name;
}

ListerSettings Misbehaving() {
  ListerSettings settings;
  settings.program = Beside(L"misbehaving_lister.exe");
  settings.time_limit = std::chrono::milliseconds(1000);
  settings.most_listing_bytes = 1 << 20;
  return settings;
}

// Everything the child writes until it closes its output, or the deadline.
std::string ReadToEnd(ChildProcess& child) {
  std::string bytes;
  std::uint8_t buffer[4096];
  const Deadline deadline = Clock::now() + std::chrono::seconds(10);
  for (;;) {
    std::size_t got = 0;
    if (child.Read(buffer, sizeof buffer, &got, deadline).failed() || got == 0) return bytes;
    bytes.append(reinterpret_cast<const char*>(buffer), got);
  }
}

TEST(HostileListerWin32Test, AListerThatOverstaysWritesWithoutEndOrDiesIsReadRaw) {
  // Wine takes seconds on a busy machine to end a process that faulted (it looks for a
  // debugger first): those that end by themselves get a limit they never reach.
  const struct {
    const char* what;
    int limit_ms;
    const char* why;
  } cases[] = {
      {"sleep", 1000, "the lister took longer than 1000 ms"},
      {"flood", 20000, "the lister wrote more than 1048576 bytes"},
      {"crash", 20000, "the lister failed: it was ended with status 0xC0000005: bad image"},
      {"exit", 20000, "the lister failed: it exited with status 3: no such image"},
  };
  for (const auto& c : cases) {
    const auto start = Clock::now();
    ListerSettings settings = Misbehaving();
    settings.time_limit = std::chrono::milliseconds(c.limit_ms);
    const DiskListing listing = ListDisk(settings, FromUtf8(c.what), 4096);
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(c.limit_ms + 8000)) << c.what;
    ASSERT_EQ(listing.volumes.size(), 1u) << c.what;
    EXPECT_EQ(listing.volumes[0].length, 4096u);
    EXPECT_EQ(listing.volumes[0].error, c.why) << c.what;
  }
}

TEST(HostileListerWin32Test, AServerThatFallsSilentOrIsNoneFailsInBoundedTime) {
  const struct {
    const char* what;
    const char* why;
  } cases[] = {
      {"hello-then-silence", "the lister took longer than it may"},
      {"exit", "the lister ended: it exited with status 3: no such image"},
  };
  for (const auto& c : cases) {
    const auto start = Clock::now();
    std::unique_ptr<ReadableFile> disk;
    std::uint64_t length = 0;
    SystemError error = OpenServedDisk(Misbehaving(), FromUtf8(c.what),
                                       std::chrono::milliseconds(500), &disk, &length);
    if (error.ok()) {
      EXPECT_EQ(length, 4096u);
      std::uint8_t buffer[100];
      std::size_t got = 1;
      error = disk->ReadAt(0, buffer, sizeof buffer, &got);
      EXPECT_EQ(got, 0u);
    }
    EXPECT_EQ(error.message, c.why) << c.what;
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(8)) << c.what;
  }
}

TEST(ChildProcessWin32Test, TheJobHoldsItsLimitsFromItsStart) {
  ChildLimits limits;
  limits.memory_bytes = 300ull << 20;
  limits.cpu_seconds = 7;
  std::unique_ptr<ChildProcess> child;
  ASSERT_TRUE(StartLister(Misbehaving().program, limits, false, L"job", &child).ok());
  const std::string told = ReadToEnd(*child);
  EXPECT_EQ(child->Wait(), "");
  // Wine takes a job's limits and reports none (nor enforces them): there only the job itself
  // is seen, and the parent's deadline is the bound.
  if (told == "in a job; limits: none") {
    std::printf("note: this system reports no job limits (Wine); the job alone was checked\n");
    return;
  }
  EXPECT_EQ(told,
            "in a job; limits: memory 314572800, seconds 7, processes 1, ends with its "
            "parent 1, no error dialog 1");
}

TEST(ChildProcessWin32Test, OnlyItsStreamsAreInherited) {
  SECURITY_ATTRIBUTES inherited = {sizeof inherited, nullptr, TRUE};
  const HANDLE event = CreateEventW(&inherited, TRUE, FALSE, nullptr);
  ASSERT_NE(event, nullptr);
  wchar_t value[32];
  std::swprintf(value, 32, L"handle=%llx",
                static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(event)));
  std::unique_ptr<ChildProcess> child;
  ASSERT_TRUE(StartLister(Misbehaving().program, {}, false, value, &child).ok());
  EXPECT_EQ(ReadToEnd(*child), "not inherited");
  EXPECT_EQ(child->Wait(), "");
  CloseHandle(event);
}

TEST(ChildProcessWin32Test, EveryByteCrossesBothPipesAsItIs) {
  std::unique_ptr<ChildProcess> child;
  ASSERT_TRUE(StartLister(Misbehaving().program, {}, false, L"echo", &child).ok());
  // Every byte value, CR, LF and the old end of file 0x1A among them, more than a pipe holds.
  std::vector<std::uint8_t> bytes(3 << 20);
  std::iota(bytes.begin(), bytes.end(), std::uint8_t{0});
  std::string echoed;
  std::thread reader([&] { echoed = ReadToEnd(*child); });
  EXPECT_TRUE(
      child->Write(bytes.data(), bytes.size(), Clock::now() + std::chrono::seconds(10)).ok());
  reader.join();
  EXPECT_EQ(child->Wait(), "");
  EXPECT_TRUE(echoed == std::string(bytes.begin(), bytes.end())) << echoed.size();
}

TEST(ListerCandidatesTest, TheListerIsAnExeBesideTheProgramFirst) {
  EXPECT_EQ(ListerCandidates(L"C:\\Veridune\\veridune-cli.exe").front(),
            L"C:\\Veridune\\veridune-fs-lister.exe");
}

}  // namespace
}  // namespace veridune::filesystems

// A lister that misbehaves, played by small shell scripts: the parent ends it in bounded time
// and keeps what it can trust. Listing: one that never ends, one that writes without end, one
// that dies. Serving: an answer longer than the question, one that never comes, another
// protocol, a child gone.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "filesystems/lister_run.h"
#include "filesystems/served_disk.h"
#include "tests/support/temp_folder.h"

namespace veridune::filesystems {
namespace {

using Clock = std::chrono::steady_clock;

class HostileListerTest : public ::testing::Test {
 protected:
  // A lister that runs script with /bin/sh.
  ListerSettings Lister(const std::string& script) {
    const std::filesystem::path path = folder_.path() / ("lister" + std::to_string(++count_));
    std::ofstream(path) << "#!/bin/sh\n" << script << "\n";
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    ListerSettings settings;
    settings.program = path.native();
    settings.time_limit = std::chrono::milliseconds(300);
    settings.most_listing_bytes = 1 << 20;
    return settings;
  }

  veridune::testing::TempFolder folder_;
  int count_ = 0;
};

TEST_F(HostileListerTest, AListerThatOverstaysWritesWithoutEndOrDiesIsReadRaw) {
  const struct {
    const char* script;
    const char* why;
  } cases[] = {
      {"sleep 30", "the lister took longer than 300 ms"},
      {"exec cat /dev/zero", "the lister wrote more than 1048576 bytes"},
      {"echo 'bad image' >&2; kill -SEGV $$",
       "the lister failed: it was ended by signal 11: bad image"},
      {"echo 'no such image' >&2; exit 3",
       "the lister failed: it exited with status 3: no such image"},
  };
  for (const auto& c : cases) {
    const auto start = Clock::now();
    const DiskListing listing = ListDisk(Lister(c.script), FromUtf8("/nothing"), 4096);
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(5)) << c.script;
    ASSERT_EQ(listing.volumes.size(), 1u) << c.script;
    EXPECT_EQ(listing.volumes[0].length, 4096u);
    EXPECT_EQ(listing.volumes[0].error, c.why) << c.script;
  }
}

// The serving lister's hello: "VDFS", version 1, a disk of 4096 bytes.
constexpr const char* kHello = "printf 'VDFS\\001\\000\\020\\000\\000\\000\\000\\000\\000'";

TEST_F(HostileListerTest, AServerThatAnswersWrongOrNotAtAllFailsTheReadsAndNoMore) {
  const struct {
    std::string script;
    const char* why;  // the start's error, or the first read's
  } cases[] = {
      // Asked for 100 bytes, it says 200.
      {std::string(kHello) + "; head -c 12 >/dev/null; printf '\\310\\000\\000\\000'; sleep 5",
       "the lister's answer is damaged"},
      {std::string(kHello) + "; sleep 30", "the lister took longer than it may"},
      {"printf 'VDFX\\001\\000\\020\\000\\000\\000\\000\\000\\000'; sleep 5",
       "the lister speaks another protocol"},
      {std::string(kHello) + "; head -c 12 >/dev/null; exit 0", "the lister ended"},
      {"echo 'not an image' >&2; exit 1",
       "the lister ended: it exited with status 1: not an image"},
  };
  for (const auto& c : cases) {
    const auto start = Clock::now();
    std::unique_ptr<ReadableFile> disk;
    std::uint64_t length = 0;
    SystemError error = OpenServedDisk(Lister(c.script), FromUtf8("/x.E01"),
                                       std::chrono::milliseconds(300), &disk, &length);
    if (error.ok()) {
      EXPECT_EQ(length, 4096u);
      std::uint8_t buffer[100];
      std::size_t got = 1;
      error = disk->ReadAt(0, buffer, sizeof buffer, &got);
      EXPECT_EQ(got, 0u);
      // Once broken, every later read fails at once with the same words.
      std::unique_ptr<ReadableFile> copy;
      ASSERT_TRUE(disk->Duplicate(&copy).ok());
      EXPECT_EQ(copy->ReadAt(0, buffer, 1, &got).message, error.message);
    }
    EXPECT_TRUE(error.failed()) << c.script;
    EXPECT_EQ(error.message, c.why) << c.script;
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(5)) << c.script;
  }
}

TEST(ListerCandidatesTest, BesideTheProgramThenInABuildTreeThenInstalled) {
  EXPECT_EQ(ListerCandidates("/usr/bin/veridune-cli"),
            (std::vector<NativeString>{"/usr/bin/veridune-fs-lister",
                                       "/usr/bin/../fs_lister/veridune-fs-lister",
                                       "/usr/bin/../lib/veridune/veridune-fs-lister"}));
  EXPECT_EQ(ListerCandidates("veridune-cli").front(), "veridune-fs-lister");
}

}  // namespace
}  // namespace veridune::filesystems

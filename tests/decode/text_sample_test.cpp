// Debian's own text files (documentation, Perl and Python sources, C headers) hold no program:
// every candidate the text finder proposes there must fail the header rule on its view.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "decode/text_finder.h"
#include "decode/text_view.h"
#include "detect/bytes_file.h"
#include "detect/scanner.h"
#include "tests/decode/text_fixtures.h"

namespace veridune::testing {
namespace {

// Up to 16 MiB of each folder, its files in the order the listing gives them.
TEST(TextSample, NoCandidateInDebiansTextFilesPassesTheHeaderRule) {
  // The budget is tested before each file, so the last one may run past it: with 15 MiB taken, a 3
  // MiB file is still read whole.
  constexpr std::uintmax_t kBudget = 16 << 20;
  std::size_t files = 0;
  std::size_t candidates = 0;
  std::uintmax_t total = 0;
  BlockBuffer block(kBlockSize);
  const Signatures signatures;
  for (const char* folder : {"/usr/share/doc", "/usr/share/perl", "/usr/share/perl5",
                             "/usr/lib/python3/dist-packages", "/usr/include"}) {
#ifdef _WIN32
    const std::filesystem::path root = std::string("Z:") + folder;
#else
    const std::filesystem::path root = folder;
#endif
    // A folder that is absent sets the error, which skips the loop and moves on to the next folder
    // without failing the test.
    std::error_code error;
    std::uintmax_t taken = 0;
    for (auto it = std::filesystem::recursive_directory_iterator(
             root, std::filesystem::directory_options::skip_permission_denied, error);
         !error && it != std::filesystem::recursive_directory_iterator() && taken < kBudget;
         it.increment(error)) {
      // The link test comes first because is_regular_file follows links and would accept one that
      // points to a file.
      if (it->is_symlink(error) || !it->is_regular_file(error)) continue;
      const TextBytes bytes = ReadBytes(it->path());
      if (bytes.empty()) continue;
      taken += bytes.size();
      ++files;
      // A fresh finder for each file, fed the whole of it as one block from offset 0, so offsets
      // found are offsets in that file.
      decode::TextFinder finder;
      finder.Feed(0, bytes.data(), bytes.size());
      std::vector<decode::EncodedCandidate> found;
      finder.Finish(bytes.size(), &found);
      candidates += found.size();
      BytesFile file(bytes.data(), bytes.size());
      for (const decode::EncodedCandidate& candidate : found) {
        std::unique_ptr<decode::TextView> view;
        // A refused candidate is recorded as a failure and the loop goes on, so one run reports
        // them all; a failing Length ends the test.
        if (decode::TextView::Open(file, bytes.size(), candidate, &view).failed()) {
          ADD_FAILURE() << it->path() << ": a candidate at " << candidate.offset
                        << " that its view does not take";
          continue;
        }
        std::uint64_t length = 0;
        ASSERT_TRUE(view->Length(&length).ok());
        const ScanResult scan = ScanPart(*view, length, 0, 1, signatures, block);
        EXPECT_TRUE(scan.header_offsets.empty())
            << it->path() << ": a program at " << candidate.offset;
      }
    }
    total += taken;
  }
  // With nothing read the checks above never ran, so the test is skipped and does not count as
  // passed.
  if (files == 0) GTEST_SKIP() << "none of the folders is there";
  RecordProperty("files", static_cast<int>(files));
  RecordProperty("candidates", static_cast<int>(candidates));
  // Zero candidates would pass too, so the counts show how much was really tried.
  std::printf("%zu files, %ju bytes, %zu candidates\n", files, total, candidates);
}

}  // namespace
}  // namespace veridune::testing

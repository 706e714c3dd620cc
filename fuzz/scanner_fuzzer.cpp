// The scanner checked against the naive reference: a wrong answer is a crash.
//
// Input, little-endian:
//   byte 0       faults: 1 a read touching byte F or later fails; 2 the file loses its second
//                half after R reads; anything else none
//   bytes 1-2    the block size: below 0x4000 tiny (1-64), below 0x8000 just around the
//                re-read margin, below 0xC000 up to 50000, else the real block size
//   bytes 3-6    F or R
//   bytes 7-11   an extra signature row: four bytes, then a mask (bits 0-3 make a cell a
//                wildcard, bit 4 adds the row)
//   the rest     the file's bytes, where F5 5F lo hi stands for 16 x (lo + 256 hi) zero bytes,
//                so that small inputs can describe files of several blocks
#include <algorithm>
#include <map>
#include <memory>

#include "detect/scanner.h"
#include "fuzz/fuzz_target.h"
#include "tests/support/images.h"
#include "tests/support/memory_file_system.h"
#include "tests/support/reference_scanner.h"

namespace veridune::fuzz {
namespace {

using testing::Bytes;

enum Fault : std::uint8_t { kNoFault = 0, kFailingRead = 1, kShrinking = 2 };

struct Case {
  std::uint8_t fault = kNoFault;
  std::uint16_t block = 0xFFFF;
  std::uint32_t fault_value = 0;
  std::uint8_t row[4] = {};
  std::uint8_t row_mask = 0;
  Bytes file;
};

std::size_t BlockSize(std::uint16_t selector) {
  if (selector < 0x4000) return 1 + selector % 64;
  if (selector < 0x8000) return kReReadMargin - 8 + selector % 24;
  if (selector < 0xC000) return kReReadMargin + selector % 40000;
  return kBlockSize;
}

std::string Encode(const Case& c) {
  std::string input;
  const auto put = [&](std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) input += static_cast<char>(value >> (8 * i));
  };
  put(c.fault, 1);
  put(c.block, 2);
  put(c.fault_value, 4);
  for (const std::uint8_t b : c.row) put(b, 1);
  put(c.row_mask, 1);
  return input + EncodeGaps(c.file);
}

// Begin and end in pairs, steps counted from 0 one by one, nothing outside a begin.
class ProgressLog final : public ScanProgress {
 public:
  void ProgressBegin(std::int64_t steps) override {
    Check(!begun_ && !ended_, "progress began twice");
    Check(steps > kProgressThreshold, "progress shown for a short file");
    begun_ = true;
    steps_ = steps;
  }
  void ProgressStep(std::int64_t step, std::int64_t steps) override {
    Check(begun_ && !ended_, "a progress step outside a begun progress");
    Check(step == next_step_ && steps == steps_, "progress steps out of order");
    ++next_step_;
  }
  void ProgressEnd() override {
    Check(begun_ && !ended_, "progress ended without a begin");
    ended_ = true;
  }
  bool balanced() const { return begun_ == ended_; }
  bool begun() const { return begun_; }

 private:
  bool begun_ = false;
  bool ended_ = false;
  std::int64_t steps_ = 0;
  std::int64_t next_step_ = 0;
};

Bytes Zeros(std::size_t size) { return Bytes(size, 0); }

}  // namespace

std::vector<std::string> Seeds() {
  using testing::PlaceHeader;
  std::vector<Case> cases;
  const auto add = [&](Bytes file, std::uint16_t block, std::uint8_t fault = kNoFault,
                       std::uint32_t fault_value = 0) {
    Case c;
    c.file = std::move(file);
    c.block = block;
    c.fault = fault;
    c.fault_value = fault_value;
    cases.push_back(std::move(c));
  };
  Bytes two_images = Zeros(8192);
  PlaceHeader(two_images, 0);
  PlaceHeader(two_images, 4096);
  add(Bytes(), 0xFFFF);
  add(two_images, 0xFFFF);
  add(two_images, 6);                           // a block of 7: pairs across every boundary
  add(two_images, 0x3FFF, kFailingRead, 5000);  // a block of 64, failing half-way
  add(two_images, 0x9000, kShrinking, 0);       // shrinks at the first read
  Bytes reread = Zeros(kBlockSize + 60000);
  PlaceHeader(reread, 650000, 8192);  // near the end of the first real block
  PlaceHeader(reread, 655359);        // M ends the block, Z starts the next
  add(reread, 0xFFFF);
  Bytes margin = Zeros(3 * 10296);
  PlaceHeader(margin, 0, 10239);
  PlaceHeader(margin, 10300, 61);
  add(margin, 0x4008);  // blocks just at the re-read margin
  Bytes bounds = Zeros(21000);
  PlaceHeader(bounds, 0, 60);  // header offsets just outside the range...
  PlaceHeader(bounds, 200, 10240);
  PlaceHeader(bounds, 400, 61);  // ...and just inside it
  PlaceHeader(bounds, 10500, 10239);
  add(bounds, 0xFFFF);
  Bytes overlapping = Zeros(400);
  PlaceHeader(overlapping, 0, 200);
  PlaceHeader(overlapping, 2, 198, testing::kNe);  // M Z M Z: both are headers
  add(overlapping, 0x0001);
  Bytes beyond = Zeros(400);
  PlaceHeader(beyond, 0);
  PlaceHeader(beyond, 300);  // its signature would lie beyond the end
  add(beyond, 0xFFFF);
  Case wildcard;
  wildcard.file = Zeros(256);
  PlaceHeader(wildcard.file, 0, 100, {'L', 'E', 1, 2});
  wildcard.row[0] = 'L';
  wildcard.row[1] = 'E';
  wildcard.row_mask = 0x10 | 0x0C;  // L E ?? ??
  cases.push_back(wildcard);

  std::vector<std::string> seeds;
  for (const Case& c : cases) seeds.push_back(Encode(c));
  return seeds;
}

}  // namespace veridune::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace veridune;
  using namespace veridune::fuzz;
  InputReader input(data, size);
  const std::uint8_t fault = input.Byte() & 3;
  const std::size_t block_size = BlockSize(input.U16());
  const std::uint32_t fault_value = input.U32();
  std::uint8_t row_bytes[4];
  for (auto& b : row_bytes) b = input.Byte();
  const std::uint8_t row_mask = input.Byte();
  // Every run must stay fast: files just long enough for a few blocks of their size.
  const std::size_t limit = block_size < 4096          ? 64 * 1024
                            : block_size == kBlockSize ? kBlockSize + 64 * 1024
                                                       : 3 * block_size;
  // Kept from run to run: fresh large buffers cost more page faults than the scan itself.
  static testing::MemoryFileSystem memory;
  const NativeString path = VERIDUNE_NATIVE("examined.bin");
  testing::MemoryFile& stored = memory.files[path];
  ExpandGaps(input.rest(), input.rest_size(), limit, stored.bytes);
  stored.fail_reads_from.reset();
  stored.shrink_after_reads.reset();
  memory.reads.clear();
  const std::size_t length = stored.bytes.size();

  Signatures signatures;
  if (row_mask & 0x10) {
    SignatureRow row{};
    for (int k = 0; k < 4; ++k) row.cells[k] = (row_mask >> k & 1) ? kAnyByte : row_bytes[k];
    signatures.AddSignature(row);
  }
  const std::vector<std::uint64_t> expected =
      testing::ReferenceHeaderOffsets(stored.bytes, signatures);
  if (fault == kFailingRead) stored.fail_reads_from = fault_value % (length + 2);
  if (fault == kShrinking) stored.shrink_after_reads = static_cast<int>(fault_value % 64);

  static std::map<std::size_t, BlockBuffer> blocks;  // kept as the files are
  BlockBuffer& block = blocks.try_emplace(block_size, block_size).first->second;
  std::unique_ptr<ReadableFile> file;
  Check(memory.OpenForReading(path, &file).ok(), "cannot open the file in memory");
  ProgressLog progress;
  const ScanResult result = ScanFile(*file, length, signatures, block, &progress);

  Check(progress.balanced(), "progress began but never ended");
  Check(progress.begun() == (length / block_size + 1 > kProgressThreshold),
        "progress shown when it should not be, or not shown when it should");
  Check(result.length == length, "the length taken is not the file's");
  if (result.end == ScanEnd::kComplete) {
    Check(result.header_offsets == expected, "the scanner disagrees with the reference");
    Check(result.error.ok(), "a complete scan with an error");
  } else {
    Check(fault != kNoFault, "a scan without faults did not complete");
    Check(result.end == ScanEnd::kReadFailed && result.error.failed(),
          "a fault ended the scan wrongly");
    Check(IsPrefix(result.header_offsets, expected),
          "a scan that failed part way reported what the reference does not find first");
  }
  return 0;
}

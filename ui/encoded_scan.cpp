#include "ui/encoded_scan.h"

#include "decode/encoded_images.h"

namespace veridune::ui {
namespace {

// The progress of ScanFile told from the blocks the scan reads, for a scan that takes an
// observer and no progress: begun before the first read, a step before each further block,
// ended however the scan ends.
class ProgressOfBlocks final : public ScanObserver {
 public:
  ProgressOfBlocks(ScanProgress* progress, std::uint64_t length, std::size_t block_size)
      : steps_(static_cast<std::int64_t>(length / block_size) + 1),
        shown_(progress != nullptr && steps_ > kProgressThreshold ? progress : nullptr) {
    if (shown_ == nullptr) return;
    shown_->ProgressBegin(steps_);
    shown_->ProgressStep(0, steps_);
  }
  ~ProgressOfBlocks() override {
    if (shown_ != nullptr) shown_->ProgressEnd();
  }
  ProgressOfBlocks(const ProgressOfBlocks&) = delete;
  ProgressOfBlocks& operator=(const ProgressOfBlocks&) = delete;

  void BlockScanned(const std::uint8_t*, std::uint64_t, std::size_t, std::uint64_t,
                    const std::vector<std::uint64_t>&) override {
    if (shown_ != nullptr && ++step_ < steps_) shown_->ProgressStep(step_, steps_);
  }

 private:
  const std::int64_t steps_;
  ScanProgress* const shown_;
  std::int64_t step_ = 0;
};

}  // namespace

ScanResult EncodedScan::Scan(ReadableFile& file, std::uint64_t length, const Signatures& signatures,
                             BlockBuffer& block, ScanProgress* progress, bool* listed) {
  images_.clear();
  ScanResult result;
  {
    ProgressOfBlocks shown(progress, length, block.block_size());
    result = decode::ScanWithEncodedImages(file, length, signatures, block, &images_, &shown);
  }
  *listed = !images_.empty();
  return result;
}

}  // namespace veridune::ui

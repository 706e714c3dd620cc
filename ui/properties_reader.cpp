/*
 * Reads a listed file's properties on the worker thread and hands them to the box as whole
 * snapshots. Run reopens the file, publishes the facts of its images, then fills in their hashes
 * and signatures, and has ReadEncoded do the same for the encoded programs. Counting wraps the
 * file so that the reads made while hashing move the progress. The two threads share published_
 * and stage_ under mutex_, while hashed_ and length_ are atomics read without it.
 */
#include "ui/properties_reader.h"

#include <exception>
#include <memory>
#include <utility>
#include <vector>

#include "decode/encoded_view.h"
#include "image/bound_file.h"
#include "ui/listed_file.h"
#include "ui/signature_result.h"
#include "ui/window_paths.h"

namespace veridune::ui {

// The file as the hashing reads it: its reads counted as its progress.
class PropertiesReader::Counting final : public ReadableFile {
 public:
  Counting(ReadableFile& file, PropertiesReader& reader) : file_(file), reader_(reader) {}

  SystemError ReadAt(std::uint64_t offset, std::uint8_t* buffer, std::size_t n,
                     std::size_t* got) override {
    const SystemError error = file_.ReadAt(offset, buffer, n, got);
    if (counting && error.ok()) {
      // The end of the read, not a sum: 24 bytes got at offset 1000 give 1024, and reading the
      // same bytes twice counts them once.
      reader_.hashed_ = offset + *got;
      reader_.work_.Tell();
    }
    return error;
  }
  SystemError Length(std::uint64_t* length) override { return file_.Length(length); }
  SystemError Duplicate(std::unique_ptr<ReadableFile>* copy) override {
    return file_.Duplicate(copy);
  }

  bool counting = false;

 private:
  ReadableFile& file_;
  PropertiesReader& reader_;
};

PropertiesReader::PropertiesReader(FileSystem& file_system, WindowItem item,
                                   std::function<void()> on_news, std::size_t block_size)
    : file_system_(file_system),
      item_(std::move(item)),
      block_(block_size),
      work_(
          std::move(on_news), [this] { Run(); },
          [this](const std::exception& failure) {
            // An exception leaves nothing half-read on show: fresh properties with only the path
            // and the reason replace what was published.
            FileProperties properties;
            properties.path = item_.path;
            properties.failure = WindowText(failure.what());
            properties.complete = true;
            Publish(properties, ReadingStage::kDone);
          }) {}

void PropertiesReader::Run() {
  FileProperties properties;
  properties.path = item_.path;
  const auto fail = [&](const std::wstring& reason) {
    // What was read before belongs to a file that can no longer be read whole: none of it stays.
    properties = FileProperties();
    properties.path = item_.path;
    properties.failure = reason;
    properties.complete = true;
    Publish(properties, ReadingStage::kDone);
  };
  std::unique_ptr<ReadableFile> file;
  std::uint64_t length = 0;
  if (const std::wstring reason = ReopenListedFile(file_system_, item_, &file, &length);
      !reason.empty()) {
    fail(reason);
    return;
  }
  length_ = length;
  properties.size = length;
  Counting counting(*file, *this);
  const ScanResult listed{item_.header_offsets, ScanEnd::kComplete, {}, length};
  BoundFileOptions options;
  options.hash = true;
  options.verifier = WindowVerifier;
  options.stop = &work_.cancel_flag();
  options.block = &block_;
  // The facts are shown while the file is hashed, whose reads are its progress.
  options.step_done = [&](const BoundFileReport& so_far, BoundFileStep step) {
    // True from the end of the facts step to the end of the next step, so that neither the reads
    // for the facts nor those after the hashes move the progress.
    counting.counting = step == BoundFileStep::kFacts;
    if (step != BoundFileStep::kFacts) return;
    for (const ImageFacts& image : *so_far.facts) {
      properties.images.push_back({image, std::nullopt, std::nullopt});
    }
    Publish(properties, ReadingStage::kHashing);
  };
  BoundFileReport read = ReadBoundFile(counting, listed, options);
  // Asked first, since a cancelled reading is to end without publishing a failure or touching
  // results it may lack.
  if (work_.cancelled()) return;
  if (read.facts_error.failed() || read.hashes_error.failed()) {
    fail(FailureText(read.facts_error.failed() ? read.facts_error : read.hashes_error));
    return;
  }
  properties.sha256 = read.hashes->whole;
  // step_done filled the images in the order of the facts, so k names the same image in the hashes
  // and the signatures.
  for (std::size_t k = 0; k < properties.images.size(); ++k) {
    properties.images[k].sha256 = read.hashes->images[k];
    properties.images[k].signature = SignatureResult((*read.signatures)[k]);
  }
  if (!item_.encoded.empty()) {
    if (const std::wstring reason = ReadEncoded(*file, length, read, &properties);
        !reason.empty()) {
      if (!work_.cancelled()) fail(reason);
      return;
    }
  }
  properties.complete = true;
  Publish(properties, ReadingStage::kDone);
}

// Each encoded program is read through its view as any file is: first the facts of every one,
// shown, then each one's hash and signatures, its view read only to the program's end.
std::wstring PropertiesReader::ReadEncoded(ReadableFile& file, std::uint64_t length,
                                           const BoundFileReport& plain,
                                           FileProperties* properties) {
  std::vector<std::unique_ptr<ReadableFile>> views;
  BoundFileOptions options;
  options.stop = &work_.cancel_flag();
  options.block = &block_;
  for (const decode::EncodedImage& found : item_.encoded) {
    std::unique_ptr<ReadableFile> view;
    SystemError error = decode::OpenEncodedView(file, length, found.candidate, &view);
    if (error.failed()) return FailureText(error);
    std::uint64_t view_length = 0;
    if (view != nullptr) error = view->Length(&view_length);
    if (error.failed()) return FailureText(error);
    std::optional<ImageFacts> facts;
    if (view != nullptr) {
      const BoundFileReport read =
          ReadBoundFile(*view, {{0}, ScanEnd::kComplete, {}, view_length}, options);
      if (read.facts_error.failed()) return FailureText(read.facts_error);
      if (!read.facts->empty() && (*read.facts)[0].size) facts = (*read.facts)[0];
    }
    // No view, no image at its start, or an image without a size: each is taken to mean that the
    // file no longer holds the listed program.
    if (!facts) return L"文件在搜索之后已经改变。";
    properties->encoded.push_back(
        {found, decode::PlaceSpan(*plain.facts, found.span), {*facts, std::nullopt, std::nullopt}});
    views.push_back(std::move(view));
  }
  Publish(*properties, ReadingStage::kHashing);
  options.hash = true;
  options.verifier = WindowVerifier;
  for (std::size_t k = 0; k < views.size(); ++k) {
    ImageProperties& image = properties->encoded[k].image;
    const BoundFileReport read =
        ReadBoundFile(*views[k], {{0}, ScanEnd::kComplete, {}, image.facts.end}, options);
    if (work_.cancelled()) return L"";
    if (read.facts_error.failed() || read.hashes_error.failed()) {
      return FailureText(read.facts_error.failed() ? read.facts_error : read.hashes_error);
    }
    // The scan result passed in ends at facts.end, so the hash of the whole is the hash of the
    // program alone.
    image.sha256 = read.hashes->whole;
    image.signature = SignatureResult((*read.signatures)[0]);
  }
  return {};
}

void PropertiesReader::Publish(const FileProperties& properties, ReadingStage stage) {
  {
    // An untaken value may be replaced, since each one holds everything read so far. The lock ends
    // before Tell, which therefore never runs with mutex_ held here.
    std::lock_guard<std::mutex> lock(mutex_);
    published_ = properties;
    stage_ = stage;
  }
  work_.Tell();
}

PropertiesReader::News PropertiesReader::Take() {
  // Comes before the copy is made: news published from here on is told again, where marking it
  // taken afterwards could swallow it.
  work_.Taken();
  News news;
  const std::uint64_t length = length_;
  // 512 of 2048 bytes give 0.25; a length of 0, from an empty file or one not yet open, gives 1
  // instead of a division by zero.
  news.fraction = length == 0 ? 1.0 : static_cast<double>(hashed_) / static_cast<double>(length);
  std::lock_guard<std::mutex> lock(mutex_);
  news.stage = stage_;
  news.properties = std::move(published_);
  // Moving from an optional leaves it engaged, so without this the next Take would hand over
  // moved-from properties as news.
  published_.reset();
  return news;
}

}  // namespace veridune::ui

/*
 * Reads a listed file again on a worker thread and hands over its properties in stages. Run
 * reopens the file, publishes the image facts, hashes the file and its images in one call, then
 * adds the signatures and publishes again. Reads after the reopening go through Reading, which
 * turns a cancellation into a read error and feeds the progress. Publish and Take meet at
 * published_ and stage_ under mutex_, while news_pending_ limits the callbacks to one per Take.
 */
#include "ui/properties_reader.h"

#include <exception>
#include <memory>
#include <utility>
#include <vector>

#include "detect/file_images.h"
#include "ui/listed_file.h"
#include "ui/signature_result.h"
#include "ui/window_paths.h"

namespace veridune::ui {

// The file as the reading sees it: once cancelled every read fails, so that whatever step
// reads stops at its next block; the hashing's reads are counted as its progress.
class PropertiesReader::Reading final : public ReadableFile {
 public:
  Reading(ReadableFile& file, PropertiesReader& reader) : file_(file), reader_(reader) {}
  // owned_ must stay declared before file_: members are made in that order, and file_ refers to
  // what owned_ holds.
  Reading(std::unique_ptr<ReadableFile> owned, PropertiesReader& reader)
      : owned_(std::move(owned)), file_(*owned_), reader_(reader) {}

  SystemError ReadAt(std::uint64_t offset, std::uint8_t* buffer, std::size_t n,
                     std::size_t* got) override {
    *got = 0;
    if (reader_.cancelled_) return {ErrorKind::kOther, "cancelled"};
    const SystemError error = file_.ReadAt(offset, buffer, n, got);
    if (counting && error.ok()) {
      // A position, not a sum, so reading a block twice does not count it twice.
      reader_.hashed_ = offset + *got;
      reader_.Tell();
    }
    return error;
  }
  SystemError Length(std::uint64_t* length) override { return file_.Length(length); }
  // The copy keeps the cancel check but starts with counting off, so its reads leave the progress
  // alone. It refers to the reader and must not outlive it.
  SystemError Duplicate(std::unique_ptr<ReadableFile>* copy) override {
    std::unique_ptr<ReadableFile> inner;
    if (const SystemError error = file_.Duplicate(&inner); error.failed()) return error;
    *copy = std::make_unique<Reading>(std::move(inner), reader_);
    return {};
  }

  bool counting = false;

 private:
  std::unique_ptr<ReadableFile> owned_;  // a duplicate's own file
  ReadableFile& file_;
  PropertiesReader& reader_;
};

PropertiesReader::PropertiesReader(FileSystem& file_system, WindowItem item,
                                   std::function<void()> on_news, std::size_t block_size)
    : file_system_(file_system),
      item_(std::move(item)),
      on_news_(std::move(on_news)),
      block_(block_size),
      thread_([this] {
        // An exception must not leave the thread's function, or the program ends; it is published
        // as a finished reading with a failure text.
        try {
          Run();
        } catch (const std::exception& failure) {
          FileProperties properties;
          properties.path = item_.path;
          properties.failure = WindowText(failure.what());
          properties.complete = true;
          Publish(properties, ReadingStage::kDone);
        }
      }) {}

// The thread uses this object's members, so it has to end before they go.
PropertiesReader::~PropertiesReader() {
  Cancel();
  if (thread_.joinable()) thread_.join();
}

void PropertiesReader::Cancel() { cancelled_ = true; }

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
  Reading reading(*file, *this);

  std::vector<ImageFacts> facts;
  if (const SystemError error = ReadImageFacts(reading, length, item_.header_offsets, &facts);
      error.failed()) {
    // A cancelled read also arrives here as an error; it is not a fault of the file, so nothing is
    // published for it.
    if (!cancelled_) fail(FailureText(error));
    return;
  }
  std::vector<ByteRange> ranges;
  for (ImageFacts& image : facts) {
    // Taken before image is moved from. Ranges and images are filled in the same order, which lets
    // digests[k] be matched to images[k] below.
    ranges.push_back({image.offset, image.end});
    properties.images.push_back({std::move(image), std::nullopt, std::nullopt});
  }
  // A Take during the hashing can already return the facts, without digests or signatures.
  Publish(properties, ReadingStage::kHashing);

  Sha256Digest whole{};
  std::vector<Sha256Digest> digests;
  reading.counting = true;
  if (const SystemError error = HashRanges(reading, length, ranges, &whole, &digests, block_);
      error.failed()) {
    if (!cancelled_) fail(FailureText(error));
    return;
  }
  // The signature check reads through the same object; left on, counting would set the progress to
  // wherever those reads land.
  reading.counting = false;
  properties.sha256 = whole;
  for (std::size_t k = 0; k < properties.images.size(); ++k) {
    properties.images[k].sha256 = digests[k];
  }
  for (ImageProperties& image : properties.images) {
    if (cancelled_) return;
    image.signature = SignatureResult(reading, length, image.facts);
  }
  properties.complete = true;
  Publish(properties, ReadingStage::kDone);
}

// Stores a copy, since Run goes on filling its own. A second call before a Take replaces the
// first, which loses nothing because the final properties hold the earlier facts too, or a failure
// in their place.
void PropertiesReader::Publish(const FileProperties& properties, ReadingStage stage) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    published_ = properties;
    stage_ = stage;
  }
  Tell();
}

void PropertiesReader::Tell() {
  if (cancelled_) return;
  if (!news_pending_.exchange(true)) on_news_();
}

PropertiesReader::News PropertiesReader::Take() {
  // Lowered first: news that comes while this is read is told again.
  news_pending_ = false;
  News news;
  const std::uint64_t length = length_;
  // An empty file counts as fully read, which also avoids dividing by zero.
  news.fraction = length == 0 ? 1.0 : static_cast<double>(hashed_) / static_cast<double>(length);
  std::lock_guard<std::mutex> lock(mutex_);
  news.stage = stage_;
  news.properties = std::move(published_);
  // A moved-from optional still holds a value, so it must be reset. Until the next Publish, Take
  // then returns the stage and fraction without properties.
  published_.reset();
  return news;
}

}  // namespace veridune::ui

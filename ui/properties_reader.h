// Reads the properties of a listed file on a thread of its own, so that the box that shows
// them answers throughout: the file opened again and checked (ui/listed_file.h), the facts of
// its images, then one pass of hashes over the whole file, then the signature of each image.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>

#include "detect/block_buffer.h"
#include "image/bound_file.h"
#include "platform/file_system.h"
#include "ui/box_work.h"
#include "ui/file_properties.h"
#include "ui/window_item.h"

namespace veridune::ui {

class PropertiesReader {
 public:
  // Starts reading at once. on_news runs on the reader's thread whenever there is news and
  // the news before it has been taken: it must only tell the box, which then calls Take.
  // file_system is shared with the window's thread (its calls may be).
  PropertiesReader(FileSystem& file_system, WindowItem item, std::function<void()> on_news,
                   std::size_t block_size = kBlockSize);
  // Cancels and waits for the thread.
  ~PropertiesReader() = default;
  PropertiesReader(const PropertiesReader&) = delete;
  PropertiesReader& operator=(const PropertiesReader&) = delete;

  // Stops the reading at its next read of the file: within one block. Nothing more is told.
  void Cancel() { work_.Cancel(); }

  struct News {
    ReadingStage stage = ReadingStage::kFacts;
    double fraction = 0;                       // of the file hashed, while hashing
    std::optional<FileProperties> properties;  // when they changed since the last Take
  };
  // What is known now; the box's thread calls it.
  News Take();

 private:
  class Counting;
  void Run();
  // The encoded programs of the item, read after the plain images (plain): the empty text, or
  // why they cannot be read.
  std::wstring ReadEncoded(ReadableFile& file, std::uint64_t length, const BoundFileReport& plain,
                           FileProperties* properties);
  // Hands properties over to the box and tells it.
  void Publish(const FileProperties& properties, ReadingStage stage);

  FileSystem& file_system_;
  const WindowItem item_;
  BlockBuffer block_;
  std::atomic<std::uint64_t> hashed_{0};  // bytes, while hashing
  std::atomic<std::uint64_t> length_{0};  // of the file, once open
  std::mutex mutex_;                      // guards what follows
  ReadingStage stage_ = ReadingStage::kFacts;
  std::optional<FileProperties> published_;
  BoxWork work_;  // last: its thread starts once everything above is made
};

}  // namespace veridune::ui

// The properties of a listed file: read on a thread of their own, the file checked to be the
// one listed, stopped at the next block when the box closes; and their texts.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "decode/encoded_images.h"
#include "detect/bytes_file.h"
#include "platform/sha256.h"
#include "tests/decode/text_fixtures.h"
#include "tests/support/images.h"
#include "tests/support/memory_file_system.h"
#include "tests/support/pe_builder.h"
#include "ui/details_text.h"
#include "ui/file_properties.h"
#include "ui/properties_reader.h"
#include "ui/window_paths.h"

namespace veridune::ui {
namespace {

namespace support = veridune::testing;
using support::Bytes;

// Hashes the half-open range [from, to), so a test can say which bytes a reported digest has to
// cover: Digest(kPair, 4096, kPair.size()) is the second program alone.
Sha256Digest Digest(const Bytes& bytes, std::size_t from, std::size_t to) {
  Sha256 hash;
  hash.Update(bytes.data() + from, to - from);
  return hash.Finish();
}

// Reads the properties of item to their end, as the box takes them: after each piece of news.
class Reading {
 public:
  Reading(FileSystem& files, const WindowItem& item, std::size_t block_size = kBlockSize)
      : reader_(
            files, item, [this] { Tell(); }, block_size) {}

  // The last properties told by the time the reading is done (or after ten seconds).
  FileProperties Finish() {
    // One deadline for the whole reading, not one for each wait, so a reader that keeps telling
    // cannot put it off.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    FileProperties last;
    for (;;) {
      std::unique_lock<std::mutex> lock(mutex_);
      // The predicate lets a Tell that came before the wait count and ignores waking without news;
      // at the deadline the wait ends with told_ still false, and whatever there is gets taken.
      news_.wait_until(lock, end, [this] { return told_; });
      // Cleared before Take: news told between the two sets the flag again and costs one more
      // round, where clearing it afterwards would lose that news and leave the next wait to run to
      // the deadline.
      told_ = false;
      lock.unlock();
      PropertiesReader::News news = reader_.Take();
      if (news.properties) last = std::move(*news.properties);
      // Noted in every round, so a stage can stand here several times; after a timeout the last
      // one need not be kDone.
      stages.push_back(news.stage);
      if (news.stage == ReadingStage::kDone || std::chrono::steady_clock::now() > end) return last;
    }
  }
  PropertiesReader& reader() { return reader_; }
  std::vector<ReadingStage> stages;

 private:
  void Tell() {
    // Runs on the reader's thread. Setting told_ under the mutex keeps it from slipping in between
    // Finish's look at the flag and its going to sleep; there is one waiter, so notify_one is
    // enough.
    std::lock_guard<std::mutex> lock(mutex_);
    told_ = true;
    news_.notify_one();
  }
  std::mutex mutex_;
  std::condition_variable news_;
  bool told_ = false;
  PropertiesReader reader_;  // last: its thread tells the members above
};

class PropertiesReaderTest : public ::testing::Test {
 protected:
  PropertiesReaderTest() {
    files_.AddFolder(CorePath(L"C:\\A"));
    files_.AddFile(CorePath(kPath), kPair);
  }
  const std::wstring kPath = L"C:\\A\\pair.exe";
  const Bytes kPair =
      support::Concat(support::BuildProgram(4096), support::BuildProgram(6144, true));
  // Built from kPath, so it has to be declared after it. The offsets and the length must fit
  // kPair, 4096 + 6144 = 10240 bytes, or the reading ends as for a changed file.
  const WindowItem kItem = {kPath, {0, 4096}, 10240};
  support::MemoryFileSystem files_;
};

TEST_F(PropertiesReaderTest, ReadsTheFactsThenTheHashesAndTheSignatures) {
  Reading reading(files_, kItem);
  const FileProperties properties = reading.Finish();
  EXPECT_TRUE(properties.complete);
  EXPECT_EQ(properties.failure, L"");
  EXPECT_EQ(properties.path, kPath);
  EXPECT_EQ(properties.size, 10240u);
  EXPECT_EQ(properties.sha256, Digest(kPair, 0, kPair.size()));
  ASSERT_EQ(properties.images.size(), 2u);
  EXPECT_EQ(properties.images[0].facts.kind, ImageKind::kExe);
  EXPECT_EQ(properties.images[1].facts.kind, ImageKind::kDll);
  // An image's digest runs from its header to the next one or to the end of the file: bytes 0 to
  // 4095 here, 4096 to 10239 for the second.
  EXPECT_EQ(properties.images[0].sha256, Digest(kPair, 0, 4096));
  EXPECT_EQ(properties.images[1].sha256, Digest(kPair, 4096, kPair.size()));
  EXPECT_EQ(properties.images[0].signature, L"无签名");
  EXPECT_EQ(reading.stages.back(), ReadingStage::kDone);
}

struct UnreadableCase {
  const char* label;
  void (*change)(support::MemoryFileSystem& files, const NativeString& path);
  std::wstring failure;
};

void PrintTo(const UnreadableCase& c, std::ostream* out) { *out << c.label; }

class UnreadableFileTest : public PropertiesReaderTest,
                           public ::testing::WithParamInterface<UnreadableCase> {};

// Nothing of the file is shown once it cannot be read whole: what was read before its failure
// may belong to another file.
TEST_P(UnreadableFileTest, SaysWhyAndShowsNothingOfIt) {
  // The file is spoiled before the Reading is built, as its thread may start at once.
  GetParam().change(files_, CorePath(kPath));
  Reading reading(files_, kItem);
  const FileProperties properties = reading.Finish();
  EXPECT_TRUE(properties.complete);
  EXPECT_EQ(properties.failure, GetParam().failure);
  EXPECT_EQ(properties.path, kPath);
  EXPECT_FALSE(properties.size);
  EXPECT_FALSE(properties.sha256);
  EXPECT_TRUE(properties.images.empty());
}

const std::wstring kChanged = L"文件在搜索之后已经改变。";

INSTANTIATE_TEST_SUITE_P(
    Ways, UnreadableFileTest,
    ::testing::Values(
        UnreadableCase{"Removed",
                       [](support::MemoryFileSystem& files, const NativeString& path) {
                         files.files.erase(path);
                       },
                       L"no such file"},
        UnreadableCase{"Longer",
                       [](support::MemoryFileSystem& files, const NativeString& path) {
                         // 10241 bytes against the 10240 listed. Both headers are still in place,
                         // so the length alone gives the change away.
                         files.files.at(path).bytes.push_back(0);
                       },
                       kChanged},
        UnreadableCase{"HeaderGone",
                       [](support::MemoryFileSystem& files, const NativeString& path) {
                         // The second byte of the program at 4096: the length stays 10240, but
                         // there is no header left at the second listed offset.
                         files.files.at(path).bytes[4097] = 'X';
                       },
                       kChanged},
        UnreadableCase{"ReadFails",
                       [](support::MemoryFileSystem& files, const NativeString& path) {
                         // 9000 lies in the second program, past both headers, so facts may have
                         // been read before the failure and have to be dropped again.
                         files.files.at(path).fail_reads_from = 9000;
                       },
                       L"injected read failure"}),
    [](const ::testing::TestParamInfo<UnreadableCase>& info) { return info.param.label; });

TEST_F(PropertiesReaderTest, CancelStopsTheReadingAtItsNextBlock) {
  // A file of 64 blocks of 1 KiB; the hashing is held at its fifth block until cancelled.
  Bytes big = support::Concat(support::BuildProgram(4096), support::Filler(60 * 1024));
  // The item below lists a header at 30000; without one there the reading would end as for a
  // changed file and never come to the fifth block.
  support::PlaceHeader(big, 30000);
  files_.AddFile(CorePath(L"C:\\A\\big.bin"), big);
  std::promise<void> reached, cancelled;
  std::shared_future<void> go_on = cancelled.get_future().share();
  int hashing_reads = 0;
  int reads_after = -1;
  // Runs on the reader's thread. The plain counters need no lock because the test looks at them
  // only after the Reading's destructor has waited for that thread.
  files_.on_read = [&](const NativeString&, const support::ReadRecord& read) {
    if (read.size != 1024) return;  // the hashing's blocks
    // Stands before the count of the fifth block, so that block does not count itself: reads_after
    // is -1 until the hold ends, then 0, and a sixth block would make it 1.
    if (reads_after >= 0) ++reads_after;
    if (++hashing_reads == 5) {
      reached.set_value();
      go_on.wait();
      reads_after = 0;
    }
  };
  {
    Reading reading(files_, {L"C:\\A\\big.bin", {0, 30000}, big.size()}, 1024);
    reached.get_future().wait();
    // Cancel comes while the thread is held in its fifth read, and before it is let go; the other
    // way round, a sixth block could be read first. Cancel must not wait for the thread here, or
    // both would stand still.
    reading.reader().Cancel();
    cancelled.set_value();
  }  // waits for the reading's thread
  EXPECT_EQ(hashing_reads, 5);
  EXPECT_EQ(reads_after, 0);
}

// The texts.

FileProperties ThreeImages() {
  // Properties put together by hand as they stand before hashing and checking: no digest and no
  // signature are set, which the texts show as still in progress.
  FileProperties properties;
  properties.path = L"C:\\A\\x.exe";
  properties.size = 1234567;
  for (const std::uint64_t offset : {0u, 4096u, 70000u}) {
    ImageProperties image;
    image.facts.offset = offset;
    image.facts.format = ImageFormat::kPe32;
    image.facts.machine = 0x14C;
    image.facts.subsystem = 3;
    image.facts.kind = ImageKind::kExe;
    image.facts.size = 4096;
    image.facts.overlay = 10;
    image.facts.placement = offset == 0 ? Placement::kStart : Placement::kAppended;
    properties.images.push_back(image);
  }
  return properties;
}

TEST(PropertiesText, AnImageInItsLines) {
  FileProperties properties = ThreeImages();
  // The index counts from 0 and the heading from 1. Offsets are given in decimal and, in brackets,
  // in hex (4096 is 1000), without the separator, which goes into the sizes.
  EXPECT_EQ(ImageText(properties, 1, L","),
            L"文件头2  偏移:4096(1000)\r\n"
            L"  格式:PE32  机器:x86  子系统:console  类型:exe\r\n"
            L"  大小:4,096 B  位置:追加在前面的映像之后  附加数据:10 B\r\n"
            L"  SHA-256:正在计算\r\n"
            L"  签名:正在检查");
  // Starting from fresh facts drops the machine, subsystem and kind set above, so the text has to
  // do without them: the unknown signature stands in for the format.
  ImageFacts& inside = properties.images[2].facts;
  inside = ImageFacts();
  inside.offset = 70000;
  inside.signature = "4c450000";
  inside.truncated = true;
  inside.placement = Placement::kInside;
  inside.inside = 4096;
  properties.images[2].sha256 = Sha256Digest{};
  properties.images[2].signature = L"无签名";
  EXPECT_EQ(ImageText(properties, 2, L","),
            L"文件头3  偏移:70000(11170)\r\n"
            L"  格式:other 4c450000\r\n"
            L"  大小:未知（文件在映像结束之前就结束了）  位置:在偏移4096(1000)处的映像之内\r\n"
            L"  SHA-256:" +
                std::wstring(64, L'0') +
                L"\r\n"
                L"  签名:无签名");
}

TEST(PropertiesText, TheBoxListsSomeImagesAndTheCopyHoldsThemAll) {
  const FileProperties properties = ThreeImages();
  const std::wstring shown = ImagesText(properties, 2, L",");
  EXPECT_NE(shown.find(L"文件头2  偏移:4096(1000)"), std::wstring::npos);
  EXPECT_EQ(shown.find(L"文件头3"), std::wstring::npos);
  EXPECT_EQ(shown.substr(shown.rfind(L"\r\n") + 2),
            L"……另有1个文件头没有在这里列出，“复制”可以得到全部。");
  EXPECT_EQ(ImagesText(properties, 3, L","), ImageText(properties, 0, L",") + L"\r\n" +
                                                 ImageText(properties, 1, L",") + L"\r\n" +
                                                 ImageText(properties, 2, L","));
  const std::wstring copied = PropertiesText(properties, L",");
  EXPECT_EQ(copied.rfind(L"文件:C:\\A\\x.exe\r\n大小:1,234,567 B\r\nSHA-256:\r\n\r\n文件头1", 0),
            0u);
  EXPECT_NE(copied.find(ImageText(properties, 2, L",") + L"\r\n"), std::wstring::npos);
}

TEST(PropertiesText, TheStatusLine) {
  FileProperties properties;
  EXPECT_EQ(StatusText(properties, ReadingStage::kFacts, 0), L"正在读取文件头……");
  // 37.5 per cent is cut to 37, not rounded up.
  EXPECT_EQ(StatusText(properties, ReadingStage::kHashing, 0.375), L"正在计算SHA-256：37%");
  EXPECT_EQ(StatusText(properties, ReadingStage::kHashing, 1), L"正在计算SHA-256：100%");
  EXPECT_EQ(StatusText(properties, ReadingStage::kDone, 1), L"读取完毕");
  properties.failure = L"no such file";
  // A failure takes the place of the closing text, and in the copied text that of the size and the
  // digest.
  EXPECT_EQ(StatusText(properties, ReadingStage::kDone, 0), L"无法读取：no such file");
  EXPECT_EQ(PropertiesText(properties, L","), L"文件:\r\n无法读取：no such file\r\n");
}

// The programs stored encoded in a listed file: read again through their decoded views, after
// the plain images.

// A program whose DOS header is a real one's (zero from its third byte to e_lfanew).
Bytes RealDosProgram(std::size_t size) {
  // Bytes 2 to 0x3B become zero, 58 in all; under the XOR key 0x41 used below each of them turns
  // into 0x41.
  Bytes program = support::BuildProgram(size);
  std::fill(program.begin() + 2, program.begin() + 0x3C, 0);
  return program;
}

class EncodedPropertiesTest : public ::testing::Test {
 protected:
  EncodedPropertiesTest() {
    Bytes xored = hidden_;
    // The first byte of the program, 'M' (0x4D), becomes 0x0C, so there is no plain header at
    // 4096.
    for (std::uint8_t& byte : xored) byte ^= 0x41;
    file_ = support::Concat(support::BuildProgram(4096), xored);
    files_.AddFolder(CorePath(L"C:\\A"));
    files_.AddFile(CorePath(kPath), file_);
    // The item as a search with the box ticked lists it.
    BytesFile bytes(file_.data(), file_.size());
    BlockBuffer block;
    item_.path = kPath;
    item_.length = file_.size();
    item_.header_offsets =
        decode::ScanWithEncodedImages(bytes, file_.size(), Signatures(), block, &item_.encoded)
            .header_offsets;
  }
  const std::wstring kPath = L"C:\\A\\dropper.exe";
  const Bytes hidden_ = RealDosProgram(8192);
  Bytes file_;
  WindowItem item_;
  support::MemoryFileSystem files_;
};

TEST_F(EncodedPropertiesTest, EachIsReadThroughItsViewAndListedAfterThePlainImages) {
  ASSERT_EQ(item_.header_offsets, std::vector<std::uint64_t>{0});
  ASSERT_EQ(item_.encoded.size(), 1u);
  Reading reading(files_, item_);
  const FileProperties properties = reading.Finish();
  EXPECT_EQ(properties.failure, L"");
  EXPECT_TRUE(properties.complete);
  EXPECT_EQ(properties.sha256, Digest(file_, 0, file_.size()));
  ASSERT_EQ(properties.images.size(), 1u);
  ASSERT_EQ(properties.encoded.size(), 1u);
  const EncodedProperties& encoded = properties.encoded[0];
  EXPECT_EQ(encoded.image.facts.size, 8192u);
  EXPECT_EQ(encoded.image.facts.kind, ImageKind::kExe);
  EXPECT_EQ(encoded.image.sha256, Digest(hidden_, 0, hidden_.size()));  // the decoded bytes'
  EXPECT_EQ(encoded.image.signature, L"无签名");
  EXPECT_EQ(encoded.placement.placement, Placement::kAppended);
  const std::wstring sha = WindowText(HexDigest(Digest(hidden_, 0, hidden_.size())));
  // Indexes run on from the plain images to the encoded ones: with one plain image, 1 is the first
  // encoded program, whose heading counts from 1 again.
  EXPECT_EQ(ImageText(properties, 1, L","),
            L"编码的程序1  偏移:4096(1000)  编码:XOR 41\r\n"
            L"  格式:PE32+  机器:x86-64  子系统:gui  类型:exe\r\n"
            L"  大小:8,192 B  位置:追加在前面的映像之后\r\n"
            L"  SHA-256:" +
                sha + L"\r\n  签名:无签名");
  EXPECT_EQ(ImagesText(properties, kImagesShown, L","),
            ImageText(properties, 0, L",") + L"\r\n" + ImageText(properties, 1, L","));
  // The limit counts both kinds together, so with room for one the encoded program is the one left
  // out.
  EXPECT_EQ(ImagesText(properties, 1, L",").substr(ImageText(properties, 0, L",").size()),
            L"\r\n……另有1个文件头没有在这里列出，“复制”可以得到全部。");
  EXPECT_NE(
      PropertiesText(properties, L",").find(L"\r\n\r\n" + ImageText(properties, 1, L",") + L"\r\n"),
      std::wstring::npos);
}

TEST_F(EncodedPropertiesTest, AProgramNoLongerThereMeansTheFileChanged) {
  // The same length, the plain header where it was: only the encoded bytes are others.
  Bytes changed = file_;
  // 0x0C becomes 0xF3, which decodes to 0xB2 and no longer to 'M'. The plain image is dropped with
  // it although its own bytes are unchanged.
  changed[4096] ^= 0xFF;
  files_.files.at(CorePath(kPath)).bytes = changed;
  Reading reading(files_, item_);
  const FileProperties properties = reading.Finish();
  EXPECT_EQ(properties.failure, L"文件在搜索之后已经改变。");
  EXPECT_TRUE(properties.images.empty());
  EXPECT_TRUE(properties.encoded.empty());
}

// A program stored as base64 text opens through the text's view.
TEST_F(EncodedPropertiesTest, ATextEncodingIsReadThroughItsTextView) {
  support::TextShape shape;
  shape.line_length = 76;
  const support::EncodedText text = support::EncodeText(hidden_, shape);
  // 300 bytes stand before the text, so offsets within the text move by 300 to become offsets in
  // the file.
  Bytes file = support::Concat(support::Filler(300), text.bytes);
  files_.AddFile(CorePath(L"C:\\A\\script.txt"), file);
  WindowItem item{L"C:\\A\\script.txt", {}, file.size()};
  decode::EncodedImage found;
  found.candidate = {300 + text.image_offset, {decode::Method::kBase64, {0}}};
  found.span = {300 + text.image_offset, text.image_span};
  item.encoded = {found};
  Reading reading(files_, item);
  const FileProperties properties = reading.Finish();
  EXPECT_EQ(properties.failure, L"");
  EXPECT_TRUE(properties.images.empty());
  ASSERT_EQ(properties.encoded.size(), 1u);
  EXPECT_EQ(properties.encoded[0].image.facts.size, 8192u);
  EXPECT_EQ(properties.encoded[0].image.sha256, Digest(hidden_, 0, hidden_.size()));
  EXPECT_EQ(properties.encoded[0].placement.placement, Placement::kAppended);
  const std::wstring heading =
      L"编码的程序1  偏移:" + OffsetText(300 + text.image_offset) + L"  编码:Base64\r\n";
  // Without plain images the first encoded one has index 0.
  EXPECT_EQ(ImageText(properties, 0, L",").rfind(heading, 0), 0u);
}

}  // namespace
}  // namespace veridune::ui

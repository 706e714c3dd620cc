// The results list as a CSV file: its fields, its lines and what each column holds, made on a
// thread of its own that checks each signed image's signatures, tells how far it has come,
// stops at the next block when cancelled and writes the file whole or not at all.
#include "ui/list_export.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "image/signature_check.h"
#include "tests/support/images.h"
#include "tests/support/memory_file_system.h"
#include "tests/support/pe_builder.h"
#include "tests/support/scripted_verifier.h"
#include "ui/list_exporter.h"
#include "ui/signature_result.h"
#include "ui/window_paths.h"

namespace veridune::ui {
namespace {

namespace support = veridune::testing;
using support::Bytes;
using support::SignedProgram;

TEST(CsvField, QuotesOnlyWhatNeedsIt) {
  // A comma, a quote, a CR or an LF makes a field quoted, and a quote inside is doubled, so a lone
  // quote becomes four characters. Spaces at the ends and Chinese text are written as they are.
  const std::pair<std::string, std::string> cases[] = {
      {"plain", "plain"},
      {"", ""},
      {" spaces kept ", " spaces kept "},
      {"中文 名字", "中文 名字"},
      {"a,b", "\"a,b\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"\"", "\"\"\"\""},
      {"two\r\nlines", "\"two\r\nlines\""},
      {"line\nfeed", "\"line\nfeed\""},
      {"carriage\rreturn", "\"carriage\rreturn\""},
  };
  for (const auto& [text, field] : cases) EXPECT_EQ(CsvField(text), field) << text;
}

TEST(OneLineSignatureResult, PutsEachFurtherSignatureAfterASlash) {
  // A line end with its two spaces of indent becomes " / ". Other line ends, as in an error's
  // message, become one space each, with CR LF counted once, so the CR at the end of the last case
  // leaves a space there.
  const std::pair<std::wstring, std::wstring> cases[] = {
      {L"无签名", L"无签名"},
      {L"有效  签名者:A  颁发者:B\r\n  嵌套签名:证书已过期  签名者:C  颁发者:D",
       L"有效  签名者:A  颁发者:B / 嵌套签名:证书已过期  签名者:C  颁发者:D"},
      {L"签名数据损坏\r\n  签名:有效\r\n  嵌套签名:有效",
       L"签名数据损坏 / 签名:有效 / 嵌套签名:有效"},
      {L"无法检查：first\r\nsecond\nthird\r", L"无法检查：first second third "},
  };
  for (const auto& [result, line] : cases) {
    EXPECT_EQ(OneLineSignatureResult(result), line) << Utf8Text(result);
  }
}

// The Authenticode SHA-256 of the signed image at the start of bytes.
std::vector<std::uint8_t> ImageDigest(const Bytes& bytes) {
  support::MemoryFileSystem memory;
  memory.files[VERIDUNE_NATIVE("f")].bytes = bytes;
  std::unique_ptr<ReadableFile> file;
  EXPECT_TRUE(memory.OpenForReading(VERIDUNE_NATIVE("f"), &file).ok());
  std::vector<ImageFacts> facts;
  EXPECT_TRUE(ReadImageFacts(*file, bytes.size(), {0}, &facts).ok());
  std::vector<std::vector<std::uint8_t>> digests;
  EXPECT_TRUE(ImageDigests(*file, facts.at(0).certificate_table.value(), {DigestAlgorithm::kSha256},
                           &digests)
                  .ok());
  return digests.at(0);
}

// A signature whose own check has passed, made by the test signer. A nesting of 0 is the outer
// signature and 1 one nested in it. Nothing is said of the certificate chain, which the result
// shows as 证书链未检查.
DecodedSignature Decoded(int nesting, std::vector<std::uint8_t> digest) {
  DecodedSignature decoded;
  decoded.nesting = nesting;
  decoded.algorithm = DigestAlgorithm::kSha256;
  decoded.signed_digest = std::move(digest);
  decoded.signature_verified = true;
  decoded.signer = CertificateFacts{};
  decoded.signer->subject_cn = "Veridune Test Signer";
  decoded.signer->issuer_cn = "Veridune Test Root";
  return decoded;
}

// Runs an export to its end as the box does: takes the news each time it is told.
class Exporting {
 public:
  Exporting(FileSystem& files, std::vector<WindowItem> items, const NativeString& path,
            const AuthenticodeVerifier& verifier)
      : exporter_(
            files, std::move(items), path, [this] { Tell(); },
            [&verifier](SystemError*) { return &verifier; }) {}

  // How the export ended; none when it did not within ten seconds.
  std::optional<ExportOutcome> Finish() {
    // One deadline for the whole export: were it set anew at each wait, steady news could stretch
    // it without end.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
      std::unique_lock<std::mutex> lock(mutex_);
      if (!news_.wait_until(lock, end, [this] { return told_; })) return std::nullopt;
      // Cleared before Take: news told between the two sets the flag again and wakes the next
      // wait. Cleared after Take, it could wipe out news that was never taken.
      told_ = false;
      // Tell needs this mutex on the exporter's thread, so it is let go before Take and holds
      // nobody up.
      lock.unlock();
      const ListExporter::News news = exporter_.Take();
      done.push_back(news.done);
      total = news.total;
      if (news.outcome) return news.outcome;
    }
  }
  // After a cancel nothing is told: asks until it has ended.
  std::optional<ExportOutcome> AwaitCancelled() {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < end) {
      if (const ListExporter::News news = exporter_.Take(); news.outcome) return news.outcome;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return std::nullopt;
  }
  ListExporter& exporter() { return exporter_; }
  std::vector<std::size_t> done;  // at each piece of news
  std::size_t total = 0;

 private:
  void Tell() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Set under the mutex, so that a waiter that has just found the flag false cannot miss the
    // notification before it sleeps.
    told_ = true;
    news_.notify_one();
  }
  // Members are made in this order and destroyed in reverse, so these three exist before the
  // export starts and until the exporter is gone.
  std::mutex mutex_;
  std::condition_variable news_;
  bool told_ = false;
  ListExporter exporter_;  // last: its thread tells the members above
};

class ListExportTest : public ::testing::Test {
 protected:
  ListExportTest() {
    // The listed files and the list file get folders of their own, so that counting the names in
    // C:\out shows anything an export leaves beside its result.
    files_.AddFolder(CorePath(L"C:\\A"));
    files_.AddFolder(CorePath(L"C:\\out"));
  }
  WindowItem Item(const std::wstring& path, const Bytes& bytes,
                  std::vector<std::uint64_t> offsets) {
    files_.AddFile(CorePath(path), bytes);
    // The length is taken at listing time. A test that changes the file later makes the two
    // differ, as when a file changes after the search.
    return {path, std::move(offsets), bytes.size()};
  }
  // The list file written by an export that ended as it should.
  std::string Export(const std::vector<WindowItem>& items) {
    Exporting exporting(files_, items, kList, verifier_);
    const std::optional<ExportOutcome> outcome = exporting.Finish();
    EXPECT_TRUE(outcome && outcome->end == ExportOutcome::End::kWritten);
    const auto found = files_.files.find(kList);
    // With no file written the text is empty, so the caller's comparison fails instead of the
    // access below.
    if (found == files_.files.end()) return "";
    return std::string(found->second.bytes.begin(), found->second.bytes.end());
  }
  std::size_t NamesIn(const std::wstring& folder) {
    return files_.folders.at(CorePath(folder)).names.size();
  }
  const NativeString kList = CorePath(L"C:\\out\\list.csv");
  support::MemoryFileSystem files_;
  support::ScriptedVerifier verifier_;
};

TEST_F(ListExportTest, WritesAMarkTheNamesAndALineForEachItemInOrder) {
  const Bytes signed_program = SignedProgram(Bytes(40, 0x30));
  // The blob is only filler: the scripted verifier answers with these two signatures whatever it
  // holds. The outer one carries the image's real digest and the nested one zeros, so the first
  // matches the content and the second does not.
  verifier_.answer = {Decoded(0, ImageDigest(signed_program)),
                      Decoded(1, std::vector<std::uint8_t>(32, 0))};
  // Seconds since 1970, shown as 2021-07-01 00:00:00 UTC. Only the nested signature has a time, so
  // only its part of the line ends with one.
  verifier_.answer[1].signing_time = 1625097600;
  // The header points to a certificate table at 0x1000 that runs to the image's end at 0x1200 and
  // holds zeros instead of an entry. The second image of that file follows at 0x1200, which is
  // 4608.
  const Bytes zero_table = support::BuildPe(
      {.sections = {{0x400, 0xC00}}, .certificate_offset = 0x1000, .certificate_size = 0x200},
      0x1200);
  const std::vector<WindowItem> items = {
      Item(L"C:\\A\\pair.exe",
           support::Concat(support::BuildProgram(4096), support::BuildProgram(6144, true)),
           {0, 4096}),
      Item(L"C:\\A\\照片 1.png", support::Concat(support::Filler(600), support::BuildProgram(8192)),
           {600}),
      Item(L"C:\\A\\say \"hi\", twice.dat", support::Concat(zero_table, support::Image(5000)),
           {0, 0x1200}),
      Item(L"C:\\A\\signed.exe", support::Concat(support::BuildProgram(4096), signed_program),
           {0, 4096}),
  };
  // Each file has one line however many images it holds: the offsets, types and signatures stand
  // in header order within their columns. An offset is decimal with its hexadecimal form in
  // brackets, as in 600(258). Two offsets are joined by a comma and so get quotes; types and
  // signatures are joined by semicolons and need none.
  EXPECT_EQ(Export(items),
            "\xEF\xBB\xBF"
            "文件,大小,文件头数,偏移,类型,签名\r\n"
            "C:\\A\\pair.exe,10240,2,\"0(0), 4096(1000)\","
            "PE32+ x86-64 gui exe; PE32+ x86-64 gui dll,无签名; 无签名\r\n"
            "C:\\A\\照片 1.png,8792,1,600(258),PE32+ x86-64 gui exe,无签名\r\n"
            "\"C:\\A\\say \"\"hi\"\", twice.dat\",9608,2,\"0(0), 4608(1200)\","
            "PE32+ x86-64 gui exe; other 50450000,签名数据损坏; 无签名\r\n"
            "C:\\A\\signed.exe,8240,2,\"0(0), 4096(1000)\","
            "PE32+ x86-64 gui exe; PE32+ x86-64 gui exe,"
            "无签名; 证书链未检查  签名者:Veridune Test Signer  颁发者:Veridune Test Root"
            " / 嵌套签名:内容与签名不符  签名者:Veridune Test Signer  颁发者:Veridune Test Root"
            "  时间:2021-07-01 00:00:00 UTC\r\n");
  EXPECT_EQ(verifier_.blobs.size(), 1u);  // the zero table is malformed before it is decoded
}

TEST_F(ListExportTest, AFileThatIsGoneChangedOrUnreadableSaysSo) {
  const Bytes pair = support::Concat(support::BuildProgram(4096), support::BuildProgram(4096));
  // Past the headers, so that its facts are read and its signed bytes are not.
  const Bytes signed_program = SignedProgram(Bytes(40, 0x30), 0x40000);
  verifier_.answer = {Decoded(0, ImageDigest(signed_program))};
  const std::vector<WindowItem> items = {
      Item(L"C:\\A\\gone.exe", pair, {0, 4096}),
      Item(L"C:\\A\\longer.exe", pair, {0, 4096}),
      Item(L"C:\\A\\moved.exe", pair, {0, 4096}),
      Item(L"C:\\A\\signed.exe", signed_program, {0}),
  };
  // The items already hold the length and offsets of the unchanged files, and the changes come
  // only now, as if between the search and the export. The lines therefore keep the listed size,
  // count and offsets and give the reason in the type column, with the signature column empty.
  files_.files.erase(CorePath(L"C:\\A\\gone.exe"));
  // One byte more is enough: both headers are still there, but 8193 is not the listed 8192.
  files_.files.at(CorePath(L"C:\\A\\longer.exe")).bytes.push_back(0);
  files_.files.at(CorePath(L"C:\\A\\moved.exe")).bytes[4096] = 'X';  // same length, no header
  // The headers lie below this point, so the type is still told. The signature check needs bytes
  // beyond it, and its failure fills the signature column alone.
  files_.files.at(CorePath(L"C:\\A\\signed.exe")).fail_reads_from = 0x30000;
  EXPECT_EQ(Export(items),
            "\xEF\xBB\xBF"
            "文件,大小,文件头数,偏移,类型,签名\r\n"
            "C:\\A\\gone.exe,8192,2,\"0(0), 4096(1000)\",无法读取：no such file,\r\n"
            "C:\\A\\longer.exe,8192,2,\"0(0), 4096(1000)\",无法读取：文件在搜索之后已经改变。,\r\n"
            "C:\\A\\moved.exe,8192,2,\"0(0), 4096(1000)\",无法读取：文件在搜索之后已经改变。,\r\n"
            "C:\\A\\signed.exe,263216,1,0(0),PE32+ x86-64 gui exe,"
            "无法检查：injected read failure\r\n");
}

TEST_F(ListExportTest, TellsHowManyFilesAreDoneOfAll) {
  std::vector<WindowItem> items;
  for (int k = 0; k < 5; ++k) {
    items.push_back(Item(L"C:\\A\\" + std::to_wstring(k) + L".exe",
                         support::Concat(support::BuildProgram(4096), support::BuildProgram(4096)),
                         {0, 4096}));
  }
  Exporting exporting(files_, items, kList, verifier_);
  const std::optional<ExportOutcome> outcome = exporting.Finish();
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->end, ExportOutcome::End::kWritten);
  EXPECT_EQ(exporting.total, 5u);
  ASSERT_FALSE(exporting.done.empty());
  // Several tellings may end in one Take, since they share one flag. The counts need not hold
  // every number from 0 to 5; they must only never fall, and end at 5.
  EXPECT_TRUE(std::is_sorted(exporting.done.begin(), exporting.done.end()));
  EXPECT_EQ(exporting.done.back(), 5u);
}

// A cancel stops the reading at its next block: the file being hashed is read no further, the
// files after it are never opened, and nothing is written.
TEST_F(ListExportTest, ACancelStopsAtTheNextReadAndWritesNothing) {
  // A signed image large enough to be hashed in many blocks.
  const Bytes big = SignedProgram(Bytes(40, 0x30), 0x400000);
  const NativeString big_path = CorePath(L"C:\\A\\big.exe");
  const std::vector<WindowItem> items = {
      Item(L"C:\\A\\big.exe", big, {0}),
      Item(L"C:\\A\\after.exe", support::BuildProgram(4096), {0})};
  verifier_.answer = {Decoded(0, ImageDigest(big))};
  // Reads of the big file in a whole export.
  int reads = 0;
  files_.on_read = [&](const NativeString& path, const support::ReadRecord&) {
    if (path == big_path) ++reads;
  };
  // A whole export first counts the reads, so that the place of the cancel follows from the block
  // size in use. The list file it writes is removed below, or the check that none exists would
  // fail for the wrong reason.
  Export(items);
  ASSERT_GT(reads, 4);
  ASSERT_TRUE(files_.RemoveFile(kList).ok());

  const int cancel_at = reads - 2;  // among the hashing's last blocks
  // The hook runs on the exporter's thread and may be called before the constructor has returned
  // here. It gets the exporter through this promise and waits until the pointer is set.
  std::promise<ListExporter*> started;
  std::shared_future<ListExporter*> exporter = started.get_future().share();
  int seen = 0, after_cancel = 0;
  bool other_opened = false;
  files_.on_read = [&](const NativeString& path, const support::ReadRecord&) {
    if (path != big_path) {
      other_opened = true;
      return;
    }
    // The read at cancel_at is still allowed to happen, as the cancel comes from within it. Any
    // later read of the file is counted and must not occur.
    if (++seen > cancel_at) ++after_cancel;
    if (seen == cancel_at) exporter.get()->Cancel();
  };
  Exporting exporting(files_, items, kList, verifier_);
  started.set_value(&exporting.exporter());
  const std::optional<ExportOutcome> outcome = exporting.AwaitCancelled();
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->end, ExportOutcome::End::kCancelled);
  EXPECT_EQ(after_cancel, 0);
  EXPECT_FALSE(other_opened);
  EXPECT_FALSE(files_.Exists(kList));
  // Not even an unfinished file under another name is left in the folder.
  EXPECT_EQ(NamesIn(L"C:\\out"), 0u);
}

TEST_F(ListExportTest, AFailedWriteSaysWhyAndLeavesTheOldFileWhole) {
  const std::vector<WindowItem> items = {
      Item(L"C:\\A\\pair.exe",
           support::Concat(support::BuildProgram(4096), support::BuildProgram(4096)), {0, 4096})};
  files_.AddFile(kList, {'o', 'l', 'd'});
  // The column names and the one line come to more than 100 bytes, so the disk fills up while the
  // list is written.
  files_.disk_space = 100;
  Exporting exporting(files_, items, kList, verifier_);
  const std::optional<ExportOutcome> outcome = exporting.Finish();
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->end, ExportOutcome::End::kFailed);
  EXPECT_EQ(outcome->error.message, "the disk is full");
  EXPECT_EQ(files_.files.at(kList).bytes, (Bytes{'o', 'l', 'd'}));
  // The one name is that of the old list file.
  EXPECT_EQ(NamesIn(L"C:\\out"), 1u);  // nothing beside it
}

}  // namespace
}  // namespace veridune::ui

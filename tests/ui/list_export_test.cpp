// The results list as a CSV file: its fields, its lines and what each column holds.
#include "ui/list_export.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/images.h"
#include "tests/support/memory_file_system.h"
#include "tests/support/pe_builder.h"
#include "tests/ui/window_fakes.h"
#include "ui/window_paths.h"

namespace veridune::ui {
namespace {

namespace support = veridune::testing;
using support::Bytes;

TEST(CsvField, QuotesOnlyWhatNeedsIt) {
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

class ListCsvTest : public ::testing::Test {
 protected:
  ListCsvTest() { files_.AddFolder(CorePath(L"C:\\A")); }
  WindowItem Item(const std::wstring& path, const Bytes& bytes,
                  std::vector<std::uint64_t> offsets) {
    files_.AddFile(CorePath(path), bytes);
    return {path, std::move(offsets), bytes.size()};
  }
  support::MemoryFileSystem files_;
};

TEST_F(ListCsvTest, WritesAMarkTheNamesAndALineForEachItemInOrder) {
  Bytes signed_program = support::BuildPe(
      {.sections = {{0x400, 0xC00}}, .certificate_offset = 0x1000, .certificate_size = 0x200},
      0x1200);
  const std::vector<WindowItem> items = {
      Item(L"C:\\A\\pair.exe",
           support::Concat(support::BuildProgram(4096), support::BuildProgram(6144, true)),
           {0, 4096}),
      Item(L"C:\\A\\照片 1.png", support::Concat(support::Filler(600), support::BuildProgram(8192)),
           {600}),
      Item(L"C:\\A\\say \"hi\", twice.dat", support::Concat(signed_program, support::Image(5000)),
           {0, 0x1200}),
  };
  EXPECT_EQ(ListCsv(files_, items),
            "\xEF\xBB\xBF"
            "文件,大小,文件头数,偏移,类型,签名\r\n"
            "C:\\A\\pair.exe,10240,2,\"0(0), 4096(1000)\","
            "PE32+ x86-64 gui exe; PE32+ x86-64 gui dll,无签名; 无签名\r\n"
            "C:\\A\\照片 1.png,8792,1,600(258),PE32+ x86-64 gui exe,无签名\r\n"
            "\"C:\\A\\say \"\"hi\"\", twice.dat\",9608,2,\"0(0), 4608(1200)\","
            "PE32+ x86-64 gui exe; other 50450000,有签名（尚未验证）; 无签名\r\n");
}

TEST_F(ListCsvTest, AFileThatIsGoneOrChangedSaysSoInsteadOfItsKinds) {
  const Bytes pair = support::Concat(support::BuildProgram(4096), support::BuildProgram(4096));
  const std::vector<WindowItem> items = {
      Item(L"C:\\A\\gone.exe", pair, {0, 4096}),
      Item(L"C:\\A\\longer.exe", pair, {0, 4096}),
      Item(L"C:\\A\\moved.exe", pair, {0, 4096}),
  };
  files_.files.erase(CorePath(L"C:\\A\\gone.exe"));
  files_.files.at(CorePath(L"C:\\A\\longer.exe")).bytes.push_back(0);
  files_.files.at(CorePath(L"C:\\A\\moved.exe")).bytes[4096] = 'X';  // same length, no header
  EXPECT_EQ(ListCsv(files_, items),
            "\xEF\xBB\xBF"
            "文件,大小,文件头数,偏移,类型,签名\r\n"
            "C:\\A\\gone.exe,8192,2,\"0(0), 4096(1000)\",无法读取：no such file,\r\n"
            "C:\\A\\longer.exe,8192,2,\"0(0), 4096(1000)\",无法读取：文件在搜索之后已经改变。,\r\n"
            "C:\\A\\moved.exe,8192,2,\"0(0), 4096(1000)\",无法读取：文件在搜索之后已经改变。,\r\n");
}

}  // namespace
}  // namespace veridune::ui

// The setup page's "也查找编码隐藏的程序": a search with it lists a file that holds a program
// stored encoded and names each such program in the details; without it, nothing changes.
#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

#include "search/path_texts.h"
#include "tests/support/images.h"
#include "tests/support/memory_file_system.h"
#include "tests/support/pe_builder.h"
#include "tests/ui/window_fakes.h"
#include "ui/encoded_texts.h"
#include "ui/window_controller.h"
#include "ui/window_paths.h"

namespace veridune::ui {
namespace {

using testing::FakeControls;
using testing::RecordingLauncher;
using veridune::testing::Bytes;
using veridune::testing::Concat;
using veridune::testing::Filler;
using Log = std::vector<std::string>;

// A program of size bytes whose DOS header is a real one's: zero from its third byte to its
// header offset's field, as in nearly every program (what the finder of XOR keys looks for).
Bytes Program(std::size_t size) {
  Bytes program = veridune::testing::BuildProgram(size);
  std::fill(program.begin() + 2, program.begin() + 0x3C, 0);
  return program;
}

// A program of size bytes XORed with key from its first byte on, behind carrier bytes.
Bytes XorStored(std::size_t carrier, std::size_t size, const Bytes& key) {
  Bytes program = Program(size);
  for (std::size_t i = 0; i < program.size(); ++i) program[i] ^= key[i % key.size()];
  return Concat(Filler(carrier), program);
}

// A program stored last in reverse order, each byte XORed with 5C, behind a plain program.
Bytes PlainThenReversedXor() {
  Bytes hidden = Program(6144);
  for (std::uint8_t& byte : hidden) byte ^= 0x5C;
  return Concat(Program(4096), Bytes(hidden.rbegin(), hidden.rend()));
}

// Base64 text of bytes in lines of 76 characters ending in CR LF, as PowerShell's
// [Convert]::ToBase64String with InsertLineBreaks writes it.
std::string Base64Lines(const Bytes& bytes) {
  static const char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
    std::uint32_t group = 0;
    for (std::size_t k = 0; k < 3; ++k) group = group << 8 | (k < n ? bytes[i + k] : 0);
    for (std::size_t k = 0; k < 4; ++k) {
      text += k <= n ? kAlphabet[(group >> (18 - 6 * k)) & 63] : '=';
    }
  }
  std::string lines;
  for (std::size_t i = 0; i < text.size(); i += 76) {
    if (i > 0) lines += "\r\n";
    lines += text.substr(i, 76);
  }
  return lines;
}

class EncodedSearchTest : public ::testing::Test {
 protected:
  EncodedSearchTest() {
    files_.folder_test_ignores_trailing_spaces = true;
    files_.AddFolder(CorePath(L"C:\\E"));
    Add(L"C:\\E\\hidden.exe", XorStored(3000, 8192, {0x41}));
    Add(L"C:\\E\\bound.exe", Concat(veridune::testing::Image(4096), veridune::testing::Image(512)));
    Add(L"C:\\E\\plain.exe", Program(4096));
    Add(L"C:\\E\\dropper.exe", PlainThenReversedXor());
    Add(L"C:\\E\\long key.exe", XorStored(100, 4096, {0x0A, 0x1B, 0x2C}));
    controller_.Load(57);
  }
  void Add(const std::wstring& path, const Bytes& bytes) { files_.AddFile(CorePath(path), bytes); }
  void Search(const std::wstring& location, bool decode) {
    if (controller_.page() == Page::kResults) controller_.OnStopBackClicked();  // "返回"
    controls_.location_text = location;
    controls_.decode = decode;
    controls_.log.clear();
    controller_.OnStartClicked();
  }
  std::vector<std::wstring> Listed() const {
    std::vector<std::wstring> listed;
    for (const WindowItem& item : controller_.items()) listed.push_back(FileNamePart(item.path));
    return listed;
  }
  const WindowItem& ItemNamed(const std::wstring& name) const {
    for (const WindowItem& item : controller_.items()) {
      if (FileNamePart(item.path) == name) return item;
    }
    ADD_FAILURE() << Narrow(name) << " is not listed";
    static const WindowItem none;
    return none;
  }
  std::string Narrow(const std::wstring& text) const { return testing::Narrow(text); }

  FakeControls controls_;
  veridune::testing::MemoryFileSystem files_;
  Signatures signatures_;
  RecordingLauncher launcher_;
  WindowController controller_{controls_, {files_, signatures_, launcher_, L"C:\\prog"}};
};

TEST_F(EncodedSearchTest, TickedListsTheFilesThatHoldAnEncodedProgramWithEach) {
  Search(L"C:\\E", true);
  EXPECT_TRUE(controller_.search()->options().decode);
  EXPECT_EQ(Listed(), (std::vector<std::wstring>{L"hidden.exe", L"bound.exe", L"dropper.exe",
                                                 L"long key.exe"}));
  EXPECT_EQ(controls_.count, L"从5个文件中搜索到4个");

  const WindowItem& hidden = ItemNamed(L"hidden.exe");
  EXPECT_TRUE(hidden.header_offsets.empty());
  ASSERT_EQ(hidden.encoded.size(), 1u);
  EXPECT_EQ(hidden.encoded[0].span.offset, 3000u);
  EXPECT_EQ(hidden.encoded[0].span.size, 8192u);
  EXPECT_EQ(EncodingText(hidden.encoded[0].candidate.encoding), L"XOR 41");
  EXPECT_EQ(hidden.encoded[0].facts.size, 8192u);

  EXPECT_TRUE(ItemNamed(L"bound.exe").encoded.empty());

  // Listed by its encoded program alone: its one plain header makes no bound file.
  const WindowItem& dropper = ItemNamed(L"dropper.exe");
  EXPECT_EQ(dropper.header_offsets, std::vector<std::uint64_t>{0});
  ASSERT_EQ(dropper.encoded.size(), 1u);
  EXPECT_EQ(dropper.encoded[0].span.offset, 4096u);  // its lowest byte: the program's last
  EXPECT_EQ(EncodingText(dropper.encoded[0].candidate.encoding), L"倒序XOR 5C");

  const WindowItem& long_key = ItemNamed(L"long key.exe");
  ASSERT_EQ(long_key.encoded.size(), 1u);
  EXPECT_EQ(EncodingText(long_key.encoded[0].candidate.encoding), L"XOR 0A1B2C");
}

TEST_F(EncodedSearchTest, UntickedListsWhatThePlainRuleListsAndNoEncodedProgram) {
  Search(L"C:\\E", false);
  EXPECT_FALSE(controller_.search()->options().decode);
  EXPECT_EQ(Listed(), std::vector<std::wstring>{L"bound.exe"});
  EXPECT_TRUE(ItemNamed(L"bound.exe").encoded.empty());
  EXPECT_EQ(controls_.count, L"从5个文件中搜索到1个");
}

TEST_F(EncodedSearchTest, TickedListsAProgramStoredAsBase64Text) {
  files_.AddFolder(CorePath(L"C:\\T"));
  const std::string script = "$p = @\"\r\n" + Base64Lines(Program(4096)) + "\r\n\"@\r\n";
  Add(L"C:\\T\\drop.ps1", Bytes(script.begin(), script.end()));
  controls_.search_limit = 3;  // 所有文件: a script is no .exe
  Search(L"C:\\T", true);
  ASSERT_EQ(Listed(), std::vector<std::wstring>{L"drop.ps1"});
  const WindowItem& drop = ItemNamed(L"drop.ps1");
  ASSERT_EQ(drop.encoded.size(), 1u);
  EXPECT_EQ(drop.encoded[0].candidate.encoding.method, decode::Method::kBase64);
  EXPECT_EQ(drop.encoded[0].span.offset, 9u);  // past "$p = @\"" and its line end
  EXPECT_EQ(drop.encoded[0].facts.size, 4096u);

  Search(L"C:\\T", false);
  EXPECT_TRUE(Listed().empty());
}

// Files of no encoded program, one long enough for the progress strip: ticked, the window
// shows each step as it does unticked.
TEST_F(EncodedSearchTest, TickedShowsAFolderOfNoEncodedProgramAsUnticked) {
  files_.AddFolder(CorePath(L"C:\\P"));
  Bytes big = Filler(4'000'000);
  veridune::testing::PlaceHeader(big, 0);
  veridune::testing::PlaceHeader(big, 3'500'000);
  Add(L"C:\\P\\big.exe", big);
  Add(L"C:\\P\\bound.exe", Concat(veridune::testing::Image(4096), veridune::testing::Image(512)));
  Add(L"C:\\P\\plain.exe", Program(4096));
  Add(L"C:\\P\\empty.exe", {});
  Search(L"C:\\P", false);
  const Log unticked = controls_.log;
  const std::vector<WindowItem> plain = controller_.items();
  Search(L"C:\\P", true);
  EXPECT_EQ(controls_.log, unticked);
  ASSERT_EQ(controller_.items().size(), plain.size());
  for (std::size_t k = 0; k < plain.size(); ++k) {
    EXPECT_EQ(controller_.items()[k].header_offsets, plain[k].header_offsets);
    EXPECT_TRUE(controller_.items()[k].encoded.empty());
  }
  EXPECT_NE(std::find(unticked.begin(), unticked.end(), "strip shown"), unticked.end());
}

TEST_F(EncodedSearchTest, TheDetailsNameEachEncodedProgramAfterTheirOwnLines) {
  Search(L"C:\\E", true);
  const auto select = [&](const std::wstring& name) {
    for (std::size_t k = 0; k < controller_.items().size(); ++k) {
      if (FileNamePart(controller_.items()[k].path) == name)
        controls_.selected = static_cast<int>(k);
    }
    controller_.OnListSelectionChanged();
    return controls_.status;
  };
  EXPECT_EQ(select(L"hidden.exe"),
            L"文件:hidden.exe  大小:11,192 B\r\n包括0个可执行的文件头。偏移:\r\n"
            L"编码的程序1  偏移:3000(BB8)  编码:XOR 41");
  EXPECT_EQ(select(L"dropper.exe"),
            L"文件:dropper.exe  大小:10,240 B\r\n包括1个可执行的文件头。偏移:0(0), \r\n"
            L"编码的程序1  偏移:4096(1000)  编码:倒序XOR 5C");
  EXPECT_EQ(select(L"bound.exe"),
            L"文件:bound.exe  大小:4,608 B\r\n包括2个可执行的文件头。偏移:0(0), 4096(1000), ");
}

// As the multi-extension box: the Start button's search alone reads it.
TEST_F(EncodedSearchTest, DroppedNamesAreSearchedWithoutIt) {
  controls_.decode = true;
  controls_.page = Page::kSetup;
  controller_.OnFilesDropped({L"C:\\E"});
  EXPECT_FALSE(controller_.search()->options().decode);
  EXPECT_EQ(Listed(), std::vector<std::wstring>{L"bound.exe"});
}

// "分割" of a file its search listed with programs stored encoded: the plain pieces as ever,
// then each decoded program as the CLI's --carve writes it, and Explorer on them.
class EncodedSplitTest : public EncodedSearchTest {
 protected:
  EncodedSplitTest() { files_.AddFolder(CorePath(L"C:\\prog")); }
  void SplitItem(const std::wstring& name) {
    for (std::size_t k = 0; k < controller_.items().size(); ++k) {
      if (FileNamePart(controller_.items()[k].path) == name)
        controls_.selected = static_cast<int>(k);
    }
    controller_.OnListSelectionChanged();
    controller_.OnListCommand(ListCommand::kSplit);
  }
  const Bytes* Written(const std::wstring& path) const {
    const auto found = files_.files.find(CorePath(path));
    return found == files_.files.end() ? nullptr : &found->second.bytes;
  }
  std::vector<std::wstring> FolderNames(const std::wstring& folder) const {
    std::vector<std::wstring> names;
    for (const NativeString& name : files_.folders.at(CorePath(folder)).names) {
      names.push_back(WindowPath(name));
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  Bytes Decoded(const std::wstring& source) const {
    const WindowItem& item = ItemNamed(source);
    return Program(static_cast<std::size_t>(item.encoded.at(0).facts.size.value_or(0)));
  }
};

TEST_F(EncodedSplitTest, WritesEachDecodedProgramAfterThePlainPieces) {
  Search(L"C:\\E", true);
  SplitItem(L"dropper.exe");
  SplitItem(L"hidden.exe");
  SplitItem(L"long key.exe");
  SplitItem(L"bound.exe");
  EXPECT_TRUE(controls_.warnings.empty()) << Narrow(controls_.warnings.at(0));
  EXPECT_EQ(launcher_.opened,
            (std::vector<std::wstring>{L"C:\\prog\\dropper\\", L"C:\\prog\\hidden\\",
                                       L"C:\\prog\\long key\\", L"C:\\prog\\bound\\"}));

  // Its plain header's piece is the whole file, as a split without the box makes it.
  EXPECT_EQ(FolderNames(L"C:\\prog\\dropper"),
            (std::vector<std::wstring>{L"dropper_#1.exe", L"dropper_decoded_#1.exe"}));
  EXPECT_EQ(*Written(L"C:\\prog\\dropper\\dropper_#1.exe"),
            files_.files.at(CorePath(L"C:\\E\\dropper.exe")).bytes);
  EXPECT_EQ(*Written(L"C:\\prog\\dropper\\dropper_decoded_#1.exe"), Program(6144));
  // Listed by its encoded program alone.
  EXPECT_EQ(FolderNames(L"C:\\prog\\hidden"), std::vector<std::wstring>{L"hidden_decoded_#1.exe"});
  EXPECT_EQ(*Written(L"C:\\prog\\hidden\\hidden_decoded_#1.exe"), Program(8192));
  EXPECT_EQ(*Written(L"C:\\prog\\long key\\long key_decoded_#1.exe"), Program(4096));
  // No program stored encoded: the plain pieces alone.
  EXPECT_EQ(FolderNames(L"C:\\prog\\bound"),
            (std::vector<std::wstring>{L"bound_#1.exe", L"bound_#2.exe"}));
}

TEST_F(EncodedSplitTest, AProgramNoLongerThereEndsTheSplitWithTheFileChanged) {
  Search(L"C:\\E", true);
  // The same length, and its plain header still in place: only the decoded program is gone.
  Bytes& dropper = files_.files.at(CorePath(L"C:\\E\\dropper.exe")).bytes;
  std::fill(dropper.begin() + 4096, dropper.end(), 0x5C);
  SplitItem(L"dropper.exe");
  EXPECT_EQ(launcher_.opened, std::vector<std::wstring>{L"C:\\prog\\dropper\\"});
  EXPECT_EQ(
      controls_.warnings,
      std::vector<std::wstring>{L"文件分解失败：C:\\E\\dropper.exe\r\n原文件在搜索之后已经改变。"});
  EXPECT_EQ(FolderNames(L"C:\\prog\\dropper"), std::vector<std::wstring>{L"dropper_#1.exe"});

  // Gone: it fails as a split without the box, once its folder is made.
  files_.files.erase(CorePath(L"C:\\E\\hidden.exe"));
  SplitItem(L"hidden.exe");
  ASSERT_EQ(controls_.warnings.size(), 2u);
  EXPECT_EQ(controls_.warnings[1].rfind(L"文件分解失败：C:\\E\\hidden.exe\r\n", 0), 0u)
      << Narrow(controls_.warnings[1]);
  EXPECT_TRUE(FolderNames(L"C:\\prog\\hidden").empty());
}

// The list file names the programs stored encoded as the details do, in a column of its own
// that only a list holding some has.
class EncodedListFileTest : public EncodedSearchTest {
 protected:
  EncodedListFileTest() { files_.AddFolder(CorePath(L"C:\\out")); }
  std::vector<std::string> Lines() {
    controls_.list_file_name = L"C:\\out\\list.csv";
    controller_.OnListCommand(ListCommand::kExport);
    EXPECT_TRUE(controls_.warnings.empty());
    const Bytes& bytes = files_.files.at(CorePath(L"C:\\out\\list.csv")).bytes;
    const std::string text(bytes.begin() + 3, bytes.end());  // past the byte-order mark
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < text.size();) {
      const std::size_t end = text.find("\r\n", at);
      lines.push_back(text.substr(at, end - at));
      at = end + 2;
    }
    return lines;
  }
  static bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
  }
};

TEST_F(EncodedListFileTest, TickedNamesEachEncodedProgramInAColumnOfItsOwn) {
  // Two programs stored encoded in one file: both, in file order.
  Add(L"C:\\E\\two.exe", Concat(XorStored(100, 4096, {0x41}), XorStored(50, 5000, {0x77, 0x01})));
  Search(L"C:\\E", true);
  const std::vector<std::string> lines = Lines();
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[0], "文件,大小,文件头数,偏移,类型,签名,编码的程序");
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"C:\\E\\hidden.exe,", ",编码的程序1  偏移:3000(BB8)  编码:XOR 41"},
      {"C:\\E\\bound.exe,", ",无签名; 无签名,"},
      {"C:\\E\\dropper.exe,", ",编码的程序1  偏移:4096(1000)  编码:倒序XOR 5C"},
      {"C:\\E\\long key.exe,", ",编码的程序1  偏移:100(64)  编码:XOR 0A1B2C"},
      {"C:\\E\\two.exe,",
       ",编码的程序1  偏移:100(64)  编码:XOR 41; 编码的程序2  偏移:4246(1096)  编码:XOR 7701"}};
  for (std::size_t k = 0; k < expected.size(); ++k) {
    EXPECT_EQ(lines[k + 1].rfind(expected[k].first, 0), 0u) << lines[k + 1];
    EXPECT_TRUE(EndsWith(lines[k + 1], expected[k].second)) << lines[k + 1];
  }
}

// Without the box, or with it and no program stored encoded found, the list is as it ever was.
TEST_F(EncodedListFileTest, NoEncodedProgramListedLeavesTheListAsItWas) {
  Search(L"C:\\E", false);
  const std::vector<std::string> unticked = Lines();
  ASSERT_EQ(unticked.size(), 2u);
  EXPECT_EQ(unticked[0], "文件,大小,文件头数,偏移,类型,签名");
  EXPECT_EQ(unticked[1].rfind("C:\\E\\bound.exe,4608,2,", 0), 0u) << unticked[1];
  EXPECT_TRUE(EndsWith(unticked[1], ",无签名; 无签名")) << unticked[1];

  files_.AddFolder(CorePath(L"C:\\P"));
  Add(L"C:\\P\\bound.exe", Concat(veridune::testing::Image(4096), veridune::testing::Image(512)));
  Search(L"C:\\P", true);
  std::vector<std::string> ticked = Lines();
  ASSERT_EQ(ticked.size(), 2u);
  EXPECT_EQ(ticked[0], unticked[0]);
  EXPECT_EQ(ticked[1], "C:\\P" + unticked[1].substr(4));
}

TEST(EncodingText, NamesEveryEncodingWithItsKey) {
  using decode::Method;
  const std::vector<std::pair<decode::Encoding, std::wstring>> cases = {
      {{Method::kXor, {0x41}}, L"XOR 41"},
      {{Method::kXor, {0x0A, 0x1B, 0xFF}}, L"XOR 0A1BFF"},
      {{Method::kAdd, {0x07}}, L"ADD 07"},
      {{Method::kRol, {3}}, L"ROL 3"},
      {{Method::kXorIndex, {0x80}}, L"XOR递增 80"},
      {{Method::kReversed, {}}, L"倒序"},
      {{Method::kReversedXor, {0x5C}}, L"倒序XOR 5C"},
      {{Method::kBase64, {1}}, L"Base64"},
      {{Method::kBase64Utf16, {0}}, L"Base64（UTF-16）"},
      {{Method::kHex, {}}, L"十六进制文本"},
  };
  for (const auto& [encoding, text] : cases) {
    EXPECT_EQ(EncodingText(encoding), text) << decode::MethodName(encoding.method);
  }
}

}  // namespace
}  // namespace veridune::ui

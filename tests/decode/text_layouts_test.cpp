// Programs as text laid out the way sources, documents and scripts lay them out: blank lines
// and lines of a few characters, indented lines, string literals joined, hex as UTF-16LE. Each
// layout, line length and alignment on real programs inside Debian's own files, found in the
// scan's pass and confirmed as any encoded image: its offset, its span, its bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "decode/encoded_images.h"
#include "detect/bytes_file.h"
#include "tests/decode/encoded_cases.h"
#include "tests/decode/text_fixtures.h"
#include "tests/decode/text_found.h"

namespace veridune::testing {
namespace {

using decode::EncodedCandidate;
using decode::Method;

// What stands between two lines of the text, and before and after it.
struct Layout {
  const char* name;
  std::string line_end;
  std::string before;
  std::string after;
};

const Layout kBase64Layouts[] = {
    {"blank lines", "\n\n", "-----BEGIN DATA-----\n", "\n-----END DATA-----\n"},
    {"blank lines, CR LF", "\r\n\r\n\r\n", "Content-Type: application/octet-stream\r\n\r\n",
     "\r\n\r\n"},
    {"xml", "\n      ", "<file name=\"a.exe\">\n      ", "\n    </file>\n"},
    {"tabs and trailing blanks", " \t\r\n\t\t", "<b64>\r\n\t\t", "\r\n</b64>"},
    {"json array", "\",\n    \"", "{\"parts\": [\n    \"", "\"\n  ]}\n"},
    {"powershell +", "\" +\r\n    \"", "$b = \"", "\"\r\n"},
    {"quotes +, one line", "' + '", "var s = '", "';\n"},
    {"python bytes", "\"\n    b\"", "x = (b\"", "\")\n"},
    {"macro & _", "\" & _\r\n    \"", "s = \"", "\"\r\n"},
};

const char* const kPlugins[] = {
    "/usr/share/nsis/Plugins/x86-unicode/Banner.dll",
    "/usr/share/nsis/Plugins/x86-unicode/Dialer.dll",
    "/usr/share/nsis/Plugins/x86-unicode/LangDLL.dll",
};

struct Loaded {
  std::vector<TextBytes> programs;
  std::vector<TextBytes> carriers;
};

const Loaded& Load() {
  static const Loaded loaded = [] {
    Loaded l;
    for (const char* path : kPlugins) {
      if (TextBytes program = ReadProgram(path); !program.empty()) l.programs.push_back(program);
    }
    for (const std::string& path : CarrierPaths()) l.carriers.push_back(ReadProgram(path));
    return l;
  }();
  return loaded;
}

TextBytes Stored(const std::string& text, bool utf16) {
  return utf16 ? Widen(TextOf(text)) : TextOf(text);
}

// The text, in its layout, in a carrier at a place; the candidate's offset in the file.
struct Placed {
  TextBytes file;
  std::uint64_t at;
};

Placed Place(const EncodedText& text, const Layout& layout, bool utf16, const TextBytes& carrier,
             Where where) {
  const std::size_t cut = where == Where::kStart      ? 0
                          : where == Where::kAppended ? carrier.size()
                                                      : carrier.size() / 2;
  Placed placed;
  placed.file.assign(carrier.begin(), carrier.begin() + static_cast<std::ptrdiff_t>(cut));
  const TextBytes before = Stored(layout.before, utf16);
  placed.file.insert(placed.file.end(), before.begin(), before.end());
  placed.at = placed.file.size() + text.image_offset;
  placed.file.insert(placed.file.end(), text.bytes.begin(), text.bytes.end());
  const TextBytes after = Stored(layout.after, utf16);
  placed.file.insert(placed.file.end(), after.begin(), after.end());
  placed.file.insert(placed.file.end(), carrier.begin() + static_cast<std::ptrdiff_t>(cut),
                     carrier.end());
  return placed;
}

// Found and read back (text_found.h); the same candidates at every block size over the text's
// first lines; and through the scan with every finder, the one encoded image, where the text
// says.
void ExpectConfirmed(const Placed& placed, const TextBytes& program, Method method,
                     std::uint64_t span) {
  ExpectFound(placed.file, program, {placed.at, method, program.size(), span});
  const std::size_t from = placed.at > 500 ? static_cast<std::size_t>(placed.at) - 500 : 0;
  const TextBytes edge(
      placed.file.begin() + static_cast<std::ptrdiff_t>(from),
      placed.file.begin() + static_cast<std::ptrdiff_t>(std::min(placed.file.size(), from + 3000)));
  const std::vector<EncodedCandidate> whole = FindInBlocks(edge, edge.size());
  for (const std::size_t block : kEveryBlock) {
    EXPECT_TRUE(SameCandidates(FindInBlocks(edge, block, block > 64 ? 100 : 0), whole))
        << "block " << block;
  }
  BytesFile file(placed.file.data(), placed.file.size());
  BlockBuffer block(kBlockSize);
  std::vector<decode::EncodedImage> images;
  ASSERT_EQ(
      decode::ScanWithEncodedImages(file, placed.file.size(), Signatures(), block, &images).end,
      ScanEnd::kComplete);
  ASSERT_EQ(images.size(), 1u);
  EXPECT_EQ(images[0].candidate.offset, placed.at);
  EXPECT_EQ(images[0].candidate.encoding.method, method);
  EXPECT_EQ(images[0].span.offset, placed.at);
  EXPECT_EQ(images[0].span.size, span);
  EXPECT_EQ(images[0].facts.end, program.size());
}

TEST(TextLayouts, Base64InEveryLayoutLineLengthAndAlignmentIsConfirmed) {
  const Loaded& loaded = Load();
  if (loaded.programs.empty() || loaded.carriers.empty()) GTEST_SKIP() << "NSIS is not installed";
  std::size_t turn = 0;
  for (const Layout& layout : kBase64Layouts) {
    for (const std::size_t line : {76, 64, 3, 2, 1}) {
      for (const std::size_t lead : {0, 1, 2}) {
        for (const Method method : {Method::kBase64, Method::kBase64Utf16}) {
          const TextBytes& program = loaded.programs[turn % loaded.programs.size()];
          const TextBytes& carrier = loaded.carriers[turn % loaded.carriers.size()];
          const Where where = static_cast<Where>(turn % 3);
          ++turn;
          SCOPED_TRACE(::testing::Message()
                       << layout.name << ", lines of " << line << ", lead " << lead << ", "
                       << decode::MethodName(method) << ", place " << static_cast<int>(where));
          TextShape shape;
          shape.method = method;
          shape.line_length = line;
          shape.line_end = layout.line_end;
          shape.lead = lead;
          const EncodedText text = EncodeText(program, shape);
          ExpectConfirmed(Place(text, layout, method == Method::kBase64Utf16, carrier, where),
                          program, method, text.image_span);
        }
      }
    }
  }
}

// Hex in each form, narrow and as UTF-16LE (a script Windows PowerShell saved, a C# source):
// lines of one value or a few, indented, literals joined; reported as "hex" as the narrow text
// is, its offset that of the M's first digit or the \x or 0x before it.
TEST(TextLayouts, HexInEveryFormNarrowAndUtf16IsConfirmed) {
  const Loaded& loaded = Load();
  if (loaded.programs.empty() || loaded.carriers.empty()) GTEST_SKIP() << "NSIS is not installed";
  const struct {
    HexStyle style;
    Layout layout;
  } forms[] = {
      {HexStyle::kPlain, {"plain", "\r\n", "$hex = @'\r\n", "\r\n'@\r\n"}},
      {HexStyle::kPlain, {"plain, indented", "\n        ", "<hex>\n        ", "\n</hex>\n"}},
      {HexStyle::kEscaped, {"escaped", "\" +\r\n  \"", "string s = \"", "\";\r\n"}},
      {HexStyle::kEscaped, {"escaped, blank lines", "\n\n", "s = b'\n", "'\n"}},
      {HexStyle::kList, {"list", "\r\n    ", "[Byte[]] $b = ", "\r\n"}},
      {HexStyle::kList, {"list, tabs", "\n\t", "char a[] = {\n\t", "};\n"}},
  };
  std::size_t turn = 0;
  for (const auto& form : forms) {
    for (const std::size_t line : {0, 16, 3, 1}) {
      for (const std::size_t lead : {0, 1}) {
        for (const bool utf16 : {false, true}) {
          const TextBytes& program = loaded.programs[turn % loaded.programs.size()];
          const TextBytes& carrier = loaded.carriers[turn % loaded.carriers.size()];
          const Where where = static_cast<Where>(turn % 3);
          ++turn;
          SCOPED_TRACE(::testing::Message()
                       << form.layout.name << ", lines of " << line << ", lead " << lead
                       << (utf16 ? ", UTF-16" : "") << ", place " << static_cast<int>(where));
          TextShape shape;
          shape.method = Method::kHex;
          shape.hex = form.style;
          // Plain hex wraps at any digit (a pair cut by its line's end too), the others between
          // values.
          shape.line_length = form.style == HexStyle::kPlain ? line * 2 + (line % 2) : line;
          shape.line_end = form.layout.line_end;
          shape.upper_hex = turn % 2 == 0;
          shape.lead = lead;
          shape.utf16 = utf16;
          const EncodedText text = EncodeText(program, shape);
          ExpectConfirmed(Place(text, form.layout, utf16, carrier, where), program, Method::kHex,
                          text.image_span);
        }
      }
    }
  }
}

}  // namespace
}  // namespace veridune::testing

// Real programs written as text in every form a dropper stores them in, found by the text
// finder in one pass at every block size and read back through their decoded views: the
// bytes (by SHA-256), the length, the span of the text, and the scanner's header rule on the
// view.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "decode/text_finder.h"
#include "decode/text_view.h"
#include "detect/bytes_file.h"
#include "detect/scanner.h"
#include "platform/file_system.h"
#include "platform/sha256.h"
#include "tests/decode/text_fixtures.h"
#include "tests/decode/text_found.h"
#include "tests/support/temp_folder.h"

namespace veridune::testing {
namespace {

using decode::EncodedCandidate;
using decode::Method;
using decode::TextView;

struct Carrier {
  const char* name;
  std::string before;
  std::string after;
};

// Base64 in every wrapping, at every alignment, narrow and as UTF-16LE, in the carriers it
// comes in; the text's offset and span are the fixture writer's.
TEST(TextForms, Base64InEveryWrappingAndAlignmentIsFoundAndReadsBackTheProgram) {
  const TextBytes program = ReadProgram(std::string(kWinePrograms) + "lodctr.exe");
  if (program.empty()) GTEST_SKIP() << "Wine's programs are not installed";
  const Carrier carriers[] = {
      {"at the start", "", ""},
      {"html", "<html><body><a download=\"setup.exe\" href=\"data:application/octet-stream;base64,",
       "\">get it</a></body></html>\n"},
      {"powershell", "$b = [Convert]::FromBase64String(\"",
       "\")\r\n[IO.File]::WriteAllBytes($p, $b)\r\n"},
  };
  for (const Method method : {Method::kBase64, Method::kBase64Utf16}) {
    for (const std::size_t line : {0, 76, 64, 75, 1, 5}) {
      for (const bool crlf : {false, true}) {
        for (const std::size_t lead : {0, 1, 2, 4}) {
          for (const Carrier& carrier : carriers) {
            if ((line == 0 && crlf) || (carrier.before.empty() && lead != 0)) continue;
            if (line < 64 && carrier.before != "") continue;  // the short lines at the start only
            SCOPED_TRACE(::testing::Message()
                         << int(method) << " line " << line << (crlf ? " CR LF" : " LF") << " lead "
                         << lead << " " << carrier.name);
            TextShape shape;
            shape.method = method;
            shape.line_length = line;
            shape.crlf = crlf;
            shape.lead = lead;
            const EncodedText text = EncodeText(program, shape);
            TextBytes file = TextOf(carrier.before);
            TextBytes after = TextOf(carrier.after);
            if (method == Method::kBase64Utf16) {
              file = Widen(file);
              after = Widen(after);
              if (!carrier.before.empty()) file.insert(file.begin(), {0xFF, 0xFE});
            }
            const std::uint64_t at = file.size() + text.image_offset;
            file.insert(file.end(), text.bytes.begin(), text.bytes.end());
            file.insert(file.end(), after.begin(), after.end());
            ExpectFound(file, program, {at, method, program.size(), text.image_span});
            // The blocks' edges, at every size, on the text's first lines and its last.
            if (carrier.before.empty() && line != 1) {
              const std::size_t keep = 3000;
              TextBytes edges(2 * keep);
              std::copy_n(file.begin(), keep, edges.begin());
              std::copy_n(file.end() - keep, keep, edges.begin() + keep);
              const std::vector<EncodedCandidate> whole = FindInBlocks(edges, edges.size());
              for (const std::size_t block : kEveryBlock) {
                EXPECT_TRUE(SameCandidates(FindInBlocks(edges, block, block > 64 ? 100 : 0), whole))
                    << "block " << block;
              }
              ASSERT_FALSE(whole.empty());
              EXPECT_EQ(whole.front().offset, at);
            }
          }
        }
      }
    }
  }
}

// Hex in its three forms, either case, on one line and wrapped, at the start of a file and in
// the source it comes in.
TEST(TextForms, HexInEveryFormIsFoundAndReadsBackTheProgram) {
  // A plug-in in every shape, an installer's stub in the plainest.
  const TextBytes plugin = ReadProgram("/usr/share/nsis/Plugins/x86-unicode/TypeLib.dll");
  const TextBytes stub = ReadProgram("/usr/share/nsis/Stubs/zlib-x86-unicode");
  if (plugin.empty() || stub.empty()) GTEST_SKIP() << "NSIS is not installed";
  const struct {
    HexStyle style;
    const char* before;
    const char* after;
    std::string join = "";  // between two lines: string literals joined
  } carriers[] = {
      {HexStyle::kPlain, "", ""},
      {HexStyle::kPlain, "INSERT INTO t VALUES (0x", ");\n"},
      {HexStyle::kEscaped, "", ""},
      {HexStyle::kEscaped, "payload = b\"", "\"\nopen('a.exe','wb').write(payload)\n"},
      {HexStyle::kEscaped, "payload = (b\"", "\")\n", "\"\n    b\""},
      {HexStyle::kEscaped, "char shellcode[] = \"", "\";\n", "\" \\\r\n\""},
      {HexStyle::kEscaped, "$s = '", "'\r\n", "' +\r\n  '"},
      {HexStyle::kList, "", ""},
      {HexStyle::kList, "unsigned char image[] = {", "};\n"},
      {HexStyle::kList, "[Byte[]] $b = ", "\r\n"},
  };
  for (const auto& carrier : carriers) {
    for (const std::size_t line : {0, 16, 30, 7}) {
      for (const bool crlf : {false, true}) {
        for (const bool upper : {false, true}) {
          for (const std::size_t lead : {0, 1, 2}) {
            if ((line == 0 && crlf) || (carrier.before[0] == 0 && lead != 0)) continue;
            const bool plainest = line == 0 && !upper && lead == 0;
            SCOPED_TRACE(::testing::Message()
                         << int(carrier.style) << " " << carrier.before << " line " << line
                         << (crlf ? " CR LF" : "") << (upper ? " upper" : "") << " lead " << lead);
            TextShape shape;
            shape.method = Method::kHex;
            shape.hex = carrier.style;
            // Plain hex wraps at any digit, the others between values.
            shape.line_length = carrier.style == HexStyle::kPlain ? line * 2 + (line % 2) : line;
            shape.crlf = crlf;
            shape.line_end = carrier.join;
            shape.upper_hex = upper;
            shape.lead = lead;
            for (const TextBytes* program : {&plugin, &stub}) {
              if (program == &stub && !plainest) continue;
              const EncodedText text = EncodeText(*program, shape);
              TextBytes file = TextOf(carrier.before);
              const std::uint64_t at = file.size() + text.image_offset;
              file.insert(file.end(), text.bytes.begin(), text.bytes.end());
              const TextBytes after = TextOf(carrier.after);
              file.insert(file.end(), after.begin(), after.end());
              ExpectFound(file, *program, {at, Method::kHex, program->size(), text.image_span},
                          program == &plugin ? kEveryBlock : kLargeBlocks);
            }
          }
        }
      }
    }
  }
}

// A text cut short by the file's end (a download broken off) still gives the program's first
// bytes: the view holds what the text holds, and the header rule passes on it.
TEST(TextForms, TextCutShortByTheFilesEndReadsThePartItHolds) {
  const TextBytes program = ReadProgram(std::string(kWinePrograms) + "winver.exe");
  if (program.empty()) GTEST_SKIP() << "Wine's programs are not installed";
  for (const Method method : {Method::kBase64, Method::kBase64Utf16, Method::kHex}) {
    for (const std::size_t lead : {0, 1, 2}) {
      for (const std::size_t cut : {20000, 20001, 20002, 20003}) {
        SCOPED_TRACE(::testing::Message() << int(method) << " lead " << lead << " cut " << cut);
        TextShape shape;
        shape.method = method;
        shape.lead = lead;
        const EncodedText text = EncodeText(program, shape);
        const TextBytes prefix = TextOf("garbage before it\n");
        TextBytes file = method == Method::kBase64Utf16 ? Widen(prefix) : prefix;
        const std::uint64_t at = file.size() + text.image_offset;
        file.insert(file.end(), text.bytes.begin(), text.bytes.end());
        // cut characters of the program's text are left, from its first group or digit on.
        const std::size_t unit = method == Method::kBase64Utf16 ? 2 : 1;
        file.resize(static_cast<std::size_t>(at) + cut * unit);
        std::uint64_t length = cut / 2;
        if (method != Method::kHex) {
          const std::uint64_t bytes = cut / 4 * 3 + (cut % 4 >= 2 ? cut % 4 - 1 : 0);
          length = bytes - lead % 3;
        }
        ExpectFound(file, program, {at, method, length, 0});
      }
    }
  }
}

// A script PowerShell wrote (UTF-16LE with its mark, CR LF) on the disk, read through the
// system's own file: found as the scan reads it, and read back from the open file.
TEST(TextForms, AScriptOnTheDiskIsFoundAndReadFromTheOpenFile) {
  const TextBytes program = ReadProgram(std::string(kWinePrograms) + "winver.exe");
  if (program.empty()) GTEST_SKIP() << "Wine's programs are not installed";
  TextShape shape;
  shape.method = Method::kBase64Utf16;
  shape.line_length = 76;
  shape.crlf = true;
  const EncodedText text = EncodeText(program, shape);
  TextBytes script = {0xFF, 0xFE};
  const TextBytes before = Widen(TextOf("$s = @'\r\n"));
  script.insert(script.end(), before.begin(), before.end());
  const std::uint64_t at = script.size() + text.image_offset;
  script.insert(script.end(), text.bytes.begin(), text.bytes.end());
  const TextBytes after = Widen(TextOf("\r\n'@\r\n"));
  script.insert(script.end(), after.begin(), after.end());
  TempFolder folder;
  const NativeString path = folder.Write("drop.ps1", script);
  std::unique_ptr<ReadableFile> file;
  std::uint64_t length = 0;
  ASSERT_TRUE(OpenPlainFile(RealFileSystem(), path, false, &file, &length).ok());
  decode::TextFinder finder;
  std::vector<std::uint8_t> block(kBlockSize);
  for (std::uint64_t position = 0; position < length;) {
    std::size_t got = 0;
    ASSERT_TRUE(file->ReadAt(position, block.data(), block.size(), &got).ok());
    ASSERT_GT(got, 0u);
    finder.Feed(position, block.data(), got);
    position += got;
  }
  std::vector<EncodedCandidate> candidates;
  finder.Finish(length, &candidates);
  ASSERT_FALSE(candidates.empty());
  EXPECT_EQ(candidates.front().offset, at);
  std::unique_ptr<TextView> view;
  ASSERT_TRUE(TextView::Open(*file, length, candidates.front(), &view).ok());
  std::uint64_t decoded = 0;
  ASSERT_TRUE(view->Length(&decoded).ok());
  ASSERT_EQ(decoded, program.size());
  EXPECT_EQ(ViewSha256(*view, decoded), Sha256Of(program.data(), program.size()));
  std::uint64_t span = 0;
  ASSERT_TRUE(view->EncodedSpan(decoded, &span).ok());
  EXPECT_EQ(span, text.image_span);
}

}  // namespace
}  // namespace veridune::testing

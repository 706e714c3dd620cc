// The decoded view as a file: reads anywhere in it, in any order, through a bounded index, at
// lines of changing length; its duplicates; what it refuses to open; a failing read.
#include "decode/text_view.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "detect/bytes_file.h"
#include "tests/decode/text_fixtures.h"
#include "tests/support/file_system_double.h"
#include "tests/support/images.h"

namespace veridune::testing {
namespace {

using decode::EncodedCandidate;
using decode::Method;
using decode::TextIndexLimits;
using decode::TextView;

EncodedCandidate At(std::uint64_t offset, Method method, std::vector<std::uint8_t> key = {}) {
  EncodedCandidate candidate;
  candidate.offset = offset;
  candidate.encoding.method = method;
  candidate.encoding.key = std::move(key);
  return candidate;
}

// A made-up image of size bytes, "MZ" first.
TextBytes Payload(std::size_t size) { return Image(size); }

// Base64 wrapped in lines whose lengths change from line to line (1 to 97 characters), LF or
// CR LF at random: no fixed line length describes it.
TextBytes RaggedBase64(const TextBytes& payload, std::uint32_t seed) {
  TextShape shape;
  const TextBytes line = EncodeText(payload, shape).bytes;
  std::mt19937 random(seed);
  TextBytes text;
  for (std::size_t i = 0; i < line.size();) {
    const std::size_t n = std::min<std::size_t>(1 + random() % 97, line.size() - i);
    text.insert(text.end(), line.begin() + i, line.begin() + i + n);
    i += n;
    if (i < line.size()) {
      if (random() % 2) text.push_back('\r');
      text.push_back('\n');
    }
  }
  return text;
}

std::vector<std::uint8_t> ReadAll(TextView& view, std::uint64_t offset, std::size_t n) {
  std::vector<std::uint8_t> bytes(n);
  std::size_t got = 0;
  EXPECT_TRUE(view.ReadAt(offset, bytes.data(), n, &got).ok());
  bytes.resize(got);
  return bytes;
}

TEST(TextView, ReadsAnywhereInAnyOrderThroughABoundedIndexAtLinesOfChangingLength) {
  const TextBytes payload = Payload(20000);
  const TextBytes text = RaggedBase64(payload, 3);
  BytesFile file(text.data(), text.size());
  for (const TextIndexLimits limits : {TextIndexLimits{}, TextIndexLimits{4, 8}}) {
    std::unique_ptr<TextView> view;
    ASSERT_TRUE(TextView::Open(file, text.size(), At(0, Method::kBase64), &view, limits).ok());
    std::uint64_t length = 0;
    ASSERT_TRUE(view->Length(&length).ok());
    ASSERT_EQ(length, payload.size());
    std::mt19937 random(11);
    for (int i = 0; i < 300; ++i) {
      const std::size_t offset = random() % (payload.size() + 10);
      const std::size_t n = 1 + random() % 700;
      const std::size_t expected =
          offset >= payload.size() ? 0 : std::min(n, payload.size() - offset);
      const std::vector<std::uint8_t> bytes = ReadAll(*view, offset, n);
      ASSERT_EQ(bytes, TextBytes(payload.begin() + std::min(offset, payload.size()),
                                 payload.begin() + std::min(offset, payload.size()) + expected))
          << "at " << offset << " for " << n;
      EXPECT_LE(view->index_places(), limits.most_places);
    }
  }
}

TEST(TextView, ADuplicateReadsTheSameBytesWithAPlaceOfItsOwn) {
  const TextBytes payload = Payload(5000);
  TextShape shape;
  shape.method = Method::kBase64Utf16;
  shape.line_length = 64;
  shape.crlf = true;
  shape.lead = 2;
  const EncodedText text = EncodeText(payload, shape);
  BytesFile file(text.bytes.data(), text.bytes.size());
  std::unique_ptr<TextView> view;
  ASSERT_TRUE(TextView::Open(file, text.bytes.size(),
                             At(text.image_offset, Method::kBase64Utf16, {2}), &view)
                  .ok());
  EXPECT_EQ(ReadAll(*view, 4000, 100), TextBytes(payload.begin() + 4000, payload.begin() + 4100));
  std::unique_ptr<ReadableFile> copy;
  ASSERT_TRUE(view->Duplicate(&copy).ok());
  std::vector<std::uint8_t> bytes(payload.size() + 1);
  std::size_t got = 0;
  ASSERT_TRUE(copy->ReadAt(0, bytes.data(), bytes.size(), &got).ok());
  bytes.resize(got);
  EXPECT_EQ(bytes, payload);
  EXPECT_EQ(ReadAll(*view, 10, 10), TextBytes(payload.begin() + 10, payload.begin() + 20));
}

// The same text opened at each alignment: only the one whose group holds "MZ" opens; without
// a key the view finds it.
TEST(TextView, OpensOnlyWhereTheTextIsThatOfMz) {
  const TextBytes payload = Payload(300);
  for (const unsigned lead : {0u, 1u, 2u}) {
    TextShape shape;
    shape.lead = lead;
    const EncodedText text = EncodeText(payload, shape);
    BytesFile file(text.bytes.data(), text.bytes.size());
    for (const unsigned key : {0u, 1u, 2u, 3u}) {
      std::unique_ptr<TextView> view;
      const bool opened =
          TextView::Open(file, text.bytes.size(),
                         At(text.image_offset, Method::kBase64, {static_cast<std::uint8_t>(key)}),
                         &view)
              .ok();
      EXPECT_EQ(opened, key == lead) << "lead " << lead << " key " << key;
    }
    std::unique_ptr<TextView> view;
    ASSERT_TRUE(
        TextView::Open(file, text.bytes.size(), At(text.image_offset, Method::kBase64), &view)
            .ok());
    EXPECT_EQ(view->alignment(), lead);
  }
  const TextBytes junk = TextOf("TVqQ is no hex; 4d5b is not MZ; \\x4d\\x5 is cut");
  BytesFile file(junk.data(), junk.size());
  std::unique_ptr<TextView> view;
  EXPECT_FALSE(TextView::Open(file, junk.size(), At(0, Method::kHex), &view).ok());
  EXPECT_FALSE(TextView::Open(file, junk.size(), At(17, Method::kHex), &view).ok());
  EXPECT_FALSE(TextView::Open(file, junk.size(), At(33, Method::kHex), &view).ok());
  EXPECT_FALSE(TextView::Open(file, junk.size(), At(0, Method::kXor, {1}), &view).ok());
  EXPECT_FALSE(TextView::Open(file, junk.size(), At(0, Method::kBase64Utf16), &view).ok());
  EXPECT_FALSE(TextView::Open(file, junk.size(), At(junk.size(), Method::kBase64), &view).ok());
  EXPECT_TRUE(TextView::Open(file, junk.size(), At(0, Method::kBase64), &view).ok());
}

// Where the run of text ends: at padding, at a character of no text (gaps and joins between two
// characters are none), at a hex pair cut short, at a list's last value; the span up to the
// last character of the last byte.
TEST(TextView, TheRunEndsWhereItsTextEnds) {
  const struct {
    std::string text;
    Method method;
    std::uint64_t length;
    std::uint64_t span;  // of the whole length
    bool utf16 = false;
  } cases[] = {
      {"TVqQAA==rest", Method::kBase64, 4, 6},
      {"TVqQAAM=", Method::kBase64, 5, 7},
      {"TVqQ\r\nAAMA\n\nAA\"", Method::kBase64, 7, 14},  // line breaks in any number
      {"TVqQA.", Method::kBase64, 3, 4},                 // a lone character carries no byte
      {"4d5a90\n00 03", Method::kHex, 4, 9},
      {"4d5a9", Method::kHex, 2, 4},  // a digit cut short
      {"\\x4d\\x5a\\x90\\x0", Method::kHex, 3, 12},
      {"\\x4d\\x5a\" \\\n  b\"\\x90\" + x", Method::kHex, 3, 20},  // string literals joined
      {"\\x4d\\x5a\"\n\"hello\"", Method::kHex, 2, 8},
      {"0x4d, 0x5a,0x9,\n  0x00, 0x123}", Method::kHex, 4, 22},  // three digits are no byte
      {"0x4D,0x5A, 0x90,}", Method::kHex, 3, 15},
      // Gaps: blanks beside a line break; blanks alone end the run.
      {"TVqQ \n\t AAMA\n\n    AA<", Method::kBase64, 7, 20},
      {"TVqQ AAMA", Method::kBase64, 3, 4},
      // Joins of string literals: a quote, join characters, the same quote.
      {"TVqQ\" +\n  \"AAMA\",\n\"AA\"]", Method::kBase64, 7, 21},
      {"TVqQ\" ; \"AAMA", Method::kBase64, 3, 4},
      {"TVqQ\" + 'AAMA", Method::kBase64, 3, 4},
      {"4d\n  5a\" + \"90", Method::kHex, 3, 14},
      // UTF-16LE hex, each form.
      {"4d5a90\n 00 03", Method::kHex, 4, 20, true},
      {"\\x4d\\x5a\" +\r\n\"\\x90", Method::kHex, 3, 36, true},
      {"0x4d, 0x5a,\r\n0x9}", Method::kHex, 3, 32, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const TextBytes text = c.utf16 ? Widen(TextOf(c.text)) : TextOf(c.text);
    BytesFile file(text.data(), text.size());
    std::unique_ptr<TextView> view;
    ASSERT_TRUE(TextView::Open(file, text.size(), At(0, c.method), &view).ok());
    std::uint64_t length = 0;
    ASSERT_TRUE(view->Length(&length).ok());
    EXPECT_EQ(length, c.length);
    EXPECT_EQ(ReadAll(*view, 0, 100).size(), c.length);
    std::uint64_t span = 0;
    ASSERT_TRUE(view->EncodedSpan(length, &span).ok());
    EXPECT_EQ(span, c.span);
    EXPECT_FALSE(view->EncodedSpan(length + 1, &span).ok());
  }
}

// A read of the file that fails is the view's read failing, with nothing read.
class FailingFrom final : public ReadableFileWrapper {
 public:
  FailingFrom(std::unique_ptr<ReadableFile> target, std::uint64_t from)
      : ReadableFileWrapper(std::move(target)), from_(from) {}
  SystemError ReadAt(std::uint64_t offset, std::uint8_t* buffer, std::size_t n,
                     std::size_t* got) override {
    if (offset + n > from_) {
      *got = 0;
      return {ErrorKind::kOther, "the disk is gone"};
    }
    return ReadableFileWrapper::ReadAt(offset, buffer, n, got);
  }

 private:
  std::uint64_t from_;
};

TEST(TextView, AFailingReadOfTheFileFailsTheViewsRead) {
  const TextBytes payload = Payload(200000);
  TextShape shape;
  shape.line_length = 76;
  const EncodedText text = EncodeText(payload, shape);
  FailingFrom file(std::make_unique<BytesFile>(text.bytes.data(), text.bytes.size()), 150000);
  std::unique_ptr<TextView> view;
  ASSERT_TRUE(TextView::Open(file, text.bytes.size(), At(0, Method::kBase64), &view).ok());
  std::vector<std::uint8_t> bytes(1000);
  std::size_t got = 1;
  EXPECT_EQ(view->ReadAt(150000, bytes.data(), bytes.size(), &got).message, "the disk is gone");
  EXPECT_EQ(got, 0u);
  std::uint64_t length = 0;
  EXPECT_TRUE(view->Length(&length).failed());
}

}  // namespace
}  // namespace veridune::testing

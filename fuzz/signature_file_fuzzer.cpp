// The signature-file reader fed arbitrary bytes in arbitrary pieces.
//
// Input: 4 bytes that choose where the text is cut into pieces, then the text. Whatever the
// pieces, the rows must be those of the whole text fed at once; reading the file through the
// file system must give them too, and a read that fails part way only the rows before it.
#include <string_view>

#include "detect/signature_file.h"
#include "fuzz/fuzz_target.h"
#include "tests/support/memory_file_system.h"

namespace veridune::fuzz {
namespace {

std::vector<SignatureRow> RowsOf(const Signatures& table) { return table.rows(); }

// Gives the rows that the other ways of reading are measured against.
std::vector<SignatureRow> ReadWhole(std::string_view text) {
  Signatures table;
  SignatureFileReader reader(table);
  reader.Feed(text);
  reader.Finish();
  return RowsOf(table);
}

// Draws the piece lengths from a generator started by cuts, so one input is cut the same way on
// each run. With cuts 0 the state starts at 1 and becomes 270369, whose bit 0x100 is clear, so the
// first piece takes 270369 % 5 = 4 bytes.
std::vector<SignatureRow> ReadInPieces(std::string_view text, std::uint32_t cuts) {
  Signatures table;
  SignatureFileReader reader(table);
  // Zero would stay zero under the shifts: each piece would be empty and the loop would not end.
  std::uint32_t state = cuts | 1;  // xorshift; never zero
  while (!text.empty()) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    // Mostly short pieces, empty ones included, now and then a long one.
    const std::size_t length = (state & 0x100) ? state % 257 : state % 5;
    // remove_prefix must not be given more than is left, so the last piece may be cut short.
    const std::size_t taken = std::min(length, text.size());
    reader.Feed(text.substr(0, taken));
    text.remove_prefix(taken);
  }
  reader.Finish();
  return RowsOf(table);
}

// Loads the text from a fresh in-memory file. Reads fail from offset fail_from on, or not at all
// with nullopt.
std::vector<SignatureRow> Load(std::string_view text, std::optional<std::uint64_t> fail_from,
                               bool* failed) {
  testing::MemoryFileSystem memory;
  const NativeString path = VERIDUNE_NATIVE("PEHeader.ini");
  memory.files[path].bytes.assign(text.begin(), text.end());
  memory.files[path].fail_reads_from = fail_from;
  Signatures table;
  *failed = LoadSignatures(memory, path, table).failed();
  return RowsOf(table);
}

void CheckTable(const std::vector<SignatureRow>& rows) {
  for (std::size_t i = 0; i < rows.size(); ++i) {
    for (const std::int16_t cell : rows[i].cells) {
      Check(cell >= kAnyByte && cell <= 255, "a cell outside -1..255");
    }
    for (std::size_t j = 0; j < i; ++j) {
      bool covers = true;
      for (int k = 0; k < 4; ++k) {
        covers = covers && (rows[j].cells[k] == kAnyByte || rows[j].cells[k] == rows[i].cells[k]);
      }
      Check(!covers, "a row added although an earlier row covers it");
    }
  }
}

std::string Join(std::initializer_list<std::string_view> lines, std::string_view end) {
  std::string text;
  for (const auto line : lines) (text += line) += end;
  return text;
}

}  // namespace

std::vector<std::string> Seeds() {
  const auto example = [](std::string_view end) {
    return Join({"", "Signature0=4C450000", "[PE_Header]", "; extra formats",
                 "Signature1 = 4C45???? ' LE images", "  signature2=4c580000  ",
                 "Signature3 = 50450000", "Signature4 = 4C45", "Signature5 = 4C 58 00 00",
                 "Signature6 = 4D5AGG00", "Signature7", "[Other]", "Signature8 = 4E450000",
                 "SIGNATURES_X = 4D4D????", "", "Signature9 = 4C570000"},
                end);
  };
  return {
      "\x01\x02\x03\x04" + example("\r\n"),
      "\x05\x00\x00\x00" + example("\n"),
      "\xff\xff\xff\xff" + example("\r"),
      "\x07\x00\x00\x00" +
          Join({"[pe_header] more", "Signature1 = ????????", "Signature2=12345678"}, "\r\n"),
      "\x09\x00\x00\x00[PE_Header]\r\n\r\nSignature1=4C450000\r\n",
      "\x0b\x00\x00\x00Signature1=4C450000\r\n[PE_HEADER]\rSignature=4c45 ' "
      "x\r\nSignature=4c45aaaa",
  };
}

}  // namespace veridune::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace veridune;
  using namespace veridune::fuzz;
  InputReader input(data, size);
  const std::uint32_t cuts = input.U32();
  const std::string_view text(reinterpret_cast<const char*>(input.rest()), input.rest_size());

  const std::vector<SignatureRow> whole = ReadWhole(text);
  // Only this table is checked cell by cell: the others must equal it or be its beginning, so its
  // rules carry over to them.
  CheckTable(whole);
  Check(ReadInPieces(text, cuts) == whole, "the rows depend on how the text was cut");

  bool failed = false;
  Check(Load(text, std::nullopt, &failed) == whole && !failed,
        "reading the file gives other rows than reading its text");
  // Keeps the offset inside the text and avoids a division by zero when it is empty: cuts 1003
  // with 100 bytes gives 3.
  const std::uint64_t fail_from = text.empty() ? 0 : cuts % text.size();
  const std::vector<SignatureRow> partial = Load(text, fail_from, &failed);
  // Fewer rows are fine here, but a line broken off by the failure must not become a row that the
  // whole text lacks at that place.
  Check(IsPrefix(partial, whole), "a failed read left rows that the whole file does not give");
  return 0;
}

#include "tests/cli/corpus.h"

#include <random>

#include "detect/scanner.h"

namespace veridune::testing {
namespace {

const char* const kFolders[] = {"",      "tools/",    "tools/old/", "tools/old/deep/",
                                "docs/", "empty-ish/"};
const char* const kNames[] = {"setup.exe", "lib.DLL",   "readme.txt.exe", "archive.tar.gz",
                              "Makefile",  "notes.txt", "x.y.dll",        "plain.EXE"};

// A file whose headers stand at the hard places, chosen by kind.
Bytes HardFile(int kind, std::mt19937& random) {
  const auto pick = [&](std::size_t low, std::size_t high) {
    return std::uniform_int_distribution<std::size_t>(low, high)(random);
  };
  switch (kind) {
    case 0: {  // two images joined
      return Concat(Image(pick(200, 9000)), Image(pick(200, 9000)));
    }
    case 1: {  // M at the last byte of a block, Z at the first of the next
      Bytes file = Filler(kBlockSize + pick(20000, 60000), pick(1, 1000));
      PlaceHeader(file, 0);
      PlaceHeader(file, kBlockSize - 1);
      return file;
    }
    case 2: {  // a candidate near a block's end whose signature lies in the next block
      Bytes file = Filler(kBlockSize + pick(20000, 60000), pick(1, 1000));
      PlaceHeader(file, kBlockSize - pick(100, 9000),
                  static_cast<std::uint32_t>(pick(9100, 10239)));
      PlaceHeader(file, pick(10, 5000));
      return file;
    }
    case 3: {  // headers whose signature or offset is cut off by the end of the file
      const std::size_t size = pick(300, 20000);
      Bytes file = Image(size);
      PlaceHeader(file, size - pick(2, 70));
      PlaceHeader(file, size - 200, 500);
      return file;
    }
    case 4: {  // NE headers, whose last two signature bytes are anything
      Bytes file = Filler(pick(3000, 30000), pick(1, 1000));
      PlaceHeader(file, pick(0, 1000), 0x80,
                  {'N', 'E', static_cast<std::uint8_t>(pick(0, 255)), 7});
      PlaceHeader(file, pick(1500, 2500), 0x400, kNe);
      return file;
    }
    case 5: {  // a row only the signature file adds, beside a PE header
      Bytes file = Filler(pick(3000, 30000), pick(1, 1000));
      PlaceHeader(file, 0, 0x100, kLe);
      PlaceHeader(file, pick(1000, 2000), 0x100, kPe);
      return file;
    }
    case 6: {  // offsets at and beyond the limits: 60 and 10240 are out, 61 and 10239 in
      Bytes file = Filler(40000, pick(1, 1000));
      PlaceHeader(file, 100, 60);
      PlaceHeader(file, 1000, 61);
      PlaceHeader(file, 2000, 10240);
      PlaceHeader(file, 20000, 10239);
      return file;
    }
    case 7: {  // a lone header at 5 (not listed), or at 10 (listed)
      Bytes file = Filler(pick(500, 3000), pick(1, 1000));
      PlaceHeader(file, pick(0, 1) == 0 ? 4 : 9);
      return file;
    }
    case 8:  // an ordinary executable
      return Image(pick(200, 5000));
    default:  // no header at all
      return Filler(pick(0, 4000), pick(1, 1000));
  }
}

}  // namespace

Corpus WriteCorpus(TempFolder& root, std::uint32_t seed) {
  std::mt19937 random(seed);
  Corpus corpus;
  int big = 0;
  for (const char* folder : kFolders) {
    for (const char* name : kNames) {
      int kind = static_cast<int>(random() % 10);
      // Files over a block are slow to write; a few of them cover the boundaries.
      if ((kind == 1 || kind == 2) && ++big > 6) kind = 0;
      root.Write(std::string(folder) + name, HardFile(kind, random));
      ++corpus.files;
    }
  }
  root.MakeFolder("empty-ish/nothing");
  return corpus;
}

std::string CorpusSignatureFile() {
  return "Signature0 = 4D4D0000\r\n"  // before the section: ignored
         "[PE_Header]\r\n"
         "; broken lines, each ignored\r\n"
         "Signature1 = 4C45??\r\n"
         "Signature2 = ZZ45????\r\n"
         "Signature3\r\n"
         "=4C450000\r\n"
         "Signature4 = 4C45????\r\n"
         "\r\n"
         "Signature5 = 4D4D????\r\n";  // after the end of the section: never read
}

Signatures CorpusSignatures() {
  Signatures signatures;
  signatures.AddSignature({{'L', 'E', kAnyByte, kAnyByte}});
  return signatures;
}

}  // namespace veridune::testing

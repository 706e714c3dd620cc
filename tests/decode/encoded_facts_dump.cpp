// Prints the encoded images of each file named, one JSON line per file: where each lies, how
// it is encoded, the facts of its decoded image and the SHA-256 of its decoded bytes, for the
// comparison with python3-pefile (encoded_pefile_test.py).
#include <cstdio>
#include <nlohmann/json.hpp>

#include "cli/image_facts_report.h"
#include "decode/encoded_images.h"
#include "platform/digest.h"

// A file that fails does not stop the run: its line carries the error, the rest are still read,
// and the exit status is 1 at the end.
int main(int argc, char** argv) {
  using namespace veridune;
  FileSystem& file_system = RealFileSystem();
  const Signatures signatures;
  BlockBuffer block;
  int failures = 0;
  for (int i = 1; i < argc; ++i) {
    nlohmann::ordered_json record = {{"path", argv[i]}};
    std::unique_ptr<ReadableFile> file;
    std::uint64_t length = 0;
    SystemError error = OpenPlainFile(file_system, FromUtf8(argv[i]), false, &file, &length);
    std::vector<decode::EncodedImage> images;
    if (error.ok()) {
      const ScanResult scan =
          decode::ScanWithEncodedImages(*file, length, signatures, block, &images);
      error = scan.error;
    }
    // Covers a failed open and a failed scan alike; such a record has no "encoded" key, even if
    // the scan had already found images.
    if (error.failed()) {
      record["error"] = error.message;
      ++failures;
      std::puts(record.dump().c_str());
      continue;
    }
    // Set before the loop so that a file without encoded images prints an empty array, not a
    // missing key.
    record["encoded"] = nlohmann::ordered_json::array();
    for (const decode::EncodedImage& image : images) {
      decode::DecodedView view(*file, length, image.candidate);
      Sha256 hash;
      std::vector<std::uint8_t> buffer(1 << 16);
      // Advances by what was read, not by what was asked, so a short read loses nothing: an end of
      // 150000 takes at least three reads, the last of at most 18928 bytes if the others are full.
      for (std::uint64_t at = 0; at < image.facts.end;) {
        std::size_t got = 0;
        const std::size_t n =
            static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), image.facts.end - at));
        // A read of zero bytes would leave `at` where it is and loop forever.
        if (view.ReadAt(at, buffer.data(), n, &got).failed() || got == 0) break;
        hash.Update(buffer.data(), got);
        at += got;
      }
      record["encoded"].push_back({{"offset", image.span.offset},
                                   {"method", decode::MethodName(image.candidate.encoding.method)},
                                   {"key", LowerHex(image.candidate.encoding.key)},
                                   {"encoded_size", image.span.size},
                                   {"image", cli::ImageJson(image.facts)},
                                   {"sha256", HexDigest(hash.Finish())}});
    }
    std::puts(record.dump().c_str());
  }
  return failures == 0 ? 0 : 1;
}

// Prints the facts of the image at the start of each file named, one JSON line per file, for
// the comparison with python3-pefile (pefile_compare.py).
#include <cstdio>
#include <nlohmann/json.hpp>

#include "cli/image_facts_report.h"
#include "image/file_images.h"

int main(int argc, char** argv) {
  using namespace veridune;
  FileSystem& file_system = RealFileSystem();
  BlockBuffer block;
  int failures = 0;
  for (int i = 1; i < argc; ++i) {
    const NativeString path = FromUtf8(argv[i]);
    nlohmann::ordered_json record = {{"path", argv[i]}};
    std::uint64_t length = 0;
    FileImages images;
    SystemError error = file_system.FileLength(path, &length);
    if (error.ok()) error = ReadFileImages(file_system, path, length, {0}, &images, block);
    if (error.failed()) {
      record["error"] = error.message;
      ++failures;
    } else {
      record["length"] = length;
      record["image"] = cli::ImageJson(images.images[0]);
      record["image"]["sha256"] = HexDigest(images.image_sha256[0]);
    }
    std::puts(record.dump().c_str());
  }
  return failures == 0 ? 0 : 1;
}

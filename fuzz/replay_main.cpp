// Runs a fuzz target without libFuzzer: on its seeds, then once on every file given (folders
// are read whole, in name order). With --write-seeds FOLDER it only writes the seeds there.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/fuzz_target.h"

namespace {

namespace fs = std::filesystem;

// The return value is dropped, so a target can report a failure only by ending the process; coming
// back counts as a pass.
void RunOne(const std::string& input) {
  LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
}

std::string ReadFile(const fs::path& path) {
  // Binary mode keeps line ends and other bytes as they are, so a saved input runs unchanged.
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

int WriteSeeds(const fs::path& folder) {
  fs::create_directories(folder);
  const std::vector<std::string> seeds = veridune::fuzz::Seeds();
  for (std::size_t i = 0; i < seeds.size(); ++i) {
    std::ofstream out(folder / ("seed-" + std::to_string(i)), std::ios::binary);
    out.write(seeds[i].data(), static_cast<std::streamsize>(seeds[i].size()));
    // A file that could not be opened leaves the stream failed as well, so this test catches that
    // too.
    if (!out) {
      std::fprintf(stderr, "cannot write the seeds into %s\n", folder.c_str());
      return 2;
    }
  }
  std::printf("%zu seeds written to %s\n", seeds.size(), folder.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  // With any other number of arguments, --write-seeds is treated as a path to run, like the rest.
  if (args.size() == 2 && args[0] == "--write-seeds") return WriteSeeds(args[1]);

  std::size_t runs = 0;
  for (const std::string& seed : veridune::fuzz::Seeds()) {
    RunOne(seed);
    ++runs;
  }
  for (const std::string& arg : args) {
    std::vector<fs::path> files;
    if (fs::is_directory(arg)) {
      for (const auto& entry : fs::directory_iterator(arg)) {
        // A directory entry's file name is never empty, so front() has a character to read.
        const bool hidden = entry.path().filename().string().front() == '.';
        if (entry.is_regular_file() && !hidden) files.push_back(entry.path());
      }
      // directory_iterator promises no order; sorting makes runs repeatable.
      std::sort(files.begin(), files.end());
    } else if (fs::exists(arg)) {
      // A file named directly runs even if its name starts with a dot.
      files.push_back(arg);
    } else {
      std::fprintf(stderr, "no such input: %s\n", arg.c_str());
      return 2;
    }
    for (const fs::path& file : files) {
      RunOne(ReadFile(file));
      ++runs;
    }
  }
  std::printf("%zu inputs ran without a failure\n", runs);
  return 0;
}

// A minimal front-end of the scanner: prints every named file that holds joined executables.
#include <cstdio>
#include <string>
#include <vector>

#include "detect/scanner.h"
#include "platform/file_system.h"

namespace {

int Run(const std::vector<veridune::NativeString>& paths) {
  veridune::Signatures signatures;
  int status = 0;
  for (const auto& path : paths) {
    const auto result = veridune::ScanFile(veridune::RealFileSystem(), signatures, path);
    if (result.error) {
      std::fprintf(stderr, "%s: %s\n", veridune::ToUtf8(path).c_str(), result.error.message.c_str());
      if (status == 0) status = 3;
    }
    if (veridune::IsListed(result.offsets_text)) {
      std::printf("%s: %s\n", veridune::ToUtf8(path).c_str(), result.offsets_text.c_str());
      status = 1;
    }
  }
  return status;
}

}  // namespace

#ifdef _WIN32
int wmain(int argc, wchar_t** argv) {
#else
int main(int argc, char** argv) {
#endif
  std::vector<veridune::NativeString> paths(argv + 1, argv + argc);
  return Run(paths);
}

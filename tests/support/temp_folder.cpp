/*
 * Creates a folder with a random name below the system's temporary folder and deletes it on
 * destruction. Path turns a UTF-8 name into a native path below that root, and the calls that
 * write, make or open something all go through it.
 */
#include "tests/support/temp_folder.h"

#include <fstream>
#include <random>
#include <stdexcept>

namespace veridune::testing {

TempFolder::TempFolder() {
  std::random_device seed;
  const std::filesystem::path base = std::filesystem::temp_directory_path();
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::filesystem::path candidate = base / ("veridune-test-" + std::to_string(seed()));
    // create_directory returns false when the folder already exists, so true means that this
    // object made it and may delete it later. Other failures throw.
    if (std::filesystem::create_directory(candidate)) {
      root_ = candidate;
      return;
    }
  }
  throw std::runtime_error("cannot make a temporary folder");
}

TempFolder::~TempFolder() {
  // Errors are collected here and dropped, since an exception leaving a destructor would end the
  // program. A failed increment turns the iterator into the end iterator, which stops the loop.
  std::error_code ignored;
  // Read-only entries left by a test must not keep the folder alive.
  for (auto it = std::filesystem::recursive_directory_iterator(root_, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
    std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
  }
  std::filesystem::remove_all(root_, ignored);
}

NativeString TempFolder::Path(const std::string& relative_utf8) const {
  std::filesystem::path relative = std::filesystem::path(FromUtf8(relative_utf8));
  // The name must be relative: joining an absolute path would replace root_ instead of extending
  // it.
  return (root_ / relative.make_preferred()).native();
}

NativeString TempFolder::Write(const std::string& relative_utf8,
                               const std::vector<std::uint8_t>& bytes) {
  const std::filesystem::path target = Path(relative_utf8);
  std::filesystem::create_directories(target.parent_path());
  std::ofstream out(target, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write a test file");
  return target.native();
}

NativeString TempFolder::MakeFolder(const std::string& relative_utf8) {
  const std::filesystem::path target = Path(relative_utf8);
  std::filesystem::create_directories(target);
  return target.native();
}

// Unlike Write, this makes no folders, so the parent must exist already. The mode empties a file
// that is already there.
std::FILE* TempFolder::OpenStream(const std::string& relative_utf8) {
#ifdef _WIN32
  return _wfopen(Path(relative_utf8).c_str(), L"w+b");
#else
  return std::fopen(Path(relative_utf8).c_str(), "w+b");
#endif
}

std::vector<std::uint8_t> ReadWholeFile(const NativeString& path) {
  // A file that cannot be opened gives an empty vector, just as an empty file does.
  std::ifstream in(std::filesystem::path(path), std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in),
                                   std::istreambuf_iterator<char>());
}

}  // namespace veridune::testing

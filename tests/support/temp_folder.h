// A temporary folder for a test, removed with everything in it at the end.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/native_string.h"

namespace veridune::testing {

class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& path() const { return root_; }
  NativeString native() const { return root_.native(); }
  // The native path of a name below the folder ("a/b.exe" uses the system's separator).
  NativeString Path(const std::string& relative_utf8) const;
  // Writes a file below the folder, making its folders, and returns its native path.
  NativeString Write(const std::string& relative_utf8, const std::vector<std::uint8_t>& bytes);
  NativeString MakeFolder(const std::string& relative_utf8);
  // A new file below the folder opened for reading and writing; nullptr if it cannot be made.
  // Used in place of std::tmpfile, whose Windows form can hand two processes the same name.
  std::FILE* OpenStream(const std::string& relative_utf8);

 private:
  std::filesystem::path root_;
};

std::vector<std::uint8_t> ReadWholeFile(const NativeString& path);

}  // namespace veridune::testing

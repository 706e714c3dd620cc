// A chain of folders, each named name inside the one before, made and removed one step at a
// time relative to the folder above: deeper than any path can name, so that only steps taken
// from an open folder reach its bottom.
#pragma once

#include <string>
#include <utility>

#include "platform/native_string.h"

namespace veridune::testing {

// Makes top/name/name/... (levels folders below top, which must exist) and, in the deepest,
// the file file_name holding bytes. False, with why in *error, on any failure.
bool MakeFolderChain(const NativeString& top, const NativeString& name, int levels,
                     const NativeString& file_name, const std::string& bytes, std::string* error);

// Removes what MakeFolderChain made below top, as far down as it goes; top stays.
void RemoveFolderChain(const NativeString& top, const NativeString& name,
                       const NativeString& file_name);

// The chain below top for as long as this lives: 170 levels of 200 letters d, some 34,000
// characters of path, more than Linux (4,096) or Windows (32,767) takes, and bottom.exe
// holding "MZ bottom" in the deepest.
class DeepChain {
 public:
  static constexpr int kLevels = 170;
  explicit DeepChain(NativeString top) : top_(std::move(top)) {
    made_ = MakeFolderChain(top_, name(), kLevels, file_name(), "MZ bottom", &error_);
  }
  ~DeepChain() { RemoveFolderChain(top_, name(), file_name()); }
  DeepChain(const DeepChain&) = delete;
  DeepChain& operator=(const DeepChain&) = delete;

  bool made() const { return made_; }
  const std::string& error() const { return error_; }
  static NativeString name() { return NativeString(200, 'd'); }
  static NativeString file_name() { return FromUtf8("bottom.exe"); }

 private:
  NativeString top_;
  bool made_ = false;
  std::string error_;
};

}  // namespace veridune::testing

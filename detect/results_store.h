// The bound files found: each listed path beside its offsets text, in the order of finding.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/native_string.h"

namespace veridune {

struct ListedFile {
  NativeString path;          // exactly as it was examined
  std::string offsets_text;   // the scanner's result for it
};

class ResultsStore {
 public:
  // Appends at the end; the same path may be listed more than once. Returns its index.
  std::size_t Append(ListedFile file) {
    items_.push_back(std::move(file));
    return items_.size() - 1;
  }
  // Removes item index; the later items move down one place. Out of range: nothing.
  void Remove(std::size_t index) {
    if (index < items_.size()) items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(index));
  }
  void Clear() { items_.clear(); }

  std::size_t size() const { return items_.size(); }
  const ListedFile& operator[](std::size_t index) const { return items_[index]; }

 private:
  std::vector<ListedFile> items_;
};

}  // namespace veridune

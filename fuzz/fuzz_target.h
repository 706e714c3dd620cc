// What every fuzz target provides besides its entry point, and the checks it fails by.
//
// A target is one file, <name>_fuzzer.cpp, that defines LLVMFuzzerTestOneInput and Seeds().
// It is built twice: with libFuzzer (fuzz_<name>, in the clang fuzz build) and with
// replay_main.cpp (fuzz_<name>_replay, in every Linux build), which writes the seeds or runs
// the target once on each seed and each given file, so that committed inputs run as tests.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace veridune::fuzz {

// Small inputs that reach the target's main paths: where its corpus starts.
std::vector<std::string> Seeds();

// A property that does not hold is a crash, so that the fuzzer keeps the input.
[[noreturn]] inline void Fail(const char* what) {
  std::fprintf(stderr, "fuzz check failed: %s\n", what);
  std::fflush(stderr);
  std::abort();
}

inline void Check(bool holds, const char* what) {
  if (!holds) Fail(what);
}

template <typename T>
bool IsPrefix(const std::vector<T>& part, const std::vector<T>& whole) {
  return part.size() <= whole.size() && std::equal(part.begin(), part.end(), whole.begin());
}

// Takes fixed-size values from the front of an input; what is missing reads as zero.
class InputReader {
 public:
  InputReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  std::uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
  std::uint16_t U16() { return static_cast<std::uint16_t>(Byte() | Byte() << 8); }
  std::uint32_t U32() {
    const std::uint32_t low = U16();
    return low | static_cast<std::uint32_t>(U16()) << 16;
  }
  bool empty() const { return at_ >= size_; }
  const std::uint8_t* rest() const { return data_ + at_; }
  std::size_t rest_size() const { return size_ - at_; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

// File bytes from the rest of an input, where F5 5F lo hi stands for 16 x (lo + 256 hi) zero
// bytes, so that small inputs can describe files of several blocks. At most limit bytes.
// The bytes between gaps are copied a run at a time: a byte at a time, under the fuzzer's
// coverage, cost a large file more than the target it feeds.
inline void ExpandGaps(const std::uint8_t* data, std::size_t size, std::size_t limit,
                       std::vector<std::uint8_t>& file) {
  file.clear();
  std::size_t i = 0;
  while (i < size && file.size() < limit) {
    const void* mark = std::memchr(data + i, 0xF5, size - i);
    const std::size_t stop = mark != nullptr ? static_cast<const std::uint8_t*>(mark) - data : size;
    const std::size_t take = std::min(stop - i, limit - file.size());
    file.insert(file.end(), data + i, data + i + take);
    i += take;
    if (i != stop || i == size || file.size() >= limit) continue;
    if (i + 3 < size && data[i + 1] == 0x5F) {
      const std::size_t zeros = 16 * (data[i + 2] | data[i + 3] << 8);
      file.resize(std::min(limit, file.size() + zeros), 0);
      i += 4;
    } else {
      file.push_back(data[i++]);
    }
  }
}

// The inverse, for seeds: runs of zeros become gaps.
inline std::string EncodeGaps(const std::vector<std::uint8_t>& file) {
  std::string input;
  for (std::size_t i = 0; i < file.size();) {
    std::size_t zeros = 0;
    while (i + zeros < file.size() && file[i + zeros] == 0 && zeros < 16 * 0xFFFF) ++zeros;
    if (zeros >= 64) {
      zeros -= zeros % 16;
      input += {static_cast<char>(0xF5), static_cast<char>(0x5F),
                static_cast<char>((zeros / 16) & 0xFF), static_cast<char>((zeros / 16) >> 8)};
      i += zeros;
    } else {
      input += static_cast<char>(file[i++]);
    }
  }
  return input;
}

// A wide text from the rest of an input, dense in what text rules care about: a byte below
// 0x80 is that ASCII character; 0x80-0xFE and the next two bytes make one UTF-16 unit (a
// surrogate half included); 0xFF and the next three make any code point up to 0x10FFFF (on
// Linux one wchar_t; on Windows two units). At most max_length characters.
inline std::wstring TakeWideText(InputReader& input, std::size_t max_length) {
  std::wstring text;
  while (!input.empty() && text.size() < max_length) {
    const std::uint8_t lead = input.Byte();
    if (lead < 0x80) {
      text += static_cast<wchar_t>(lead);
    } else if (lead < 0xFF) {
      text += static_cast<wchar_t>(input.U16());
    } else {
      std::uint32_t point = input.Byte() | input.Byte() << 8 | input.Byte() << 16;
      point %= 0x110000;
      if constexpr (sizeof(wchar_t) == 2) {
        if (point >= 0x10000) {
          point -= 0x10000;
          text += static_cast<wchar_t>(0xD800 + (point >> 10));
          text += static_cast<wchar_t>(0xDC00 + (point & 0x3FF));
          continue;
        }
      }
      text += static_cast<wchar_t>(point);
    }
  }
  return text;
}

// The inverse, for seeds.
inline std::string EncodeWideText(const std::wstring& text) {
  std::string bytes;
  for (const wchar_t ch : text) {
    const auto unit = static_cast<std::uint32_t>(ch);
    if (unit < 0x80) {
      bytes += static_cast<char>(unit);
    } else if (unit < 0x10000) {
      bytes += static_cast<char>(0x80);
      bytes += static_cast<char>(unit & 0xFF);
      bytes += static_cast<char>(unit >> 8);
    } else {
      bytes += static_cast<char>(0xFF);
      for (int k = 0; k < 3; ++k) bytes += static_cast<char>((unit >> (8 * k)) & 0xFF);
    }
  }
  return bytes;
}

}  // namespace veridune::fuzz

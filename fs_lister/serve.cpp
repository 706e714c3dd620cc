/*
 * Answers reads of a disk image over the standard streams, one request at a time. A greeting of
 * magic, version and disk size goes out first; then each 12-byte request gets either a byte count
 * and the bytes, or a failure mark, a length and a message. A failed read leaves the loop running,
 * while a failed write ends it with 1 and the end of the input with 0.
 */
#include "fs_lister/serve.h"

#include <tsk/libtsk.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "filesystems/serve_format.h"
#include "fs_lister/standard_streams.h"

namespace veridune::fs_lister {
namespace {

using namespace veridune::filesystems;

// Least significant byte first: Put(out, 0x1234, 4) appends 34 12 00 00.
void Put(std::vector<std::uint8_t>& out, std::uint64_t value, int width) {
  for (int i = 0; i < width; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

std::uint64_t Get(const std::uint8_t* bytes, int width) {
  std::uint64_t value = 0;
  for (int i = 0; i < width; ++i) value |= std::uint64_t{bytes[i]} << (8 * i);
  return value;
}

}  // namespace

int ServeDisk(const TSK_TCHAR* path) {
  TSK_IMG_INFO* image = tsk_img_open_sing(path, TSK_IMG_TYPE_DETECT, 0);
  if (image == nullptr) {
    const char* why = tsk_error_get();
    std::fprintf(stderr, "%s\n", why != nullptr ? why : "cannot open the image");
    return 1;
  }
  std::vector<std::uint8_t> out(kServeMagic, kServeMagic + 4);
  out.push_back(kServeVersion);
  Put(out, static_cast<std::uint64_t>(image->size > 0 ? image->size : 0), 8);
  if (!WriteAll(out.data(), out.size())) return 1;
  std::vector<char> buffer(kMostServedBytes);
  std::uint8_t request[12];
  while (ReadAll(request, sizeof request)) {
    const std::uint64_t offset = Get(request, 8);
    const std::uint32_t length = static_cast<std::uint32_t>(Get(request + 8, 4));
    out.clear();
    // Both bounds are tested before the read: length must fit buffer, and an offset above
    // INT64_MAX would turn negative as a TSK_OFF_T.
    const ssize_t got =
        length > kMostServedBytes || offset > INT64_MAX
            ? -1
            : tsk_img_read(image, static_cast<TSK_OFF_T>(offset), buffer.data(), length);
    if (got < 0) {
      const char* text = tsk_error_get();
      std::string why = text != nullptr && *text != '\0' ? text : "cannot read the image";
      // Cleared so that a later request, refused above without a call to libtsk, does not report
      // this error again.
      tsk_error_reset();
      why.resize(std::min<std::size_t>(why.size(), kMostServeErrorBytes));
      Put(out, kServeFailed, 4);
      Put(out, why.size(), 4);
      out.insert(out.end(), why.begin(), why.end());
      if (!WriteAll(out.data(), out.size())) return 1;
      continue;
    }
    Put(out, static_cast<std::uint64_t>(got), 4);
    if (!WriteAll(out.data(), out.size()) ||
        !WriteAll(buffer.data(), static_cast<std::size_t>(got))) {
      return 1;
    }
  }
  tsk_img_close(image);
  return 0;
}

}  // namespace veridune::fs_lister

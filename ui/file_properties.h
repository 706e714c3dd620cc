// What the properties box shows of a listed file, and its texts: the box's fields and the
// whole, as it is copied.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "decode/confirm.h"
#include "decode/placement.h"
#include "image/image_facts.h"
#include "platform/sha256.h"

namespace veridune::ui {

struct ImageProperties {
  ImageFacts facts;
  std::optional<Sha256Digest> sha256;     // of its bytes, once hashed
  std::optional<std::wstring> signature;  // SignatureResult, once judged
};

// A program stored encoded in the file, read again through its decoded view.
struct EncodedProperties {
  decode::EncodedImage found;       // as its search found it: where it lies, its encoding
  decode::SpanPlacement placement;  // of its bytes among the file's plain images
  ImageProperties image;            // its facts' offsets are the view's: its M at 0
};

// Filled in as it is read: each part unset (or empty) until it is known.
struct FileProperties {
  std::wstring path;
  std::optional<std::uint64_t> size;       // once the file is open again
  std::optional<Sha256Digest> sha256;      // of the whole file, once hashed
  std::vector<ImageProperties> images;     // once their facts are read, in offset order
  std::vector<EncodedProperties> encoded;  // once read, in file order, shown after the images
  std::wstring failure;                    // why the file cannot be read; empty while it can
  bool complete = false;                   // everything is read, or the failure is known
};

enum class ReadingStage { kFacts, kHashing, kDone };

// The box's fields: "10,000 B" (the separator is the system's) and the hash in lower-case
// hexadecimal, each empty while unknown.
std::wstring SizeText(const FileProperties& properties, const std::wstring& thousands_separator);
std::wstring HashText(const FileProperties& properties);
// The status line: "正在读取文件头……", "正在计算SHA-256：37%" (fraction is the part hashed),
// "读取完毕", or "无法读取：" and the reason.
std::wstring StatusText(const FileProperties& properties, ReadingStage stage, double fraction);

// Image index (from 0) in lines joined by CR LF: "文件头1  偏移:0(0)" and its facts below it,
// indented. The encoded programs follow the images: index images.size() is the first, headed
// "编码的程序1  偏移:3000(BB8)  编码:XOR 41" and without the bytes its view holds after it.
std::wstring ImageText(const FileProperties& properties, std::size_t index,
                       const std::wstring& thousands_separator);

// Every image and encoded program ImageText numbers.
inline std::size_t ImageCount(const FileProperties& properties) {
  return properties.images.size() + properties.encoded.size();
}

// The images as the box lists them: the first shown ones, and then a line that says how many
// more the copy holds. A file of tens of thousands of headers would take the list seconds to
// lay out; what is copied is whole.
inline constexpr std::size_t kImagesShown = 500;
std::wstring ImagesText(const FileProperties& properties, std::size_t shown,
                        const std::wstring& thousands_separator);

// Everything, as it is copied: the file's lines, then every image, with CR LF line ends.
std::wstring PropertiesText(const FileProperties& properties,
                            const std::wstring& thousands_separator);

}  // namespace veridune::ui

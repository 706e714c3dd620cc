/*
 * Builds the properties box's texts from a FileProperties that may still be half filled.
 * FactsLines writes the lines that plain images and encoded programs share, ImageText puts the
 * fitting heading above them, and ImagesText and PropertiesText join those blocks for the box and
 * for the copy. Nothing is kept between calls: each text shows what is known at that moment, with
 * an unset value left empty, left out or replaced by a placeholder.
 */
#include "ui/file_properties.h"

#include <algorithm>
#include <cmath>

#include "image/image_names.h"
#include "ui/details_text.h"
#include "ui/encoded_texts.h"
#include "ui/window_paths.h"

namespace veridune::ui {
namespace {

std::wstring Words(const std::string& name) { return WindowText(name); }

std::wstring PlacementText(Placement placement, const std::optional<std::uint64_t>& inside) {
  switch (placement) {
    case Placement::kStart:
      return L"文件开头";
    case Placement::kAppended:
      return L"追加在前面的映像之后";
    case Placement::kInside:
      break;
  }
  // When the surrounding image's offset is unset, the text still says that the image lies inside
  // an earlier one, but names no offset.
  return inside ? L"在偏移" + OffsetText(*inside) + L"处的映像之内"
                : std::wstring(L"在前面的映像之内");
}

// The lines below an image's heading. An encoded program's place is given, and the bytes its
// view holds after it are none of its own: no overlay is shown for it.
std::wstring FactsLines(const ImageProperties& image, const std::wstring& placement,
                        bool with_overlay, const std::wstring& thousands_separator) {
  const ImageFacts& facts = image.facts;
  std::wstring text = L"  格式:" + Words(FormatName(facts.format));
  // kOther says little by itself, so the signature is added after the format's name when there is
  // one.
  if (facts.format == ImageFormat::kOther && !facts.signature.empty()) {
    text += L" " + Words(facts.signature);
  }
  if (facts.machine) text += L"  机器:" + Words(MachineName(*facts.machine));
  if (facts.subsystem) text += L"  子系统:" + Words(SubsystemName(facts));
  if (facts.kind) text += L"  类型:" + Words(KindName(*facts.kind));
  text += L"\r\n  大小:";
  text += facts.size ? FormatSize(*facts.size, thousands_separator) : std::wstring(L"未知");
  if (facts.truncated) text += L"（文件在映像结束之前就结束了）";
  text += L"  位置:" + placement;
  if (with_overlay && facts.overlay) {
    text += L"  附加数据:" + FormatSize(*facts.overlay, thousands_separator);
  }
  text += L"\r\n  SHA-256:";
  // Unset means not finished here, for the hash and for the signature below. Building the text
  // again once they are filled in replaces the placeholders.
  text += image.sha256 ? Words(HexDigest(*image.sha256)) : std::wstring(L"正在计算");
  text += L"\r\n  签名:";
  text += image.signature ? *image.signature : std::wstring(L"正在检查");
  return text;
}

}  // namespace

std::wstring SizeText(const FileProperties& properties, const std::wstring& thousands_separator) {
  return properties.size ? FormatSize(*properties.size, thousands_separator) : std::wstring();
}

std::wstring HashText(const FileProperties& properties) {
  return properties.sha256 ? Words(HexDigest(*properties.sha256)) : std::wstring();
}

std::wstring StatusText(const FileProperties& properties, ReadingStage stage, double fraction) {
  // A failure outranks the stage: whatever stage and fraction hold, the reason is shown.
  if (!properties.failure.empty()) return L"无法读取：" + properties.failure;
  switch (stage) {
    case ReadingStage::kFacts:
      break;
    case ReadingStage::kHashing: {
      // Rounded down, so 0.999 shows 99% and not 100% while bytes are still left to hash. The
      // clamp keeps a fraction outside 0 to 1 from giving a percentage below 0 or above 100.
      const int percent = static_cast<int>(std::floor(std::clamp(fraction, 0.0, 1.0) * 100));
      return L"正在计算SHA-256：" + std::to_wstring(percent) + L"%";
    }
    case ReadingStage::kDone:
      return L"读取完毕";
  }
  return L"正在读取文件头……";
}

std::wstring ImageText(const FileProperties& properties, std::size_t index,
                       const std::wstring& thousands_separator) {
  // Indexes run on from images into encoded: with 2 images, index 3 is encoded[1], headed as
  // program 2 because its numbering starts afresh. The index must be below ImageCount; it is not
  // checked here.
  if (index >= properties.images.size()) {
    const std::size_t k = index - properties.images.size();
    const EncodedProperties& encoded = properties.encoded[k];
    // Offset and placement come from found and placement, not from the image's facts, whose
    // offsets count from the start of the decoded view.
    return EncodedHeading(k, encoded.found) + L"\r\n" +
           FactsLines(encoded.image,
                      PlacementText(encoded.placement.placement, encoded.placement.inside), false,
                      thousands_separator);
  }
  const ImageProperties& image = properties.images[index];
  const ImageFacts& facts = image.facts;
  return L"文件头" + std::to_wstring(index + 1) + L"  偏移:" + OffsetText(facts.offset) + L"\r\n" +
         FactsLines(image, PlacementText(facts.placement, facts.inside), true, thousands_separator);
}

std::wstring ImagesText(const FileProperties& properties, std::size_t shown,
                        const std::wstring& thousands_separator) {
  std::wstring text;
  const std::size_t count = std::min(shown, ImageCount(properties));
  for (std::size_t k = 0; k < count; ++k) {
    // ImageText ends without a line break, so a single CR LF puts the next heading directly below
    // the last block.
    if (k > 0) text += L"\r\n";
    text += ImageText(properties, k, thousands_separator);
  }
  // With 1200 entries and shown at 500, this line reports 700 more.
  if (count < ImageCount(properties)) {
    text += L"\r\n……另有" + std::to_wstring(ImageCount(properties) - count) +
            L"个文件头没有在这里列出，“复制”可以得到全部。";
  }
  return text;
}

std::wstring PropertiesText(const FileProperties& properties,
                            const std::wstring& thousands_separator) {
  std::wstring text = L"文件:" + properties.path + L"\r\n";
  // A file that could not be read gets its path and the reason alone, even if a size or some
  // images were already filled in.
  if (!properties.failure.empty()) return text + L"无法读取：" + properties.failure + L"\r\n";
  text += L"大小:" + SizeText(properties, thousands_separator) + L"\r\n";
  text += L"SHA-256:" + HashText(properties) + L"\r\n";
  for (std::size_t k = 0; k < ImageCount(properties); ++k) {
    // The line before has already ended in CR LF, so the one in front here leaves an empty line
    // above each block.
    text += L"\r\n" + ImageText(properties, k, thousands_separator) + L"\r\n";
  }
  return text;
}

}  // namespace veridune::ui

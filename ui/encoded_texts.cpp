/*
 * Turns a found program's encoding and place into the words the window shows. EncodedHeading adds
 * a number and an offset to the name EncodingText gives, and EncodedDetailsLines strings these
 * headings together for the details. The properties texts and the exported list call
 * EncodedHeading too, so a change to its wording shows there as well.
 */
#include "ui/encoded_texts.h"

#include <cctype>

#include "platform/digest.h"
#include "ui/details_text.h"

namespace veridune::ui {
namespace {

// The key's bytes in capitals, as the window writes every hex number.
std::wstring KeyText(const decode::Encoding& encoding) {
  // Without a key there is no trailing space either: the method's name stands alone, as "XOR".
  if (encoding.key.empty()) return {};
  std::wstring text = L" ";
  for (const char digit : LowerHex(encoding.key)) {
    text += static_cast<wchar_t>(std::toupper(static_cast<unsigned char>(digit)));
  }
  return text;
}

}  // namespace

std::wstring EncodingText(const decode::Encoding& encoding) {
  using decode::Method;
  switch (encoding.method) {
    case Method::kXor:
      return L"XOR" + KeyText(encoding);
    case Method::kAdd:
      return L"ADD" + KeyText(encoding);
    case Method::kRol:
      // The count is written in decimal, key byte 3 giving "ROL 3". The empty test has to come
      // first, since key[0] does not exist in an empty key.
      return encoding.key.empty() ? std::wstring(L"ROL")
                                  : L"ROL " + std::to_wstring(encoding.key[0]);
    case Method::kXorIndex:
      return L"XOR递增" + KeyText(encoding);
    case Method::kReversed:
      return L"倒序";
    case Method::kReversedXor:
      return L"倒序XOR" + KeyText(encoding);
    case Method::kBase64:
      return L"Base64";
    case Method::kBase64Utf16:
      return L"Base64（UTF-16）";
    case Method::kHex:
      return L"十六进制文本";
  }
  return L"未知";
}

std::wstring EncodedHeading(std::size_t index, const decode::EncodedImage& image) {
  return L"编码的程序" + std::to_wstring(index + 1) + L"  偏移:" + OffsetText(image.span.offset) +
         L"  编码:" + EncodingText(image.candidate.encoding);
}

std::wstring EncodedDetailsLines(const std::vector<decode::EncodedImage>& images) {
  std::wstring text;
  for (std::size_t k = 0; k < images.size(); ++k) text += L"\r\n" + EncodedHeading(k, images[k]);
  return text;
}

}  // namespace veridune::ui

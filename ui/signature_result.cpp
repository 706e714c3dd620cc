#include "ui/signature_result.h"

namespace veridune::ui {

std::wstring SignatureResult(ReadableFile& /*file*/, std::uint64_t /*file_length*/,
                             const ImageFacts& image) {
  return image.is_signed.value_or(false) ? L"有签名（尚未验证）" : L"无签名";
}

}  // namespace veridune::ui

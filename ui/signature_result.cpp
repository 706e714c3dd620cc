/*
 * Turns signature checks into the window's words. The overloads that take a file check the image
 * first, with WindowVerifier's verifier or the caller's, and pass the result to the one for a
 * SignatureCheck, which tells an error from a missing signature and leaves the rest to
 * SignatureText. The window's verifier is shared by its callers and lives to the end of the run.
 */
#include "ui/signature_result.h"

#include <memory>

#include "image/image_names.h"
#include "ui/listed_file.h"
#include "ui/window_paths.h"

namespace veridune::ui {
namespace {

std::wstring StatusText(SignatureStatus status) {
  switch (status) {
    case SignatureStatus::kMalformed:
      return L"签名数据损坏";
    case SignatureStatus::kBadSignature:
      return L"签名值无效";
    case SignatureStatus::kDigestMismatch:
      return L"内容与签名不符";
    case SignatureStatus::kUntrustedRoot:
      return L"根证书不受信任";
    case SignatureStatus::kExpired:
      return L"证书已过期";
    case SignatureStatus::kChainNotChecked:
      return L"证书链未检查";
    case SignatureStatus::kValid:
      return L"有效";
  }
  return L"";
}

// A name from a certificate, on one line: its control characters are not the box's to obey.
std::wstring NameText(const std::string& name) {
  std::wstring text = WindowText(name);
  for (wchar_t& c : text) {
    if (c < 0x20 || c == 0x7F) c = L'\uFFFD';
  }
  return text;
}

// "2021-07-01 00:00:00 UTC".
std::wstring TimeText(std::int64_t seconds) {
  std::string text = UtcTimeText(seconds);
  // The character after the ten of the date and the last one become spaces: 2021-07-01T00:00:00Z
  // would take the form above once UTC is added.
  text[10] = ' ';
  text.back() = ' ';
  return WindowText(text + "UTC");
}

}  // namespace

const AuthenticodeVerifier* WindowVerifier(SystemError* why_not) {
  // The language initialises function-local statics once, even when two threads arrive together. A
  // failed creation is kept as well: later calls get the same error, with no new attempt.
  static SystemError created_error;
  static const std::unique_ptr<AuthenticodeVerifier> verifier = [] {
    std::unique_ptr<AuthenticodeVerifier> made;
    created_error = CreateAuthenticodeVerifier(NativeString(), &made);
    return made;
  }();
  *why_not = created_error;
  return verifier.get();
}

std::wstring SignatureText(const ImageSignatures& signatures) {
  std::wstring text;
  for (const veridune::SignatureResult& result : signatures.signatures) {
    if (!text.empty()) text += result.nesting > 0 ? L"\r\n  嵌套签名:" : L"\r\n  签名:";
    text += StatusText(result.status);
    if (result.signer) {
      const CertificateFacts& signer = *result.signer;
      text +=
          L"  签名者:" + NameText(signer.subject_cn.empty() ? signer.subject : signer.subject_cn);
      text += L"  颁发者:" + NameText(signer.issuer_cn.empty() ? signer.issuer : signer.issuer_cn);
    }
    if (result.signing_time) text += L"  时间:" + TimeText(*result.signing_time);
  }
  return text;
}

std::wstring SignatureResult(const SignatureCheck& check) {
  // The error is asked first: after a failed check, absent signatures do not mean an unsigned
  // image.
  if (check.error.failed()) return L"无法检查：" + FailureText(check.error);
  return check.signatures ? SignatureText(*check.signatures) : L"无签名";
}

std::wstring SignatureResult(ReadableFile& file, const ImageFacts& image) {
  // An unknown is_signed counts as unsigned, and no verifier is made for it.
  if (!image.is_signed.value_or(false)) return L"无签名";
  SystemError why_not;
  const AuthenticodeVerifier* verifier = WindowVerifier(&why_not);
  if (verifier == nullptr) return SignatureResult(SignatureCheck{std::nullopt, why_not});
  return SignatureResult(CheckSignatures(file, image, *verifier));
}

std::wstring SignatureResult(ReadableFile& file, const ImageFacts& image,
                             const AuthenticodeVerifier& verifier) {
  return SignatureResult(CheckSignatures(file, image, verifier));
}

}  // namespace veridune::ui

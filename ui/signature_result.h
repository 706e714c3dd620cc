// What the window says of an image's signature.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "image/bound_file.h"
#include "image/image_facts.h"
#include "image/signature_check.h"
#include "platform/file_system.h"

namespace veridune::ui {

// The window's signature result of one image of a file: every signature
// it has checked (on a worker thread; this hashes the image's signed bytes). "无签名" when it
// has no certificate table (every image that is not PE), else SignatureText's words, or
// "无法检查：" and why the file could not be read. Checked by the window's verifier, against the
// system's store on Windows, made once for the run on the first signed image.
// The table checked is the one the facts read (image.certificate_table).
std::wstring SignatureResult(ReadableFile& file, const ImageFacts& image);
// The same, checked by verifier.
std::wstring SignatureResult(ReadableFile& file, const ImageFacts& image,
                             const AuthenticodeVerifier& verifier);

// The same from a check made (ReadBoundFile): "无签名" for an image it found no table in.
std::wstring SignatureResult(const SignatureCheck& check);

// The window's verifier, as ReadBoundFile asks for it: against the system's store on Windows,
// made once for the run, for every properties box and every export, on the first signed image.
const AuthenticodeVerifier* WindowVerifier(SystemError* why_not);

// The words of checked signatures: a line for each, the first for the table's own, each
// nested one on a line of its own below: "有效  签名者:Name  颁发者:Root  时间:2021-07-01
// 00:00:00 UTC", then "\r\n  嵌套签名:" and the next.
std::wstring SignatureText(const ImageSignatures& signatures);

}  // namespace veridune::ui

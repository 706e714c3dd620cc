// An encoded image of a bound file (--decode), its decoded image read through its view, and
// how the reports write it.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "decode/confirm.h"
#include "decode/placement.h"
#include "image/signature_check.h"
#include "platform/sha256.h"

namespace veridune::cli {

struct EncodedFound {
  decode::EncodedImage image;   // how it is encoded, where its bytes lie, its facts in its view
  decode::SpanPlacement where;  // where its encoded bytes lie among the plain images
  std::optional<Sha256Digest> sha256;         // --hash: of its decoded bytes, when taken
  std::optional<ImageSignatures> signatures;  // --verify: a signed image's, when checked
};

// {offset, encoding: {method, key, encoded_size}, then the fields of an element of "images"
// for the decoded image}: offset is where its encoded bytes begin in the file, placement and
// inside where they lie among the plain images; overlay is null (what follows the decoded
// image in its view is no part of the file's layout); "sha256" with --hash, "authenticode".
nlohmann::ordered_json EncodedJson(const EncodedFound& found, bool hash);

// "    encoded at 24708 (0x6084)  XOR 41: PE32 x86 GUI exe, 16,384 bytes, inside 0 (0x0)",
// with its hash and signatures under it as for a header.
std::string EncodedLines(const EncodedFound& found, bool hash);

}  // namespace veridune::cli

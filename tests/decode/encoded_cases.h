// The cases of the decoding tests: real programs from Debian's packages, each stored by one
// byte transform inside a carrier from Debian's own files, with what a finder must say of it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "decode/decoded_view.h"
#include "decode/encoding.h"
#include "tests/decode/text_fixtures.h"  // ReadProgram: the whole of a file by its UTF-8 path

namespace veridune::testing {

using Bytes = std::vector<std::uint8_t>;

// Real Windows programs: Wine's, NSIS's stubs, mingw-w64's DLLs (those installed), by path.
std::vector<std::string> PayloadPaths();
// Files that hold no program: Debian's pictures, HTML pages, scripts (those installed).
std::vector<std::string> CarrierPaths();

enum class Where { kStart, kAppended, kInside };

// How a case stores its payload: for XOR the key as the dropper runs it, from `phase` bytes
// before the image's first byte (so the image meets it at key[phase mod length]).
struct Storing {
  decode::Method method = decode::Method::kXor;
  Bytes key;
  std::size_t phase = 0;
};

struct EncodedCase {
  std::string name;
  Bytes file;
  Bytes payload;
  decode::EncodedCandidate expected;  // what the finder must propose
  decode::FileSpan span;              // where the encoded image lies
};

// The payload's bytes as storing stores them (a reversed image turned round).
Bytes Encode(const Bytes& payload, const Storing& storing);

// The key a finder reports for storing: the key's bytes from the image's first byte on, at
// their shortest period.
Bytes ReportedKey(const Storing& storing);

EncodedCase MakeCase(const std::string& payload_name, const Bytes& payload, const Bytes& carrier,
                     const Storing& storing, Where where);

std::string Describe(const decode::Encoding& encoding);

}  // namespace veridune::testing

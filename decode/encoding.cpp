/*
 * Maps each encoding method to the fixed name that reports show for it.
 */
#include "decode/encoding.h"

namespace veridune::decode {

const char* MethodName(Method method) {
  switch (method) {
    case Method::kXor:
      return "xor";
    case Method::kAdd:
      return "add";
    case Method::kRol:
      return "rol";
    case Method::kXorIndex:
      return "xor-index";
    case Method::kReversed:
      return "reversed";
    case Method::kReversedXor:
      return "reversed-xor";
    case Method::kBase64:
      return "base64";
    case Method::kBase64Utf16:
      return "base64-utf16";
    case Method::kHex:
      return "hex";
  }
  // Reached only by a value outside the enumeration; having no default label lets compilers warn
  // when a new method lacks a name.
  return "unknown";
}

}  // namespace veridune::decode

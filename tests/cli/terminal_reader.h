// Reads what veridune-cli showed on a terminal as a person or a script would, independently of
// the code that wrote it.
#pragma once

#include <optional>
#include <string>

#include "platform/native_string.h"

namespace veridune::testing {

// The path a shown text stands for: a text in double quotes with its escapes undone, any other
// as it is; nothing when a quoted text is malformed.
std::optional<NativeString> ReadShownPath(const std::string& shown);

// Whether text is valid UTF-8 with no C0 control, DEL or C1 control in it.
bool IsInertText(const std::string& text);

}  // namespace veridune::testing

// Paths as the text report, the error messages and the progress line show them: a name from
// a hostile tree must not be able to speak to the terminal it is shown on.
#pragma once

#include <string>

#include "platform/native_string.h"

namespace veridune::cli {

// A clean path (valid text without control or direction-changing characters, not starting
// with ") as ToUtf8 gives it. Any other in double quotes, with \\ and \" for \ and ",
// \a \b \t \n \v \f \r, \xHH for another C0 control, DEL or a byte that is no UTF-8, and
// \u{H...} for a C1 control, a direction control or a lone surrogate.
std::string TerminalText(const NativeString& path);

}  // namespace veridune::cli

#pragma once

#include "platform/system_error.h"

namespace veridune {

// Maps an errno value to our error kinds, with the system's text as the message.
SystemError PosixError(int error_number);

}  // namespace veridune

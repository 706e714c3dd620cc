#pragma once

#include <windows.h>

#include "platform/system_error.h"

namespace veridune {

// Maps a Win32 error code to our error kinds, with the system's text as the message.
SystemError WindowsError(DWORD code);

// The same for a status of the native calls (NtCreateFile), through the Win32 code it stands
// for.
SystemError NtStatusError(LONG status);

}  // namespace veridune

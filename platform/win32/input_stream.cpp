#include "platform/input_stream.h"

#include <cstdlib>

#include "platform/win32/win32_error.h"

namespace veridune {

SystemError OpenInputStream(const NativeString& path, std::FILE** stream) {
  *stream = _wfopen(path.c_str(), L"rb");
  if (*stream) return SystemError::Ok();
  // The CRT keeps the system's own code of the failed open beside errno.
  const unsigned long code = _doserrno;
  return WindowsError(code != 0 ? code : ERROR_INVALID_NAME);
}

}  // namespace veridune

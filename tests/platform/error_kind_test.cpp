// The system's error codes as the kinds the program tells apart: a missing file, a refusal, a
// name already taken, a pipe whose reader has gone; everything else is kOther with the
// system's own text.
#include <gtest/gtest.h>

#include <string>

#ifdef _WIN32
#include "platform/win32/win32_error.h"
#else
#include <cerrno>
#include <cstring>

#include "platform/posix/posix_error.h"
#endif

namespace veridune {
namespace {

// Puts each code of a table through the program's own translation and checks the kind and the text
// that come back. The preprocessor picks the table and Translate together, so the loop in the
// first test serves Windows and POSIX alike. The code's spelling travels in the row because a bare
// number would not tell which row failed. A second test, on Windows alone, takes a code outside
// the table.
struct KindCase {
  int code;
  const char* name;
  ErrorKind kind;
};

#ifdef _WIN32
// The kOther rows hold the borders of the named kinds: a write-protected disk, for one, must not
// pass for kAccessDenied.
const KindCase kCases[] = {
    {ERROR_FILE_NOT_FOUND, "ERROR_FILE_NOT_FOUND", ErrorKind::kNotFound},
    {ERROR_PATH_NOT_FOUND, "ERROR_PATH_NOT_FOUND", ErrorKind::kNotFound},
    {ERROR_INVALID_NAME, "ERROR_INVALID_NAME", ErrorKind::kNotFound},
    {ERROR_BAD_NETPATH, "ERROR_BAD_NETPATH", ErrorKind::kNotFound},
    {ERROR_DIRECTORY, "ERROR_DIRECTORY", ErrorKind::kNotFound},
    {ERROR_ACCESS_DENIED, "ERROR_ACCESS_DENIED", ErrorKind::kAccessDenied},
    {ERROR_SHARING_VIOLATION, "ERROR_SHARING_VIOLATION", ErrorKind::kAccessDenied},
    {ERROR_LOCK_VIOLATION, "ERROR_LOCK_VIOLATION", ErrorKind::kAccessDenied},
    {ERROR_FILE_EXISTS, "ERROR_FILE_EXISTS", ErrorKind::kExists},
    {ERROR_ALREADY_EXISTS, "ERROR_ALREADY_EXISTS", ErrorKind::kExists},
    {ERROR_NO_DATA, "ERROR_NO_DATA", ErrorKind::kPipeClosed},
    {ERROR_BROKEN_PIPE, "ERROR_BROKEN_PIPE", ErrorKind::kPipeClosed},
    {ERROR_PIPE_NOT_CONNECTED, "ERROR_PIPE_NOT_CONNECTED", ErrorKind::kPipeClosed},
    {ERROR_DISK_FULL, "ERROR_DISK_FULL", ErrorKind::kOther},
    {ERROR_HANDLE_DISK_FULL, "ERROR_HANDLE_DISK_FULL", ErrorKind::kOther},
    {ERROR_WRITE_PROTECT, "ERROR_WRITE_PROTECT", ErrorKind::kOther},
    {ERROR_FILENAME_EXCED_RANGE, "ERROR_FILENAME_EXCED_RANGE", ErrorKind::kOther},
    {ERROR_NOT_READY, "ERROR_NOT_READY", ErrorKind::kOther},
    {ERROR_CRC, "ERROR_CRC", ErrorKind::kOther},
    {ERROR_INVALID_PARAMETER, "ERROR_INVALID_PARAMETER", ErrorKind::kOther},
};

// KindCase keeps the code as an int to suit errno too, while WindowsError is given a DWORD.
SystemError Translate(int code) { return WindowsError(static_cast<DWORD>(code)); }
#else
// EROFS stays kOther although it stops a write just as EACCES and EPERM do.
const KindCase kCases[] = {
    {ENOENT, "ENOENT", ErrorKind::kNotFound},
    {ENOTDIR, "ENOTDIR", ErrorKind::kNotFound},
    {EACCES, "EACCES", ErrorKind::kAccessDenied},
    {EPERM, "EPERM", ErrorKind::kAccessDenied},
    {EEXIST, "EEXIST", ErrorKind::kExists},
    {EPIPE, "EPIPE", ErrorKind::kPipeClosed},
    {EISDIR, "EISDIR", ErrorKind::kOther},
    {ELOOP, "ELOOP", ErrorKind::kOther},
    {ENAMETOOLONG, "ENAMETOOLONG", ErrorKind::kOther},
    {EIO, "EIO", ErrorKind::kOther},
    {ENOSPC, "ENOSPC", ErrorKind::kOther},
    {EROFS, "EROFS", ErrorKind::kOther},
    {EMFILE, "EMFILE", ErrorKind::kOther},
    {ENXIO, "ENXIO", ErrorKind::kOther},
    {EBUSY, "EBUSY", ErrorKind::kOther},
};

SystemError Translate(int code) { return PosixError(code); }
#endif

TEST(ErrorKindTest, SystemCodesBecomeTheirKindsWithTheSystemsText) {
  for (const KindCase& c : kCases) {
    SCOPED_TRACE(c.name);
    const SystemError error = Translate(c.code);
    EXPECT_EQ(error.kind, c.kind);
    // One line of the system's words, ready to follow a colon.
    ASSERT_FALSE(error.message.empty());
    EXPECT_EQ(error.message.find_first_of("\r\n"), std::string::npos) << error.message;
#ifdef _WIN32
    // Windows usually ends its texts with a full stop and a line break; a stop or space left at
    // the end would spoil a longer line.
    EXPECT_NE(error.message.back(), '.') << error.message;
    EXPECT_NE(error.message.back(), ' ') << error.message;
#else
    // Asked of strerror at run time, since the wording differs between C libraries.
    EXPECT_EQ(error.message, std::strerror(c.code));
#endif
  }
}

#ifdef _WIN32
TEST(ErrorKindTest, CodeTheSystemHasNoTextForIsNamedByItsNumber) {
  const SystemError error = WindowsError(0x2345ABCD);
  EXPECT_EQ(error.kind, ErrorKind::kOther);
  // The number is written in decimal: 0x2345ABCD gives "error 591768525". It fits a positive int,
  // so to_string adds no minus sign.
  EXPECT_EQ(error.message, "error " + std::to_string(0x2345ABCD));
}
#endif

}  // namespace
}  // namespace veridune

/*
 * Provides one process-wide Launcher for POSIX, whose folder-opening call starts nothing and
 * reports a kOther error.
 */
#include "platform/launcher.h"

namespace veridune {
namespace {

class PosixLauncher final : public Launcher {
 public:
  SystemError OpenFolderInExplorer(const NativeString&) override {
    return {ErrorKind::kOther, "Explorer exists only on Windows"};
  }
};

}  // namespace

Launcher& RealLauncher() {
  static PosixLauncher launcher;
  return launcher;
}

}  // namespace veridune

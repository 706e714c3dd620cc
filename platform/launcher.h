// Starting another program without waiting for it.
#pragma once

#include "platform/native_string.h"
#include "platform/system_error.h"

namespace veridune {

class Launcher {
 public:
  virtual ~Launcher() = default;
  // Opens an Explorer window on folder, shown normally and given the focus. The folder is
  // passed as one quoted argument, so no text of it can become another argument.
  virtual SystemError OpenFolderInExplorer(const NativeString& folder) = 0;
};

Launcher& RealLauncher();

}  // namespace veridune

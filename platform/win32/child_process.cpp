#include "platform/child_process.h"

namespace veridune {

// The file systems' lister is built for Linux only, so Windows runs no child of ours.
SystemError StartChild(const NativeString&, const std::vector<NativeString>&, const ChildLimits&,
                       std::unique_ptr<ChildProcess>*) {
  return {ErrorKind::kOther, "no child programs on Windows"};
}

}  // namespace veridune

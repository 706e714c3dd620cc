#include "platform/process_hardening.h"

namespace veridune {

// The Linux loader never looks in the current folder or beside the executable unless an
// RPATH or LD_LIBRARY_PATH says so: nothing to restrict.
bool RestrictDllLoading() { return true; }

}  // namespace veridune

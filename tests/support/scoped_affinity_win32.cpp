/*
 * Saves the process's affinity mask, keeps its lowest count set bits and puts the mask back on
 * destruction.
 */
#include <windows.h>

#include "tests/support/scoped_affinity.h"

namespace veridune::testing {

ScopedAffinity::ScopedAffinity(int count) {
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  if (!GetProcessAffinityMask(GetCurrentProcess(), &process, &system)) return;
  DWORD_PTR narrow = 0;
  int taken = 0;
  for (int bit = 0; bit < 8 * static_cast<int>(sizeof process) && taken < count; ++bit) {
    const DWORD_PTR one = DWORD_PTR{1} << bit;
    if (process & one) {
      narrow |= one;
      ++taken;
    }
  }
  saved_ = process;
  // Mask 1101 with count 2 narrows to 0101; with count 4 only three bits are found and the mask
  // stays untouched.
  narrowed_ = taken == count && SetProcessAffinityMask(GetCurrentProcess(), narrow);
}

ScopedAffinity::~ScopedAffinity() {
  if (narrowed_) SetProcessAffinityMask(GetCurrentProcess(), static_cast<DWORD_PTR>(saved_));
}

}  // namespace veridune::testing

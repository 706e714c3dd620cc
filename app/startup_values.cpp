/*
 * Pure helpers for start-up values; PathDisplayWidth builds on RoundHalfEven.
 */
#include "app/startup_values.h"

#include <cmath>

namespace veridune {

long long RoundHalfEven(double value) {
  const double floor = std::floor(value);
  const double fraction = value - floor;
  long long result = static_cast<long long>(floor);
  // -2.5 floors to -3, fraction 0.5; -3 % 2 is -1, hence the test against 0, and gives -2.
  if (fraction > 0.5 || (fraction == 0.5 && result % 2 != 0)) ++result;
  return result;
}

int PathDisplayWidth(double list_width_twips, double c_width_twips) {
  long long c = RoundHalfEven(c_width_twips);
  // A width of 0.5 rounds to 0, which would divide by zero.
  if (c < 1) c = 1;
  return static_cast<int>(RoundHalfEven(list_width_twips) / c - 6);
}

std::wstring ProgramFolderOf(const std::wstring& program_path) {
  const std::size_t slash = program_path.rfind(L'\\');
  if (slash == std::wstring::npos) return L"\\";
  return program_path.substr(0, slash + 1);
}

}  // namespace veridune

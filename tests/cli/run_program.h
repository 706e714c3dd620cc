// Runs the veridune-cli built beside the tests and collects what it wrote.
#pragma once

#include <string>
#include <vector>

#include "platform/native_string.h"

namespace veridune::testing {

struct ProgramRun {
  int exit_code = -1;  // -1: it did not end within the time allowed and was stopped
  std::string out;
  std::string err;
};

// Runs veridune-cli with the arguments, its standard output and error going to files; waits
// at most a minute.
ProgramRun RunCli(const std::vector<NativeString>& arguments);

// The same with standard error on a terminal (Linux only; elsewhere err stays empty and the
// exit code -1).
ProgramRun RunCliWithTerminal(const std::vector<NativeString>& arguments);

// The path of the veridune-cli built beside the tests.
NativeString CliPath();

}  // namespace veridune::testing

// The command line of veridune-cli.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cli/ordered_scan.h"
#include "platform/native_string.h"
#include "search/walk.h"

namespace veridune::cli {

struct Options {
  std::vector<NativeString> paths;
  std::optional<NativeString> files_from;  // --files-from FILE; "-" for standard input
  bool null_separated = false;             // -0, --null: its paths end in NUL, not newline
  bool one_file_system = false;
  std::vector<NativeString> excluded_names;      // --exclude PATTERN, in the order given
  SearchLimit search_limit = SearchLimit::kAll;  // --limit
  bool multi_extension = false;                  // --multi-ext
  std::optional<NativeString> signatures;        // --signatures FILE
  std::optional<NativeString> split_folder;      // --split DIR
  std::optional<NativeString> carve_folder;      // --carve DIR
  // --verify: every signed image's signatures are checked; --trust implies it.
  bool verify = false;
  std::optional<NativeString> trust;  // --trust PEM-FILE-OR-FOLDER (Linux only)
  bool json = false;
  bool hash = false;  // --hash
  // --decode: programs stored encoded are looked for in the same read, and listed.
  bool decode = false;
  // --file-systems: a PATH that is a disk image or a disk is read through its file systems.
  bool file_systems = false;
  int jobs = 1;
  // Where a large file is split with more than one job: the program's own sizes; tests take
  // small ones.
  std::uint64_t split_from = kSplitFrom;
  std::uint64_t part_size = kPartSize;
};

struct ParsedCommandLine {
  std::optional<Options> options;  // set when the program is to run
  int exit_code = 0;               // otherwise: 0 after --help or --version, 2 for a usage error
  std::string output;              // what to print then (help and version on stdout)
  std::string error;               // a usage error's UsageErrorText, for stderr
};

// Takes the arguments after the program's name, UTF-8 on Windows, exact bytes on Linux.
ParsedCommandLine ParseCommandLine(const std::vector<std::string>& arguments);

// A usage error as stderr shows it: "veridune-cli: " and message, then the hint to --help.
std::string UsageErrorText(const std::string& message);

}  // namespace veridune::cli

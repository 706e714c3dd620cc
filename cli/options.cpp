/*
 * Turns the argument list into either checked options or the text and exit code to end with.
 * ParseCommandLine has CLI11 fill a Given, CheckOptions then looks for combinations CLI11 cannot
 * judge, and ConvertOptions builds the final Options. The order matters, since conversion relies
 * on values that have passed both checks. Help and version end with code 0 and usage errors with
 * 2, in each case with the options left unset.
 */
#include "cli/options.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <map>
#include <optional>

#include "cli/terminal_text.h"
#include "platform/process_info.h"

namespace veridune::cli {
namespace {

// The keys must match the names --limit accepts in DeclareOptions: one accepted there but absent
// here would make the lookup in ConvertOptions throw.
const std::map<std::string, SearchLimit> kLimits = {{"exe", SearchLimit::kExe},
                                                    {"dll", SearchLimit::kDll},
                                                    {"exe+dll", SearchLimit::kExeAndDll},
                                                    {"all", SearchLimit::kAll}};

constexpr const char* kDescription =
    "Finds bound files: files into which further Windows executables have been joined.\n"
    "Each PATH that is a folder is walked with all its subfolders; any other PATH is examined\n"
    "as a file, whatever its name. The paths of --files-from are handled the same way.\n\n"
    "Exit status: 1 when a file was listed, else 3 when a path, file or split failed, else 0;\n"
    "2 for a usage error (nothing is scanned); 3 when the report cannot be written (a reader\n"
    "that closes the pipe ends the run quietly, with the status of what was found until then).";

// The options as CLI11 fills them: texts and numbers, before they are checked and converted.
struct Given {
  // CLI11 keeps references to these fields, so a Given must live until parsing is over. A field
  // whose option is absent keeps its initial value, which is why the defaults stand here.
  std::vector<std::string> paths;
  std::string files_from;
  bool null_separated = false;
  bool one_file_system = false;
  std::vector<std::string> excluded_names;
  std::string limit = "all";
  bool multi_extension = false;
  std::string signatures;
  std::string split_folder;
  std::string carve_folder;
  bool verify = false;
  std::string trust;
  bool json = false;
  bool hash = false;
  bool decode = false;
  bool file_systems = false;
  int jobs = 1;
};

// Declares every option on app, each filling its field of given; cores is the default of -j.
void DeclareOptions(CLI::App& app, Given& given, unsigned cores) {
  app.set_version_flag("--version", std::string("veridune-cli ") + VERIDUNE_VERSION);
  // This is the real default of --jobs; the default_str further down only sets what the help
  // shows.
  given.jobs = static_cast<int>(cores);

  app.add_option("PATH", given.paths, "Files and folders to examine");
  app.add_option("--files-from", given.files_from,
                 "Also examine the paths listed in FILE, one a line (-: standard input)")
      ->type_name("FILE");
  app.add_flag("-0,--null", given.null_separated,
               "The paths of --files-from end in a NUL byte (find -print0), not a newline");
  app.add_flag("--one-file-system", given.one_file_system,
               "Enter no folder on another file system (volume) than the walk's start");
  // Each --exclude takes a single pattern. Without allow_extra_args(false), a vector option would
  // go on taking arguments, and in "--exclude *.tmp folder" the folder would become a second
  // pattern instead of a PATH.
  app.add_option("--exclude", given.excluded_names,
                 "Pass over entries inside folders whose name matches the glob PATTERN "
                 "(repeatable; case ignored on Windows)")
      ->type_name("PATTERN")
      ->allow_extra_args(false);
  app.add_option("--limit", given.limit,
                 "Which files found inside folders are examined: exe, dll, exe+dll or all "
                 "(by extension, any case)")
      ->check(CLI::IsMember({"exe", "dll", "exe+dll", "all"}))
      ->default_str("all");
  app.add_flag("--multi-ext", given.multi_extension,
               "Inside folders, also examine every name with two or more \".\"");
  app.add_option("--signatures", given.signatures,
                 "Signature file to read (default: PEHeader.ini beside the program, if there)")
      ->type_name("FILE");
  app.add_option("--split", given.split_folder,
                 "Split every listed file into pieces in a new folder below DIR (an existing "
                 "folder, best outside the folders searched)")
      ->type_name("DIR");
  app.add_option("--carve", given.carve_folder,
                 "Write every image of every listed file at its exact extent, and its overlay, "
                 "into a new folder below DIR (as --split names them): DIR/setup/setup_#1.exe, "
                 "setup_#1.overlay, setup_#2.dll, ...")
      ->type_name("DIR");
  app.add_flag("--verify", given.verify,
               "Check the signature of every signed image: its digest, its signer's signature "
               "and, with --trust (or on Windows the system's store), its chain; reads each "
               "signed image once more");
  // Declared on every system, so that on Windows CheckOptions can answer with a message naming
  // --verify rather than CLI11 rejecting an unknown option.
  app.add_option("--trust", given.trust,
                 "Check chains against the root certificates in a PEM file or a folder of PEM "
                 "files (Linux; implies --verify)")
      ->type_name("PEM-FILE-OR-FOLDER");
  app.add_flag("--json", given.json, "Write JSON Lines to stdout");
  app.add_flag("--decode", given.decode,
               "Also find programs stored encoded (XORed with a key of 1 to 34 bytes, a byte "
               "added, bits rotated, a growing XOR key, reversed, base64 or hex text), in the "
               "same read");
  app.add_flag("--file-systems", given.file_systems,
               "Read a PATH that is a disk image or a disk through its file systems (The Sleuth "
               "Kit): each file inside, its slack and the unallocated space");
  app.add_flag("--hash", given.hash,
               "Also give the SHA-256 of every listed file and of each of its images (taken "
               "beside the scan, in the same read)");
  // The range check applies to a value typed by the user, not to the default, so the caller has to
  // pass a core count already within it.
  app.add_option("-j,--jobs", given.jobs,
                 "Files examined in parallel, and the parts of a large file (64 MiB or more) "
                 "scanned at once (default: the cores this process may run on)")
      ->check(CLI::Range(1, 1024))
      ->default_str(std::to_string(cores));
}

// What CLI11 cannot check of what was parsed: the first usage error's message, or none.
std::optional<std::string> CheckOptions(const CLI::App& app, const Given& given) {
  // Counting occurrences tells an option that was given an empty text from one that was not given;
  // the text alone is empty in both cases.
  const bool files_from = app.count("--files-from") > 0;
  // A list by itself is enough: PATH may be missing when --files-from is present.
  if (given.paths.empty() && !files_from) return "PATH or --files-from FILE is required";
  if (files_from && given.files_from.empty()) {
    return "--files-from: the name of a list (or - for standard input) is required";
  }
  if (given.null_separated && !files_from) {
    return "-0/--null applies to --files-from, which is not given";
  }
  for (const std::string& pattern : given.excluded_names) {
    if (pattern.empty()) return "--exclude: an empty pattern matches no name";
  }
#ifdef _WIN32
  if (app.count("--trust") > 0) {
    return "--trust: on Windows chains are checked against the system's certificate store; use "
           "--verify";
  }
#endif
  if (app.count("--trust") > 0 && given.trust.empty()) {
    return "--trust: the name of a PEM file or folder is required";
  }
  return std::nullopt;
}

// The options the program runs with, from what was parsed and checked: paths and names in the
// system's own text, an option not given left unset.
Options ConvertOptions(const CLI::App& app, const Given& given) {
  // Unset means the option was absent. An option given with an empty text still yields a value, an
  // empty string, for the code that uses it to deal with.
  const auto given_text = [&app](const char* option, const std::string& text) {
    return app.count(option) > 0 ? std::optional<NativeString>(FromUtf8(text)) : std::nullopt;
  };
  Options options;
  for (const std::string& path : given.paths) options.paths.push_back(FromUtf8(path));
  options.files_from = given_text("--files-from", given.files_from);
  options.null_separated = given.null_separated;
  options.one_file_system = given.one_file_system;
  for (const std::string& pattern : given.excluded_names) {
    options.excluded_names.push_back(FromUtf8(pattern));
  }
  // The lookup cannot miss: CLI11 has checked a typed value against the same four names, and the
  // default "all" is one of them.
  options.search_limit = kLimits.at(given.limit);
  options.multi_extension = given.multi_extension;
  options.signatures = given_text("--signatures", given.signatures);
  options.split_folder = given_text("--split", given.split_folder);
  options.carve_folder = given_text("--carve", given.carve_folder);
  options.trust = given_text("--trust", given.trust);
  // Giving --trust is enough to turn checking on: "--trust roots.pem" without --verify still sets
  // verify to true.
  options.verify = given.verify || options.trust.has_value();
  options.json = given.json;
  options.hash = given.hash;
  options.decode = given.decode;
  options.file_systems = given.file_systems;
  // The split_from and part_size fields are not touched, so a parsed command line runs with their
  // defaults from Options.
  options.jobs = given.jobs;
  return options;
}

}  // namespace

ParsedCommandLine ParseCommandLine(const std::vector<std::string>& arguments) {
  CLI::App app(kDescription, "veridune-cli");
  Given given;
  // Capped at the upper bound of --jobs, so 2048 usable cores give a default of 1024, a value the
  // user could also have typed.
  DeclareOptions(app, given, static_cast<unsigned>(std::min(UsableCores(), 1024)));

  ParsedCommandLine result;
  // CLI11's parse for a vector expects the arguments last to first, as it takes them from the
  // back. "--limit dll folder" is therefore passed as "folder", "dll", "--limit". It also consumes
  // the vector, so a copy is needed in any case.
  std::vector<std::string> reversed(arguments.rbegin(), arguments.rend());
  try {
    app.parse(reversed);
  } catch (const CLI::CallForHelp&) {
    result.output = app.help();
    return result;
  } catch (const CLI::CallForVersion& version) {
    result.output = version.what() + std::string("\n");
    return result;
  } catch (const CLI::ParseError& error) {
    result.exit_code = 2;
    // It may quote an argument, and arguments can be names found by a script.
    result.error = UsageErrorText(TerminalText(FromUtf8(error.what())));
    return result;
  }
  // Reached only when parsing succeeded. The first problem found is the one reported, so the order
  // of the tests in CheckOptions decides which message a user with several mistakes sees.
  if (const std::optional<std::string> usage_error = CheckOptions(app, given)) {
    result.exit_code = 2;
    result.error = UsageErrorText(*usage_error);
    return result;
  }
  // Setting options is what tells the caller to run; the paths that returned earlier leave it
  // empty.
  result.options = ConvertOptions(app, given);
  return result;
}

// The message is inserted as it is, so text that may quote an argument has to go through
// TerminalText first, as the parse error above does.
std::string UsageErrorText(const std::string& message) {
  return "veridune-cli: " + message + "\nRun with --help for more information.\n";
}

}  // namespace veridune::cli

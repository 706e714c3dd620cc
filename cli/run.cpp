#include "cli/run.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <optional>
#include <variant>

#include "cli/bound_record.h"
#include "cli/disk_pieces.h"
#include "cli/encoded_reading.h"
#include "cli/listed_pieces.h"
#include "cli/ordered_scan.h"
#include "cli/path_list.h"
#include "cli/progress_line.h"
#include "cli/report.h"
#include "cli/scan_news.h"
#include "cli/terminal_text.h"
#include "detect/signature_file.h"
#include "image/bound_file.h"
#include "platform/input_stream.h"
#include "platform/process_info.h"
#include "search/native_path.h"
#include "search/walk.h"

namespace veridune::cli {
namespace {

void UsageError(std::FILE* err, const std::string& message) {
  const std::string text = UsageErrorText(message);
  std::fwrite(text.data(), 1, text.size(), err);
}

// Decides both what Handle walks rather than scans and which folders --split and --carve accept,
// so a change here shifts all of them. An empty path is refused before the file system is asked.
bool IsWalkableFolder(FileSystem& file_system, const NativeString& path) {
  FolderId id;
  return !path.empty() && file_system.IdentifyFolder(WithSeparator(path), &id).ok();
}

// Builds the signature table; false (after saying why) when the file asked for cannot be read.
bool LoadSignatureTable(FileSystem& file_system, const Options& options, std::FILE* err,
                        Signatures* signatures) {
  NativeString path;
  if (options.signatures) {
    path = *options.signatures;
    std::uint64_t length;
    // The length is not used: asking for it makes a file that cannot be reached fail here, with
    // the option named in the message.
    if (const SystemError error = file_system.FileLength(path, &length); error.failed()) {
      UsageError(err, "--signatures " + TerminalText(path) + ": " + error.message);
      return false;
    }
  } else {
    const NativeString program = ProgramPath();
    // Cuts the file name off the program's path: of the 21 characters of "/opt/bin/veridune-cli"
    // the last 12 go, which leaves "/opt/bin/".
    path = JoinPath(program.substr(0, program.size() - FileNameOf(program).size()),
                    VERIDUNE_NATIVE("PEHeader.ini"));
    // A missing file beside the program is no failure, unlike one named with --signatures: the
    // table stays as it was constructed. One that exists but cannot be loaded does end the run,
    // below.
    if (program.empty() || !file_system.Exists(path)) return true;
  }
  if (const SystemError error = LoadSignatures(file_system, path, *signatures); error.failed()) {
    UsageError(err, "cannot read the signature file " + TerminalText(path) + ": " + error.message);
    return false;
  }
  return true;
}

// From four workers on, the one thread that delivers in walk order is what a tree waits for
// (on the 20,000-file tree here), and a listed file's record is made on its worker instead;
// with fewer, the workers are the bound and that thread has time to spare.
constexpr int kRecordsOnWorkersFrom = 4;

class Runner : public WalkHandler {
 public:
  Runner(const Options& options, FileSystem& file_system, const Signatures& signatures,
         const AuthenticodeVerifier* verifier, const Streams& streams, PathList* paths_from_list)
      : options_(options),
        signatures_(signatures),
        verifier_(verifier),
        paths_from_list_(paths_from_list),
        file_system_(file_system),
        out_(streams.out),
        err_(streams.err),
        close_out_(streams.close_out),
        report_(options.json ? MakeJsonReport(out_, streams.err)
                             : MakeTextReport(out_, streams.err)),
        progress_(streams.progress ? streams.err : nullptr),
        scan_(
            file_system, signatures,
            ScanSettings{.jobs = options.jobs,
                         .hash = options.hash,
                         .split_from = options.split_from,
                         .part_size = options.part_size,
                         .decode = options.decode},
            [this](ScannedFile& file, BlockBuffer& block) { return AfterScan(file, block); },
            [this](ScanNews&& news) {
              Deliver(std::move(news));
              if (out_.failed()) StopEverything();
            },
            [this](const ScanProgressInfo& info) { progress_.Update(info); }) {}

  int Run() {
    // Workers with nothing to scan read the folders the walk enters next.
    search_.ReadAheadWith(&scan_);
    for (const NativeString& path : options_.paths) {
      if (stopped_) break;
      Handle(path);
    }
    NativeString from_list;
    while (!stopped_ && paths_from_list_ && paths_from_list_->Next(&from_list)) {
      Handle(from_list);
    }
    scan_.Finish();
    if (paths_from_list_ && paths_from_list_->failed()) {
      Error(*options_.files_from, std::string("cannot read the list: ") +
                                      std::strerror(paths_from_list_->error_number()));
    }
    progress_.Clear();
    report_->Summary(examined_, bound_, errors_);
    const int status = bound_ > 0 ? kFound : errors_ > 0 ? kSomethingFailed : kNothingFound;
    return out_.Finish(status, err_, close_out_);
  }

 private:
  void Handle(const NativeString& path) {
    if (IsWalkableFolder(file_system_, path)) {
      search_.Walk(path, VERIDUNE_NATIVE("*.*"));
    } else if (!options_.file_systems ||
               !AddDiskImage(file_system_, path, search_.options(), stopped_, scan_)) {
      scan_.AddNamedFile(path);
    }
  }

  // The report cannot be written: nothing more is walked, scanned or written.
  void StopEverything() {
    stopped_ = true;
    scan_.Stop();
  }

  // The walk's side: files go to the scanners, failures take their place among them; the
  // walk ends once the report cannot be written.
  WalkState FileFound(const FoundFile& file) override {
    scan_.AddFoundFile(file);
    return WalkAnswer();
  }
  WalkState FolderFailed(const NativeString& folder, const SystemError& error) override {
    scan_.AddNote(FolderFailedNews{folder, error});
    return WalkAnswer();
  }
  WalkState FolderSkippedAsCycle(const NativeString& folder) override {
    scan_.AddNote(FolderCycleNews{folder});
    return WalkAnswer();
  }
  WalkState WalkAnswer() const { return stopped_ ? WalkState::kStop : WalkState::kContinue; }

  // On a worker: what is read of a bound file once its scan is complete (ReadBoundFile: its
  // facts, with --hash its hashes, taken beside the scan or else now, with --verify its
  // signatures); the file itself kept for its split or carve, or else the folder it was found
  // in, to open it again there.
  ScanNews AfterScan(ScannedFile& scanned, BlockBuffer& block) {
    ScannedNews news;
    news.path = std::move(scanned.path);
    news.scan = std::move(scanned.scan);
    news.name = std::move(scanned.name);
    news.piece = std::static_pointer_cast<const DiskPiece>(std::move(scanned.tag));
    std::unique_ptr<ReadableFile>& file = scanned.file;
    // A file is listed by its plain headers, or with --decode by one encoded image that holds.
    if (file != nullptr && !scanned.encoded_candidates.empty()) {
      ConfirmEncoded(*file, news.scan.length, scanned.encoded_candidates, signatures_, &news);
    }
    if (!Listed(news)) return news;
    if (file != nullptr) {
      BoundFileOptions read;
      read.hash = options_.hash;
      read.block = &block;
      read.hashed_beside = scanned.hashes ? &*scanned.hashes : nullptr;
      read.beside_error = scanned.hash_error;
      if (verifier_ != nullptr) read.verifier = [this](SystemError*) { return verifier_; };
      news.read = ReadBoundFile(*file, news.scan, read);
      if (!news.encoded.empty()) ReadEncoded(*file, options_.hash, verifier_, &news);
    }
    if (!options_.split_folder && !options_.carve_folder &&
        options_.jobs >= kRecordsOnWorkersFrom) {
      // Nothing is left for the delivery but to write: the record is made here.
      BoundFile bound = BoundOf(news, &news.failures);
      if (news.piece) PutPlace(*news.piece, &bound);
      news.record = report_->Record(bound);
      return news;
    }
    // A piece of a disk image cannot be opened again by its path: it is always kept.
    if (file != nullptr && (kept_open_.fetch_add(1) < kMostKeptOpen || news.piece)) {
      news.file = std::move(file);
    } else {
      if (file != nullptr) kept_open_.fetch_sub(1);
      news.folder = std::move(scanned.folder);
    }
    return news;
  }

  // A file by its plain headers, or with --decode by one encoded image; a piece of a disk
  // image by its own rule.
  static bool Listed(const ScannedNews& news) {
    if (news.piece) return PieceListed(*news.piece, news.scan) || !news.encoded.empty();
    return IsBound(news.scan.header_offsets) || !news.encoded.empty();
  }

  // A failure of a piece of a disk image names the piece first.
  static std::string Within(const ScannedNews& news) {
    if (!news.piece) return {};
    return filesystems::DescribePiece(news.piece->disk->listing, news.piece->piece, 0) + ": ";
  }

  // What the report is told of a listed file but its split and carve, and what failed of it.
  BoundFile BoundOf(ScannedNews& outcome, std::vector<std::string>* failures) const {
    BoundFile bound;
    bound.path = outcome.path;
    bound.size = outcome.scan.length;
    bound.offsets = outcome.scan.header_offsets;
    bound.hash = options_.hash;
    bound.verify = verifier_ != nullptr;
    if (outcome.read) TakeRead(std::move(*outcome.read), &bound, failures);
    bound.decode = options_.decode;
    bound.encoded = std::move(outcome.encoded);
    if (outcome.encoded_error.failed()) {
      failures->push_back("cannot read the encoded images: " + outcome.encoded_error.message);
    }
    return bound;
  }

  // In walk order, on this thread.
  void Deliver(ScanNews&& news) {
    progress_.Clear();
    if (const auto* failed = std::get_if<FolderFailedNews>(&news)) {
      Error(failed->folder, "cannot list the folder: " + failed->error.message);
      return;
    }
    if (const auto* disk = std::get_if<DiskErrorNews>(&news)) {
      Error(disk->image, disk->message);
      return;
    }
    if (const auto* cycle = std::get_if<FolderCycleNews>(&news)) {
      if (out_.failed()) return;
      report_->Note(cycle->folder, "not entered: a link back to a folder being walked");
      return;
    }
    ScannedNews& outcome = std::get<ScannedNews>(news);
    ++examined_;
    const ScanResult& scan = outcome.scan;
    // Listed: its record made on its worker (which took what Listed looks at), or made here.
    if (outcome.record) {
      ++bound_;
      report_->WriteRecord(*outcome.record);
      for (const std::string& failure : outcome.failures) {
        Error(outcome.path, Within(outcome) + failure);
      }
    } else if (Listed(outcome)) {
      ++bound_;
      std::vector<std::string> failures;
      std::vector<std::string> read_failures;
      BoundFile bound = BoundOf(outcome, &read_failures);
      bound.split = options_.split_folder.has_value();
      bound.carve = options_.carve_folder.has_value();
      ListedSource source = OpenListedSource(outcome);
      if (bound.split) {
        SplitListed(file_system_, *options_.split_folder, outcome, source, &bound, &failures);
      }
      failures.insert(failures.end(), read_failures.begin(), read_failures.end());
      if (bound.carve) {
        CarveListed(file_system_, *options_.carve_folder, outcome, source, &bound, &failures);
      }
      if (outcome.file) {
        outcome.file.reset();
        kept_open_.fetch_sub(1);
      }
      if (outcome.piece) PutPlace(*outcome.piece, &bound);
      report_->Bound(bound);
      for (const std::string& failure : failures) Error(outcome.path, Within(outcome) + failure);
    }
    if (scan.end != ScanEnd::kComplete) {
      Error(outcome.path, Within(outcome) + ScanFailureMessage(scan));
    }
  }

  void Error(const NativeString& path, const std::string& message) {
    if (out_.failed()) return;  // one message only: that the report was lost
    ++errors_;
    report_->Error(path, message);
  }

  const Options& options_;
  const Signatures& signatures_;
  const AuthenticodeVerifier* verifier_;  // with --verify
  PathList* paths_from_list_;             // --files-from, or none
  FileSystem& file_system_;
  Search search_{file_system_,
                 {.search_limit = options_.search_limit,
                  .multi_extension = options_.multi_extension,
                  .limits = {.one_file_system = options_.one_file_system,
                             .excluded_names = options_.excluded_names}},
                 *this};
  bool stopped_ = false;  // the report cannot be written
  Output out_;
  std::FILE* err_;
  bool close_out_;
  std::unique_ptr<Report> report_;
  ProgressLine progress_;
  std::int64_t examined_ = 0;
  std::int64_t bound_ = 0;
  std::int64_t errors_ = 0;
  std::atomic<int> kept_open_{0};  // bound files held open for their delivery
  OrderedScan<ScanNews> scan_;     // last: its threads stop before the rest goes
};

}  // namespace

// Each check comes before the Runner exists, so a wrong option ends the run with kUsageError
// before a file is scanned or the report begun.
int Run(const Options& options, FileSystem& file_system, const Streams& streams) {
  Signatures signatures;
  if (!LoadSignatureTable(file_system, options, streams.err, &signatures)) return kUsageError;
  if (options.split_folder && !IsWalkableFolder(file_system, *options.split_folder)) {
    UsageError(streams.err,
               "--split " + TerminalText(*options.split_folder) + ": not an existing folder");
    return kUsageError;
  }
  if (options.carve_folder && !IsWalkableFolder(file_system, *options.carve_folder)) {
    UsageError(streams.err,
               "--carve " + TerminalText(*options.carve_folder) + ": not an existing folder");
    return kUsageError;
  }
  // Stays null without --verify, which is how the Runner knows to leave signatures unchecked.
  std::unique_ptr<AuthenticodeVerifier> verifier;
  if (options.verify) {
    const NativeString roots = options.trust.value_or(NativeString());
    if (const SystemError error = CreateAuthenticodeVerifier(roots, &verifier); error.failed()) {
      // The message names the roots itself, and a name may hold what a terminal acts on.
      UsageError(streams.err, (options.trust ? "--trust: " : "--verify: ") +
                                  TerminalText(FromUtf8(error.message)));
      return kUsageError;
    }
  }
  // Opened after the other checks, so that none of their early returns has a stream to close.
  std::FILE* list = nullptr;
  if (options.files_from && *options.files_from != VERIDUNE_NATIVE("-")) {
    if (const SystemError error = OpenInputStream(*options.files_from, &list); error.failed()) {
      UsageError(streams.err,
                 "--files-from " + TerminalText(*options.files_from) + ": " + error.message);
      return kUsageError;
    }
  } else if (options.files_from) {
    list = streams.in;
  }
  std::optional<PathList> paths_from_list;
  if (list) paths_from_list.emplace(list, options.null_separated ? '\0' : '\n');
  // The Runner is a temporary, gone with its threads at the end of this statement, so nothing
  // still uses the list when it is closed below. The caller's own input stream is left open.
  const int status = Runner(options, file_system, signatures, verifier.get(), streams,
                            paths_from_list ? &*paths_from_list : nullptr)
                         .Run();
  if (list && list != streams.in) std::fclose(list);
  return status;
}

}  // namespace veridune::cli

#include "search/walk.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "search/native_path.h"

namespace veridune {
namespace {

bool EqualsIgnoringAsciiCase(const NativeString& text, const char* upper) {
  std::size_t i = 0;
  for (; upper[i] != '\0'; ++i) {
    if (i >= text.size()) return false;
    NativeChar ch = text[i];
    if (ch >= 'a' && ch <= 'z') ch = static_cast<NativeChar>(ch - 'a' + 'A');
    if (ch != static_cast<NativeChar>(upper[i])) return false;
  }
  return i == text.size();
}

class Walk {
 public:
  Walk(FileSystem& file_system, SearchState& state, WalkHandler& handler,
       const NativeString& pattern)
      : file_system_(file_system), state_(state), handler_(handler), pattern_(pattern) {}

  void Folder(const NativeString& folder) {
    const NativeString inside = WithSeparator(folder);
    FolderId id;
    const SystemError not_identified = file_system_.IdentifyFolder(inside, &id);
    const bool identified = !not_identified;
    // A file queued by the listing of subfolders has nothing to list; that is no failure.
    // A folder that vanished is not a file: its listing below fails and is reported.
    if (not_identified.kind == ErrorKind::kNotFound &&
        file_system_.Exists(WithoutTrailingSeparator(folder))) {
      return;
    }
    if (identified) {
      if (!root_volume_) root_volume_ = id.volume;
      if (!StaysOnVolume(state_.limits, *root_volume_, id)) return;
      // A link that leads back to a folder being walked would make the walk endless.
      if (std::find(chain_.begin(), chain_.end(), id) != chain_.end()) {
        handler_.FolderSkippedAsCycle(folder);
        return;
      }
      chain_.push_back(id);
    }
    WalkInside(folder);
    if (identified) chain_.pop_back();
  }

 private:
  // Files first, then the folders below in listing order; any error ends this folder only.
  void WalkInside(const NativeString& folder) {
    std::unique_ptr<FolderListing> listing;
    if (!Open(folder, pattern_, ListingKind::kFilesOnly, &listing)) return;
    NativeString name;
    bool have = listing->Next(&name);
    while (have) {
      const NativeString path = JoinPath(folder, name);
      if (PassesFilter(state_, path) && !IsExcludedName(state_.limits, name)) {
        ++state_.files_examined;
        handler_.ExamineFile(path, state_.files_examined, listing->LastIsPlainFile());
      }
      have = NextEntry(*listing, &name);
      if (state_.stop_confirmed) return;
    }
    if (Failed(folder, *listing)) return;

    std::vector<NativeString> queue;  // unbounded: a folder may hold any number of entries
    if (!Open(folder, VERIDUNE_NATIVE("*.*"), ListingKind::kEverything, &listing)) return;
    have = listing->Next(&name);
    while (have) {
      // A plain file would only be tried as a folder and passed over, at two lookups a file.
      if (name != VERIDUNE_NATIVE(".") && name != VERIDUNE_NATIVE("..") &&
          !listing->LastIsPlainFile() && !IsExcludedName(state_.limits, name)) {
        queue.push_back(WithSeparator(JoinPath(folder, name)));
      }
      have = NextEntry(*listing, &name);
      if (state_.stop_confirmed) return;
    }
    if (Failed(folder, *listing)) return;
    listing.reset();

    for (const NativeString& entry : queue) {
      if (state_.stop_confirmed) return;
      Folder(entry);
    }
  }

  // The step that closes the handling of every listing entry: the next name, then pending
  // events, then the stop question when a stop was requested and not yet confirmed.
  bool NextEntry(FolderListing& listing, NativeString* name) {
    const bool have = listing.Next(name);
    handler_.ProcessPendingEvents();
    if (state_.stop_requested && !state_.stop_confirmed) {
      if (handler_.AskStop()) {
        state_.stop_confirmed = true;
      } else {
        state_.stop_requested = false;
      }
    }
    return have;
  }

  bool Open(const NativeString& folder, const NativeString& pattern, ListingKind kind,
            std::unique_ptr<FolderListing>* listing) {
    const SystemError error = file_system_.ListFolder(folder, pattern, kind, listing);
    if (error) handler_.FolderFailed(folder, error);
    return !error;
  }

  bool Failed(const NativeString& folder, const FolderListing& listing) {
    const SystemError error = listing.error();
    if (error) handler_.FolderFailed(folder, error);
    return static_cast<bool>(error);
  }

  FileSystem& file_system_;
  SearchState& state_;
  WalkHandler& handler_;
  const NativeString pattern_;
  std::vector<FolderId> chain_;
  std::optional<std::uint64_t> root_volume_;  // the volume of the first folder identified
};

}  // namespace

void SearchFolder(FileSystem& file_system, SearchState& state, WalkHandler& handler,
                  const NativeString& folder, const NativeString& pattern) {
  Walk(file_system, state, handler, pattern).Folder(folder);
}

bool PassesFilter(const SearchState& state, const NativeString& path) {
  if (state.search_mode == kSearchAll) return true;
  const NativeString name = FilterNameOf(path);
  const std::size_t dot = name.rfind('.');
  const NativeString extension = dot == NativeString::npos ? NativeString() : name.substr(dot + 1);
  if (state.multi_extension == 1 && std::count(name.begin(), name.end(), '.') >= 2) return true;
  const bool exe = EqualsIgnoringAsciiCase(extension, "EXE");
  const bool dll = EqualsIgnoringAsciiCase(extension, "DLL");
  switch (state.search_mode) {
    case kSearchExe:
      return exe;
    case kSearchDll:
      return dll;
    case kSearchExeAndDll:
      return exe || dll;
    default:
      return false;
  }
}

}  // namespace veridune

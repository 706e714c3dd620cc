// The window's way into the core on Windows: the real file system, the folder walk, the
// scanner, the splitting and Explorer.
#pragma once

#include "detect/results_store.h"
#include "detect/signatures.h"
#include "platform/file_system.h"
#include "platform/launcher.h"
#include "ui/search_backend.h"

namespace veridune::ui {

class CoreBackend final : public SearchBackend {
 public:
  CoreBackend(FileSystem& file_system, const Signatures& signatures, Launcher& launcher,
              std::wstring program_folder)
      : file_system_(file_system),
        signatures_(signatures),
        launcher_(launcher),
        program_folder_(std::move(program_folder)) {}

  bool IsFolder(const std::wstring& path) override { return file_system_.IsFolder(path); }
  void SearchFolder(const std::wstring& folder, SearchState& state, SearchEvents& events) override;
  void ExamineFile(const std::wstring& path, std::int64_t files_examined,
                   SearchEvents& events) override;
  std::optional<std::uint64_t> FileLength(const std::wstring& path) override;
  std::wstring ThousandsSeparator() override;
  void OpenFolder(const std::wstring& folder) override;
  std::optional<std::wstring> Split(const std::wstring& path,
                                    const std::string& offsets_text) override;

 private:
  FileSystem& file_system_;
  const Signatures& signatures_;
  Launcher& launcher_;
  std::wstring program_folder_;
  // What one examination records before it is handed to the window's own list.
  ResultsStore scratch_;
  // Whether the file the walk hands over now was listed as a plain file.
  bool listed_plain_file_ = false;
};

}  // namespace veridune::ui

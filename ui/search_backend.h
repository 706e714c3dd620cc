// What the window asks of the core, in the window's text type. The real one wraps the file
// system, the walk, the scanner and the splitting; the tests fake it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "search/walk.h"

namespace veridune::ui {

// What a search tells the window: the walk's questions and the examination's news.
class SearchEvents {
 public:
  virtual ~SearchEvents() = default;
  // The walk found a file that passes the filter and counted it.
  virtual void FileFound(const std::wstring& path, std::int64_t files_examined) = 0;
  virtual void ProcessPendingEvents() = 0;
  virtual bool AskStop() = 0;

  // A file or folder could not be read or listed; the search goes on without it.
  virtual void CountFailure() = 0;

  virtual void ShowExamining(const std::wstring& path) = 0;
  virtual void ShowListed(const std::wstring& path, const std::string& offsets_text) = 0;
  virtual void ShowCount(std::int64_t files_examined) = 0;
  virtual void ProgressBegin() = 0;
  virtual void ProgressStep(std::int64_t step, std::int64_t steps) = 0;
  virtual void ProgressEnd() = 0;
};

class SearchBackend {
 public:
  virtual ~SearchBackend() = default;
  virtual bool IsFolder(const std::wstring& path) = 0;
  // Walks folder and every folder below it with the pattern "*.*".
  virtual void SearchFolder(const std::wstring& folder, SearchState& state,
                            SearchEvents& events) = 0;
  // Examines one file that the caller has counted.
  virtual void ExamineFile(const std::wstring& path, std::int64_t files_examined,
                           SearchEvents& events) = 0;
  virtual std::optional<std::uint64_t> FileLength(const std::wstring& path) = 0;
  virtual std::wstring ThousandsSeparator() = 0;
  virtual void OpenFolder(const std::wstring& folder) = 0;
  // Splits a listed file; on failure, the piece or folder concerned and the reason.
  virtual std::optional<std::wstring> Split(const std::wstring& path,
                                            const std::string& offsets_text) = 0;
};

}  // namespace veridune::ui

/*
 * Makes and removes the chain through NtCreateFile, which takes a name relative to an open folder
 * handle; only top is opened by its path. Making goes down with the handle of the last folder
 * made. Removal first collects a handle for each level, then deletes from the bottom up, each item
 * opened through its parent.
 */
#include <windows.h>
// After windows.h, whose types it uses.
#include <winternl.h>

#include <vector>

#include "tests/support/folder_chain.h"

namespace veridune::testing {
namespace {

constexpr ULONG kShare = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The one way below the path limits: a name inside a folder handle.
LONG Open(HANDLE root, const std::wstring& name, ACCESS_MASK access, ULONG disposition,
          ULONG options, HANDLE* handle) {
  // Length counts bytes, not characters, and no terminator is needed: 200 letters give 400. As a
  // USHORT it holds at most 65,535.
  UNICODE_STRING text;
  text.Buffer = const_cast<wchar_t*>(name.data());
  text.Length = text.MaximumLength = static_cast<USHORT>(name.size() * sizeof(wchar_t));
  OBJECT_ATTRIBUTES attributes;
  InitializeObjectAttributes(&attributes, &text, OBJ_CASE_INSENSITIVE, root, nullptr);
  IO_STATUS_BLOCK status_block;
  // Synchronous handles need SYNCHRONIZE access, and let WriteFile work without an OVERLAPPED. The
  // result is an NTSTATUS, negative on failure.
  return NtCreateFile(handle, access | SYNCHRONIZE, &attributes, &status_block, nullptr,
                      FILE_ATTRIBUTE_NORMAL, kShare, disposition,
                      options | FILE_SYNCHRONOUS_IO_NONALERT, nullptr, 0);
}

// Printed unsigned, so the status -1073741771 reads 3221225525 (0xC0000035).
bool Fail(const char* step, int level, LONG status, std::string* error) {
  *error = std::string(step) + " at level " + std::to_string(level) + ": status " +
           std::to_string(static_cast<unsigned long>(status));
  return false;
}

HANDLE OpenTop(const NativeString& top) {
  // CreateFileW opens a folder only with FILE_FLAG_BACKUP_SEMANTICS, and fails with
  // INVALID_HANDLE_VALUE, not null.
  return CreateFileW(top.c_str(), FILE_LIST_DIRECTORY | SYNCHRONIZE, kShare, nullptr, OPEN_EXISTING,
                     FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

}  // namespace

bool MakeFolderChain(const NativeString& top, const NativeString& name, int levels,
                     const NativeString& file_name, const std::string& bytes, std::string* error) {
  HANDLE folder = OpenTop(top);
  if (folder == INVALID_HANDLE_VALUE) return Fail("open", 0, GetLastError(), error);
  for (int level = 1; level <= levels; ++level) {
    HANDLE below;
    // FILE_CREATE makes and opens the folder in one call, and fails if the name is taken.
    const LONG status =
        Open(folder, name, FILE_LIST_DIRECTORY, FILE_CREATE, FILE_DIRECTORY_FILE, &below);
    CloseHandle(folder);
    if (status < 0) return Fail("create the folder", level, status, error);
    folder = below;
  }
  HANDLE file;
  const LONG status =
      Open(folder, file_name, GENERIC_WRITE, FILE_CREATE, FILE_NON_DIRECTORY_FILE, &file);
  CloseHandle(folder);
  if (status < 0) return Fail("create the file", levels, status, error);
  DWORD written = 0;
  const BOOL ok =
      WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  CloseHandle(file);
  return (ok && written == bytes.size()) || Fail("write", levels, GetLastError(), error);
}

void RemoveFolderChain(const NativeString& top, const NativeString& name,
                       const NativeString& file_name) {
  std::vector<HANDLE> chain{OpenTop(top)};
  if (chain.back() == INVALID_HANDLE_VALUE) return;
  while (true) {
    HANDLE below;
    // The first level that does not open ends the walk, so a chain made in part is removed too.
    if (Open(chain.back(), name, FILE_LIST_DIRECTORY, FILE_OPEN, FILE_DIRECTORY_FILE, &below) < 0) {
      break;
    }
    chain.push_back(below);
  }
  // Deleted as their handles close, the deepest first.
  HANDLE doomed;
  if (Open(chain.back(), file_name, DELETE, FILE_OPEN,
           FILE_NON_DIRECTORY_FILE | FILE_DELETE_ON_CLOSE, &doomed) >= 0) {
    CloseHandle(doomed);
  }
  while (true) {
    // Closed before its deletion is asked for: a folder goes only when its last handle closes, and
    // until then its parent is not empty. Once top is popped the loop ends, so top stays.
    CloseHandle(chain.back());
    chain.pop_back();
    if (chain.empty()) break;
    if (Open(chain.back(), name, DELETE, FILE_OPEN, FILE_DIRECTORY_FILE | FILE_DELETE_ON_CLOSE,
             &doomed) >= 0) {
      CloseHandle(doomed);
    }
  }
}

}  // namespace veridune::testing

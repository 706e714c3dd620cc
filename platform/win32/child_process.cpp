#include "platform/child_process.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <string>
#include <thread>

#include "platform/win32/command_line_quote.h"
#include "platform/win32/win32_error.h"

namespace veridune {
namespace {

constexpr std::size_t kMostErrorText = 1024;
// A served read of a block crosses in a few steps, not in many of 4 KiB each a switch
// between the processes.
constexpr DWORD kPipeBytes = 1 << 20;

DWORD MillisecondsTo(Deadline deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  return static_cast<DWORD>(std::clamp<std::int64_t>(left.count(), 0, 1 << 30));
}

SystemError TimedOut() { return {ErrorKind::kOther, kChildTookTooLong}; }

void CloseOne(HANDLE* handle) {
  if (*handle != nullptr && *handle != INVALID_HANDLE_VALUE) CloseHandle(*handle);
  *handle = nullptr;
}

// A pipe whose end of ours is overlapped, so that a read or write waits against a deadline
// (an anonymous pipe cannot be), and whose child's end is inheritable and synchronous, as a
// C runtime's standard stream expects.
SystemError MakePipe(bool child_writes, HANDLE* ours, HANDLE* childs) {
  static std::atomic<unsigned> made{0};
  const std::wstring name = L"\\\\.\\pipe\\veridune-child-" +
                            std::to_wstring(GetCurrentProcessId()) + L"-" +
                            std::to_wstring(made.fetch_add(1));
  const DWORD direction = child_writes ? PIPE_ACCESS_INBOUND : PIPE_ACCESS_OUTBOUND;
  *ours = CreateNamedPipeW(
      name.c_str(), direction | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
      PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, kPipeBytes,
      kPipeBytes, 0, nullptr);
  if (*ours == INVALID_HANDLE_VALUE) {
    *ours = nullptr;
    return WindowsError(GetLastError());
  }
  SECURITY_ATTRIBUTES inherited = {sizeof inherited, nullptr, TRUE};
  *childs = CreateFileW(name.c_str(), child_writes ? GENERIC_WRITE : GENERIC_READ, 0, &inherited,
                        OPEN_EXISTING, 0, nullptr);
  if (*childs == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    *childs = nullptr;
    CloseOne(ours);
    return WindowsError(code);
  }
  return SystemError::Ok();
}

// One overlapped transfer on a pipe of ours, waited for until the deadline; cancelled past it
// unless it completed meanwhile. *done 0 with no error: the child closed its end.
SystemError Transfer(HANDLE pipe, HANDLE event, bool write, std::uint8_t* bytes, std::size_t n,
                     Deadline deadline, DWORD* done) {
  *done = 0;
  OVERLAPPED overlapped = {};
  overlapped.hEvent = event;
  const DWORD ask = static_cast<DWORD>(std::min<std::size_t>(n, 1u << 30));
  const BOOL finished = write ? WriteFile(pipe, bytes, ask, nullptr, &overlapped)
                              : ReadFile(pipe, bytes, ask, nullptr, &overlapped);
  if (!finished && GetLastError() != ERROR_IO_PENDING) {
    const DWORD code = GetLastError();
    return code == ERROR_BROKEN_PIPE && !write ? SystemError::Ok() : WindowsError(code);
  }
  bool late = false;
  if (!finished && WaitForSingleObject(event, MillisecondsTo(deadline)) != WAIT_OBJECT_0) {
    CancelIoEx(pipe, &overlapped);
    late = true;
  }
  if (!GetOverlappedResult(pipe, &overlapped, done, TRUE)) {
    const DWORD code = GetLastError();
    if (code == ERROR_OPERATION_ABORTED && late) return TimedOut();
    return code == ERROR_BROKEN_PIPE && !write ? SystemError::Ok() : WindowsError(code);
  }
  return SystemError::Ok();
}

class Win32Child : public ChildProcess {
 public:
  Win32Child(HANDLE job, HANDLE process, HANDLE in, HANDLE out, HANDLE err)
      : job_(job), process_(process), in_(in), out_(out) {
    in_event_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    out_event_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // What it says on its standard error, gathered meanwhile; the pipe ends with the child.
    error_reader_ = std::thread([this, err] {
      char buffer[512];
      DWORD got = 0;
      while (ReadFile(err, buffer, sizeof buffer, &got, nullptr) && got > 0) {
        const std::size_t room = kMostErrorText - std::min(kMostErrorText, error_text_.size());
        error_text_.append(buffer, std::min<std::size_t>(room, got));
      }
      CloseHandle(err);
    });
  }
  ~Win32Child() override {
    if (process_ != nullptr) {
      Kill();
      (void)Wait();
    }
    CloseOne(&in_event_);
    CloseOne(&out_event_);
    // The job ends whatever it still holds as it closes (JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE).
    CloseOne(&job_);
  }

  SystemError Write(const std::uint8_t* bytes, std::size_t n, Deadline deadline) override {
    std::size_t done = 0;
    while (done < n) {
      DWORD wrote = 0;
      const SystemError error =
          Transfer(in_, in_event_, true, const_cast<std::uint8_t*>(bytes) + done, n - done,
                   deadline, &wrote);
      if (error.failed()) return error;
      done += wrote;
    }
    return SystemError::Ok();
  }

  SystemError Read(std::uint8_t* buffer, std::size_t n, std::size_t* got,
                   Deadline deadline) override {
    DWORD read_now = 0;
    const SystemError error = Transfer(out_, out_event_, false, buffer, n, deadline, &read_now);
    *got = error.failed() ? 0 : read_now;
    return error;
  }

  void Kill() override {
    if (process_ != nullptr) TerminateJobObject(job_, 1);
  }

  std::string Wait() override {
    if (process_ == nullptr) return ended_;
    CloseOne(&in_);
    CloseOne(&out_);
    WaitForSingleObject(process_, INFINITE);
    DWORD status = 0;
    if (!GetExitCodeProcess(process_, &status)) status = 1;
    CloseOne(&process_);
    if (error_reader_.joinable()) error_reader_.join();
    if (status == 0) return ended_;
    if (status >= 0xC0000000u) {
      char code[16];
      std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(status));
      ended_ = std::string("it was ended with status ") + code;
    } else {
      ended_ = "it exited with status " + std::to_string(status);
    }
    std::string line = error_text_.substr(0, error_text_.find_first_of("\r\n"));
    for (char& c : line) {
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
    }
    if (!line.empty()) ended_ += ": " + line;
    return ended_;
  }

 private:
  HANDLE job_;
  HANDLE process_;
  HANDLE in_;
  HANDLE out_;
  HANDLE in_event_ = nullptr;
  HANDLE out_event_ = nullptr;
  std::thread error_reader_;
  std::string error_text_;  // written by error_reader_ alone until it is joined
  std::string ended_;
};

// Its memory (committed, the nearest Windows has to an address space), its processor time, no
// process of its own, no error dialog, and its end with the job's last handle: the parent's.
SystemError MakeJob(const ChildLimits& limits, HANDLE* job) {
  *job = CreateJobObjectW(nullptr, nullptr);
  if (*job == nullptr) return WindowsError(GetLastError());
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION bounds = {};
  JOBOBJECT_BASIC_LIMIT_INFORMATION& basic = bounds.BasicLimitInformation;
  basic.LimitFlags = JOB_OBJECT_LIMIT_PROCESS_MEMORY | JOB_OBJECT_LIMIT_PROCESS_TIME |
                     JOB_OBJECT_LIMIT_ACTIVE_PROCESS | JOB_OBJECT_LIMIT_DIE_ON_UNHANDLED_EXCEPTION |
                     JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  basic.PerProcessUserTimeLimit.QuadPart =
      static_cast<LONGLONG>(limits.cpu_seconds) * 10'000'000;  // in 100 ns
  basic.ActiveProcessLimit = 1;
  bounds.ProcessMemoryLimit = static_cast<SIZE_T>(limits.memory_bytes);
  if (!SetInformationJobObject(*job, JobObjectExtendedLimitInformation, &bounds, sizeof bounds)) {
    const DWORD code = GetLastError();
    CloseOne(job);
    return WindowsError(code);
  }
  return SystemError::Ok();
}

// Everything StartChild makes until the child is handed over; whatever is left is closed.
struct Parts {
  HANDLE job = nullptr, process = nullptr, thread = nullptr;
  HANDLE in = nullptr, out = nullptr, err = nullptr;                    // ours
  HANDLE child_in = nullptr, child_out = nullptr, child_err = nullptr;  // the child's
  LPPROC_THREAD_ATTRIBUTE_LIST attributes = nullptr;
  ~Parts() {
    if (process != nullptr) TerminateProcess(process, 1);
    if (attributes != nullptr) DeleteProcThreadAttributeList(attributes);
    for (HANDLE* handle :
         {&thread, &process, &job, &in, &out, &err, &child_in, &child_out, &child_err}) {
      CloseOne(handle);
    }
  }
};

}  // namespace

NativeString ProgramFileName(const char* name) { return FromUtf8(name) + L".exe"; }

SystemError StartChild(const NativeString& program, const std::vector<NativeString>& arguments,
                       const ChildLimits& limits, std::unique_ptr<ChildProcess>* child) {
  Parts parts;
  SystemError error = MakeJob(limits, &parts.job);
  if (error.ok()) error = MakePipe(false, &parts.in, &parts.child_in);
  if (error.ok()) error = MakePipe(true, &parts.out, &parts.child_out);
  if (error.failed()) return error;
  SECURITY_ATTRIBUTES inherited = {sizeof inherited, nullptr, TRUE};
  if (!CreatePipe(&parts.err, &parts.child_err, &inherited, 0)) return WindowsError(GetLastError());
  SetHandleInformation(parts.err, HANDLE_FLAG_INHERIT, 0);

  // Only its three streams are inherited, whatever else of ours is inheritable.
  SIZE_T size = 0;
  InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  std::string attribute_bytes(size, '\0');
  auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attribute_bytes.data());
  if (!InitializeProcThreadAttributeList(attributes, 1, 0, &size))
    return WindowsError(GetLastError());
  parts.attributes = attributes;
  HANDLE streams[3] = {parts.child_in, parts.child_out, parts.child_err};
  if (!UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, streams,
                                 sizeof streams, nullptr, nullptr)) {
    return WindowsError(GetLastError());
  }
  STARTUPINFOEXW startup = {};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = parts.child_in;
  startup.StartupInfo.hStdOutput = parts.child_out;
  startup.StartupInfo.hStdError = parts.child_err;
  startup.lpAttributeList = attributes;
  std::wstring command_line = QuoteArgument(program);
  for (const NativeString& argument : arguments) command_line += L" " + QuoteArgument(argument);
  PROCESS_INFORMATION started = {};
  // Suspended until it is in its job, so that it runs nothing unbounded.
  if (!CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, TRUE,
                      CREATE_SUSPENDED | CREATE_NO_WINDOW | EXTENDED_STARTUPINFO_PRESENT, nullptr,
                      nullptr, &startup.StartupInfo, &started)) {
    return WindowsError(GetLastError());
  }
  parts.process = started.hProcess;
  parts.thread = started.hThread;
  if (!AssignProcessToJobObject(parts.job, parts.process)) return WindowsError(GetLastError());
  if (ResumeThread(parts.thread) == static_cast<DWORD>(-1)) return WindowsError(GetLastError());
  *child = std::make_unique<Win32Child>(parts.job, parts.process, parts.in, parts.out, parts.err);
  parts.job = parts.process = parts.in = parts.out = parts.err = nullptr;
  return SystemError::Ok();
}

}  // namespace veridune

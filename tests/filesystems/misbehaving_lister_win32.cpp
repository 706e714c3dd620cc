// A lister that misbehaves on purpose, for the Windows side of the child (the shell scripts
// of hostile_lister_test.cpp play it on Linux). Called as the lister is, MEMORY CPU [--serve]
// WHAT: WHAT says how it misbehaves, or what it reports of the job it runs in.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

void Say(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

// Whether it runs in a job, then the job's limits as the system reports them ("none" where
// it keeps none: Wine 8 takes them and reports zeros).
int TellJob() {
  BOOL in_job = FALSE;
  IsProcessInJob(GetCurrentProcess(), nullptr, &in_job);
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
  if (!in_job || !QueryInformationJobObject(nullptr, JobObjectExtendedLimitInformation, &limits,
                                            sizeof limits, nullptr)) {
    Say("no job");
    return 0;
  }
  const JOBOBJECT_BASIC_LIMIT_INFORMATION& basic = limits.BasicLimitInformation;
  const DWORD flags = basic.LimitFlags;
  if (flags == 0) {
    Say("in a job; limits: none");
    return 0;
  }
  Say("in a job; limits: memory " + std::to_string(limits.ProcessMemoryLimit) + ", seconds " +
      std::to_string(basic.PerProcessUserTimeLimit.QuadPart / 10'000'000) + ", processes " +
      std::to_string(basic.ActiveProcessLimit) + ", ends with its parent " +
      std::to_string((flags & JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE) != 0) + ", no error dialog " +
      std::to_string((flags & JOB_OBJECT_LIMIT_DIE_ON_UNHANDLED_EXCEPTION) != 0));
  return 0;
}

// Which of its handles it holds that the parent made inheritable: only its three streams.
int TellInherited(const wchar_t* handle_text) {
  const HANDLE handle = reinterpret_cast<HANDLE>(std::wcstoull(handle_text, nullptr, 16));
  DWORD flags = 0;
  Say(GetHandleInformation(handle, &flags) ? "inherited" : "not inherited");
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  if (argc < 4) return 2;
  const std::wstring what = argv[argc - 1];
  if (what == L"sleep") Sleep(INFINITE);
  if (what == L"flood") {
    static const char zeros[65536] = {};
    while (std::fwrite(zeros, 1, sizeof zeros, stdout) == sizeof zeros) {
    }
    return 0;
  }
  if (what == L"crash") {
    std::fputs("bad image\n", stderr);
    std::fflush(stderr);
    *static_cast<volatile int*>(nullptr) = 1;
  }
  if (what == L"exit") {
    std::fputs("no such image\r\nand more\n", stderr);
    return 3;
  }
  if (what == L"job") return TellJob();
  if (what.rfind(L"handle=", 0) == 0) return TellInherited(what.c_str() + 7);
  // Its first 3 MiB of input back, byte for byte.
  if (what == L"echo") {
    char buffer[4096];
    std::size_t left = 3 << 20;
    std::size_t n = 0;
    while (left > 0 && (n = std::fread(buffer, 1, std::min(sizeof buffer, left), stdin)) > 0) {
      std::fwrite(buffer, 1, n, stdout);
      left -= n;
    }
    return 0;
  }
  // Serving: the hello of a disk of 4096 bytes, then silence.
  if (what == L"hello-then-silence") {
    Say(std::string("VDFS\1\0\x10\0\0\0\0\0\0", 13));
    Sleep(INFINITE);
  }
  return 2;
}

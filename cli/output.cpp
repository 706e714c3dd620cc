#include "cli/output.h"

#include <string>

#include "cli/run.h"
#include "platform/output_stream.h"

namespace veridune::cli {

bool Output::Write(std::string_view text) {
  if (error_.ok()) error_ = WriteToStream(stream_, text);
  return error_.ok();
}

int Output::Finish(int status, std::FILE* err, bool close) {
  if (close) {
    const SystemError closed = CloseStream(stream_);
    if (error_.ok()) error_ = closed;
  }
  // grep and rg end so too: whoever closed the pipe has read all they wanted.
  if (error_.ok() || error_.kind == ErrorKind::kPipeClosed) return status;
  const std::string message =
      "veridune-cli: cannot write to standard output: " + error_.message + "\n";
  std::fwrite(message.data(), 1, message.size(), err);
  return kSomethingFailed;
}

}  // namespace veridune::cli

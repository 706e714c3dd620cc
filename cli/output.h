// Standard output as the report is written to it. Every write is checked; after the first that
// fails nothing more is written, and the run is to end at once: a reader that went away (a
// closed pipe, "| head -1") ends it quietly, any other failure is an error.
#pragma once

#include <cstdio>
#include <string_view>

#include "platform/system_error.h"

namespace veridune::cli {

class Output {
 public:
  explicit Output(std::FILE* stream) : stream_(stream) {}

  // Writes text whole; false when this write or an earlier one failed (then nothing is written).
  bool Write(std::string_view text);
  bool failed() const { return error_.failed(); }

  // The run is over: closes the stream when close is true (the program's own standard output),
  // checked like a write. Gives status when nothing failed or the reader went away; else says
  // so once on err ("veridune-cli: cannot write to standard output: ...") and gives 3.
  int Finish(int status, std::FILE* err, bool close);

 private:
  std::FILE* stream_;
  SystemError error_;
};

}  // namespace veridune::cli

// The optional signature file (PEHeader.ini): extra rows for the signature table.
#pragma once

#include <string_view>

#include "detect/signatures.h"
#include "platform/file_system.h"

namespace veridune {

// Reads the signature lines of the "[PE_Header]" section and hands every valid one to
// AddSignature, in file order. The section starts at the first line that begins with
// "[PE_Header]" (any case) and is never left; the first empty line after its start ends the
// reading. Lines may end in CR LF, LF or CR.
//
// Returns the error that kept the file from being opened or read; rows added before a read
// failed stay in the table.
SystemError LoadSignatures(FileSystem& file_system, const NativeString& path,
                           Signatures& signatures);

// Incremental form of the same rules, fed the file's bytes in any pieces.
class SignatureFileReader {
 public:
  explicit SignatureFileReader(Signatures& signatures) : signatures_(signatures) {}
  void Feed(std::string_view bytes);
  // The last line may lack a line end.
  void Finish();
  // True once the end of the section has been read: further bytes change nothing.
  bool done() const { return done_; }

 private:
  void HandleLine(std::string_view line);

  Signatures& signatures_;
  std::string line_;
  bool in_section_ = false;
  bool done_ = false;
  bool after_cr_ = false;
};

}  // namespace veridune

/*
 * Turns the results of scanning, reading and splitting a bound file into the report's fields and
 * sentences. The message functions build their text from a failure's step or a scan's end, while
 * TakeRead moves the facts, hashes and signatures into the BoundFile and appends a sentence for
 * what failed.
 */
#include "cli/bound_record.h"

#include <utility>

#include "cli/terminal_text.h"

namespace veridune::cli {

std::string SplitFailureMessage(const SplitFailure& failure, const std::string& verb) {
  const std::string name = TerminalText(failure.name);
  const std::string reason = failure.error.message;
  std::string message = "cannot " + verb + ": ";
  switch (failure.step) {
    case SplitStep::kCreateFolder:
      return message + "cannot create the folder " + name + ": " + reason;
    case SplitStep::kOpenSource:
      return message + "cannot open the file: " + reason;
    case SplitStep::kSourceChanged:
      // The steps that break, rather than return, can leave a part-written piece, which is named
      // after the switch.
      message += "the file changed since the search";
      break;
    case SplitStep::kCreatePiece:
      return message + "cannot create the piece " + name + ": " + reason;
    case SplitStep::kCopyPiece:
      message += reason;
      break;
  }
  if (failure.incomplete) message += "; the piece " + name + " is incomplete";
  return message;
}

SplitResult NotOpened(const NativeString& source, const SystemError& error) {
  SplitResult result;
  result.failure = SplitFailure{SplitStep::kOpenSource, source, error};
  return result;
}

std::string ScanFailureMessage(const ScanResult& scan) {
  switch (scan.end) {
    case ScanEnd::kReadFailed:
      return "read failed: " + scan.error.message;
    case ScanEnd::kNotOpened:  // the system's reason says it all: "No such file or directory"
    case ScanEnd::kComplete:
      break;
  }
  return scan.error.message;
}

void TakeRead(BoundFileReport read, BoundFile* bound, std::vector<std::string>* failures) {
  if (read.facts) {
    FileImages images;
    images.images = std::move(*read.facts);
    if (read.hashes) {
      images.sha256 = read.hashes->whole;
      images.image_sha256 = std::move(read.hashes->images);
    }
    bound->images = std::move(images);
  }
  // Needs both the request and a result.
  bound->hashed = bound->hash && read.hashes.has_value();
  if (read.facts_error.failed()) {
    // A failure to read the facts is told alone; one in hashing is added when the facts were read.
    failures->push_back("cannot read the images' facts: " + read.facts_error.message);
  } else if (bound->hash && read.hashes_error.failed()) {
    failures->push_back("cannot hash: " + read.hashes_error.message);
  }
  if (!read.signatures) return;
  // Sized for every image first, so index k stays that of the image even when a failure below
  // leaves the rest empty.
  bound->signatures.resize(read.signatures->size());
  for (std::size_t k = 0; k < read.signatures->size(); ++k) {
    SignatureCheck& check = (*read.signatures)[k];
    if (check.error.failed()) {
      failures->push_back("cannot check the signatures: " + check.error.message);
      return;
    }
    bound->signatures[k] = std::move(check.signatures);
  }
}

}  // namespace veridune::cli

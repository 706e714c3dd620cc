/*
 * Reads a bound file in up to three steps: the facts of its images, then on request the hashes,
 * then the signatures. The later steps work from the facts, so a failure there ends the run, while
 * failed hashes still leave the signatures to be checked. With a stop flag, file reads go through
 * a StoppableFile, and the signature loop also tests the flag itself. Bytes still held by the
 * scan's block replace file reads until the hash step.
 */
#include "image/bound_file.h"

#include <memory>
#include <utility>

#include "detect/stoppable_file.h"

namespace veridune {
namespace {

constexpr char kStopped[] = "stopped";

bool Stopped(const BoundFileOptions& options) {
  return options.stop != nullptr && options.stop->load();
}

// Facts, from the bytes the block holds of the file when it does.
SystemError ReadFacts(ReadableFile& file, BytesFile* held, const ScanResult& scan,
                      std::vector<ImageFacts>* facts) {
  // Held bytes are taken straight from memory, past the stop wrapper, so this branch does not fail
  // merely because stop was raised.
  return held != nullptr
             ? ReadImageFactsInMemory(held->bytes(), scan.length, scan.header_offsets, facts)
             : ReadImageFacts(file, scan.length, scan.header_offsets, facts);
}

SystemError ReadHashes(ReadableFile& file, std::uint64_t length,
                       const std::vector<ImageFacts>& facts, const BoundFileOptions& options,
                       BoundFileHashes* hashes) {
  // A failure beside the scan is final: the file is not read again to make up for it.
  if (options.beside_error.failed()) return options.beside_error;
  FileImages images;
  images.images = facts;
  SystemError error;
  if (options.hashed_beside != nullptr) {
    error = TakeHashes(*options.hashed_beside, &images);
  } else if (options.block != nullptr) {
    error = HashImages(file, length, &images, *options.block);
  } else {
    BlockBuffer block;
    error = HashImages(file, length, &images, block);
  }
  // Written only on success, so a failed step leaves the caller's hashes as they were.
  if (error.ok()) *hashes = {images.sha256, std::move(images.image_sha256)};
  return error;
}

std::vector<SignatureCheck> CheckEverySignature(ReadableFile& file,
                                                const std::vector<ImageFacts>& facts,
                                                const BoundFileOptions& options) {
  // One slot an image, so checks[k] belongs to facts[k]. An image that is unsigned, or whose
  // is_signed is unknown, keeps an empty slot.
  std::vector<SignatureCheck> checks(facts.size());
  const AuthenticodeVerifier* verifier = nullptr;
  SystemError no_verifier;
  bool asked = false;
  for (std::size_t k = 0; k < facts.size(); ++k) {
    if (!facts[k].is_signed.value_or(false)) continue;
    // Tested before each signed image: after a stop the remaining ones carry an error instead of
    // looking unsigned, and no verifier is asked for.
    if (Stopped(options)) {
      checks[k].error = {ErrorKind::kOther, kStopped};
      continue;
    }
    // A separate flag, because null is a valid answer: it is remembered, and its error given to
    // each signed image, without asking again.
    if (!asked) {
      verifier = options.verifier(&no_verifier);
      asked = true;
    }
    if (verifier == nullptr) {
      checks[k].error = no_verifier;
    } else {
      checks[k] = CheckSignatures(file, facts[k], *verifier);
    }
  }
  return checks;
}

}  // namespace

SignatureCheck CheckSignatures(ReadableFile& file, const ImageFacts& image,
                               const AuthenticodeVerifier& verifier) {
  SignatureCheck check;
  if (image.is_signed.value_or(false)) {
    check.error = CheckImageSignatures(file, image, verifier, &check.signatures);
  }
  return check;
}

BoundFileReport ReadBoundFile(ReadableFile& file, const ScanResult& scan,
                              const BoundFileOptions& options) {
  std::optional<StoppableFile> stoppable;
  if (options.stop != nullptr) stoppable.emplace(file, *options.stop, kStopped);
  // May refer into stoppable, which therefore has to live until the last step is done.
  ReadableFile& source = stoppable ? static_cast<ReadableFile&>(*stoppable) : file;
  // Held only until the block is next read into: by the hashes, which come after the facts and
  // before the signatures, so the signatures read it only when nothing is hashed.
  BytesFile* held = options.block != nullptr ? options.block->Held(file) : nullptr;

  BoundFileReport report;
  std::vector<ImageFacts> facts;
  report.facts_error = ReadFacts(source, held, scan, &facts);
  if (report.facts_error.failed()) return report;
  report.facts = std::move(facts);
  if (options.step_done) options.step_done(report, BoundFileStep::kFacts);

  if (options.hash) {
    // Dropped even when the digests come from hashed_beside and the block is not read into; the
    // signatures then read source.
    held = nullptr;
    BoundFileHashes hashes;
    report.hashes_error = ReadHashes(source, scan.length, *report.facts, options, &hashes);
    if (report.hashes_error.ok()) report.hashes = std::move(hashes);
    if (options.step_done) options.step_done(report, BoundFileStep::kHashes);
  }

  if (options.verifier) {
    // The held bytes are read as the file is: the stop still applies to them.
    std::optional<StoppableFile> held_stoppable;
    if (held != nullptr && options.stop != nullptr) {
      held_stoppable.emplace(*held, *options.stop, kStopped);
    }
    ReadableFile& checked = held_stoppable    ? static_cast<ReadableFile&>(*held_stoppable)
                            : held != nullptr ? static_cast<ReadableFile&>(*held)
                                              : source;
    report.signatures = CheckEverySignature(checked, *report.facts, options);
  }
  return report;
}

}  // namespace veridune

// What is read of a bound file after its scan: the facts of its images, on request their
// hashes and the signatures of its signed images. One function for every display (the CLI's
// workers, the window's properties box and its list file) and every kind of ReadableFile: a
// file on disk, its bytes held by the block its scan read them into, or any other view.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "detect/block_buffer.h"
#include "detect/scanner.h"
#include "image/file_images.h"
#include "image/image_facts.h"
#include "image/signature_check.h"
#include "platform/authenticode.h"
#include "platform/file_system.h"

namespace veridune {

// The signatures of one image: none when it has no certificate table (every image that is no
// PE), or when they could not be read (error).
struct SignatureCheck {
  std::optional<ImageSignatures> signatures;
  SystemError error;
};

// The digests of the whole file and of each image's bytes (ImageFacts::offset to end), one an
// image in offset order.
struct BoundFileHashes {
  Sha256Digest whole{};
  std::vector<Sha256Digest> images;
};

struct BoundFileReport {
  // The facts, in offset order; none when they could not be read (facts_error), and then
  // nothing further is read.
  std::optional<std::vector<ImageFacts>> facts;
  SystemError facts_error;
  // Asked for (BoundFileOptions::hash) and the facts read: the hashes, or why they could not be
  // taken.
  std::optional<BoundFileHashes> hashes;
  SystemError hashes_error;
  // Asked for (a verifier given) and the facts read: one an image, in the facts' order. Each
  // image is checked on its own; a failed read of one leaves the next checked.
  std::optional<std::vector<SignatureCheck>> signatures;
};

// Where the signatures are checked: asked for at the first signed image, so that a display
// that makes its verifier on first use makes none for a file with no signature. A null answer
// gives every signed image why_not as its error.
using VerifierSource = std::function<const AuthenticodeVerifier*(SystemError* why_not)>;

enum class BoundFileStep { kFacts, kHashes };

struct BoundFileOptions {
  bool hash = false;
  VerifierSource verifier;  // none: the signatures are not checked
  // Raised from another thread: every read fails from then on (StoppableFile), so that the
  // step reading lets go of the file at its next block, and no signature is checked after.
  const std::atomic<bool>* stop = nullptr;
  // The block the file's scan read it into, if any: the bytes it still holds of the file
  // (BlockBuffer::Held) are read from there rather than from the file, and the hashes are
  // read into it. Without one, a block is made for the hashes.
  BlockBuffer* block = nullptr;
  // The hashes taken beside the scan, from the blocks it read (cli/hash_beside_scan.h): taken
  // from there (TakeHashes) rather than by reading the file again; beside_error: why taking
  // them failed, reported as the hashes' error.
  const FileHashes* hashed_beside = nullptr;
  SystemError beside_error;
  // Told, on the reading thread, once the facts are read and once the hashes are taken (when
  // asked for), with what is read so far: a display that shows each step as it ends.
  std::function<void(const BoundFileReport&, BoundFileStep)> step_done;
};

// Reads what the options ask of the file scan found bound: the first scan.length bytes of
// file, with the headers at scan.header_offsets (a complete scan's; a display that reads a
// listed file again gives what its search found). A file that ends before scan.length has
// changed since, and is an error (kOther) of the step that finds it.
BoundFileReport ReadBoundFile(ReadableFile& file, const ScanResult& scan,
                              const BoundFileOptions& options);

// The check ReadBoundFile makes of each image: none for an image that is not signed.
SignatureCheck CheckSignatures(ReadableFile& file, const ImageFacts& image,
                               const AuthenticodeVerifier& verifier);

}  // namespace veridune

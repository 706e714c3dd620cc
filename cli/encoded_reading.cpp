#include "cli/encoded_reading.h"

#include <memory>
#include <utility>

#include "decode/encoded_view.h"
#include "decode/placement.h"
#include "image/bound_file.h"

namespace veridune::cli {

// On a worker: the finders' candidates confirmed through their decoded views, read from the
// file (the worker's block still holds the file's own bytes, which ReadBoundFile reads).
void ConfirmEncoded(ReadableFile& file, std::uint64_t length,
                    const std::vector<decode::EncodedCandidate>& candidates,
                    const Signatures& signatures, ScannedNews* news) {
  BlockBuffer block;
  std::vector<decode::EncodedImage> images;
  news->encoded_error =
      decode::ConfirmCandidates(file, length, candidates, signatures, block, &images);
  for (decode::EncodedImage& image : images) news->encoded.push_back({std::move(image)});
}

// On a worker, after the plain images: each encoded image's place among them, and its
// decoded image read through its view as a file (ReadBoundFile): its facts, with --hash its
// hash, with --verify its signatures.
void ReadEncoded(ReadableFile& file, bool hash, const AuthenticodeVerifier* verifier,
                 ScannedNews* news) {
  static const std::vector<ImageFacts> kNone;
  const std::vector<ImageFacts>& plain =
      news->read && news->read->facts ? *news->read->facts : kNone;
  for (EncodedFound& found : news->encoded) {
    found.where = decode::PlaceSpan(plain, found.image.span);
    std::unique_ptr<ReadableFile> view;
    std::uint64_t view_length = 0;
    SystemError error =
        decode::OpenEncodedView(file, news->scan.length, found.image.candidate, &view);
    if (error.ok() && view == nullptr) error = {ErrorKind::kOther, "the file changed"};
    if (error.ok()) error = view->Length(&view_length);
    if (error.ok()) {
      BoundFileOptions read;
      read.hash = hash;
      if (verifier != nullptr) read.verifier = [verifier](SystemError*) { return verifier; };
      ScanResult at_m;
      at_m.header_offsets = {0};
      at_m.length = view_length;
      BoundFileReport report = ReadBoundFile(*view, at_m, read);
      error = report.facts_error.failed() ? report.facts_error : report.hashes_error;
      if (report.facts && !report.facts->empty()) found.image.facts = (*report.facts)[0];
      if (report.hashes && !report.hashes->images.empty()) {
        found.sha256 = report.hashes->images[0];
      }
      if (report.signatures && !report.signatures->empty()) {
        SignatureCheck& check = (*report.signatures)[0];
        if (check.error.failed() && error.ok()) error = check.error;
        found.signatures = std::move(check.signatures);
      }
    }
    if (error.failed() && news->encoded_error.ok()) news->encoded_error = error;
  }
}

}  // namespace veridune::cli

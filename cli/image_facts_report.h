// The image facts as the two reports write them: names, the JSON of an image, the text lines.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "cli/report.h"
#include "image/image_facts.h"
#include "image/image_names.h"
#include "image/signature_check.h"
#include "platform/sha256.h"

namespace veridune::cli {

// {offset, format, signature, machine, kind, subsystem, dotnet, signed, certificate_table,
// timestamp, size, truncated, placement, inside, overlay}; what does not apply is null.
// PutFacts adds "sha256" with --hash and "authenticode" (null unless the image's signatures
// were checked).
nlohmann::ordered_json ImageJson(const ImageFacts& image);

// The "authenticode" object of a signed image: what its signatures cover and each result.
nlohmann::ordered_json SignaturesJson(const ImageSignatures& signatures);

// What a bound record gains: "images" (null when the facts could not be read), with --hash
// "sha256" beside it and in each image (null when the hashes could not be taken), and
// "carved" with --carve.
void PutFacts(nlohmann::ordered_json& record, const BoundFile& file);

// The text report's lines for header k: its offset, then its facts when known, its hash with
// --hash and its signatures when checked, at most 100 columns wide.
std::string HeaderLines(const BoundFile& file, std::size_t k);
// "  sha256:  ..." of the whole file with --hash, or nothing.
std::string FileHashLine(const BoundFile& file);
// "  carved:  N" and the files, with --carve.
std::string CarvedLines(const BoundFile& file);

}  // namespace veridune::cli

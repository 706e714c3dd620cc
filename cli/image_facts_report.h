// The image facts as the two reports write them: names, the JSON of an image, the text lines.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

#include "cli/report.h"
#include "detect/image_facts.h"
#include "detect/image_names.h"
#include "platform/sha256.h"

namespace veridune::cli {

// {offset, format, signature, machine, kind, subsystem, dotnet, signed, certificate_table,
// timestamp, size, truncated, placement, inside, overlay, sha256}; what does not apply is null.
nlohmann::ordered_json ImageJson(const ImageFacts& image, const Sha256Digest& sha256);

// What a bound record gains: "sha256" and "images" (both null when the facts could not be
// read), and "carved" with --carve.
void PutFacts(nlohmann::ordered_json& record, const BoundFile& file);

// The text report's lines for header k: its offset, then its facts and hash when known, at
// most 100 columns wide.
std::string HeaderLines(const BoundFile& file, std::size_t k);
// "  sha256:  ..." of the whole file, or nothing.
std::string FileHashLine(const BoundFile& file);
// "  carved:  N" and the files, with --carve.
std::string CarvedLines(const BoundFile& file);

}  // namespace veridune::cli

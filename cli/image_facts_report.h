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

// {offset, format, signature, machine, kind, subsystem, dotnet, signed, timestamp, size,
// truncated, placement, inside, overlay}; what does not apply is null.
nlohmann::ordered_json ImageJson(const ImageFacts& image);

// What a bound record gains: "images" (null when the facts could not be read), with --hash
// "sha256" beside it and in each image (null when the hashes could not be taken), and
// "carved" with --carve.
void PutFacts(nlohmann::ordered_json& record, const BoundFile& file);

// The text report's lines for header k: its offset, then its facts when known, and its hash
// with --hash, at most 100 columns wide.
std::string HeaderLines(const BoundFile& file, std::size_t k);
// "  sha256:  ..." of the whole file with --hash, or nothing.
std::string FileHashLine(const BoundFile& file);
// "  carved:  N" and the files, with --carve.
std::string CarvedLines(const BoundFile& file);

}  // namespace veridune::cli

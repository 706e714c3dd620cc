/*
 * Reads a signature blob and those nested in it depth first, ReadOne filling each result, and
 * settles the time a chain is judged at.
 */
#include "platform/authenticode.h"

#include <ctime>

namespace veridune {

const char* TimeSourceName(TimeSource source) {
  switch (source) {
    case TimeSource::kNone:
      return "none";
    case TimeSource::kCountersignature:
      return "countersignature";
    case TimeSource::kRfc3161:
      return "rfc3161";
  }
  return "";
}

void RecordSigningTime(const TimestampReading& reading, DecodedSignature* result) {
  result->timestamp_problem = reading.problem;
  if (reading.source != TimeSource::kNone) {
    result->time_source = reading.source;
    result->signing_time = reading.time;
  }
  // A held time of 0 still counts, since the optional is tested and not its value.
  result->checked_at = result->signing_time.value_or(static_cast<std::int64_t>(std::time(nullptr)));
}

void NestingVerifier::Decode(const std::uint8_t* der, std::size_t n,
                             std::vector<DecodedSignature>* signatures) const {
  DecodeAt(der, n, 0, signatures);
}

void NestingVerifier::DecodeAt(const std::uint8_t* der, std::size_t n, int nesting,
                               std::vector<DecodedSignature>* signatures) const {
  // Every level appends to the same vector, so this bounds the whole recursion; results the caller
  // left in it count too.
  if (signatures->size() >= kMaxSignatures) return;
  DecodedSignature result;
  result.nesting = nesting;
  std::vector<std::vector<std::uint8_t>> nested;
  ReadOne(der, n, &result, &nested);
  signatures->push_back(std::move(result));
  // At nesting 2 the blob itself is still recorded, but blobs found in it are dropped.
  if (nesting >= kMaxNesting) return;
  for (const auto& blob : nested) DecodeAt(blob.data(), blob.size(), nesting + 1, signatures);
}

}  // namespace veridune

/*
 * Holds what the platforms' decoders share: the names of time sources, the choice of the time to
 * check a chain at, and the walk through nested signatures, which leaves reading each blob to a
 * callback.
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
  result->checked_at = result->signing_time.value_or(static_cast<std::int64_t>(std::time(nullptr)));
}

void DecodeNested(const std::uint8_t* der, std::size_t n, const ReadOneSignature& read_one,
                  std::vector<DecodedSignature>* signatures, int nesting) {
  if (signatures->size() >= kMaxSignatures) return;
  DecodedSignature result;
  result.nesting = nesting;
  std::vector<std::vector<std::uint8_t>> nested;
  read_one(der, n, &result, &nested);
  // Stored before the recursion, so a parent precedes its nested results and counts towards the
  // limit first.
  signatures->push_back(std::move(result));
  // At depth 2 the nested blobs have been collected but are not followed.
  if (nesting >= kMaxNesting) return;
  for (const auto& blob : nested) {
    DecodeNested(blob.data(), blob.size(), read_one, signatures, nesting + 1);
  }
}

}  // namespace veridune

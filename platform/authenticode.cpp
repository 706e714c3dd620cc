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

}  // namespace veridune

// The Windows verifier's timestamp step: the unsigned attributes of the message's signer, its
// nested signatures and the first of its timestamps (an RFC 3161 token, then a
// countersignature) whose own signature holds.
#pragma once

#include "platform/win32/crypt32_message.h"

#include "platform/authenticode.h"

namespace veridune::crypt32 {

// Appends the nested signatures' blobs to nested (at most kMaxSignatures).
TimestampReading ReadTimestamps(const Crypt32& c, const Message& message,
                                std::vector<Bytes>* nested);

}  // namespace veridune::crypt32

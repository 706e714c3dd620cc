// With --decode, on the worker that scanned a file: its finders' candidates confirmed, and each
// encoded image read through its decoded view as any file is read after its scan.
#pragma once

#include <cstdint>
#include <vector>

#include "cli/scan_news.h"
#include "decode/encoding.h"
#include "detect/signatures.h"
#include "platform/authenticode.h"
#include "platform/file_system.h"

namespace veridune::cli {

// The candidates of the first length bytes of file that hold, into news->encoded in file
// order; a read that failed is news->encoded_error.
void ConfirmEncoded(ReadableFile& file, std::uint64_t length,
                    const std::vector<decode::EncodedCandidate>& candidates,
                    const Signatures& signatures, ScannedNews* news);

// Each of news->encoded placed among the plain images read (news->read) and read through its
// view (ReadBoundFile): its facts, with hash its SHA-256, with a verifier its signatures. The
// first failure is news->encoded_error.
void ReadEncoded(ReadableFile& file, bool hash, const AuthenticodeVerifier* verifier,
                 ScannedNews* news);

}  // namespace veridune::cli

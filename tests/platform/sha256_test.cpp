// The platform's SHA-256 against the test vectors of FIPS 180-2 (and NIST's examples).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "platform/sha256.h"

namespace veridune {
namespace {

// Feeds the text to one hash in pieces of at most chunk bytes, the last one shorter when the
// division leaves a rest: 1000000 bytes by 63 end in a piece of 1. Empty text makes no Update call
// at all. The chunk must be above zero, or the loop would never advance.
std::string HashOf(const std::string& text, std::size_t chunk) {
  Sha256 hash;
  for (std::size_t at = 0; at < text.size(); at += chunk) {
    const std::size_t n = std::min(chunk, text.size() - at);
    hash.Update(reinterpret_cast<const std::uint8_t*>(text.data()) + at, n);
  }
  return HexDigest(hash.Finish());
}

// The lengths try the padding, which needs at least 9 bytes after the message: 56 bytes leave only
// 8 in their 64-byte block, so a second block follows, while 1000000 bytes fill 15625 blocks
// exactly and the padding gets one of its own.
TEST(Sha256Test, StandardVectorsWhateverTheChunks) {
  const struct {
    std::string message;
    const char* digest;
  } kVectors[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqr"
       "lmnopqrsmnopqrstnopqrstu",
       "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
      {std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const auto& vector : kVectors) {
    // Around the 64-byte block: single bytes, pieces that straddle the block boundaries, whole
    // blocks, and 1048576, which takes even the longest message in one call.
    for (const std::size_t chunk :
         {std::size_t{1}, std::size_t{63}, std::size_t{64}, std::size_t{1} << 20}) {
      // Only the million-byte message is this long; it would cost a million Update calls.
      if (chunk == 1 && vector.message.size() > 10000) continue;
      EXPECT_EQ(HashOf(vector.message, chunk), vector.digest)
          << vector.message.substr(0, 20) << " in chunks of " << chunk;
    }
  }
}

// The two lifetimes overlap on purpose: the second hash finishes while the first holds unfinished
// input, so state shared between them would spoil one digest or the other.
TEST(Sha256Test, HashesAreIndependentOfOneAnother) {
  Sha256 first;
  Sha256 second;
  const std::uint8_t abc[] = {'a', 'b', 'c'};
  first.Update(abc, 3);
  EXPECT_EQ(HexDigest(second.Finish()),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(HexDigest(first.Finish()),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

// Asking for a digest midway must leave the running state as it was; padding added to that state
// would change each later digest.
TEST(Sha256Test, DigestSoFarIsThePrefixsAndTheHashGoesOn) {
  const std::string message = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(message.data());
  Sha256 hash;
  EXPECT_EQ(HexDigest(hash.DigestSoFar()),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  hash.Update(bytes, 3);
  EXPECT_EQ(HexDigest(hash.DigestSoFar()),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // Only the remaining 53 bytes go in, yet the digest expected is that of all 56.
  hash.Update(bytes + 3, message.size() - 3);
  EXPECT_EQ(HexDigest(hash.Finish()),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
}

// The other algorithms a signature may name, on FIPS 180-2's "abc" and an empty message.
TEST(DigestTest, EveryAlgorithmGivesItsStandardDigest) {
  const struct {
    DigestAlgorithm algorithm;
    const char* abc;
    const char* empty;
  } kVectors[] = {
      {DigestAlgorithm::kSha1, "a9993e364706816aba3e25717850c26c9cd0d89d",
       "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {DigestAlgorithm::kSha256, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad",
       "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {DigestAlgorithm::kSha384,
       "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca134c"
       "8"
       "25a7",
       "38b060a751ac96384cd9327eb1b1e36a21fdb71114be07434c0cc7bf63f6e1da274edebfe76f65fbd51ad2f1489"
       "8"
       "b95b"},
      {DigestAlgorithm::kSha512,
       "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3f"
       "e"
       "ebbd454d4423643ce80e2a9ac94fa54ca49f",
       "cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce47d0d13c5d85f2b0ff8318d2877"
       "e"
       "ec2f63b931bd47417a81a538327af927da3e"},
      {DigestAlgorithm::kMd5, "900150983cd24fb0d6963f7d28e17f72",
       "d41d8cd98f00b204e9800998ecf8427e"},  // RFC 1321
  };
  const std::uint8_t abc[] = {'a', 'b', 'c'};
  for (const auto& vector : kVectors) {
    Digest hash(vector.algorithm);
    // Finished without any Update, which stands for the empty message.
    EXPECT_EQ(LowerHex(hash.Finish()), vector.empty) << DigestName(vector.algorithm);
    Digest so_far(vector.algorithm);
    so_far.Update(abc, 1);
    so_far.Update(abc + 1, 2);
    // DigestSoFar gets a bare pointer, so the buffer must already have the algorithm's length.
    // LowerHex then covers all of it, 20 bytes giving 40 digits for SHA-1, so a wrong length fails
    // the comparison too.
    std::vector<std::uint8_t> prefix(DigestLength(vector.algorithm));
    so_far.DigestSoFar(prefix.data());
    EXPECT_EQ(LowerHex(prefix), vector.abc) << DigestName(vector.algorithm);
    // The same digest again shows that DigestSoFar left the hash able to finish.
    EXPECT_EQ(LowerHex(so_far.Finish()), vector.abc) << DigestName(vector.algorithm);
  }
}

}  // namespace
}  // namespace veridune

// The platform's SHA-256 against the test vectors of FIPS 180-2 (and NIST's examples).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "platform/sha256.h"

namespace veridune {
namespace {

std::string HashOf(const std::string& text, std::size_t chunk) {
  Sha256 hash;
  for (std::size_t at = 0; at < text.size(); at += chunk) {
    const std::size_t n = std::min(chunk, text.size() - at);
    hash.Update(reinterpret_cast<const std::uint8_t*>(text.data()) + at, n);
  }
  return HexDigest(hash.Finish());
}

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
    for (const std::size_t chunk :
         {std::size_t{1}, std::size_t{63}, std::size_t{64}, std::size_t{1} << 20}) {
      if (chunk == 1 && vector.message.size() > 10000) continue;
      EXPECT_EQ(HashOf(vector.message, chunk), vector.digest)
          << vector.message.substr(0, 20) << " in chunks of " << chunk;
    }
  }
}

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

TEST(Sha256Test, DigestSoFarIsThePrefixsAndTheHashGoesOn) {
  const std::string message = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(message.data());
  Sha256 hash;
  EXPECT_EQ(HexDigest(hash.DigestSoFar()),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  hash.Update(bytes, 3);
  EXPECT_EQ(HexDigest(hash.DigestSoFar()),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  hash.Update(bytes + 3, message.size() - 3);
  EXPECT_EQ(HexDigest(hash.Finish()),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
}

}  // namespace
}  // namespace veridune

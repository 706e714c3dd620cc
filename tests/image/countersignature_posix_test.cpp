// An Authenticode countersignature (the timestamp of older signers), which osslsigncode makes
// only with a timestamp server: added here with libcrypto to the expired signer's fixture, as
// the test authority's TSA signing the signer's signature value at a time within the signer's
// validity. osslsigncode's verify judges the result too.
#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "image/signature_check.h"
#include "tests/support/temp_folder.h"

namespace veridune {
namespace {

constexpr std::int64_t kWithinValidity = 1625097600;  // 2021-07-01, the expired signer's year

// An empty result means that the variable is not set, and the test then skips itself.
std::string Folder() {
  const char* folder = std::getenv("VERIDUNE_SIGNED_FIXTURES");
  return folder != nullptr ? folder : "";
}

// Reads one PEM object with the libcrypto reader passed in, so that certificates and keys share
// this code. It returns null if the file cannot be opened or parsed; the caller frees the result.
template <typename T>
T* ReadPem(const std::string& path, T* (*read)(BIO*, T**, pem_password_cb*, void*)) {
  BIO* bio = BIO_new_file(path.c_str(), "r");
  T* value = bio != nullptr ? read(bio, nullptr, nullptr, nullptr) : nullptr;
  BIO_free(bio);
  return value;
}

// Writes four bytes, lowest first, over existing ones; at + 4 must not go past the end.
void PutLe(std::vector<std::uint8_t>& bytes, std::uint64_t at, std::uint32_t value) {
  for (int k = 0; k < 4; ++k) bytes[at + k] = static_cast<std::uint8_t>(value >> (8 * k));
}

// The PE checksum of a file whose checksum field is at the given offset: osslsigncode 2.5
// refuses a file whose checksum is stale.
std::uint32_t PeChecksum(const std::vector<std::uint8_t>& file, std::uint64_t field) {
  std::uint64_t sum = 0;
  for (std::size_t at = 0; at < file.size(); at += 2) {
    // The field's own two words are left out, since the sum cannot cover itself. This relies on
    // the field lying at an even offset.
    if (at == field || at == field + 2) continue;
    // In a file of odd length the last byte counts as the low half of a word whose high half is
    // zero.
    sum += file[at] | (at + 1 < file.size() ? file[at + 1] << 8 : 0);
    // Folds the carry back into 16 bits: 0xFFFF + 2 = 0x10001 becomes 2.
    sum = (sum & 0xFFFF) + (sum >> 16);
  }
  sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<std::uint32_t>(sum + file.size());
}

// The signed file with its signer's signature countersigned at the given time.
std::vector<std::uint8_t> Countersigned(const std::vector<std::uint8_t>& file,
                                        const CertificateTable& layout, std::int64_t at) {
  // The first 8 bytes of the entry are its header (length, revision, type), and the DER follows.
  // Parsing moves this pointer, and the padding after the DER is ignored.
  const std::uint8_t* der = file.data() + layout.offset + 8;
  PKCS7* message = d2i_PKCS7(nullptr, &der, layout.size - 8);
  X509* tsa = ReadPem<X509>(Folder() + "/ca/tsa.cert.pem", PEM_read_bio_X509);
  EVP_PKEY* key = ReadPem<EVP_PKEY>(Folder() + "/ca/tsa.key.pem", PEM_read_bio_PrivateKey);
  EXPECT_TRUE(message != nullptr && tsa != nullptr && key != nullptr);
  // EXPECT_TRUE does not stop the function, so it returns here, and the caller takes the empty
  // result as the failure.
  if (message == nullptr || tsa == nullptr || key == nullptr) return {};
  // The signer still belongs to the message: what is added to it below is encoded with the
  // message, and it is not freed on its own.
  PKCS7_SIGNER_INFO* signer = sk_PKCS7_SIGNER_INFO_value(PKCS7_get_signer_info(message), 0);

  PKCS7_SIGNER_INFO* counter = PKCS7_SIGNER_INFO_new();
  EXPECT_EQ(PKCS7_SIGNER_INFO_set(counter, tsa, key, EVP_sha256()), 1);
  PKCS7_add_signed_attribute(counter, NID_pkcs9_contentType, V_ASN1_OBJECT,
                             OBJ_nid2obj(NID_pkcs7_data));
  PKCS7_add_signed_attribute(counter, NID_pkcs9_signingTime, V_ASN1_UTCTIME,
                             ASN1_UTCTIME_set(nullptr, static_cast<time_t>(at)));
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // What is hashed is the signer's signature value, not the file. This ties the countersignature
  // to that one signature.
  EVP_Digest(ASN1_STRING_get0_data(signer->enc_digest), ASN1_STRING_length(signer->enc_digest),
             digest, &length, EVP_sha256(), nullptr);
  ASN1_OCTET_STRING* octets = ASN1_OCTET_STRING_new();
  ASN1_OCTET_STRING_set(octets, digest, static_cast<int>(length));
  PKCS7_add_signed_attribute(counter, NID_pkcs9_messageDigest, V_ASN1_OCTET_STRING, octets);
  // Signing comes after all three attributes are added, because the signature is made over them.
  EXPECT_EQ(PKCS7_SIGNER_INFO_sign(counter), 1);

  unsigned char* encoded = nullptr;
  const int encoded_length = i2d_PKCS7_SIGNER_INFO(counter, &encoded);
  // The signer info is already encoded, so its DER is wrapped as it stands and marked as a
  // sequence. The attribute then takes over the string, which is why it is not freed here.
  ASN1_STRING* sequence = ASN1_STRING_new();
  ASN1_STRING_set(sequence, encoded, encoded_length);
  OPENSSL_free(encoded);
  // This goes among the unsigned attributes, which the signer's own signature does not cover, so
  // that signature remains good.
  PKCS7_add_attribute(signer, NID_pkcs9_countersignature, V_ASN1_SEQUENCE, sequence);
  // The authority's certificate travels in the message, where a verifier can find it to check the
  // countersignature.
  PKCS7_add_certificate(message, tsa);

  unsigned char* blob = nullptr;
  const int blob_length = i2d_PKCS7(message, &blob);
  // Keeps everything before the old table and drops the rest, so the table has to be the last
  // thing in the file. Its offset stays the same.
  std::vector<std::uint8_t> out(file.begin(),
                                file.begin() + static_cast<std::ptrdiff_t>(layout.offset));
  // As osslsigncode writes an entry: its length counts the padding.
  std::vector<std::uint8_t> entry(8, 0);
  entry.insert(entry.end(), blob, blob + blob_length);
  // Rounds up to a multiple of 8, as the table's entries are aligned: 1009 bytes become 1016.
  entry.resize((entry.size() + 7) / 8 * 8, 0);
  PutLe(entry, 0, static_cast<std::uint32_t>(entry.size()));
  entry[5] = 0x02;  // revision 2.0
  entry[6] = 0x02;  // PKCS_SIGNED_DATA
  out.insert(out.end(), entry.begin(), entry.end());
  // The directory entry holds the offset and then the size, 4 bytes each; only the size has
  // changed.
  PutLe(out, layout.directory_offset + 4, static_cast<std::uint32_t>(entry.size()));
  // Has to come last, as the checksum also covers the new table and the directory size just
  // written.
  PutLe(out, layout.checksum_offset, PeChecksum(out, layout.checksum_offset));
  OPENSSL_free(blob);
  // The signer info and the message hold their own references to the key and the certificate, so
  // the ones read here are still released separately.
  PKCS7_SIGNER_INFO_free(counter);
  EVP_PKEY_free(key);
  X509_free(tsa);
  PKCS7_free(message);
  return out;
}

// Checks the image at offset 0 against the fixtures' own root. The result is empty if the image is
// not signed.
std::optional<ImageSignatures> Check(const NativeString& path, std::uint64_t length) {
  std::unique_ptr<AuthenticodeVerifier> verifier;
  EXPECT_TRUE(CreateAuthenticodeVerifier(FromUtf8(Folder() + "/root.pem"), &verifier).ok());
  std::unique_ptr<ReadableFile> file;
  EXPECT_TRUE(RealFileSystem().OpenForReading(path, &file).ok());
  std::optional<ImageSignatures> signatures;
  EXPECT_TRUE(CheckImageSignatures(*file, length, 0, *verifier, &signatures).ok());
  return signatures;
}

TEST(CountersignatureTest, ATimeFromTheCountersignatureMakesAnExpiredSignerValid) {
  if (Folder().empty()) GTEST_SKIP() << "VERIDUNE_SIGNED_FIXTURES is not set";
  const NativeString expired = FromUtf8(Folder() + "/expired.exe");
  std::ifstream in(expired, std::ios::binary);
  if (!in) GTEST_SKIP() << "no signed fixtures";
  const std::vector<std::uint8_t> file((std::istreambuf_iterator<char>(in)), {});
  const auto before = Check(expired, file.size());
  ASSERT_TRUE(before.has_value());
  // The baseline: without a countersignature the signer counts as expired, so a valid result below
  // can only come from the added time.
  ASSERT_EQ(before->signatures.at(0).status, SignatureStatus::kExpired);

  testing::TempFolder folder;
  const struct {
    const char* name;
    std::int64_t at;
    SignatureStatus status;
  } kCases[] = {
      {"within.exe", kWithinValidity, SignatureStatus::kValid},
      {"after.exe", kWithinValidity + 365 * 86400, SignatureStatus::kExpired},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // Each case starts again from the original file, so a copy carries just one countersignature.
    const std::vector<std::uint8_t> countersigned = Countersigned(file, before->table, c.at);
    ASSERT_FALSE(countersigned.empty());
    const NativeString path = folder.Write(c.name, countersigned);
    const auto after = Check(path, countersigned.size());
    ASSERT_TRUE(after.has_value());
    const SignatureResult& result = after->signatures.at(0);
    EXPECT_EQ(result.status, c.status) << result.reason << "; " << result.timestamp_problem;
    // This holds for the late case too: its time is accepted as proven, and it is that time, a
    // year on, that finds the signer expired.
    EXPECT_EQ(result.time_source, TimeSource::kCountersignature);
    EXPECT_EQ(result.signing_time, c.at);
    EXPECT_EQ(result.checked_at, c.at);
    // The image digest leaves out the checksum, the directory entry and the table, the only parts
    // that were rewritten.
    EXPECT_EQ(result.image_digest, before->signatures.at(0).image_digest);
    // osslsigncode, which reads countersignatures too, agrees.
    const std::string command = "osslsigncode verify -CAfile '" + Folder() +
                                "/root.pem' -TSA-CAfile '" + Folder() + "/root.pem' -in '" +
                                folder.path().string() + "/" + c.name + "' >/dev/null 2>&1";
    EXPECT_EQ(std::system(command.c_str()) == 0, c.status == SignatureStatus::kValid);
  }

  // A countersignature over another signature value gives no time.
  std::vector<std::uint8_t> other = Countersigned(file, before->table, kWithinValidity);
  const CertificateTable& layout = before->table;
  ASSERT_GT(other.size(), layout.offset + 64);
  // The countersigned copy's signature value lies in the table; flip a byte of its signer's
  // signature value by finding the expired file's own value there.
  const std::uint8_t* der = file.data() + layout.offset + 8;
  PKCS7* message = d2i_PKCS7(nullptr, &der, layout.size - 8);
  ASSERT_NE(message, nullptr);
  const ASN1_OCTET_STRING* value =
      sk_PKCS7_SIGNER_INFO_value(PKCS7_get_signer_info(message), 0)->enc_digest;
  // The countersignature holds only a hash of this value, so the match is the signer's own copy.
  // The search has to finish before the message is freed, since the value points into it.
  const auto found = std::search(other.begin() + static_cast<std::ptrdiff_t>(layout.offset),
                                 other.end(), ASN1_STRING_get0_data(value),
                                 ASN1_STRING_get0_data(value) + ASN1_STRING_length(value));
  PKCS7_free(message);
  ASSERT_NE(found, other.end());
  // One bit changes inside the value while its length stays, so the table still parses and only
  // the signatures stop matching.
  found[10] ^= 1;
  const NativeString path = folder.Write("other.exe", other);
  const auto changed = Check(path, other.size());
  ASSERT_TRUE(changed.has_value());
  const SignatureResult& result = changed->signatures.at(0);
  EXPECT_EQ(result.status, SignatureStatus::kBadSignature);
  // The countersignature itself is intact but was made over the old value, so its time must not be
  // used.
  EXPECT_EQ(result.time_source, TimeSource::kNone);
  EXPECT_EQ(result.timestamp_problem, "the countersignature is not over this signature");
}

}  // namespace
}  // namespace veridune

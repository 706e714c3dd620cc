/*
 * Writes what is known of a file's images as JSON records and as indented text for a terminal.
 * Both forms are built from the same facts, hashes and signature results, and plain and encoded
 * images share their helpers. In JSON a value that is not known is mostly a null under its key, so
 * the records keep their shape; in text it is mostly left out. Text lines are gathered as parts
 * and then wrapped, with further lines starting at a common column. No state is kept between
 * calls.
 */
#include "cli/image_facts_report.h"

#include <algorithm>
#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <vector>

#include "cli/json_path.h"
#include "cli/terminal_text.h"
#include "decode/byte_transform.h"
#include "platform/digest.h"

namespace veridune::cli {
namespace {

using json = nlohmann::ordered_json;

constexpr std::size_t kColumns = 100;
constexpr std::size_t kFactsColumn = 24;  // where the facts start, after the offset

std::string OffsetText(std::uint64_t offset) {
  // Room for the longest case: 20 decimal digits, 4 characters of " (0x", 16 hex digits, the
  // bracket and the terminator make 42.
  char text[48];
  std::snprintf(text, sizeof text, "%" PRIu64 " (0x%" PRIX64 ")", offset, offset);
  return text;
}

template <typename T>
json OrNull(const std::optional<T>& value) {
  // Keeps a known false or 0 apart from an unknown value, which becomes null.
  return value ? json(*value) : json(nullptr);
}

// Parts joined by ", " onto lines of at most kColumns, continuation lines at the facts column.
std::string Wrap(const std::string& head, const std::vector<std::string>& parts) {
  // Breaks fall between parts, so a long part stays whole. With 95 characters on the line, ",
  // signed" would make 103, so "signed" moves to the next line. The indent counts towards the
  // width.
  std::string text = head;
  std::size_t line_start = 0;
  for (std::size_t k = 0; k < parts.size(); ++k) {
    const std::string piece = k == 0 ? parts[k] : ", " + parts[k];
    if (k > 0 && text.size() - line_start + piece.size() > kColumns) {
      text += ",\n";
      line_start = text.size();
      text += std::string(kFactsColumn, ' ') + parts[k];
    } else {
      text += piece;
    }
  }
  return text + "\n";
}

// For fields where an empty string means that there is nothing to tell.
json TextOrNull(const std::string& text) { return text.empty() ? json(nullptr) : json(text); }

json CertificateJson(const CertificateFacts& certificate) {
  // A list made up of pairs that each begin with a string becomes a JSON object, with its keys in
  // this order.
  return {{"subject", certificate.subject},
          {"issuer", certificate.issuer},
          {"serial", certificate.serial},
          {"thumbprint_sha256", certificate.thumbprint},
          {"not_before", UtcTimeText(certificate.not_before)},
          {"not_after", UtcTimeText(certificate.not_after)}};
}

// A default json() is null, so each key is present whatever the result holds.
json SignatureJson(const SignatureResult& result) {
  json record;
  record["status"] = SignatureStatusName(result.status);
  record["reason"] = TextOrNull(result.reason);
  record["entry"] = result.entry;
  record["nesting"] = result.nesting;
  record["digest_algorithm"] = result.algorithm ? json(DigestName(*result.algorithm)) : json();
  record["signed_digest"] = TextOrNull(result.signed_digest);
  record["image_digest"] = TextOrNull(result.image_digest);
  record["signer"] = result.signer ? CertificateJson(*result.signer) : json();
  record["signing_time"] = result.signing_time ? json(UtcTimeText(*result.signing_time)) : json();
  record["time_source"] =
      result.time_source == TimeSource::kNone ? json() : json(TimeSourceName(result.time_source));
  record["timestamp_problem"] = TextOrNull(result.timestamp_problem);
  // checked_at is written just when a chain was checked; otherwise its value is not shown as a
  // time.
  record["chain_checked_at"] = result.chain_checked ? json(UtcTimeText(result.checked_at)) : json();
  return record;
}

// A name from a certificate or a reason from a library, as a terminal may show it.
std::string Shown(const std::string& text) { return TerminalText(FromUtf8(text)); }

// Where the table lies and what it covers are the facts' lines above (CertificateLine).
std::string SignatureLines(const ImageSignatures& found) {
  // One wrapped entry for each signature, in the order found. Parts that are absent are skipped
  // rather than written as unknown.
  const std::string indent(kFactsColumn, ' ');
  std::string text;
  for (const SignatureResult& result : found.signatures) {
    std::vector<std::string> parts;
    parts.push_back(SignatureStatusName(result.status));
    if (!result.reason.empty()) parts.push_back("reason: " + Shown(result.reason));
    if (result.algorithm) parts.push_back(DigestName(*result.algorithm));
    if (result.signer) {
      const CertificateFacts& signer = *result.signer;
      // The common name is preferred for its brevity; a certificate without one shows its full
      // subject, and likewise its issuer below.
      parts.push_back("signer " +
                      Shown(signer.subject_cn.empty() ? signer.subject : signer.subject_cn));
      parts.push_back("issuer " +
                      Shown(signer.issuer_cn.empty() ? signer.issuer : signer.issuer_cn));
      parts.push_back("serial " + Shown(signer.serial));
      parts.push_back("thumbprint " + signer.thumbprint);
    }
    if (result.signing_time) {
      parts.push_back(
          "signed " + UtcTimeText(*result.signing_time) + " by " +
          (result.time_source == TimeSource::kRfc3161 ? "RFC 3161 timestamp" : "countersignature"));
    }
    if (!result.timestamp_problem.empty()) {
      parts.push_back("timestamp not used (" + Shown(result.timestamp_problem) + ")");
    }
    if (result.chain_checked) parts.push_back("chain checked at " + UtcTimeText(result.checked_at));
    // Text tells just whether a signature is nested; how deep is in the JSON record's "nesting".
    text += Wrap(indent + (result.nesting > 0 ? "nested signature: " : "signature: "), parts);
  }
  return text;
}

json CertificateTableJson(const std::optional<CertificateTable>& table) {
  // No table gives null, not an empty object.
  if (!table) return nullptr;
  json record;
  record["offset"] = table->offset;
  record["size"] = table->size;
  record["belongs_to"] = CertificateOwnerName(table->owner);
  record["covers"] = json::array({table->covered_begin, table->covered_end});
  return record;
}

}  // namespace

json SignaturesJson(const ImageSignatures& found) {
  json record;
  record["signed_from"] = found.table.covered_begin;
  record["signed_to"] = found.table.covered_end;
  record["table_offset"] = found.table.offset;
  record["table_size"] = found.table.size;
  // Starts as an array so that an empty list is written as [] and not as null.
  json results = json::array();
  for (const SignatureResult& result : found.signatures) results.push_back(SignatureJson(result));
  record["signatures"] = results;
  return record;
}

// Keys appear in the output in the order they are set here. EncodedJson copies this record as
// well, so a key added here also appears for encoded images.
json ImageJson(const ImageFacts& image) {
  json record;
  record["offset"] = image.offset;
  record["format"] = FormatName(image.format);
  // The header's own signature text, given for formats without a name of their own here;
  // signatures that were checked go under "authenticode".
  record["signature"] = image.format == ImageFormat::kOther && !image.signature.empty()
                            ? json(image.signature)
                            : json(nullptr);
  record["machine"] = image.machine ? json(MachineName(*image.machine)) : json(nullptr);
  record["kind"] = image.kind ? json(KindName(*image.kind)) : json(nullptr);
  record["subsystem"] = image.subsystem ? json(SubsystemName(image)) : json(nullptr);
  record["dotnet"] = OrNull(image.dotnet);
  record["signed"] = OrNull(image.is_signed);
  record["certificate_table"] = CertificateTableJson(image.certificate_table);
  record["timestamp"] = OrNull(image.timestamp);
  record["size"] = OrNull(image.size);
  record["truncated"] = image.truncated;
  record["placement"] = PlacementName(image.placement);
  record["inside"] = OrNull(image.inside);
  record["overlay"] = OrNull(image.overlay);
  return record;
}

// Adds to a record its caller has begun. Keys for options not asked for are left out, while
// "images" is always set, to null when the facts were not read.
void PutFacts(json& record, const BoundFile& file) {
  // Not asked for: no key. Asked for and not taken: null.
  if (file.hash)
    record["sha256"] = file.hashed && file.images ? json(HexDigest(file.images->sha256)) : json();
  if (file.images) {
    json images = json::array();
    for (std::size_t k = 0; k < file.images->images.size(); ++k) {
      json image = ImageJson(file.images->images[k]);
      if (file.hash) {
        // Relies on image_sha256 being as long as images, in the same order, once hashed is true.
        image["sha256"] = file.hashed ? json(HexDigest(file.images->image_sha256[k])) : json();
      }
      // signatures may be shorter than images or hold gaps; both give null, which a reader can
      // tell from a check that found an empty list.
      const bool checked = k < file.signatures.size() && file.signatures[k].has_value();
      image["authenticode"] = checked ? SignaturesJson(*file.signatures[k]) : json();
      images.push_back(std::move(image));
    }
    record["images"] = images;
  } else {
    record["images"] = nullptr;
  }
  if (file.decode) {
    // An empty array says that decoding was asked for and found nothing.
    json encoded = json::array();
    for (const EncodedFound& found : file.encoded) encoded.push_back(EncodedJson(found, file.hash));
    record["encoded"] = encoded;
  }
  if (file.carve) PutPaths(record, "carved", file.carved);
}

namespace {

// Two lines at the facts column: where the certificate table lies, then whose it is and what a
// signature in it covers.
std::string CertificateLine(const std::optional<CertificateTable>& table) {
  // An empty string adds no line, so LinesUnder can append the result unconditionally.
  if (!table) return "";
  std::string whose;
  // Without a default, a compiler can warn when an owner is added and has no wording.
  switch (table->owner) {
    case CertificateOwner::kImage:
      whose = "signing the image";
      break;
    case CertificateOwner::kFile:
      whose = "signing the file as a whole";
      break;
    case CertificateOwner::kNeither:
      whose = "within the image's own bytes";
      break;
    case CertificateOwner::kHeaders:
      whose = "inside the image's headers";
      break;
    case CertificateOwner::kPastEnd:
      whose = "past the end of the file";
      break;
  }
  const std::string indent(kFactsColumn, ' ');
  return Wrap(indent, {"certificate table at " + OffsetText(table->offset),
                       WithThousandsSeparators(table->size) + " bytes"}) +
         Wrap(indent, {whose, "from " + WithThousandsSeparators(table->covered_begin) + " to " +
                                  WithThousandsSeparators(table->covered_end)});
}

}  // namespace

namespace {

// The facts of a header's line: what it is, its size, where it lies, its marks.
std::vector<std::string> FactParts(const ImageFacts& image, Placement placement,
                                   const std::optional<std::uint64_t>& inside) {
  // Builds the first part as one phrase, such as "PE32 x86 GUI exe", leaving out what is unknown.
  // Placement comes as an argument because an encoded image's place in the file is not the one in
  // its own facts.
  std::string name = FormatName(image.format);
  if (image.format == ImageFormat::kOther && !image.signature.empty()) {
    name += " " + image.signature;
  }
  if (image.machine) name += " " + MachineName(*image.machine);
  if (image.subsystem) {
    const std::string subsystem = SubsystemName(image);
    name += " " + (subsystem == "gui" ? std::string("GUI") : subsystem);
  }
  if (image.kind) name += " " + KindName(*image.kind);
  std::vector<std::string> parts = {name};
  parts.push_back(image.size ? WithThousandsSeparators(*image.size) + " bytes" : "size unknown");
  if (image.truncated) parts.push_back("truncated");
  // Without a known container the placement's plain name is written instead.
  if (placement == Placement::kInside && inside) {
    parts.push_back("inside " + OffsetText(*inside));
  } else {
    parts.push_back(PlacementName(placement));
  }
  return parts;
}

// What follows a header's line: its certificate table, its hash, its signatures.
std::string LinesUnder(const ImageFacts& image, const std::optional<Sha256Digest>& sha256,
                       const std::optional<ImageSignatures>& signatures) {
  std::string text = CertificateLine(image.certificate_table);
  if (sha256) text += std::string(kFactsColumn, ' ') + "sha256 " + HexDigest(*sha256) + "\n";
  if (signatures) text += SignatureLines(*signatures);
  return text;
}

}  // namespace

std::string HeaderLines(const BoundFile& file, std::size_t k) {
  const std::string offset = "    " + OffsetText(file.offsets[k]);
  // Facts are used just when they exist for this header and carry its offset; otherwise the line
  // shows the offset alone.
  if (!file.images || k >= file.images->images.size() ||
      file.images->images[k].offset != file.offsets[k]) {
    return offset + "\n";
  }
  const ImageFacts& image = file.images->images[k];
  std::vector<std::string> parts = FactParts(image, image.placement, image.inside);
  // An unknown overlay and an empty one both leave the part out.
  if (image.overlay.value_or(0) > 0) {
    parts.push_back("overlay " + WithThousandsSeparators(*image.overlay) + " bytes");
  }
  if (image.dotnet.value_or(false)) parts.push_back(".NET");
  if (image.is_signed.value_or(false)) parts.push_back("signed");
  const std::string head =
      offset +
      std::string(offset.size() + 2 <= kFactsColumn ? kFactsColumn - offset.size() : 2, ' ');
  std::optional<Sha256Digest> sha256;
  if (file.hashed) sha256 = file.images->image_sha256[k];
  std::optional<ImageSignatures> signatures;
  // Headers past the end of signatures were not checked and get no signature lines.
  if (k < file.signatures.size()) signatures = file.signatures[k];
  return Wrap(head, parts) + LinesUnder(image, sha256, signatures);
}

namespace {

// A key is given for the byte transforms that have one; a text encoding's (base64's place in
// its group) is no key.
bool Keyed(const decode::Encoding& encoding) {
  // A byte transform with an empty key counts as having none.
  return decode::IsBinaryMethod(encoding.method) && !encoding.key.empty();
}

}  // namespace

std::string EncodedLines(const EncodedFound& found, bool hash) {
  const decode::EncodedImage& encoded = found.image;
  const ImageFacts& image = encoded.facts;
  std::string method = decode::MethodName(encoded.candidate.encoding.method);
  // toupper is undefined for negative values, which a plain char may hold, hence the cast to
  // unsigned char.
  for (char& c : method) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (Keyed(encoded.candidate.encoding)) method += " " + LowerHex(encoded.candidate.encoding.key);
  std::vector<std::string> parts = FactParts(image, found.where.placement, found.where.inside);
  if (image.dotnet.value_or(false)) parts.push_back(".NET");
  if (image.is_signed.value_or(false)) parts.push_back("signed");
  // The offset is that of the encoded bytes in the file. The facts follow the method directly,
  // without padding, and continuation lines still start at the facts column.
  const std::string head =
      "    encoded at " + OffsetText(encoded.span.offset) + "  " + method + ": ";
  return Wrap(head, parts) +
         LinesUnder(image, hash ? found.sha256 : std::nullopt, found.signatures);
}

nlohmann::ordered_json EncodedJson(const EncodedFound& found, bool hash) {
  const decode::EncodedImage& encoded = found.image;
  const decode::Encoding& encoding = encoded.candidate.encoding;
  json record;
  record["offset"] = encoded.span.offset;
  record["encoding"] = {{"method", decode::MethodName(encoding.method)},
                        {"key", Keyed(encoding) ? json(LowerHex(encoding.key)) : json(nullptr)},
                        {"encoded_size", encoded.span.size}};
  // Held in a named variable because items() refers to it: a temporary would be gone before the
  // loop ran.
  const json image = ImageJson(encoded.facts);
  for (const auto& [key, value] : image.items()) {
    // The image's offset counts from the start of its decoded view and would overwrite the file
    // offset set above.
    if (key != "offset") record[key] = value;
  }
  // Must follow the loop, which copied the values from the decoded view. Assigning to an existing
  // key replaces its value and keeps its place in the order.
  record["placement"] = PlacementName(found.where.placement);
  record["inside"] = OrNull(found.where.inside);
  record["overlay"] = nullptr;
  if (hash) record["sha256"] = found.sha256 ? json(HexDigest(*found.sha256)) : json();
  record["authenticode"] = found.signatures ? SignaturesJson(*found.signatures) : json();
  return record;
}

std::string FileHashLine(const BoundFile& file) {
  // The digest is stored with the images, so both must be there before it is read.
  if (!file.hashed || !file.images) return "";
  return "  sha256:  " + HexDigest(file.images->sha256) + "\n";
}

std::string CarvedLines(const BoundFile& file) {
  if (!file.carve) return "";
  // The count is written even when it is 0, which tells carving that wrote nothing from carving
  // not asked for.
  std::string text = "  carved:  " + std::to_string(file.carved.size()) + "\n";
  for (const NativeString& piece : file.carved) text += "    " + TerminalText(piece) + "\n";
  return text;
}

}  // namespace veridune::cli

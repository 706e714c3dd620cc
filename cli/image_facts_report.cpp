#include "cli/image_facts_report.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <iterator>
#include <vector>

#include "cli/terminal_text.h"

namespace veridune::cli {
namespace {

using json = nlohmann::ordered_json;

constexpr std::size_t kColumns = 100;
constexpr std::size_t kFactsColumn = 24;  // where the facts start, after the offset

std::string HexNumber(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%x", value);
  return text;
}

std::string OffsetText(std::uint64_t offset) {
  char text[48];
  std::snprintf(text, sizeof text, "%" PRIu64 " (0x%" PRIX64 ")", offset, offset);
  return text;
}

template <typename T>
json OrNull(const std::optional<T>& value) {
  return value ? json(*value) : json(nullptr);
}

// Parts joined by ", " onto lines of at most kColumns, continuation lines at the facts column.
std::string Wrap(const std::string& head, const std::vector<std::string>& parts) {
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

}  // namespace

std::string FormatName(ImageFormat format) {
  switch (format) {
    case ImageFormat::kPe32:
      return "PE32";
    case ImageFormat::kPe32Plus:
      return "PE32+";
    case ImageFormat::kNe:
      return "NE";
    case ImageFormat::kOther:
      break;
  }
  return "other";
}

std::string MachineName(std::uint16_t machine) {
  switch (machine) {
    case 0x014C:
      return "x86";
    case 0x8664:
      return "x86-64";
    case 0xAA64:
      return "arm64";
    case 0x01C0:
      return "arm";
    case 0x01C4:
      return "arm-thumb2";
    case 0x0200:
      return "ia64";
  }
  return HexNumber(machine);
}

std::string KindName(ImageKind kind) {
  switch (kind) {
    case ImageKind::kExe:
      return "exe";
    case ImageKind::kDll:
      return "dll";
    case ImageKind::kDriver:
      return "driver";
    case ImageKind::kEfi:
      return "efi";
  }
  return "exe";
}

std::string SubsystemName(const ImageFacts& image) {
  if (!image.subsystem) return "";
  const std::uint16_t value = *image.subsystem;
  if (image.format == ImageFormat::kNe) {
    static const char* const kTargets[] = {"unknown", "os2",        "windows",
                                           "dos4",    "windows386", "boss"};
    return value < 6 ? kTargets[value] : HexNumber(value);
  }
  static const char* const kSubsystems[] = {"unknown",
                                            "native",
                                            "gui",
                                            "console",
                                            nullptr,
                                            "os2-console",
                                            nullptr,
                                            "posix-console",
                                            "native-windows",
                                            "windows-ce-gui",
                                            "efi-application",
                                            "efi-boot-service-driver",
                                            "efi-runtime-driver",
                                            "efi-rom",
                                            "xbox",
                                            nullptr,
                                            "windows-boot-application"};
  if (value < std::size(kSubsystems) && kSubsystems[value] != nullptr) return kSubsystems[value];
  return HexNumber(value);
}

std::string PlacementName(Placement placement) {
  switch (placement) {
    case Placement::kStart:
      return "start";
    case Placement::kAppended:
      return "appended";
    case Placement::kInside:
      break;
  }
  return "inside";
}

std::string CertificateOwnerName(CertificateOwner owner) {
  switch (owner) {
    case CertificateOwner::kImage:
      return "image";
    case CertificateOwner::kFile:
      return "file";
    case CertificateOwner::kNeither:
      break;
  }
  return "neither";
}

json CertificateJson(const std::optional<CertificateTable>& table) {
  if (!table) return nullptr;
  json record;
  record["offset"] = table->offset;
  record["size"] = table->size;
  record["belongs_to"] = CertificateOwnerName(table->owner);
  record["covers"] = json::array({table->covered_begin, table->covered_end});
  return record;
}

json ImageJson(const ImageFacts& image, const Sha256Digest& sha256) {
  json record;
  record["offset"] = image.offset;
  record["format"] = FormatName(image.format);
  record["signature"] = image.format == ImageFormat::kOther && !image.signature.empty()
                            ? json(image.signature)
                            : json(nullptr);
  record["machine"] = image.machine ? json(MachineName(*image.machine)) : json(nullptr);
  record["kind"] = image.kind ? json(KindName(*image.kind)) : json(nullptr);
  record["subsystem"] = image.subsystem ? json(SubsystemName(image)) : json(nullptr);
  record["dotnet"] = OrNull(image.dotnet);
  record["signed"] = OrNull(image.is_signed);
  record["certificate_table"] = CertificateJson(image.certificate_table);
  record["timestamp"] = OrNull(image.timestamp);
  record["size"] = OrNull(image.size);
  record["truncated"] = image.truncated;
  record["placement"] = PlacementName(image.placement);
  record["inside"] = OrNull(image.inside);
  record["overlay"] = OrNull(image.overlay);
  record["sha256"] = HexDigest(sha256);
  return record;
}

void PutFacts(json& record, const BoundFile& file) {
  if (file.images) {
    record["sha256"] = HexDigest(file.images->sha256);
    json images = json::array();
    for (std::size_t k = 0; k < file.images->images.size(); ++k) {
      images.push_back(ImageJson(file.images->images[k], file.images->image_sha256[k]));
    }
    record["images"] = images;
  } else {
    record["sha256"] = nullptr;
    record["images"] = nullptr;
  }
  if (file.carve) {
    json carved = json::array();
    for (const NativeString& piece : file.carved) carved.push_back(ToUtf8(piece));
    record["carved"] = carved;
  }
}

namespace {

// Two lines at the facts column: where the certificate table lies, then whose it is and what a
// signature in it covers.
std::string CertificateLine(const std::optional<CertificateTable>& table) {
  if (!table) return "";
  std::string whose;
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
  }
  const std::string indent(kFactsColumn, ' ');
  return Wrap(indent, {"certificate table at " + OffsetText(table->offset),
                       WithThousandsSeparators(table->size) + " bytes"}) +
         Wrap(indent, {whose, "from " + WithThousandsSeparators(table->covered_begin) + " to " +
                                  WithThousandsSeparators(table->covered_end)});
}

}  // namespace

std::string HeaderLines(const BoundFile& file, std::size_t k) {
  const std::string offset = "    " + OffsetText(file.offsets[k]);
  if (!file.images || k >= file.images->images.size() ||
      file.images->images[k].offset != file.offsets[k]) {
    return offset + "\n";
  }
  const ImageFacts& image = file.images->images[k];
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
  if (image.placement == Placement::kInside && image.inside) {
    parts.push_back("inside " + OffsetText(*image.inside));
  } else {
    parts.push_back(PlacementName(image.placement));
  }
  if (image.overlay.value_or(0) > 0) {
    parts.push_back("overlay " + WithThousandsSeparators(*image.overlay) + " bytes");
  }
  if (image.dotnet.value_or(false)) parts.push_back(".NET");
  if (image.is_signed.value_or(false)) parts.push_back("signed");
  const std::string head =
      offset +
      std::string(offset.size() + 2 <= kFactsColumn ? kFactsColumn - offset.size() : 2, ' ');
  return Wrap(head, parts) + CertificateLine(image.certificate_table) +
         std::string(kFactsColumn, ' ') + "sha256 " + HexDigest(file.images->image_sha256[k]) +
         "\n";
}

std::string FileHashLine(const BoundFile& file) {
  if (!file.images) return "";
  return "  sha256:  " + HexDigest(file.images->sha256) + "\n";
}

std::string CarvedLines(const BoundFile& file) {
  if (!file.carve) return "";
  std::string text = "  carved:  " + std::to_string(file.carved.size()) + "\n";
  for (const NativeString& piece : file.carved) text += "    " + TerminalText(piece) + "\n";
  return text;
}

}  // namespace veridune::cli

#include "image/image_names.h"

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <iterator>

namespace veridune {
namespace {

std::string HexNumber(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%x", value);
  return text;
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
    case CertificateOwner::kHeaders:
      return "headers";
    case CertificateOwner::kPastEnd:
      return "past end of file";
    case CertificateOwner::kNeither:
      break;
  }
  return "neither";
}

std::string UtcTimeText(std::int64_t seconds) {
  using namespace std::chrono;
  // Years 1 to 9999, all that ASN.1 times can say; a decoded value is hostile.
  seconds = std::clamp<std::int64_t>(seconds, -62135596800, 253402300799);
  const sys_seconds time{std::chrono::seconds(seconds)};
  const sys_days day = floor<days>(time);
  const year_month_day date(day);
  const hh_mm_ss<std::chrono::seconds> clock(time - day);
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
                static_cast<int>(clock.seconds().count()));
  return text;
}

}  // namespace veridune

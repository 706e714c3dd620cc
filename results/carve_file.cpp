#include "results/carve_file.h"

#include "results/piece_writer.h"

namespace veridune {
namespace {

// file: the source open, or null to open it once the folder is made.
SplitResult Carve(const Splitter& splitter, const NativeString& source, ReadableFile* file,
                  std::uint64_t length, const std::vector<ImageFacts>& images,
                  const std::vector<ImageInView>& in_views = {}) {
  PieceWriter writer(splitter, source, file);
  if (!writer.MakeFolder()) return writer.TakeResult();
  std::uint64_t now = 0;
  if ((images.empty() && in_views.empty()) || !writer.OpenSource(&now)) {
    return writer.TakeResult();
  }
  if (now < length) {
    writer.SourceChanged();
    return writer.TakeResult();
  }
  for (std::size_t k = 0; k < images.size(); ++k) {
    const ImageFacts& image = images[k];
    const NativeString name = writer.PieceName(k + 1);
    if (!writer.WritePiece(name + CarvedExtension(image), image.offset,
                           std::max(image.offset, image.end))) {
      return writer.TakeResult();
    }
    if (image.overlay.value_or(0) > 0 &&
        !writer.WritePiece(name + VERIDUNE_NATIVE(".overlay"), image.end,
                           image.end + *image.overlay)) {
      return writer.TakeResult();
    }
  }
  WriteDecodedImages(writer, in_views);
  return writer.TakeResult();
}

}  // namespace

NativeString CarvedExtension(const ImageFacts& image) {
  const bool pe = image.format == ImageFormat::kPe32 || image.format == ImageFormat::kPe32Plus;
  if (!pe || !image.kind) return VERIDUNE_NATIVE(".bin");
  switch (*image.kind) {
    case ImageKind::kExe:
      return VERIDUNE_NATIVE(".exe");
    case ImageKind::kDll:
      return VERIDUNE_NATIVE(".dll");
    case ImageKind::kDriver:
      return VERIDUNE_NATIVE(".sys");
    case ImageKind::kEfi:
      return VERIDUNE_NATIVE(".efi");
  }
  // Reached only by a kind outside the cases above.
  return VERIDUNE_NATIVE(".bin");
}

SplitResult CarveFile(const Splitter& splitter, const NativeString& source, ReadableFile& file,
                      std::uint64_t length, const std::vector<ImageFacts>& images) {
  return Carve(splitter, source, &file, length, images);
}

SplitResult CarveFile(const Splitter& splitter, const NativeString& source, ReadableFile& file,
                      std::uint64_t length, const std::vector<ImageFacts>& images,
                      const std::vector<ImageInView>& in_views) {
  return Carve(splitter, source, &file, length, images, in_views);
}

SplitResult CarveFile(const Splitter& splitter, const NativeString& source, std::uint64_t length,
                      const std::vector<ImageFacts>& images) {
  return Carve(splitter, source, nullptr, length, images);
}

}  // namespace veridune

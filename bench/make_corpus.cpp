// Writes the corpora that compare.sh times, from a fixed seed, so that every run measures
// the same bytes:
//   big.bin        1 GiB of random bytes with about 200 real images at random offsets
//   tree/          20,000 files of 1 KiB to 200 KiB in 100 folders: random bytes, one image,
//                  two images joined, random bytes followed by an image
//   mz.bin         256 MiB of "MZ" repeated, every Z a candidate
//   mz-128k.bin, mz-256k.bin, mz-512k.bin: small slices of it
//   manifest.txt   where the images were put (1-based positions, as the scanner reports them)
// The images are the executables found under the source paths given (files or folders).
//
// usage: make_corpus OUT_FOLDER SOURCE...
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

namespace {

constexpr std::uint64_t kBigSize = 1ull << 30;
// WriteMz writes whole chunks of 1 MiB, so mz.bin has exactly this size only while it is a
// multiple of that.
constexpr std::uint64_t kMzSize = 256ull << 20;
constexpr int kBigImages = 200;
constexpr int kFolders = 100;
constexpr int kFilesPerFolder = 200;
// Bounds only the files of pure random bytes; a file made from images can be smaller.
constexpr std::size_t kMinFile = 1024;
constexpr std::size_t kMaxFile = 200 * 1024;

// xoshiro256**: fast enough to write gigabytes of random bytes.
class Random {
 public:
  // Stretches the one seed into four well-mixed state words. A state of four zeros would yield
  // nothing but zeros.
  explicit Random(std::uint64_t seed) {
    for (auto& word : s_) {
      seed += 0x9E3779B97F4A7C15ull;
      std::uint64_t z = seed;
      z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
      z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
      word = z ^ (z >> 31);
    }
  }
  std::uint64_t Next() {
    const std::uint64_t result = Rotl(s_[1] * 5, 7) * 9;
    const std::uint64_t t = s_[1] << 17;
    s_[2] ^= s_[0];
    s_[3] ^= s_[1];
    s_[1] ^= s_[2];
    s_[0] ^= s_[3];
    s_[2] ^= t;
    s_[3] = Rotl(s_[3], 45);
    return result;
  }
  // Uniform in [low, high].
  std::uint64_t Between(std::uint64_t low, std::uint64_t high) {
    // Needs low <= high, and not the full 64-bit range, where high - low + 1 would wrap to 0 and
    // the remainder would divide by zero.
    return low + Next() % (high - low + 1);
  }
  void Fill(std::uint8_t* out, std::size_t n) {
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
      const std::uint64_t word = Next();
      std::memcpy(out + i, &word, 8);
    }
    // Draws a word even when no bytes are left over, so the number of draws depends on n alone: n
    // / 8 + 1. For n = 10 the second word supplies bytes 8 and 9 from its two lowest bytes.
    // Skipping the spare draw would change everything generated afterwards.
    for (const std::uint64_t word = Next(); i < n; ++i)
      out[i] = static_cast<std::uint8_t>(word >> (8 * (i % 8)));
  }

 private:
  // k must lie between 1 and 63, since a shift by 64 is undefined.
  static std::uint64_t Rotl(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
  std::uint64_t s_[4];
};

// WriteBig and WriteTree keep pointers to these, so the vector that holds them must not change
// while they run.
struct Image {
  std::string name;
  Bytes bytes;
};

// A file that cannot be opened gives no bytes, which IsImage then rejects, so it is passed over
// silently.
Bytes ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A PE image as the scanner sees one: M Z, an offset in range, "PE\0\0" there.
bool IsImage(const Bytes& b) {
  if (b.size() < 64 || b[0] != 'M' || b[1] != 'Z') return false;
  // Little-endian: bytes 128, 0, 0, 0 give 128. The top byte is widened to unsigned before its
  // shift, which could otherwise overflow an int.
  const std::uint32_t e =
      b[60] | b[61] << 8 | b[62] << 16 | static_cast<std::uint32_t>(b[63]) << 24;
  // The bound on e comes before e + 4, so the sum cannot wrap, and the size test comes before
  // memcmp reads the four bytes.
  return e > 60 && e < 10240 && e + 4 <= b.size() && std::memcmp(&b[e], "PE\0\0", 4) == 0;
}

std::vector<Image> LoadImages(const std::vector<fs::path>& sources) {
  std::vector<fs::path> paths;
  for (const fs::path& source : sources) {
    if (fs::is_directory(source)) {
      for (const auto& entry : fs::recursive_directory_iterator(source)) {
        if (entry.is_regular_file()) paths.push_back(entry.path());
      }
    } else {
      paths.push_back(source);
    }
  }
  // Directory iteration has no fixed order. Images are later picked by index, so without sorting
  // the same seed could pick different ones.
  std::sort(paths.begin(), paths.end());
  std::vector<Image> images;
  for (const fs::path& path : paths) {
    Bytes bytes = ReadAll(path);
    if (IsImage(bytes)) images.push_back({path.filename().string(), std::move(bytes)});
  }
  return images;
}

// Owns one output file. Any failure ends the whole program with status 2, so callers have no
// errors to check.
class Writer {
 public:
  explicit Writer(const fs::path& path) : file_(std::fopen(path.string().c_str(), "wb")) {
    if (file_ == nullptr) Die("cannot create " + path.string());
  }
  ~Writer() {
    // Buffered bytes may reach the disk only at fclose, so a full disk can show up here first.
    if (std::fclose(file_) != 0) Die("cannot write");
  }
  void Write(const std::uint8_t* data, std::size_t n) {
    if (std::fwrite(data, 1, n, file_) != n) Die("cannot write");
  }
  void Write(const Bytes& bytes) { Write(bytes.data(), bytes.size()); }
  static void Die(const std::string& why) {
    std::fprintf(stderr, "make_corpus: %s\n", why.c_str());
    std::exit(2);
  }

 private:
  std::FILE* file_;
};

void WriteBig(const fs::path& out, const std::vector<Image>& images, Random& random,
              std::FILE* manifest) {
  // One image in each of kBigImages equal slots, at a random place inside its slot.
  const std::uint64_t slot = kBigSize / kBigImages;
  // Ascending by offset and free of overlaps, because each image lies wholly inside its own slot.
  // The chunk loop below relies on both.
  std::vector<std::pair<std::uint64_t, const Image*>> placed;
  for (int i = 0; i < kBigImages; ++i) {
    const Image* image = &images[random.Next() % images.size()];
    // An image that does not fit in a slot is dropped and not replaced, so big.bin can hold fewer
    // than kBigImages.
    if (image->bytes.size() >= slot) continue;
    placed.emplace_back(i * slot + random.Between(0, slot - image->bytes.size()), image);
  }
  Writer writer(out / "big.bin");
  Bytes chunk(1 << 20);
  std::uint64_t at = 0;
  // Index of the first image not yet written to its end; earlier ones need no further look.
  std::size_t next = 0;
  while (at < kBigSize) {
    const std::size_t n =
        static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), kBigSize - at));
    random.Fill(chunk.data(), n);
    // Copy the parts of images that fall into this chunk.
    for (std::size_t k = next; k < placed.size() && placed[k].first < at + n; ++k) {
      const auto& [where, image] = placed[k];
      const std::uint64_t end = where + image->bytes.size();
      const std::uint64_t from = std::max(where, at), to = std::min(end, at + n);
      // An image can straddle chunks. One of 2,000 bytes at 1,048,000 gives its first 576 bytes to
      // the first chunk, which ends at 1,048,576, and the other 1,424 to the second, read from
      // image offset 576.
      if (from < to) std::memcpy(&chunk[from - at], &image->bytes[from - where], to - from);
      if (end <= at + n && k == next) ++next;
    }
    writer.Write(chunk.data(), n);
    at += n;
  }
  for (const auto& [where, image] : placed) {
    std::fprintf(manifest, "big.bin %llu %s\n", static_cast<unsigned long long>(where + 1),
                 image->name.c_str());
  }
}

void WriteTree(const fs::path& out, const std::vector<Image>& images, Random& random,
               std::FILE* manifest) {
  // Images in halves take at most half of kMaxFile, so two joined stay within the limit, and one
  // alone leaves room for a random prefix.
  std::vector<const Image*> fitting, halves;
  for (const Image& image : images) {
    if (image.bytes.size() <= kMaxFile) fitting.push_back(&image);
    if (image.bytes.size() <= kMaxFile / 2) halves.push_back(&image);
  }
  // Both lists are indexed by a remainder of their size, which would divide by zero if one were
  // empty.
  if (fitting.empty() || halves.empty()) Writer::Die("no image small enough for the tree");
  for (int folder = 0; folder < kFolders; ++folder) {
    char folder_name[32];
    std::snprintf(folder_name, sizeof folder_name, "d%03d", folder);
    const fs::path dir = out / "tree" / folder_name;
    fs::create_directories(dir);
    for (int f = 0; f < kFilesPerFolder; ++f) {
      char file_name[32];
      std::snprintf(file_name, sizeof file_name, "f%03d.bin", f);
      Bytes bytes;
      std::string note;
      // The kind, the picks and the contents all come from the one random stream, so an added or
      // removed draw changes every later file.
      switch (random.Next() % 4) {
        case 0:  // random bytes
          bytes.resize(random.Between(kMinFile, kMaxFile));
          random.Fill(bytes.data(), bytes.size());
          note = "random";
          break;
        case 1: {  // one image
          const Image* image = fitting[random.Next() % fitting.size()];
          bytes = image->bytes;
          note = "1 " + image->name;
          break;
        }
        case 2: {  // two images joined
          const Image* a = halves[random.Next() % halves.size()];
          const Image* b = halves[random.Next() % halves.size()];
          bytes = a->bytes;
          bytes.insert(bytes.end(), b->bytes.begin(), b->bytes.end());
          // Positions count from 1: after a first image of 5,000 bytes the second is noted at
          // 5001.
          note = "1 " + a->name + " " + std::to_string(a->bytes.size() + 1) + " " + b->name;
          break;
        }
        default: {  // random bytes, then an image
          const Image* image = halves[random.Next() % halves.size()];
          // The image is at most 102,400 bytes, so the upper bound is at least 102,400 and the
          // range is never empty.
          const std::size_t prefix = random.Between(1, kMaxFile - image->bytes.size());
          bytes.resize(prefix);
          random.Fill(bytes.data(), prefix);
          bytes.insert(bytes.end(), image->bytes.begin(), image->bytes.end());
          note = std::to_string(prefix + 1) + " " + image->name;
          break;
        }
      }
      // The temporary Writer closes the file at the end of this statement, before the manifest
      // mentions it.
      Writer(dir / file_name).Write(bytes);
      std::fprintf(manifest, "tree/%s/%s %s\n", folder_name, file_name, note.c_str());
    }
  }
}

void WriteMz(const fs::path& out) {
  Bytes chunk(1 << 20);
  // The chunk's length is even, so it ends in Z and the next copy starts with M, keeping the
  // pattern unbroken across writes.
  for (std::size_t i = 0; i < chunk.size(); ++i) chunk[i] = i % 2 == 0 ? 'M' : 'Z';
  {
    Writer writer(out / "mz.bin");
    for (std::uint64_t at = 0; at < kMzSize; at += chunk.size()) writer.Write(chunk);
  }
  for (const int kib : {128, 256, 512}) {
    // Each slice is cut from the single 1 MiB chunk, so a size above 1024 here would read past its
    // end.
    Writer(out / ("mz-" + std::to_string(kib) + "k.bin")).Write(chunk.data(), kib * 1024);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: make_corpus OUT_FOLDER SOURCE...\n");
    return 2;
  }
  const fs::path out = argv[1];
  const std::vector<fs::path> sources(argv + 2, argv + argc);
  // Images are read into memory before the output folder is touched, so bad sources end the run
  // with an earlier corpus intact.
  const std::vector<Image> images = LoadImages(sources);
  if (images.empty()) Writer::Die("no executable images among the sources");
  std::fprintf(stderr, "make_corpus: %zu images\n", images.size());
  fs::create_directories(out);
  // Files left from an earlier run would otherwise remain in the tree without a manifest line.
  if (fs::exists(out / "tree")) fs::remove_all(out / "tree");
  // WriteBig and WriteTree share this generator by reference, so swapping their calls would change
  // the bytes of both.
  Random random(20240601);
  std::FILE* manifest = std::fopen((out / "manifest.txt").string().c_str(), "w");
  if (manifest == nullptr) Writer::Die("cannot create the manifest");
  WriteBig(out, images, random, manifest);
  WriteTree(out, images, random, manifest);
  WriteMz(out);
  std::fclose(manifest);
  return 0;
}

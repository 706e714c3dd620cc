/*
 * Turns the lister's bytes into a DiskListing, trusting nothing it has not checked. Parser cuts
 * the bytes into records, and Record hands each payload, wrapped in Fields, to the function for
 * its kind. Files and unallocated stretches wait in pending lists until their volume's kVolumeDone
 * moves them into the listing, so a volume cut short leaves none behind. The first fault stops the
 * parse, and Parse then gives each unfinished volume without an error of its own the reason.
 */
#include "filesystems/listing_reader.h"

#include <cstring>
#include <utility>
#include <vector>

#include "filesystems/listing_format.h"

namespace veridune::filesystems {
namespace {

// Reads little-endian fields from one record's payload; a read past its end sets failed.
class Fields {
 public:
  explicit Fields(std::string_view bytes) : bytes_(bytes) {}
  bool failed() const { return failed_; }
  bool at_end() const { return at_ == bytes_.size(); }

  std::uint64_t Number(int width) {
    // at_ never passes the end, so the subtraction cannot wrap. Once failed, later reads give 0
    // and move nothing, which lets callers read several fields and check failed() once.
    if (failed_ || bytes_.size() - at_ < static_cast<std::size_t>(width)) {
      failed_ = true;
      return 0;
    }
    std::uint64_t value = 0;
    for (int i = 0; i < width; ++i) {
      // The lowest byte comes first: 01 02 gives 1 + 2 * 256 = 513. The cast to unsigned keeps a
      // byte of 0x80 or more from spreading its sign over the higher bits.
      value |= std::uint64_t{static_cast<std::uint8_t>(bytes_[at_ + i])} << (8 * i);
    }
    at_ += width;
    return value;
  }
  std::uint8_t U8() { return static_cast<std::uint8_t>(Number(1)); }
  std::uint32_t U32() { return static_cast<std::uint32_t>(Number(4)); }
  std::uint64_t U64() { return Number(8); }
  std::string Str(std::uint32_t most) {
    const std::uint32_t length = U32();
    // The length is checked against both the caller's limit and the bytes left before anything is
    // copied.
    if (failed_ || length > most || bytes_.size() - at_ < length) {
      failed_ = true;
      return {};
    }
    std::string text(bytes_.substr(at_, length));
    at_ += length;
    return text;
  }

 private:
  std::string_view bytes_;
  std::size_t at_ = 0;
  bool failed_ = false;
};

// How many times its volume's length a file's size may be before FileRecord marks it as not
// mapped.
constexpr std::uint64_t kMostSparseFactor = 64;

// Good for one Parse: the result is moved out and the state is not reset.
class Parser {
 public:
  Parser(std::uint64_t disk_length, std::string_view stopped_why)
      : disk_length_(disk_length), stopped_why_(stopped_why) {}

  DiskListing Parse(std::string_view bytes) {
    if (bytes.size() < 5 || std::memcmp(bytes.data(), kListingMagic, 4) != 0 ||
        static_cast<std::uint8_t>(bytes[4]) != kListingVersion) {
      // Empty bytes pass no fault, so Why falls back to "the listing ends early" unless the lister
      // was stopped.
      return Whole(Why(bytes.empty() ? "" : "the lister speaks another protocol"));
    }
    std::size_t at = 5;
    while (!ended_) {
      // Bytes that end inside a record end as the lister ended: stopped_why says why.
      if (bytes.size() - at < 5) break;
      const auto kind = static_cast<RecordKind>(bytes[at]);
      Fields length_field(bytes.substr(at + 1, 4));
      const std::uint32_t length = length_field.U32();
      // Checked before asking whether the payload is all there, so an absurd length counts as
      // damage and not as an early end.
      if (length > kMostRecordBytes) {
        Fail("a record is too long");
        break;
      }
      // The five bytes of kind and length are known to be there, so this cannot wrap.
      if (bytes.size() - at - 5 < length) break;
      if (!Record(kind, bytes.substr(at + 5, length))) break;
      at += 5 + length;
    }
    // Without a full volume table there is nothing to attach errors to, so the whole disk becomes
    // the one volume.
    if (!have_volumes_) return Whole(Why(fault_));
    for (std::size_t i = 0; i < done_.size(); ++i) {
      // An error the lister itself gave for a volume is kept even without its kVolumeDone. For the
      // others the file system's name is cleared, as it was not read to its end.
      if (!done_[i] && listing_.volumes[i].error.empty()) {
        listing_.volumes[i].error = Why(fault_);
        listing_.volumes[i].file_system.clear();
      }
    }
    return std::move(listing_);
  }

 private:
  // Why the lister stopped comes first: what it wrote as it was stopped proves nothing more.
  std::string Why(const std::string& fault) const {
    if (!stopped_why_.empty()) return stopped_why_;
    return fault.empty() ? "the listing ends early" : fault;
  }

  // Builds a fresh listing, so volumes taken from a table that failed halfway are left out; only
  // the image type is carried over.
  DiskListing Whole(const std::string& why) {
    DiskListing listing;
    listing.disk_size = disk_length_;
    listing.image_type = listing_.image_type;
    listing.volumes.push_back({0, disk_length_, why, {}, 0, 0});
    return listing;
  }

  void Fail(const std::string& why) {
    // The first fault is kept. DiskRecord can thus give a precise message, and the general one
    // Record adds after it changes nothing.
    if (fault_.empty()) fault_ = "the listing is damaged: " + why;
  }

  // False when the listing cannot be read on.
  bool Record(RecordKind kind, std::string_view payload) {
    Fields fields(payload);
    bool ok = false;
    if (!have_disk_ && kind != RecordKind::kDisk) {
      Fail("it does not begin with the disk");
      return false;
    }
    switch (kind) {
      case RecordKind::kDisk:
        ok = !have_disk_ && DiskRecord(fields);
        break;
      case RecordKind::kVolumes:
        ok = have_disk_ && !have_volumes_ && VolumesRecord(fields);
        break;
      case RecordKind::kVolumeError:
        ok = VolumeErrorRecord(fields);
        break;
      case RecordKind::kFileSystem:
        ok = FileSystemRecord(fields);
        break;
      case RecordKind::kFile:
        ok = FileRecord(fields);
        break;
      case RecordKind::kRuns:
        // kRuns names no volume or file: it continues the last pending file. Entering or finishing
        // a volume empties pending_, so runs cannot land on a file of an earlier volume. Resident
        // files have no runs to continue.
        ok = !pending_.empty() && !pending_.back().resident && RunsOf(fields, pending_.back());
        break;
      case RecordKind::kUnallocated:
        ok = UnallocatedRecord(fields);
        break;
      case RecordKind::kVolumeDone:
        ok = VolumeDoneRecord(fields);
        break;
      case RecordKind::kEnd:
        ended_ = true;
        ok = true;
        break;
      default:
        Fail("a record of an unknown kind");
        return false;
    }
    // at_end also refuses a payload with bytes left over, so each record must be exactly as long
    // as its fields.
    if (!ok || fields.failed() || !fields.at_end()) {
      Fail("a record does not hold what its kind says");
      return false;
    }
    return true;
  }

  bool DiskRecord(Fields& fields) {
    const std::uint64_t size = fields.U64();
    listing_.image_type = fields.Str(kMostErrorBytes);
    have_disk_ = true;
    // A container (E01, VHD, ...) is read through the lister, whose length is then the one.
    if (disk_length_ == 0) disk_length_ = size;
    // The parent's own length bounds everything; the lister's is only checked against it.
    listing_.disk_size = disk_length_;
    // Returning false here stops the parse before any volume table, so a lister that sees another
    // disk size yields one whole-disk volume with this error.
    if (size != disk_length_) {
      Fail("the lister sees a disk of " + std::to_string(size) + " bytes, the image holds " +
           std::to_string(disk_length_));
    }
    return size == disk_length_;
  }

  bool VolumesRecord(Fields& fields) {
    const std::uint32_t count = fields.U32();
    if (count == 0 || count > kMostVolumes) return false;
    std::uint64_t end = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
      ListedVolume volume;
      volume.offset = fields.U64();
      volume.length = fields.U64();
      // Volumes must be in order, not empty and not overlapping. The length is compared with what
      // is left after the offset, as a sum could wrap: on a disk of 1000 bytes, offset 600 allows
      // a length of 400 but not 401.
      if (fields.failed() || volume.offset < end || volume.length == 0 ||
          volume.offset > disk_length_ || volume.length > disk_length_ - volume.offset) {
        return false;
      }
      end = volume.offset + volume.length;
      listing_.volumes.push_back(volume);
    }
    done_.assign(count, false);
    have_volumes_ = true;
    return true;
  }

  // The volume a record names must be the one being walked or the next one.
  bool Enter(std::uint32_t volume) {
    // Rejects a volume number outside the table before it is used as an index.
    if (!have_volumes_ || volume >= listing_.volumes.size()) return false;
    if (current_ >= 0 && static_cast<std::uint32_t>(current_) == volume) return true;
    // Going back is refused; skipping ahead is allowed, and a skipped volume stays not done and
    // gets an error at the end of Parse.
    if (current_ >= 0 && volume <= static_cast<std::uint32_t>(current_)) return false;
    // What was pending for the volume left behind is dropped here if it had no kVolumeDone.
    current_ = static_cast<std::int64_t>(volume);
    started_ = false;
    pending_.clear();
    pending_unallocated_.clear();
    return true;
  }

  // Valid only after Enter has succeeded, as current_ starts at -1.
  ListedVolume& Current() { return listing_.volumes[static_cast<std::size_t>(current_)]; }

  bool VolumeErrorRecord(Fields& fields) {
    const std::uint32_t volume = fields.U32();
    const std::string why = fields.Str(kMostErrorBytes);
    // started_ allows one opening record, an error or a file system, until the volume is done.
    if (fields.failed() || !Enter(volume) || started_) return false;
    // An empty error would read as a volume without one, so a text is put in its place.
    Current().error = why.empty() ? "no file system" : why;
    started_ = true;
    return true;
  }

  bool FileSystemRecord(Fields& fields) {
    const std::uint32_t volume = fields.U32();
    const std::string type = fields.Str(kMostErrorBytes);
    const std::uint32_t block_size = fields.U32();
    const std::uint32_t cluster_size = fields.U32();
    // Clusters must be a whole number of blocks: 4096 over 512 passes, 1000 over 512 does not.
    if (fields.failed() || !Enter(volume) || started_ || type.empty() || block_size == 0 ||
        cluster_size < block_size || cluster_size % block_size != 0) {
      return false;
    }
    Current().file_system = type;
    Current().block_size = block_size;
    Current().cluster_size = cluster_size;
    started_ = true;
    return true;
  }

  // Whether a stretch of the disk lies wholly in the current volume, without a sum that could
  // wrap. In a volume at 1000 of length 500, offset 1400 with length 100 passes (400 <= 400) and
  // length 101 fails (400 <= 399).
  bool InVolume(std::uint64_t offset, std::uint64_t length) {
    const ListedVolume& volume = Current();
    return offset >= volume.offset && length <= volume.length &&
           offset - volume.offset <= volume.length - length;
  }

  bool RunsOf(Fields& fields, ListedFile& file) {
    const std::uint32_t count = fields.U32();
    if (count > kMostRunsPerRecord) return false;
    // Nothing is reserved from count, so a count larger than the payload holds fails at the first
    // missing run.
    for (std::uint32_t i = 0; i < count; ++i) {
      DiskRun run;
      run.file_offset = fields.U64();
      run.disk_offset = fields.U64();
      run.length = fields.U64();
      const std::uint8_t flags = fields.U8();
      run.sparse = (flags & kRunSparse) != 0;
      // The last test catches a file offset and length whose sum wraps past 64 bits.
      if (fields.failed() || (flags & ~kRunSparse) != 0 || run.length == 0 ||
          run.file_offset + run.length < run.file_offset) {
        return false;
      }
      if (!file.runs.empty()) {
        const DiskRun& last = file.runs.back();
        // Runs must ascend without overlap, but may leave gaps: after a run at 0 of length 4096,
        // the next may start at 4096 or 8192, not at 4095. This holds across kRuns records too, as
        // file.runs carries over.
        if (run.file_offset < last.file_offset + last.length) return false;
      }
      if (run.sparse) {
        // A sparse run has no place on the disk, so whatever offset was written is ignored, not
        // checked.
        run.disk_offset = 0;
      } else if (!InVolume(run.disk_offset, run.length)) {
        return false;
      }
      file.runs.push_back(run);
    }
    return true;
  }

  bool FileRecord(Fields& fields) {
    ListedFile file;
    file.volume = fields.U32();
    file.meta = fields.U64();
    const std::uint8_t flags = fields.U8();
    file.size = fields.U64();
    file.initialized = fields.U64();
    file.path = fields.Str(kMostNameBytes);
    file.stream = fields.Str(kMostNameBytes);
    // Enter comes before Current(), which needs it. An empty file_system means the volume has no
    // kFileSystem record yet, or has an error instead.
    if (fields.failed() || !Enter(file.volume) || Current().file_system.empty() ||
        file.path.empty() || file.path[0] != '/' ||
        (flags & ~(kFileAllocated | kFileResident | kFileNotMapped)) != 0) {
      return false;
    }
    file.allocated = (flags & kFileAllocated) != 0;
    file.resident = (flags & kFileResident) != 0;
    file.not_mapped = (flags & kFileNotMapped) != 0;
    if (file.initialized > file.size) file.initialized = file.size;
    if (file.resident) {
      const std::string bytes = fields.Str(kMostResidentBytes);
      file.resident_bytes.assign(bytes.begin(), bytes.end());
      // A resident file cannot be longer than the bytes that came with it. Size 700, initialized
      // 700 and 500 bytes give 500 for both, which is why initialized is cut a second time.
      if (file.size > file.resident_bytes.size()) file.size = file.resident_bytes.size();
      if (file.initialized > file.size) file.initialized = file.size;
    } else if (!RunsOf(fields, file)) {
      return false;
    }
    // A sparse file may be longer than its volume, not without end: a size beyond any a
    // volume could mean is not read.
    const std::uint64_t most = std::max<std::uint64_t>(Current().length, 1u << 20);
    // Dividing the size avoids a product that could overflow. A volume under 1 MiB counts as 1
    // MiB, so a file of 64 MiB still passes there.
    if (file.size / kMostSparseFactor > most) file.not_mapped = true;
    pending_.push_back(std::move(file));
    return true;
  }

  bool UnallocatedRecord(Fields& fields) {
    UnclaimedStretch stretch;
    stretch.volume = fields.U32();
    stretch.disk_offset = fields.U64();
    stretch.length = fields.U64();
    if (fields.failed() || !Enter(stretch.volume) || Current().file_system.empty() ||
        stretch.length == 0 || !InVolume(stretch.disk_offset, stretch.length)) {
      return false;
    }
    pending_unallocated_.push_back(stretch);
    return true;
  }

  bool VolumeDoneRecord(Fields& fields) {
    const std::uint32_t volume = fields.U32();
    // A volume can be done only after its error or its file system was given.
    if (fields.failed() || !Enter(volume) || !started_) return false;
    for (ListedFile& file : pending_) listing_.files.push_back(std::move(file));
    for (const UnclaimedStretch& stretch : pending_unallocated_) {
      listing_.unallocated.push_back(stretch);
    }
    pending_.clear();
    pending_unallocated_.clear();
    done_[volume] = true;
    started_ = false;
    return true;
  }

  std::uint64_t disk_length_;
  std::string stopped_why_;
  DiskListing listing_;
  std::string fault_;
  bool have_disk_ = false;
  bool have_volumes_ = false;
  bool ended_ = false;
  bool started_ = false;  // the current volume has its file system or its error
  // Index of the volume being walked, -1 before the first; signed and wide enough to hold any u32
  // volume number as well.
  std::int64_t current_ = -1;
  std::vector<bool> done_;
  // Files and stretches of the current volume, not part of the result until its kVolumeDone.
  std::vector<ListedFile> pending_;
  std::vector<UnclaimedStretch> pending_unallocated_;
};

}  // namespace

DiskListing ParseListing(std::string_view bytes, std::uint64_t disk_length,
                         std::string_view stopped_why) {
  return Parser(disk_length, stopped_why).Parse(bytes);
}

}  // namespace veridune::filesystems

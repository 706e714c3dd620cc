/*
 * Walks a disk image with libtsk and hands what it finds to a ListingWriter. WalkDisk opens the
 * image, has Volumes find the partitions, or take the whole image as one volume, and runs
 * WalkVolume on each in turn. There two libtsk walks call back into this code: OnFile sends file
 * attributes through WriteAttribute and RunsOf, and OnUnallocatedBlock gathers free blocks into
 * stretches. A VolumeWalk carries the volume's state through the callbacks' void pointers. Faults
 * inside a volume do not stop the walk of the next; only an image that cannot be opened makes
 * WalkDisk fail.
 */
#include "fs_lister/disk_walk.h"

#include <tsk/libtsk.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "filesystems/listing_format.h"

namespace veridune::fs_lister {
namespace {

using filesystems::DiskRun;
using filesystems::ListedFile;
using filesystems::ListedVolume;
using filesystems::ListingWriter;

// The text is copied before the reset, which clears TSK's stored error. When TSK gives no text,
// what is used instead.
std::string TskError(const char* what) {
  const char* text = tsk_error_get();
  std::string why = text != nullptr && *text != '\0' ? text : what;
  tsk_error_reset();
  while (!why.empty() && (why.back() == '\n' || why.back() == ' ')) why.pop_back();
  return why;
}

// A file system's own files, which TSK lists as files: NTFS's ($MFT, $Bitmap, ... and those
// under $Extend), HFS+'s ($ExtentsFile, $CatalogFile, ...: the reserved catalog IDs) and
// exFAT's (its allocation bitmap and upcase table, by the names TSK gives their entries).
bool IsFileSystemFile(const TSK_FS_INFO* fs, const TSK_FS_FILE* file, const std::string& path) {
  if (TSK_FS_TYPE_ISNTFS(fs->ftype)) {
    // rfind with position 0 tests for a prefix, so "/$Extend/$UsnJrnl" matches whatever its record
    // number. path must begin with a slash, as OnFile builds it.
    return file->meta->addr < 16 || path.rfind("/$Extend/", 0) == 0;
  }
  if (TSK_FS_TYPE_ISHFS(fs->ftype)) return file->meta->addr < 16;
  if (fs->ftype == TSK_FS_TYPE_EXFAT) return path == "/$ALLOC_BITMAP" || path == "/$UPCASE_TABLE";
  return false;
}

// One volume's state, handed to libtsk as a void pointer. writer and flush are borrowed from
// WalkDisk, and fs is open only while WalkVolume runs.
struct VolumeWalk {
  TSK_FS_INFO* fs = nullptr;
  std::uint32_t index = 0;
  ListedVolume volume;
  ListingWriter* writer = nullptr;
  const std::function<void()>* flush = nullptr;
};

// The runs of a non-resident attribute, or false when they do not lie as a plain reading
// needs: outside the volume, out of order, or past what 64 bits hold.
bool RunsOf(const VolumeWalk& walk, const TSK_FS_ATTR* attr, std::vector<DiskRun>* runs) {
  const std::uint64_t block = walk.fs->block_size;
  std::uint64_t next_file_offset = 0;
  for (const TSK_FS_ATTR_RUN* run = attr->nrd.run; run != nullptr; run = run->next) {
    if (run->len == 0) continue;
    // Tested by division, since the products below would wrap before they could be compared.
    if (run->len > UINT64_MAX / block || run->offset > UINT64_MAX / block) return false;
    DiskRun disk_run;
    disk_run.file_offset = run->offset * block;
    disk_run.length = run->len * block;
    // A gap between runs is allowed and reads as zeros later; a run that starts before the last
    // one ended is not, because the reader's search needs sorted runs that do not overlap.
    if (disk_run.file_offset < next_file_offset ||
        disk_run.file_offset + disk_run.length < disk_run.file_offset) {
      return false;
    }
    // Sparse and filler runs have no place on the disk, so their address is not checked and
    // disk_offset is not set.
    disk_run.sparse =
        (run->flags & (TSK_FS_ATTR_RUN_FLAG_SPARSE | TSK_FS_ATTR_RUN_FLAG_FILLER)) != 0;
    if ((run->flags & TSK_FS_ATTR_RUN_FLAG_ENCRYPTED) != 0) return false;
    if (!disk_run.sparse) {
      if (run->addr > (UINT64_MAX - walk.volume.offset) / block) return false;
      const std::uint64_t in_volume = run->addr * block;
      // Subtracting from the volume's length cannot wrap once in_volume is known to be within it,
      // while adding the two lengths could.
      if (in_volume > walk.volume.length || disk_run.length > walk.volume.length - in_volume) {
        return false;
      }
      disk_run.disk_offset = walk.volume.offset + in_volume;
    }
    next_file_offset = disk_run.file_offset + disk_run.length;
    runs->push_back(disk_run);
  }
  return true;
}

void WriteAttribute(VolumeWalk& walk, const TSK_FS_FILE* file, const TSK_FS_ATTR* attr,
                    const std::string& path, const std::string& stream) {
  ListedFile listed;
  listed.volume = walk.index;
  listed.meta = file->meta->addr;
  // Both the name and the metadata must be in use; a file with only one of them is listed as
  // deleted.
  listed.allocated = (file->name->flags & TSK_FS_NAME_FLAG_ALLOC) != 0 &&
                     (file->meta->flags & TSK_FS_META_FLAG_ALLOC) != 0;
  listed.path = path.substr(0, filesystems::kMostNameBytes);
  listed.stream = stream.substr(0, filesystems::kMostNameBytes);
  listed.size = attr->size > 0 ? static_cast<std::uint64_t>(attr->size) : 0;
  listed.initialized = listed.size;
  // The stored bytes of a compressed or encrypted attribute are not its content, so it is listed
  // with its name and size but without runs.
  if ((attr->flags & (TSK_FS_ATTR_COMP | TSK_FS_ATTR_ENC)) != 0) {
    listed.not_mapped = true;
  } else if ((attr->flags & TSK_FS_ATTR_RES) != 0) {
    listed.resident = true;
    const std::size_t n =
        std::min<std::size_t>({attr->rd.buf_size, static_cast<std::size_t>(listed.size),
                               filesystems::kMostResidentBytes});
    if (attr->rd.buf != nullptr) listed.resident_bytes.assign(attr->rd.buf, attr->rd.buf + n);
    // Size and initialized size follow the bytes kept, so a resident attribute longer than
    // kMostResidentBytes is listed at the cut length.
    listed.size = listed.initialized = n;
  } else if ((attr->flags & TSK_FS_ATTR_NONRES) != 0 && attr->nrd.skiplen == 0) {
    if (attr->nrd.initsize >= 0) {
      listed.initialized = std::min<std::uint64_t>(listed.size, attr->nrd.initsize);
    }
    if (!RunsOf(walk, attr, &listed.runs)) {
      // Drops the runs gathered before the fault, so that no partial mapping is written as if it
      // were whole.
      listed.runs.clear();
      listed.not_mapped = true;
    } else if (!listed.allocated || (attr->flags & TSK_FS_ATTR_RECOVERY) != 0) {
      // A deleted file's content is what its runs still find of it, as icat reads it: a FAT
      // file's clusters end where another file's begin.
      const std::uint64_t found =
          listed.runs.empty() ? 0 : listed.runs.back().file_offset + listed.runs.back().length;
      // A deleted file of 10000 bytes whose runs end at 8192 is listed with 8192; with no runs at
      // all its size becomes 0.
      listed.size = std::min(listed.size, found);
      listed.initialized = std::min(listed.initialized, listed.size);
    }
  } else {
    listed.not_mapped = true;
  }
  walk.writer->File(listed);
  // Records gather in the writer, and flushing at 1 MiB bounds how much a volume with many files
  // holds in memory.
  if (walk.writer->pending() >= (1u << 20)) (*walk.flush)();
}

// Called by libtsk for each name in the tree. It returns TSK_WALK_CONT on every path, so an entry
// that is skipped or cannot be read does not end the walk.
TSK_WALK_RET_ENUM OnFile(TSK_FS_FILE* file, const char* parent, void* context) {
  VolumeWalk& walk = *static_cast<VolumeWalk*>(context);
  if (file->name == nullptr || file->meta == nullptr || file->name->name == nullptr) {
    return TSK_WALK_CONT;
  }
  const char* name = file->name->name;
  if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return TSK_WALK_CONT;
  if (file->name->type == TSK_FS_NAME_TYPE_VIRT || file->meta->type == TSK_FS_META_TYPE_VIRT ||
      file->meta->type == TSK_FS_META_TYPE_VIRT_DIR) {
    return TSK_WALK_CONT;
  }
  // A deleted name whose metadata another file now holds: the content is that file's.
  if ((file->name->flags & TSK_FS_NAME_FLAG_UNALLOC) != 0 &&
      (file->meta->flags & TSK_FS_META_FLAG_ALLOC) != 0) {
    return TSK_WALK_CONT;
  }
  // TSK gives the parent without a leading slash but with a trailing one: "Users/" and "a.txt"
  // make "/Users/a.txt".
  const std::string path = "/" + std::string(parent != nullptr ? parent : "") + name;
  if (IsFileSystemFile(walk.fs, file, path)) return TSK_WALK_CONT;
  const bool regular = file->meta->type == TSK_FS_META_TYPE_REG;
  if (regular) {
    const TSK_FS_ATTR* own = tsk_fs_file_attr_get(file);
    if (own != nullptr) WriteAttribute(walk, file, own, path, "");
  }
  // A fault in loading this file's attributes must not stay set in TSK's error state for later
  // calls.
  tsk_error_reset();
  // On NTFS directories can carry named data streams too, so they are looked through although they
  // have no content of their own written above.
  if (TSK_FS_TYPE_ISNTFS(walk.fs->ftype) && (regular || file->meta->type == TSK_FS_META_TYPE_DIR)) {
    const int count = tsk_fs_file_attr_getsize(file);
    for (int i = 0; i < count; ++i) {
      const TSK_FS_ATTR* attr = tsk_fs_file_attr_get_idx(file, i);
      // Unnamed streams and "$Data" are passed over: a regular file's own content has already been
      // written with an empty stream name, and would be listed twice.
      if (attr == nullptr || attr->type != TSK_FS_ATTR_TYPE_NTFS_DATA || attr->name == nullptr ||
          attr->name[0] == '\0' || std::strcmp(attr->name, "$Data") == 0) {
        continue;
      }
      WriteAttribute(walk, file, attr, path, attr->name);
    }
  }
  tsk_error_reset();
  return TSK_WALK_CONT;
}

// The stretch of adjoining free blocks being gathered. A count of 0 means none is open, and first
// then has no meaning.
struct BlockRun {
  VolumeWalk* walk = nullptr;
  std::uint64_t first = 0;
  std::uint64_t count = 0;
};

// Writes the open stretch, cut to the volume, and closes it. With blocks of 4096 and a volume of
// 40000 bytes, 2 blocks from block 8 begin at 32768 and are cut from 8192 bytes to 7232.
void WriteUnallocated(BlockRun& run) {
  if (run.count == 0) return;
  VolumeWalk& walk = *run.walk;
  const std::uint64_t block = walk.fs->block_size;
  const std::uint64_t begin = run.first * block;
  if (begin < walk.volume.length) {
    const std::uint64_t length = std::min(run.count * block, walk.volume.length - begin);
    walk.writer->Unallocated(walk.index, walk.volume.offset + begin, length);
  }
  run.count = 0;
}

// Free blocks 5, 6, 7 and 9 make two stretches: 9 does not follow 7, so 5 to 7 are written and 9
// opens the next. The last stretch stays open for WalkVolume to write.
TSK_WALK_RET_ENUM OnUnallocatedBlock(const TSK_FS_BLOCK* block, void* context) {
  BlockRun& run = *static_cast<BlockRun*>(context);
  if (run.count != 0 && block->addr == run.first + run.count) {
    ++run.count;
  } else {
    WriteUnallocated(run);
    run.first = block->addr;
    run.count = 1;
  }
  return TSK_WALK_CONT;
}

std::uint32_t ClusterSize(TSK_FS_INFO* fs) {
  // A FAT or exFAT file system's blocks are sectors, and a file owns whole clusters: the
  // boot sector says how many sectors a cluster is (libtsk keeps that to itself).
  if (TSK_FS_TYPE_ISFAT(fs->ftype)) {
    std::uint8_t boot[512] = {};
    if (tsk_fs_read(fs, 0, reinterpret_cast<char*>(boot), sizeof boot) == sizeof boot) {
      // exFAT stores a power of two and FAT the count itself: 3 in the one and 8 in the other both
      // mean 8 sectors, 4096 bytes with blocks of 512. A value out of range gives 0 or fails the
      // test below, and the block size is used.
      std::uint64_t sectors = fs->ftype == TSK_FS_TYPE_EXFAT
                                  ? (boot[109] < 26 ? std::uint64_t{1} << boot[109] : 0)
                                  : boot[13];
      if (sectors > 0 && sectors <= 65536)
        return static_cast<std::uint32_t>(fs->block_size * sectors);
    }
    tsk_error_reset();
  }
  return fs->block_size;
}

void WalkVolume(TSK_IMG_INFO* image, VolumeWalk& walk) {
  walk.fs = tsk_fs_open_img(image, walk.volume.offset, TSK_FS_TYPE_DETECT);
  if (walk.fs == nullptr) {
    // A volume without a readable file system gets its error and its end record, but no files and
    // no unallocated stretches.
    walk.writer->VolumeError(walk.index, TskError("no file system"));
    walk.writer->VolumeDone(walk.index);
    return;
  }
  std::string type = tsk_fs_type_toname(walk.fs->ftype);
  std::transform(type.begin(), type.end(), type.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  walk.writer->FileSystem(walk.index, type, walk.fs->block_size, ClusterSize(walk.fs));
  const auto flags = static_cast<TSK_FS_DIR_WALK_FLAG_ENUM>(
      TSK_FS_DIR_WALK_FLAG_ALLOC | TSK_FS_DIR_WALK_FLAG_UNALLOC | TSK_FS_DIR_WALK_FLAG_RECURSE);
  if (tsk_fs_dir_walk(walk.fs, walk.fs->root_inum, flags, OnFile, &walk) != 0) {
    // What the walk gave before its fault is kept; the rest of the tree is lost to TSK too.
    tsk_error_reset();
  }
  BlockRun run;
  run.walk = &walk;
  // AONLY asks for addresses alone, so the walk need not load the blocks' contents.
  const auto block_flags = static_cast<TSK_FS_BLOCK_WALK_FLAG_ENUM>(TSK_FS_BLOCK_WALK_FLAG_UNALLOC |
                                                                    TSK_FS_BLOCK_WALK_FLAG_AONLY);
  // last_block_act is the last block the image really holds, which comes before last_block when
  // the image is cut short.
  const TSK_DADDR_T last = std::min(walk.fs->last_block, walk.fs->last_block_act);
  if (tsk_fs_block_walk(walk.fs, walk.fs->first_block, last, block_flags, OnUnallocatedBlock,
                        &run) != 0) {
    tsk_error_reset();
  }
  // The volume past the file system's last block (a partition larger than its file system, an
  // image larger than the one it holds) is no file's either: the stretch goes on to its end.
  const std::uint64_t block = walk.fs->block_size;
  if (last < UINT64_MAX / block - 1 && (last + 1) * block < walk.volume.length) {
    // Rounded up so that a last partial block counts: with 2400 bytes left and blocks of 4096 this
    // is 1 block, and WriteUnallocated cuts it back to 2400 bytes.
    const std::uint64_t blocks = (walk.volume.length - (last + 1) * block + block - 1) / block;
    // If the open stretch ends right at the file system's end, the tail is added to it; otherwise
    // that stretch is written first and the tail starts a new one.
    if (run.count == 0 || run.first + run.count != last + 1) {
      WriteUnallocated(run);
      run.first = last + 1;
    }
    run.count += blocks;
  }
  // The callback writes a stretch only when another begins, so the last one is written here, while
  // walk.fs is still open to give the block size.
  WriteUnallocated(run);
  tsk_fs_close(walk.fs);
  walk.writer->VolumeDone(walk.index);
  (*walk.flush)();
}

std::vector<ListedVolume> Volumes(TSK_IMG_INFO* image) {
  std::vector<ListedVolume> volumes;
  const std::uint64_t size = static_cast<std::uint64_t>(std::max<TSK_OFF_T>(image->size, 0));
  TSK_VS_INFO* vs = tsk_vs_open(image, 0, TSK_VS_TYPE_DETECT);
  if (vs != nullptr) {
    for (TSK_PNUM_T i = 0; i < vs->part_count; ++i) {
      const TSK_VS_PART_INFO* part = tsk_vs_part_get(vs, i);
      if (part == nullptr || (part->flags & TSK_VS_PART_FLAG_ALLOC) == 0) continue;
      const std::uint64_t block = vs->block_size;
      // Keeps the start within the image, so the product below cannot overflow nor the subtraction
      // after it wrap.
      if (block == 0 || part->start > size / block) continue;
      ListedVolume volume;
      volume.offset = part->start * block;
      // Cut to the whole blocks the image holds: with blocks of 512, a partition of 4096 blocks
      // from block 2048 in an image of 2097152 bytes keeps 2048 blocks, 1048576 bytes.
      volume.length = std::min<std::uint64_t>(part->len, (size - volume.offset) / block) * block;
      if (volume.length == 0) continue;
      volumes.push_back(volume);
    }
    tsk_vs_close(vs);
    // The pass below compares each partition only with the last one kept, which is enough only
    // when they come in order of offset.
    std::sort(volumes.begin(), volumes.end(),
              [](const ListedVolume& a, const ListedVolume& b) { return a.offset < b.offset; });
    // Overlapping partitions: the first keeps the bytes they share, the later are cut or
    // left out, so that no byte is read twice.
    std::vector<ListedVolume> apart;
    for (ListedVolume volume : volumes) {
      const std::uint64_t end = apart.empty() ? 0 : apart.back().offset + apart.back().length;
      if (volume.offset + volume.length <= end) continue;
      if (volume.offset < end) continue;
      apart.push_back(volume);
    }
    volumes.swap(apart);
  }
  // Finding no partition table is normal for an image of a single file system, so its error is
  // cleared.
  tsk_error_reset();
  // Also reached when a partition table was found but gave no usable partition. An empty image
  // gets no volumes.
  if (volumes.empty() && size > 0) volumes.push_back({0, size, {}, {}, 0, 0});
  return volumes;
}

}  // namespace

// The records go out in a fixed order: the disk, its volumes, then each volume's own, then the
// end. *error is set only when false is returned.
bool WalkDisk(const TSK_TCHAR* image_path, ListingWriter& writer,
              const std::function<void()>& flush, std::string* error) {
  TSK_IMG_INFO* image = tsk_img_open_sing(image_path, TSK_IMG_TYPE_DETECT, 0);
  if (image == nullptr) {
    *error = TskError("cannot open the image");
    return false;
  }
  const std::uint64_t size = static_cast<std::uint64_t>(std::max<TSK_OFF_T>(image->size, 0));
  std::string type = tsk_img_type_toname(image->itype);
  writer.Disk(size, type);
  const std::vector<ListedVolume> volumes = Volumes(image);
  writer.Volumes(volumes);
  flush();
  for (std::size_t i = 0; i < volumes.size(); ++i) {
    VolumeWalk walk;
    walk.index = static_cast<std::uint32_t>(i);
    walk.volume = volumes[i];
    walk.writer = &writer;
    walk.flush = &flush;
    WalkVolume(image, walk);
  }
  // Written even when volumes failed, since their faults are already told in their own records.
  writer.End();
  flush();
  tsk_img_close(image);
  return true;
}

}  // namespace veridune::fs_lister

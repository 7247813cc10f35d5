/*
 * Keeps cache files in storage that only grows, either a mapped file or blocks on the heap, and
 * hands out views whose bytes stay valid while the view lives. A content file is a row of
 * segments: GetWriteBuffer appends them, Cut trims the last one, and GetReadBuffer finds the one
 * behind a logical offset and counts its readers. An image file instead places whole buffers by
 * key and reuses the regions that ReleaseBuffer gives back. Both enlarge their storage through
 * Grow, which charges the account first and takes the charge back if the storage refuses. The
 * methods take no lock, so the caller has to order the calls on one file.
 */
#include "PDF/DispCache/DispCacheFile.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <boost/interprocess/exceptions.hpp>
#include <boost/interprocess/file_mapping.hpp>
#include <boost/interprocess/mapped_region.hpp>
#include <cstdlib>
#include <cstring>
#include <new>

namespace kyv {
namespace PDF {

namespace bip = boost::interprocess;

namespace {

const char kFileSource[] = "PDF/DispCache/DispCacheFile";
const char kDiskSource[] = "PDF/DispCache/DispCacheDiskStorage";

// Reports a refused growth of either storage with the exception type that BasicCacheFile::Grow
// catches, which is what triggers the refund there.
[[noreturn]] void ThrowResource(const char* function, const char* message) {
  throw DispCacheResourceException("&interprocess_exception != 0", __LINE__, kDiskSource, function, message, 0);
}

// Owns its mapped region, so pointers from GetPtr outlive the storage's own file mapping and even
// the file's name, but not the view.
class DiskStorageView : public CacheStorageView {
public:
  explicit DiskStorageView(bip::mapped_region region) : m_region(std::move(region)) {}
  UInt8* GetPtr(UInt64 offset) const override { return static_cast<UInt8*>(m_region.get_address()) + offset; }

private:
  bip::mapped_region m_region;
};

class MemStorageView : public CacheStorageView {
public:
  MemStorageView(std::shared_ptr<UInt8> block, UInt8* base) : m_block(std::move(block)), mp_base(base) {}
  UInt8* GetPtr(UInt64 offset) const override { return mp_base + offset; }

private:
  // The block stays while a view of it does.
  std::shared_ptr<UInt8> m_block;
  // Points at the start of the view inside m_block, which need not be the start of the block.
  UInt8* mp_base;
};

}  // namespace

UInt64 DispCacheGranularity() {
  // Asked of the system once; the fallback covers sysconf failing with -1, which would otherwise
  // become a huge unsigned unit.
  static const UInt64 unit = [] {
    const long page = ::sysconf(_SC_PAGESIZE);
    return page > 0 ? static_cast<UInt64>(page) : UInt64(4096);
  }();
  return unit;
}

// With 4096-byte pages, 1 gives 4096, 4096 stays 4096, 4097 gives 8192 and 0 stays 0.
UInt64 RoundUpToGranularity(UInt64 n) {
  const UInt64 unit = DispCacheGranularity();
  return (n + unit - 1) / unit * unit;
}

// ---- Storages ----

std::unique_ptr<CacheStorage> CacheStorage::CreateStorage(const std::string& path, UInt64 size, bool on_disk) {
  // Memory storage takes neither the path nor the size: it gets its first block from a later
  // Resize, while a disk storage has `size` bytes once constructed.
  if (!on_disk) return std::make_unique<MemStorage>();
  return std::make_unique<DiskStorage>(path, size);
}

struct DiskStorage::Mapping {
  bip::file_mapping file;
};

DiskStorage::DiskStorage(std::string path, UInt64 size) : m_path(std::move(path)) {
  // Private to this user: the file holds the document's content.
  // A file left by a list that is still going away would be written by
  // both, and removed under this one's feet when the other goes.
  const int fd = ::open(m_path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  // Thrown before the try block below, so a file that already existed under this name is never
  // unlinked by this constructor.
  if (fd < 0) {
    throw DispCacheResourceException("&interprocess_exception != 0", __LINE__, kFileSource,
                                     "kyv::PDF::CacheStorage::CreateStorage", "Could not Create file mapping", 0);
  }
  struct stat st {};
  if (::fstat(fd, &st) == 0) m_size = static_cast<UInt64>(st.st_size);
  ::close(fd);
  // The destructor does not run for an object whose constructor throws, so the mapping and the new
  // file have to be removed by hand here.
  try {
    Open();
    Resize(size);
  } catch (...) {
    m_mapping.reset();
    ::unlink(m_path.c_str());
    throw;
  }
}

// Unlinking removes only the name: views that are still alive keep their pages, and the system
// frees the blocks once the last one is unmapped.
DiskStorage::~DiskStorage() {
  m_mapping.reset();
  ::unlink(m_path.c_str());
}

// Grows the file to `size` bytes and never shrinks it; a smaller or equal size is a no-op. On
// failure m_size keeps its old value, so it stays the bound that CreateView checks against.
void DiskStorage::Resize(UInt64 size) {
  if (m_size >= size) return;
  // The file must be as long as every mapping of it: touching a mapped page
  // past the end of the file faults. Its blocks are reserved too: a page of
  // a sparse file written on a full disk faults as well, where a refused
  // reservation is a cache that cannot grow.
  const int fd = ::open(m_path.c_str(), O_RDWR | O_CLOEXEC);
  bool grown = fd >= 0 && ::ftruncate(fd, static_cast<off_t>(size)) == 0;
  if (grown) {
    // posix_fallocate returns its error number and leaves errno alone. Only the added range is
    // reserved, as the bytes below m_size were handled by earlier calls.
    const int reserved =
        ::posix_fallocate(fd, static_cast<off_t>(m_size), static_cast<off_t>(size - m_size));
    // A file system that cannot reserve keeps the sparse file.
    if (reserved != 0 && reserved != EOPNOTSUPP && reserved != EINVAL) {
      grown = false;
      // Back to the size mapped; should that fail, a longer file only
      // wastes room.
      const bool restored = ::ftruncate(fd, static_cast<off_t>(m_size)) == 0;
      static_cast<void>(restored);
    }
  }
  if (fd >= 0) ::close(fd);
  if (!grown) ThrowResource("kyv::PDF::DiskStorage::Resize", "Could not Resize file mapping");
  m_size = size;
}

void DiskStorage::Open() {
  try {
    auto mapping = std::make_shared<Mapping>();
    mapping->file = bip::file_mapping(m_path.c_str(), bip::read_write);
    // Replaced only once the new mapping exists, so a failed Open leaves the previous one in
    // place.
    m_mapping = std::move(mapping);
  } catch (const bip::interprocess_exception&) {
    throw DispCacheResourceException("&interprocess_exception != 0", __LINE__, kFileSource,
                                     "kyv::PDF::CacheStorage::CreateStorage", "Could not Create file mapping", 0);
  }
}

void DiskStorage::Close() { m_mapping.reset(); }

// Counts each segment in whole pages, because the next one must start on a page of its own. With
// 4096-byte pages, segments of 5000 and 4096 bytes use 8192 + 4096 = 12288.
UInt64 DiskStorage::GetUsedSize(const std::deque<ContentSegment>& segments) const {
  UInt64 used = 0;
  for (const ContentSegment& s : segments) used += RoundUpToGranularity(s.size);
  return used;
}

std::shared_ptr<CacheStorageView> DiskStorage::CreateView(UInt64 offset, UInt64 size) {
  if (!m_mapping) {
    throw CacheException("Null pointer dereference", kDiskSource, "kyv::PDF::DiskStorageView::DiskStorageView",
                         "Unexpected: file mapping is null.");
  }
  // Thrown as Boost's own type so that callers handle it in the same catch clause as a mapping the
  // system refused.
  if (offset + size > m_size) throw bip::interprocess_exception("mapping past the end of the file");
  return std::make_shared<DiskStorageView>(
      bip::mapped_region(m_mapping->file, bip::read_write, static_cast<bip::offset_t>(offset), size));
}

// Returns a new total size, not an increment. Doubling keeps resizes rare: at 64 KiB, a need of 16
// KiB gives 128 KiB, while a need of 100 KiB gives 164 KiB.
UInt64 DiskStorage::GetGrowSize(UInt64 need) const { return std::max(2 * m_size, m_size + need); }

// Adds a block for the difference instead of reallocating, so pointers into the existing blocks
// stay valid. The blocks are not contiguous in memory, though their sizes add up to one range of
// offsets.
void MemStorage::Resize(UInt64 size) {
  if (size <= m_total) return;
  const UInt64 add = size - m_total;
  // aligned_alloc wants a multiple of the alignment, so 100 bytes are allocated as 112; the block
  // is still recorded with the 100 that were asked for.
  UInt8* raw = static_cast<UInt8*>(std::aligned_alloc(16, (add + 15) / 16 * 16));
  if (!raw) ThrowResource("kyv::PDF::DiskStorage::Resize", "Could not Resize file mapping");
  m_blocks.push_back({add, std::shared_ptr<UInt8>(raw, [](UInt8* p) { std::free(p); })});
  m_total = size;
}

UInt64 MemStorage::GetUsedSize(const std::deque<ContentSegment>&) const {
  // A new segment always takes a new block. Placing it at the plain sum of
  // the (cut) segment sizes would put it inside the previous block's unused
  // tail, and a later segment could then be given the same block start.
  return m_total;
}

std::shared_ptr<CacheStorageView> MemStorage::CreateView(UInt64 offset, UInt64 size) {
  // Becomes the offset within the current block: with blocks of 8192 and 4096 bytes, offset 10000
  // ends up as 1808 in the second one.
  UInt64 rel = offset;
  for (size_t i = 0; i < m_blocks.size(); ++i) {
    const Block& block = m_blocks[i];
    if (rel < block.size) {
      if (size <= block.size - rel) return std::make_shared<MemStorageView>(block.data, block.data.get() + rel);
      // Runs past the block: the view starts the next block instead.
      if (i + 1 < m_blocks.size() && size <= m_blocks[i + 1].size)
        return std::make_shared<MemStorageView>(m_blocks[i + 1].data, m_blocks[i + 1].data.get());
      break;
    }
    rel -= block.size;
  }
  throw bip::interprocess_exception("view outside the memory blocks");
}

// ---- Cache files ----

void BasicCacheFile::Remove() noexcept {
  // An exception leaving a noexcept function would end the program, and the storage has to go even
  // when closing fails.
  try {
    Close();
  } catch (...) {
  }
  m_storage.reset();
}

// Charges the account for storage up to a total of `size` bytes before it is made, so that a later
// Grow up to that size charges nothing more. Only the part beyond both the storage and an earlier
// prepayment is charged.
void BasicCacheFile::Prepay(UInt64 size) {
  size = RoundUpToGranularity(size);
  const UInt64 from = std::max(GetStorageSize(), m_prepaid);
  if (size <= from) return;
  if (mp_account) mp_account->Charge(*this, from, size);
  m_prepaid = size;
}

// Enlarges the storage to a total of `size` bytes and settles the charge with what was prepaid.
// With storage of 8192 and 20480 prepaid, growing to 16384 charges nothing and refunds 4096;
// growing to 24576 charges the missing 4096.
void BasicCacheFile::Grow(UInt64 size) {
  size = RoundUpToGranularity(size);
  const UInt64 old = GetStorageSize();
  if (size <= old) return;
  const UInt64 from = std::max(old, m_prepaid);
  if (size > from && mp_account) mp_account->Charge(*this, from, size);
  try {
    m_storage->Resize(size);
  } catch (const DispCacheResourceException& e) {
    // Gives back only what this call charged; an earlier prepayment stays in m_prepaid for another
    // try.
    if (mp_account && size > from) mp_account->Refund(size - from);
    throw CacheException(e.GetCondition(), "PDF/DispCache/DispCache", "kyv::PDF::DispCache::Resize",
                         "Could not Resize file mapping");
  }
  // The charge now matches the storage's real size.
  if (mp_account && m_prepaid > size) mp_account->Refund(m_prepaid - size);
  m_prepaid = 0;
}

// Tells whether GetWriteBuffer would open a new segment for the same arguments: a non-zero `need`
// asks for one outright, and otherwise it depends on whether `pos` falls inside an existing
// segment.
bool ContentCacheFile::StartsSegment(UInt64 pos, UInt64 need) const {
  if (need != 0) return true;
  UInt64 base = 0;
  for (const ContentSegment& seg : m_segments) {
    if (pos >= base && pos - base < seg.size) return false;
    base += seg.size;
  }
  return true;
}

// Works out the total storage size GetWriteBuffer would grow to, or 0 if it would not grow,
// without changing anything. It repeats that method's arithmetic and has to stay in step with it,
// or the amount charged ahead will not match the real growth.
UInt64 ContentCacheFile::GrowthNeeded(UInt64 pos, UInt64 need) const {
  if (!m_storage) return 0;
  if (!StartsSegment(pos, need)) return 0;
  // A copy, so that the last segment can be cut as GetWriteBuffer would cut it while the real list
  // stays untouched.
  std::deque<ContentSegment> segments = m_segments;
  if (!segments.empty()) {
    const UInt64 last_start = GetLogicalSize() - segments.back().size;
    if (pos >= last_start) segments.back().size = std::min(segments.back().size, pos - last_start);
  }
  const UInt64 start = RoundUpToGranularity(m_storage->GetUsedSize(segments));
  const UInt64 n = RoundUpToGranularity(std::max(need, kMinSegment));
  if (m_storage->GetSize() >= start + n) return 0;
  return std::max(m_storage->GetGrowSize(n), start + n);
}

void ContentCacheFile::AddReader(UInt64 reader) {
  // Drops what an earlier use of the same id still holds; clearing its list alone would leave
  // those segments' counts too high and their views mapped for good.
  Unhold(reader);
  m_readers[reader].clear();
}

void ContentCacheFile::RemoveReader(UInt64 reader) {
  Unhold(reader);
  m_readers.erase(reader);
}

void ContentCacheFile::ReleaseReader(UInt64 reader) { Unhold(reader); }

void ContentCacheFile::Unhold(UInt64 reader) {
  auto found = m_readers.find(reader);
  if (found == m_readers.end()) return;
  for (size_t index : found->second) {
    if (index >= m_segments.size()) continue;
    ContentSegment& seg = m_segments[index];
    // The last reader lets the mapping go. Where the view is shared with the writer, only the
    // reader's share ends and m_write_view keeps the segment mapped.
    if (seg.readers > 0 && --seg.readers == 0) seg.view.reset();
  }
  found->second.clear();
}

// Ends the content at `pos` when it lies in the last segment; a position in an earlier one changes
// nothing. With segments of 5000 and 65536 bytes, Cut(6000) leaves the last with 1000. The storage
// keeps its size, and a later write at 6000 opens a new segment.
void ContentCacheFile::Cut(UInt64 pos) {
  if (m_segments.empty()) return;
  const UInt64 last_start = GetLogicalSize() - m_segments.back().size;
  if (pos >= last_start && pos - last_start < m_segments.back().size) m_segments.back().size = pos - last_start;
}

void ContentCacheFile::Close() {
  // The segment being written may share its view with the writer, so it is unmapped only after
  // both have let go.
  m_write_view.reset();
  m_write_index = SIZE_MAX;
  for (ContentSegment& seg : m_segments) seg.view.reset();
  BasicCacheFile::Close();
}

UInt64 ContentCacheFile::GetLogicalSize() const {
  UInt64 sum = 0;
  for (const ContentSegment& s : m_segments) sum += s.size;
  return sum;
}

// Hands out the writable bytes from `pos` to the end of a segment. With `need` zero, a position
// inside a segment carries on there. Otherwise a new segment with room for at least `need` bytes
// is appended at `pos`, which must lie in the last segment or exactly at its end; what that
// segment held past `pos` is given up.
void ContentCacheFile::GetWriteBuffer(UInt64 pos, UInt64 need, UInt8*& begin, UInt8*& end) {
  if (!m_storage) throw CacheException("storage", kFileSource, "kyv::PDF::ContentCacheFile::GetWriteBuffer",
                                       "Failed to create write mapping");
  try {
    UInt64 base = 0;
    if (need == 0) {
      for (size_t i = 0; i < m_segments.size(); ++i) {
        ContentSegment& seg = m_segments[i];
        if (pos - base < seg.size && pos >= base) {
          if (!m_write_view || i != m_write_index) {
            m_write_view = m_storage->CreateView(seg.offset, seg.size);
            m_write_index = i;
          }
          begin = m_write_view->GetPtr(pos - base);
          end = m_write_view->GetPtr(seg.size);
          return;
        }
        base += seg.size;
      }
    }
    // A new segment: the last one keeps only what was written to it.
    if (!m_segments.empty()) {
      const UInt64 last_start = GetLogicalSize() - m_segments.back().size;
      // A position before the last segment would cut content already followed by more, and one
      // past its end would leave a gap in the logical offsets.
      if (pos < last_start || pos - last_start > m_segments.back().size) {
        throw CacheException("pos", kFileSource, "kyv::PDF::ContentCacheFile::GetWriteBuffer",
                             "Failed to create write mapping");
      }
      // Logical offsets run on without a gap while storage offsets do not: after 5000 bytes
      // written, the next segment begins at logical 5000 but, on disk with 4096-byte pages, at
      // 8192 in the file.
      m_segments.back().size = pos - last_start;
    }
    const UInt64 start = RoundUpToGranularity(m_storage->GetUsedSize(m_segments));
    const UInt64 n = RoundUpToGranularity(std::max(need, kMinSegment));
    if (m_storage->GetSize() < start + n) Grow(std::max(m_storage->GetGrowSize(n), start + n));
    m_write_view.reset();
    // Mapped before it is listed, so a failed mapping leaves no entry for a segment that was never
    // handed out.
    std::shared_ptr<CacheStorageView> view = m_storage->CreateView(start, n);
    m_segments.push_back({start, n, 0, nullptr});
    m_write_view = std::move(view);
    m_write_index = m_segments.size() - 1;
    if (m_on_disk) {
      // Records fill a segment from its start, and most lists end well
      // before the segment does: the pages read ahead of a write would only
      // be zeroed and thrown away.
      static_cast<void>(::madvise(m_write_view->GetPtr(0), n, MADV_RANDOM));
    }
    begin = m_write_view->GetPtr(0);
    end = begin + n;
  } catch (const bip::interprocess_exception&) {
    throw CacheException("boost::interprocess exception", kFileSource, "kyv::PDF::ContentCacheFile::GetWriteBuffer",
                         "Failed to create write mapping");
  }
}

// Finds the byte at logical `offset` and returns a pointer valid until this reader's next
// successful call or its release. `index` and `base` are the caller's cursor, so reading forward
// does not search from the start. With segments of 5000 and 4096 bytes, offset 6000 moves the
// cursor to index 1, base 5000, and sets `available` to 3096. Past the end the result is null.
const UInt8* ContentCacheFile::GetReadBuffer(UInt64 offset, size_t& index, UInt64& base, UInt64 reader,
                                             UInt64* available) {
  if (available) *available = 0;
  if (index >= m_segments.size() || offset < base) {
    index = 0;
    base = 0;
  }
  if (index >= m_segments.size()) return nullptr;
  UInt64 rel = offset - base;
  // A segment cut to zero bytes is stepped over here as well, since any `rel` is at least its
  // size.
  while (rel >= m_segments[index].size) {
    base += m_segments[index].size;
    rel -= m_segments[index].size;
    if (++index >= m_segments.size()) return nullptr;
  }
  ContentSegment& seg = m_segments[index];
  // The segment being written is read through the writer's mapping: no
  // second mapping to make, fault in and tear down.
  if (!seg.view && m_write_view && index == m_write_index) seg.view = m_write_view;
  if (!seg.view) {
    try {
      seg.view = m_storage ? m_storage->CreateView(seg.offset, seg.size) : nullptr;
    } catch (const bip::interprocess_exception&) {
      seg.view.reset();
    }
    if (!seg.view) {
      throw CacheException("boost::interprocess exception", kFileSource,
                           "kyv::PDF::ContentCacheFile::GetReadBuffer", "Failed to create read mapping");
    }
  }
  // Counted before the old hold is dropped: when the reader stays in the same segment, the count
  // would otherwise reach zero and unmap the view about to be returned. A mapping that fails above
  // leaves the old hold as it was.
  ++seg.readers;
  Unhold(reader);
  m_readers[reader].push_back(index);
  if (available) *available = seg.size - rel;
  return seg.view->GetPtr(rel);
}

void ImageCacheFile::AddReader(UInt64 reader) { m_reader_views[reader].reset(); }

void ImageCacheFile::RemoveReader(UInt64 reader) { m_reader_views.erase(reader); }

void ImageCacheFile::Close() {
  BasicCacheFile::Close();
  for (auto& entry : m_reader_views) entry.second.reset();
}

// Forgets the buffer of `key`; its region is kept by size for a later image, as the storage itself
// does not shrink. An unknown key does nothing.
void ImageCacheFile::ReleaseBuffer(UInt64 key) {
  m_small.erase(key);
  auto placed = m_placed.find(key);
  if (placed == m_placed.end()) return;
  auto size = m_placed_size.find(key);
  if (size != m_placed_size.end()) {
    m_free.emplace(size->second, placed->second);
    m_placed_size.erase(size);
  }
  m_placed.erase(placed);
}

// Returns the buffer of `key`: small ones live on the heap, others in a region of the storage.
// Reading an unknown key gives null. Each reader has one view, so a mapped pointer lasts only
// until the same reader maps another buffer.
UInt8* ImageCacheFile::GetMipMapBuffer(UInt64 key, UInt64 size, bool for_writing, UInt64 reader) {
  try {
    if (!for_writing) {
      auto placed = m_placed.find(key);
      if (placed != m_placed.end() && m_storage) {
        std::shared_ptr<CacheStorageView>& view = m_reader_views[reader];
        view = m_storage->CreateView(placed->second, RoundUpToGranularity(size));
        return view->GetPtr(0);
      }
      auto small = m_small.find(key);
      if (size <= kMaxSmallBuffer && small != m_small.end()) return small->second.data();
      return nullptr;
    }
    if (size <= kMaxSmallBuffer && (m_small.count(key) || m_small.size() < kMaxSmallBuffers)) {
      std::vector<UInt8>& buffer = m_small[key];
      if (buffer.size() != size) buffer.resize(size);
      return buffer.data();
    }
    const UInt64 c = RoundUpToGranularity(size);
    if (c == 0) {
      throw CacheException("total_size == 0", kFileSource, "kyv::PDF::ImageCacheFile::GetMipMapBuffer",
                           "cannot map a zero size buffer");
    }
    if (!m_storage) {
      throw CacheException("storage", kFileSource, "kyv::PDF::ImageCacheFile::GetMipMapBuffer",
                           "Failed to create write mapping");
    }
    std::shared_ptr<CacheStorageView>& view = m_reader_views[reader];
    view.reset();
    // The smallest released region that holds it.
    auto reuse = m_free.lower_bound(c);
    if (reuse != m_free.end()) {
      const UInt64 region = reuse->first, offset = reuse->second;
      // Mapped before the region leaves m_free, so that a failure keeps it available.
      view = m_storage->CreateView(offset, c);
      m_free.erase(reuse);
      m_placed[key] = offset;
      // Records the region's full size, not `c`: an 8192-byte image put in a 12288-byte region
      // gives back all 12288 when released.
      m_placed_size[key] = region;
      return view->GetPtr(0);
    }
    // Grown as a content file grows, so that images coming one by one do
    // not resize the file each time.
    const UInt64 size = m_storage->GetSize();
    // The need passed on is the shortfall only. With 16384 bytes of disk storage, m_next at 12288
    // and `c` of 8192, it is 4096, and doubling takes the file to 32768.
    if (size < m_next + c) Grow(std::max(m_storage->GetGrowSize(m_next + c - size), m_next + c));
    view = m_storage->CreateView(m_next, c);
    m_placed[key] = m_next;
    m_placed_size[key] = c;
    m_next += c;
    return view->GetPtr(0);
  } catch (const bip::interprocess_exception&) {
    throw CacheException("boost::interprocess exception", kFileSource, "kyv::PDF::ImageCacheFile::GetMipMapBuffer",
                         for_writing ? "Failed to create write mapping" : "Failed to create read mapping");
  }
}

}  // namespace PDF
}  // namespace kyv

#pragma once
// Where display lists keep their bytes: a storage (a private file used
// through memory mappings, or a list of memory blocks) handed out in mapped
// windows, so that a document's cache can be larger than what stays mapped.
// A content cache file lays a display list's records out in segments of at
// least 256 KiB; a record never spans two segments. An image cache file
// keeps decoded pixel buffers: small ones on the heap, the rest in the
// storage, one mapping unit at least.
//
// Not thread-safe: the owning display list serialises every call.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Common/Types.h"
#include "PDF/DispCache/CacheException.h"

namespace kyv {
namespace PDF {

// The memory-mapping unit storage sizes are rounded up to.
UInt64 DispCacheGranularity();
UInt64 RoundUpToGranularity(UInt64 n);

class CacheStorageView {
public:
  virtual ~CacheStorageView() = default;
  virtual UInt8* GetPtr(UInt64 offset) const = 0;
};

struct ContentSegment;

class CacheStorage {
public:
  virtual ~CacheStorage() = default;
  // Makes the storage at least `size` bytes large.
  virtual void Resize(UInt64 size) = 0;
  virtual void Open() = 0;
  // Views made before stay valid until released.
  virtual void Close() = 0;
  virtual bool IsOpen() const = 0;
  virtual UInt64 GetSize() const = 0;
  // Where the next segment of a content file starts.
  virtual UInt64 GetUsedSize(const std::deque<ContentSegment>& segments) const = 0;
  virtual std::shared_ptr<CacheStorageView> CreateView(UInt64 offset, UInt64 size) = 0;
  // The size to grow to when `need` bytes are missing.
  virtual UInt64 GetGrowSize(UInt64 need) const = 0;

  // A file storage at `path` of `size` bytes on disk (created 0600, and
  // new: never a file another list still uses), else an empty memory
  // storage. Throws DispCacheResourceException.
  static std::unique_ptr<CacheStorage> CreateStorage(const std::string& path, UInt64 size, bool on_disk);
};

// A private file, grown with ftruncate before it is mapped (a mapping past
// the end of a file does not grow it); removed with the storage.
class DiskStorage : public CacheStorage {
public:
  DiskStorage(std::string path, UInt64 size);
  ~DiskStorage() override;
  void Resize(UInt64 size) override;
  void Open() override;
  void Close() override;
  bool IsOpen() const override { return static_cast<bool>(m_mapping); }
  UInt64 GetSize() const override { return m_size; }
  UInt64 GetUsedSize(const std::deque<ContentSegment>& segments) const override;
  std::shared_ptr<CacheStorageView> CreateView(UInt64 offset, UInt64 size) override;
  UInt64 GetGrowSize(UInt64 need) const override;
  const std::string& GetPath() const noexcept { return m_path; }

private:
  struct Mapping;
  std::string m_path;
  std::shared_ptr<Mapping> m_mapping;
  UInt64 m_size = 0;
};

// Blocks of memory, one per growth; a view never spans two blocks.
class MemStorage : public CacheStorage {
public:
  MemStorage() = default;
  void Resize(UInt64 size) override;
  void Open() override {}
  void Close() override {}
  bool IsOpen() const override { return true; }
  UInt64 GetSize() const override { return m_total; }
  UInt64 GetUsedSize(const std::deque<ContentSegment>& segments) const override;
  std::shared_ptr<CacheStorageView> CreateView(UInt64 offset, UInt64 size) override;
  UInt64 GetGrowSize(UInt64 need) const override { return m_total + need; }
  size_t GetBlockCount() const noexcept { return m_blocks.size(); }

private:
  struct Block {
    UInt64 size;
    std::shared_ptr<UInt8> data;
  };
  std::vector<Block> m_blocks;
  UInt64 m_total = 0;
};

class BasicCacheFile;

// Who pays for storage growth: the document's cache, which may discard
// idle display lists to make room or refuse with CacheException.
class CacheAccount {
public:
  virtual ~CacheAccount() = default;
  // Charges the growth of `file`'s storage from `from` to `to` bytes;
  // throws CacheException when the room cannot be had.
  virtual void Charge(BasicCacheFile& file, UInt64 from, UInt64 to) = 0;
  virtual void Refund(UInt64 bytes) = 0;
};

class BasicCacheFile {
public:
  BasicCacheFile(Int32 page, CacheAccount* account, bool on_disk)
      : m_page(page), mp_account(account), m_on_disk(on_disk) {}
  virtual ~BasicCacheFile() = default;
  BasicCacheFile(const BasicCacheFile&) = delete;
  BasicCacheFile& operator=(const BasicCacheFile&) = delete;

  virtual void AddReader(UInt64 reader) = 0;
  virtual void RemoveReader(UInt64 reader) = 0;
  virtual void Open() {
    if (m_storage) m_storage->Open();
  }
  virtual void Close() {
    if (m_storage) m_storage->Close();
  }
  // Closes and destroys the storage (a file storage removes its file).
  void Remove() noexcept;

  CacheStorage* GetStorage() const noexcept { return m_storage.get(); }
  void SetStorage(std::unique_ptr<CacheStorage> storage) { m_storage = std::move(storage); }
  UInt64 GetStorageSize() const { return m_storage ? m_storage->GetSize() : 0; }
  Int32 GetPage() const noexcept { return m_page; }
  bool IsOnDisk() const noexcept { return m_on_disk; }

  // Charges growth to `size` ahead, so that the growth itself can run
  // under the display list's mutex without calling into the cache.
  void Prepay(UInt64 size);

protected:
  // Grows the storage, charging the account when there is one.
  void Grow(UInt64 size);

  UInt64 m_prepaid = 0;

  Int32 m_page;
  CacheAccount* mp_account;
  std::unique_ptr<CacheStorage> m_storage;
  bool m_on_disk;
};

struct ContentSegment {
  UInt64 offset;
  UInt64 size;
  UInt32 readers;
  std::shared_ptr<CacheStorageView> view;
};

class ContentCacheFile : public BasicCacheFile {
public:
  // Segments are never smaller than this.
  static constexpr UInt64 kMinSegment = 262144;

  using BasicCacheFile::BasicCacheFile;
  void AddReader(UInt64 reader) override;
  void RemoveReader(UInt64 reader) override;
  void Close() override;

  // A buffer to write at logical position `pos`. With `need` 0 the writer
  // restarts inside the segment holding `pos`; otherwise the last segment
  // is cut at `pos` and a new one of at least max(need, 256 KiB) follows,
  // so that `pos` becomes the first byte of the new segment.
  void GetWriteBuffer(UInt64 pos, UInt64 need, UInt8*& begin, UInt8*& end);
  // Whether GetWriteBuffer (pos, need) starts a new segment: always with
  // `need`, and with 0 when no segment holds `pos` (the last one is full).
  bool StartsSegment(UInt64 pos, UInt64 need) const;
  // The storage size GetWriteBuffer (pos, need) would grow to; 0 when it
  // fits.
  UInt64 GrowthNeeded(UInt64 pos, UInt64 need) const;
  // The byte at logical `offset` for `reader`, mapping its segment while
  // the reader holds it; `index` and `base` (the segment and its logical
  // start) are the reader's hint, updated; `available`, when given, gets
  // the bytes from there to the segment's end. Null past the segments.
  const UInt8* GetReadBuffer(UInt64 offset, size_t& index, UInt64& base, UInt64 reader,
                             UInt64* available = nullptr);
  // Drops what `reader` holds (its segment's mapping goes with the last
  // reader).
  void ReleaseReader(UInt64 reader);
  // Writing ends at logical `pos`: the last segment keeps only what was
  // written to it.
  void Cut(UInt64 pos);
  // The mapping of the segment being written; whoever holds it keeps the
  // bytes readable after the file is closed or removed.
  const std::shared_ptr<CacheStorageView>& GetWriteView() const noexcept { return m_write_view; }

  const std::deque<ContentSegment>& GetSegments() const noexcept { return m_segments; }
  // The sum of the segments' sizes.
  UInt64 GetLogicalSize() const;

private:
  void Unhold(UInt64 reader);

  std::deque<ContentSegment> m_segments;
  // Each reader holds at most the segment it read last.
  std::map<UInt64, std::deque<size_t>> m_readers;
  std::shared_ptr<CacheStorageView> m_write_view;
  // The segment m_write_view maps.
  size_t m_write_index = SIZE_MAX;
};

class ImageCacheFile : public BasicCacheFile {
public:
  // Buffers up to this size stay on the heap, as long as there are fewer
  // than kMaxSmallBuffers of them.
  static constexpr UInt64 kMaxSmallBuffer = 511;
  static constexpr size_t kMaxSmallBuffers = 5000;

  using BasicCacheFile::BasicCacheFile;
  void AddReader(UInt64 reader) override;
  void RemoveReader(UInt64 reader) override;
  void Close() override;

  // The buffer of `size` bytes for image `key`: for reading, the one
  // written before (null when there is none); for writing, a new one (a
  // region released before when one is large enough, else a fresh one).
  UInt8* GetMipMapBuffer(UInt64 key, UInt64 size, bool for_writing, UInt64 reader);
  // Nobody reads `key`'s buffer any more: its region may hold another.
  void ReleaseBuffer(UInt64 key);

  // The mapping last handed to `reader`, null when none: whoever holds it
  // keeps that buffer readable after the file lets go of it.
  std::shared_ptr<CacheStorageView> GetReaderView(UInt64 reader) const {
    auto found = m_reader_views.find(reader);
    return found == m_reader_views.end() ? nullptr : found->second;
  }

  bool IsSmall(UInt64 key) const { return m_small.count(key) != 0; }
  bool IsPlaced(UInt64 key) const { return m_placed.count(key) != 0; }
  UInt64 GetNextOffset() const noexcept { return m_next; }

private:
  std::map<UInt64, std::vector<UInt8>> m_small;
  UInt64 m_next = 0;
  std::map<UInt64, UInt64> m_placed;
  // Region sizes of placed buffers, and released regions by size.
  std::map<UInt64, UInt64> m_placed_size;
  std::multimap<UInt64, UInt64> m_free;
  std::map<UInt64, std::shared_ptr<CacheStorageView>> m_reader_views;
};

}  // namespace PDF
}  // namespace kyv

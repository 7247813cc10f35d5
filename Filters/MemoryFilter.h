#pragma once
#include "Common/RefCountedBuffer.h"
#include "Common/RefPtr.h"
#include "Filters/BufFilter.h"

namespace kyv {
namespace Filters {

// A growable in-memory buffer written like a file and read back: the library's
// standard memory sink and source. The bytes live in a reference-counted
// buffer, so input iterators share them without copying.
class MemoryFilter : public BufFilter {
public:
  // Storage of max(size, 64) bytes.
  MemoryFilter(UInt32 size, bool is_input);
  // Takes over other's attached filter and shares its storage; the written
  // size starts at 0.
  MemoryFilter(MemoryFilter& other);
  ~MemoryFilter() override;

  const char* GetName() const override { return "MemoryFilter"; }
  UChar* Begin() override;
  UInt32 Size() override;
  void Consume(UInt64 num_bytes) override;
  UInt64 Count() const override;
  void SetStreamLength(UInt64 len) override;
  void Flush() override {}
  bool CanSeek() const override { return true; }
  void Seek(Int64 offset, SeekOrigin origin) override;
  Int64 Tell() override;
  std::unique_ptr<Filter> CreateInputIterator() override;
  Int64 Truncate(Int64 new_size) override;
  UInt64 StreamSize() override;
  bool IsReadWriteMode() const override { return true; }
  // Reading shows the whole storage; use SetAsInputFilter to read back
  // exactly what was written.
  void SetReadMode(bool reading) override;
  UInt32 Process() override;
  void ResetWindow() override;

  // Turns a writer into a reader over exactly the bytes written.
  void SetAsInputFilter();

  // The bytes of the buffer and how many were written (valid while writing).
  const UChar* GetBuffer() const { return mp_buf_begin; }
  UInt32 GetWrittenSize() const { return m_written_size; }

private:
  static constexpr UInt32 kNoLimit = 0xFFFFFFFFu;

  // Replaces the storage with one of `new_size` bytes, keeping the content and
  // zero-filling the rest; the window pointer moves to the new start.
  void GrowStorage(UInt64 new_size);

  RefPtr<RefCountedLargeBuffer> m_storage;
  UInt32 m_readable_limit = kNoLimit;
  // Offset of the next byte written; may lie beyond the buffer after a seek.
  UInt64 m_write_pos = 0;
  UInt32 m_written_size = 0;
};

}  // namespace Filters
}  // namespace kyv

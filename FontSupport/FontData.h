#pragma once
// The bytes of one font program: either a heap block of our own or a private
// read-only view of a font file. A system fallback face is often a collection
// of tens of megabytes of which a page needs a few tables; viewing the file
// lets the system page in only what FreeType reads, and shares those pages
// with every other process that has the file open.
#include <memory>

#include "Common/AlignedBuffer.h"
#include "Common/Types.h"

namespace kyv {
namespace FontSupport {

class FontData {
public:
  FontData() noexcept = default;
  explicit FontData(UInt32 num_bytes) : m_heap(num_bytes) {}
  FontData(const FontData&) = delete;
  FontData& operator=(const FontData&) = delete;
  FontData(FontData&& other) noexcept { Swap(other); }
  FontData& operator=(FontData&& other) noexcept {
    if (&other != this) {
      Free();
      Swap(other);
    }
    return *this;
  }
  ~FontData() { Free(); }

  // The whole file at path as a view, or null when it cannot be opened, is
  // empty, or is larger than max_size. Nothing is read until it is used.
  static std::shared_ptr<FontData> MapFile(const char* path, UInt64 max_size);

  // Releases what is held and takes a fresh heap block (none for 0).
  void Allocate(UInt32 num_bytes);
  void Free() noexcept;

  // A view's pages are copy-on-write: writing through Data() never reaches the
  // file.
  UInt8* Data() const noexcept { return m_map != nullptr ? m_map : m_heap.Data(); }
  UInt32 Capacity() const noexcept { return m_map != nullptr ? m_map_size : m_heap.Capacity(); }
  bool IsEmpty() const noexcept { return Data() == nullptr; }
  bool IsFileView() const noexcept { return m_map != nullptr; }

  void Swap(FontData& other) noexcept;

private:
  AlignedBuffer<16> m_heap;
  UInt8* m_map = nullptr;
  UInt32 m_map_size = 0;
};

}  // namespace FontSupport
}  // namespace kyv

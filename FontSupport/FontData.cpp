/*
 * Holds font bytes either in a heap block or in a private file mapping; a non-null m_map makes the
 * mapping the one that Data and Capacity report, so Free and Swap must handle both storages
 * together.
 */
#include "FontSupport/FontData.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <utility>

#include "Common/Platform/FileHandle.h"

namespace kyv {
namespace FontSupport {

std::shared_ptr<FontData> FontData::MapFile(const char* path, UInt64 max_size) {
  if (path == nullptr || *path == '\0') return nullptr;
  Common::FileHandle file(::open(path, O_RDONLY | O_CLOEXEC));
  if (!file.IsOpen()) return nullptr;
  struct stat info;
  if (::fstat(file.Get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size <= 0) return nullptr;
  const UInt64 size = static_cast<UInt64>(info.st_size);
  // m_map_size has 32 bits, so a file of 4 GiB or more is refused even when max_size allows it.
  if (size > max_size || size > 0xFFFFFFFFu) return nullptr;
  // Private and writable so that a stray write stays in this process; the
  // pages are the file's own until then.
  void* base = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE, file.Get(), 0);
  if (base == MAP_FAILED) return nullptr;
  auto data = std::make_shared<FontData>();
  data->m_map = static_cast<UInt8*>(base);
  data->m_map_size = static_cast<UInt32>(size);
  return data;
}

void FontData::Allocate(UInt32 num_bytes) {
  Free();
  m_heap.Allocate(num_bytes);
}

void FontData::Free() noexcept {
  m_heap.Free();
  // Clearing m_map lets Free run twice and turns Data back to the heap block that Allocate takes
  // next.
  if (m_map != nullptr) {
    ::munmap(m_map, m_map_size);
    m_map = nullptr;
    m_map_size = 0;
  }
}

void FontData::Swap(FontData& other) noexcept {
  m_heap.Swap(other.m_heap);
  std::swap(m_map, other.m_map);
  std::swap(m_map_size, other.m_map_size);
}

}  // namespace FontSupport
}  // namespace kyv

#include "Common/ScratchBufferPool.h"

#include "Common/Exception.h"

namespace kyv {

namespace {

// -1 when nothing qualifies; ties go to the earlier entry.
Int32 FindBestFit(const FlexVector<Int32, 8>& free, const FlexVector<LargeBuffer, 0>& buffers,
                  UInt32 size) {
  Int32 best = -1;
  UInt32 best_size = 0;
  for (UInt32 i = 0; i < free.Size(); ++i) {
    const UInt32 have = buffers.Data()[free.Data()[i]].GetSize();
    if (have < size) continue;
    if (best < 0 || have < best_size) {
      best = static_cast<Int32>(i);
      best_size = have;
      if (have == size) break;
    }
  }
  return best;
}

// The largest non-empty free buffer smaller than size; trimmed buffers are
// not worth growing over a fresh one.
Int32 FindLargestBelow(const FlexVector<Int32, 8>& free, const FlexVector<LargeBuffer, 0>& buffers,
                       UInt32 size) {
  Int32 best = -1;
  UInt32 best_size = 0;
  for (UInt32 i = 0; i < free.Size(); ++i) {
    const UInt32 have = buffers.Data()[free.Data()[i]].GetSize();
    if (have == 0 || have > size) continue;
    if (best < 0 || have > best_size) {
      best = static_cast<Int32>(i);
      best_size = have;
    }
  }
  return best;
}

}  // namespace

ScratchBufferPool::View ScratchBufferPool::Acquire(UInt32 size) {
  // A size that does not round up within 32 bits would wrap to a short
  // buffer; no buffer can serve it.
  const UInt64 rounded = (static_cast<UInt64>(size) + (kGranularity - 1)) & ~UInt64{kGranularity - 1};
  if (rounded > 0xFFFFFFFFu) {
    throw Common::BadAllocException("rounded_size <= 0xFFFFFFFF", __LINE__, __FILE__,
                                    "kyv::ScratchBufferPool::Acquire", "Bad Allocation",
                                    static_cast<Int32>(size));
  }
  const UInt32 grown_size = static_cast<UInt32>(rounded);

  // Room in the in-use list first, so that a buffer never ends up in neither
  // list.
  m_in_use.Reserve(m_in_use.Size() + 1);

  Int32 slot = FindBestFit(m_free, m_buffers, size);
  if (slot < 0 && !m_free.IsEmpty()) slot = FindLargestBelow(m_free, m_buffers, size);

  Int32 index;
  if (slot >= 0) {
    index = m_free.Data()[slot];
    m_free.Data()[slot] = m_free.Back();
    m_free.PopBack();
  } else {
    m_buffers.Reserve(m_buffers.Size() + 1);
    m_buffers.EmplaceBack(grown_size, LargeBuffer::kDefaultMaxHeapSize);
    index = static_cast<Int32>(m_buffers.Size() - 1);
  }
  m_in_use.PushBack(index);

  LargeBuffer& buffer = m_buffers.Data()[index];
  if (buffer.GetSize() < size) buffer.Allocate(grown_size);
  return View{buffer.GetData(), size};
}

void ScratchBufferPool::ReleaseAll() {
  m_free.Reserve(m_buffers.Size());
  for (UInt32 i = m_in_use.Size(); i-- > 0;) m_free.PushBack(m_in_use.Data()[i]);
  m_in_use.Clear();
}

void ScratchBufferPool::Trim() {
  for (Int32 index : m_free) m_buffers.Data()[index].Free();
}

}  // namespace kyv

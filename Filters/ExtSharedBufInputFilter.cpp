/*
 * Adds shared ownership to the external-buffer view: the base class works on raw pointers into the
 * block, while m_buffer holds the reference that keeps them valid.
 */
#include "Filters/ExtSharedBufInputFilter.h"

#include <algorithm>

namespace kyv {
namespace Filters {

namespace {

const UChar* DataOf(const RefPtr<RefCountedByteBlock>& buffer) {
  return buffer ? buffer->GetData() : nullptr;
}

UInt32 LengthOf(const RefPtr<RefCountedByteBlock>& buffer, UInt32 len) {
  if (!buffer) return 0;
  // A length of 50 over a 20-byte buffer gives 20.
  return len == 0 ? buffer->GetSize() : std::min(len, buffer->GetSize());
}

}  // namespace

// The base is initialized before m_buffer, so the pointer and length are read before the reference
// is moved away.
ExtSharedBufInputFilter::ExtSharedBufInputFilter(RefPtr<RefCountedByteBlock> buffer, UInt32 len)
    : ExtBufInputFilter(DataOf(buffer), LengthOf(buffer, len)), m_buffer(std::move(buffer)) {}

ExtSharedBufInputFilter::ExtSharedBufInputFilter(const ExtSharedBufInputFilter& other)
    : ExtBufInputFilter(other), m_buffer(other.m_buffer) {}

std::unique_ptr<Filter> ExtSharedBufInputFilter::CreateInputIterator() {
  // Copies the derived type, so that the iterator holds its own reference and can outlive this
  // filter.
  auto it = std::make_unique<ExtSharedBufInputFilter>(*this);
  PositionIterator(*it);
  return it;
}

}  // namespace Filters
}  // namespace kyv

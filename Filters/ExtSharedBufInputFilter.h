#pragma once
#include "Common/RefCountedBuffer.h"
#include "Common/RefPtr.h"
#include "Filters/ExtBufInputFilter.h"

namespace kyv {
namespace Filters {

// An external-buffer view over a reference-counted buffer, which it keeps alive.
class ExtSharedBufInputFilter : public ExtBufInputFilter {
public:
  // Shows the buffer's first len bytes (len 0: the whole buffer); a null
  // buffer gives an empty filter.
  ExtSharedBufInputFilter(RefPtr<RefCountedByteBlock> buffer, UInt32 len = 0);
  ExtSharedBufInputFilter(const ExtSharedBufInputFilter& other);

  const char* GetName() const override { return "ExtSharedBufInputFilter"; }
  std::unique_ptr<Filter> CreateInputIterator() override;

private:
  RefPtr<RefCountedByteBlock> m_buffer;
};

}  // namespace Filters
}  // namespace kyv

#pragma once
// The content reader of a renderer with the display-list cache on: every
// content object that has a display list is replayed from it, and every
// other one is parsed directly and recorded while it is read, so that the
// next reading replays it. Where a list cannot be made (a full cache,
// content a list cannot hold faithfully) the content is parsed as it would
// be without the cache, from the same place on; elements and reports are
// the same either way.
#include <memory>

#include "PDF/DispCache/DispCache.h"
#include "PDF/ElementReaderImpl.h"

namespace kyv {
namespace PDF {

class HybridReader : public ElementReaderImpl {
public:
  explicit HybridReader(std::shared_ptr<DispCache> cache) { SetDispCache(std::move(cache)); }
  using ElementReaderImpl::GetDispCache;
};

}  // namespace PDF
}  // namespace kyv

#pragma once
// The pagination context's memory of font requests the providers could not
// serve directly: a sorted array searched by binary search and a short array
// of recent additions searched linearly, merged into the sorted one once it
// holds more than eight records.
#include <vector>

#include "FontSupport/FontRequest.h"

namespace kyv {
namespace Filters {
class ChunkedFileContainer;
}
}  // namespace kyv

namespace kyv {
namespace Layout {

class iResourceProvider;

class FontLookupCache {
public:
  enum State : UInt8 {
    kUnknown = 0,
    kFoundThroughBox = 1,   // only the box library's fallback served it
    kMissingBoxExcluded = 2,  // nothing served it while the box library was excluded
    kMissing = 3,           // nothing served it at all
  };
  static constexpr size_t kMaxRecent = 8;

  State Find(const FontSupport::FontRequest& request);
  void Add(const FontSupport::FontRequest& request, State state);
  size_t Size() const { return m_sorted.size() + m_recent.size(); }
  size_t RecentCount() const { return m_recent.size(); }

private:
  struct Record {
    State state;
    FontSupport::FontRequest request;
  };
  std::vector<Record> m_sorted;
  std::vector<Record> m_recent;
};

// Where the pagination context finds its fonts beyond the system ones.
// Containers and byte buffers are the caller's and must outlive the context.
struct PaginationFontOptions {
  const iResourceProvider* resources = nullptr;
  Filters::ChunkedFileContainer* packed_container = nullptr;
  const UInt8* packed_bytes = nullptr;
  UInt32 packed_length = 0;
  Filters::ChunkedFileContainer* box_container = nullptr;
  const UInt8* box_bytes = nullptr;
  UInt32 box_length = 0;
  // The installed fonts through fontconfig, asked after the flow engine's
  // own libraries.
  bool system_fonts = true;
};

}  // namespace Layout
}  // namespace kyv

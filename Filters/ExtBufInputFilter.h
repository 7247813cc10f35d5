#pragma once
#include "Filters/BufFilter.h"

namespace kyv {
namespace Filters {

// A read-only, seekable view of bytes the caller owns (and keeps alive). The
// whole data is one window; Process never produces more.
class ExtBufInputFilter : public BufFilter {
public:
  ExtBufInputFilter(const void* data, UInt32 len);
  // The same bytes, the window from their start with the length of other's
  // current window.
  ExtBufInputFilter(const ExtBufInputFilter& other);

  // Points the filter at new bytes, keeping the offset from the start (no
  // further than len); the window gets window_len bytes (no more than are left).
  void ResetBuffer(const void* data, UInt32 len, UInt32 window_len);

  const char* GetName() const override { return "ExtBufFlt"; }
  // The whole data is one window: at its end the window pointer stays put, so
  // that Tell keeps the position.
  UChar* Begin() override { return mp_window; }
  UInt32 Size() override { return m_window_len; }
  void Consume(UInt64 num_bytes) override;
  UInt64 SetCount(UInt64 new_count) override;
  void SetStreamLength(UInt64 len) override;
  void Flush() override {}
  bool IsInputFilter() const override { return true; }
  bool CanSeek() const override { return true; }
  void Seek(Int64 offset, SeekOrigin origin) override;
  Int64 Tell() override;
  std::unique_ptr<Filter> CreateInputIterator() override;
  UInt32 Process() override { return 0; }

protected:
  static constexpr UInt32 kNoLimit = 0xFFFFFFFFu;

  // Places a fresh copy at this filter's position with its count and limit.
  void PositionIterator(ExtBufInputFilter& it);

  // Bytes that may still be consumed; kNoLimit is no limit and is never used up.
  UInt32 m_remaining = kNoLimit;
};

}  // namespace Filters
}  // namespace kyv

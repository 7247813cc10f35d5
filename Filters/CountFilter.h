#pragma once
#include "Filters/BufFilter.h"

namespace kyv {
namespace Filters {

// An output filter that only counts what is written into it: write an object
// through a FilterWriter and read Count() as its serialised length. Every write
// lands in the same 2,048 bytes.
class CountFilter : public BufFilter {
public:
  CountFilter() : BufFilter(nullptr, 2048, false) {}

  const char* GetName() const override { return "CountFilter"; }
  void Consume(UInt64 num_bytes) override { m_count += num_bytes; }
  UInt32 Process() override { return m_window_len; }
  Int64 Tell() override { return static_cast<Int64>(Count()); }
  void Flush() override {}
  bool CanSeek() const override { return false; }
};

}  // namespace Filters
}  // namespace kyv

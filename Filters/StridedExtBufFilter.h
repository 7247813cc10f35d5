#pragma once
#include "Filters/BitmapDescription.h"
#include "Filters/Filter.h"

namespace kyv {
namespace Filters {

// A read-only view presenting the rows of a bitmap with a stride as one
// contiguous stream, leaving out the bytes between rows. Each row is one
// window. Subclasses that produce their rows themselves override Process and
// point mp_first_row at their own row memory.
class StridedExtBufFilter : public Filter {
public:
  explicit StridedExtBufFilter(const BitmapDescription& bitmap);

  const char* GetName() const override { return "StrideExtBufFilter"; }
  // Does not refill: callers ask Size first.
  UChar* Begin() override;
  UInt32 Size() override;
  void Consume(UInt64 num_bytes) override;
  UInt64 Count() const override;
  UInt64 SetCount(UInt64 new_count) override;
  void Flush() override {}
  bool IsInputFilter() const override { return true; }
  bool CanSeek() const override { return false; }
  UInt32 Process() override;

  // Back to the first row; the count adjustment stays.
  virtual void ResetWindow();

protected:
  const UChar* mp_first_row;
  UInt32 m_stride;
  UInt32 m_row_len;
  UInt32 m_offset = 0;
  UInt32 m_row = 0;
  Int64 m_count_adjust = 0;
  UInt32 m_num_rows;
};

}  // namespace Filters
}  // namespace kyv

#pragma once
#include <memory>
#include <vector>

#include "Common/Types.h"
#include "Filters/CursorDecodeFilter.h"

namespace kyv {
namespace Filters {

namespace detail {
// The fax decoder's bit input. Past the end of the source zero bits are
// supplied; the end-of-data flag is set once a code consumes any of them.
struct FaxBitState {
  UInt64 bits = 0;
  Int32 count = 0;
  // Zero bits at the top of the accumulator that stand for data past the end.
  Int32 fill = 0;
  bool source_ended = false;
};
}  // namespace detail

// Decodes CCITT fax data ("CCITTFaxDecode", "CCF"): Group 3 one-dimensional
// (K = 0), Group 3 mixed (K > 0) and Group 4 (K < 0) coding. One decoded row of
// ceil(Columns / 8) bytes per refill, black as 0 bits unless BlackIs1.
//
// Damaged data never throws: a damage event ends the data after the current
// row once DamagedRowsBeforeError damaged rows were passed over, and a short or
// long row is completed with white. Only impossible vertical codes and an
// unusable Columns value throw "Bad stream".
class CCITTFaxDecode : public CursorDecodeFilter {
public:
  // Columns above this are refused: no fax or scan is that wide, and the row
  // buffers are sized from it.
  static constexpr Int32 kMaxColumns = 1 << 20;

  CCITTFaxDecode(std::unique_ptr<Filter> source, Int32 k, bool end_of_line,
                 bool encoded_byte_align, Int32 columns, Int32 rows, bool end_of_block,
                 bool black_is_1, Int32 damaged_rows_before_error);

  const char* GetName() const override;
  UInt32 Process() override;

private:
  // A damage event of the given kind.
  void Unexpected(const char* kind);

  // Bit input: the next coded bits sit in the low end of the accumulator, first
  // bit lowest (FaxBitState); rows are decoded on a local copy of it, which
  // the compiler keeps in registers.
  UInt32 PeekBits(Int32 n);
  void DropBits(Int32 n);
  // Whether a real coded bit is left (in the accumulator or the source).
  bool HasRealBits();
  // Skips zero bits up to and including the next 1 bit; false when the data
  // ends first.
  bool SkipEndOfLine();
  // Skips bits until eleven zero bits follow (the start of an end-of-line code).
  void SkipToEndOfLine();

  // Decode the row into m_coding; false after a damage event inside the row.
  bool DecodeRow1D();
  bool DecodeRow2D();
  // Keeps a decoded row's changes and reports its damage, if any.
  bool EndRow(Int32 coding_len, Int64 a0, bool overran, const char* damage);
  // Completes the row to exactly Columns, padding with white.
  void CompleteRow(bool damaged);
  void RenderRow();

  Int32 m_k;
  bool m_end_of_line;
  bool m_encoded_byte_align;
  Int32 m_Columns;
  Int32 m_rows;
  bool m_end_of_block;
  bool m_black_is_1;
  Int32 m_damaged_rows_before_error;
  Int32 m_damage_events = 0;
  bool m_row_damaged = false;

  detail::FaxBitState m_in;

  // Changing elements of the coding and the reference line: positions where
  // the colour flips, starting from white; non-decreasing, followed by
  // sentinels at Columns.
  std::vector<Int32> m_coding;
  std::vector<Int32> m_reference;
  Int32 m_coding_len = 0;
  Int64 m_a0 = 0;
  bool m_row_2d = false;
  Int32 m_rows_done = 0;
};

}  // namespace Filters
}  // namespace kyv

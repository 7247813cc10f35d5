/*
 * Pairs hex digits into bytes, filling the buffer once per refill. Each source byte is classed
 * through a table built at compile time, and the end of the data is remembered in m_eod, so that
 * later refills return 0.
 */
#include "Filters/ASCIIHexDecode.h"

namespace kyv {
namespace Filters {

namespace {

// 0..15 for digits, kSkip for white space, kEnd for everything else.
constexpr UChar kSkip = 16;
constexpr UChar kEnd = 17;

struct HexTable {
  UChar cls[256];
  constexpr HexTable() : cls() {
    // Runs first: the loops below overwrite the entries that mean something.
    for (int i = 0; i < 256; ++i) cls[i] = kEnd;
    for (int i = 0; i < 10; ++i) cls['0' + i] = static_cast<UChar>(i);
    for (int i = 0; i < 6; ++i) {
      cls['A' + i] = static_cast<UChar>(10 + i);
      cls['a' + i] = static_cast<UChar>(10 + i);
    }
    for (int c : {8, 9, 10, 11, 12, 13, 32}) cls[c] = kSkip;
  }
};

constexpr HexTable kHex;

}  // namespace

ASCIIHexDecode::ASCIIHexDecode(std::unique_ptr<Filter> source, UInt32 buffer_size)
    : CursorDecodeFilter(std::move(source), buffer_size) {}

const char* ASCIIHexDecode::GetName() const { return "ASCIIHexDecode"; }

UInt32 ASCIIHexDecode::Process() {
  if (m_eod) return 0;
  UChar* out = mp_buf_begin;
  UInt32 n = 0;
  auto next_class = [this]() -> UChar {
    for (;;) {
      Int32 c = m_reader.Get();
      // The end of the source is negative and must be caught before it can index the table.
      if (c < 0) return kEnd;
      UChar k = kHex.cls[c];
      if (k != kSkip) return k;
    }
  };
  while (n < m_buf_size) {
    UChar hi = next_class();
    if (hi == kEnd) {
      m_eod = true;
      break;
    }
    UChar lo = next_class();
    if (lo == kEnd) {
      // A lone final 7 becomes 0x70.
      out[n++] = static_cast<UChar>(hi << 4);
      m_eod = true;
      break;
    }
    // The digits 4 and a give (4 << 4) | 10 = 0x4A.
    out[n++] = static_cast<UChar>((hi << 4) | lo);
  }
  return n;
}

}  // namespace Filters
}  // namespace kyv

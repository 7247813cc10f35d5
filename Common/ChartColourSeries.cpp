/*
 * Extends the series by reading back entries already written, so later tints derive from earlier
 * output, not from the palette alone.
 */
#include "Common/ChartColourSeries.h"

#include <vector>

#include "Common/Color32.h"

namespace kyv {

void BuildColourSeries(const UInt32* palette, UInt32 size, UInt32 count, FlexVector<UInt32, 0>& out) {
  out.Clear();
  // Nothing to derive colours from: the passes below would wait for ever.
  if (size == 0 || palette == nullptr || count == 0) return;
  const std::vector<UInt32> copy(palette, palette + size);
  for (UInt32 c : copy) out.PushBack(Color32(c).Lerp(Color32(0xFF000000u), 0.15).Value());
  for (UInt32 c : copy) out.PushBack(c | 0xFF000000u);
  if (out.Size() >= count) {
    out.Resize(count);
    return;
  }
  // With 2 palette colours and a count of 10, pass 0 makes entries 4 to 7 from 0 to 3, and pass 1
  // makes 8 and 9 from 2 and 3.
  for (UInt64 pass = 0; out.Size() < count; ++pass) {
    const UInt64 start = static_cast<UInt64>(size) * pass;
    const UInt64 end = start + out.Size();
    for (UInt64 pos = start; pos < end && out.Size() < count; ++pos) {
      const UInt32 source = out[static_cast<Int32>(pos)];
      out.PushBack(Color32(source).Lerp(Color32(0xFFFFFFFFu), 0.5).Value() | 0xFF000000u);
    }
  }
}

}  // namespace kyv

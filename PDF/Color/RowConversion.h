#pragma once
// Row conversion helpers shared by the families that convert through their
// point conversions: one-component spaces through a 256-entry table made once
// per colour-management state, the others pixel by pixel with the last
// pixel's result reused.
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "CMS/CMSBase.h"
#include "Common/ColorPoint.h"
#include "PDF/Color/ColorFormulas.h"

namespace kyv {
namespace PDF {
namespace Color {

// Output targets of the tables.
enum Target { kToGray = 0, kToRGB = 1, kToCMYK = 2 };

inline int TargetComps(int target) { return target == kToGray ? 1 : (target == kToRGB ? 3 : 4); }

// The tables of a one-component space: the output bytes of every input byte,
// remade when the colour-management state changes.
class ByteTables {
public:
  struct Table {
    UInt64 epoch = 0;
    // 256 entries of 1, 3 or 4 bytes.
    std::vector<Byte> bytes;
  };

  // `fill`(byte value, output point) gives the colour of one input byte.
  template <typename Fill>
  std::shared_ptr<const Table> Get(int target, Fill&& fill) const {
    const UInt64 epoch = CMS::GetCMSEpoch();
    {
      std::lock_guard<std::mutex> hold(m_mutex);
      const std::shared_ptr<const Table>& held = m_tables[target];
      if (held && held->epoch == epoch) return held;
    }
    auto table = std::make_shared<Table>();
    table->epoch = epoch;
    const int n = TargetComps(target);
    table->bytes.resize(size_t(256 * n));
    ColorPoint point;
    for (int v = 0; v < 256; ++v) {
      fill(v, point);
      for (int i = 0; i < n; ++i) table->bytes[size_t(v * n + i)] = ToByte(point.Get(i));
    }
    std::lock_guard<std::mutex> hold(m_mutex);
    m_tables[target] = table;
    return table;
  }

  // Forgets the tables (the space's base or alternate changed).
  void Clear() {
    std::lock_guard<std::mutex> hold(m_mutex);
    for (auto& table : m_tables) table.reset();
  }

private:
  mutable std::mutex m_mutex;
  mutable std::shared_ptr<const Table> m_tables[3];
};

// One input byte a pixel through a table.
inline void ConvertThroughTable(const ByteTables::Table& table, int target, const Byte* in, UInt64 in_count,
                                Byte* out) {
  const Byte* bytes = table.bytes.data();
  switch (target) {
    case kToGray:
      for (UInt64 p = 0; p < in_count; ++p) out[p] = bytes[in[p]];
      break;
    case kToRGB:
      for (UInt64 p = in_count; p-- > 0;) std::memcpy(out + 3 * p, bytes + 3 * in[p], 3);
      break;
    default:
      for (UInt64 p = in_count; p-- > 0;) std::memcpy(out + 4 * p, bytes + 4 * in[p], 4);
      break;
  }
}

// Pixels of n bytes, each byte × scale a component, through `convert`(in
// point, out point); the output bytes are the results × 255 truncated. A
// pixel equal to the one before reuses its result.
template <typename Convert>
void ConvertByPoints(const Byte* in, UInt64 in_count, Byte* out, int n, int target, double scale,
                     Convert&& convert) {
  if (n <= 0) return;
  const int out_n = TargetComps(target);
  const UInt64 pixels = in_count / UInt64(n);
  ColorPoint src;
  src.SetNumComps(n);
  ColorPoint dst;
  // A copy: converting in place overwrites the input behind us.
  std::vector<Byte> last(size_t(n), 0);
  Byte result[4] = {};
  for (UInt64 p = 0; p < pixels; ++p, in += n, out += out_n) {
    if (p == 0 || std::memcmp(last.data(), in, size_t(n)) != 0) {
      std::memcpy(last.data(), in, size_t(n));
      for (int i = 0; i < n; ++i) src.Set(i, in[i] * scale);
      convert(src, dst);
      for (int i = 0; i < out_n; ++i) result[i] = ToByte(dst.Get(i));
    }
    std::memcpy(out, result, size_t(out_n));
  }
}

}  // namespace Color
}  // namespace PDF
}  // namespace kyv

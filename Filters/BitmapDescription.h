#pragma once
#include "Common/Types.h"

namespace kyv {
namespace Filters {

// The shape of a bitmap held in the caller's memory: rows of interleaved
// samples, `stride` bytes from the start of one row to the start of the next.
// The memory is not owned and must outlive every filter that reads it.
class BitmapDescription {
public:
  BitmapDescription() = default;
  BitmapDescription(const UChar* data, UInt32 height, UInt32 width, UInt32 comps, UInt32 bpc,
                    UInt32 stride)
      : m_data(data), m_height(height), m_width(width), m_comps(comps), m_bpc(bpc),
        m_stride(stride) {}

  const UChar* Data() const { return m_data; }
  UInt32 Height() const { return m_height; }
  UInt32 Width() const { return m_width; }
  // Samples (components) per pixel.
  UInt32 Comps() const { return m_comps; }
  // Bits per sample.
  UInt32 BPC() const { return m_bpc; }
  UInt32 Stride() const { return m_stride; }
  // ceil(width * comps * bpc / 8), in 64 bits.
  UInt64 RowBytes() const {
    return (static_cast<UInt64>(m_width) * m_comps * m_bpc + 7) / 8;
  }

private:
  const UChar* m_data = nullptr;
  UInt32 m_height = 0;
  UInt32 m_width = 0;
  UInt32 m_comps = 0;
  UInt32 m_bpc = 0;
  UInt32 m_stride = 0;
};

}  // namespace Filters
}  // namespace kyv

#pragma once
#include <memory>

#include "Common/Types.h"
#include "Filters/BufFilter.h"

namespace kyv {
namespace Filters {

// Decodes baseline and progressive JPEG data ("DCTDecode", "DCT") one scanline
// per refill: gray as 1 byte per pixel, YCbCr and RGB as RGB, CMYK and YCCK as
// CMYK. The "ColorTransform" decode parameter (-1 when absent) decides between
// YCbCr and RGB (YCCK and CMYK) for data without an Adobe segment.
//
// A source that ends early is not an error: the image ends as if complete.
// Every JPEG error throws with the JPEG library's message; an exception of the
// source is passed on unchanged.
class DCTDecode : public BufFilter {
public:
  DCTDecode(std::unique_ptr<Filter> source, Int32 color_transform);
  ~DCTDecode() override;

  const char* GetName() const override;
  void Flush() override {}
  UInt32 Process() override;

  // Reads the header and starts decompression; run by the first Process or
  // GetOutputComponents.
  void Initialize();
  // 1 gray, 3 RGB, 4 CMYK; initialises the decoder when needed.
  Int32 GetOutputComponents();
  // The same from the header alone, for a filter that is not read after:
  // starting the decoder reads a progressive image whole.
  Int32 GetHeaderComponents();

  // Asks, before the decoder starts, for rows reduced by `denominator` (2,
  // 4 or 8; others decode whole) through the JPEG library's scaled inverse
  // DCT: ceil(width / denominator) pixels a row, ceil(height / denominator)
  // rows. Taken only when the data is `width` × `height` with `components`
  // components.
  void SetScale(UInt32 denominator, UInt32 width, UInt32 height, UInt32 components);
  // The reduction in force once started: 1 when decoding whole.
  UInt32 GetScale() const { return m_scale; }

private:
  struct Impl;
  std::unique_ptr<Impl> m_impl;
  Int32 m_color_transform;
  // Reads the header and settles the colour spaces, once.
  void ReadHeader();

  bool m_header_read = false;
  bool m_initialized = false;
  bool m_eod = false;
  UInt32 m_want_scale = 1, m_want_width = 0, m_want_height = 0, m_want_components = 0;
  UInt32 m_scale = 1;
};

}  // namespace Filters
}  // namespace kyv

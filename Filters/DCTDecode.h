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

private:
  struct Impl;
  std::unique_ptr<Impl> m_impl;
  Int32 m_color_transform;
  bool m_initialized = false;
  bool m_eod = false;
};

}  // namespace Filters
}  // namespace kyv

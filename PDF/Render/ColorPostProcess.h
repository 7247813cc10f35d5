#pragma once
// Recolouring of a finished page: inversion, a gradient map indexed by
// luminance, or night mode, over a region of an 8-bit BGRA bitmap.
#include "Common/Matrix2D.h"
#include "Common/Rect.h"
#include "Common/Types.h"

namespace kyv {
namespace PDF {

// Post-processing modes.
enum ColorPostProcessMode : Int32 {
  e_postprocess_none = 0,
  e_postprocess_invert = 1,
  e_postprocess_gradient_map = 2,
  e_postprocess_night_mode = 3,
};

// The pixels recoloured: memory order B, G, R, A.
struct PostProcessView {
  Int32 rows = 0;
  Int32 columns = 0;
  Int32 components = 4;
  Int32 bits_per_component = 8;
  Int64 stride = 0;  // bytes; 0 means columns × 4 where the mode allows it
  UChar* data = nullptr;
};

// Recolours the region in place: the whole bitmap, cut to the device box of
// `clip` under `device_mtx` when both are given, and to (x1 + 1, y1 + 1) ..
// (x2, y2) of `limit` when given. `table` holds `entries` colours (alpha in
// bits 24..31, then red, green, blue); fewer than 256 use a grey ramp. The
// night parameters are used when all three are 0 or more. Throws
// Common::Exception for a layout the mode cannot work on.
void ApplyColorPostProcessing(const PostProcessView& bitmap, Int32 mode, const Common::Matrix2D* device_mtx,
                              const Rect* clip, const Int32* limit, const UInt32* table, Int32 entries, double p0,
                              double p1, double p2);

// Mode 1: blue, green and red inverted, alpha kept.
class BitInverter {
public:
  explicit BitInverter(const PostProcessView& view);
  void Invert(Int32 x, Int32 y, Int32 width, Int32 height);

private:
  PostProcessView m_view;
};

// Mode 3.
class NightModeConverter {
public:
  explicit NightModeConverter(const PostProcessView& view);
  void Convert(Int32 x, Int32 y, Int32 width, Int32 height);
  void Convert(Int32 x, Int32 y, Int32 width, Int32 height, double p0, double p1, double p2);

private:
  PostProcessView m_view;
};

}  // namespace PDF
}  // namespace kyv

#pragma once
// The run state text extraction composes for each text element: font,
// direction and geometry in device space, and fill colour. Characters whose
// run states agree are grouped into words and lines.
#include "Common/Matrix2D.h"
#include "Common/Types.h"
#include "PDF/Font.h"

namespace kyv {
namespace PDF {

class Element;
class GState;

struct TRunState {
  Font m_font;
  Int32 m_font_type = 0;         // Font::Type; 3 is Type 3
  double m_type3_scale = 0;      // x-scale of a Type 3 font matrix, else 0
  bool m_horizontal = true;
  Int8 m_rotation_class = 0;     // 0..39, the direction in steps of 9 degrees
  double m_rotation_a = 1, m_rotation_c = 0;
  double m_skew_x = 0, m_skew_y = 0;
  double m_font_size = 0;
  double m_vertical_size = 0;    // the font size measured in device space
  double m_horizontal_scale = 1;
  double m_ascent = 0, m_descent = 0;
  double m_pos_adjustment = 0;
  Common::Matrix2D m_matrix;            // text space to device space
  Common::Matrix2D m_unrotated_matrix;  // m_matrix without its rotation
  double m_unrotated_x = 0, m_unrotated_y = 0;
  UInt8 m_fill[3] = {0, 0, 0};          // RGB of the fill colour
};

// Fills `run` from a text element and its graphics state; false when the
// text matrix is degenerate (geometry asked for). Without geometry only the
// font, size and metrics are composed.
bool ComposeTRunState(const Element& element, const GState& state, TRunState& run, bool with_geometry);

}  // namespace PDF
}  // namespace kyv

/*
 * Composes the font, geometry, metrics and fill colour of one text element into a TRunState.
 * ComposeTRunState settles the font first, since its type decides how ComposeMetrics measures,
 * then the matrix, sizes and metrics, and last the colour. Direction, skew and colour are composed
 * only when geometry is asked for. A missing font is no failure: the run goes on as horizontal
 * Type 1 text with substitute metrics.
 */
#include "PDF/TextRunState.h"

#include <cmath>

#include "Common/ColorPoint.h"
#include "Common/DiagnosticHooks.h"
#include "Common/Exception.h"
#include "PDF/ColorSpace.h"
#include "PDF/Element.h"
#include "PDF/Font/FontKinds.h"
#include "PDF/GState.h"

namespace kyv {
namespace PDF {

namespace {

constexpr double kSkewEpsilon = 0.0001;

double Snap(double v) { return std::fabs(v) <= kSkewEpsilon ? 0.0 : v; }

// Truncates instead of rounding, so 0.5 gives 127. The negated test also sends NaN to 0, which
// keeps it out of the cast.
UInt8 ChannelByte(double v) {
  if (!(v > 0)) return 0;
  if (v >= 1) return 255;
  return static_cast<UInt8>(v * 255);
}

void ComposeGeometry(const Common::Matrix2D& m, TRunState& run) {
  Common::Matrix2D scale, shear, rotation, translation;
  Common::Matrix2D::DecomposeRotationScaleShear(m, scale, shear, rotation, translation);
  double theta = std::atan2(rotation.b, rotation.a);
  if (theta < 0) theta += 2 * M_PI;
  // Directions up to 4 degrees below an axis fall into that axis's class.
  float degrees = static_cast<float>(theta * 57.29577951308232 + 4);
  // Wraps after the shift: 358 degrees becomes 362, then 2, and shares class 0 with exactly
  // horizontal text. Likewise 88 and 90 degrees become 92 and 94 and both give class 10.
  if (degrees >= 360) degrees -= 360;
  Int32 cls = static_cast<Int32>(degrees * 0.1111111111111111);
  run.m_rotation_class = static_cast<Int8>(cls < 0 ? 0 : (cls > 39 ? 39 : cls));
  run.m_rotation_a = rotation.a;
  run.m_rotation_c = rotation.c;
  run.m_skew_x = Snap(shear.b);
  run.m_skew_y = Snap(shear.c);
  const bool identity = rotation.a == 1 && rotation.b == 0 && rotation.c == 0 && rotation.d == 1;
  if (identity) {
    run.m_unrotated_matrix = m;
    run.m_unrotated_x = m.h;
    run.m_unrotated_y = m.v;
  } else {
    run.m_unrotated_matrix = scale * shear;
    // The transposed rotation undoes it.
    run.m_unrotated_x = rotation.a * m.h + rotation.b * m.v;
    // For a quarter turn (a 0, b 1, c -1, d 0) the origin (100, 200) becomes (200, -100).
    run.m_unrotated_y = rotation.c * m.h + rotation.d * m.v;
  }
}

void ComposeMetrics(TRunState& run) {
  if (run.m_font_type == Font::e_Type3) {
    auto* type3 = dynamic_cast<Type3Font*>(run.m_font.GetFontImpl());
    const std::array<double, 4> box = type3 ? type3->GetFontBBox() : std::array<double, 4>{0, 0, 0, 0};
    // A failed cast yields the all-zero box, so this return also keeps the null type3 from being
    // used below.
    if (box[2] - box[0] == 0 || box[3] - box[1] == 0) {
      run.m_type3_scale = run.m_ascent = run.m_descent = 0;
      return;
    }
    const std::array<double, 6>& fm = type3->GetFontMatrix();
    Common::Matrix2D scale, shear, rotation, translation;
    Common::Matrix2D::DecomposeRotationScaleShear(Common::Matrix2D(fm[0], fm[1], fm[2], fm[3], fm[4], fm[5]), scale,
                                                  shear, rotation, translation);
    run.m_type3_scale = scale.a;
    run.m_ascent = box[3] * scale.d * run.m_font_size;
    run.m_descent = box[1] * scale.d * run.m_font_size;
    return;
  }
  double ascent = run.m_font.GetImpl() ? run.m_font.GetAscent() : 0;
  double descent = run.m_font.GetImpl() ? run.m_font.GetDescent() : 0;
  // A run without a font arrives here with 0 and 0 and takes the substitutes: at size 12 they give
  // 11.4 and -4.2. The negated comparison catches NaN too.
  if (!(std::fabs(ascent - descent) >= 1)) {
    Common::ReportToSink(0, "Bad bbox");
    ascent = 950;
    descent = -350;
  }
  run.m_ascent = run.m_font_size * ascent / 1000;
  run.m_descent = run.m_font_size * descent / 1000;
}

}  // namespace

bool ComposeTRunState(const Element& element, const GState& state, TRunState& run, bool with_geometry) {
  run.m_font = state.GetFont();
  if (!run.m_font.GetImpl() && state.GetFontDict()) {
    // The builder names the dictionary; the shared font is made on first use.
    try {
      run.m_font = Font(state.GetFontDict());
    } catch (const Common::Exception&) {
      run.m_font = Font();
    }
  }
  const bool has_font = run.m_font.GetImpl() != nullptr;
  run.m_font_type = has_font ? run.m_font.GetType() : Font::e_Type1;
  run.m_horizontal = has_font ? run.m_font.IsHorizontalMode() : true;
  const Common::Matrix2D m = element.GetCTM() * element.GetTextMatrix();
  run.m_matrix = m;
  if (with_geometry) {
    // The x axis of the text collapses to a point and has no direction. Size, metrics and colour
    // are not composed when this returns false.
    if (m.a * m.a + m.b * m.b == 0) return false;
    ComposeGeometry(m, run);
  }
  run.m_horizontal_scale = state.GetHorizontalScale() / 100;
  run.m_font_size = state.GetFontSize();
  const double size = run.m_font_size;
  // The font size times the length of the matrix's y column: size 12 with c 0 and d 2 gives 24.
  run.m_vertical_size = std::sqrt((size * m.c) * (size * m.c) + (size * m.d) * (size * m.d));
  run.m_pos_adjustment = element.GetPosAdjustment();
  ComposeMetrics(run);
  if (with_geometry) {
    const GState::ColorSide& fill = state.GetFill();
    // A pattern has no single colour to convert, so m_fill keeps what it held, black in a fresh
    // run.
    if (fill.m_family != ColorSpace::kPattern && !fill.m_space.IsNull()) {
      const Int32 n = fill.m_color.GetNumComps();
      ColorPoint in, rgb;
      if (n > 4) in.SetNumComps(n);
      for (Int32 i = 0; i < n; ++i) in[i] = fill.m_color.Get(i);
      fill.m_space.Convert2RGB(in, rgb);
      for (int i = 0; i < 3; ++i) run.m_fill[i] = ChannelByte(rgb[i]);
    }
  }
  return true;
}

}  // namespace PDF
}  // namespace kyv

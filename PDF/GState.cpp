#include "PDF/GState.h"

#include <cstring>

#include "SDF/Name.h"
#include "SDF/NameId.h"
#include "SDF/Obj.h"

namespace kyv {
namespace PDF {

GState::GState() {
  std::memset(m_changes, kNotListed, sizeof(m_changes));
  m_changes[e_null] = e_null;
  m_stroke.m_space = ColorSpace::CreateDeviceGray();
  m_fill.m_space = m_stroke.m_space;
}

const Common::Matrix2D& GState::GetTransform() {
  if (!IsChanged(e_transform)) m_local = Common::Matrix2D();
  return m_local;
}

void GState::SetTransform(const Common::Matrix2D& m) {
  Record(e_transform);
  m_ctm = m_ctm * m_local.Inverse() * m;
  m_local = m;
}

void GState::Concat(const Common::Matrix2D& m) {
  Record(e_transform);
  // The new matrix applies first: CTM' = M x CTM in the PDF sense, which is
  // CTM * M in the column sense of Matrix2D.
  m_ctm = m_ctm * m;
  m_local = m_local * m;
}

void GState::SetColorSpace(ColorSide& side, const ColorSide& space, bool reset_color, Int32 cs_id,
                           Int32 color_id) {
  if (m_color_lock) return;
  Record(cs_id);
  if (&side != &space) {
    if (side.m_space.GetImpl() != space.m_space.GetImpl()) side.m_space = space.m_space;
    side.mp_space_obj = space.mp_space_obj;
    side.m_space_holder = space.m_space_holder;
    side.m_family = space.m_family;
    side.m_comps = space.m_comps;
  }
  if (!reset_color) return;
  Record(color_id);
  side.m_pattern = PatternRef();
  const Int32 n = side.m_comps > 0 ? side.m_comps : 1;
  side.m_color.SetNumComps(0);
  side.m_color.SetNumComps(n);
  if (side.m_family == ColorSpace::kDeviceCMYK) {
    side.m_color[3] = 1.0;
  } else if (side.m_family == ColorSpace::kSeparation || side.m_family == ColorSpace::kDeviceN) {
    for (Int32 i = 0; i < n; ++i) side.m_color[i] = 1.0;
  }
}

void GState::SetStrokeColorSpace(const ColorSide& space, bool reset_color) {
  SetColorSpace(m_stroke, space, reset_color, e_stroke_cs, e_stroke_color);
}

void GState::SetFillColorSpace(const ColorSide& space, bool reset_color) {
  SetColorSpace(m_fill, space, reset_color, e_fill_cs, e_fill_color);
}

void GState::SetStrokeColor(const ContentColor& color) {
  if (m_color_lock) return;
  Record(e_stroke_color);
  m_stroke.m_color = color;
}

void GState::SetFillColor(const ContentColor& color) {
  if (m_color_lock) return;
  Record(e_fill_color);
  m_fill.m_color = color;
}

void GState::SetStrokeColor(const PatternRef& pattern, const ContentColor& color) {
  if (m_color_lock) return;
  Record(e_stroke_color);
  m_stroke.m_pattern = pattern;
  m_stroke.m_color = color;
}

void GState::SetFillColor(const PatternRef& pattern, const ContentColor& color) {
  if (m_color_lock) return;
  Record(e_fill_color);
  m_fill.m_pattern = pattern;
  m_fill.m_color = color;
}

const std::vector<double>& GState::GetDashes() const {
  static const std::vector<double> kSolid;
  return m_dashes ? *m_dashes : kSolid;
}

void GState::SetDashPattern(const std::vector<double>& dashes, double phase) {
  for (double v : dashes) {
    if (!(v >= 0)) return;
  }
  Record(e_dash_pattern);
  m_dashes = std::make_shared<const std::vector<double>>(dashes);
  m_dash_phase = phase;
}

void GState::SetRenderingIntent(Int32 intent) {
  if (m_color_lock) return;
  Record(e_rendering_intent);
  m_rendering_intent = intent;
}

void GState::SetFont(const Font& font, SDF::Obj* font_dict, double size) {
  Record(e_font);
  if (m_font.GetImpl() != font.GetImpl()) m_font = font;
  mp_font_dict = font_dict;
  m_font_size = size;
}

void GState::SetGlyphMetrics(const std::vector<double>& metrics) {
  Record(e_glyph_metrics);
  m_glyph_metrics.clear();
  if (metrics.size() == 2 || metrics.size() == 6) m_glyph_metrics = metrics;
}

void GState::SetSoftMask(SDF::Obj* mask) {
  Record(e_soft_mask);
  mp_soft_mask = nullptr;
  if (SDF::Obj::IsDict(mask) && SDF::Obj::IsStream(mask->FindObj(SDF::Name(SDF::NameId::G)))) {
    mp_soft_mask = mask;
  }
  m_soft_mask_ctm = Common::Matrix2D::ZeroMatrix();
}

void GState::MergeFrom(const GState& other) {
  if (this == &other) return;
  const Common::Matrix2D local = GetLocalTransform() * other.GetLocalTransform();
  UInt8 changes[sizeof(m_changes)];
  std::memcpy(changes, m_changes, sizeof(m_changes));
  *this = other;
  std::memcpy(m_changes, changes, sizeof(m_changes));
  m_local = local;
  for (Int32 i = 0; i < e_null; ++i) {
    if (other.IsChanged(i)) Record(i);
  }
}

void GState::ClearChangeList() noexcept {
  std::memset(m_changes, kNotListed, sizeof(m_changes));
  m_changes[e_null] = e_null;
}

Int32 GState::BlendModeFromName(const char* name) {
  static const char* const kNames[] = {
      "Compatible", "Normal",     "Multiply",  "Screen",    "Difference", "Darken",
      "Lighten",    "ColorDodge", "ColorBurn", "Exclusion", "HardLight",  "Overlay",
      "SoftLight",  "Luminosity", "Hue",       "Saturation", "Color"};
  for (Int32 i = 0; i < static_cast<Int32>(sizeof(kNames) / sizeof(kNames[0])); ++i) {
    if (std::strcmp(name, kNames[i]) == 0) return i;
  }
  return -1;
}

Int32 GState::RenderingIntentFromName(const char* name) {
  if (std::strcmp(name, "AbsoluteColorimetric") == 0) return e_absolute_colorimetric;
  if (std::strcmp(name, "RelativeColorimetric") == 0) return e_relative_colorimetric;
  if (std::strcmp(name, "Saturation") == 0) return e_saturation;
  if (std::strcmp(name, "Perceptual") == 0) return e_perceptual;
  return e_unknown_intent;
}

}  // namespace PDF
}  // namespace kyv

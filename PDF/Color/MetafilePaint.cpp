/*
 * Turns packed ARGB colours and metafile pens and brushes into graphics-state settings. The packed
 * setters share SetPacked, which works on either the stroke or the fill side. The metafile setters
 * first decide through Mix whether the raster operation paints, then set the path flags, and then
 * the colour and line settings on the element's state. A hatch brush on an opaque background also
 * writes the element once before its pattern is set.
 */
#include "PDF/Color/MetafilePaint.h"

#include "PDF/ElementBuilderImpl.h"
#include "PDF/ElementWriterImpl.h"
#include "PDF/GState.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"

namespace kyv {
namespace PDF {

namespace {

// A null space gives a side with its default values. A pattern counts as 0 components here,
// although Pattern::GetComponentNum returns at least the 1 it uses without a base space.
GState::ColorSide SideOf(const ColorSpace& space) {
  GState::ColorSide side;
  side.m_space = space;
  if (space.IsNull()) return side;
  side.m_family = space.GetType();
  side.m_comps = side.m_family == ColorSpace::kPattern ? 0 : space.GetComponentNum();
  side.mp_space_obj = space.GetSDFObj();
  return side;
}

// 0x80FF0000 gives the colour (1, 0, 0, 0) and an opacity of 128/255, about 0.502. The black test
// leaves alpha out, so a half transparent black takes DeviceGray as well.
void SetPacked(GState& gs, UInt32 argb, const ColorSpace& space, bool stroke) {
  const UInt32 r = (argb >> 16) & 0xFF, g = (argb >> 8) & 0xFF, b = argb & 0xFF;
  const GState::ColorSide side =
      r == 0 && g == 0 && b == 0 ? SideOf(ColorSpace::CreateDeviceGray()) : SideOf(space);
  const double k = 0.00392156862745098;
  const ContentColor colour(r * k, g * k, b * k, 0);
  const double alpha = ((argb >> 24) & 0xFF) * k;
  if (stroke) {
    gs.SetStrokeColorSpace(side, false);
    gs.SetStrokeColor(colour);
    if (alpha != gs.GetStrokeOpacity()) gs.SetStrokeOpacity(alpha);
  } else {
    gs.SetFillColorSpace(side, false);
    gs.SetFillColor(colour);
    if (alpha != gs.GetFillOpacity()) gs.SetFillOpacity(alpha);
  }
}

// Without a mix step the raster operation is ignored and the colour always paints: 0xFF8000 gives
// 1, about 0.502 and 0.
bool Mix(const Metafile::ConverterState& state, UInt32 rgb, double out[3]) {
  if (state.mix) return state.mix(rgb, state.rop2, out);
  out[0] = ((rgb >> 16) & 0xFF) / 255.0;
  out[1] = ((rgb >> 8) & 0xFF) / 255.0;
  out[2] = (rgb & 0xFF) / 255.0;
  return true;
}

// The path flags keep what the other side decided.
void SetStroke(ElementBuilderImpl& e, bool stroke) {
  e.PaintPath(stroke, e.IsFilled(), e.IsWindingFill());
}
void SetFill(ElementBuilderImpl& e, bool fill, bool winding) {
  e.PaintPath(e.IsStroked(), fill, winding);
}

}  // namespace

void SetPackedFillColor(GState& gs, UInt32 argb, const ColorSpace& space) {
  SetPacked(gs, argb, space, false);
}

void SetPackedStrokeColor(GState& gs, UInt32 argb, const ColorSpace& space) {
  SetPacked(gs, argb, space, true);
}

namespace Metafile {

// A hidden pen only clears the stroke flag and leaves the graphics state alone. A null `pen` keeps
// the current width, join, cap, miter limit and dashes, but blend mode and colour are still set.
void ApplyMetafilePen(ElementBuilderImpl& element, bool visible, const ConverterState& state,
                      UInt32 pen_rgb, const PenRecord* pen) {
  if (!visible || !state.pen_output) {
    SetStroke(element, false);
    return;
  }
  double rgb[3];
  SetStroke(element, Mix(state, pen_rgb, rgb));
  GState& gs = element.CurrentGState();
  if (pen) {
    gs.SetLineWidth(pen->width);
    gs.SetLineJoin(pen->join);
    gs.SetLineCap(pen->cap);
    gs.SetMiterLimit(state.miter_limit);
    gs.SetDashPattern(pen->dashes, pen->phase);
  }
  gs.SetBlendMode(state.blend_mode);
  gs.SetStrokeColorSpace(SideOf(ColorSpace::CreateDeviceRGB()), false);
  gs.SetStrokeColor(ContentColor(rgb[0], rgb[1], rgb[2], 0));
}

void ApplyMetafileBrush(ElementBuilderImpl& element, bool visible, UInt32 brush_rgb,
                        SDF::Obj* hatch_pattern, const BrushRecord* brush,
                        const ConverterState& state, ElementWriterImpl* writer) {
  if (!visible || !state.brush_output) {
    // PaintPath takes all three flags at once, so the winding rule is read back and passed on
    // unchanged.
    SetFill(element, false, element.IsWindingFill());
    return;
  }
  double rgb[3];
  const bool fill = Mix(state, brush_rgb, rgb);
  SetFill(element, fill, state.poly_fill_mode == 2);
  GState& gs = element.CurrentGState();
  gs.SetBlendMode(state.blend_mode);
  // Set on every call, so the opacity of an earlier brush does not carry over when there is no
  // record.
  gs.SetFillOpacity(brush ? brush->opacity : 1.0);
  const GState::ColorSide device_rgb = SideOf(ColorSpace::CreateDeviceRGB());
  if (hatch_pattern) {
    // The background has to be written before the pattern replaces the fill, because the element
    // holds one fill at a time; the hatch is then left on it for the caller to write over the
    // background.
    if (state.background_mode == 2) {
      double back[3];
      Mix(state, state.background, back);
      gs.SetFillColorSpace(device_rgb, false);
      gs.SetFillColor(ContentColor(back[0], back[1], back[2], 0));
      if (writer) writer->WriteElement(element);
    }
    // Filled by hand rather than through SideOf, so that family and space object are already in
    // place if building the ColorSpace throws.
    GState::ColorSide pattern_side;
    pattern_side.m_family = ColorSpace::kPattern;
    pattern_side.m_comps = 0;
    pattern_side.mp_space_obj = state.hatch_space;
    try {
      if (state.hatch_space) pattern_side.m_space = ColorSpace(state.hatch_space);
    } catch (const std::exception&) {
      // The family still lets the pattern be written.
    }
    gs.SetFillColorSpace(pattern_side, false);
    PatternRef ref;
    ref.mp_pattern = hatch_pattern;
    // The brush colour goes along with the pattern, for patterns that carry no colour of their
    // own.
    gs.SetFillColor(ref, ContentColor(rgb[0], rgb[1], rgb[2], 0));
    return;
  }
  gs.SetFillColorSpace(device_rgb, false);
  gs.SetFillColor(ContentColor(rgb[0], rgb[1], rgb[2], 0));
}

}  // namespace Metafile
}  // namespace PDF
}  // namespace kyv

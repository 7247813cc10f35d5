/*
 * Computes and draws the lines and the box that belong to a text run, plus the dashed label for
 * breaks. DrawRunDecorations derives thickness and dashes from the font size, sets the dash
 * pattern on the handler and lets DrawDecorationLine stroke underline and strike-through before it
 * draws the box. Drawing consists of relative moves, so the decoration functions undo their own
 * moves and leave the pen where they found it. Coordinates go through saturating helpers, which
 * makes extreme values stick at the Int32 limits.
 */
#include "Layout/FlowDocument/RunDecorations.h"

#include <cmath>
#include <vector>

#include "Layout/FlowDocument/PaddingX4.h"
#include "Layout/FlowDocument/PropertyKeys.h"
#include "Layout/FlowDocument/SimpleBoxBorder.h"
#include "Layout/FlowDocument/SimpleTextStyle.h"
#include "Layout/FlowDocument/iContentHandler.h"
#include "Layout/FlowDocument/impl/PaginationContextCore.h"
#include "Layout/FlowDocument/impl/TextContext.h"

namespace kyv {
namespace Layout {

namespace {

// NaN, the one value unequal to itself, becomes 0. The lower limit is -2147483647 rather than the
// Int32 minimum, so that negating a result cannot overflow.
Int32 Sat(double v) {
  if (!(v == v)) return 0;
  if (v > 2147483647.0) return 2147483647;
  if (v < -2147483647.0) return -2147483647;
  return static_cast<Int32>(v);
}

// Unit vector of a direction: 0 is -x, 1 is -y, 2 is +x, 3 is +y. The double modulo also brings
// negative input into range, so -1 becomes 3.
void UnitOf(Int32 d, Int32& x, Int32& y) {
  static const Int32 kX[4] = {-1, 0, 1, 0};
  static const Int32 kY[4] = {0, -1, 0, 1};
  d = ((d % 4) + 4) % 4;
  x = kX[d];
  y = kY[d];
}

Int32 Mul(Int32 a, Int32 b) { return Sat(static_cast<double>(a) * b); }
Int32 Add(Int32 a, Int32 b) { return Sat(static_cast<double>(a) + b); }
Int32 Neg(Int32 a) { return Sat(-static_cast<double>(a)); }

}  // namespace

// Scales with the font size: 12 pt is 480 units, so t is 30, h is 48 and the dash unit 60. Style
// 4096 then halves the unit to 30, and its kind 6 yields dashes of 270, 90, 90, 90.
UnderlineGeometry GetUnderlineGeometry(Int32 style, double points) {
  const Int32 f = PointsToUnits(points);
  const Int32 t = f / 16;
  const Int32 h = f / 10;
  UnderlineGeometry g;
  g.thickness = t;
  // Below 16 units (0.4 pt) t is 0; a fixed unit keeps the dash lengths from becoming zero.
  g.unit = t == 0 ? 60 : 2 * t;
  switch (style) {
    case 8: g.thickness = t / 2; g.kind = 1; break;
    case 16: g.kind = 1; break;
    case 32: g.thickness = 3 * t / 2; break;
    case 64: g.kind = 3; break;
    case 128: g.thickness = h; g.kind = 3; break;
    case 256: g.kind = 4; break;
    case 512: g.thickness = h; g.kind = 4; break;
    case 1024: g.kind = 9; break;
    case 2048: g.thickness = h; g.kind = 9; break;
    case 4096: g.unit /= 2; g.kind = 6; break;
    case 8192: g.thickness = h; g.unit /= 2; g.kind = 6; break;
    case 16384: g.unit /= 3; g.kind = 7; break;
    case 32768: g.thickness = h; g.unit /= 3; g.kind = 7; break;
    case 65536: g.unit /= 4; g.kind = 4; g.wave = true; break;
    case 131072: g.thickness = h; break;
    case 262144: g.thickness = t / 2; break;
    default: break;
  }
  return g;
}

// Fills just the entries covered by the returned count; the rest of `out` is left untouched, and
// for a solid line that means all of it.
UInt32 DashPattern(Int32 kind, Int32 w, Int32 out[6]) {
  switch (kind) {
    case 3: out[0] = w; return 1;
    case 4: out[0] = Mul(3, w); return 1;
    case 5: out[0] = Mul(2, w); return 1;
    case 6: out[0] = Mul(9, w), out[1] = out[2] = out[3] = Mul(3, w); return 4;
    case 7: out[0] = Mul(9, w); for (int i = 1; i < 6; ++i) out[i] = Mul(3, w); return 6;
    case 8: out[0] = Mul(10, w), out[1] = Mul(2, w), out[2] = Mul(4, w), out[3] = Mul(2, w); return 4;
    case 9: out[0] = Mul(4, w), out[1] = w; return 2;
    default: return 0;
  }
}

UInt32 GetEffectiveUnderlineColor(const iTextStyle& style) {
  if (style.GetUnderline() == 0) return 0;
  // A decoration colour of 0 counts as not set, and the text colour is used instead.
  if (style.GetDecorationColor() != 0) return style.GetDecorationColor();
  return style.GetColor().argb;
}

// Strokes one line along the run, or two when `twice` or `wave` is set. back_x and back_y collect
// the net movement, which the last MoveBy reverses; a change to any move in between must be
// matched there.
void DrawDecorationLine(const RunBox& run, Int32 thickness, Int32 gap, Int32 offset, bool twice, UInt32 argb,
                        iContentHandler& handler, bool wave, Int32 unit) {
  Int32 ix, iy, bx, by;
  UnitOf(run.inline_dir, ix, iy);
  UnitOf(run.block_dir, bx, by);
  // A pair starts one thickness before the offset. For a double line with thickness 15, gap 30 and
  // offset 96, the lines lie at 81 and 126.
  const Int32 across = (twice || wave) ? Add(offset, Neg(thickness)) : offset;
  const Int32 sx = Add(Mul(run.start, ix), Mul(across, bx));
  const Int32 sy = Add(Mul(run.start, iy), Mul(across, by));
  handler.MoveBy(sx, sy);
  handler.SetStrokeColor(argb);
  handler.SetLineWidth(thickness);
  handler.LineBy(Mul(run.advance, ix), Mul(run.advance, iy));
  Int32 back_x = Add(sx, Mul(run.advance, ix));
  Int32 back_y = Add(sy, Mul(run.advance, iy));
  if (twice) {
    const Int32 step = Add(gap, thickness);
    handler.MoveBy(Mul(step, bx), Mul(step, by));
    // The second line is drawn backwards from the run's end, which saves a move back to its start.
    handler.LineBy(Neg(Mul(run.advance, ix)), Neg(Mul(run.advance, iy)));
    back_x = Add(sx, Mul(step, bx));
    back_y = Add(sy, Mul(step, by));
  } else if (wave) {
    // Three units is one dash of the wave's pattern, so the second line starts one dash later and
    // one thickness lower.
    const Int32 shift = Mul(3, unit);
    handler.MoveBy(Add(shift, Neg(run.advance)), thickness);
    handler.LineBy(Add(run.advance, Neg(shift)), 0);
    back_x = Add(back_x, 0);
    back_y = Add(back_y, thickness);
  }
  handler.MoveBy(Neg(back_x), Neg(back_y));
}

void DrawRunDecorations(Int32 x, Int32 y, const RunBox& run, const iTextStyle& style, const PaddingX4& line_extents,
                        iContentHandler& handler, iContentHandler& second) {
  const double size = style.GetFontSize();
  const Int32 f = PointsToUnits(size);
  const Int32 t = f / 16;
  RunBox at = run;
  const Int32 u = style.GetUnderline();
  handler.MoveBy(x, y);
  if (u != 0) {
    const double d = (u == 4 || u == 16) ? size / 3 : size / 5;
    // Subtracting the vertical adjustment makes the underline follow raised text: at 12 pt a fifth
    // of the size is 96 units, and text raised by 1 pt gets 56.
    const Int32 offset = Add(PointsToUnits(d), Neg(PointsToUnits(style.GetVerticalPositionAdjustment())));
    const UnderlineGeometry g = GetUnderlineGeometry(u, size);
    Int32 dash[6];
    const UInt32 n = DashPattern(g.kind, g.unit, dash);
    handler.SetDashPattern(dash, n);
    const bool twice = u == 8 || u == 16 || u == 262144;
    DrawDecorationLine(at, g.thickness, t, offset, twice, GetEffectiveUnderlineColor(style), handler, g.wave, g.unit);
  }
  if (style.GetStrikeout() || style.GetDoubleStrikeout()) {
    // A solid strike-through whatever dash the underline left.
    handler.SetDashPattern(nullptr, 0);
    // The negative offset puts the line on the other side of the baseline from the underline. It
    // takes the text colour even when a decoration colour is set.
    DrawDecorationLine(at, t, t, Neg(PointsToUnits(size / 5)), style.GetDoubleStrikeout(), style.GetColor().argb,
                       handler, false, 0);
  }
  handler.MoveBy(Neg(x), Neg(y));
  SimpleBoxBorder box;
  const SimpleBorder* border = style.GetTextBorder();
  if (border != nullptr) {
    box.SetColor(border->GetColor());
    box.SetOffset(border->GetOffset());
    box.SetThickness(border->GetThickness());
  } else {
    // Without a border the thickness is 0, while the box still carries the background colour.
    box.SetThickness(0);
  }
  box.SetBackground(style.GetBackgroundColor());
  PaddingX4 rect;
  // Across the line the box takes the line's extents, along it the run's advance.
  rect.Side(run.block_dir) = line_extents.Side(run.block_dir);
  rect.Side((run.block_dir + 2) % 4) = line_extents.Side((run.block_dir + 2) % 4);
  rect.Side(run.inline_dir) = run.advance;
  Int32 ax, ay;
  UnitOf(run.inline_dir, ax, ay);
  const Int32 mx = Add(x, Mul(run.start, ax));
  const Int32 my = Add(y, Mul(run.start, ay));
  // Moves the rectangle to the run's start by changing opposite sides by equal and opposite
  // amounts, which keeps its size.
  rect.left = Add(rect.left, Neg(mx));
  rect.up = Add(rect.up, Neg(my));
  rect.right = Add(rect.right, mx);
  rect.down = Add(rect.down, my);
  box.Draw(rect, handler, second);
}

// Widths are in 1/40 pt, hence the factor 0.025. The text gets 4.5 pt of margin in total, or more
// to reach min_width: text of 1200 units (30 pt) with a minimum of 144 leaves 57 pt, or 2280
// units, on either side.
Int32 DrawBreakLabel(PaginationContextCore& core, StringRef text, double min_width, iContentHandler& handler) {
  TextContext& context = core.Text();
  // Shaping needs the label's style in the shared context; the caller's style is put back before
  // returning.
  const SimpleTextStyle saved = context.CurrentStyle();
  SimpleTextStyle label;
  label.SetFontFace(StringRef("Arial")).SetFontSize(6);
  context.SetTextStyle(label);
  const ShapedText shaped = context.ShapeText(text, 0, true);
  const Int32 w = text.IsEmpty() ? 0 : shaped.advance;
  double width = w * 0.025 + 4.5;
  if (min_width > width) width = min_width;
  const Int32 m = PointsToUnits((width - w * 0.025) * 0.5);
  handler.MoveBy(m, 0);
  if (shaped.count > 0 && context.Face() != nullptr) {
    std::vector<FT::cGlyphPos> glyphs;
    for (UInt32 i = 0; i < shaped.count; ++i) {
      const ShapedGlyph& g = shaped.glyphs[i];
      if (g.glyph < 0) continue;
      glyphs.push_back(FT::cGlyphPos{g.x, g.y, g.glyph, g.advance, static_cast<Int32>(g.character), 0});
    }
    handler.SetFont(context.CurrentRequest(), TextMetrics{}, context.Face());
    handler.DrawGlyphs(glyphs.data(), static_cast<UInt32>(glyphs.size()));
  }
  handler.SetLineWidth(30);
  handler.SetStrokeColor(0xFF000000u);
  handler.SetLineCap(eLineCapButt);
  handler.SetLineCapAlt(eLineCapButt);
  const Int32 dash[2] = {30, 30};
  handler.SetDashPattern(dash, 2);
  // Back to the label's left edge and 60 units (1.5 pt) up. This counts on DrawGlyphs leaving the
  // pen at the text's start. The rules and the gap between them then add up to m + w + m.
  handler.MoveBy(Neg(m), -60);
  handler.LineBy(m, 0);
  handler.ClosePath();
  handler.MoveBy(w, 0);
  handler.LineBy(m, 0);
  handler.ClosePath();
  handler.MoveBy(0, 60);
  context.SetTextStyle(saved);
  return PointsToUnits(width);
}

}  // namespace Layout
}  // namespace kyv

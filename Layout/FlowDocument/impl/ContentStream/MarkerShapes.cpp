/*
 * Draws marker and line-end shapes as relative pen moves into a new content buffer. MakeSolid and
 * MakeGradient record the paint settings in a temporary sink and pass its elements to Build, which
 * replays them before the outline. Order matters within a style: settings made before the replay
 * can be overridden by the paint, while those made after it override the paint. Each shape returns
 * the pen to where it started.
 */
#include "Layout/FlowDocument/impl/ContentStream/MarkerShapes.h"

#include <cmath>

#include "Layout/FlowDocument/BasicContentBuffer.h"

namespace kyv {
namespace Layout {

namespace {
// Halves round to even in the default rounding mode: Half(5) is 2 and Half(7) is 4. Twice a half
// can thus miss an odd size by one, which is why some return moves use a - Half(a).
Int32 Part(double factor, Int32 v) { return static_cast<Int32>(std::nearbyint(factor * v)); }
Int32 Half(Int32 v) { return Part(0.5, v); }

// Starts at the left end and draws two arcs, out by along_x and back, then returns to the centre.
void Ellipse(BasicContentBuffer& buf, Int32 along_x, Int32 along_y) {
  buf.MoveBy(-Half(along_x), 0);
  buf.ArcBy(ArcSegment{Half(along_x), Half(along_y), along_x, 0, 0.0, eCCWLarge});
  buf.ArcBy(ArcSegment{Half(along_x), Half(along_y), -along_x, 0, 0.0, eCCWLarge});
  buf.ClosePath();
  buf.MoveBy(Half(along_x), 0);
}
}  // namespace

std::unique_ptr<BasicContentBuffer> MarkerShapes::MakeSolid(Int32 style, Int32 a, Int32 b, Int32 stroke_width,
                                                            UInt32 fill_argb, UInt32 stroke_argb,
                                                            bool centred) {
  ContentBufferSink paint;
  paint.MoveBy(0, 0);
  paint.SetStrokeColor(stroke_argb);
  paint.SetFillColor(fill_argb);
  paint.SetLineWidth(stroke_width);
  paint.SetDashPattern(nullptr, 0);
  // The const cast selects the overload that returns a view; paint stays in scope until Build has
  // read it.
  const ElementView v = static_cast<const ContentBufferSink&>(paint).SavedStream(false);
  return Build(style, a, b, stroke_width, v.data, v.count, centred);
}

std::unique_ptr<BasicContentBuffer> MarkerShapes::MakeGradient(Int32 style, Int32 a, Int32 b, Int32 stroke_width,
                                                               const Gradient& g, bool centred) {
  ContentBufferSink paint;
  paint.MoveBy(0, 0);
  paint.SetFillGradient(g);
  paint.SetStrokeGradient(g);
  paint.SetLineWidth(stroke_width);
  paint.SetDashPattern(nullptr, 0);
  const ElementView v = static_cast<const ContentBufferSink&>(paint).SavedStream(false);
  return Build(style, a, b, stroke_width, v.data, v.count, centred);
}

std::unique_ptr<BasicContentBuffer> MarkerShapes::Build(Int32 style, Int32 a, Int32 b, Int32 /*stroke_width*/,
                                                        const uStreamContent* paint, UInt32 paint_count,
                                                        bool centred) {
  auto buf = std::make_unique<BasicContentBuffer>();
  BasicContentBuffer& m = *buf;
  auto replay_paint = [&]() {
    if (paint_count != 0) m.AddBasicElements(paint, paint_count);
  };
  m.MoveBy(0, 0);
  // Shifts the shape back by half its length for a line end; the move after the switch undoes
  // this. For eMarkerArrow with b = 80 the tip lands at -40 - 40 + 80 = 0, on the pen.
  if (!centred) m.MoveBy(-Half(b), 0);
  switch (style) {
    case eMarkerArrow:
      m.SetLineJoin(eLineJoinMiter);
      replay_paint();
      // Set after the replay so that the open arrow is not filled, whatever the paint says.
      m.SetFillColor(0);
      m.MoveBy(-Half(b), -Half(a));
      m.LineBy(b, Half(a));
      m.LineBy(-b, Half(a));
      m.MoveBy(Half(b), -Half(a));
      break;
    case eMarkerFilledArrow:
      m.SetLineJoin(eLineJoinMiter);
      replay_paint();
      m.SetStrokeColor(0);
      m.MoveBy(-Part(0.35, b), -Half(a));
      m.LineBy(b, Half(a));
      m.LineBy(-b, Half(a));
      m.LineBy(0, -a);
      m.ClosePath();
      // Reckons from the end of the last line, not from the start of the path: with a = 5 that
      // line ends at y = 2 - 5 = -3, and a - Half(a) = 3 leads back to 0.
      m.MoveBy(Part(0.35, b), a - Half(a));
      break;
    case eMarkerPointyArrow: {
      m.SetLineJoin(eLineJoinMiter);
      replay_paint();
      m.SetStrokeColor(0);
      // With b = 100 the notch is at x = 3 and back is 38, which puts the rear corners at -35 and
      // the tip at 65.
      const Int32 notch = Part(0.15 - 0.115208764, b);
      const Int32 back = Part(0.3847912353347, b);
      const Int32 side = Part(0.464285714, a);
      m.MoveBy(notch, 0);
      m.LineBy(-back, side);
      m.LineBy(b, -side);
      m.LineBy(-b, -side);
      m.LineBy(back, side);
      m.MoveBy(-notch, 0);
      break;
    }
    case eMarkerDiamond:
      m.SetLineJoin(eLineJoinMiter);
      replay_paint();
      m.MoveBy(0, -Half(a));
      m.LineBy(Half(b), Half(a));
      m.LineBy(-Half(b), Half(a));
      m.LineBy(-Half(b), -Half(a));
      m.LineBy(Half(b), -Half(a));
      m.ClosePath();
      m.MoveBy(0, Half(a));
      break;
    case eMarkerDot:
      replay_paint();
      // Overrides the line width from the replayed paint.
      m.SetLineWidth(0);
      Ellipse(m, b, a);
      break;
    case eMarkerSquare:
      m.SetLineJoin(eLineJoinMiter);
      replay_paint();
      m.MoveBy(-Half(b), -Half(a));
      m.LineBy(b, 0);
      m.LineBy(0, a);
      m.LineBy(-b, 0);
      m.LineBy(0, -a);
      m.ClosePath();
      m.MoveBy(Half(b), Half(a));
      break;
    // Here and in the styles below, a runs along x and b along y, the reverse of the styles above.
    case eMarkerCircle:
      replay_paint();
      Ellipse(m, a, b);
      break;
    case eMarkerDash:
      m.SetLineCap(eLineCapSquare);
      m.SetLineCapAlt(eLineCapSquare);
      replay_paint();
      m.SetFillColor(0);
      m.MoveBy(-Half(a), 0);
      m.LineBy(a, 0);
      m.MoveBy(-a + Half(a), 0);
      // Leaves butt caps behind whatever was set before the marker, so that later strokes do not
      // inherit the square ones.
      m.SetLineCap(eLineCapButt);
      m.SetLineCapAlt(eLineCapButt);
      break;
    case eMarkerPlus:
      m.SetLineCap(eLineCapSquare);
      m.SetLineCapAlt(eLineCapSquare);
      replay_paint();
      m.SetFillColor(0);
      m.MoveBy(0, -Half(b));
      m.LineBy(0, b);
      m.MoveBy(-Half(a), -b + Half(b));
      m.LineBy(a, 0);
      m.MoveBy(-a + Half(a), 0);
      m.SetLineCap(eLineCapButt);
      m.SetLineCapAlt(eLineCapButt);
      break;
    case eMarkerStar:
      m.SetLineCap(eLineCapSquare);
      m.SetLineCapAlt(eLineCapSquare);
      replay_paint();
      m.MoveBy(0, -Half(b));
      m.LineBy(0, b);
      // Lower left corner, then the two diagonals of the a by b rectangle.
      m.MoveBy(-Half(a), 0);
      m.LineBy(a, -b);
      m.MoveBy(-a, 0);
      m.LineBy(a, b);
      m.ClosePath();
      // The last diagonal ends at (a - Half(a), b - Half(b)) from the centre, so this move is
      // exact for odd sizes too.
      m.MoveBy(-(a - Half(a)), -(b - Half(b)));
      m.SetLineCap(eLineCapButt);
      m.SetLineCapAlt(eLineCapButt);
      break;
    case eMarkerTriangle:
      replay_paint();
      m.MoveBy(0, -Half(b));
      m.LineBy(-Half(a), b);
      m.LineBy(a, 0);
      m.LineBy(-(a - Half(a)), -b);
      m.ClosePath();
      m.MoveBy(0, Half(b));
      break;
    case eMarkerX:
      m.SetLineCap(eLineCapSquare);
      m.SetLineCapAlt(eLineCapSquare);
      replay_paint();
      m.SetFillColor(0);
      m.MoveBy(-Half(a), -Half(b));
      m.LineBy(a, b);
      m.MoveBy(0, -b);
      m.LineBy(-a, b);
      m.ClosePath();
      m.MoveBy(Half(a), -b + Half(b));
      m.SetLineCap(eLineCapButt);
      m.SetLineCapAlt(eLineCapButt);
      break;
    // An unknown style, eMarkerStyleInvalid included, still yields a buffer, holding pen moves but
    // no paint or outline.
    default:
      break;
  }
  if (!centred) m.MoveBy(Half(b), 0);
  return buf;
}

}  // namespace Layout
}  // namespace kyv

/*
 * Checks a buffer that records drawing calls as a run of 64-bit units and can transform, splice
 * and replay them. Tests record a few calls, change the buffer and then look at it in one of three
 * ways: the raw units, the replayed calls as text, or the bounding box. Coordinates are relative
 * to the pen, so a change at the front carries through to the calls after it. The draw mark, the
 * unit count up to the end of the last drawing, is where the insert tests splice. The marker
 * shapes at the end are themselves such buffers.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "Layout/FlowDocument/BasicContentBuffer.h"
#include "Layout/FlowDocument/impl/ContentStream/MarkerShapes.h"
#include "CallLog.h"
#include "LayoutAssert.h"

using namespace kyv;
using namespace kyv::Layout;
using kyv::Layout::testing::CallLog;

namespace {

// Comparing whole units makes the check exact to the bit, so it also sees changes that the text of
// a replay would not show.
std::vector<UInt64> Units(const BasicContentBuffer& b) {
  const ElementView v = b.Elements();
  std::vector<UInt64> out;
  for (UInt32 i = 0; i < v.count; ++i) out.push_back(v.data[i].m_u64);
  return out;
}

std::vector<std::string> Replay(const BasicContentBuffer& b) {
  CallLog log;
  const ElementView v = b.Elements();
  if (v.count != 0) log.AddBasicElements(v.data, v.count);
  return log.calls;
}

TEST(BBoxFinder, MovesAloneLeaveAnEmptyBox) {
  // Moves shift the pen without opening the box; it starts at the first drawing.
  BBoxFindingStream f;
  f.MoveBy(100, 200);
  EXPECT_EQ(f.m_bb, (IntBox{0, 0, 0, 0}));
}

TEST(BBoxFinder, Table) {
  struct Case {
    const char* name;
    void (*draw)(BBoxFindingStream&);
    IntBox box;
  };
  // The second glyph sits at 1000, -50, which gives the box 0, -50, 1000, 50. Only the origins
  // count, not the glyph outlines.
  static const FT::cGlyphPos glyphs[2] = {{0, 0, 1, 100, 'a', 0}, {1000, -50, 2, 100, 'b', 0}};
  // A box is x, y, width and height. For the cubic, the control points at -1000 and 1100 have
  // their midpoint at 50, inside the span from 0 to 100, so the box stays 100 wide. The quadratic
  // does take in its control point at -80. Boxes of kind 1 and 2 grow the result from the pen at
  // 0, 0 out to 1 + 3 and 2 + 4.
  const Case cases[] = {
      {"line", [](BBoxFindingStream& f) { f.MoveBy(10, 10); f.LineBy(30, 0); }, {10, 10, 30, 0}},
      {"line 2", [](BBoxFindingStream& f) { f.MoveBy(10, 10); f.LineBy(100, 50); }, {10, 10, 100, 50}},
      {"cubic reaches only the control midpoint",
       [](BBoxFindingStream& f) { f.CurveBy({-1000, 0, 1100, 0, 100, 0}); }, {0, 0, 100, 0}},
      {"quadratic takes its control point", [](BBoxFindingStream& f) { f.QuadCurveBy({50, -80, 100, 0}); },
       {0, -80, 100, 80}},
      {"kind 3 box only anchors", [](BBoxFindingStream& f) { f.MoveBy(5, 6); f.OnBoundingBox(0, 0, 100, 100, 3); },
       {5, 6, 0, 0}},
      {"kind 1 box grows", [](BBoxFindingStream& f) { f.OnBoundingBox(1, 2, 3, 4, 1); }, {0, 0, 4, 6}},
      {"kind 2 box grows", [](BBoxFindingStream& f) { f.OnBoundingBox(1, 2, 3, 4, 2); }, {0, 0, 4, 6}},
      {"kind 8 box ignored by default", [](BBoxFindingStream& f) { f.OnBoundingBox(1, 2, 3, 4, 8); }, {0, 0, 0, 0}},
      {"glyph origins as placed: the scale is in them already",
       [](BBoxFindingStream& f) {
         TextStyleRecord st;
         // If the scale were applied again, the box would be 500 wide and not 1000.
         st.h_scale = 0.5;
         f.SetTextStyle(st);
         f.DrawGlyphs(glyphs, 2);
       },
       {0, -50, 1000, 50}},
      {"picture repeats", [](BBoxFindingStream& f) {
         ImageFill p;
         p.width = 100;
         p.height = 50;
         // Two tiles of 100 by three of 50 give 200 by 150. The negative sign does not move the
         // box to the left.
         p.tiles_x = -2;
         p.tiles_y = 3;
         p.flags = ImageFill::kTiles;
         f.DrawPicture(p);
       }, {0, 0, 200, 150}},
      {"arc type 2", [](BBoxFindingStream& f) { f.ArcBy({400, 400, 800, 0, 0.0, eCCWLarge}); }, {0, -400, 800, 400}},
      {"arc type 1", [](BBoxFindingStream& f) { f.ArcBy({400, 400, 800, 0, 0.0, eCWLarge}); }, {0, 0, 800, 400}},
      {"rectangle rotated about the pen",
       [](BBoxFindingStream& f) {
         f.MoveBy(100, 100);
         // The matrix takes x, y to -y, x. The 200 by 100 rectangle thus spans -100 to 0 and 0 to
         // 200 around the pen, and with the pen at 100, 100 that gives 0, 100, 100, 200.
         f.BeginTransformGroup("r", Common::Matrix2D(0, 1, -1, 0, 0, 0));
         f.Rect(0, 0, 200, 100);
         f.EndTransformGroup("r");
       },
       {0, 100, 100, 200}},
  };
  for (const Case& c : cases) {
    // A fresh stream for each case, because the box and the pen build up over the calls.
    BBoxFindingStream f;
    c.draw(f);
    EXPECT_EQ(f.m_bb, c.box) << c.name << ": " << f.m_bb.x << " " << f.m_bb.y << " " << f.m_bb.width << " "
                             << f.m_bb.height;
  }
  // The constructor flag makes boxes of kind 8 count in the same way as kinds 1 and 2.
  BBoxFindingStream kind8(true);
  kind8.OnBoundingBox(1, 2, 3, 4, 8);
  EXPECT_EQ(kind8.m_bb, (IntBox{0, 0, 4, 6}));
}

TEST(BBoxFinder, FirstDrawingNeedsAnEmptyBox) {
  BBoxFindingStream f;
  // A box with a size before the first drawing breaks the stream's own rule, and the assertion
  // names the condition.
  f.m_bb.width = 5;
  EXPECT_LAYOUT_ASSERT(f.LineBy(1, 1), "(m_bb.Size() == 0).All()");
}

TEST(BasicContentBuffer, DrawMarkFollowsOnlyDrawing) {
  // A move, a line width and a line take two units each, so the mark stands at 6 after the line.
  // The next move adds two units but leaves the mark alone; the rectangle's three then bring it to
  // 6 + 2 + 3 = 11.
  BasicContentBuffer b;
  EXPECT_EQ(b.GetElementCount(), 0u);
  b.MoveBy(0, 0);
  b.SetLineWidth(3);
  EXPECT_EQ(b.DrawMark(), 0u);
  b.LineBy(10, 0);
  EXPECT_EQ(b.DrawMark(), 6u);
  b.MoveBy(4, 4);
  EXPECT_EQ(b.DrawMark(), 6u);
  b.Rect(0, 0, 1, 1);
  EXPECT_EQ(b.DrawMark(), 11u);
}

TEST(BasicContentBuffer, TranslateMovesTheLeadingMove) {
  BasicContentBuffer b;
  b.MoveBy(0, 0);
  // Only the first move needs to change, as the rest is relative to it. A recording that does not
  // begin with a move has nothing to carry the offset and asserts.
  b.Translate(5, 7);
  EXPECT_EQ(Replay(b), (std::vector<std::string>{"move 5 7"}));
  BasicContentBuffer c;
  c.LineBy(1, 1);
  EXPECT_LAYOUT_ASSERT(c.Translate(1, 1), "m_impl->SavedStream()[0].m_op_and_int.m_element_type == eMoveRelative");
}

TEST(BasicContentBuffer, MirroringTwiceRestoresACubicAndSwapsArcCodes) {
  BasicContentBuffer b;
  b.MoveBy(3, 4);
  b.CurveBy({1, -2, 30, 40, -50, 60});
  b.ArcBy({10, 20, 30, 40, 0.0, eCWLarge});
  b.ArcBy({10, 20, 30, 40, 0.0, eCWSmall});
  const std::vector<UInt64> before = Units(b);
  b.FlipHorizontal(17);
  // Mirroring turns a clockwise arc into a counter-clockwise one, so the code changes along with
  // the sign of the x step: the large arc goes to 2, the small one to 4. The radii stay positive.
  EXPECT_EQ(Replay(b)[2], "arc 10 20 -30 40 2");
  EXPECT_EQ(Replay(b)[3], "arc 10 20 -30 40 4");
  b.FlipHorizontal(17);
  EXPECT_EQ(Units(b), before);
  b.FlipVertical(-9);
  EXPECT_EQ(Replay(b)[1], "cubic 1 2 30 -40 -50 -60");
  b.FlipVertical(-9);
  EXPECT_EQ(Units(b), before);
}

TEST(BasicContentBuffer, HalfScalingRoundsTiesToEven) {
  BasicContentBuffer b;
  b.MoveBy(0, 0);
  b.LineBy(3, 5);
  b.LineBy(5, 3);
  // 1.5 and 2.5 both become 2. Rounding halves away from zero would give 3 for the second.
  b.ScaleUniform(0.5, 0, 0);
  EXPECT_EQ(Replay(b), (std::vector<std::string>{"move 0 0", "line 2 2", "line 2 2"}));
}

TEST(BasicContentBuffer, ScalingKeepsANegativeGradientWidth) {
  BasicContentBuffer b;
  b.MoveBy(0, 0);
  Gradient g;
  g.m_geom[0] = 10;
  g.m_geom[2] = -7;
  g.m_geom[3] = 4;
  g.m_stops = {{0, 1}, {1, 2}};
  b.SetFillGradient(g);
  b.ScaleHorizontal(2.0, 0);
  const ElementView v = b.Elements();
  // The width of -7 becomes -14. The sign has to survive the scaling, as it is part of the
  // gradient's geometry. The value is read from unit 4, after the two units of the move.
  EXPECT_EQ(v.data[4].m_i32[0], -14);
}

TEST(BasicContentBuffer, IdentityTransformsLeaveTheRecording) {
  BasicContentBuffer b;
  b.MoveBy(7, 9);
  b.LineBy(100, 3);
  b.CurveBy({1, 2, 3, 4, 5, 6});
  b.ArcBy({10, 20, 30, 40, 0.0, eCWLarge});
  const std::vector<UInt64> before = Units(b);
  // The centre is away from the origin on purpose: an angle of 0 or a factor of 1 must not let it
  // leak into the first move or cause any rounding.
  b.Rotate(0, 123, -45);
  EXPECT_EQ(Units(b), before);
  b.ScaleUniform(1, 5, 5);
  EXPECT_EQ(Units(b), before);
}

TEST(BasicContentBuffer, RotationAndMatrices) {
  BasicContentBuffer b;
  b.MoveBy(0, 0);
  b.LineBy(100, 0);
  b.LineBy(0, 50);
  // A quarter turn takes 100, 0 to 0, 100 and 0, 50 to -50, 0. The cosine is not exactly zero in
  // floating point, and rounding removes the rest.
  b.Rotate(M_PI / 2, 0, 0);
  EXPECT_EQ(Replay(b), (std::vector<std::string>{"move 0 0", "line 0 100", "line -50 0"}));
  BasicContentBuffer t;
  t.MoveBy(0, 0);
  t.LineBy(10, 10);
  // The translation goes into the leading move alone, where 2.5 and 3.5 round to the even 2 and 4.
  // The line sees only the factors: 10 * 2 and 10 * 3.
  t.Transform(Common::Matrix2D(2, 0, 0, 3, 2.5, 3.5));
  EXPECT_EQ(Replay(t), (std::vector<std::string>{"move 2 4", "line 20 30"}));
}

TEST(BasicContentBuffer, TransformsChangePictureSizeButNotItsData) {
  BasicContentBuffer b;
  b.MoveBy(0, 0);
  ImageFill p;
  static const UInt8 bytes[3] = {1, 2, 3};
  p.data = bytes;
  p.length = 3;
  p.width = 100;
  p.height = 40;
  p.flags = ImageFill::kOpacity;
  b.DrawPicture(p);
  b.Scale(2, 0.5, 0, 0);
  const ElementView v = b.Elements();
  // Unit 4 holds the data length and the flags, which no transform may touch. Unit 5 holds the
  // width and height, here 100 * 2 and 40 * 0.5.
  EXPECT_EQ(v.data[4].m_u32[0], 3u);
  EXPECT_EQ(v.data[4].m_u32[1], static_cast<UInt32>(ImageFill::kOpacity));
  EXPECT_EQ(v.data[5].m_i32[0], 200);
  EXPECT_EQ(v.data[5].m_i32[1], 20);
  b.FlipHorizontal(0);
  // A mirrored picture is recorded by a negative width.
  EXPECT_EQ(b.Elements().data[5].m_i32[0], -200);
}

TEST(BasicContentBuffer, BoundingBoxOfTheRecording) {
  BasicContentBuffer b;
  b.MoveBy(10, 20);
  b.LineBy(30, 40);
  EXPECT_EQ(b.GetBBox(), (IntBox{10, 20, 30, 40}));
}

TEST(BasicContentBuffer, InsertBeforeFirstDrawFoldsTheMoves) {
  BasicContentBuffer other;
  other.MoveBy(0, 0);
  other.LineBy(1, 1);
  const FT::cGlyphPos glyph[1] = {};
  BasicContentBuffer b;
  b.MoveBy(0, 0);
  b.MoveBy(10, 0);
  b.DrawGlyphs(glyph, 1);
  b.OnBoundingBox(0, 0, 5, 5, 1);
  b.SetLineWidth(4);
  b.MoveBy(0, 20);
  b.LineBy(5, 0);
  // The mark is 16 here. Folding replaces the three moves of two units each with a single one,
  // drops the 6 units of glyphs and box and adds the 4 of the other buffer: 16 + 4 + 2 - 6 - 6 =
  // 10. The folded move is 0 + 10 + 0 by 0 + 0 + 20, and the line width stays between the
  // insertion and the first line.
  const UInt32 mark = b.DrawMark();
  b.InsertBeforeFirstDraw(other);
  EXPECT_EQ(Replay(b), (std::vector<std::string>{"move 10 20", "move 0 0", "line 1 1", "width 4", "line 5 0"}));
  // The glyph run and the box before the first drawing went as well.
  EXPECT_EQ(b.DrawMark(), mark + other.GetElementCount() + 2 - 2 * 3 - 6);
  EXPECT_EQ(b.DrawMark(), b.GetElementCount());
}

TEST(BasicContentBuffer, InsertBeforeFirstDrawIntoAnUndrawnBuffer) {
  BasicContentBuffer other;
  other.MoveBy(0, 0);
  other.LineBy(1, 1);
  BasicContentBuffer b;
  b.MoveBy(3, 3);
  b.SetFillColor(5);
  b.InsertBeforeFirstDraw(other);
  // Nothing is drawn in b, so the mark covers the two units of the leading move and the drawing of
  // the other buffer. The fill color is kept but lies behind the mark.
  EXPECT_EQ(b.DrawMark(), other.DrawMark() + 2);
  EXPECT_EQ(Replay(b), (std::vector<std::string>{"move 0 0", "move 0 0", "line 1 1", "fill 5"}));
}

TEST(BasicContentBuffer, InsertAtDrawMarkAfterTheLastDrawing) {
  BasicContentBuffer b;
  b.MoveBy(0, 0);
  b.LineBy(10, 0);
  uStreamContent extra[2] = {};
  // Hand-made units for a line width: one that names the property and one with its value.
  extra[0].m_op_and_int = {eShapeProperty, eStrokeWidth};
  extra[1].m_i32[0] = 9;
  // The insertion goes directly behind the last drawing, and the moves after that drawing are
  // summed into one behind it. With no such moves this gives 0 0; in the second buffer it is 4 + 1
  // and 5 + 1, placed before the fill.
  b.InsertAtDrawMark(extra, 2);
  EXPECT_EQ(Replay(b), (std::vector<std::string>{"move 0 0", "line 10 0", "width 9", "move 0 0"}));
  BasicContentBuffer c;
  c.MoveBy(0, 0);
  c.LineBy(10, 0);
  c.MoveBy(4, 5);
  c.SetFillColor(1);
  c.MoveBy(1, 1);
  c.InsertAtDrawMark(extra, 2);
  EXPECT_EQ(Replay(c), (std::vector<std::string>{"move 0 0", "line 10 0", "width 9", "move 5 6", "fill 1"}));
}

TEST(BasicContentBuffer, LineEndsPutTheArrowTipOnThePathEnd) {
  struct Case {
    Int32 dx, dy;
    IntBox box;
  } cases[] = {{1000, 0, {0, -100, 1000, 200}}, {0, 1000, {-100, 0, 200, 1000}}, {-1000, 0, {-1000, -100, 1000, 200}}};
  for (const Case& c : cases) {
    BasicContentBuffer b;
    b.MoveBy(0, 0);
    b.LineBy(c.dx, c.dy);
    // The marker is 200 across and 400 long. Across the path it reaches 100 to either side, and
    // along the path the box must stay at 1000: a tip beyond the end would make it longer.
    b.AddLineEnd(eMarkerArrow, 200, 400, 10, 0xFF000000u, 0.0);
    EXPECT_EQ(b.GetBBox(), c.box) << c.dx << " " << c.dy;
    BasicContentBuffer s;
    s.MoveBy(0, 0);
    s.LineBy(c.dx, c.dy);
    s.AddLineStart(eMarkerArrow, 200, 400, 10, 0xFF000000u, 0.0);
    const IntBox sb = s.GetBBox();
    // The start marker points back along the path, its tip on the start.
    if (c.dy == 0) {
      EXPECT_EQ(sb.y, -100);
      EXPECT_EQ(sb.height, 200);
      // For a path to the right the box begins at the start point; for one to the left it ends
      // there. Either way the tip does not pass the start.
      EXPECT_EQ(c.dx > 0 ? sb.x : sb.x + sb.width, 0);
    } else {
      EXPECT_EQ(sb.x, -100);
      EXPECT_EQ(sb.y, 0);
    }
  }
}

TEST(BasicContentBuffer, EveryMarkerStyleEndsAPathAndKeepsThePen) {
  // The range runs from the invalid style to one past the last known style, so values without a
  // shape must also leave the path and the pen intact.
  for (Int32 style = eMarkerStyleInvalid; style <= eMarkerX + 1; ++style) {
    BasicContentBuffer b;
    b.MoveBy(0, 0);
    b.LineBy(300, 400);
    const double back = b.AddLineEnd(style, 80, 120, 4, 0xFF000000u, 0.0);
    // The returned angle is the negated direction of the last segment, about -0.927 for a step of
    // 300, 400.
    EXPECT_NEAR(back, -std::atan2(400.0, 300.0), 1e-12) << style;
    b.AddLineStart(style, 80, 120, 4, 0xFF000000u, 0.0);
    BBoxFindingStream f;
    b.ReplayInto(f);
    // The pen has to end where the path did, within one unit, since the turned marker's steps are
    // rounded to integers.
    EXPECT_NEAR(f.m_pos[0], 300, 1) << style;
    EXPECT_NEAR(f.m_pos[1], 400, 1) << style;
    EXPECT_LE(b.DrawMark(), b.GetElementCount()) << style;
  }
}

TEST(MarkerShapes, CapsAndPaintRules) {
  // These shapes consist of strokes alone, and their two cap settings have to be the last calls
  // recorded. The width of 100 shows that neither the caps nor the stroke widen the box.
  for (Int32 style : {eMarkerDash, eMarkerPlus, eMarkerStar, eMarkerX}) {
    auto m = MarkerShapes::MakeSolid(style, 100, 100, 5, 0xFF0000FFu, 0xFF00FF00u, true);
    const std::vector<std::string> calls = Replay(*m);
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[calls.size() - 2], "cap 2") << style;
    EXPECT_EQ(calls[calls.size() - 1], "cap2 2") << style;
    EXPECT_EQ(m->GetBBox().width, 100) << style;
  }
  // A filled shape turns its stroke color off and an open one its fill color, although both colors
  // are passed in.
  auto filled = Replay(*MarkerShapes::MakeSolid(eMarkerFilledArrow, 100, 100, 5, 0xFF0000FFu, 0xFF00FF00u, true));
  auto stroke_at = std::find(filled.begin(), filled.end(), "stroke 0");
  EXPECT_NE(stroke_at, filled.end());
  auto open = Replay(*MarkerShapes::MakeSolid(eMarkerArrow, 100, 100, 5, 0xFF0000FFu, 0xFF00FF00u, true));
  EXPECT_NE(std::find(open.begin(), open.end(), "fill 0"), open.end());
  // Every shape returns the pen to where it started.
  for (Int32 style = eMarkerArrow; style <= eMarkerX; ++style) {
    // With the odd sizes 101 and 77 the halves are not whole numbers, so a shape that rounds its
    // steps out and back differently would leave the pen off the origin. The zero-length line adds
    // no distance of its own.
    auto m = MarkerShapes::MakeSolid(style, 101, 77, 5, 1, 1, false);
    m->LineBy(0, 0);
    BBoxFindingStream f;
    m->ReplayInto(f);
    EXPECT_EQ(f.m_pos[0], 0) << style;
    EXPECT_EQ(f.m_pos[1], 0) << style;
  }
}

}  // namespace

// The DrawingML value records: reading from elements, copies, merges (one
// row per member class), exclusive fills, the pattern table and gradients.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "OOXML/Common/WordTestKit.h"
#include "Layout/FlowDocument/FlowModel.h"
#include "Layout/FlowDocument/SimpleFloats.h"
#include "Layout/FlowDocument/SimpleTable.h"
#include "OOXML/DrawingML/DrawingContext.h"
#include "OOXML/DrawingML/DrawingMLShapes.h"
#include "OOXML/DrawingML/DrawingMLToFlow.h"
#include "OOXML/Base/EnumValueTable.h"
#include "OOXML/OOXMLDeterminant.h"
#include "OOXML/Base/OOXMLException.h"
#include "OOXML/Geometry/PresetPatternBitmaps.h"
#include "OOXML/Geometry/PresetShapeGeometry.h"

namespace kyv {
namespace OOXML {
namespace {

using wordkit::Part;

// Wraps a fragment in a root that declares just the a: prefix. A fragment with p: or r: names
// would hit an undeclared prefix, so the shape tree tests further down write their own roots.
std::string A(const std::string& inner) {
  return "<a:root xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\">" + inner + "</a:root>";
}

// Gives the id the enum table holds for a word, so an expectation can be written with the
// attribute's own spelling and still be compared with the numeric id a record stores.
UInt32 Tok(const char* word) { return LookupEnumValue(word).id; }

// Three cases: a fill with no colour child, a theme colour that has to wait for resolving, and
// explicit colours that are resolved while they are read.
TEST(DrawingMLRecordsTest, ColourChoicesAreReadAsStated) {
  {
    Part p(A("<a:solidFill/>"));
    FlowSolidFill f;
    CollectColorChoice(f, p.Find("solidFill"));
    // An empty solidFill is legal input: nothing is thrown, and the record reports itself as
    // absent instead of as black.
    EXPECT_FALSE(f.IsPresent());
  }
  {
    Part p(A("<a:solidFill><a:schemeClr val=\"accent1\"><a:lumMod val=\"75000\"/><a:lumOff val=\"25000\"/>"
             "<a:bogus val=\"1\"/><a:inv/></a:schemeClr></a:solidFill>"));
    FlowSolidFill f;
    // The call gets no drawing context, so a theme colour can't be looked up here: its name is
    // kept and m_resolved stays empty until a later step such as ResolveColors.
    CollectColorChoice(f, p.Find("solidFill"));
    EXPECT_EQ(f.m_scheme_color, ST::SchemeColorVal::accent1);
    EXPECT_FALSE(f.m_resolved);
    // Modifiers are pairs of kind and value in document order, which matters because applying them
    // in another order can give another colour. The unknown element is dropped even though it has
    // a val, while inv, which has none, is kept with 0.
    const std::vector<std::pair<UInt32, UInt32>> mods = {{19, 75000}, {20, 25000}, {16, 0}};
    EXPECT_EQ(f.m_modifiers, mods);
  }
  // Expected values are ARGB with full alpha. The system colour takes its lastClr. Percentages are
  // read in both spellings, "100%" and 100000. For luminance 75 % at full saturation and hue 0 the
  // chroma is 1 - |2 * 0.75 - 1| = 0.5, so red is 0.75 + 0.25 = 1 and green and blue are 0.75 -
  // 0.25 = 0.5, or 0x80.
  const std::pair<const char*, UInt32> explicit_colors[] = {
      {"<a:srgbClr val=\"FF0000\"/>", 0xFFFF0000},
      {"<a:sysClr val=\"windowText\" lastClr=\"000000\"/>", 0xFF000000},
      {"<a:hslClr hue=\"0\" sat=\"100%\" lum=\"50%\"/>", 0xFFFF0000},
      {"<a:hslClr hue=\"0\" sat=\"100000\" lum=\"75000\"/>", 0xFFFF8080},
      {"<a:prstClr val=\"ltGray\"/>", 0xFFD3D3D3},
  };
  for (const auto& [xml, argb] : explicit_colors) {
    Part p(A("<a:solidFill>" + std::string(xml) + "</a:solidFill>"));
    FlowSolidFill f;
    CollectColorChoice(f, p.Find("solidFill"));
    // Comparing the optional itself also fails the row when the colour was left unresolved,
    // without dereferencing an empty value.
    EXPECT_EQ(f.m_resolved, argb) << xml;
  }
}

TEST(DrawingMLRecordsTest, LinesAndTheirMerge) {
  {
    Part p(A("<a:ln w=\"12700\" cap=\"rnd\" cmpd=\"dbl\"><a:solidFill><a:srgbClr val=\"FF0000\"/></a:solidFill>"
             "<a:prstDash val=\"lgDashDot\"/><a:round/><a:headEnd type=\"triangle\" w=\"lg\"/></a:ln>"));
    FlowOutline line;
    CollectLine(line, p.Find("ln"));
    // Line widths are in EMU in the file and in points in the record: 12700 / 12700 = 1 here, and
    // 9525 / 12700 = 0.75 in the next block.
    EXPECT_DOUBLE_EQ(*line.m_width, 1.0);
    EXPECT_EQ(line.m_cap, Tok("rnd"));
    EXPECT_EQ(line.m_compound, Tok("dbl"));
    EXPECT_EQ(line.m_dash, Tok("lgDashDot"));
    EXPECT_TRUE(line.m_round.value_or(false));
    EXPECT_EQ(line.m_head->m_type, Tok("triangle"));
    EXPECT_EQ(line.m_head->m_width, Tok("lg"));
  }
  {
    Part p(A("<a:ln w=\"9525\"/>"));
    FlowOutline line;
    CollectLine(line, p.Find("ln"));
    EXPECT_DOUBLE_EQ(*line.m_width, 0.75);
  }
  // One row per member class of the merge.
  FlowOutline red;
  // The shared merge target. It deliberately holds a solid fill and a gradient together, so that
  // one merge can show both being cleared, and a head that states its width alone, so that a merge
  // inside the line end can be seen.
  red.m_width = 2;
  red.m_solid_fill = FlowSolidFill();
  red.m_solid_fill->m_srgb_color = 0xFFFF0000;
  red.m_gradient = FlowGradientFillProperties();
  red.m_bevel = true;
  red.m_cap = Tok("flat");
  red.m_head = FlowLineEnd{std::nullopt, std::nullopt, Tok("lg")};
  {
    FlowOutline only_no_fill;
    only_no_fill.m_no_fill = true;
    FlowOutline t = red;
    // Stating no fill removes every paint the target held, here both the solid fill and the
    // gradient. Were either left behind, the outline would state a paint and its absence at once.
    t.Merge(only_no_fill);
    EXPECT_FALSE(t.m_solid_fill);
    EXPECT_FALSE(t.m_gradient);
    EXPECT_TRUE(*t.m_no_fill);
    EXPECT_DOUBLE_EQ(*t.m_width, 2);  // not stated: kept
  }
  {
    FlowOutline s;
    // This head states a type and no width. The merge goes into the line end member by member: the
    // type comes from here and the "lg" width survives from the target, which replacing the head
    // as a whole would lose.
    s.m_head = FlowLineEnd{std::nullopt, Tok("triangle"), std::nullopt};
    s.m_round = true;
    s.m_cap = Tok("rnd");
    s.m_width = 3;
    FlowOutline t = red;
    t.Merge(s);
    EXPECT_EQ(t.m_head->m_type, Tok("triangle"));
    EXPECT_EQ(t.m_head->m_width, Tok("lg"));
    EXPECT_TRUE(*t.m_bevel && *t.m_round);  // joins are independent
    EXPECT_EQ(t.m_cap, Tok("flat"));        // cap is not merged
    EXPECT_DOUBLE_EQ(*t.m_width, 3);
    // Source and target are the same object here, so a merge that clears a member before reading
    // it from the source would lose the value.
    t.Merge(t);
    EXPECT_DOUBLE_EQ(*t.m_width, 3);
  }
}

TEST(DrawingMLRecordsTest, FillKindsAreExclusiveAndMergeByKind) {
  FlowSolidFill red;
  red.m_srgb_color = 0xFFFF0000;
  FlowGradientFillProperties g;
  g.m_stops.push_back({0, red});
  // One row per fill kind: the setter to run and which of the five members may hold a value
  // afterwards.
  struct Row {
    const char* what;
    // A plain function pointer, so the lambdas in the rows can't capture; the colour and the
    // gradient are passed in as arguments instead.
    void (*set)(FlowFillProperties&, const FlowSolidFill&, const FlowGradientFillProperties&);
    bool solid, gradient, pattern, blip, no_fill;
  };
  const Row rows[] = {
      {"solid", [](FlowFillProperties& f, const FlowSolidFill& s, const FlowGradientFillProperties&) { f.SetSolid(s); },
       true, false, false, false, false},
      {"gradient",
       [](FlowFillProperties& f, const FlowSolidFill&, const FlowGradientFillProperties& gr) { f.SetGradient(gr); },
       false, true, false, false, false},
      {"pattern",
       [](FlowFillProperties& f, const FlowSolidFill&, const FlowGradientFillProperties&) { f.SetPattern({}); },
       false, false, true, false, false},
      {"picture",
       [](FlowFillProperties& f, const FlowSolidFill&, const FlowGradientFillProperties&) { f.SetBlipFill({}); },
       false, false, false, true, false},
      {"no fill", [](FlowFillProperties& f, const FlowSolidFill&, const FlowGradientFillProperties&) { f.SetNoFill(); },
       false, false, false, false, true},
  };
  for (const Row& r : rows) {
    FlowFillProperties f;
    // The members are written directly, past the setters, to start from a record with four kinds
    // at once. Each setter then has to clear the kinds it doesn't state. The picture is left out
    // because SetBlipFill merges into a picture already held, which is checked separately below.
    f.m_solid_fill = red;
    f.m_gradient = g;
    f.m_pattern = FlowPatternFill();
    f.m_no_fill = true;
    r.set(f, red, g);
    EXPECT_EQ(f.m_solid_fill.has_value(), r.solid) << r.what;
    EXPECT_EQ(f.m_gradient.has_value(), r.gradient) << r.what;
    EXPECT_EQ(f.m_pattern.has_value(), r.pattern) << r.what;
    EXPECT_EQ(f.m_blip.has_value(), r.blip) << r.what;
    // Tests presence, not truth: setting another kind must empty m_no_fill, and a stored false
    // would fail the row.
    EXPECT_EQ(f.m_no_fill.has_value(), r.no_fill) << r.what;
    // A merge of a fill stating this kind replaces any other kind.
    FlowFillProperties target;
    // The target starts solid, so in the four other rows the comparison of whole records fails if
    // the old colour survives next to the new kind.
    target.SetSolid(red);
    target.Merge(f);
    EXPECT_EQ(target, f) << r.what;
    // A fill stating nothing keeps the target's.
    FlowFillProperties kept = f;
    kept.Merge(FlowFillProperties());
    EXPECT_EQ(kept, f) << r.what;
  }
  // Picture fills merge into one already held: the id stays, effects come.
  FlowBlipFill held, over;
  held.m_picture_id = "rId1";
  over.m_picture_id = "rId2";
  over.m_duotone_first = red;
  FlowFillProperties pic;
  // The first call stores the picture and the second finds one held, so it fills in the duotone
  // colour but leaves the id at rId1. Code that wants to swap the picture can't rely on this
  // setter alone.
  pic.SetBlipFill(held);
  pic.SetBlipFill(over);
  EXPECT_EQ(pic.m_blip->m_picture_id, "rId1");
  EXPECT_TRUE(pic.m_blip->m_duotone_first);
  EXPECT_FALSE(pic.m_blip->m_duotone_second);
  // A plain record may hold two kinds side by side; a copy keeps both.
  FlowFillProperties both;
  both.m_solid_fill = red;
  both.m_gradient = g;
  const FlowFillProperties copy = both;
  EXPECT_TRUE(copy.m_solid_fill && copy.m_gradient);
  // Assigning a colour without tint removes the tint.
  FlowSolidFill tinted = red;
  tinted.m_tint = 50000;
  tinted = red;
  EXPECT_FALSE(tinted.m_tint);
  // A third modifier still copies whole.
  FlowSolidFill three = red;
  // The same kind is added three times with the values 0, 1 and 2. Each call appends an entry, so
  // repeats are neither folded together nor overwritten.
  for (UInt32 i = 0; i < 3; ++i) three.AddColorModifier(kModifierAlpha, i);
  EXPECT_EQ(FlowSolidFill(three).m_modifiers.size(), 3u);
}

TEST(DrawingMLRecordsTest, GradientsBecomeFlowGradients) {
  FlowSolidFill red, blue;
  // Stated and resolved colour are both set by hand, since these records don't come from a parse
  // and no resolving step runs before the conversion.
  red.m_srgb_color = red.m_resolved = 0xFFFF0000;
  blue.m_srgb_color = blue.m_resolved = 0xFF0000FF;
  FlowGradientFillProperties ends;
  ends.m_stops = {{0, red}, {100000, blue}};
  // Stops at 0 and 100000 already cover both ends, so none is added.
  EXPECT_EQ(GetLayoutGradient(ends, 100, 100).m_stops.size(), 2u);
  FlowGradientFillProperties inner;
  // Stops that begin and end inside the range get an extra one at each end in the neighbouring
  // colour: 20000 and 80000 become 0, 0.2, 0.8 and 1, with red at 0 and blue at 1.
  inner.m_stops = {{20000, red}, {80000, blue}};
  const Layout::Gradient g = GetLayoutGradient(inner, 100, 100);
  ASSERT_EQ(g.m_stops.size(), 4u);
  EXPECT_DOUBLE_EQ(g.m_stops[1].position, 0.2);
  EXPECT_EQ(g.m_stops[0].argb, 0xFFFF0000u);
  EXPECT_EQ(g.m_stops[3].argb, 0xFF0000FFu);
  // A gradient without stops has no colour to extend to the ends, so the conversion throws and
  // callers have to be ready for it.
  EXPECT_THROW(GetLayoutGradient(FlowGradientFillProperties(), 100, 100), OOXMLException);
  EXPECT_EQ(FlowGradientFillProperties().m_kind, 1);
}

// A gradient of a thousand stops, given in no order, keeps 64: sorted,
// evenly spaced, both ends among them.
TEST(DrawingMLRecordsTest, GradientStopsAreCappedEvenly) {
  std::string stops;
  // Counts down, so the file order is the reverse of the sorted one. Only the stop at 100000 is
  // red, which lets the check on the last stop show that colours travel with their positions
  // through sorting and thinning.
  for (int i = 1000; i >= 0; --i)
    stops += "<a:gs pos=\"" + std::to_string(i * 100) + "\"><a:srgbClr val=\"" + (i == 1000 ? "FF0000" : "00FF00") +
             "\"/></a:gs>";
  Part p(A("<a:gradFill><a:gsLst>" + stops + "</a:gsLst><a:lin ang=\"0\"/></a:gradFill>"));
  FlowFillProperties fill;
  ASSERT_TRUE(CollectFillElement(fill, p.Find("gradFill")));
  ASSERT_TRUE(fill.m_gradient);
  const std::vector<FlowGradientStop>& got = fill.m_gradient->m_stops;
  ASSERT_EQ(got.size(), kMaxGradientStops);
  EXPECT_EQ(got.front().m_position, 0u);
  EXPECT_EQ(got.back().m_position, 100000u);
  ASSERT_TRUE(got.back().m_color);
  EXPECT_EQ(*got.back().m_color->m_srgb_color & 0xFFFFFFu, 0xFF0000u);
  // 64 stops leave 63 gaps, on average 100000 / 63, about 1587. The kept stops are picked from
  // positions that are multiples of 100, so single gaps vary around that, and the bounds leave
  // room for it.
  for (size_t i = 1; i < got.size(); ++i) {
    EXPECT_GE(got[i].m_position - got[i - 1].m_position, 1500u) << i;
    EXPECT_LE(got[i].m_position - got[i - 1].m_position, 1700u) << i;
  }
}

// Stops at one position are a hard step in the file's order, and a path
// gradient starts at its fill-to rectangle's centre.
TEST(DrawingMLRecordsTest, GradientStepsAndPathFocus) {
  FlowSolidFill red, blue;
  red.m_srgb_color = red.m_resolved = 0xFFFF0000;
  blue.m_srgb_color = blue.m_resolved = 0xFF0000FF;
  // Both stops sit at one position, red before blue in the file. With both at 100000 only the
  // start is missing and is added in red; at 0 only the end is missing and is added in blue; at
  // 50000 both are added. A sort that didn't keep the order of equal positions could swap the two
  // colours of the step.
  struct Case {
    UInt32 at;
    std::vector<std::pair<double, UInt32>> want;
  } cases[] = {
      {100000, {{0, 0xFFFF0000u}, {1, 0xFFFF0000u}, {1, 0xFF0000FFu}}},
      {0, {{0, 0xFFFF0000u}, {0, 0xFF0000FFu}, {1, 0xFF0000FFu}}},
      {50000, {{0, 0xFFFF0000u}, {0.5, 0xFFFF0000u}, {0.5, 0xFF0000FFu}, {1, 0xFF0000FFu}}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.at);
    FlowGradientFillProperties g;
    g.m_stops = {{k.at, red}, {k.at, blue}};
    const Layout::Gradient out = GetLayoutGradient(g, 100, 100);
    ASSERT_EQ(out.m_stops.size(), k.want.size());
    for (size_t i = 0; i < k.want.size(); ++i) {
      EXPECT_DOUBLE_EQ(out.m_stops[i].position, k.want[i].first) << i;
      EXPECT_EQ(out.m_stops[i].argb, k.want[i].second) << i;
    }
  }
  FlowGradientFillProperties one;
  one.m_stops = {{30000, red}};
  EXPECT_EQ(GetLayoutGradient(one, 100, 100).m_stops.size(), 3u) << "a lone stop fills both ends";
  // Centred without a fill-to rectangle; from the bottom-right corner to
  // the top-left one with l = t = 100 %.
  FlowGradientFillProperties path;
  // Kind 2 is the path gradient; the default checked in the test above is 1. In a 300 x 400 box
  // the centre is (150, 200) and the radius reaches the corners: the root of 150² + 200² is 250.
  path.m_kind = 2;
  path.m_stops = {{0, red}, {100000, blue}};
  Layout::Gradient centred = GetLayoutGradient(path, 300, 400);
  EXPECT_EQ(centred.m_geom[0], 150);
  EXPECT_EQ(centred.m_geom[1], 200);
  EXPECT_EQ(centred.m_geom[3], 250);
  // Insets of 100 % from the left and top and 0 from the right and bottom shrink the rectangle to
  // the point (300, 400). The radius then has to reach the opposite corner, the root of 300² +
  // 400², which is 500.
  path.m_fill_to_left = path.m_fill_to_top = 100000;
  path.m_fill_to_right = path.m_fill_to_bottom = 0;
  const Layout::Gradient corner = GetLayoutGradient(path, 300, 400);
  EXPECT_EQ(corner.m_geom[0], 300);
  EXPECT_EQ(corner.m_geom[1], 400);
  EXPECT_EQ(corner.m_geom[3], 500);
}

TEST(DrawingMLRecordsTest, PatternBitmapsAndTiles) {
  // The scale is passed by reference and may be changed by the lookup: pct5 leaves 1.05 alone,
  // gray125 sets it to 0.15. It is therefore put back before the next lookup.
  double scale = 1.05;
  const PatternBitmap& pct5 = GetPresetPatternBitmap("pct5", scale);
  ASSERT_EQ(pct5.rows.size(), 8u);
  EXPECT_EQ(pct5.rows[2][0], '*');
  EXPECT_EQ(pct5.rows[6][4], '*');
  EXPECT_DOUBLE_EQ(scale, 1.05);
  const PatternBitmap& gray125 = GetPresetPatternBitmap("gray125", scale);
  EXPECT_DOUBLE_EQ(scale, 0.15);
  scale = 1.05;
  // Compares addresses: the two names share one bitmap object, so the lookup returns a reference
  // to a common entry and not a copy for each name.
  EXPECT_EQ(&GetPresetPatternBitmap("pct10", scale), &gray125);
  EXPECT_EQ(GetPresetPatternBitmap("vert", scale).rows[0], "       *");
  // The four that had no bitmap draw now; an unknown value has none.
  for (const char* value : {"cross", "dnDiag", "upDiag", "diagCross"}) {
    const PatternBitmap& b = GetPresetPatternBitmap(value, scale);
    EXPECT_EQ(b.width, 8) << value;
    EXPECT_EQ(b.rows.size(), 8u) << value;
  }
  // A value without a bitmap gives an entry with no rows instead of an error. PatternTilePng turns
  // such an entry into an empty string, so callers have to test for that before using the tile.
  EXPECT_TRUE(GetPresetPatternBitmap("solid", scale).rows.empty());
  const std::string png = PatternTilePng(pct5, 0, 0xFFFFFF);
  ASSERT_GT(png.size(), 8u);
  // A PNG starts with a non-ASCII byte followed by these three letters, hence the offset of 1. The
  // pHYs chunk is the one that carries the pixel density.
  EXPECT_EQ(png.substr(1, 3), "PNG");
  EXPECT_NE(png.find("pHYs"), std::string::npos);
  EXPECT_TRUE(PatternTilePng(GetPresetPatternBitmap("none", scale), 0, 0).empty());
  // The name is built from the id and both colours in decimal, 16777215 being 0xFFFFFF, so tiles
  // that differ in any of the three get different names.
  EXPECT_EQ(PatternResourceName(7, 0, 16777215), "/__pattern/7/foreground_color/0/background_color/16777215");
  // Tile counts in 64 bits, at least 2 and capped.
  EXPECT_EQ(PatternTileCount(0, 8), 2);
  // 2880 * 8 is 23040, which with a width of 8 gives 96 tiles, one for every 240 units.
  EXPECT_EQ(PatternTileCount(2880 * 8, 8), 96);
  EXPECT_EQ(PatternTileCount(0x7FFFFFFF, 1), kMaxPatternTiles);
}

TEST(DrawingMLRecordsTest, ShapePropertiesReadTransformGeometryAndStyle) {
  // The file states rotation in 60000ths of a degree: 5400000 / 60000 = 90. The noFill of the
  // shape and the one inside ln are separate statements and land in different records.
  Part p(A("<a:spPr><a:xfrm rot=\"5400000\" flipH=\"1\"><a:off x=\"10\" y=\"20\"/><a:ext cx=\"30\" cy=\"40\"/></a:xfrm>"
           "<a:prstGeom prst=\"roundRect\"><a:avLst><a:gd name=\"adj\" fmla=\"val 5000\"/></a:avLst></a:prstGeom>"
           "<a:noFill/><a:ln><a:noFill/></a:ln></a:spPr>"));
  DrawingContext ctx;
  FlowShapeProperties sp;
  CollectShapeProperties(sp, p.Find("spPr"), ctx);
  ASSERT_TRUE(sp.m_xfrm);
  EXPECT_EQ(*sp.m_xfrm->m_x, 10);
  EXPECT_EQ(*sp.m_xfrm->m_cy, 40);
  EXPECT_DOUBLE_EQ(*sp.m_xfrm->m_rotation, 90);
  EXPECT_TRUE(*sp.m_xfrm->m_flip_h);
  // The flip that isn't stated stays empty instead of becoming false, so a later merge can tell
  // "not stated" from "stated as off".
  EXPECT_FALSE(sp.m_xfrm->m_flip_v);
  EXPECT_EQ(sp.m_geometry->m_preset, "roundRect");
  EXPECT_EQ(sp.m_geometry->m_adjustments.at("adj"), "val 5000");
  EXPECT_TRUE(*sp.m_fill.m_no_fill);
  EXPECT_FALSE(IsLineVisible(sp.m_line));
  // The turn and flip about the box's centre: (0, 0) of a 30 x 40 box at
  // (10, 20) turned a quarter and mirrored lands at its top-right corner's
  // image.
  const Common::Matrix2D m = ObjectToParent(*sp.m_xfrm);
  EXPECT_NEAR(m.a * 0 + m.c * 0 + m.h, 45, 1e-9);
  EXPECT_NEAR(m.b * 0 + m.d * 0 + m.v, 55, 1e-9);
}

TEST(DrawingMLRecordsTest, TransformMergeAndTheVisibleLineTest) {
  FlowTransform offset_only;
  offset_only.m_x = 5, offset_only.m_y = 6;
  FlowTransform extent_only;
  extent_only.m_cx = 7, extent_only.m_cy = 8, extent_only.m_rotation = 45;
  // Members merge one by one: the offset that the source doesn't state is kept, and extent and
  // rotation are taken over.
  offset_only.Merge(extent_only);
  EXPECT_EQ(offset_only.m_x, 5);
  EXPECT_EQ(offset_only.m_cx, 7);
  EXPECT_EQ(offset_only.m_rotation, 45);
  offset_only.Merge(offset_only);
  EXPECT_EQ(offset_only.m_cy, 8);

  FlowShapeProperties sp;
  EXPECT_FALSE(sp.HasVisibleLine());
  sp.m_fill.SetSolid(FlowSolidFill());
  EXPECT_FALSE(sp.HasVisibleLine());  // a fill is not a line
  sp.m_line = FlowOutline();
  sp.m_line->m_solid_fill = FlowSolidFill();
  // A theme colour on its own isn't enough for a visible line: the test needs a resolved colour,
  // so ResolveColors has to run before visibility is asked.
  sp.m_line->m_solid_fill->m_scheme_color = ST::SchemeColorVal::accent1;
  EXPECT_FALSE(sp.HasVisibleLine());  // not resolved yet
  DrawingContext ctx;
  ResolveColors(*sp.m_line, ctx);
  EXPECT_TRUE(sp.HasVisibleLine());
  // The resolved solid fill is still held and a gradient now stands beside it, since direct
  // assignment clears nothing. A stated no-fill wins over both.
  sp.m_line->m_gradient = FlowGradientFillProperties();
  sp.m_line->m_no_fill = true;
  EXPECT_FALSE(sp.HasVisibleLine());
}

// Records own their texts: they stay readable after the parse tree is gone.
TEST(DrawingMLRecordsTest, RecordsOutliveTheirParseTree) {
  std::vector<std::shared_ptr<const FlowDrawingObject>> objects;
  DrawingContext ctx;
  {
    // The part lives on the heap inside this block, so the document and its strings are destroyed
    // at the closing brace while the collected objects live on. A record that kept a view into the
    // tree would be left dangling for the checks below.
    auto part = std::make_unique<Part>(
        "<p:spTree xmlns:p=\"http://schemas.openxmlformats.org/presentationml/2006/main\" "
        "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
        "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><p:pic><p:nvPicPr>"
        "<p:cNvPr id=\"7\" name=\"A picture\" descr=\"alt text\"/><p:cNvPicPr/><p:nvPr/></p:nvPicPr><p:blipFill>"
        "<a:blip r:embed=\"rId42\"/></p:blipFill><p:spPr><a:custGeom><a:gdLst><a:gd name=\"g1\" fmla=\"*/ w 1 2\"/>"
        "</a:gdLst><a:pathLst><a:path><a:moveTo><a:pt x=\"g1\" y=\"0\"/></a:moveTo></a:path></a:pathLst></a:custGeom>"
        "</p:spPr></p:pic></p:spTree>");
    objects = CollectShapeTree(*part->Document(), ctx);
  }
  ASSERT_EQ(objects.size(), 1u);
  EXPECT_EQ(objects[0]->m_non_visual.m_name, "A picture");
  EXPECT_EQ(objects[0]->m_non_visual.m_description, "alt text");
  EXPECT_EQ(objects[0]->m_picture->m_picture_id, "rId42");
  const auto& custom = objects[0]->m_shape_properties.m_geometry->m_custom;
  ASSERT_TRUE(custom);
  // Geometry is stored unevaluated: the guide keeps its formula as text and the point refers to
  // the guide by name, so numbers can be worked out later for whatever size the shape gets.
  EXPECT_EQ(custom->m_guides.Data()[0].second, "*/ w 1 2");
  EXPECT_EQ(custom->m_paths.Data()[0].m_points.Data()[0].m_x, "g1");
}

// An anchor's extent sizes a shape whose transform has no size, instead of
// losing the drawing.
TEST(DrawingMLRecordsTest, AnExtentOverrideSizesAShapeWithoutOne) {
  Part p("<p:spTree xmlns:p=\"http://schemas.openxmlformats.org/presentationml/2006/main\" "
         "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\"><p:sp><p:nvSpPr><p:cNvPr id=\"2\" "
         "name=\"s\"/><p:cNvSpPr/><p:nvPr/></p:nvSpPr><p:spPr><a:xfrm><a:off x=\"0\" y=\"0\"/></a:xfrm>"
         "<a:prstGeom prst=\"rect\"/><a:solidFill><a:srgbClr val=\"FF0000\"/></a:solidFill></p:spPr></p:sp></p:spTree>");
  DrawingContext ctx;
  const auto objects = CollectShapeTree(*p.Document(), ctx);
  ASSERT_EQ(objects.size(), 1u);
  Layout::SimpleFlowDocument flow;
  // The override is in EMU. 1270000 x 635000 is 100 x 50 points at 12700 to a point, and the box
  // comes out at 4000 x 2000 flow units, 40 to a point. The tolerance of 2 units allows for
  // rounding.
  DrawingObjectToFlow(*objects[0], *flow.GetCurrentSection(), ctx, std::pair<Int64, Int64>{1270000, 635000});
  // The cast also checks the kind of element: an empty section or another type of child gives
  // null, and the assertion stops the test before the box is used.
  const auto* box = dynamic_cast<const Layout::SimpleFloatingBox*>(flow.GetCurrentSection()->FirstChild());
  ASSERT_NE(box, nullptr);
  EXPECT_NEAR(box->GetWidth(), 4000, 2);
  EXPECT_NEAR(box->GetHeight(), 2000, 2);
  EXPECT_TRUE(ctx.warnings.empty());
}

}  // namespace
}  // namespace OOXML
}  // namespace kyv

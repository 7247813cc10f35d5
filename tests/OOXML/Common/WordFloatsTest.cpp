// Floating tables, frames and anchored drawings as floating-box settings,
// and the shared conversion services.
#include <gtest/gtest.h>

#include <string>

#include "Common/WorkerVar.h"
#include "OOXML/Common/FloatingObjects.h"
#include "OOXML/Common/OfficeConversionServices.h"
#include "OOXML/FlowStructsWord/WordConverterState.h"
#include "Layout/FlowDocument/SimpleFloats.h"
#include "OOXML/schema/Schema_wp.h"
#include "WordTestKit.h"

namespace kyv {
namespace OOXML {
namespace {

using namespace wordkit;

TEST(WordFloats, DistancesSnapInCompatibilityMode15) {
  // Single precision: 144 stays 144 (in doubles it would give 143).
  const std::pair<Int32, Int32> cases[] = {{180, 187}, {190, 187}, {173, 172}, {144, 144}, {0, 0}, {-180, -187}};
  // 180 and 190 land on the same value, zero stays zero, and a negative distance mirrors the
  // positive one.
  for (const auto& [in, out] : cases) EXPECT_EQ(SnapFloatDistance(in), out) << in;

  TablePositionRecord r;
  r.left_distance = 180;
  r.right_distance = 190;
  WordConverterState mode15;
  mode15.compatibility_mode = 15;
  const FloatingBoxSettings snapped = CreateFloatingBox(r, mode15);
  // 180 and 190 twips both snap to 187, and the box counts in fortieths of a point, so 187 * 2 =
  // 374 on either side.
  EXPECT_EQ(snapped.distance[0], 374);
  EXPECT_EQ(snapped.distance[2], 374);
  WordConverterState mode14;
  mode14.compatibility_mode = 14;
  // Below mode 15 the distance is not snapped: 180 * 2 = 360.
  EXPECT_EQ(CreateFloatingBox(r, mode14).distance[0], 360);
}

TEST(WordFloats, TablePositionDefaults) {
  // The fragment is the root of its part, so it has to declare the w namespace itself.
  Part part("<w:tblpPr xmlns:w=\"" + std::string(kW) + "\" w:leftFromText=\"180\"/>");
  const TablePositionRecord r = ReadTablePosition(part.Document());
  // Only leftFromText is given, so this and the following checks pin down the defaults for the
  // attributes left out.
  EXPECT_EQ(r.horizontal_alignment, UInt16{Tok::left});
  EXPECT_EQ(r.vertical_offset, 0);
  WordConverterState state;
  const FloatingBoxSettings s = CreateFloatingBox(r, state);
  EXPECT_EQ(s.horizontal_area, 7);
  EXPECT_EQ(s.vertical_area, 2);
  EXPECT_EQ(s.horizontal_alignment, UInt8{1});
  EXPECT_EQ(s.vertical_offset, 0);
  EXPECT_EQ(s.wrap_mode, 5);
  EXPECT_TRUE(s.rectangular_wrap);
  EXPECT_EQ(s.layout_in_cell, false);
}

TEST(WordFloats, FramesAndDropCaps) {
  WordConverterState state;
  FrameRecord page;
  page.horizontal_anchor = Tok::page;
  // The 72 passed below is the left margin in points, and 72 * 40 = 2880 units.
  page.x = 0;
  // A 1-inch left margin: the frame at x 0 keeps a 1440-twip distance.
  EXPECT_EQ(ApplyFrameProperties(page, 72, state).distance[0], 2880);

  FrameRecord margin_cap;
  margin_cap.drop_cap = Tok::margin;
  const FloatingBoxSettings cap = ApplyFrameProperties(margin_cap, 72, state);
  // A drop cap in the margin uses another horizontal area than one set into the text, which is
  // checked below with 7.
  EXPECT_EQ(cap.horizontal_area, 8);
  EXPECT_EQ(cap.horizontal_alignment, UInt8{5});
  EXPECT_EQ(cap.allow_overlap, false);
  FrameRecord drop;
  drop.drop_cap = Tok::drop;
  EXPECT_EQ(ApplyFrameProperties(drop, 72, state).horizontal_area, 7);

  FrameRecord inline_frame;
  inline_frame.y_align = Tok::inline_;
  // An inline vertical alignment is refused with an exception and not replaced by a default.
  EXPECT_THROW(ApplyFrameProperties(inline_frame, 72, state), Common::Exception);
}

// Declares the prefixes on the root so that inner can use them freely. Both arguments are inserted
// as they are: attrs must be a valid attribute list or empty, and inner must be well formed.
std::string Anchor(const std::string& attrs, const std::string& inner) {
  return "<wp:anchor xmlns:wp=\"http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing\" "
         "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
         "xmlns:pic=\"http://schemas.openxmlformats.org/drawingml/2006/picture\" " +
         attrs + ">" + inner + "</wp:anchor>";
}

FloatingBoxSettings FromAnchor(const std::string& xml, UInt32 compat = 15) {
  Part part(xml);
  WordConverterState state;
  state.compatibility_mode = compat;
  const auto* anchor = dynamic_cast<const wp::CT::Anchor*>(part.Document());
  // An ASSERT cannot be used in a function that returns a value, so a failed cast is reported here
  // and default settings are returned instead of following a null pointer.
  EXPECT_NE(anchor, nullptr);
  return anchor != nullptr ? DrawingAnchorToFloatingBox(*anchor, state) : FloatingBoxSettings();
}

// The extent is in EMU, 914400 to the inch: 2 by 1 inches, or 144 by 72 points, which gives 5760
// by 2880 layout units. The argument rot is either empty or a whole attribute with a leading
// space.
std::string Picture(const std::string& rot) {
  return "<wp:extent cx=\"1828800\" cy=\"914400\"/><a:graphic><a:graphicData "
         "uri=\"http://schemas.openxmlformats.org/drawingml/2006/picture\"><pic:pic><pic:spPr><a:xfrm" +
         rot + "/><a:prstGeom prst=\"rect\"/></pic:spPr></pic:pic></a:graphicData></a:graphic>";
}

TEST(WordAnchors, WrapPositionAndOrder) {
  EXPECT_EQ(FromAnchor(Anchor("", "<wp:wrapSquare wrapText=\"bothSides\"/><wp:wrapNone/>")).wrap_mode, 1);
  EXPECT_EQ(FromAnchor(Anchor("", "<wp:wrapTopAndBottom/>")).wrap_mode, 6);
  const FloatingBoxSettings p = FromAnchor(Anchor(
      "relativeHeight=\"2\"", "<wp:positionH relativeFrom=\"column\"><wp:posOffset>914400</wp:posOffset></wp:positionH>"
                              "<wp:positionV relativeFrom=\"paragraph\"><wp:align>center</wp:align></wp:positionV>"));
  EXPECT_EQ(p.horizontal_area, 4);
  // 914400 EMU are one inch, so 72 * 40 = 2880 units.
  EXPECT_EQ(p.horizontal_offset, 2880);
  EXPECT_EQ(p.vertical_area, 7);
  EXPECT_EQ(p.vertical_alignment, UInt8{2});
  EXPECT_EQ(p.z_order, 2);
  // Heights 0 and 1 are both replaced by one large value, so they rank above a picture with height
  // 2, which keeps its number.
  EXPECT_EQ(FromAnchor(Anchor("relativeHeight=\"1\"", "")).z_order, 0x0F000000);
  EXPECT_EQ(FromAnchor(Anchor("relativeHeight=\"0\"", "")).z_order, 0x0F000000);
  // In mode 15 a picture with square wrapping leaves the flag unset, which is not the same as
  // false. Mode 14 takes behindDoc as written.
  EXPECT_FALSE(FromAnchor(Anchor("behindDoc=\"1\"", "<wp:wrapSquare wrapText=\"bothSides\"/>")).behind_text.has_value());
  EXPECT_EQ(FromAnchor(Anchor("behindDoc=\"1\"", "<wp:wrapSquare wrapText=\"bothSides\"/>"), 14).behind_text, true);
}

TEST(WordAnchors, RotatedRectangularContoursSwapFrom45Degrees) {
  struct Case {
    const char* rot;
    Int32 width, height;
  } cases[] = {{" rot=\"5400000\"", 2880, 5760}, {" rot=\"2640000\"", 5760, 2880}, {" rot=\"2700000\"", 2880, 5760},
               {" rot=\"-5400000\"", 2880, 5760}};
  for (const Case& c : cases) {
    const FloatingBoxSettings s = FromAnchor(Anchor("", Picture(c.rot) + "<wp:wrapSquare wrapText=\"bothSides\"/>"));
    ASSERT_EQ(s.contour.size(), 5u) << c.rot;
    // Points 0 and 2 are opposite corners, so their difference gives the size wherever the contour
    // starts.
    EXPECT_EQ(s.contour[2].first - s.contour[0].first, c.width) << c.rot;
    EXPECT_EQ(s.contour[2].second - s.contour[0].second, c.height) << c.rot;
  }
  // An unrotated rectangle picture gets its box as the contour.
  const FloatingBoxSettings plain = FromAnchor(Anchor("", Picture("") + "<wp:wrapSquare wrapText=\"bothSides\"/>"));
  ASSERT_EQ(plain.contour.size(), 5u);
  EXPECT_EQ(plain.contour[2], (std::pair<Int32, Int32>{5760, 2880}));
}

TEST(ConversionServices, RowInsetsFollowTheThickestTopBorder) {
  Layout::SimpleFlowDocument doc;
  Layout::SimpleTable* t = doc.GetCurrentSection()->AddTable();
  Layout::SimpleTableRow* row = t->AddRow();
  // Each pair is a top border and a top padding in fortieths of a point. The cells differ in both,
  // yet must end with one common inset.
  const std::pair<Int32, Int32> cells[] = {{20, 80}, {40, 40}};
  for (const auto& [border, padding] : cells) {
    Layout::SimpleTableCell* cell = row->AddCell();
    cell->EditBorders().GetBorder(1).SetThickness(border);
    cell->padding[1] = padding;
  }
  EqualiseRowCellInsets(*t, 0);
  EXPECT_EQ(t->ConstCell(0, 0)->padding[1], 100);  // 2.5 points
  // ConstCell takes the column first, so this is the second cell of the same row.
  EXPECT_EQ(t->ConstCell(1, 0)->padding[1], 100);
}

TEST(ConversionServices, NextParagraphOfTheSameStyle) {
  const auto next = [](const std::string& body) {
    Part part(Body(body));
    XML::ParserBranchBase* p = part.Find("p");
    // Find searches the whole part and could return the pPr of a later paragraph, so it is passed
    // on only if its parent is the paragraph under test.
    return IsNextParagraphOfSameStyle(*p, part.Find("pPr") != nullptr && part.Find("pPr")->GetParent() == p
                                               ? part.Find("pPr")
                                               : nullptr);
  };
  const std::string styled = "<w:p><w:pPr><w:pStyle w:val=\"A\"/></w:pPr></w:p>";
  // The next paragraph may sit inside a following table; the first one in its first cell counts.
  EXPECT_TRUE(next(styled + "<w:tbl><w:tr><w:tc>" + styled + "</w:tc></w:tr></w:tbl>"));
  // Two paragraphs that name no style count as having the same one.
  EXPECT_TRUE(next("<w:p/><w:p/>"));
  EXPECT_FALSE(next(styled + "<w:p/>"));
  EXPECT_FALSE(next(styled + "<w:p><w:pPr><w:pStyle w:val=\"B\"/></w:pPr></w:p>"));
  // The last paragraph has no successor, so the answer is false.
  EXPECT_FALSE(next(styled));
}

}  // namespace
}  // namespace OOXML
}  // namespace kyv

namespace kyv {
namespace OOXML {
namespace {

// Builds the smallest useful table, one cell with one run, and puts tbl_pr unchanged into its
// properties.
std::string TableWithPr(const std::string& tbl_pr) {
  return "<w:tbl><w:tblPr>" + tbl_pr +
         "</w:tblPr><w:tblGrid><w:gridCol/></w:tblGrid><w:tr><w:tc><w:p><w:r><w:t>x</w:t></w:r></w:p></w:tc></w:tr>"
         "</w:tbl>";
}

TEST(WordFloats, TablesFloatOrStandInTheirFrames) {
  Part part(Body(TableWithPr("<w:tblpPr w:leftFromText=\"180\" w:horzAnchor=\"page\" w:tblpX=\"1440\"/>") +
                 TableWithPr("") + TableWithPr("") + TableWithPr("")));
  std::vector<XML::ParserBranchBase*> tables;
  // Walks the tree in document order, so the indexes below match the order in which the tables
  // were joined. None is nested, hence exactly four.
  for (XML::DescendantIterator it(part.Document()); !it.AtEnd(); it.Next())
    if (it.Current()->m_element_id == Name::tbl) tables.push_back(it.Current());
  ASSERT_EQ(tables.size(), 4u);
  Layout::SimpleFlowDocument doc;
  Layout::DocumentSection* body = doc.GetCurrentSection();
  WordConverterState state;
  state.compatibility_mode = 15;

  Layout::SimpleTable* floating = BuildTable(state, *tables[0], *body);
  // A table with tblpPr is wrapped, so its parent is a floating box and not the section.
  auto* box = dynamic_cast<Layout::SimpleFloatingBox*>(floating->GetParent());
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->GetHorizontalRange(), 1u);
  // 1440 twips * 2 = 2880.
  EXPECT_EQ(box->GetXPosition(), 2880);
  // Mode 15 snaps the 180 twips to 187, which makes 374.
  EXPECT_EQ(box->GetExtraOuterPadding()[0], 374);
  // The depth counter must be back at zero, or the next table would be taken for a nested one.
  EXPECT_EQ(state.table_depth, 0);

  // Two tables in paragraphs with the same frame share one frame box; a
  // table outside frames stands in the body.
  FrameRecord frame;
  frame.width = 2000;
  frame.x = 720;
  frame.y = 720;
  // The frame normally comes from the paragraph being converted; here the state is set by hand.
  state.frame_present = state.frame_active = true;
  state.frame = frame;
  Layout::SimpleTable* a = BuildTable(state, *tables[1], *body);
  Layout::SimpleTable* b = BuildTable(state, *tables[2], *body);
  // Equal parents show that the second table reused the box of the first instead of opening
  // another.
  EXPECT_EQ(a->GetParent(), b->GetParent());
  EXPECT_NE(dynamic_cast<Layout::SimpleGroup*>(a->GetParent()), nullptr);
  // Clearing this flag alone is enough to leave the frame, although frame_active and the frame
  // record keep their values.
  state.frame_present = false;
  Layout::SimpleTable* plain = BuildTable(state, *tables[3], *body);
  EXPECT_EQ(plain->GetParent(), body);
}

}  // namespace
}  // namespace OOXML
}  // namespace kyv

// The anchors of a sheet drawing as read: kinds, markers, extents, the
// cells they report, and the objects they hold.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Filters/ExtBufInputFilter.h"
#include "OOXML/SheetDrawings.h"
#include "OOXML/schema/ParserRoot.h"
#include "XMLParserGen/ParserBranchBase.h"

namespace kyv {
namespace OOXML {
namespace Excel {
namespace {

// Gives an anchor the smallest object these tests need, a rectangle with the given id. It uses the
// xdr and a prefixes without declaring them, so it parses just inside the root element that Read
// puts around it.
std::string Shape(int id) {
  return "<xdr:sp><xdr:nvSpPr><xdr:cNvPr id=\"" + std::to_string(id) +
         "\" name=\"S\"/><xdr:cNvSpPr/></xdr:nvSpPr><xdr:spPr><a:prstGeom prst=\"rect\"/></xdr:spPr></xdr:sp>";
}

// Wraps the anchors in a wsDr root that declares the prefixes, parses the result and collects its
// anchors. The parser root is gone when the drawing is returned, so the tests look at anchors that
// have outlived their document.
FlowSheetDrawing Read(const std::string& anchors) {
  const std::string xml =
      "<xdr:wsDr xmlns:xdr=\"http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing\" "
      "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
      "xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\">" + anchors + "</xdr:wsDr>";
  // The string is declared before the parser and so is destroyed after it; the filter gets a bare
  // pointer and size.
  ParserRoot root(std::make_unique<Filters::ExtBufInputFilter>(xml.data(), static_cast<UInt32>(xml.size())),
                  StringRef("drawing"));
  // GoogleTest's ASSERT macros need a function returning void, so a failed parse is noted here and
  // reading goes on. The null check below then keeps an absent root from being dereferenced.
  EXPECT_TRUE(root.Parse(-1));
  FlowSheetDrawing out;
  if (root.GetDocumentElement() != nullptr) CollectSheetAnchors(*root.GetDocumentElement(), out);
  return out;
}

TEST(SheetDrawings, AnchorsReportTheirCells) {
  struct Case {
    const char* name;
    std::string xml;
    FlowAnchorBase::Kind kind;
    // Cells are written row first and count from one, while the markers count from zero: column 3
    // and row 4 become {5, 4}. An empty pair of braces stands for no cell.
    FlowAnchorCell from, to;
  };
  const Case cases[] = {
      {"two cells",
       "<xdr:twoCellAnchor editAs=\"oneCell\"><xdr:from><xdr:col>3</xdr:col><xdr:colOff>12700</xdr:colOff>"
       "<xdr:row>4</xdr:row><xdr:rowOff>0</xdr:rowOff></xdr:from><xdr:to><xdr:col>5</xdr:col><xdr:colOff>0</xdr:colOff>"
       "<xdr:row>8</xdr:row><xdr:rowOff>0</xdr:rowOff></xdr:to>" + Shape(1) + "<xdr:clientData/></xdr:twoCellAnchor>",
       FlowAnchorBase::kTwoCell, {5, 4}, {9, 6}},
      {"one cell",
       "<xdr:oneCellAnchor><xdr:from><xdr:col>0</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>10</xdr:row>"
       "<xdr:rowOff>0</xdr:rowOff></xdr:from><xdr:ext cx=\"914400\" cy=\"457200\"/>" + Shape(2) +
       "<xdr:clientData/></xdr:oneCellAnchor>",
       FlowAnchorBase::kOneCell, {11, 1}, {}},
      // A marker without its row names no cell.
      {"one cell without a row",
       "<xdr:oneCellAnchor><xdr:from><xdr:col>2</xdr:col><xdr:colOff>0</xdr:colOff></xdr:from>"
       "<xdr:ext cx=\"1\" cy=\"1\"/>" + Shape(3) + "<xdr:clientData/></xdr:oneCellAnchor>",
       FlowAnchorBase::kOneCell, {}, {}},
      {"absolute",
       "<xdr:absoluteAnchor><xdr:pos x=\"10\" y=\"20\"/><xdr:ext cx=\"30\" cy=\"40\"/>" + Shape(4) +
       "<xdr:clientData/></xdr:absoluteAnchor>",
       FlowAnchorBase::kAbsolute, {}, {}},
      // An object of a markup-compatibility block is read from its fallback.
      {"alternate content",
       "<xdr:oneCellAnchor><xdr:from><xdr:col>1</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>1</xdr:row>"
       "<xdr:rowOff>0</xdr:rowOff></xdr:from><xdr:ext cx=\"1\" cy=\"1\"/><mc:AlternateContent><mc:Choice "
       "Requires=\"a14\"><xdr:unknownObject/></mc:Choice><mc:Fallback>" + Shape(5) +
       "</mc:Fallback></mc:AlternateContent><xdr:clientData/></xdr:oneCellAnchor>",
       FlowAnchorBase::kOneCell, {2, 2}, {}},
  };
  // The ASSERT checks leave the whole test, not just this case, since the lines after them index
  // the first anchor and rely on its object.
  for (const Case& c : cases) {
    const FlowSheetDrawing d = Read(c.xml);
    ASSERT_EQ(d.m_anchors.size(), 1u) << c.name;
    const FlowAnchorBase& a = d.m_anchors[0];
    EXPECT_EQ(a.m_kind, c.kind) << c.name;
    ASSERT_NE(a.m_object, nullptr) << c.name;
    const auto [from, to] = a.AnchorRange();
    EXPECT_EQ(from, c.from) << c.name;
    EXPECT_EQ(to, c.to) << c.name;
  }
  // Picks its case by position, as does the absolute one below, so a new case placed ahead of
  // either shifts these indices.
  const FlowSheetDrawing two = Read(cases[0].xml);
  EXPECT_EQ(two.m_anchors[0].m_edit_as, "oneCell");
  EXPECT_EQ(two.m_anchors[0].m_from->m_column_offset, 12700);
  const FlowSheetDrawing absolute = Read(cases[3].xml);
  EXPECT_EQ(absolute.m_anchors[0].m_position, std::make_pair(Int64(10), Int64(20)));
  EXPECT_EQ(absolute.m_anchors[0].m_extent, std::make_pair(Int64(30), Int64(40)));
}

// Anchors without an object are dropped; markers whose numbers do not read
// or are negative name no cell.
TEST(SheetDrawings, AnchorsWithoutObjectsOrWithBadMarkers) {
  // The first anchor has sound markers but no object; the second has an object but bad markers. In
  // its end marker row 2 is fine and column 99999999999 does not fit 32 bits, so one bad number is
  // enough to lose the cell.
  const FlowSheetDrawing d = Read(
      "<xdr:twoCellAnchor><xdr:from><xdr:col>1</xdr:col><xdr:row>1</xdr:row></xdr:from><xdr:to><xdr:col>2</xdr:col>"
      "<xdr:row>2</xdr:row></xdr:to><xdr:clientData/></xdr:twoCellAnchor>"
      "<xdr:twoCellAnchor><xdr:from><xdr:col>-1</xdr:col><xdr:row>x</xdr:row></xdr:from><xdr:to><xdr:col>99999999999"
      "</xdr:col><xdr:row>2</xdr:row></xdr:to>" + Shape(1) + "<xdr:clientData/></xdr:twoCellAnchor>");
  // One anchor left means the one without an object was dropped, so index 0 below is the anchor
  // with the bad markers.
  ASSERT_EQ(d.m_anchors.size(), 1u);
  const auto [from, to] = d.m_anchors[0].AnchorRange();
  EXPECT_EQ(from, FlowAnchorCell{});
  EXPECT_EQ(to, FlowAnchorCell{});
}

}  // namespace
}  // namespace Excel
}  // namespace OOXML
}  // namespace kyv

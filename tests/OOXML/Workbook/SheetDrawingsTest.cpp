// The anchors of a sheet drawing as read: kinds, markers, extents, the
// cells they report, and the objects they hold.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "Common/UString.h"
#include "Filters/ExtBufInputFilter.h"
#include "Filters/FilterWriter.h"
#include "Filters/MemoryFilter.h"
#include "OOXML/DrawingML/FlowShapeBuilder.h"
#include "OOXML/Conversion/OfficeToPDF.h"
#include "OOXML/Workbook/SheetDrawings.h"
#include "OOXML/schema/ParserRoot.h"
#include "OPC/Package.h"
#include "OPC/Part.h"
#include "OPC/Relationships.h"
#include "PDF/PDFDoc.h"
#include "SDF/SDFDoc.h"
#include "XMLParserGen/ParserBranchBase.h"
#include "support/CommandLine.h"
#include "support/LibraryCycle.h"
#include "support/PageFixture.h"

namespace kyv {
namespace OOXML {
namespace Excel {
namespace {

// Builds one rectangle as an xdr:sp element, with `id` as its drawing id. An anchor needs an
// object such as this to be kept, so the cases about markers and extents put one in each anchor
// they expect back.
std::string Shape(int id) {
  return "<xdr:sp><xdr:nvSpPr><xdr:cNvPr id=\"" + std::to_string(id) +
         "\" name=\"S\"/><xdr:cNvSpPr/></xdr:nvSpPr><xdr:spPr><a:prstGeom prst=\"rect\"/></xdr:spPr></xdr:sp>";
}

// Wraps the anchors in a wsDr root that declares the xdr, a and mc prefixes the fragments use,
// parses it and collects its anchors. A fragment using another prefix needs its declaration added
// here.
FlowSheetDrawing Read(const std::string& anchors) {
  const std::string xml =
      "<xdr:wsDr xmlns:xdr=\"http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing\" "
      "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
      "xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\">" + anchors + "</xdr:wsDr>";
  // The filter gets a pointer into `xml`, and locals are destroyed in reverse order, so `xml`
  // stays declared before `root` to outlive the parser.
  ParserRoot root(std::make_unique<Filters::ExtBufInputFilter>(xml.data(), static_cast<UInt32>(xml.size())),
                  StringRef("drawing"));
  EXPECT_TRUE(root.Parse(-1));
  FlowSheetDrawing out;
  // EXPECT_TRUE does not stop the function, so a failed parse still gets here. The null check then
  // returns a drawing without anchors, and the caller's size assertion fails instead of a null
  // pointer being followed.
  if (root.GetDocumentElement() != nullptr) CollectSheetAnchors(*root.GetDocumentElement(), out);
  return out;
}

TEST(SheetDrawings, AnchorsReportTheirCells) {
  struct Case {
    const char* name;
    std::string xml;
    FlowAnchorBase::Kind kind;
    // Row first, then column, both counted from 1, while the markers give the column first and
    // count from 0. Column 3 and row 4 are therefore expected as {5, 4}, and column 5 and row 8 as
    // {9, 6}. An empty {} stands for no cell.
    FlowAnchorCell from, to;
  };
  // The checks after the loop pick cases by position, 0 for the two-cell anchor and 3 for the
  // absolute one, so a new case belongs at the end or those indexes must move too.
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
  for (const Case& c : cases) {
    const FlowSheetDrawing d = Read(c.xml);
    // This has to stop the test, because the next line indexes the first anchor.
    ASSERT_EQ(d.m_anchors.size(), 1u) << c.name;
    const FlowAnchorBase& a = d.m_anchors[0];
    EXPECT_EQ(a.m_kind, c.kind) << c.name;
    ASSERT_NE(a.m_object, nullptr) << c.name;
    // A one-cell anchor reports an empty `to` even though it has an extent: the size is not turned
    // into an end cell.
    const auto [from, to] = a.AnchorRange();
    EXPECT_EQ(from, c.from) << c.name;
    EXPECT_EQ(to, c.to) << c.name;
  }
  const FlowSheetDrawing two = Read(cases[0].xml);
  EXPECT_EQ(two.m_anchors[0].m_edit_as, "oneCell");
  // The offset of 12700 EMU is one point. It is kept beside the column and does not move the
  // reported cell, which the loop still expects in column 4.
  EXPECT_EQ(two.m_anchors[0].m_from->m_column_offset, 12700);
  const FlowSheetDrawing absolute = Read(cases[3].xml);
  EXPECT_EQ(absolute.m_anchors[0].m_position, std::make_pair(Int64(10), Int64(20)));
  EXPECT_EQ(absolute.m_anchors[0].m_extent, std::make_pair(Int64(30), Int64(40)));
}

// Anchors without an object are dropped; markers whose numbers do not read
// or are negative name no cell.
TEST(SheetDrawings, AnchorsWithoutObjectsOrWithBadMarkers) {
  // The first anchor has good markers but no object; the second has an object but bad markers. Its
  // `to` marker has a readable row of 2 beside a column too large for 32 bits, so one bad number
  // is enough to void the whole marker.
  const FlowSheetDrawing d = Read(
      "<xdr:twoCellAnchor><xdr:from><xdr:col>1</xdr:col><xdr:row>1</xdr:row></xdr:from><xdr:to><xdr:col>2</xdr:col>"
      "<xdr:row>2</xdr:row></xdr:to><xdr:clientData/></xdr:twoCellAnchor>"
      "<xdr:twoCellAnchor><xdr:from><xdr:col>-1</xdr:col><xdr:row>x</xdr:row></xdr:from><xdr:to><xdr:col>99999999999"
      "</xdr:col><xdr:row>2</xdr:row></xdr:to>" + Shape(1) + "<xdr:clientData/></xdr:twoCellAnchor>");
  // The anchor left must be the second one. Had the first been kept instead, its markers would
  // report {2, 2} and {3, 3} below.
  ASSERT_EQ(d.m_anchors.size(), 1u);
  const auto [from, to] = d.m_anchors[0].AnchorRange();
  EXPECT_EQ(from, FlowAnchorCell{});
  EXPECT_EQ(to, FlowAnchorCell{});
}

// A workbook of one sheet with a legacy VML drawing and a comments part;
// `page_setup` is the sheet's pageSetup element.
constexpr char kRel[] = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
// The default namespace of the workbook, sheet, comments and oleObjects markup. kRel has two uses:
// it is the namespace of the r prefix and, with an ending such as /worksheet, a relationship type.
constexpr char kMain[] = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";

// Writes one note box. `row` and `column` count from 0 and tie the box to its comment, so "1", "1"
// belongs to B2 and "5", "1" to B6. The anchor text goes in unchecked, which lets a test pass a
// damaged one; the style's place and size are the same for every box and serve as the fallback
// then.
std::string CommentShape(const char* anchor, const char* row, const char* column, bool visible, const char* fill) {
  // Row and column joined make the shape id, such as _x0000_s11 or _x0000_s51. Visibility is
  // written twice, in the style and as x:Visible, and both follow `visible` so that they agree.
  return std::string("<v:shape id=\"_x0000_s") + row + column + "\" type=\"#_x0000_t202\" "
         "style='position:absolute;margin-left:107pt;margin-top:2pt;width:96pt;height:55pt;z-index:1;visibility:" +
         (visible ? "visible" : "hidden") + "' fillcolor=\"" + fill + "\"><v:textbox><div/></v:textbox>"
         "<x:ClientData ObjectType=\"Note\"><x:MoveWithCells/><x:Anchor>" + anchor + "</x:Anchor><x:Row>" + row +
         "</x:Row><x:Column>" + column + "</x:Column>" + (visible ? "<x:Visible/>" : "") + "</x:ClientData></v:shape>";
}

// The package's sheet part.
OPC::Part* FillCommentPackage(OPC::Package& p, const std::string& page_setup, const std::string& shapes) {
  OPC::Part* wb = p.GetRelationships()->CreateRelatedPart(
      std::string(kRel) + "/officeDocument", "xl/workbook.xml",
      "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml", 1);
  // The relationship id is made when the sheet part is created, and the workbook's markup has to
  // quote it, so the workbook's bytes are set last.
  std::string sheet_id;
  OPC::Part* sheet = wb->GetRelationships()->CreateRelatedPart(
      std::string(kRel) + "/worksheet", "worksheets/sheet1.xml",
      "application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml", 1, &sheet_id);
  const auto set = [](OPC::Part* part, const std::string& xml) { part->SetBytes(xml.data(), xml.size()); };
  std::string rows;
  // Twelve rows with a number in column H. The note boxes lie over columns C to E, so no cell text
  // falls inside them.
  for (int r = 1; r <= 12; ++r)
    rows += "<row r=\"" + std::to_string(r) + "\"><c r=\"H" + std::to_string(r) + "\"><v>" + std::to_string(r) + "</v></c></row>";
  set(sheet, std::string("<worksheet xmlns=\"") + kMain + "\" xmlns:r=\"" + kRel + "\"><sheetData>" + rows +
                 "</sheetData>" + page_setup + "<legacyDrawing r:id=\"rIdV\"/></worksheet>");
  OPC::Part* vml = p.AddPart("/xl/drawings/vmlDrawing1.vml", "application/vnd.openxmlformats-officedocument.vmlDrawing", 1);
  // The id is given here rather than generated because the sheet's legacyDrawing element already
  // names rIdV, and the tests look the part up by the same id.
  sheet->GetRelationships()->AddRelationshipTo(*vml, std::string(kRel) + "/vmlDrawing", "rIdV");
  set(vml, "<xml xmlns:v=\"urn:schemas-microsoft-com:vml\" xmlns:o=\"urn:schemas-microsoft-com:office:office\" "
           "xmlns:x=\"urn:schemas-microsoft-com:office:excel\"><v:shapetype id=\"_x0000_t202\" coordsize=\"21600,21600\" "
           "o:spt=\"202\" path=\"m,l,21600r21600,l21600,xe\"/>" + shapes + "</xml>");
  // B2's comment has two runs, a bold "Ann:" and a second one that begins with a line break; B6's
  // is a single plain text. No other cell has a comment, which the record test relies on for its
  // box at row 7.
  OPC::Part* comments = p.AddPart("/xl/comments1.xml",
                                  "application/vnd.openxmlformats-officedocument.spreadsheetml.comments+xml", 1);
  // The sheet's markup does not mention rIdC, so the comments part can be reached only through the
  // sheet's relationships.
  sheet->GetRelationships()->AddRelationshipTo(*comments, std::string(kRel) + "/comments", "rIdC");
  set(comments, std::string("<comments xmlns=\"") + kMain + "\"><authors><author>Ann</author></authors><commentList>"
                "<comment ref=\"B2\" authorId=\"0\"><text><r><rPr><b/><sz val=\"9\"/><rFont val=\"Tahoma\"/></rPr>"
                "<t>Ann:</t></r><r><rPr><sz val=\"9\"/></rPr><t xml:space=\"preserve\">\nNoted remark</t></r></text></comment>"
                "<comment ref=\"B6\" authorId=\"0\"><text><t>Hidden aside</t></text></comment>"
                "</commentList></comments>");
  set(wb, std::string("<workbook xmlns=\"") + kMain + "\" xmlns:r=\"" + kRel + "\"><sheets><sheet name=\"S\" sheetId=\"1\" r:id=\"" +
              sheet_id + "\"/></sheets></workbook>");
  // The record tests go on from this part to add pictures and to call the collectors directly;
  // CommentWorkbook ignores it and saves the whole package.
  return sheet;
}

// Saves the same package to memory and returns its bytes, so the conversion test starts from a
// complete workbook file as a user's would be.
std::string CommentWorkbook(const std::string& page_setup, const std::string& shapes) {
  OPC::Package p;
  FillCommentPackage(p, page_setup, shapes);
  Filters::MemoryFilter sink(4096, false);
  {
    // The inner scope destroys the writer before the sink is read, so nothing it might still hold
    // is missing from the bytes.
    Filters::FilterWriter w(sink);
    p.Save(w);
  }
  // The length is passed because a zip file contains zero bytes, at which a plain C string would
  // end.
  return std::string(reinterpret_cast<const char*>(sink.GetBuffer()), sink.GetWrittenSize());
}

// For the test that runs a whole conversion; the tests that stop at the collected records use
// plain TEST.
class SheetComments : public PDF::LibraryCycleTest {};

// A shown comment box prints, in its fill with its text, only when the page
// setup asks for comments as displayed; a hidden one never does.
TEST_F(SheetComments, ShownCommentBoxesPrintWhenThePageSetupAsks) {
  if (!testing::HasTool("pdftotext")) GTEST_SKIP() << "pdftotext is not installed";
  // Both boxes span columns C to E. The shown yellow one covers rows 2 to 6 and belongs to B2, the
  // hidden cyan one rows 6 to 10 and belongs to B6, so colour and text each tell which box was
  // printed.
  const std::string shapes = CommentShape("2, 15, 1, 7, 4, 15, 5, 13", "1", "1", true, "#ffff00") +
                             CommentShape("2, 15, 5, 7, 4, 15, 9, 13", "5", "1", false, "#00ffff");
  for (const bool asked : {true, false}) {
    SCOPED_TRACE(asked ? "as displayed" : "no comments");
    const std::string bytes =
        CommentWorkbook(asked ? "<pageSetup cellComments=\"asDisplayed\"/>" : "<pageSetup/>", shapes);
    PDF::PDFDoc pdf;
    const OfficeToPDFResult r = ConvertWorkbookToPDF(reinterpret_cast<const UChar*>(bytes.data()), bytes.size(), pdf);
    ASSERT_TRUE(r.ok) << r.error;
    // Leaving out the first letter matches both "Legacy" and "legacy". A warning about the legacy
    // drawing would mean that the boxes were missing for another reason than the page setup.
    for (const std::string& w : r.warnings) EXPECT_EQ(w.find("egacy"), std::string::npos) << w;
    // The process id keeps test processes running side by side from sharing a file. Both rounds
    // use the same name, so the file is removed in each.
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("sheet-comments-" + std::to_string(::getpid()) + ".pdf");
    pdf.GetSDFDoc()->Save(UString(path.string(), TextEncoding::kUTF8), 0, nullptr, "%PDF-1.7");
    const std::string text = testing::RunCommand("pdftotext '" + path.string() + "' - 2>/dev/null");
    // The file is read into memory before it is removed, as the page is rendered from the bytes
    // further down.
    std::stringstream file;
    file << std::ifstream(path, std::ios::binary).rdbuf();
    std::filesystem::remove(path);
    EXPECT_EQ(text.find("Noted remark") != std::string::npos, asked) << text;
    EXPECT_EQ(text.find("Ann:") != std::string::npos, asked) << text;
    EXPECT_EQ(text.find("Hidden"), std::string::npos) << text;
    const testing::RenderedPage page = testing::RenderFirstPage(file.str());
    // The yellow box is two columns wide (15 pixels into C to 15 pixels into E) and four rows and
    // 6 pixels high, so the limit of 2000 pixels leaves ample room for the text drawn over the
    // fill.
    int yellow = 0, cyan = 0;
    for (int y = 0; y < page.height; ++y)
      for (int x = 0; x < page.width; ++x) {
        yellow += page.IsNear(x, y, 0xFFFF00, 10) ? 1 : 0;
        cyan += page.IsNear(x, y, 0x00FFFF, 10) ? 1 : 0;
      }
    // About 2 x 4 cells of the box at 72 dpi.
    if (asked) EXPECT_GT(yellow, 2000);
    else EXPECT_EQ(yellow, 0);
    // Checked in both rounds: asking for comments as displayed must not bring out a hidden one.
    EXPECT_EQ(cyan, 0);
  }
}

// The record: anchors from x:Anchor's pixels, the comment's runs as
// paragraphs, and pictures by their relationship; damaged anchors skipped.
TEST(SheetCommentRecords, AnchorsTextAndSkippedShapes) {
  OPC::Package package;
  // Five shapes go in and three anchors come out, in this order: the yellow box at index 0, the
  // box with the damaged anchor at 1 and the picture at 2. The hidden box and the v:image are
  // dropped.
  OPC::Part* sheet = FillCommentPackage(
      package, "", CommentShape("2, 15, 1, 7, 4, 15, 5, 13", "1", "1", true, "#ffff00") +
                       CommentShape("2, x, 1", "7", "1", true, "red") +  // placed by its style instead
                       CommentShape("2, 15, 1, 7, 4, 15, 5, 13", "5", "1", false, "red") +
                       "<v:shape id=\"_x0000_s9\" style='position:absolute;width:20pt;height:20pt'>"
                       "<v:imagedata o:relid=\"rIdP\"/><x:ClientData ObjectType=\"Pict\"><x:Anchor>0, 0, 0, 0, 1, 0, 1, 0"
                       "</x:Anchor></x:ClientData></v:shape>"
                       "<v:image id=\"_x0000_s10\" src=\"rIdNone\" style='position:absolute;width:20pt;height:20pt'/>");
  // The shape's o:relid is resolved against the part that contains it, so the picture's
  // relationship is added to the VML part and not to the sheet.
  OPC::Part* vml = sheet->GetRelationships()->GetTargetPartById(StringRef("rIdV"));
  OPC::Part* image = package.AddPart("/xl/media/image1.png", "image/png", 1);
  // Nine bytes that are no real image: collecting stores a picture's bytes as they are and does
  // not decode them.
  image->SetBytes("PNG bytes", 9);
  vml->GetRelationships()->AddRelationshipTo(*image, std::string(kRel) + "/image", "rIdP");
  FlowSheetDrawing d;
  // The budget counts picture bytes and is lowered by what is read: 1048576 less the 9 bytes of
  // the picture leaves 1048567.
  Int64 budget = 1 << 20;
  ASSERT_EQ(CollectSheetLegacyDrawing(sheet, "rIdV", true, d, budget), 3u);
  // The picture by its relationship, kept apart from the drawing's ids; the
  // v:image naming no part is left out with a warning.
  const FlowAnchorBase& picture = d.m_anchors[2];
  EXPECT_EQ(picture.m_object->m_kind, FlowDrawingObject::kPicture);
  EXPECT_EQ(picture.m_object->m_picture->m_picture_id, "vml:rIdP");
  EXPECT_EQ(d.m_pictures.at("vml:rIdP"), "PNG bytes");
  EXPECT_EQ(budget, (1 << 20) - 9);
  // The single warning is the v:image's. The box with the damaged anchor and the hidden box cause
  // none.
  ASSERT_EQ(d.m_context.warnings.size(), 1u);
  EXPECT_NE(d.m_context.warnings[0].find("names no image part"), std::string::npos);
  const FlowAnchorBase& a = d.m_anchors[0];
  EXPECT_EQ(a.m_kind, FlowAnchorBase::kTwoCell);
  EXPECT_EQ(a.m_from->m_column, 2u);
  // Anchor offsets are in pixels and are stored in EMU, 9525 to the pixel at 96 dpi, so 15 pixels
  // become 142875. Column and row numbers are stored as written, counted from 0.
  EXPECT_EQ(a.m_from->m_column_offset, 15 * 9525);
  EXPECT_EQ(a.m_to->m_row, 5u);
  EXPECT_EQ(a.m_to->m_row_offset, 13 * 9525);
  ASSERT_TRUE(a.m_object->m_text_body);
  const FlowTextBody& body = *a.m_object->m_text_body;
  // The line break that opens the second run splits the text into two paragraphs and does not stay
  // in the text of either.
  ASSERT_EQ(body.m_paragraphs.size(), 2u);
  EXPECT_EQ(body.m_paragraphs[0].runs[0].text, "Ann:");
  EXPECT_TRUE(body.m_paragraphs[0].runs[0].properties->bold.value_or(false));
  EXPECT_EQ(body.m_paragraphs[1].runs[0].text, "Noted remark");
  // The mask drops the alpha byte, so just the red, green and blue of the fill are compared.
  EXPECT_EQ(a.m_object->m_shape_properties.m_fill.m_solid_fill->GetARGB() & 0xFFFFFF, 0xFFFF00u);
  // The second box reads its place from its style (107pt, 2pt; 96 x 55
  // points) and has no comment of its own; the hidden one is left out.
  EXPECT_EQ(d.m_anchors[1].m_kind, FlowAnchorBase::kAbsolute);
  // 12700 EMU make a point, so 107 points are 1358900.
  EXPECT_EQ(d.m_anchors[1].m_position, std::make_pair(Int64(107 * 12700), Int64(2 * 12700)));
  EXPECT_EQ(d.m_anchors[1].m_extent, std::make_pair(Int64(96 * 12700), Int64(55 * 12700)));
  // Its row 7 and column 1 mean B8, which has no comment. The box is still collected, without a
  // text body.
  EXPECT_FALSE(d.m_anchors[1].m_object->m_text_body);
  // Without comments as displayed only the picture stays.
  FlowSheetDrawing pictures_only;
  ASSERT_EQ(CollectSheetLegacyDrawing(sheet, "rIdV", false, pictures_only, budget), 1u);
  EXPECT_EQ(pictures_only.m_anchors[0].m_object->m_kind, FlowDrawingObject::kPicture);
  FlowSheetDrawing none;
  // An unknown relationship id collects nothing and leaves one warning.
  EXPECT_EQ(CollectSheetLegacyDrawing(sheet, "rIdMissing", true, none, budget), 0u);
  ASSERT_EQ(none.m_context.warnings.size(), 1u);
}

// Many shapes naming one picture read its part once: a part over what is
// left of the budget warns once, and one that reads is charged once, the
// first shape of a header or footer slot filling it.
TEST(SheetPictureReads, RepeatedShapesReadTheirPartOnce) {
  OPC::Package package;
  std::string header_footer, legacy;
  for (int i = 0; i < 60; ++i) {
    // The ids alternate between LH and lh, which name the same slot, so 60 shapes compete for one
    // place whatever their case.
    header_footer += std::string("<v:shape id=\"") + (i % 2 == 0 ? "LH" : "lh") + "\"><v:imagedata o:relid=\"rIdP\"/></v:shape>";
    legacy += "<v:shape id=\"_x0000_s" + std::to_string(i + 1) +
              "\" style='position:absolute;width:20pt;height:20pt'><v:imagedata o:relid=\"rIdP\"/>"
              "<x:ClientData ObjectType=\"Pict\"><x:Anchor>0, 0, 0, 0, 1, 0, 1, 0</x:Anchor></x:ClientData></v:shape>";
  }
  // A second slot showing the same part: both get the bytes while the budget is charged 100 once,
  // so 900 of 1000 are left and not 800.
  header_footer += "<v:shape id=\"RH\"><v:imagedata o:relid=\"rIdP\"/></v:shape>";
  OPC::Part* sheet = FillCommentPackage(package, "", header_footer + legacy);
  OPC::Part* vml = sheet->GetRelationships()->GetTargetPartById(StringRef("rIdV"));
  OPC::Part* image = package.AddPart("/xl/media/image1.png", "image/png", 1);
  // 100 bytes, chosen to be over the budget of 10 and within that of 1000 in the table below.
  const std::string bytes(100, 'p');
  image->SetBytes(bytes.data(), bytes.size());
  vml->GetRelationships()->AddRelationshipTo(*image, std::string(kRel) + "/image", "rIdP");
  // Counts warnings by their wording, so that warnings on other matters do not disturb the result.
  const auto over_budget = [](const std::vector<std::string>& warnings) {
    size_t n = 0;
    for (const std::string& w : warnings) n += w.find("exceed what one conversion holds") != std::string::npos ? 1 : 0;
    return n;
  };
  const struct {
    Int64 budget;
    size_t warnings;
    // A part that does not fit takes nothing from the budget, so 10 stays 10 after its one
    // warning.
    Int64 left;
  } cases[] = {{10, 1, 10}, {1000, 0, 900}};
  for (const auto& row : cases) {
    Int64 budget = row.budget;
    std::vector<std::string> warnings;
    const std::vector<SheetHeaderFooterPicture> slots = CollectHeaderFooterPictures(sheet, "rIdV", budget, warnings);
    EXPECT_EQ(over_budget(warnings), row.warnings) << row.budget;
    EXPECT_EQ(budget, row.left) << row.budget;
    ASSERT_GE(slots.size(), 4u);
    // The slots that the LH and RH shapes fill. Over budget, both stay without bytes.
    for (size_t slot : {1u, 3u}) {
      EXPECT_EQ(slots[slot].bytes != nullptr, row.warnings == 0) << row.budget << " " << slot;
      if (slots[slot].bytes != nullptr) {
        EXPECT_EQ(slots[slot].bytes->size(), 100u);
      }
    }
    FlowSheetDrawing d;
    // The call above has lowered the budget, so it is set back to test this collector by itself.
    budget = row.budget;
    CollectSheetLegacyDrawing(sheet, "rIdV", false, d, budget);
    EXPECT_EQ(over_budget(d.m_context.warnings), row.warnings) << row.budget;
    EXPECT_EQ(budget, row.left) << row.budget;
  }
  // Objects whose previews name one part.
  sheet->GetRelationships()->AddRelationshipTo(*image, std::string(kRel) + "/image", "rIdO");
  // An objectPr names its preview through the sheet's relationships, which is why the image part
  // was given a second relationship, rIdO, there.
  std::string objects;
  // The shape ids run from 1025 to 1084, so no two objects share one. Each block has a Choice and
  // no Fallback, and the objects counted below therefore have to come from the Choice.
  for (int i = 0; i < 60; ++i)
    objects += "<mc:AlternateContent><mc:Choice Requires=\"x14\"><oleObject progId=\"Package\" shapeId=\"" +
               std::to_string(1025 + i) + "\"><objectPr r:id=\"rIdO\"><anchor><from><xdr:col>1</xdr:col>"
               "<xdr:colOff>0</xdr:colOff><xdr:row>1</xdr:row><xdr:rowOff>0</xdr:rowOff></from><to><xdr:col>2</xdr:col>"
               "<xdr:colOff>0</xdr:colOff><xdr:row>2</xdr:row><xdr:rowOff>0</xdr:rowOff></to></anchor></objectPr>"
               "</oleObject></mc:Choice></mc:AlternateContent>";
  const std::string xml = std::string("<oleObjects xmlns=\"") + kMain + "\" xmlns:r=\"" + kRel +
                          "\" xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\" "
                          "xmlns:xdr=\"http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing\">" +
                          objects + "</oleObjects>";
  // Parsed once and read for both budgets; the drawing and the budget are made anew in each round.
  ParserRoot root(std::make_unique<Filters::ExtBufInputFilter>(xml.data(), static_cast<UInt32>(xml.size())),
                  StringRef("objects"));
  ASSERT_TRUE(root.Parse(-1));
  ASSERT_NE(root.GetDocumentElement(), nullptr);
  for (const auto& row : cases) {
    FlowSheetDrawing d;
    Int64 budget = row.budget;
    // An object whose preview cannot be read gives no anchor, so the small budget yields 0 with
    // one warning rather than 60, and the large one yields all 60 for a single charge of 100.
    EXPECT_EQ(CollectSheetObjectPictures(*root.GetDocumentElement(), sheet, d, budget), row.warnings == 0 ? 60u : 0u);
    EXPECT_EQ(over_budget(d.m_context.warnings), row.warnings) << row.budget;
    EXPECT_EQ(budget, row.left) << row.budget;
  }
}

}  // namespace
}  // namespace Excel
}  // namespace OOXML
}  // namespace kyv

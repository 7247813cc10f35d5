// Sheet drawings end to end: cell anchors, pictures and their media parts,
// shapes, and the objects that are not drawn, from hand-made workbooks to
// the written package; the anchor values as a table.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "StructuredStorage/Common/b2x_exception.h"
#include "office_b2x/Spreadsheet/SpreadsheetMLMapping/DrawingMapping.h"
#include "office_b2x/Spreadsheet/XlsTestKit.h"
#include "office_b2x/Spreadsheet/XlsToXlsx.h"

namespace kyv::xls_testing {
namespace {

using b2xtranslator::ConvertXlsToXlsx;
namespace SM = b2xtranslator::SpreadsheetMLMapping;
namespace DC = b2xtranslator::Spreadsheet::XlsFileFormat::DataContainer;

// One OfficeArt record: version and instance, type, body.
Bytes Art(UInt16 ver, UInt16 inst, UInt16 type, const Bytes& body) {
  Bytes b;
  Add16(b, static_cast<UInt16>((inst << 4) | (ver & 0xF)));
  Add16(b, type);
  Add32(b, static_cast<UInt32>(body.size()));
  Append(b, body);
  return b;
}
Bytes Container(UInt16 type, const std::vector<Bytes>& children) {
  Bytes body;
  for (const auto& c : children) Append(body, c);
  return Art(0xF, 0, type, body);
}

// A shape: its type, id, property table (id, value pairs) and anchor body.
Bytes ShapeRec(UInt16 type, UInt32 spid, const std::vector<std::pair<UInt16, UInt32>>& props, const Bytes& anchor) {
  Bytes sp;
  Add32(sp, spid);
  Add32(sp, 0x0A00);  // has an anchor and a shape type
  Bytes opt;
  for (const auto& [pid, op] : props) {
    Add16(opt, pid);
    Add32(opt, op);
  }
  return Container(0xF004, {Art(2, type, 0xF00A, sp), Art(3, static_cast<UInt16>(props.size()), 0xF00B, opt),
                            Art(0, 0, 0xF010, anchor), Art(0, 0, 0xF011, {})});
}

Bytes Anchor(UInt16 flags, UInt16 colL, UInt16 dxL, UInt16 rwT, UInt16 dyT, UInt16 colR, UInt16 rwB, UInt16 dyB) {
  Bytes b;
  for (UInt16 v : {flags, colL, dxL, rwT, dyT, colR, UInt16(0), rwB, dyB}) Add16(b, v);
  return b;
}

// The Obj record of a shape: its common data (type, id and option flags)
// and the end.
Bytes ObjRec(UInt16 ot, UInt16 id, UInt16 flags = 0) {
  Bytes b;
  Add16(b, 0x0015);
  Add16(b, 0x0012);
  Add16(b, ot);
  Add16(b, id);
  Add16(b, flags);
  Append(b, Zeros(12));
  Add32(b, 0);
  return Rec(0x005D, b);
}

// The sheet's drawing: the patriarch group and the given shapes, each shape
// in its own MsoDrawing record followed by its Obj record (with the given
// option flags).
Bytes SheetDrawing(const std::vector<std::pair<Bytes, UInt16>>& shapes, UInt16 flags = 0) {
  Bytes patriarchSp;
  Add32(patriarchSp, 1024);
  Add32(patriarchSp, 0x0005);
  const Bytes patriarch = Container(0xF004, {Art(1, 0, 0xF009, Zeros(16)), Art(2, 0, 0xF00A, patriarchSp)});
  Bytes inner = patriarch;
  for (const auto& s : shapes) Append(inner, s.first);
  const Bytes group = Art(0xF, 0, 0xF003, inner);
  Bytes dg;
  Add32(dg, static_cast<UInt32>(shapes.size() + 1));
  Add32(dg, 1024 + static_cast<UInt32>(shapes.size()));
  Bytes all = Art(0xF, 0, 0xF002, [&] {
    Bytes b = Art(0, 1, 0xF008, dg);
    Append(b, group);
    return b;
  }());
  // The container's head and the patriarch come first, then one record a
  // shape, each with its object: the bytes join into the one container.
  const size_t headSize = all.size() - inner.size() + patriarch.size();
  Bytes out = Rec(0x00EC, Bytes(all.begin(), all.begin() + static_cast<long>(headSize)));
  size_t at = headSize;
  for (const auto& s : shapes) {
    Append(out, Rec(0x00EC, Bytes(all.begin() + static_cast<long>(at), all.begin() + static_cast<long>(at + s.first.size()))));
    at += s.first.size();
    if (s.second != 0xFFFF) Append(out, ObjRec(s.second, static_cast<UInt16>(at % 200 + 1), flags));
  }
  return out;
}

// The drawing group: a blip store of PNG pictures and one entry without one.
Bytes DrawingGroup() {
  const Bytes png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 1, 2, 3, 4};
  Bytes blip = Zeros(16);
  blip.push_back(0xFF);
  Append(blip, png);
  Bytes bse;
  bse.push_back(6);
  bse.push_back(6);
  Append(bse, Zeros(16));
  Add16(bse, 0xFF);
  Add32(bse, static_cast<UInt32>(blip.size() + 8));
  Add32(bse, 2);
  Add32(bse, 0);
  Append(bse, Zeros(4));
  Bytes withBlip = bse;
  Append(withBlip, Art(0, 0x6E0, 0xF01E, blip));
  const Bytes store = Art(0xF, 2, 0xF001, [&] {
    Bytes b = Art(2, 6, 0xF007, withBlip);
    Append(b, Art(2, 6, 0xF007, bse));
    return b;
  }());
  Bytes dgg = Zeros(16);
  return Rec(0x00EB, Container(0xF000, {Art(0, 0, 0xF006, dgg), store}));
}

std::map<std::string, std::string> Convert(const std::vector<Bytes>& sheets) {
  Bytes g = GlobalsHead();
  const char* const names[] = {"S1", "S2", "S3"};
  for (size_t i = 0; i < sheets.size() && i < 3; ++i) Append(g, BoundSheet(names[i]));
  Append(g, DrawingGroup());
  return OpenPackage(ConvertXlsToXlsx(ToCfb(MakeStream(g, sheets))));
}

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(DrawingMappingTest, AnchorValues) {
  struct Case {
    UInt16 flags;
    const char* editAs;
  } const cases[] = {{3, "twoCell"}, {1, "oneCell"}, {2, "absolute"}, {0, "absolute"}};
  for (const auto& c : cases) {
    SM::ClientAnchorSheet a;
    ASSERT_TRUE(SM::ReadClientAnchor(Anchor(c.flags, 1, 512, 2, 128, 3, 4, 0), a));
    EXPECT_STREQ(SM::AnchorEditAs(a), c.editAs) << c.flags;
    EXPECT_EQ(a.dxL, 512);
    EXPECT_EQ(a.dyT, 128);
    EXPECT_EQ(a.rwB, 4);
  }
  SM::ClientAnchorSheet a;
  EXPECT_FALSE(SM::ReadClientAnchor(Bytes(17, 0), a));  // a cut anchor is no anchor

  DC::WorkSheetData sheet;
  sheet.defaultRowHeight = 300;  // 15 points
  sheet.Row(5).hasRecord = true;
  sheet.Row(5).height = 600;
  struct Row {
    UInt16 dy;
    UInt32 row;
    UInt64 emu;
  } const rows[] = {
      {128, 0, 95250},     // half of a default row
      {0, 0, 0},
      {128, 5, 190500},    // a row with its own height
      {256, 0, 190500},    // the row's end
      {0x8000, 0, 190500}, // read unsigned, then stands at the row's end
      {0xFFFF, 5, 381000},
  };
  for (const auto& r : rows) EXPECT_EQ(SM::RowOffsetToEmu(sheet, r.dy, r.row), r.emu) << r.dy << " " << r.row;
}

TEST(DrawingMappingTest, PicturesAndShapesOfTwoSheets) {
  Bytes def;
  Add16(def, 0);
  Add16(def, 300);
  const Bytes defaultRow = Rec(0x0225, def);
  const Bytes sheet1 = [&] {
    Bytes b = defaultRow;
    Append(b, SheetDrawing({
                  // a picture of store entry 1, anchored two-cell
                  {ShapeRec(75, 1025, {{0x4104, 1}}, Anchor(3, 1, 512, 2, 128, 4, 6, 0)), 8},
                  // a filled rectangle
                  {ShapeRec(1, 1026, {{0x0181, 0x0000FF}}, Anchor(0, 0, 0, 0, 0, 1, 1, 0)), 2},
                  // a comment's shape: not drawn
                  {ShapeRec(202, 1027, {}, Anchor(2, 0, 0, 0, 0, 1, 1, 0)), 25},
                  // a form control: not drawn
                  {ShapeRec(201, 1028, {}, Anchor(2, 0, 0, 0, 0, 1, 1, 0)), 20},
                  // a cut anchor: the shape is left out
                  {ShapeRec(1, 1029, {}, Bytes(10, 0)), 2},
                  // pictures of an entry outside the store and of one without
                  // a blip: left out rather than linked to nothing
                  {ShapeRec(75, 1030, {{0x4104, 9}}, Anchor(2, 0, 0, 0, 0, 1, 1, 0)), 8},
                  {ShapeRec(75, 1031, {{0x4104, 2}}, Anchor(2, 0, 0, 0, 0, 1, 1, 0)), 8},
              }));
    return b;
  }();
  const Bytes sheet2 = SheetDrawing({{ShapeRec(75, 1025, {{0x4104, 1}}, Anchor(1, 0, 0, 0, 0xFFFF, 2, 2, 0)), 8}});
  const Bytes sheet3 = SheetDrawing({{ShapeRec(202, 1025, {}, Anchor(2, 0, 0, 0, 0, 1, 1, 0)), 25}});
  const auto parts = Convert({sheet1, sheet2, sheet3});
  // The image table belongs to one conversion: a second one gives the same
  // package, its picture stored again.
  EXPECT_EQ(Convert({sheet1, sheet2, sheet3}), parts);

  // One media part for the picture the two sheets show.
  size_t media = 0;
  for (const auto& [name, body] : parts) media += name.rfind("xl/media/", 0) == 0;
  EXPECT_EQ(media, 1u);
  ASSERT_TRUE(parts.count("xl/media/image1.png"));
  EXPECT_EQ(parts.at("xl/media/image1.png").substr(1, 3), "PNG");
  EXPECT_NE(parts.at("[Content_Types].xml").find("PartName=\"/xl/media/image1.png\""), std::string::npos);

  const std::string& d1 = parts.at("xl/drawings/drawing1.xml");
  EXPECT_EQ(d1.find("<xdr:wsDr xmlns:xdr=\"http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing\" "
                    "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
                    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">") == std::string::npos,
            false);
  EXPECT_EQ(Count(d1, "<xdr:twoCellAnchor"), 2u) << d1;
  EXPECT_NE(d1.find("<xdr:twoCellAnchor editAs=\"twoCell\"><xdr:from><xdr:col>1</xdr:col><xdr:colOff>512</xdr:colOff>"
                    "<xdr:row>2</xdr:row><xdr:rowOff>95250</xdr:rowOff></xdr:from>"),
            std::string::npos)
      << d1;
  EXPECT_EQ(Count(d1, "<xdr:pic>"), 1u);
  EXPECT_EQ(Count(d1, "<xdr:sp>"), 1u);
  EXPECT_NE(d1.find("<a:prstGeom prst=\"rect\">"), std::string::npos);
  EXPECT_NE(d1.find("<a:srgbClr val=\"ff0000\""), std::string::npos) << d1;
  EXPECT_EQ(Count(d1, "<xdr:clientData/>"), 2u);
  EXPECT_EQ(d1.find("r:embed=\"\""), std::string::npos);
  std::smatch m;
  ASSERT_TRUE(std::regex_search(d1, m, std::regex("r:embed=\"(rId[0-9]+)\"")));
  const std::string rel = m[1];
  for (const char* rels : {"xl/drawings/_rels/drawing1.xml.rels", "xl/drawings/_rels/drawing2.xml.rels"}) {
    ASSERT_TRUE(parts.count(rels)) << rels;
    EXPECT_NE(parts.at(rels).find("Id=\"" + rel + "\""), std::string::npos) << parts.at(rels);
    EXPECT_NE(parts.at(rels).find("Target=\"/xl/media/image1.png\""), std::string::npos);
  }
  const std::string& d2 = parts.at("xl/drawings/drawing2.xml");
  EXPECT_NE(d2.find("r:embed=\"" + rel + "\""), std::string::npos) << d2;
  // An offset of 0xFFFF stands at the end of its default row.
  EXPECT_NE(d2.find("<xdr:row>0</xdr:row><xdr:rowOff>" + std::to_string(255 * 635) + "</xdr:rowOff>"),
            std::string::npos)
      << d2;
  EXPECT_NE(parts.at("xl/worksheets/sheet1.xml").find("<drawing r:id=\"rId"), std::string::npos);
  // A sheet with nothing drawn has no drawing.
  EXPECT_FALSE(parts.count("xl/drawings/drawing3.xml"));
  EXPECT_EQ(parts.at("xl/worksheets/sheet3.xml").find("<drawing"), std::string::npos);
}

// A group: one anchor holding the group shape, its coordinates and its
// members in their child anchors; the objects of the members stay theirs,
// so the rectangle after the group keeps its own object id.
TEST(DrawingMappingTest, GroupOfShapesInOneAnchor) {
  auto rect32 = [](Int32 l, Int32 t, Int32 r, Int32 b) {
    Bytes out;
    for (Int32 v : {l, t, r, b}) Add32(out, static_cast<UInt32>(v));
    return out;
  };
  Bytes groupSp;
  Add32(groupSp, 1025);
  Add32(groupSp, 0x0201);  // a group with an anchor
  const Bytes own = Container(0xF004, {Art(1, 0, 0xF009, rect32(0, 0, 1000, 500)), Art(2, 0, 0xF00A, groupSp),
                                       Art(0, 0, 0xF010, Anchor(3, 1, 0, 1, 0, 5, 9, 0)), Art(0, 0, 0xF011, {})});
  auto member = [&](UInt32 spid, Int32 left) {
    Bytes sp;
    Add32(sp, spid);
    Add32(sp, 0x0A02);  // a child with a shape type
    return Container(0xF004, {Art(2, 1, 0xF00A, sp), Art(0, 0, 0xF00F, rect32(left, 0, left + 400, 500)),
                              Art(0, 0, 0xF011, {})});
  };
  const Bytes group = Container(0xF003, {own, member(1026, 0), member(1027, 600)});
  const Bytes after = ShapeRec(1, 1028, {}, Anchor(2, 7, 0, 7, 0, 8, 8, 0));
  Bytes patriarchSp;
  Add32(patriarchSp, 1024);
  Add32(patriarchSp, 0x0005);
  const Bytes patriarch = Container(0xF004, {Art(1, 0, 0xF009, Zeros(16)), Art(2, 0, 0xF00A, patriarchSp)});
  Bytes sheet = Rec(0x00EC, Container(0xF002, {Container(0xF003, {patriarch, group, after})}));
  for (const auto& [ot, id] : std::vector<std::pair<UInt16, UInt16>>{{0, 10}, {2, 11}, {2, 12}, {2, 13}})
    Append(sheet, ObjRec(ot, id));
  const auto parts = Convert({sheet});
  const std::string& d = parts.at("xl/drawings/drawing1.xml");
  EXPECT_EQ(Count(d, "<xdr:twoCellAnchor"), 2u) << d;
  EXPECT_EQ(Count(d, "<xdr:grpSp>"), 1u);
  EXPECT_NE(d.find("<a:off x=\"0\" y=\"0\"/><a:ext cx=\"1000\" cy=\"500\"/><a:chOff x=\"0\" y=\"0\"/>"
                   "<a:chExt cx=\"1000\" cy=\"500\"/>"),
            std::string::npos)
      << d;
  EXPECT_NE(d.find("<a:off x=\"600\" y=\"0\"/><a:ext cx=\"400\" cy=\"500\"/>"), std::string::npos);
  EXPECT_EQ(Count(d, "<xdr:sp>"), 3u);
  EXPECT_NE(d.find("<xdr:cNvPr id=\"13\""), std::string::npos) << d;
}

// Damaged drawings: each workbook converts or fails with the translator's
// exception, never worse.
TEST(DrawingMappingTest, DamagedDrawingRecordsConvertOrFailCleanly) {
  const Bytes good = SheetDrawing({{ShapeRec(75, 1025, {{0x4104, 1}}, Anchor(3, 1, 0, 2, 0, 4, 6, 0)), 8},
                                   {ShapeRec(1, 1026, {{0x0181, 0xFF}}, Anchor(3, 1, 0, 2, 0, 4, 6, 0)), 2}});
  auto attempt = [](const Bytes& sheet) {
    try {
      Convert({sheet});
    } catch (const b2x_exception&) {
    }
  };
  for (size_t cut = 0; cut < good.size(); cut += 5) attempt(Bytes(good.begin(), good.begin() + static_cast<long>(cut)));
  for (size_t flip = 0; flip < good.size(); ++flip) {
    Bytes bad = good;
    bad[flip] ^= 0xA5;
    attempt(bad);
  }
  // Groups nested far past any real drawing end at the nesting cap.
  Bytes nested = ShapeRec(1, 1025, {}, Anchor(3, 0, 0, 0, 0, 1, 1, 0));
  for (int i = 0; i < 200; ++i) nested = Container(0xF003, {nested});
  attempt(Rec(0x00EC, Container(0xF002, {nested})));
}

}  // namespace
}  // namespace kyv::xls_testing

namespace kyv::xls_testing {
namespace {

// A TxO record with its text and run Continue records: the text in one
// Continue (8-bit or UTF-16), the runs in the next.
Bytes TextObject(const std::string& text, UInt16 hAlign, UInt16 vAlign, UInt16 rot, bool wide, UInt16 cchText) {
  Bytes txo;
  Add16(txo, static_cast<UInt16>((hAlign << 1) | (vAlign << 4)));
  Add16(txo, rot);
  Append(txo, Zeros(6));
  Add16(txo, cchText);
  Add16(txo, 16);
  Add16(txo, 0);
  Add16(txo, 0);
  Bytes chars{static_cast<UInt8>(wide ? 1 : 0)};
  for (const char c : text) {
    chars.push_back(static_cast<UInt8>(c));
    if (wide) chars.push_back(0);
  }
  Bytes out = Rec(0x01B6, txo);
  Append(out, Rec(0x003C, chars));
  Append(out, Rec(0x003C, Zeros(16)));
  return out;
}

TEST(DrawingMappingTest, ShapeTextBecomesTheShapesTextBody) {
  struct Case {
    const char* what;
    Bytes txo;
    std::vector<std::string> pieces;
  };
  const Bytes shape = ShapeRec(202, 1025, {}, Anchor(3, 1, 0, 1, 0, 4, 6, 0));
  const Case cases[] = {
      {"two lines, centred in the middle", TextObject("Hello\nWorld", 2, 2, 0, false, 11),
       {"<xdr:txBody><a:bodyPr lIns=\"36576\" tIns=\"27432\" rIns=\"36576\" bIns=\"27432\" anchor=\"ctr\" "
        "vertOverflow=\"clip\" horzOverflow=\"clip\"/>",
        "<a:p><a:pPr algn=\"ctr\"/><a:r><a:rPr lang=\"en-US\" sz=\"1000\"><a:solidFill><a:srgbClr val=\"000000\"/>"
        "</a:solidFill><a:latin typeface=\"Arial\"/></a:rPr><a:t>Hello</a:t></a:r>",
        "<a:t>World</a:t>"}},
      {"UTF-16 text, right and bottom, rotated", TextObject("Wide", 3, 3, 3, true, 4),
       {"<a:bodyPr vert=\"vert\" ", "anchor=\"b\"", "<a:pPr algn=\"r\"/>", "<a:t>Wide</a:t>"}},
      {"a count past the text given", TextObject("Cut", 1, 1, 1, false, 5000),
       {"vert=\"wordArtVert\"", "<a:t>Cut</a:t>"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes sheet = SheetDrawing({{shape, 6}});
    Append(sheet, c.txo);
    Append(sheet, NumberRec(0, 0, 1));  // the sheet goes on after the text
    const auto parts = Convert({sheet});
    const std::string& drawing = parts.at("xl/drawings/drawing1.xml");
    for (const auto& p : c.pieces) EXPECT_NE(drawing.find(p), std::string::npos) << p << "\n" << drawing;
    EXPECT_NE(parts.at("xl/worksheets/sheet1.xml").find("<c r=\"A1\""), std::string::npos);
  }
}

// Form controls set to print become plain frames at their anchors: a list
// box white and outlined, a check box bare and named with its kind and
// state, a button grey with its caption. Controls that do not print are
// left out.
TEST(DrawingMappingTest, PrintedFormControlsBecomeFrames) {
  constexpr UInt16 kPrints = 0x0010;
  Bytes printed = SheetDrawing({{ShapeRec(201, 1025, {}, Anchor(3, 1, 0, 1, 0, 4, 6, 0)), 0x12},
                                {ShapeRec(201, 1026, {}, Anchor(3, 1, 0, 7, 0, 3, 8, 0)), 0x0B},
                                {ShapeRec(201, 1027, {}, Anchor(3, 6, 0, 1, 0, 7, 2, 0)), 0x07}},
                               kPrints);
  Append(printed, TextObject("Go", 2, 2, 0, false, 2));
  Bytes hidden = SheetDrawing({{ShapeRec(201, 1025, {}, Anchor(3, 1, 0, 1, 0, 4, 6, 0)), 0x12}});
  Append(hidden, NumberRec(0, 0, 1));
  const auto parts = Convert({printed, hidden});
  const std::string& d = parts.at("xl/drawings/drawing1.xml");
  EXPECT_EQ(Count(d, "<xdr:twoCellAnchor"), 3u) << d;
  EXPECT_EQ(Count(d, "<xdr:sp>"), 3u);
  EXPECT_EQ(Count(d, "<a:prstGeom prst=\"rect\">"), 3u);
  EXPECT_NE(d.find("name=\"[b2x]CheckBox:0\""), std::string::npos) << d;
  EXPECT_NE(d.find("<a:solidFill><a:srgbClr val=\"FFFFFF\"/></a:solidFill><a:ln w=\"9525\"><a:solidFill>"
                   "<a:srgbClr val=\"000000\"/>"),
            std::string::npos)
      << d;
  EXPECT_NE(d.find("<a:solidFill><a:srgbClr val=\"F0F0F0\"/></a:solidFill>"), std::string::npos) << d;
  EXPECT_EQ(Count(d, "<xdr:txBody>"), 1u);
  EXPECT_NE(d.find("<a:pPr algn=\"ctr\"/>"), std::string::npos) << d;
  EXPECT_NE(d.find("<a:t>Go</a:t>"), std::string::npos) << d;
  EXPECT_FALSE(parts.count("xl/drawings/drawing2.xml"));
}

// A printed list box shows the entries of its cells (B1:B3) one a line; a
// drop-down list shows its chosen one (the second); a check box that is on
// is named so.
TEST(DrawingMappingTest, PrintedListsShowTheEntriesOfTheirCells) {
  const auto list = [](UInt16 ot, UInt16 id, UInt16 sel) {
    Bytes b;
    for (UInt16 v : {UInt16(0x0015), UInt16(0x0012), ot, id, UInt16(0x0010)}) Add16(b, v);
    Append(b, Zeros(12));
    // The list data: its fixed size mark, then a formula of 16 bytes (the
    // token count, 4 unused bytes, an area token for B1:B3 and a pad),
    // the count of lines and the chosen entry.
    for (UInt16 v : {UInt16(0x0013), UInt16(0x1FEE), UInt16(16), UInt16(9)}) Add16(b, v);
    Append(b, Zeros(4));
    b.push_back(0x25);
    for (UInt16 v : {UInt16(0), UInt16(2), UInt16(1), UInt16(1)}) Add16(b, v);
    b.push_back(0);
    for (UInt16 v : {UInt16(3), sel, UInt16(0), UInt16(0)}) Add16(b, v);
    Add32(b, 0);
    return Rec(0x005D, b);
  };
  Bytes sheet = SheetDrawing({{ShapeRec(201, 1025, {}, Anchor(3, 3, 0, 0, 0, 5, 6, 0)), 0xFFFF},
                              {ShapeRec(201, 1026, {}, Anchor(3, 6, 0, 0, 0, 8, 1, 0)), 0xFFFF},
                              {ShapeRec(201, 1027, {}, Anchor(3, 6, 0, 3, 0, 8, 4, 0)), 0xFFFF}});
  Append(sheet, list(0x12, 1, 0));
  Append(sheet, list(0x14, 2, 2));
  // A checked check box: its reserved check box record, then its state in
  // the check box data.
  Bytes check;
  for (UInt16 v : {UInt16(0x0015), UInt16(0x0012), UInt16(0x0B), UInt16(3), UInt16(0x0010)}) Add16(check, v);
  Append(check, Zeros(12));
  for (UInt16 v : {UInt16(0x000A), UInt16(12)}) Add16(check, v);
  Append(check, Zeros(12));
  for (UInt16 v : {UInt16(0x0012), UInt16(8), UInt16(1)}) Add16(check, v);
  Append(check, Zeros(6));
  Add32(check, 0);
  Append(sheet, Rec(0x005D, check));
  for (UInt16 r = 0; r < 3; ++r) Append(sheet, NumberRec(r, 1, 1.5 + r));
  const auto parts = Convert({sheet});
  const std::string& d = parts.at("xl/drawings/drawing1.xml");
  EXPECT_EQ(Count(d, "<xdr:sp>"), 3u) << d;
  EXPECT_NE(d.find("name=\"[b2x]CheckBox:1\""), std::string::npos) << d;
  const size_t second = d.find("<xdr:twoCellAnchor", d.find("<xdr:twoCellAnchor") + 1);
  const size_t third = d.find("<xdr:twoCellAnchor", second + 1);
  ASSERT_NE(third, std::string::npos) << d;
  const std::string box = d.substr(0, second), drop = d.substr(second, third - second);
  EXPECT_NE(box.find("<a:t>1.5</a:t></a:r></a:p><a:p><a:r><a:rPr lang=\"en-US\" sz=\"800\">"), std::string::npos) << box;
  for (const char* entry : {"<a:t>1.5</a:t>", "<a:t>2.5</a:t>", "<a:t>3.5</a:t>"})
    EXPECT_NE(box.find(entry), std::string::npos) << entry;
  EXPECT_EQ(Count(drop, "<a:t>"), 1u) << drop;
  EXPECT_NE(drop.find("<a:t>2.5</a:t>"), std::string::npos) << drop;
  // Cut list data converts, or fails with the translator's exception.
  const Bytes whole = list(0x12, 1, 0);
  for (size_t cut = 8; cut < whole.size(); ++cut) {
    Bytes bad = SheetDrawing({{ShapeRec(201, 1025, {}, Anchor(3, 3, 0, 0, 0, 5, 6, 0)), 0xFFFF}});
    Bytes body(whole.begin() + 4, whole.begin() + static_cast<long>(cut));
    Append(bad, Rec(0x005D, body));
    try {
      Convert({bad});
    } catch (const b2x_exception&) {
    }
  }
}

}  // namespace
}  // namespace kyv::xls_testing

namespace kyv::xls_testing {
namespace {

// A header/footer picture record: future header, option word, drawing.
Bytes HFPictureRec(UInt16 options, const Bytes& drawing) {
  Bytes b = FrtHead(0x0866);
  Add16(b, options);
  Append(b, drawing);
  return Rec(0x0866, b);
}

// A header picture shape: its position name and blip index, 120 by 40 pixels.
Bytes HeaderPictureDrawing(const std::string& name, UInt32 blip) {
  Bytes sp;
  Add32(sp, 1025);
  Add32(sp, 0x0A00);
  Bytes opt;
  Add16(opt, 0x4104);  // the blip, by store index
  Add32(opt, blip);
  Add16(opt, 0x8380);  // the name, as complex data
  Add32(opt, static_cast<UInt32>(name.size() * 2 + 2));
  for (const char c : name) {
    opt.push_back(static_cast<UInt8>(c));
    opt.push_back(0);
  }
  Add16(opt, 0);
  Bytes anchor;
  Add32(anchor, 120);
  Add32(anchor, 40);
  Append(anchor, Zeros(8));
  const Bytes shape = Container(0xF004, {Art(2, 75, 0xF00A, sp), Art(3, 2, 0xF00B, opt), Art(0, 0, 0xF010, anchor)});
  return Container(0xF002, {Container(0xF003, {shape})});
}

std::map<std::string, std::string> ConvertWithHeaderPicture(const Bytes& sheetRecords) {
  Bytes g = GlobalsHead();
  Append(g, BoundSheet("S1"));
  const Bytes group = DrawingGroup();
  Append(g, HFPictureRec(0x0002, Bytes(group.begin() + 4, group.end())));
  return OpenPackage(ConvertXlsToXlsx(ToCfb(MakeStream(g, {sheetRecords}))));
}

TEST(DrawingMappingTest, HeaderAndFooterPicturesGetTheirVmlDrawing) {
  // A sheet with no drawing objects at all still gets the part it names.
  Bytes sheet = NumberRec(0, 0, 1);
  Append(sheet, HFPictureRec(0x0001, HeaderPictureDrawing("LH", 1)));
  const auto parts = ConvertWithHeaderPicture(sheet);
  const std::string& xml = parts.at("xl/worksheets/sheet1.xml");
  const std::regex hf("<legacyDrawingHF r:id=\"(rId[0-9]+)\"/>");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(xml, m, hf)) << xml;
  const std::string& rels = parts.at("xl/worksheets/_rels/sheet1.xml.rels");
  EXPECT_NE(rels.find("Id=\"" + m[1].str() + "\""), std::string::npos) << rels;
  ASSERT_TRUE(parts.count("xl/drawings/vmlDrawing1.vml"));
  const std::string& vml = parts.at("xl/drawings/vmlDrawing1.vml");
  EXPECT_NE(vml.find("<v:shape id=\"LH\" type=\"#_x0000_t75\" "
                     "style=\"position:absolute;left:0pt;top:0pt;width:90pt;height:30pt;\">"),
            std::string::npos)
      << vml;
  EXPECT_NE(parts.at("xl/drawings/_rels/vmlDrawing1.vml.rels").find("Target=\"/xl/media/image"), std::string::npos);
  // A blip store entry without its picture: no picture, no part, no name.
  Bytes without = NumberRec(0, 0, 1);
  Append(without, HFPictureRec(0x0001, HeaderPictureDrawing("CF", 2)));
  const auto none = ConvertWithHeaderPicture(without);
  EXPECT_EQ(none.at("xl/worksheets/sheet1.xml").find("legacyDrawingHF"), std::string::npos);
  EXPECT_FALSE(none.count("xl/drawings/vmlDrawing1.vml"));
}

}  // namespace
}  // namespace kyv::xls_testing

namespace kyv::xls_testing {
namespace {

// A font record: height in twips, option bits (2 italic, 8 strike, 16
// outline, 32 shadow), colour index, weight, script, underline, name.
Bytes FontRec(UInt16 height, UInt16 grbit, UInt16 icv, UInt16 bls, UInt16 sss, UInt8 uls, const std::string& name) {
  Bytes b;
  for (UInt16 v : {height, grbit, icv, bls, sss}) Add16(b, v);
  for (UInt8 v : {uls, UInt8(0), UInt8(0), UInt8(0), static_cast<UInt8>(name.size()), UInt8(0)}) b.push_back(v);
  for (const char c : name) b.push_back(static_cast<UInt8>(c));
  return Rec(0x0031, b);
}

// A TxO over 8-bit text with the given runs (start, font index); the
// closing run entry is added.
Bytes TextWithRuns(const std::string& text, const std::vector<std::pair<UInt16, UInt16>>& runs) {
  Bytes txo;
  Add16(txo, static_cast<UInt16>((1 << 1) | (1 << 4)));
  Add16(txo, 0);
  Append(txo, Zeros(6));
  Add16(txo, static_cast<UInt16>(text.size()));
  Add16(txo, static_cast<UInt16>(8 * (runs.size() + 1)));
  Add16(txo, 0);
  Add16(txo, 0);
  Bytes chars{0};
  for (const char c : text) chars.push_back(static_cast<UInt8>(c));
  Bytes runBytes;
  for (const auto& [ich, ifnt] : runs) {
    Add16(runBytes, ich);
    Add16(runBytes, ifnt);
    Append(runBytes, Zeros(4));
  }
  Add16(runBytes, static_cast<UInt16>(text.size()));
  Append(runBytes, Zeros(6));
  Bytes out = Rec(0x01B6, txo);
  Append(out, Rec(0x003C, chars));
  Append(out, Rec(0x003C, runBytes));
  return out;
}

// A shape with simple properties and complex ones (UTF-16 texts).
Bytes ShapeWithTexts(UInt16 type, const std::vector<std::pair<UInt16, UInt32>>& props,
                     const std::vector<std::pair<UInt16, std::string>>& texts) {
  Bytes sp;
  Add32(sp, 1025);
  Add32(sp, 0x0A00);
  Bytes opt, complex;
  for (const auto& [pid, op] : props) {
    Add16(opt, pid);
    Add32(opt, op);
  }
  for (const auto& [pid, text] : texts) {
    Add16(opt, static_cast<UInt16>(pid | 0x8000));
    Add32(opt, static_cast<UInt32>(text.size() * 2 + 2));
    for (const char c : text) {
      complex.push_back(static_cast<UInt8>(c));
      complex.push_back(0);
    }
    Add16(complex, 0);
  }
  Append(opt, complex);
  return Container(0xF004, {Art(2, type, 0xF00A, sp), Art(3, static_cast<UInt16>(props.size() + texts.size()), 0xF00B, opt),
                            Art(0, 0, 0xF010, Anchor(3, 1, 0, 1, 0, 4, 6, 0)), Art(0, 0, 0xF011, {})});
}

std::string ConvertedDrawing(const Bytes& shape, const Bytes& text) {
  Bytes g = GlobalsHead();
  // File font indexes 6 and 7 (index 4 does not exist).
  Append(g, FontRec(240, 0x0002, 10, 700, 0, 0, "Times"));
  Append(g, FontRec(0, 0x0038, 12, 400, 1, 33, "Mono"));
  Append(g, BoundSheet("S1"));
  Append(g, DrawingGroup());
  Bytes sheet = SheetDrawing({{shape, 6}});
  Append(sheet, text);
  const auto parts = OpenPackage(ConvertXlsToXlsx(ToCfb(MakeStream(g, {sheet}))));
  return parts.count("xl/drawings/drawing1.xml") ? parts.at("xl/drawings/drawing1.xml") : std::string();
}

// Formatting runs become runs with their fonts' properties; text before
// the first run is not shown, a run at the text's end ends the list.
TEST(DrawingMappingTest, TextRunsTakeTheirFonts) {
  const std::string times =
      "<a:rPr lang=\"en-US\" sz=\"1200\" b=\"1\" i=\"1\"><a:solidFill><a:srgbClr val=\"FF0000\"/></a:solidFill>"
      "<a:latin typeface=\"Times\"/></a:rPr>";
  struct Case {
    const char* what;
    std::vector<std::pair<UInt16, UInt16>> runs;
    std::vector<std::string> present, absent;
  };
  const Case cases[] = {
      {"two runs, the second in the missing font 4",
       {{0, 6}, {3, 4}},
       {"<a:r>" + times + "<a:t>Hel</a:t></a:r>", "<a:r><a:rPr lang=\"en-US\"/><a:t>lo</a:t></a:r>"},
       {"<a:t>Hello</a:t>"}},
      {"a first run at 2 drops the start", {{2, 6}}, {"<a:t>llo</a:t>"}, {"<a:t>He", "<a:t>Hello</a:t>"}},
      {"a first run at the end: the text plain", {{5, 6}, {1, 6}}, {"<a:r><a:rPr lang=\"en-US\"/><a:t>Hello</a:t></a:r>"}, {"Times"}},
      {"height 0, outline, shadow, strike, superscript, accounting underline",
       {{0, 7}},
       {"<a:rPr lang=\"en-US\" u=\"sng\" strike=\"sngStrike\" baseline=\"30000\"><a:ln/><a:solidFill>"
        "<a:srgbClr val=\"0000FF\"/></a:solidFill><a:effectLst><a:outerShdw/></a:effectLst><a:latin typeface=\"Mono\"/>"},
       {"sz=\"0\""}},
  };
  const Bytes shape = ShapeRec(202, 1025, {}, Anchor(3, 1, 0, 1, 0, 4, 6, 0));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string drawing = ConvertedDrawing(shape, TextWithRuns("Hello", c.runs));
    for (const auto& p : c.present) EXPECT_NE(drawing.find(p), std::string::npos) << p << "\n" << drawing;
    for (const auto& p : c.absent) EXPECT_EQ(drawing.find(p), std::string::npos) << p << "\n" << drawing;
  }
}

// Body properties from the shape's options: WordArt presets with their
// text from the geometry-text properties, insets, wrap, 3-D and auto-fit
// (which comes before the scene, as the schema orders them).
TEST(DrawingMappingTest, BodyPropertiesAndWordArt) {
  struct Case {
    const char* what;
    Bytes shape;
    bool withText;
    std::vector<std::string> present, absent;
  };
  const Case cases[] = {
      {"plain WordArt, vertical",
       ShapeWithTexts(136, {{0x00FF, (1u << 13) | (1u << 29) | (1u << 5) | (1u << 21)}, {0x00C3, 24u << 16}},
                      {{0x00C0, "Art"}, {0x00C5, "Impact"}}),
       false,
       {"<a:bodyPr vert=\"wordArtVert\" wrap=\"none\" fromWordArt=\"1\"><a:prstTxWarp prst=\"textPlain\"><a:avLst>"
        "<a:gd name=\"adj\" fmla=\"val 50000\"/></a:avLst></a:prstTxWarp>",
        "<a:rPr lang=\"en-US\" sz=\"2400\" b=\"1\">", "<a:latin typeface=\"Impact\"/>", "<a:t>Art</a:t>"},
       {}},
      {"a wave: two guides, no vertical for its type",
       ShapeWithTexts(156, {{0x00FF, (1u << 13) | (1u << 29)}}, {{0x00C0, "Wave"}}), false,
       {"<a:bodyPr wrap=\"none\" fromWordArt=\"1\"><a:prstTxWarp prst=\"textWave1\"><a:avLst><a:gd name=\"adj1\" "
        "fmla=\"val 13005\"/><a:gd name=\"adj2\" fmla=\"val 0\"/>",
        "<a:t>Wave</a:t>"},
       {"wordArtVert"}},
      {"a text-effect type outside the table takes the plain frame", ShapeWithTexts(137, {}, {{0x00C0, "Odd"}}), false,
       {"<a:bodyPr lIns=\"36576\" tIns=\"27432\" rIns=\"36576\" bIns=\"27432\" anchor=\"ctr\"", "<a:t>Odd</a:t>"},
       {"prstTxWarp"}},
      {"insets, square wrap, 3-D without origin and light, auto-fit",
       ShapeWithTexts(202,
                      {{0x0081, 1000}, {0x0082, 2000}, {0x0083, 3000}, {0x0084, 4000}, {0x0085, 0},
                       {0x00BF, (1u << 1) | (1u << 17)}, {0x02BF, (1u << 3) | (1u << 19)}, {0x0285, 100000}},
                      {}),
       true,
       {"<a:bodyPr lIns=\"1000\" tIns=\"2000\" rIns=\"3000\" bIns=\"4000\" wrap=\"square\" anchor=\"t\"",
        "<a:spAutoFit/><a:scene3d><a:camera prst=\"legacyObliqueRight\"/><a:lightRig rig=\"legacyHarsh3\" dir=\"b\"/>"
        "</a:scene3d><a:sp3d extrusionH=\"73000\" prstMaterial=\"legacyMatte\"/>"},
       {}},
      // Shape-fits-text is bit 1 with its use bit 17; bit 4 is select-text.
      {"wrap 1 and auto-fit without its use bit write neither",
       ShapeWithTexts(202, {{0x0085, 1}, {0x00BF, (1u << 1) | (1u << 4) | (1u << 20)}}, {}),
       true, {"<a:bodyPr lIns"}, {"wrap=", "spAutoFit"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string drawing = ConvertedDrawing(c.shape, c.withText ? TextWithRuns("Box", {}) : Bytes());
    for (const auto& p : c.present) EXPECT_NE(drawing.find(p), std::string::npos) << p << "\n" << drawing;
    for (const auto& p : c.absent) EXPECT_EQ(drawing.find(p), std::string::npos) << p << "\n" << drawing;
  }
}

}  // namespace
}  // namespace kyv::xls_testing

namespace kyv::xls_testing {
namespace {

// An object record of the older layout: type, id, options, anchor (from
// column 1 row 2 to column 3 row 5), then the type's colour bytes.
Bytes LegacyObjRec(UInt16 ot, UInt16 id, UInt16 grbit, const Bytes& fields) {
  Bytes b;
  Add32(b, 1);
  for (UInt16 v : {ot, id, grbit, UInt16(1), UInt16(0), UInt16(2), UInt16(0), UInt16(3), UInt16(0), UInt16(5), UInt16(0)})
    Add16(b, v);
  Append(b, Zeros(8));
  Append(b, fields);
  return Rec(0x005D, b);
}

// Lines, rectangles and ovals of old workbooks become preset shapes with
// their anchors, fills and lines; hidden ones and other types are left out.
TEST(DrawingMappingTest, LegacyObjectsBecomePresetShapes) {
  // A line: colour 10, style 1, weight code 2 (stored 1), direction 2.
  const Bytes line = {10, 1, 1, 0, 0, 0, 2, 0};
  struct Case {
    const char* what;
    Bytes record;
    std::vector<std::string> present, absent;
  };
  const Case cases[] = {
      {"a dashed line flipped both ways", LegacyObjRec(1, 7, 0x0600, line),
       {"<xdr:twoCellAnchor editAs=\"absolute\"><xdr:from><xdr:col>1</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>2</xdr:row>",
        "<xdr:cNvPr id=\"7\" name=\"[b2x]\"/>", "<a:xfrm flipH=\"1\" flipV=\"1\"/><a:prstGeom prst=\"line\"><a:avLst/>",
        "<a:noFill/><a:ln w=\"25400\"><a:solidFill><a:srgbClr val=\"FF0000\"/></a:solidFill><a:prstDash val=\"lgDash\"/></a:ln>",
        "<xdr:clientData/>"},
       {}},
      {"an oval filled with its foreground colour", LegacyObjRec(3, 8, 0x0606, {9, 12, 1, 0, 8, 0, 0xFF, 0}),  // weight code 0
       {"editAs=\"twoCell\"", "prst=\"ellipse\"", "<a:solidFill><a:srgbClr val=\"0000FF\"/></a:solidFill><a:ln w=\"3175\">"},
       {"a:xfrm"}},
      {"a rectangle without a line", LegacyObjRec(2, 9, 0x0604, {9, 12, 1, 0, 8, 5, 1, 0}),
       {"editAs=\"oneCell\"", "prst=\"rect\"", "<a:ln><a:noFill/></a:ln>"}, {"prstDash"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes sheet = NumberRec(0, 0, 1);
    Append(sheet, c.record);
    const auto parts = Convert({sheet});
    ASSERT_TRUE(parts.count("xl/drawings/drawing1.xml"));
    const std::string& drawing = parts.at("xl/drawings/drawing1.xml");
    for (const auto& p : c.present) EXPECT_NE(drawing.find(p), std::string::npos) << p << "\n" << drawing;
    for (const auto& p : c.absent) EXPECT_EQ(drawing.find(p), std::string::npos) << p << "\n" << drawing;
    EXPECT_NE(parts.at("xl/worksheets/sheet1.xml").find("<drawing r:id="), std::string::npos);
  }
  // Left out of drawing (bit 8), not visible (bit 10 clear) or of type 4: no drawing.
  for (const Bytes& record : {LegacyObjRec(1, 7, 0x0700, line), LegacyObjRec(1, 7, 0x0200, line), LegacyObjRec(4, 7, 0x0600, line)}) {
    Bytes sheet = NumberRec(0, 0, 1);
    Append(sheet, record);
    EXPECT_FALSE(Convert({sheet}).count("xl/drawings/drawing1.xml"));
  }
}

}  // namespace
}  // namespace kyv::xls_testing

namespace kyv::xls_testing {
namespace {

// Text runs, WordArt properties and old-layout objects cut short or with
// flipped bytes convert, or fail with the translator's exception.
TEST(DrawingMappingTest, DamagedTextRunsWordArtAndOldObjectsConvertOrFailCleanly) {
  Bytes good = SheetDrawing({{ShapeWithTexts(136, {{0x00FF, 0x20002000}}, {{0x00C0, "Art"}, {0x00C5, "Impact"}}), 6},
                             {ShapeRec(202, 1026, {}, Anchor(3, 1, 0, 1, 0, 4, 6, 0)), 6}});
  Append(good, TextWithRuns("Hello", {{0, 6}, {3, 0}, {1, 7}}));
  Append(good, LegacyObjRec(3, 8, 0x0606, {9, 12, 1, 0, 8, 0, 0xFF, 0}));
  auto attempt = [](const Bytes& sheet) {
    try {
      Convert({sheet});
    } catch (const b2x_exception&) {
    }
  };
  attempt(good);
  for (size_t cut = 0; cut < good.size(); cut += 3) attempt(Bytes(good.begin(), good.begin() + static_cast<long>(cut)));
  for (size_t flip = 0; flip < good.size(); ++flip) {
    Bytes bad = good;
    bad[flip] ^= 0xA5;
    attempt(bad);
  }
  // Run counts and starts far past the text.
  Bytes runs = SheetDrawing({{ShapeRec(202, 1026, {}, Anchor(3, 1, 0, 1, 0, 4, 6, 0)), 6}});
  Append(runs, TextWithRuns("Hi", {{0xFFFF, 0xFFFF}, {0, 0xFFFF}, {40000, 3}}));
  attempt(runs);
}

}  // namespace
}  // namespace kyv::xls_testing

namespace kyv::xls_testing {
namespace {

// A note: cell, shown or hidden, object id and author.
Bytes NoteRec(UInt16 row, UInt16 col, bool show, UInt16 id, const std::string& author) {
  Bytes b;
  for (UInt16 v : {row, col, UInt16(show ? 2 : 0), id, static_cast<UInt16>(author.size())}) Add16(b, v);
  b.push_back(0);
  for (const char c : author) b.push_back(static_cast<UInt8>(c));
  b.push_back(0);
  return Rec(0x001C, b);
}

// Cell comments become the sheet's comments part, with their authors and
// texts, and a VML drawing of their boxes that the sheet names; header and
// footer pictures keep a VML drawing of their own.
TEST(DrawingMappingTest, CellCommentsGetTheirCommentsPart) {
  Bytes sheet = NumberRec(0, 0, 1);
  Append(sheet, ObjRec(25, 1));
  Append(sheet, TextWithRuns("Remember", {}));
  Append(sheet, ObjRec(25, 2));
  Append(sheet, TextWithRuns("Check & sign", {}));
  Append(sheet, NoteRec(1, 2, true, 1, "Ann"));
  Append(sheet, NoteRec(4, 0, false, 2, "Bob"));
  Append(sheet, HFPictureRec(0x0001, HeaderPictureDrawing("LH", 1)));
  const auto parts = ConvertWithHeaderPicture(sheet);
  ASSERT_TRUE(parts.count("xl/comments1.xml"));
  const std::string& comments = parts.at("xl/comments1.xml");
  for (const char* piece : {"<authors><author>Ann</author><author>Bob</author></authors>",
                            "<comment ref=\"C2\" authorId=\"0\"><text><r><t xml:space=\"preserve\">Remember</t>",
                            "<comment ref=\"A5\" authorId=\"1\">", "Check &amp; sign"})
    EXPECT_NE(comments.find(piece), std::string::npos) << piece << "\n" << comments;
  const std::string& xml = parts.at("xl/worksheets/sheet1.xml");
  const std::regex legacy("<legacyDrawing r:id=\"(rId[0-9]+)\"/><legacyDrawingHF r:id=\"(rId[0-9]+)\"/>");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(xml, m, legacy)) << xml;
  EXPECT_NE(m[1].str(), m[2].str());
  const std::string& rels = parts.at("xl/worksheets/_rels/sheet1.xml.rels");
  EXPECT_NE(rels.find("relationships/comments\" Target=\"/xl/comments1.xml\""), std::string::npos) << rels;
  EXPECT_NE(parts.at("[Content_Types].xml").find("spreadsheetml.comments+xml"), std::string::npos);
  std::string boxes;
  for (const auto& [name, text] : parts)
    if (name.find("vmlDrawing") != std::string::npos && text.find("ObjectType=\"Note\"") != std::string::npos) boxes = text;
  ASSERT_FALSE(boxes.empty());
  EXPECT_NE(boxes.find("<x:Row>1</x:Row><x:Column>2</x:Column><x:Visible/>"), std::string::npos) << boxes;
  EXPECT_NE(boxes.find("<x:Row>4</x:Row><x:Column>0</x:Column></x:ClientData>"), std::string::npos) << boxes;
  EXPECT_NE(boxes.find("visibility:hidden"), std::string::npos);
}

}  // namespace
}  // namespace kyv::xls_testing

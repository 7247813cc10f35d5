/*
 * Checks the DrawingML that the fill, line, shadow and geometry mappings write for given shape
 * properties. Property lists are encoded as a binary options record and parsed back by Options, so
 * the mappings see the same objects a real drawing gives them. Xml then runs a mapping against an
 * in-memory writer and returns the text, in which Has looks for fragments. Fill, Line and Shadow
 * join these steps for one mapping each. Pictures and cell borders need hand-built records, and
 * pictures also need callbacks in the DrawingEnvironment.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "StructuredStorage/Common/b2x_stream.h"
#include "office_b2x/Common/OfficeDrawing/DrawingRecords.h"
#include "office_b2x/PresentationProcessing/PresentationMLMapping/FillMapping.h"
#include "office_b2x/PresentationProcessing/PresentationMLMapping/LineMapping.h"
#include "office_b2x/PresentationProcessing/PresentationMLMapping/ShadowMapping.h"
#include "office_b2x/PresentationProcessing/PresentationMLMapping/ShapeGeometryMapping.h"
#include "office_b2x/TovalisGlue/b2x_xml.h"

namespace kyv::b2xtranslator::PresentationMLMapping {
namespace {

using Bytes = std::vector<UInt8>;

// One property entry. When complex is not empty it is stored as trailing data and op is ignored;
// an empty complex therefore always means a plain 32-bit value.
struct Prop {
  UInt16 pid;
  UInt32 op;
  Bytes complex = {};
};

void Put16(Bytes& b, UInt32 v) {
  b.push_back(static_cast<UInt8>(v));
  b.push_back(static_cast<UInt8>(v >> 8));
}
void Put32(Bytes& b, UInt32 v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<UInt8>(v >> (8 * i)));
}

// A property table as a shape record holds it: the entries, then the
// complex parts in entry order.
std::shared_ptr<OfficeDrawing::ShapeOptions> Options(const std::vector<Prop>& props) {
  Bytes body, tail;
  for (const Prop& p : props) {
    const bool complex = !p.complex.empty();
    // Bit 0x8000 marks a complex property, and its 32-bit value then holds the length of its data.
    // The data carries no tag of its own, so the reader can find it just by adding up these
    // lengths in entry order.
    Put16(body, p.pid | (complex ? 0x8000 : 0));
    Put32(body, complex ? static_cast<UInt32>(p.complex.size()) : p.op);
    tail.insert(tail.end(), p.complex.begin(), p.complex.end());
  }
  body.insert(body.end(), tail.begin(), tail.end());
  Bytes record;
  // Version 3 goes in the low four bits and the number of properties in the instance above them.
  // The count tells the reader where the 6-byte entries stop and the complex data starts; three
  // properties give 0x33.
  Put16(record, 3 | (static_cast<UInt32>(props.size()) << 4));
  Put16(record, 0xF00B);
  Put32(record, static_cast<UInt32>(body.size()));
  record.insert(record.end(), body.begin(), body.end());
  b2x_streamreader reader(record);
  return std::dynamic_pointer_cast<OfficeDrawing::ShapeOptions>(OfficeDrawing::Record::ReadRecord(reader));
}

// An array property: count, allocated count, element size, elements.
Bytes Array(UInt16 elementSize, const std::vector<UInt32>& words) {
  Bytes b;
  // Derives the element count from the words: six words of four bytes with 8-byte elements give 24
  // / 8 = 3. The elements must fill whole words, so arrays of 16-bit items are put together by
  // hand in the geometry test.
  const UInt16 count = static_cast<UInt16>(words.size() * 4 / elementSize);
  Put16(b, count);
  Put16(b, count);
  Put16(b, elementSize);
  for (UInt32 w : words) Put32(b, w);
  return b;
}

// The mappings write fragments, so they run inside a root element. The writer must be flushed, and
// the stream switched to reading and rewound, before the bytes are fetched; otherwise the text
// would be incomplete or empty.
std::string Xml(const std::function<void(b2x_XmlWriter&)>& write) {
  b2x_streamwriter stream;
  b2x_XmlWriter writer(&stream);
  writer.WriteStartDocument();
  writer.WriteStartElement("a", "root", "http://schemas.openxmlformats.org/drawingml/2006/main");
  write(writer);
  writer.WriteEndElement();
  writer.Flush();
  stream.SwitchToReading();
  stream.setPosition(0);
  const auto bytes = stream.ReadBytes(stream.getLength());
  return std::string(bytes.begin(), bytes.end());
}

bool Has(const std::string& xml, const std::string& part) { return xml.find(part) != std::string::npos; }

TEST(ShapeGeometryMapping, FormatNumber) {
  // The results go into XML attributes: whole numbers lose their fraction, a value next to zero
  // becomes plain "0", and very large ones use an exponent.
  EXPECT_EQ(FormatNumber(0.5), "0.5");
  EXPECT_EQ(FormatNumber(5400000.0), "5400000");
  EXPECT_EQ(FormatNumber(1e-308), "0");
  EXPECT_EQ(FormatNumber(1e20), "1e+20");
  EXPECT_EQ(FormatNumber(0.1), "0.1");
  EXPECT_EQ(FormatNumber(-1800000.0), "-1800000");
}

TEST(ShapeGeometryMapping, PresetAdjustValues) {
  struct Case {
    Int32 type;
    std::vector<Prop> props;
    const char* expected;
  };
  // The expected numbers show two scalings from the 21600 grid. Types 2 and 34 multiply by 4.63,
  // so 3600 gives 16668 and 10800 gives 50004. Type 61 measures from the centre: 1350 - 10800 =
  // -9450 is -43.75 percent of 21600, cut to whole percent as -43000, and 21600 gives 50000. A
  // shape with one adjust value names it "adj", others "adj1" and "adj2".
  const Case cases[] = {
      {1, {}, "<a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom>"},
      {2, {{0x0147, 3600}}, "<a:gd name=\"adj\" fmla=\"val 16668\"/>"},
      {2, {}, "<a:prstGeom prst=\"roundRect\"><a:avLst/></a:prstGeom>"},
      {61, {{0x0147, 1350}}, "<a:gd name=\"adj1\" fmla=\"val -43000\"/></a:avLst>"},
      {61, {{0x0147, 21600}, {0x0148, 1350}}, "<a:gd name=\"adj1\" fmla=\"val 50000\"/><a:gd name=\"adj2\" fmla=\"val -43000\"/>"},
      {34, {{0x0147, 10800}}, "<a:gd name=\"adj1\" fmla=\"val 50004\"/>"},
  };
  for (const Case& c : cases) {
    const auto options = Options(c.props);
    const std::string xml = Xml([&](b2x_XmlWriter& w) { WritePresetGeometry(w, c.type, *options); });
    EXPECT_TRUE(Has(xml, c.expected)) << c.type << ": " << xml;
  }
  // Shape types without a preset name write no geometry.
  const auto none = Options({});
  EXPECT_FALSE(Has(Xml([&](b2x_XmlWriter& w) { WritePresetGeometry(w, 150, *none); }), "prstGeom"));
}

TEST(ShapeGeometryMapping, CustomGeometryFollowsTheSegments) {
  // Move to, line to, line to, close, end over three vertices: the close
  // comes after the last vertex and is not written.
  Bytes segments;
  // A segment is 16 bits wide, so the array header is written directly: five elements, five
  // allocated, two bytes each.
  Put16(segments, 5);
  Put16(segments, 5);
  Put16(segments, 2);
  for (UInt16 s : {0x4000, 0x0001, 0x0001, 0x6001, 0x8000}) Put16(segments, s);
  const Bytes vertices = Array(8, {100, 0, 1100, 0, 1100, 500});
  // Left edge 100 and right edge 1100 give the path width 1000, and with no vertical limits the
  // height falls back to 21600. Path points are shifted by the left edge, so x = 100 becomes 0,
  // while connection sites keep the raw 100.
  const auto options = Options({{0x0140, 100}, {0x0142, 1100}, {0x0145, 0, vertices}, {0x0146, 0, segments}});
  const std::string xml = Xml([&](b2x_XmlWriter& w) { WriteCustomGeometry(w, *options); });
  EXPECT_TRUE(Has(xml, "<a:cxn ang=\"0\"><a:pos x=\"100\" y=\"0\"/></a:cxn>")) << xml;
  EXPECT_TRUE(Has(xml, "<a:path w=\"1000\" h=\"21600\"><a:moveTo><a:pt x=\"0\" y=\"0\"/></a:moveTo>"
                       "<a:lnTo><a:pt x=\"1000\" y=\"0\"/></a:lnTo><a:lnTo><a:pt x=\"1000\" y=\"500\"/></a:lnTo></a:path>"))
      << xml;
  EXPECT_FALSE(Has(xml, "close"));
  // Without vertices the shape is a plain rectangle.
  const auto bare = Options({{0x0146, 0, segments}});
  EXPECT_TRUE(Has(Xml([&](b2x_XmlWriter& w) { WriteCustomGeometry(w, *bare); }), "<a:prstGeom prst=\"rect\">"));
}

std::string Fill(const std::vector<Prop>& props, const DrawingEnvironment& environment = {}) {
  const auto options = Options(props);
  return Xml([&](b2x_XmlWriter& w) { FillMapping(w, environment).Apply(*options); });
}

TEST(FillMapping, FillTypes) {
  struct Case {
    std::vector<Prop> props;
    const char* expected;
  };
  // Colours are stored with red in the lowest byte, so 0x000000FF comes out as ff0000. Gradient
  // angles are 16.16 fixed point and turn the other way from DrawingML: 30 degrees gives (90 - 30)
  // * 60000 = 3600000, and 135 gives -45, wrapped to 315 degrees, 18900000.
  const Case cases[] = {
      {{}, "<a:solidFill><a:srgbClr val=\"FFFFFF\"/></a:solidFill>"},
      {{{0x0181, 0x000000FF}}, "<a:solidFill><a:srgbClr val=\"ff0000\"/></a:solidFill>"},
      {{{0x0180, 1}}, "<a:pattFill><a:fgClr><a:srgbClr val=\"000000\"/></a:fgClr><a:bgClr><a:srgbClr val=\"ffffff\"/>"},
      {{{0x0180, 4}}, "<a:lin ang=\"5400000\" scaled=\"1\"/>"},
      {{{0x0180, 4}, {0x018B, 30u << 16}}, "<a:lin ang=\"3600000\""},
      {{{0x0180, 4}, {0x018B, 135u << 16}}, "<a:lin ang=\"18900000\""},
      {{{0x0180, 5}}, "<a:path path=\"shape\"><a:fillToRect l=\"50000\" t=\"50000\" r=\"50000\" b=\"50000\"/>"},
  };
  for (const Case& c : cases) {
    const std::string xml = Fill(c.props);
    EXPECT_TRUE(Has(xml, c.expected)) << xml;
  }
  // Types 8 and 9 must write no fill element at all, which is different from an explicit empty
  // fill.
  for (UInt32 type : {8u, 9u}) EXPECT_EQ(Fill({{0x0180, type}}).find("Fill"), std::string::npos);
}

TEST(FillMapping, LinearGradientStopsFollowTheFocus) {
  const Prop red{0x0181, 0x0000FF}, blue{0x0183, 0xFF0000};
  // Focus 50 puts the second colour in the middle and repeats the first at both ends.
  const std::string half = Fill({{0x0180, 4}, red, blue, {0x018C, 50}});
  EXPECT_TRUE(Has(half, "<a:gs pos=\"0\"><a:srgbClr val=\"ff0000\"/></a:gs><a:gs pos=\"50000\"><a:srgbClr val=\"0000ff\"/>"
                        "</a:gs><a:gs pos=\"100000\"><a:srgbClr val=\"ff0000\"/></a:gs>"))
      << half;
  // A negative focus swaps the colours: the second one leads at 0 and the first lies at 100 - 30 =
  // 70 percent. The value is stored as the unsigned form of -30, so it has to be read back as
  // signed.
  const std::string back = Fill({{0x0180, 4}, red, blue, {0x018C, static_cast<UInt32>(-30)}});
  EXPECT_TRUE(Has(back, "<a:gs pos=\"0\"><a:srgbClr val=\"0000ff\"/></a:gs><a:gs pos=\"70000\"><a:srgbClr val=\"ff0000\"/>"))
      << back;
  // One colour: the first stop bare even with an opacity, the second shaded.
  const std::string single = Fill({{0x0180, 4}, {0x0182, 0x8000}});
  EXPECT_TRUE(Has(single, "<a:gs pos=\"0\"><a:srgbClr val=\"FFFFFF\"/></a:gs>")) << single;
  EXPECT_TRUE(Has(single, "<a:shade val=\"46275\"/>") || Has(single, "<a:alpha val=\"50000\"/>")) << single;
}

TEST(FillMapping, PathGradientPositions) {
  // Builds a gradient with n stops of 8 bytes, a colour and a position. All positions are 0, so
  // the ones expected below depend on a stop's place in the list and not on the stored data.
  auto stops = [](size_t n) {
    std::vector<UInt32> words;
    for (size_t k = 0; k < n; ++k) {
      words.push_back(static_cast<UInt32>(k));
      words.push_back(0);
    }
    return Fill({{0x0180, 5}, {0x0197, 0, Array(8, words)}});
  };
  const std::string three = stops(3);
  EXPECT_TRUE(Has(three, "pos=\"30000\"") && Has(three, "pos=\"65000\"") && !Has(three, "pos=\"90000\"")) << three;
  const std::string seven = stops(7);
  EXPECT_TRUE(Has(seven, "pos=\"58000\"") && !Has(seven, "pos=\"71000\"")) << seven;
  // Past the ten fixed positions the stops are spread evenly, none lost.
  const std::string twelve = stops(12);
  size_t count = 0;
  // The space in the search text keeps the enclosing gsLst element from being counted as a stop.
  for (size_t at = twelve.find("<a:gs "); at != std::string::npos; at = twelve.find("<a:gs ", at + 1)) ++count;
  EXPECT_EQ(count, 12u) << twelve;
  EXPECT_TRUE(Has(twelve, "pos=\"100000\"")) << twelve;
}

TEST(FillMapping, PictureFillsBecomeImageParts) {
  Bytes png = {0x89, 'P', 'N', 'G'};
  auto blip = [&]() {
    // A bitmap blip has 17 bytes ahead of the picture data. The image handed on must equal the PNG
    // bytes exactly, so these must be stripped.
    Bytes body(17, 0);
    body.insert(body.end(), png.begin(), png.end());
    Bytes record;
    Put16(record, 0x6E0 << 4);
    Put16(record, 0xF01E);
    Put32(record, static_cast<UInt32>(body.size()));
    record.insert(record.end(), body.begin(), body.end());
    b2x_streamreader reader(record);
    return OfficeDrawing::Record::ReadRecord(reader);
  }();
  ASSERT_NE(blip, nullptr);
  std::vector<Bytes> added;
  DrawingEnvironment environment;
  // Stands in for the picture store, holding a blip at index 1 and giving null for any other
  // index.
  environment.blipByIndex = [&](UInt32 index) { return index == 1 ? blip : nullptr; };
  environment.addImage = [&](const Bytes& bytes, Int32) {
    added.push_back(bytes);
    return std::string("rId7");
  };
  const std::string faded = Fill({{0x0180, 3}, {0x0186, 1}, {0x0182, 0x8000}}, environment);
  EXPECT_TRUE(Has(faded, "<a:blip r:embed=\"rId7\"><a:alphaModFix amt=\"50000\"/></a:blip>")) << faded;
  EXPECT_TRUE(Has(faded, "<a:stretch><a:fillRect/></a:stretch>"));
  // Checked before the tiled fill runs, because that fill adds an image through the same callback.
  ASSERT_EQ(added.size(), 1u);
  EXPECT_EQ(added[0], png);
  // Type 2 tiles where type 3 stretches. The picture index comes from property 0x0104 here instead
  // of 0x0186, and without an opacity property no alphaModFix may appear.
  const std::string tiled = Fill({{0x0180, 2}, {0x0104, 1}}, environment);
  EXPECT_TRUE(Has(tiled, "<a:tile tx=\"0\" ty=\"0\" sx=\"100000\" sy=\"100000\" flip=\"none\" algn=\"tl\"/>")) << tiled;
  EXPECT_FALSE(Has(tiled, "alphaModFix"));
  // A blip the store does not hold writes no fill at all.
  EXPECT_FALSE(Has(Fill({{0x0180, 3}, {0x0186, 2}}, environment), "blipFill"));
}

// Goes through WriteShapeProperties, so fill and outline are both written. That is why the tests
// below can check how shape type and the placeholder flag affect the fill.
std::string Line(const std::vector<Prop>& props, Int32 type = 1, bool placeholder = false) {
  const auto options = Options(props);
  return Xml([&](b2x_XmlWriter& w) { WriteShapeProperties(w, DrawingEnvironment{}, *options, type, placeholder); });
}

TEST(LineMapping, OutlineRules) {
  // A flag in property 0x01FF takes two bits sixteen apart: the lower is the value, the upper says
  // whether the value is given. Bit 19 without bit 3 is therefore an explicit "no line", which
  // must win over the line colour set beside it.
  const UInt32 useLineOff = 1u << 19;           // fUseLine set, fLine clear
  const UInt32 lineOnly = 1u << 3;              // fLine set, fUseLine clear
  const std::string off = Line({{0x01FF, useLineOff}, {0x01C0, 0x0000FF}});
  EXPECT_TRUE(Has(off, "<a:ln/>")) << off;
  EXPECT_TRUE(Has(Line({{0x01C4, 0}, {0x01FF, lineOnly}}), "<a:ln><a:solidFill><a:srgbClr val=\"000000\"/>"));
  // The expected text runs to the closing tag, so it also proves what is left out: arrowhead 0 in
  // 0x01D1 writes no tail end, and line type 2 writes no solid fill.
  const std::string dashed = Line({{0x01C4, 2}, {0x01CB, 12700}, {0x01CE, 6}, {0x01D7, 3}, {0x01D0, 7}, {0x01D1, 0}});
  EXPECT_TRUE(Has(dashed, "<a:ln w=\"12700\"><a:prstDash val=\"dash\"/><a:headEnd type=\"triangle\" w=\"med\" len=\"med\"/></a:ln>"))
      << dashed;
  // A text box keeps no fill of its own colour; other shapes do.
  EXPECT_FALSE(Has(Line({{0x0181, 0xFF}}, 202), "solidFill"));
  EXPECT_TRUE(Has(Line({{0x0181, 0xFF}}, 1), "<a:solidFill><a:srgbClr val=\"ff0000\"/></a:solidFill>"));
  EXPECT_FALSE(Has(Line({{0x0181, 0xFF}}, 1, true), "solidFill"));
  // Text-effect shapes write nothing at all.
  EXPECT_EQ(Line({{0x0181, 0xFF}}, 136).find("ln"), std::string::npos);
}

TEST(LineMapping, CellBorders) {
  // Without a border shape the side must be written as an explicit noFill, so that no line is
  // drawn there.
  const auto none = Xml([&](b2x_XmlWriter& w) { WriteCellBorderLine(w, {}, nullptr, nullptr); });
  EXPECT_TRUE(Has(none, "<a:noFill/>"));
  // A border line shape whose options lack the line flags takes its colour
  // from the fallback options; absent arrowheads are written as "none".
  Bytes shape;
  const auto table = Options({{0x01CB, 9525}});
  Bytes body;
  {
    // The options record is needed as raw bytes to nest in the shape container, so it is built by
    // hand. Its length is 6: one entry with a 16-bit id and a 32-bit value.
    Bytes record;
    Put16(record, 3 | (1 << 4));
    Put16(record, 0xF00B);
    Put32(record, 6);
    Put16(record, 0x01CB);
    Put32(record, 9525);
    body = record;
  }
  Put16(shape, 0xF);
  Put16(shape, 0xF004);
  Put32(shape, static_cast<UInt32>(body.size()));
  shape.insert(shape.end(), body.begin(), body.end());
  b2x_streamreader reader(shape);
  auto container = std::dynamic_pointer_cast<OfficeDrawing::ShapeContainer>(OfficeDrawing::Record::ReadRecord(reader));
  ASSERT_NE(container, nullptr);
  // Both line bits are set here, so the fallback's flags count as given. The result mixes the two
  // sources: width 9525 from the shape itself, green from the fallback.
  const auto fallback = Options({{0x01FF, (1u << 3) | (1u << 19)}, {0x01C0, 0x00FF00}});
  const auto xml = Xml([&](b2x_XmlWriter& w) { WriteCellBorderLine(w, {}, container.get(), fallback.get()); });
  EXPECT_TRUE(Has(xml, "w=\"9525\" cmpd=\"sng\" algn=\"ctr\"><a:solidFill><a:srgbClr val=\"00ff00\"/></a:solidFill><a:round/>"
                       "<a:headEnd type=\"none\" w=\"med\" len=\"med\"/><a:tailEnd type=\"none\" w=\"med\" len=\"med\"/>"))
      << xml;
}

std::string Shadow(const std::vector<Prop>& props) {
  const auto options = Options(props);
  return Xml([&](b2x_XmlWriter& w) { ShadowMapping(w, DrawingEnvironment{}).Apply(*options); });
}

TEST(ShadowMapping, ShadowTypes) {
  struct Case {
    std::vector<Prop> props;
    const char* expected;
  };
  // The expected distances fit offsets measured in 1/576 inch, or 1587.5 EMU, with the length
  // rounded. The default 25400 by 25400 is 16 by 16 units, length 22.6, rounded to 23, which gives
  // 36512. With 12700 across it is 8 by 16, length 17.9, rounded to 18, which gives 28575. A
  // negative horizontal offset turns the direction from 45 to 135 degrees, 8100000. The scale
  // 0xFFFF0000 is -1.0 in 16.16 fixed point, and setting 0x020A to 1 halves it.
  const Case cases[] = {
      {{}, "<a:effectLst><a:outerShdw dist=\"36512\" dir=\"2700000\" algn=\"ctr\"><a:srgbClr val=\"808080\"/>"},
      {{{0x0200, 2}}, "<a:outerShdw algn=\"b\" sy=\"50000\">"},
      {{{0x0205, static_cast<UInt32>(-25400)}, {0x0206, 25400}}, "dist=\"36512\" dir=\"8100000\""},
      {{{0x0200, 5}, {0x0205, 12700}}, "<a:prstShdw prst=\"shdw17\" dist=\"28575\" dir=\"2700000\"><a:srgbClr val=\"000000\"/>"},
      {{{0x0200, 5}, {0x0205, 100}}, "prst=\"shdw18\""},
      {{{0x0200, 1}}, "<a:prstShdw prst=\"shdw13\"><a:srgbClr val=\"808080\"/>"},
      {{{0x0200, 2}, {0x020C, 0xFFFF0000u}, {0x020A, 1}}, "sy=\"-50000\""},
      {{{0x0200, 2}, {0x020C, 0xFFFF0000u}}, "sy=\"-100000\""},
  };
  for (const Case& c : cases) {
    const std::string xml = Shadow(c.props);
    EXPECT_TRUE(Has(xml, c.expected)) << xml;
  }
  // These shadow types must write no effect list at all.
  for (UInt32 type : {3u, 4u, 6u}) EXPECT_FALSE(Has(Shadow({{0x0200, type}}), "effectLst"));
}

TEST(FillMapping, DibPicturesBecomeBmpFiles) {
  // A one-pixel 24-bit bitmap without its file header.
  Bytes dib;
  // The header is 40 bytes: three words, two 16-bit values for planes and bit depth, then six
  // words. The single pixel takes three bytes and is padded to a four-byte row, so the bitmap is
  // 44 bytes long.
  for (UInt32 v : {40u, 1u, 1u}) Put32(dib, v);
  Put16(dib, 1);
  Put16(dib, 24);
  for (UInt32 v : {0u, 4u, 0u, 0u, 0u, 0u}) Put32(dib, v);
  Put32(dib, 0x00FF0000);
  Bytes body(17, 0);
  body.insert(body.end(), dib.begin(), dib.end());
  Bytes record;
  Put16(record, 0x7A8 << 4);
  Put16(record, 0xF01F);
  Put32(record, static_cast<UInt32>(body.size()));
  record.insert(record.end(), body.begin(), body.end());
  b2x_streamreader reader(record);
  const auto blip = OfficeDrawing::Record::ReadRecord(reader);
  ASSERT_NE(blip, nullptr);
  // Starts at -1 so that the 0 expected at the end must have been set by BlipBytes.
  Int32 type = -1;
  const Bytes bmp = FillMapping::BlipBytes(*blip, type);
  ASSERT_EQ(bmp.size(), 14 + dib.size());
  EXPECT_EQ(bmp[0], 'B');
  EXPECT_EQ(bmp[1], 'M');
  // The file size 14 + 44 = 58 fits in one byte, so comparing the low byte of the size field is
  // enough here.
  EXPECT_EQ(bmp[2], 14 + dib.size());
  EXPECT_EQ(bmp[10], 54);  // pixels right after the two headers
  EXPECT_TRUE(std::equal(dib.begin(), dib.end(), bmp.begin() + 14));
  EXPECT_EQ(type, 0);
}

}  // namespace
}  // namespace kyv::b2xtranslator::PresentationMLMapping

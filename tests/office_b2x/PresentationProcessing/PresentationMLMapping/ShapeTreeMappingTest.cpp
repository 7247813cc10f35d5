/*
 * Builds binary presentation records in memory, runs the whole conversion on them and looks for
 * fragments of the XML it writes. Small record makers are nested into shapes and groups,
 * SlideWithShapes wraps those in a slide's drawing, and ConvertedSlide adds a master and a
 * document and returns the first slide's XML. Tests that need another document, another part of
 * the package or a second master assemble the deck themselves with PptBuilder. There each Put
 * comes first, because Edit lists the values Put returned, and the stream is taken after Edit. No
 * state is shared between tests.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "StructuredStorage/Common/b2x_exception.h"
#include "office_b2x/PresentationProcessing/PptFileFormat/PptTestKit.h"
#include "office_b2x/PresentationProcessing/PptToPptx.h"
#include "office_b2x/PresentationProcessing/PresentationMLMapping/TextBodyProperties.h"
#include "office_b2x/TovalisGlue/b2x_zip.h"

namespace kyv::ppt_testing {
namespace {

// Gives an empty string both for an entry that is not in the package and for one with no bytes, so
// an empty result alone does not tell the two apart. The reader works on a pointer to the source,
// which therefore has to outlive it.
std::string Entry(const std::vector<UInt8>& zip, const std::string& name) {
  b2x_streamreader source(zip);
  b2x_ZipReader reader(&source);
  auto entry = reader.OpenEntry(name);
  if (!entry) return {};
  const auto bytes = entry->ReadBytes(static_cast<Int32>(entry->getLength()));
  return std::string(bytes.begin(), bytes.end());
}

// The cast to UInt16 keeps the two's complement bits, so a negative coordinate is stored as the
// format expects.
Bytes I16s(std::initializer_list<Int16> values) {
  Bytes b;
  for (Int16 v : values) Append16(b, static_cast<UInt16>(v));
  return b;
}

// The shape type travels in the record header's instance field, not in the body, which holds just
// the id and the flags. Among the flags used here, 0x1 marks a group, 0x2 a child, 0x40 a
// horizontal flip and 0x100 a connector.
Bytes ShapeRec(UInt32 spid, UInt32 flags, UInt16 type) { return Rec(0xF00A, U32s({spid, flags}), type, 2); }
// The order is top, left, right, bottom, unlike the left, top, right, bottom of the child anchor
// below. Swapping the two gives a valid record with the wrong box.
Bytes Anchor(Int16 top, Int16 left, Int16 right, Int16 bottom) { return Rec(0xF010, I16s({top, left, right, bottom})); }
// A box in the coordinates of the enclosing group, written as four 32-bit values. A shape outside
// a nested group uses Anchor instead, which is in master units.
Bytes ChildAnchorRec(Int32 l, Int32 t, Int32 r, Int32 b) {
  return Rec(0xF00F, U32s({static_cast<UInt32>(l), static_cast<UInt32>(t), static_cast<UInt32>(r), static_cast<UInt32>(b)}));
}
// Sets the coordinate system the group's children are placed in. It says nothing of where the
// group itself lies; that comes from the anchor in the same shape container.
Bytes GroupShapeRec(Int32 l, Int32 t, Int32 r, Int32 b) {
  return Rec(0xF009, U32s({static_cast<UInt32>(l), static_cast<UInt32>(t), static_cast<UInt32>(r), static_cast<UInt32>(b)}));
}
// Each entry is six bytes, a 16-bit id and a 32-bit operand, and the header's instance must hold
// the number of entries. Properties with data behind the entries do not fit this helper, so tests
// that need them build the record by hand.
Bytes Props(std::initializer_list<std::pair<UInt16, UInt32>> props) {
  Bytes body;
  for (const auto& [pid, op] : props) {
    Append16(body, pid);
    Append32(body, op);
  }
  return Rec(0xF00B, body, static_cast<UInt16>(props.size()), 3);
}
// Version 0xF in the header is what marks a record as a container. The children are joined in the
// given order, which the tests rely on when they check ids.
Bytes Container(UInt16 type, const std::vector<Bytes>& children) {
  Bytes body;
  for (const Bytes& c : children) body.insert(body.end(), c.begin(), c.end());
  return Rec(type, body, 0, 0xF);
}
Bytes ShapeBox(const std::vector<Bytes>& children) { return Container(0xF004, children); }
Bytes Group(const std::vector<Bytes>& children) { return Container(0xF003, children); }
Bytes Textbox(const std::vector<Bytes>& records) { return Container(0xF00D, records); }
Bytes ClientDataRec(const std::vector<Bytes>& records) { return Container(0xF011, records); }
// The position is what ends up as the placeholder's idx, with -1 for none. Two zero bytes fill the
// body up to eight.
Bytes Placeholder(Int32 position, UInt8 placement, UInt8 size) {
  Bytes body = U32s({static_cast<UInt32>(position)});
  body.push_back(placement);
  body.push_back(size);
  body.push_back(0);
  body.push_back(0);
  return Rec(0x0BC3, body);
}

// A slide whose drawing's top group holds the given records.
Bytes SlideWithShapes(const std::vector<Bytes>& shapes, const std::vector<Bytes>& extra = {}) {
  // The first container describes the top group itself, with flag 0x4 marking it as the top one.
  // The given shapes must come after it, since a group's first container is taken as its own.
  std::vector<Bytes> group = {ShapeBox({GroupShapeRec(0, 0, 0, 0), ShapeRec(1024, 0x5, 0)})};
  group.insert(group.end(), shapes.begin(), shapes.end());
  // The extra records go behind the top group but inside the drawing container, which is where the
  // connector rules belong.
  std::vector<Bytes> drawing = {Rec(0xF008, U32s({2, 1025})), Group(group)};
  drawing.insert(drawing.end(), extra.begin(), extra.end());
  // 0x80000000 is the master id that the decks in these tests give to their first master. A slide
  // made here needs a document that lists that same id.
  return Box(0x03EE, {SlideAtomRec(16, 0x80000000u), Container(0x040C, {Container(0xF002, drawing)})});
}

// Builds the smallest deck the tests need: one master, one slide and a document. The slide's text
// list holds a single text, "Listed title", at index 0, which a shape can name by reference.
std::string ConvertedSlide(const Bytes& slideRecord) {
  PptBuilder b;
  const UInt32 master = b.Put(Box(0x03F8, {SlideAtomRec(0, 0)}));
  const UInt32 slide = b.Put(slideRecord);
  // Instance 1 of the list holds the masters and instance 0 the slides. The first argument of
  // SlidePersist is the number of the object in the edit's table, the second the id by which other
  // records name it.
  const UInt32 doc = b.Put(Box(0x03E8, {DocAtom(), Box(0x0FF0, {SlidePersist(1, 0x80000000u)}, 1),
                                        Box(0x0FF0, {SlidePersist(2, 256), TextHeader(0), TextChars(u"Listed title")}, 0)}));
  // Objects are numbered from 1 in the order listed: master 1, slide 2, document 3. The
  // SlidePersist entries and the 3 that names the document depend on this order, so a new object
  // is best added at the end.
  const UInt32 edit = b.Edit({{1, {master, slide, doc}}}, 3, 0);
  return Entry(b2xtranslator::ConvertPptToPptx(Compound(CurrentUserStream(edit), b.Stream())), "ppt/slides/slide1.xml");
}

bool Has(const std::string& xml, const std::string& part) { return xml.find(part) != std::string::npos; }

TEST(ShapeTreeMapping, TopGroupAloneWritesOnlyTheTreeProperties) {
  const std::string xml = ConvertedSlide(SlideWithShapes({}));
  EXPECT_TRUE(Has(xml, "<p:nvGrpSpPr><p:cNvPr id=\"1\" name=\"\"/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr><p:grpSpPr><a:xfrm>"
                       "<a:off x=\"0\" y=\"0\"/><a:ext cx=\"0\" cy=\"0\"/><a:chOff x=\"0\" y=\"0\"/><a:chExt cx=\"0\" cy=\"0\"/>"))
      << xml;
  // The slide list text no shape names is kept in a box of its own.
  EXPECT_TRUE(Has(xml, "<a:t>Listed title</a:t>")) << xml;
  // The top group is the shape tree itself and must not appear a second time as a group inside it.
  EXPECT_FALSE(Has(xml, "<p:grpSp>"));
}

TEST(ShapeTreeMapping, GroupsAndTransforms) {
  // A nested group placed by its client anchor, holding a shape rotated by
  // 90 degrees and one flipped and rotated by 30 degrees in child units.
  const Bytes nested = Group({ShapeBox({GroupShapeRec(0, 0, 400, 200), ShapeRec(1030, 0x3, 0), Anchor(100, 200, 776, 388)}),
                              ShapeBox({ShapeRec(1031, 0x2 | 0xA00, 1), Props({{0x0004, 90u << 16}}),
                                        ChildAnchorRec(0, 0, 200, 100)}),
                              ShapeBox({ShapeRec(1032, 0x2 | 0x40 | 0xA00, 1), Props({{0x0004, 30u << 16}}),
                                        ChildAnchorRec(0, 0, 10, 10)})});
  // This group has no shapes of its own. It is there to show which id a group gets after a sibling
  // with children.
  const Bytes second = Group({ShapeBox({ShapeRec(1040, 0x3, 0), Anchor(0, 0, 10, 10)})});
  const std::string xml = ConvertedSlide(SlideWithShapes({nested, second}));
  EXPECT_TRUE(Has(xml, "<p:grpSp><p:nvGrpSpPr><p:cNvPr id=\"2\" name=\"\"/>")) << xml;
  // The anchor is top 100, left 200, right 776, bottom 388. At 1587.5 EMU per unit, left becomes
  // 317500, top 158750, the width of 576 becomes 914400 and the height of 288 becomes 457200. The
  // child extent stays 400 by 200, in the group's own units.
  EXPECT_TRUE(Has(xml, "<a:off x=\"317500\" y=\"158750\"/><a:ext cx=\"914400\" cy=\"457200\"/><a:chOff x=\"0\" y=\"0\"/>"
                       "<a:chExt cx=\"400\" cy=\"200\"/>"))
      << xml;
  // At 90 degrees the stored box is that of the turned shape, so width and height are swapped
  // around the same centre. The box 0, 0, 200, 100 has its centre at 100, 50; an extent of 100 by
  // 200 around it starts at 50, -50. The angle is 90 times 60000.
  EXPECT_TRUE(Has(xml, "<a:xfrm rot=\"5400000\"><a:off x=\"50\" y=\"-50\"/><a:ext cx=\"100\" cy=\"200\"/></a:xfrm>")) << xml;
  // A flip in one direction reverses the sense of rotation, so 30 degrees is written as -30 times
  // 60000.
  EXPECT_TRUE(Has(xml, "<a:xfrm rot=\"-1800000\" flipH=\"1\">")) << xml;
  // The second group's pseudo id comes after the shapes numbered so far.
  EXPECT_TRUE(Has(xml, "<p:grpSp><p:nvGrpSpPr><p:cNvPr id=\"5\"")) << xml;
  // The group's own container is no shape of the group.
  EXPECT_FALSE(Has(xml, "<a:off x=\"200\" y=\"100\"/>")) << xml;
}

TEST(ShapeTreeMapping, ConnectorsNameTheShapesTheyJoin) {
  // The rule names shape 1050 before it is written: it keeps that id.
  const Bytes solver = Container(0xF005, {Rec(0xF012, U32s({1, 1050, 1051, 1052, 2, 3}))});
  // The connector stands first in the drawing, before the shape it starts from, and shape 1051 is
  // not drawn at all. Both ends still need an id when the connector is written.
  const Bytes connector = ShapeBox({ShapeRec(1052, 0x2 | 0x100 | 0xA00, 32), Anchor(0, 0, 100, 0)});
  const Bytes first = ShapeBox({ShapeRec(1050, 0xA00, 1), Anchor(0, 0, 10, 10)});
  // Carries the connector flag, but the solver has no rule for it.
  const Bytes loose = ShapeBox({ShapeRec(1053, 0x100 | 0xA00, 32), Anchor(0, 0, 10, 0)});
  // Ids are given on first use, after 1 for the tree: 1050 gets 2, 1051 gets 3, the connector 1052
  // gets 4 and the loose connector 5.
  const std::string xml = ConvertedSlide(SlideWithShapes({connector, first, loose}, {solver}));
  // The ends are numbered before the connector itself.
  EXPECT_TRUE(Has(xml, "<p:cxnSp><p:nvCxnSpPr><p:cNvPr id=\"4\" name=\"\"/><p:cNvCxnSpPr><a:stCxn id=\"2\" idx=\"2\"/>"
                       "<a:endCxn id=\"3\" idx=\"3\"/></p:cNvCxnSpPr>"))
      << xml;
  // Shape 1050 is written after the connector and must reuse the 2 it was given there, or the
  // connection would point at nothing.
  EXPECT_TRUE(Has(xml, "<p:sp><p:nvSpPr><p:cNvPr id=\"2\" name=\"\"/>")) << xml;
  // No rule: the connector ends stay unconnected, and it gets no text body.
  EXPECT_TRUE(Has(xml, "<p:cNvPr id=\"5\" name=\"\"/><p:cNvCxnSpPr/>")) << xml;
  EXPECT_TRUE(Has(xml, "<a:prstGeom prst=\"straightConnector1\">")) << xml;
}

TEST(ShapeTreeMapping, PlaceholdersAndText) {
  // Placement 14 becomes type "body", size 1 becomes "half" and position 3 the idx. The text box
  // holds no text, only a reference to entry 0 of the slide's text list.
  const Bytes body = ShapeBox({ShapeRec(1060, 0xA00, 1), Anchor(0, 0, 100, 100),
                               ClientDataRec({Placeholder(3, 14, 1)}), Textbox({Rec(0x0F9E, U32s({0}))})});
  // Placement 19 and size 0 are expected to write neither a type nor a size, so only the idx is
  // left.
  const Bytes object = ShapeBox({ShapeRec(1061, 0xA00, 1), ClientDataRec({Placeholder(1, 19, 0)})});
  // With position -1 the idx goes too, which leaves an element without attributes.
  const Bytes picture = ShapeBox({ShapeRec(1062, 0xA00, 1), ClientDataRec({Placeholder(-1, 26, 0)})});
  const std::string xml = ConvertedSlide(SlideWithShapes({body, object, picture}));
  EXPECT_TRUE(Has(xml, "<p:ph type=\"body\" sz=\"half\" idx=\"3\"/>")) << xml;
  EXPECT_TRUE(Has(xml, "<p:ph idx=\"1\"/>")) << xml;
  EXPECT_TRUE(Has(xml, "<p:ph/>")) << xml;
  // The text the body placeholder names is written once, in that shape.
  const size_t first = xml.find("Listed title");
  ASSERT_NE(first, std::string::npos) << xml;
  EXPECT_EQ(xml.find("Listed title", first + 1), std::string::npos) << xml;
  // Coming before the second placeholder puts the text in the body shape. The single match above
  // shows that no extra box was added for it.
  EXPECT_LT(first, xml.find("<p:ph idx=\"1\"/>"));
}

TEST(ShapeTreeMapping, TextRunsSplitAtClickRanges) {
  // The range 3 to 5 excludes its end, so it covers the characters "3" and "4". Ten characters
  // with one style must therefore come out as three runs: 012, 34 and 56789.
  const Bytes text = Textbox({TextHeader(4), TextChars(u"0123456789"),
                              Rec(0x0FF2, Rec(0x0FF3, U32s({0, 0, 0, 0}))),
                              Rec(0x0FDF, U32s({3, 5}))});
  const std::string xml =
      ConvertedSlide(SlideWithShapes({ShapeBox({ShapeRec(1070, 0xA00, 202), Anchor(0, 0, 100, 100), text})}));
  EXPECT_TRUE(Has(xml, "<a:t>012</a:t>")) << xml;
  EXPECT_TRUE(Has(xml, "<a:t>34</a:t>")) << xml;
  EXPECT_TRUE(Has(xml, "<a:t>56789</a:t>")) << xml;
}

TEST(ShapeTreeMapping, DeepDrawingsAreCutAtTheNestingLimit) {
  Bytes nested = ShapeBox({ShapeRec(1100, 0xA00, 1)});
  // Each pass wraps the result of the last one, so the loop gives 200 groups inside one another
  // with the plain shape innermost.
  for (int i = 0; i < 200; ++i) nested = Group({ShapeBox({ShapeRec(1200 + i, 0x3, 0)}), nested});
  const std::string deep = ConvertedSlide(SlideWithShapes({nested}));
  size_t groups = 0;
  // Stepping on by one character from each match is enough to find the next one, and the loop ends
  // when find returns npos.
  for (size_t at = deep.find("<p:grpSp>"); at != std::string::npos; at = deep.find("<p:grpSp>", at + 1)) ++groups;
  // Both bounds matter: cutting the drawing must not drop it altogether, and no more than 64
  // groups may be written.
  EXPECT_GT(groups, 0u);
  EXPECT_LE(groups, 64u);
  // Well within the limit the same structure converts.
  Bytes shallow = ShapeBox({ShapeRec(1100, 0xA00, 1)});
  // Ten levels show that the nesting itself converts and that the limit is what shortened the deep
  // drawing.
  for (int i = 0; i < 10; ++i) shallow = Group({ShapeBox({ShapeRec(1200 + i, 0x3, 0)}), shallow});
  EXPECT_TRUE(Has(ConvertedSlide(SlideWithShapes({shallow})), "<p:grpSp>"));
}

// Style runs of a text: paragraph runs (count, level, masks, fields) then
// character runs (count, masks, fields).
struct StyleBuilder {
  // Kept apart because the record needs the paragraph runs complete before the first character
  // run. Calls may therefore be made in either order.
  Bytes paragraphs, characters;
  // The masks say which fields follow, and the fields must be given in the format's order, which
  // is not the order of the mask bits. The counts of the runs add up to the text length plus one
  // for the closing paragraph mark: "ab\rcd" has 5 characters and takes 3 + 3.
  StyleBuilder& Paragraph(UInt32 count, UInt32 masks, std::initializer_list<UInt16> fields, UInt16 level = 0) {
    Append32(paragraphs, count);
    Append16(paragraphs, level);
    Append32(paragraphs, masks);
    for (UInt16 f : fields) Append16(paragraphs, f);
    return *this;
  }
  // Follows the same counting as Paragraph, but has no level. A bit in the masks without its
  // field, or the reverse, would shift the reading of the runs behind it.
  StyleBuilder& Character(UInt32 count, UInt32 masks, std::initializer_list<UInt16> fields) {
    Append32(characters, count);
    Append32(characters, masks);
    for (UInt16 f : fields) Append16(characters, f);
    return *this;
  }
  // Works on a copy, so the builder is left unchanged and can give the record again.
  Bytes Record() const {
    Bytes body = paragraphs;
    body.insert(body.end(), characters.begin(), characters.end());
    return Rec(0x0FA1, body);
  }
};

// Puts the records into the text box of a single shape, so whatever style or field records a test
// adds apply to the text record before them.
std::string SlideWithText(const std::vector<Bytes>& textRecords) {
  return ConvertedSlide(SlideWithShapes({ShapeBox({ShapeRec(1080, 0xA00, 202), Anchor(0, 0, 100, 100), Textbox(textRecords)})}));
}

TEST(TextMapping, ParagraphProperties) {
  StyleBuilder style;
  // Margin 576 and indent 0, line spacing -100; then a bullet coloured
  // (255, 0, 16) by value, with no character or font of its own.
  style.Paragraph(3, 0x100 | 0x400 | 0x1000, {static_cast<UInt16>(-100), 576, 0})
      .Paragraph(3, 0x1 | 0x20, {1, 0x00FF, 0xFE10})
      .Character(6, 0, {});
  // In the second run the colour takes two fields, 0x00FF and 0xFE10. Stored low byte first they
  // read FF 00 10 FE: red, green, blue, and the marker for a colour given by value.
  const std::string xml = SlideWithText({TextHeader(4), TextChars(u"ab\rcd"), style.Record()});
  // The stored indent is measured from the text box's edge, the written one from the margin: 0 -
  // 576 gives -914400. A negative spacing is an absolute distance: 100 units are 12.5 points, of
  // which the 12 whole points are written as 1200 hundredths.
  EXPECT_TRUE(Has(xml, "<a:pPr marL=\"914400\" indent=\"-914400\"><a:lnSpc><a:spcPts val=\"1200\"/></a:lnSpc></a:pPr>")) << xml;
  EXPECT_TRUE(Has(xml, "<a:buClr><a:srgbClr val=\"ff0010\"/></a:buClr><a:buChar char=\"\xE2\x80\xA2\"/>")) << xml;
}

TEST(TextMapping, FieldsKeepTheRunsOverTheirText) {
  // "A", a slide number field, "BC": bold over the first two characters,
  // italic over the rest. The field stays between "A" and "BC", in the
  // paragraph and look of its character; "B" stays italic.
  StyleBuilder style;
  // The asterisk in the text only holds the field's place at offset 1. It falls in the first run,
  // characters 0 and 1, so the field must come out bold. The counts 2 + 3 cover the four
  // characters and the closing mark.
  style.Paragraph(5, 0, {}).Character(2, 0x1, {0x1}).Character(3, 0x2, {0x2});
  const std::string xml = SlideWithText({TextHeader(4), TextChars(u"A*BC"), style.Record(), Rec(0x0FD8, U32s({1}))});
  EXPECT_TRUE(Has(xml, "b=\"1\" kern=\"1200\"/><a:t>A</a:t></a:r><a:fld id=\"{18109A10-03E4-4BE3-B6BB-0FCEF851AF87}\" "
                       "type=\"slidenum\"><a:rPr lang=\"en-US\" b=\"1\" kern=\"1200\"/><a:t>&lt;#&gt;</a:t></a:fld>"
                       "<a:r><a:rPr lang=\"en-US\" i=\"1\" kern=\"1200\"/><a:t>BC</a:t>"))
      << xml;
  // The placeholder character itself must be replaced by the field, not written next to it.
  EXPECT_FALSE(Has(xml, "*"));
  // A date field at the end of a footer's text follows the text.
  const std::string dated = SlideWithText({TextHeader(4), TextChars(u"On *"), Rec(0x0FF7, U32s({3, 0}))});
  // The searches run from the text onwards, so a date field elsewhere on the slide before it could
  // not satisfy the test.
  const size_t on = dated.find("<a:t>On </a:t>");
  ASSERT_NE(on, std::string::npos) << dated;
  const size_t field = dated.find("type=\"datetime1\"", on);
  ASSERT_NE(field, std::string::npos) << dated;
  // The next paragraph end is the same one for the text and for the field, which shows that both
  // stand in one paragraph.
  EXPECT_EQ(dated.find("</a:p>", on), dated.find("</a:p>", field)) << dated;
}

TEST(TextMapping, RunsThatTurnBoldOffSaySoOverTheirMaster) {
  // "ab" says bold off, "cd" says italic on and nothing of bold: only the
  // first writes b="0", so that a bold master level does not make it bold.
  StyleBuilder style;
  // The mask names the properties a run sets and the field holds their values. Mask 0x1 with value
  // 0x0 is thus an explicit "not bold", while a mask without 0x1 leaves bold to the master.
  style.Paragraph(5, 0, {}).Character(2, 0x1, {0x0}).Character(3, 0x2, {0x2});
  const std::string xml = SlideWithText({TextHeader(4), TextChars(u"abcd"), style.Record()});
  EXPECT_TRUE(Has(xml, "<a:rPr lang=\"en-US\" b=\"0\" kern=\"1200\"/><a:t>ab</a:t>")) << xml;
  EXPECT_TRUE(Has(xml, "<a:rPr lang=\"en-US\" i=\"1\" kern=\"1200\"/><a:t>cd</a:t>")) << xml;
}

TEST(TextMapping, MissingReferencesWriteNothingForTheirValue) {
  // A font the document's list does not hold, and a reference past the
  // slide's texts: the run has no typeface, the body one empty paragraph.
  StyleBuilder style;
  // The two fields are font number 7 and size 24. The size must survive as 2400 although the font
  // cannot be resolved.
  style.Paragraph(3, 0, {}).Character(3, 0x10000 | 0x20000, {7, 24});
  const std::string fonts = SlideWithText({TextHeader(4), TextChars(u"ab"), style.Record()});
  EXPECT_TRUE(Has(fonts, "<a:rPr lang=\"en-US\" sz=\"2400\" kern=\"1200\"/><a:t>ab</a:t>")) << fonts;
  // The slide has one listed text, at index 0, so index 5 leads nowhere.
  const std::string past = SlideWithText({Rec(0x0F9E, U32s({5}))});
  EXPECT_TRUE(Has(past, "<a:lstStyle/><a:p><a:endParaRPr/></a:p></p:txBody>")) << past;
  // As no shape picked up the listed text, it is still written in a box of its own.
  EXPECT_TRUE(Has(past, "<a:t>Listed title</a:t>")) << past;
  // A text box whose first record is no text names nothing to convert.
  EXPECT_THROW(SlideWithText({Rec(0x0FA6, U32s({0}))}), b2x_exception);
}

TEST(TextMapping, MasterStylesWriteNineLevels) {
  // A body style of one level with margin 576, indent 0 and size 20, and a
  // title style that claims no levels.
  Bytes body;
  // The level count comes first, then for the level its paragraph masks and fields and its
  // character masks and fields. Unlike the runs of StyleBuilder there is no character count and no
  // level number.
  Append16(body, 1);
  Append32(body, 0x100 | 0x400);
  Append16(body, 576);
  Append16(body, 0);
  Append32(body, 0x20000);
  Append16(body, 20);
  Bytes none;
  // Just a count of zero, with no level behind it.
  Append16(none, 0);
  PptBuilder b;
  // The header's instance tells the text type the style is for: 1 is the body, 0 the title.
  const UInt32 master = b.Put(Box(0x03F8, {SlideAtomRec(0, 0), Rec(0x0FA3, body, 1), Rec(0x0FA3, none, 0)}));
  const UInt32 slide = b.Put(Box(0x03EE, {SlideAtomRec(16, 0x80000000u)}));
  const UInt32 doc = b.Put(Box(0x03E8, {DocAtom(), Box(0x0FF0, {SlidePersist(1, 0x80000000u)}, 1),
                                        Box(0x0FF0, {SlidePersist(2, 256)}, 0)}));
  const UInt32 edit = b.Edit({{1, {master, slide, doc}}}, 3, 0);
  const std::string xml =
      Entry(b2xtranslator::ConvertPptToPptx(Compound(CurrentUserStream(edit), b.Stream())), "ppt/slideMasters/slideMaster1.xml");
  // The one stored level must be carried on to the eight below it, so the same attributes are
  // expected nine times.
  for (int level = 1; level <= 9; ++level) {
    const std::string element = "<a:lvl" + std::to_string(level) + "pPr marL=\"914400\" indent=\"-914400\" rtl=\"0\">"
                                "<a:defRPr lang=\"en-US\" sz=\"2000\" kern=\"1200\"/>";
    EXPECT_TRUE(Has(xml, element)) << level << ": " << xml;
  }
  // Without a stored level the element is still written, but with no margin, indent or size.
  EXPECT_TRUE(Has(xml, "<p:titleStyle><a:lvl1pPr rtl=\"0\"><a:defRPr lang=\"en-US\" kern=\"1200\"/></a:lvl1pPr>")) << xml;
}

// A table group: its own container with the row heights, then the cells
// and border lines placed in the group's coordinates.
Bytes TableGroup(const std::vector<Int32>& rows, const std::vector<Bytes>& parts) {
  // The array starts with the number of entries, the number allocated and the size of one entry, 4
  // bytes. Two rows therefore take 6 + 8 = 14 bytes.
  Bytes heights;
  Append16(heights, static_cast<UInt16>(rows.size()));
  Append16(heights, static_cast<UInt16>(rows.size()));
  Append16(heights, 4);
  for (Int32 h : rows) Append32(heights, static_cast<UInt32>(h));
  Bytes options;
  // Property 0x039F with value 1 is what makes this group a table; without it the conversion has
  // an ordinary group.
  Append16(options, 0x039F);
  Append32(options, 1);
  // The 0x8000 bit says that the operand is a byte length and that the data follows behind the
  // last entry. The heights are therefore appended after both entries, and the record's instance
  // counts 2.
  Append16(options, 0x03A0 | 0x8000);
  Append32(options, static_cast<UInt32>(heights.size()));
  options.insert(options.end(), heights.begin(), heights.end());
  // The group's coordinates and its anchor are both 200 by 200, so one unit inside the table
  // equals one master unit and a width of 100 becomes 158750 EMU.
  std::vector<Bytes> children = {ShapeBox({GroupShapeRec(0, 0, 200, 200), ShapeRec(1300, 0x3, 0), Rec(0xF00B, options, 2, 3),
                                           Anchor(0, 0, 200, 200)})};
  children.insert(children.end(), parts.begin(), parts.end());
  return Group(children);
}

// The extra records land in the cell's own shape container, so a cell can carry text or properties
// like any other shape.
Bytes CellAt(UInt32 spid, Int32 l, Int32 t, Int32 r, Int32 b, const std::vector<Bytes>& extra = {}) {
  std::vector<Bytes> children = {ShapeRec(spid, 0x2 | 0xA00, 1), ChildAnchorRec(l, t, r, b)};
  children.insert(children.end(), extra.begin(), extra.end());
  return ShapeBox(children);
}

size_t Count(const std::string& xml, const std::string& part) {
  size_t n = 0;
  for (size_t at = xml.find(part); at != std::string::npos; at = xml.find(part, at + 1)) ++n;
  return n;
}

TEST(TableMapping, GridsSpansAndMerges) {
  // The columns come from the cells' left edges, here 0 and 100. Three of the four cells have no
  // text and must still be written, as a table row needs a cell for each column.
  const std::string plain = ConvertedSlide(SlideWithShapes({TableGroup(
      {100, 100}, {CellAt(1301, 0, 0, 100, 100, {Textbox({TextHeader(4), TextChars(u"cell")})}),
                   CellAt(1302, 100, 0, 200, 100), CellAt(1303, 0, 100, 100, 200), CellAt(1304, 100, 100, 200, 200)})}));
  EXPECT_FALSE(Has(plain, "<p:grpSp>")) << plain;
  EXPECT_TRUE(Has(plain, "<a:graphicData uri=\"http://schemas.openxmlformats.org/drawingml/2006/table\"><a:tbl><a:tblPr/>"
                         "<a:tblGrid><a:gridCol w=\"158750\"/><a:gridCol w=\"158750\"/></a:tblGrid><a:tr h=\"158750\">"))
      << plain;
  EXPECT_EQ(Count(plain, "<a:tc>"), 4u) << plain;
  EXPECT_TRUE(Has(plain, "<a:tc><a:txBody><a:bodyPr/><a:lstStyle/><a:p>")) << plain;
  EXPECT_TRUE(Has(plain, "<a:t>cell</a:t>")) << plain;
  EXPECT_TRUE(Has(plain, "<a:lnL><a:noFill/></a:lnL><a:lnR><a:noFill/></a:lnR><a:lnT><a:noFill/></a:lnT><a:lnB><a:noFill/>"))
      << plain;

  // One cell across both columns of the first row, one down both rows of
  // the second column; a row height of 40 is written as 0.
  const std::string spans = ConvertedSlide(SlideWithShapes({TableGroup(
      {100, 100, 40}, {CellAt(1311, 0, 0, 200, 100), CellAt(1312, 0, 100, 100, 140), CellAt(1313, 100, 100, 200, 240),
                       CellAt(1314, 0, 200, 100, 240),
                       // A second cell of the first row fixes the second column's width.
                       CellAt(1315, 100, 0, 200, 50)})}));
  EXPECT_TRUE(Has(spans, "<a:tr h=\"0\">")) << spans;
  // Cell 1311 runs from 0 to 200 and so covers the columns that start at 0 and 100.
  EXPECT_TRUE(Has(spans, "gridSpan=\"2\"")) << spans;
  // Cell 1313 starts at 100 and ends at 240, which is the second row's height of 100 plus the
  // third row's 40.
  EXPECT_TRUE(Has(spans, "rowSpan=\"2\"")) << spans;

  // A span that reaches an x where no column starts ends there.
  const std::string gap = ConvertedSlide(SlideWithShapes({TableGroup(
      {100, 100}, {CellAt(1321, 0, 0, 100, 100), CellAt(1322, 150, 0, 250, 100), CellAt(1323, 0, 100, 300, 200)})}));
  // Columns start at 0 and 150. The last cell is 300 wide, but after the first column it arrives
  // at 100, where no column starts, so it keeps to one column.
  EXPECT_EQ(Count(gap, "<a:gridCol "), 2u) << gap;
  EXPECT_FALSE(Has(gap, "gridSpan=\"")) << gap;
  // Cells below the declared rows are dropped.
  const std::string extra = ConvertedSlide(SlideWithShapes({TableGroup({100}, {CellAt(1331, 0, 0, 100, 100),
                                                                              CellAt(1332, 0, 100, 100, 200)})}));
  // The list of row heights decides how many rows there are, not the positions of the cells.
  EXPECT_EQ(Count(extra, "<a:tr "), 1u) << extra;
}

TEST(TableMapping, BordersAndCellProperties) {
  // Property 0x0087 with value 4 anchors the text in the middle and centres it, which gives both
  // anchor attributes. Property 0x0081 is the left inset, already in EMU, and is written unchanged
  // as marL.
  Bytes cellOptions;
  Append16(cellOptions, 0x0087);
  Append32(cellOptions, 4);
  Append16(cellOptions, 0x0081);
  Append32(cellOptions, 91440);
  // The line runs along y = 0 from 0 to 100, the top edge of the cell, and must end up as that
  // cell's top border. Bit 3 of 0x01FF switches the line on, and bit 19 says that bit 3 is to be
  // used. The colour keeps red in its lowest byte, so 0x0000FF is written as ff0000.
  const Bytes line = ShapeBox({ShapeRec(1341, 0x2 | 0xA00, 20), ChildAnchorRec(0, 0, 100, 0),
                               Props({{0x01FF, (1u << 3) | (1u << 19)}, {0x01C0, 0x0000FF}, {0x01CB, 12700}})});
  const std::string xml = ConvertedSlide(
      SlideWithShapes({TableGroup({100}, {CellAt(1340, 0, 0, 100, 100, {Rec(0xF00B, cellOptions, 2, 3)}), line})}));
  EXPECT_TRUE(Has(xml, "<a:tcPr marL=\"91440\" anchor=\"ctr\" anchorCtr=\"1\" horzOverflow=\"overflow\">")) << xml;
  EXPECT_TRUE(Has(xml, "<a:lnT w=\"12700\" cmpd=\"sng\" algn=\"ctr\"><a:solidFill><a:srgbClr val=\"ff0000\"/></a:solidFill>"))
      << xml;
  // An edge with no line shape is written as an explicit empty border, not left out.
  EXPECT_TRUE(Has(xml, "<a:lnB><a:noFill/></a:lnB>")) << xml;
}

TEST(HeaderFooterMapping, SlidesShowTheirMastersFooter) {
  // Stands in for SlideWithShapes, which makes a whole slide, whereas here the drawing belongs to
  // the master.
  auto drawing = [](const std::vector<Bytes>& shapes) {
    std::vector<Bytes> group = {ShapeBox({GroupShapeRec(0, 0, 0, 0), ShapeRec(1024, 0x5, 0)})};
    group.insert(group.end(), shapes.begin(), shapes.end());
    return Container(0x040C, {Container(0xF002, {Rec(0xF008, U32s({2, 1025})), Group(group)})});
  };
  // The master's box holds only an asterisk and the footer field at offset 0. The words to show
  // come from the document's settings.
  const Bytes footerShape = ShapeBox({ShapeRec(1500, 0xA00, 1), Anchor(500, 0, 300, 560), ClientDataRec({Placeholder(-1, 9, 2)}),
                                      Textbox({TextHeader(4), TextChars(u"*"), Rec(0x0FFA, U32s({0}))})});
  const Bytes numberShape = ShapeBox({ShapeRec(1501, 0xA00, 1), Anchor(500, 400, 700, 560), ClientDataRec({Placeholder(-1, 8, 2)}),
                                      Textbox({TextHeader(4), TextChars(u"*"), Rec(0x0FD8, U32s({0}))})});
  Bytes words;
  for (char16_t c : std::u16string(u"Footer words")) Append16(words, c);
  Bytes flags;
  // The first 16 bits are the date format, the second the flags.
  Append16(flags, 0);
  Append16(flags, 0x20);  // footer only: the slide number stays off
  // Instance 2 of the text record marks the footer, and instance 3 of the container marks the
  // settings that apply to slides.
  const Bytes settings = Box(0x0FD9, {Rec(0x0FDA, flags), Rec(0x0FBA, words, 2)}, 3);
  PptBuilder b;
  const UInt32 master = b.Put(Box(0x03F8, {SlideAtomRec(0, 0), drawing({footerShape, numberShape})}));
  // The slide has no drawing of its own, so a footer found in its XML can only have come from the
  // master and the settings.
  const UInt32 slide = b.Put(Box(0x03EE, {SlideAtomRec(16, 0x80000000u)}));
  const UInt32 doc = b.Put(Box(0x03E8, {DocAtom(), Box(0x0FF0, {SlidePersist(1, 0x80000000u)}, 1),
                                        Box(0x0FF0, {SlidePersist(2, 256)}, 0), settings}));
  const UInt32 edit = b.Edit({{1, {master, slide, doc}}}, 3, 0);
  const auto pptx = b2xtranslator::ConvertPptToPptx(Compound(CurrentUserStream(edit), b.Stream()));
  const std::string xml = Entry(pptx, "ppt/slides/slide1.xml");
  EXPECT_TRUE(Has(xml, "<p:ph type=\"ftr\" sz=\"quarter\"/>")) << xml;
  EXPECT_TRUE(Has(xml, "<a:t>Footer words</a:t>")) << xml;
  EXPECT_FALSE(Has(xml, "sldNum")) << xml;
  // The master keeps its own field: nothing of the slide's text reached it.
  const std::string masterXml = Entry(pptx, "ppt/slideMasters/slideMaster1.xml");
  // The slide's copy of the footer shape must not write its words back into the shape it was taken
  // from.
  EXPECT_FALSE(Has(masterXml, "Footer words")) << masterXml;

  // Without a footer text, a master box that holds only the footer field
  // gives none: no empty footer is added.
  PptBuilder bare;
  // Uses the same footer shape and the same flags as before. Only the text record is missing from
  // the settings, so that alone must keep the footer away.
  const UInt32 master2 = bare.Put(Box(0x03F8, {SlideAtomRec(0, 0), drawing({footerShape})}));
  const UInt32 slide2 = bare.Put(Box(0x03EE, {SlideAtomRec(16, 0x80000000u)}));
  const UInt32 doc2 = bare.Put(Box(0x03E8, {DocAtom(), Box(0x0FF0, {SlidePersist(1, 0x80000000u)}, 1),
                                            Box(0x0FF0, {SlidePersist(2, 256)}, 0), Box(0x0FD9, {Rec(0x0FDA, flags)}, 3)}));
  const UInt32 edit2 = bare.Edit({{1, {master2, slide2, doc2}}}, 3, 0);
  const std::string none =
      Entry(b2xtranslator::ConvertPptToPptx(Compound(CurrentUserStream(edit2), bare.Stream())), "ppt/slides/slide1.xml");
  EXPECT_FALSE(Has(none, "type=\"ftr\"")) << none;
}

// A slide with one embedded chart that has no picture of its own, whose
// storage is compressed and claims the given size.
Bytes DeckWithChart(UInt32 claimedSize, Bytes* storageOut = nullptr) {
  const Bytes zlib = {0x78, 0x9C, 0x2B, 0x2E, 0xC9, 0x2F, 0x4A, 0x4C, 0x4F, 0x55, 0x48,
                      0xAA, 0x2C, 0x49, 0x2D, 0x56, 0x04, 0x00, 0x2A, 0x76, 0x05, 0x5E};
  // The unpacked size stands in front of the compressed data. Callers pass 14 for the true size,
  // or a larger number to make the data look cut short.
  Bytes storage = U32s({claimedSize});
  storage.insert(storage.end(), zlib.begin(), zlib.end());
  if (storageOut) *storageOut = storage;
  auto text = [](const std::u16string& t, UInt16 instance) {
    Bytes b;
    for (char16_t c : t) Append16(b, c);
    return Rec(0x0FBA, b, instance);
  };
  // In the object's atom, 7 is the object id that the shape names in its client data, and 4 is the
  // number of the storage in the edit's table. Both must match the records below.
  const Bytes embed = Box(0x0FCC, {Rec(0x0FCD, U32s({0, 0})), Rec(0x0FC3, U32s({1, 0, 7, 0, 4, 0})), text(u"Chart", 1),
                                   text(u"MSGraph.Chart.8", 2)});
  const Bytes objects = Box(0x0409, {Rec(0x040A, U32s({8})), embed});
  // Flag 0x10 marks the shape as an embedded object. Property 0x0104 asks for picture 9, which
  // this deck does not hold, so the object has no preview.
  const Bytes chart = ShapeBox({ShapeRec(1600, 0x10 | 0xA00, 75), Props({{0x0104, 9}}), Anchor(576, 576, 1152, 864),
                                ClientDataRec({Rec(0x0BC1, U32s({7}))})});
  PptBuilder b;
  const UInt32 master = b.Put(Box(0x03F8, {SlideAtomRec(0, 0)}));
  const UInt32 slide = b.Put(SlideWithShapes({chart}));
  const UInt32 doc = b.Put(Box(0x03E8, {DocAtom(), Box(0x0FF0, {SlidePersist(1, 0x80000000u)}, 1),
                                        Box(0x0FF0, {SlidePersist(2, 256)}, 0), objects}));
  const UInt32 stg = b.Put(Rec(0x1011, storage, 1));
  // The storage is listed fourth because the object's atom refers to it as 4.
  const UInt32 edit = b.Edit({{1, {master, slide, doc, stg}}}, 3, 0);
  return b2xtranslator::ConvertPptToPptx(Compound(CurrentUserStream(edit), b.Stream()));
}

TEST(OleObjectMapping, EmbeddedChartsKeepTheirStorage) {
  const Bytes pptx = DeckWithChart(14);
  // Writes the converted deck to a directory of the caller's choice when this variable is set, so
  // it can be opened in an application. The checks below do not depend on it.
  if (const char* keep = std::getenv("KYV_B2X_WRITE_PPTX"))
    std::ofstream(std::string(keep) + "/embedded_chart.pptx", std::ios::binary)
        .write(reinterpret_cast<const char*>(pptx.data()), static_cast<std::streamsize>(pptx.size()));
  const std::string xml = Entry(pptx, "ppt/slides/slide1.xml");
  EXPECT_TRUE(Has(xml, "<p:oleObj spid=\"_x0000_s1600\" name=\"Chart\" r:id=\"rId")) << xml;
  EXPECT_TRUE(Has(xml, "imgW=\"0\" imgH=\"0\" progId=\"MSGraph.Chart.8\"><p:embed followColorScheme=\"full\"/>")) << xml;
  EXPECT_TRUE(Has(xml, "<a:graphicData uri=\"http://schemas.openxmlformats.org/presentationml/2006/ole\">")) << xml;
  // The entry holds the unpacked storage, without the four size bytes in front.
  EXPECT_EQ(Entry(pptx, "ppt/embeddings/oleObject1.bin"), "storage bytes!");
  // Without a preview the page gets no VML drawing shape, but one drawing.
  const std::string rels = Entry(pptx, "ppt/slides/_rels/slide1.xml.rels");
  EXPECT_TRUE(Has(rels, "oleObject1.bin")) << rels;
  EXPECT_TRUE(Has(rels, "vmlDrawing")) << rels;
}

TEST(OleObjectMapping, StorageCutShortLeavesTheObjectOut) {
  // The data unpacks to 14 bytes where 100 are claimed. The conversion has to go on without the
  // object instead of failing the whole deck.
  const Bytes pptx = DeckWithChart(100);
  const std::string xml = Entry(pptx, "ppt/slides/slide1.xml");
  EXPECT_FALSE(Has(xml, "oleObj")) << xml;
  // Neither the reference on the slide nor the file behind it may remain. Entry gives an empty
  // string for a missing file.
  EXPECT_TRUE(Entry(pptx, "ppt/embeddings/oleObject1.bin").empty());
}

// Timing records: a click group whose one effect names shape 1700 and
// carries a filter, inside the slide's programmable tag data.
Bytes Timing(const Bytes& effectBody, Int32 delay, UInt32 event) {
  // The last value is the delay, where -1 is expected to come out as "indefinite"; event 5 comes
  // out as "onClick".
  Bytes conditionAtom = U32s({0, event, 0, static_cast<UInt32>(delay)});
  const Bytes clickCondition = Box(0xF125, {Rec(0xF128, conditionAtom)});
  // The time nodes are nested by position: root, main sequence, click group, effect, behaviour.
  // Leaving out one level would make the converter take each node for the one above it.
  const Bytes effect = Box(0xF144, {Box(0xF144, {effectBody})});
  const Bytes click = Box(0xF144, {clickCondition, effect});
  const Bytes main = Box(0xF144, {click});
  const Bytes root = Box(0xF144, {main});
  return Box(0x1388, {Box(0x138A, {Box(0x138B, {root})})});
}

TEST(AnimationMapping, ClickGroupsBecomeTheMainSequence) {
  // The effect's behaviour names shape 1700 and the filter "dissolve"; the
  // shape's own animation atom asks for a box, which the filter overrides.
  Bytes filterValue = {3};
  // The value is a type byte, 3 for a string, then 16-bit characters and a closing zero. Widening
  // each char by a zero byte works for ASCII names only.
  for (char c : std::string("dissolve")) {
    filterValue.push_back(static_cast<UInt8>(c));
    filterValue.push_back(0);
  }
  filterValue.push_back(0);
  filterValue.push_back(0);
  const Bytes behaviour = Box(0xF144, {Box(0xF12D, {Rec(0xF142, filterValue)}),
                                       Box(0xF13C, {Rec(0x2AFB, U32s({0, 0, 1700, 0, 0}))})});
  // Only the two bytes set here differ from zero: offset 20 is the kind of build and offset 21 the
  // effect.
  Bytes animation(28, 0);
  animation[20] = 2;   // build by paragraph
  animation[21] = 11;  // box
  const Bytes shape = ShapeBox({ShapeRec(1700, 0xA00, 1), Anchor(0, 0, 100, 100),
                                ClientDataRec({Box(0x1014, {Rec(0x0FF1, animation)})})});
  // Drawn first, so that it takes id 2 and the animated shape 3. The timing must then name the new
  // id, not 1700.
  const Bytes other = ShapeBox({ShapeRec(1699, 0xA00, 1), Anchor(0, 0, 100, 100)});
  std::vector<Bytes> group = {ShapeBox({GroupShapeRec(0, 0, 0, 0), ShapeRec(1024, 0x5, 0)}), other, shape};
  const Bytes drawing = Container(0x040C, {Container(0xF002, {Rec(0xF008, U32s({2, 1025})), Group(group)})});
  // The timing records belong beside the drawing, not in it, so the slide is put together here and
  // not by SlideWithShapes.
  const std::string xml = ConvertedSlide(Box(0x03EE, {SlideAtomRec(16, 0x80000000u), drawing, Timing(behaviour, -1, 5)}));
  EXPECT_TRUE(Has(xml, "<p:timing><p:tnLst><p:par><p:cTn id=\"1\" dur=\"indefinite\" nodeType=\"tmRoot\">")) << xml;
  EXPECT_TRUE(Has(xml, "<p:cTn id=\"3\" fill=\"hold\"><p:stCondLst><p:cond evt=\"onClick\" delay=\"indefinite\"/>")) << xml;
  EXPECT_TRUE(Has(xml, "presetID=\"12\" presetClass=\"entr\"")) << xml;  // box, 11, plus one
  EXPECT_TRUE(Has(xml, "<p:animEffect transition=\"in\" filter=\"dissolve\">")) << xml;
  EXPECT_TRUE(Has(xml, "<p:spTgt spid=\"3\"/>")) << xml;
  EXPECT_TRUE(Has(xml, "<p:bldLst><p:bldP spid=\"3\" grpId=\"0\" build=\"p\" animBg=\"1\"/></p:bldLst>")) << xml;
  EXPECT_TRUE(Has(xml, "<p:prevCondLst><p:cond evt=\"onPrev\" delay=\"0\"><p:tgtEl><p:sldTgt/></p:tgtEl></p:cond>")) << xml;
}

TEST(TextBodyProperties, LegacySceneMatchesTheStoredOperands) {
  using b2xtranslator::PresentationMLMapping::LegacyScene;
  struct Case {
    Int64 ox, oy, kx, ky;
    const char *camera, *direction, *rig;
  };
  const Case cases[] = {
      {0x8000, -1, -1, -1, "legacyPerspectiveTopLeft", "b", "legacyNormal3"},
      {-1, 0, -1, -1, "legacyObliqueRight", "b", "legacyHarsh3"},
      {0, 0, 15536, 15536, "legacyPerspectiveFront", "t", "legacyNormal2"},
      {-1, 0x8000, 0, 50000, "legacyPerspectiveBottomRight", "l", "legacyHarsh3"},
      {5, 5, 7, 15536, "legacyObliqueRight", "r", "legacyHarsh3"},
  };
  for (const Case& c : cases) {
    const auto scene = LegacyScene(c.ox, c.oy, c.kx, c.ky);
    // The members are C strings, so EXPECT_STREQ compares their characters; EXPECT_EQ would
    // compare addresses.
    EXPECT_STREQ(scene.camera, c.camera) << c.ox << " " << c.oy;
    EXPECT_STREQ(scene.direction, c.direction) << c.kx << " " << c.ky;
    EXPECT_STREQ(scene.rig, c.rig) << c.ox << " " << c.kx;
  }
}

TEST(TextBodyProperties, WordArtWarpsAndExtrudes) {
  Bytes text;
  for (char16_t c : std::u16string(u"Wave")) Append16(text, c);
  Bytes font;
  for (char16_t c : std::u16string(u"Impact")) Append16(font, c);
  Bytes body;
  // Angles and sizes are 16.16 fixed-point numbers. Casting -30 to unsigned before the shift keeps
  // the sign bits without shifting a negative number; the angle is then expected as 30 times
  // 60000, with its sign reversed.
  const std::vector<std::pair<UInt16, UInt32>> simple = {{0x0081, 91440}, {0x02BF, (1u << 3) | (1u << 19)}, {0x0285, 457200},
                                                         {0x02C1, static_cast<UInt32>(-30) << 16}, {0x02FF, (1u << 4) | (1u << 20)},
                                                         {0x00C3, 36u << 16}};
  for (const auto& [pid, op] : simple) {
    Append16(body, pid);
    Append32(body, op);
  }
  // For these two the operand is a byte length: 8 for "Wave" and 12 for "Impact".
  Append16(body, 0x00C0 | 0x8000);
  Append32(body, static_cast<UInt32>(text.size()));
  Append16(body, 0x00C5 | 0x8000);
  Append32(body, static_cast<UInt32>(font.size()));
  // The data has to follow the last entry, in the order of the entries that announce it, because
  // the lengths are the only thing separating text from font.
  body.insert(body.end(), text.begin(), text.end());
  body.insert(body.end(), font.begin(), font.end());
  // The count includes the two properties with data behind them; their bytes are not counted.
  const Bytes options = Rec(0xF00B, body, static_cast<UInt16>(simple.size() + 2), 3);
  const std::string xml =
      ConvertedSlide(SlideWithShapes({ShapeBox({ShapeRec(1800, 0xA00, 156), Anchor(0, 0, 100, 100), options})}));
  EXPECT_TRUE(Has(xml, "<a:bodyPr wrap=\"none\" fromWordArt=\"1\"><a:prstTxWarp prst=\"textWave1\"><a:avLst>"
                       "<a:gd name=\"adj1\" fmla=\"val 13005\"/><a:gd name=\"adj2\" fmla=\"val 0\"/></a:avLst></a:prstTxWarp>"
                       "<a:scene3d><a:camera prst=\"legacyObliqueRight\"><a:rot lat=\"1800000\" lon=\"0\" rev=\"0\"/></a:camera>"))
      << xml;
  EXPECT_TRUE(Has(xml, "<a:sp3d extrusionH=\"430200\" prstMaterial=\"legacyMatte\"/>")) << xml;
  EXPECT_TRUE(Has(xml, "<a:rPr lang=\"en-US\" sz=\"9216\"><a:latin typeface=\"Impact\"/></a:rPr><a:t>Wave</a:t>")) << xml;
  // The left inset is given among the properties above, but must not be written for word art.
  EXPECT_FALSE(Has(xml, "lIns")) << xml;
}

TEST(ShapeTreeMapping, WideAnchorsPicturesAndShapelessContainers) {
  // A 32-bit anchor spanning the whole range: its extent is held to the
  // attribute's range instead of wrapping.
  const Bytes wide = ShapeBox({ShapeRec(1900, 0xA00, 1),
                               Rec(0xF010, U32s({0, 0x80000000u, 0x7FFFFFFFu, 10}))});
  // A container without its shape record writes nothing.
  const Bytes shapeless = ShapeBox({Anchor(0, 0, 10, 10), Textbox({TextHeader(4), TextChars(u"orphan")})});
  // A picture carried by its property, recoloured with a scheme colour.
  Bytes png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  // In a picture record of this instance, 17 bytes stand before the image data. The media file
  // compared at the end must start after them.
  Bytes blipBody(17, 0);
  blipBody.insert(blipBody.end(), png.begin(), png.end());
  const Bytes blip = Rec(0xF01E, blipBody, 0x6E0, 0);
  Bytes options;
  // With the 0x8000 bit the property carries the picture record itself, and the operand is its
  // length. Without the bit, as in DeckWithChart, the operand is the number of a picture stored
  // elsewhere.
  Append16(options, 0x0104 | 0x8000);
  Append32(options, static_cast<UInt32>(blip.size()));
  Append16(options, 0x0107);
  // The top byte 0x08 marks a scheme colour and the low part is its index; index 4 is written as
  // accent1.
  Append32(options, 0x08000004);
  options.insert(options.end(), blip.begin(), blip.end());
  const Bytes picture = ShapeBox({ShapeRec(1901, 0xA00, 75), Rec(0xF00B, options, 2, 3), Anchor(0, 0, 576, 576)});
  // Built here and not through ConvertedSlide because the media entry of the same package is
  // checked too.
  PptBuilder b;
  const UInt32 master = b.Put(Box(0x03F8, {SlideAtomRec(0, 0)}));
  const UInt32 slide = b.Put(SlideWithShapes({wide, shapeless, picture}));
  const UInt32 doc = b.Put(Box(0x03E8, {DocAtom(), Box(0x0FF0, {SlidePersist(1, 0x80000000u)}, 1),
                                        Box(0x0FF0, {SlidePersist(2, 256)}, 0)}));
  const UInt32 edit = b.Edit({{1, {master, slide, doc}}}, 3, 0);
  const auto pptx = b2xtranslator::ConvertPptToPptx(Compound(CurrentUserStream(edit), b.Stream()));
  const std::string xml = Entry(pptx, "ppt/slides/slide1.xml");
  // The anchor is top 0, left at the Int32 minimum, right at the maximum, bottom 10. Left and
  // width both exceed the range once scaled and are held at its ends, while the height of 10 units
  // becomes 15875.
  EXPECT_TRUE(Has(xml, "<a:off x=\"-2147483648\" y=\"0\"/><a:ext cx=\"2147483647\" cy=\"15875\"/>")) << xml;
  EXPECT_FALSE(Has(xml, "orphan")) << xml;
  // The picture's id follows the shapes numbered before it.
  EXPECT_TRUE(Has(xml, "<p:pic><p:nvPicPr><p:cNvPr id=\"3\" name=\"\"/>")) << xml;
  EXPECT_TRUE(Has(xml, "<a:clrChange><a:clrFrom><a:schemeClr val=\"accent1\"/></a:clrFrom><a:clrTo>"
                       "<a:schemeClr val=\"accent1\"><a:alpha val=\"0\"/></a:schemeClr></a:clrTo></a:clrChange>"))
      << xml;
  EXPECT_EQ(Entry(pptx, "ppt/media/image1.png"), std::string(png.begin(), png.end()));
}

TEST(MasterLayoutManager, TitleMastersBecomeTheLayoutsOfTheirSlides) {
  auto drawing = [](const std::vector<Bytes>& shapes) {
    std::vector<Bytes> group = {ShapeBox({GroupShapeRec(0, 0, 0, 0), ShapeRec(1024, 0x5, 0)})};
    group.insert(group.end(), shapes.begin(), shapes.end());
    return Container(0x040C, {Container(0xF002, {Rec(0xF008, U32s({2, 1025})), Group(group)})});
  };
  // Placement 3 is the centred title, and position 0 is a real idx, unlike -1.
  const Bytes title = ShapeBox({ShapeRec(2000, 0xA00, 1), Anchor(100, 100, 600, 200), ClientDataRec({Placeholder(0, 3, 0)}),
                                Textbox({TextHeader(6), TextChars(u"Title style")})});
  // Has no client data and so is no placeholder, just a shape that decorates the title master.
  const Bytes band = ShapeBox({ShapeRec(2001, 0xA00, 1), Anchor(250, 0, 720, 260)});
  PptBuilder b;
  const UInt32 master = b.Put(Box(0x03F8, {SlideAtomRec(0, 0)}));
  // A title master is stored as a slide record that names the main master, but it is listed among
  // the masters. The slide below names it by its own id, 0x80000001.
  const UInt32 titleMaster = b.Put(Box(0x03EE, {SlideAtomRec(0, 0x80000000u), drawing({title, band})}));
  const UInt32 slide = b.Put(Box(0x03EE, {SlideAtomRec(0, 0x80000001u)}));
  const UInt32 doc = b.Put(Box(0x03E8, {DocAtom(), Box(0x0FF0, {SlidePersist(1, 0x80000000u), SlidePersist(4, 0x80000001u)}, 1),
                                        Box(0x0FF0, {SlidePersist(2, 256)}, 0)}));
  // The title master comes fourth in this table, so its SlidePersist entry says 4 although it is
  // second in the list of masters.
  const UInt32 edit = b.Edit({{1, {master, slide, doc, titleMaster}}}, 3, 0);
  const auto pptx = b2xtranslator::ConvertPptToPptx(Compound(CurrentUserStream(edit), b.Stream()));
  const std::string layout = Entry(pptx, "ppt/slideLayouts/slideLayout1.xml");
  EXPECT_TRUE(Has(layout, "<p:sldLayout ")) << layout;
  EXPECT_TRUE(Has(layout, "type=\"title\" preserve=\"1\" showMasterSp=\"0\"")) << layout;
  EXPECT_TRUE(Has(layout, "<p:ph type=\"ctrTitle\" idx=\"0\"/>")) << layout;
  // Its other shapes are drawn on the title slides, in slide units.
  EXPECT_TRUE(Has(layout, "<a:off x=\"0\" y=\"396875\"/>")) << layout;
  // The layout is of use only if the slide refers to it, which is recorded in the slide's
  // relationships and not in its XML.
  EXPECT_NE(Entry(pptx, "ppt/slides/_rels/slide1.xml.rels").find("slideLayout1.xml"), std::string::npos);
}

}  // namespace
}  // namespace kyv::ppt_testing

/*
 * Tests the translation of numeric Office drawing codes into DrawingML names and the resolution of
 * drawing colours. The colour tests do not build objects directly: small helpers assemble binary
 * records, nest them in containers and let the normal record reader parse them. The resolver is
 * then run with and without a slide and shape options, since both can change the answer.
 */
#include <gtest/gtest.h>

#include "office_b2x/Common/OfficeDrawing/ColorResolution.h"
#include "office_b2x/Common/OfficeDrawing/DrawingRecords.h"
#include "office_b2x/Common/OpenXmlLib/OpenXmlPackage.h"
#include "office_b2x/Common/Tools/PresetNames.h"
#include "office_b2x/Common/Tools/Utils.h"

namespace kyv::b2xtranslator {
namespace {

using namespace OfficeDrawing;
using Bytes = std::vector<UInt8>;

// Appends the low 16 bits with the low byte first, so 0x1234 becomes 34 12. Put32 builds on this
// and writes the low half first.
void Put16(Bytes& b, UInt32 v) {
  b.push_back(v & 0xFF);
  b.push_back((v >> 8) & 0xFF);
}
void Put32(Bytes& b, UInt32 v) {
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}
// Builds a record with an 8-byte header: version in the low 4 bits and instance in the 12 above,
// then type and body length. Version 2 with instance 3 gives 0x0032. The length leaves out the
// header itself.
Bytes Rec(UInt32 version, UInt32 instance, UInt32 type, const Bytes& body) {
  Bytes b;
  Put16(b, (instance << 4) | version);
  Put16(b, type);
  Put32(b, static_cast<UInt32>(body.size()));
  b.insert(b.end(), body.begin(), body.end());
  return b;
}

TEST(PresetNamesTest, Tables) {
  const std::pair<Int32, const char*> shapes[] = {
      {13, "rightArrow"}, {14, "rightArrow"}, {99, "circularArrow"}, {100, "circularArrow"},
      {17, "wedgeEllipseCallout"}, {63, "wedgeEllipseCallout"}, {18, "star16"}, {59, "star16"},
      {19, "curvedConnector2"}, {37, "curvedConnector2"}, {75, "rect"}, {202, "rect"}, {1, "rect"},
      {0, ""}, {24, ""}, {31, ""}, {136, ""}, {175, ""}, {201, ""}, {203, ""}, {-1, ""}};
  for (const auto& [code, name] : shapes) EXPECT_EQ(Tools::ShapeTypeToPresetGeometry(code), name) << code;
  // 195 and 244 lie just outside the known range 196 to 243, so both ends are checked from either
  // side.
  EXPECT_EQ(Tools::PatternCodeToPresetPattern(195), "");
  EXPECT_EQ(Tools::PatternCodeToPresetPattern(196), "pct5");
  EXPECT_EQ(Tools::PatternCodeToPresetPattern(243), "solidDmnd");
  EXPECT_EQ(Tools::PatternCodeToPresetPattern(244), "");
  EXPECT_EQ(Tools::LineJoinText(3), "none");
  EXPECT_EQ(Tools::LineJoinText(4), "4");
  EXPECT_EQ(OpenXmlLib::ImagePart::ImageTypeForBlip(0xF01C), 5);
  EXPECT_EQ(OpenXmlLib::ImagePart::ImageTypeForBlip(0xF02A), 4);
  EXPECT_EQ(Tools::SplitText(u"a,,b", u','), (std::vector<std::u16string>{u"a", u"", u"b"}));
  // Empty text still gives one empty piece, not an empty list.
  EXPECT_EQ(Tools::SplitText(u"", u','), (std::vector<std::u16string>{u""}));
}

// Builds a container that can hold a colour scheme of eight entries. Only entry 4 differs, so a
// result of 00cc00 proves that this entry was read.
std::shared_ptr<RegularContainer> Slide(bool withScheme) {
  Bytes scheme;
  for (UInt32 i = 0; i < 8; ++i) Put32(scheme, i == 4 ? 0x00CC00 : 0x112233);
  Bytes body = withScheme ? Rec(0, 1, 0x07F0, scheme) : Bytes{};
  const Bytes other = Rec(0, 0, 0xF008, Bytes(8, 0));
  body.insert(body.end(), other.begin(), other.end());
  b2x_streamreader reader(Rec(0xF, 0, 0xF002, body));
  return std::dynamic_pointer_cast<RegularContainer>(Record::ReadRecord(reader));
}

// Builds a shape whose first child carries the shape type and whose second carries the options,
// six bytes per property: a 16-bit id and a 32-bit value. The record's instance holds the property
// count.
std::shared_ptr<ShapeContainer> ShapeWith(UInt32 shapeType, std::initializer_list<std::pair<UInt16, UInt32>> props) {
  Bytes sp;
  Put32(sp, 1);
  Put32(sp, 0);
  Bytes opt;
  for (const auto& [id, v] : props) {
    Put16(opt, id);
    Put32(opt, v);
  }
  Bytes body = Rec(2, shapeType, 0xF00A, sp);
  const Bytes o = Rec(3, static_cast<UInt32>(props.size()), 0xF00B, opt);
  body.insert(body.end(), o.begin(), o.end());
  b2x_streamreader reader(Rec(0xF, 0, 0xF004, body));
  return std::dynamic_pointer_cast<ShapeContainer>(Record::ReadRecord(reader));
}

// Relies on the options being child 1, as ShapeWith lays them out. The pointer is borrowed, so the
// container must outlive it.
const ShapeOptions* OptionsOf(const ShapeContainer& c) {
  return dynamic_cast<const ShapeOptions*>(c.m_children.at(1).get());
}

TEST(ColorResolutionTest, Rules) {
  auto slide = Slide(true);
  auto none = ShapeWith(1, {});
  const ShapeOptions* o = OptionsOf(*none);
  auto check = [&](UInt32 v, const RegularContainer* c, const ShapeOptions* opts, const char* value, bool scheme) {
    const ResolvedColor r = ResolveOfficeArtColor(v, c, opts, false);
    EXPECT_EQ(r.value, value) << std::hex << v;
    EXPECT_EQ(r.isSchemeColor, scheme) << std::hex << v;
  };
  check(0, nullptr, nullptr, "000000", false);
  check(0x08000004, slide.get(), o, "accent1", true);
  check(0x08000004, nullptr, o, "0000FF", false);
  check(0x10000011, nullptr, o, "FFFFFF", false);
  check(0x10000019, nullptr, o, "", false);
  check(0x10000111, nullptr, o, "FFFFFF", false);
  // Red sits in the lowest byte: 0x00FF8000 has red 00, green 80 and blue FF, giving 0080ff.
  check(0x00FF8000, nullptr, o, "0080ff", false);
  check(0x08000041, nullptr, o, "FFFFFF", false);
  // Fill colour absent: the master scheme's fills colour.
  check(0x100000F0, slide.get(), o, "00cc00", false);
  check(0x100000F3, slide.get(), o, "000000", false);
  auto filled = ShapeWith(1, {{0x0181, 0x08000001}, {0x01C0, 0x000000FF}, {0x0183, 0x08000041}});
  check(0x100000F0, slide.get(), OptionsOf(*filled), "tx1", true);
  check(0x100000F1, slide.get(), OptionsOf(*filled), "tx1", true);
  // Reached as the fill background colour: the alternate table.
  check(0x100000F4, nullptr, OptionsOf(*filled), "000000", false);
  // Same fill and line values as above but another shape type, and now 0x100000F1 yields the line
  // colour: 0x000000FF becomes ff0000 instead of tx1.
  auto oval = ShapeWith(3, {{0x0181, 0x08000001}, {0x01C0, 0x000000FF}});
  check(0x100000F1, slide.get(), OptionsOf(*oval), "ff0000", false);
  // A colour that names itself stops at the depth limit.
  auto loop = ShapeWith(1, {{0x0181, 0x100000F7}});
  check(0x100000F7, slide.get(), OptionsOf(*loop), "", false);
}

}  // namespace
}  // namespace kyv::b2xtranslator

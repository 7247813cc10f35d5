/*
 * Checks the text that VML shapes carry: style declarations, gradient colour lists and path
 * commands. Each style test runs an append function on an empty builder through one small helper
 * and compares the resulting string, so order, separators and number format all count. Colour and
 * path texts are returned directly, and their inputs include counts larger than the data behind
 * them.
 */
#include "office_b2x/Common/Tools/VmlStyle.h"

#include <gtest/gtest.h>

#include <functional>

#include "office_b2x/TovalisGlue/StringFormatter.h"

namespace kyv::b2xtranslator::Tools {
namespace {

using OfficeDrawing::ShapeOptions;

std::string Style(const std::function<void(B2XStringBuilder&)>& fill) {
  B2XStringBuilder b;
  fill(b);
  return b.ToString();
}

TEST(VmlStyleTest, Dimensions) {
  // Goal sizes are in twips, 20 to a point, and scales are in thousandths: 1440 / 20 * 0.5 and 720
  // / 20 * 1.0 both give 36pt.
  PictureScale p{1440, 720, 500, 1000};
  EXPECT_EQ(Style([&](auto& b) { AppendPictureDimensionStyle(b, p, false); }), "width:36pt;height:36pt;");
  EXPECT_EQ(Style([&](auto& b) { AppendPictureDimensionStyle(b, p, true); }), "width:36pt;height:36pt;");
  p.dxaGoal = 1441;
  EXPECT_EQ(Style([&](auto& b) { AppendPictureDimensionStyle(b, p, false); }),
            "width:36.024999999999999pt;height:36pt;");
  ShapeAddress f{0, 0, 200, 100, 2, 2};
  EXPECT_EQ(Style([&](auto& b) { AppendFspaDimensionStyle(b, f, false, false); }),
            "margin-left:0pt;margin-top:0pt;width:10pt;height:5pt;");
  f.bx = 1;
  EXPECT_EQ(Style([&](auto& b) { AppendFspaDimensionStyle(b, f, false, false); }).substr(0, 18), "position:absolute;");
  // Extreme corners do not wrap.
  ShapeAddress wide{INT32_MIN, 0, INT32_MAX, 0, 0, 0};
  // The width is 4294967295 twips, more than 32 signed bits hold; divided by 20 it is
  // 214748364.75pt.
  EXPECT_NE(Style([&](auto& b) { AppendFspaDimensionStyle(b, wide, false, true); }).find("width:214748364.75pt"),
            std::string::npos);
}

TEST(VmlStyleTest, OptionStyle) {
  auto entry = [](Int32 pid, UInt32 op) {
    ShapeOptions::PropertyEntry e;
    e.pid = pid;
    e.op = op;
    return e;
  };
  // The rotation is 16.16 fixed point, so 90 << 16 is 90 degrees. The z-index comes from the last
  // argument and is written after the options.
  EXPECT_EQ(Style([&](auto& b) { AppendOptionStyle(b, {entry(0x0004, 90u << 16), entry(0x0391, 2)}, 5); }),
            "rotation:90;mso-position-vertical:center;z-index:5;");
  // Wrap distances are EMU cut to whole points: 114300 / 12700 is 9, and 120000 / 12700, about
  // 9.45, is also written as 9.
  EXPECT_EQ(Style([&](auto& b) {
              AppendOptionStyle(b, {entry(0x0384, 114300), entry(0x0385, 120000), entry(0x038F, 0), entry(0x0390, 7)}, 1);
            }),
            "mso-wrap-distance-left:9pt;mso-wrap-distance-top:9pt;mso-position-horizontal:absolute;"
            "mso-position-horizontal-relative:margin;z-index:1;");
  // Bits 5 and 21, sixteen places apart, are set together; the z-index becomes -1 in place of the
  // 3 passed in.
  EXPECT_EQ(Style([&](auto& b) { AppendOptionStyle(b, {entry(0x03BF, (1u << 21) | (1u << 5))}, 3); }), "z-index:-1;");
}

TEST(VmlStyleTest, ColoursAndPaths) {
  // A six-byte header gives a count of 2 and an element size of 8. Each element is a colour with
  // red in its first byte, then a 32-bit position: FF 00 00 00 at 0 is red, and 00 00 FF 00 at
  // 0x10000 is blue at 65536f.
  std::vector<UInt8> colours = {2, 0, 2, 0, 8, 0, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0, 0, 0, 1, 0};
  EXPECT_EQ(FillColorsText(colours), "0f #ff0000;65536f #0000ff;");
  colours[0] = 200;  // more elements than bytes
  EXPECT_EQ(FillColorsText(colours), "0f #ff0000;65536f #0000ff;");
  EXPECT_EQ(FillColorsText({}), "");

  OfficeDrawing::PathParser path({}, {});
  auto seg = [](Int32 type, Int32 count) {
    auto s = std::make_shared<OfficeDrawing::PathSegment>();
    s->m_type = type;
    s->m_count = count;
    return s;
  };
  path.m_values = {{0, 0}, {10, 0}, {10, 10}};
  path.m_segments = {seg(2, 1), seg(0, 2), seg(3, 0)};
  EXPECT_EQ(PathText(path), "m0,0l10,0l10,10xe");
  // The line segment asks for five points and two are left. Both are written and the path ends
  // there, so the closing x of the third segment is missing.
  path.m_segments = {seg(2, 1), seg(0, 5), seg(3, 0)};
  EXPECT_EQ(PathText(path), "m0,0l10,0l10,10e");
  path.m_segments.clear();
  EXPECT_EQ(PathText(path), "");
}

}  // namespace
}  // namespace kyv::b2xtranslator::Tools

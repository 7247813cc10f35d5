/*
 * Pins the conversions between CSS colour text and numbers in both directions, along with point
 * sizes and the lookup of colour names. Parsing yields a packed ARGB value and floating-point
 * components, which treat too large input differently. The readers report failure in their own
 * ways: a cleared valid flag, -1.0 for sizes, and opaque black for names.
 */
#include "Common/CSSColor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "Common/Color32.h"
#include "Common/JsonSerializer.h"

namespace kyv {
namespace Common {
namespace {

TEST(CSSColorTest, ReadsTheTwoForms) {
  const struct {
    const char* text;
    bool valid;
    UInt32 argb;
  } cases[] = {
      {"#FF0000", true, 0xFFFF0000u},
      {"#00ff7f", true, 0xFF00FF7Fu},
      {"# FF 00", true, 0xFF0FF000u},  // spaces read as zeros
      {"#FF000", false, 0},
      {"#F00", false, 0},
      {"#FF00G0", false, 0},
      {"#FF0000 ", false, 0},
      {"rgb(0, 128, 255)", true, 0xFF0080FFu},
      {"rgb(\n0 ,,128,\t255 )", true, 0xFF0080FFu},
      {"rgb(256,0,0)", true, 0xFF000000u},  // the byte keeps the low 8 bits
      {"rgb(1,2)", false, 0},
      {"rgb(1,2,3,4)", false, 0},
      {"rgba(1,2,3,4)", false, 0},
      {"rgb(1,x,3)", false, 0},
      {"rgb(1,2,3", false, 0},
      {"rgb", false, 0},
      {"red", false, 0},
      {" #FF0000", false, 0},
      {"", false, 0},
  };
  for (const auto& c : cases) {
    const ParsedColor color = ParseCSSColor(c.text);
    // Rejected text must also leave argb at 0, which differs from parsed black, 0xFF000000.
    EXPECT_EQ(color.valid, c.valid) << c.text;
    EXPECT_EQ(color.argb, c.argb) << c.text;
  }
  const ParsedColor color = ParseCSSColor("rgb(0, 128, 510)");
  // Components are divided by 255 and kept as they are, so 510 becomes 2.0 here, while the packed
  // form would wrap it into a byte.
  EXPECT_DOUBLE_EQ(color.rgb[1], 128 / 255.0);
  EXPECT_DOUBLE_EQ(color.rgb[2], 2.0);  // no upper limit on the component
  EXPECT_EQ(color.rgb[3], 0.0);
  // components read before the failure stay
  EXPECT_DOUBLE_EQ(ParseCSSColor("rgb(255,x,0)").rgb[0], 1.0);
}

TEST(CSSColorTest, ReadsPointSizes) {
  EXPECT_EQ(ParsePointSize("12pt"), 12.0);
  EXPECT_EQ(ParsePointSize("10.5pt"), 10.5);
  EXPECT_EQ(ParsePointSize("12px"), -1.0);
  EXPECT_EQ(ParsePointSize("t"), -1.0);
  // The suffix is present, so this is no failure; the missing number reads as 0, as does text that
  // is not a number.
  EXPECT_EQ(ParsePointSize("pt"), 0.0);
  EXPECT_EQ(ParsePointSize("Scriptpt"), 0.0);
}

TEST(CSSColorTest, WritesNamesOrRgb) {
  EXPECT_EQ(RGBToCSS(1, 0, 0, true), "red");
  EXPECT_EQ(RGBToCSS(1, 1, 1, true), "white");
  EXPECT_EQ(RGBToCSS(0, 1, 0, true), "green");  // not lime
  EXPECT_EQ(RGBToCSS(0, 0, 1, true), "blue");
  EXPECT_EQ(RGBToCSS(0, 0, 0, true), "black");
  EXPECT_EQ(RGBToCSS(1, 0, 0, false), "rgb(255,0,0)");
  EXPECT_EQ(RGBToCSS(254 / 255.0, 0, 0, true), "rgb(254,0,0)");
  // The products are 254.745, 127.5 and 63.75; rounding to nearest would give 255, 128 and 64.
  EXPECT_EQ(RGBToCSS(0.999, 0.5, 0.25, true), "rgb(254,127,63)");  // the fraction is dropped
  // channels outside 0..1 are clamped first
  EXPECT_EQ(RGBToCSS(1.5, -0.2, 300.0, true), "rgb(255,0,255)");
  // Clamping comes before the choice of a name, so these channels count as 1, 1, 1.
  EXPECT_EQ(RGBToCSS(2.0, 2.0, 2.0, true), "white");
  EXPECT_EQ(RGBToCSS(std::nan(""), 0, 0, true), "black");
}

TEST(CSSColorTest, LooksUpNamedColorsInAnyCase) {
  const struct {
    const char* name;
    UInt32 argb;
  } cases[] = {
      {"AliceBlue", 0xFFF0F8FFu},    {"MediumVioletRed", 0xFFC71585u},
      {"black", 0xFF000000u},        {"WHITE", 0xFFFFFFFFu},
      {"green", 0xFF008000u},        {"lime", 0xFF00FF00u},
      {"gray", 0xFF808080u},         {"grey", 0xFF808080u},
      {"darkgray", 0xFFA9A9A9u},     {"DarkGrey", 0xFFA9A9A9u},
      {"rebeccapurple", 0xFF663399u}, {"lightgoldenrodyellow", 0xFFFAFAD2u},
      {"transparent", 0xFF000000u},  {"", 0xFF000000u},
      {"re d", 0xFF000000u},         {"currentcolor", 0xFF000000u},
  };
  // An unknown name gives the same value as "black", so the result alone cannot tell a miss from a
  // hit.
  for (const auto& c : cases) EXPECT_EQ(LookupNamedColor(c.name), c.argb) << c.name;
}

TEST(CSSColorTest, Color32SerializesItsChannelsInOrder) {
  JsonSerializer json(false, false, true);
  // Alpha is the first argument but the last member written: 0x40 comes out as 64 after the
  // colours.
  Color32::FromARGB(0x40, 0x10, 0x20, 0x30).Serialize(json);
  EXPECT_EQ(json.Flush().ToStdString(), R"({"Red":16,"Green":32,"Blue":48,"Alpha":64})");
}

}  // namespace
}  // namespace Common
}  // namespace kyv

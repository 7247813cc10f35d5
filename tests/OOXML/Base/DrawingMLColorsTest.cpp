// Colour modifiers, HSL, preset names, late theme resolution and the
// placeholder colours of style references.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "OOXML/DrawingML/DrawingContext.h"
#include "OOXML/Base/DrawingMLColors.h"
#include "OOXML/Base/EnumValueTable.h"

namespace kyv {
namespace OOXML {
namespace {

// The colour is taken by value, so the modifier changes a local copy and the caller's colour stays
// as it was. A table row can therefore go through it twice, once for the check and once for the
// message.
UInt32 Apply(UInt32 argb, Int32 kind, Int32 value) {
  ColorModifier{kind, value}.Apply(argb);
  return argb;
}

// Percentages are in thousandths, so 100000 is 100 %.
TEST(DrawingMLColorsTest, ModifiersHoldTheirValues) {
  struct Row {
    const char* what;
    UInt32 in;
    Int32 kind, value;
    UInt32 out;
  };
  // Worked rows: comp replaces each channel by largest plus smallest minus itself, so C8 FA 64
  // gives 350 - 200 = 150, 350 - 250 = 100 and 350 - 100 = 250, that is 96 64 FA. redMod halves
  // the red in linear light, from about 0.578 to 0.289, which is 146 or 0x92 back in sRGB, not the
  // 0x64 that halving the byte would give. gray weights red by 0.2126, and 255 * 0.2126 is 54 or
  // 0x36.
  const Row rows[] = {
      {"alpha 50 % truncates to 127", 0xFFFF0000, kModifierAlpha, 50000, 0x7FFF0000},
      {"comp", 0xFFC8FA64, kModifierComp, 0, 0xFF9664FA},
      {"redMod on linear light", 0xFFC80000, kModifierRedMod, 50000, 0xFF920000},
      {"inv on linear light", 0xFF102030, kModifierInv, 0, 0xFFFFFDFB},
      {"gray", 0xFFFF0000, kModifierGray, 0, 0xFF363636},
      {"shade 100 % keeps", 0xFF336699, kModifierShade, 100000, 0xFF336699},
      {"shade 0 is black", 0xFF336699, kModifierShade, 0, 0xFF000000},
      {"tint 100 % keeps", 0xFF336699, kModifierTint, 100000, 0xFF336699},
      {"tint 0 is white", 0xFF336699, kModifierTint, 0, 0xFFFFFFFF},
      {"lumMod 200 % caps at 100 %", 0xFF808080, kModifierLumMod, 200000, 0xFFFFFFFF},
      {"kind 0 changes nothing", 0xFF123456, 0, 5, 0xFF123456},
      {"kind 29 changes nothing", 0xFF123456, 29, 5, 0xFF123456},
      // Values outside their range are held at its ends: no wrapped byte,
      // no NaN, no channel over 255.
      {"alpha above 100 %", 0xFFFF0000, kModifierAlpha, 150000, 0xFFFF0000},
      {"alpha below 0", 0xFFFF0000, kModifierAlpha, -50000, 0x00FF0000},
      {"red above 100 %", 0xFF000000, kModifierRed, 200000, 0xFFFF0000},
      {"tint above 100 %", 0xFF336699, kModifierTint, 250000, 0xFF336699},
      {"shade above 100 %", 0xFF336699, kModifierShade, 300000, 0xFF336699},
      {"shade below 0", 0xFF336699, kModifierShade, -100000, 0xFF000000},
      {"lumOff below 0 keeps luminance at 0", 0xFF336699, kModifierLumOff, -500000, 0xFF000000},
      {"satOff below 0 keeps saturation at 0", 0xFFFF0000, kModifierSatOff, -500000, 0xFF808080},
  };
  for (const Row& r : rows) EXPECT_EQ(Apply(r.in, r.kind, r.value), r.out) << r.what << std::hex << " got " << Apply(r.in, r.kind, r.value);
}

// Hues are in 60000ths of a degree, and the lambda turns them into degrees. The tolerance of 1
// covers the loss on the way through 8-bit channels.
TEST(DrawingMLColorsTest, HueModifiersWrapIntoOneTurn) {
  const auto hue = [](UInt32 argb) { return RgbToHsl(argb).hue / 60000; };
  // HslToRgb gives the three colour bytes without alpha, so full alpha is added to make an ARGB
  // value.
  const UInt32 ten = 0xFF000000u | HslToRgb(10 * 60000, 100000, 50000);
  const UInt32 two_hundred = 0xFF000000u | HslToRgb(200 * 60000, 100000, 50000);
  // 21600000 is 360 * 60000, one whole turn, so hue 10 comes back to itself.
  EXPECT_NEAR(hue(Apply(ten, kModifierHueOff, 21600000)), 10, 1);
  // 200 % of 200 degrees is 400, and 400 - 360 leaves 40.
  EXPECT_NEAR(hue(Apply(two_hundred, kModifierHueMod, 200000)), 40, 1);
  // A negative offset turns backward instead of giving a negative hue.
  EXPECT_NEAR(hue(Apply(ten, kModifierHueOff, -20 * 60000)), 350, 1);
  // kModifierHue sets the hue instead of adding to it: -1 degree becomes 359, where adding to the
  // starting 10 would give 9.
  EXPECT_NEAR(hue(Apply(ten, kModifierHue, -60000)), 359, 1);
}

TEST(DrawingMLColorsTest, HslRoundTripsAndPresetNames) {
  // Luminance 50 % is the pure colour, 75 % lies halfway to white and 25 % halfway to black. Half
  // of 255 is 127.5 and comes out as 0x80, so HslToRgb rounds where the alpha modifier truncates.
  EXPECT_EQ(HslToRgb(0, 100000, 50000), 0xFF0000u);
  EXPECT_EQ(HslToRgb(0, 100000, 75000), 0xFF8080u);
  EXPECT_EQ(HslToRgb(120 * 60000, 100000, 25000), 0x008000u);
  const HslColor c = RgbToHsl(0xFF4472C4);
  EXPECT_EQ(HslToRgb(c.hue, c.saturation, c.luminance), 0x4472C4u);
  struct Row {
    const char* name;
    UInt32 argb;
  };
  // Every short DrawingML form finds its colour; none paints black.
  const Row rows[] = {{"red", 0xFFFF0000},           {"dkBlue", 0xFF00008B},        {"ltGray", 0xFFD3D3D3},
                      {"medAquamarine", 0xFF66CDAA}, {"dkSeaGreen", 0xFF8FBC8F},    {"ltGoldenrodYellow", 0xFFFAFAD2},
                      {"medVioletRed", 0xFFC71585},  {"mediumSeaGreen", 0xFF3CB371}, {"dkSlateGray", 0xFF2F4F4F},
                      {"ltSteelBlue", 0xFFB0C4DE},   {"noSuchColour", 0xFF000000}};
  // The last row shows the fallback: an unknown name gives opaque black, not a transparent 0.
  for (const Row& r : rows) EXPECT_EQ(PresetColorARGB(r.name), r.argb) << r.name;
  FlowSolidFill preset;
  // The fill holds a preset colour as the id from the enum table, not as text. It depends on no
  // theme, so ComputeResolvedColor is enough and no DrawingContext is needed.
  preset.m_preset_color = LookupEnumValue("dkBlue").id;
  preset.ComputeResolvedColor();
  EXPECT_EQ(preset.GetARGB(), 0xFF00008Bu);
}

TEST(DrawingMLColorsTest, ResolutionThroughTheContextAndTheModifiersInOrder) {
  DrawingContext ctx;
  ctx.SetMasterColorMap();
  FlowSolidFill accent;
  accent.m_scheme_color = ST::SchemeColorVal::accent1;
  EXPECT_EQ(accent.GetARGB(), 0u);  // unresolved: transparent black
  ResolveColor(accent, ctx);
  EXPECT_EQ(accent.GetARGB(), 0xFF4472C4u);
  // The modifiers apply in list order on the resolved colour.
  FlowSolidFill red;
  red.m_srgb_color = 0xFFFF0000;
  red.AddColorModifier(kModifierAlpha, 50000);
  ResolveColor(red, ctx);
  EXPECT_EQ(red.GetARGB(), 0x7FFF0000u);
  // tx1 maps to dk1, bg2 to lt2 through the master's map; phClr falls back.
  for (const auto& [value, argb] : {std::pair{ST::SchemeColorVal::tx1, 0xFF000000u},
                                    std::pair{ST::SchemeColorVal::bg2, 0xFFE7E6E6u},
                                    std::pair{ST::SchemeColorVal::bg1, 0xFFFFFFFFu}}) {
    FlowSolidFill f;
    f.m_scheme_color = value;
    ResolveColor(f, ctx);
    EXPECT_EQ(f.GetARGB(), argb);
  }
  // A Word theme tint applies and the fill's own tint modifier is skipped.
  FlowSolidFill word = accent;
  // The two tints can be told apart by their values: 100000 keeps the colour, while 10000 would
  // leave a tenth of it and bring it close to white.
  word.m_tint = 100000;
  word.AddColorModifier(kModifierTint, 10000);
  EXPECT_EQ(word.GetARGB(), 0xFF4472C4u);
}

TEST(DrawingMLColorsTest, ANewThemeRecomputesACachedColour) {
  DrawingContext ctx;
  FlowSolidFill accent;
  accent.m_scheme_color = ST::SchemeColorVal::accent1;
  ResolveColor(accent, ctx);
  EXPECT_EQ(accent.GetARGB(), 0xFF4472C4u);
  auto other = std::make_shared<FlowTheme>();
  other->m_colors.m_colors[static_cast<UInt32>(ThemeSlot::accent1)] = 0xFF00FF00;
  ctx.SetTheme(other);
  // The same fill goes through the same context again. A cache kept without regard to the theme
  // would still answer 0xFF4472C4.
  ResolveColor(accent, ctx);
  EXPECT_EQ(accent.GetARGB(), 0xFF00FF00u);
  // A style reference's colour is pinned: no theme replaces it.
  FlowFillProperties fill;
  FlowSolidFill ph;
  ph.m_scheme_color = ST::SchemeColorVal::phClr;
  ph.AddColorModifier(kModifierAlpha, 0);
  fill.SetSolid(ph);
  // The given colour takes the place of phClr. The alpha modifier of 0 then turns its FF alpha
  // into 00, and the bytes 12 34 56 stay.
  ReplacePlaceholderColor(fill, 0xFF123456);
  ctx.SetTheme(nullptr);
  ResolveColors(fill, ctx);
  EXPECT_EQ(fill.m_solid_fill->GetARGB(), 0x00123456u);  // its own alpha modifier still applies
}

// Theme colours with the modifiers Office generates, against the colours
// LibreOffice renders for the same fills (measured once from its PDF of a
// .pptx made by tools/drawingml/make_pptx.py): within 2 levels a channel.
TEST(DrawingMLColorsTest, GeneratedThemeColoursMatchTheReferenceRendering) {
  struct Row {
    ST::SchemeColorVal scheme;
    std::vector<std::pair<UInt32, Int32>> modifiers;
    UInt32 reference;
  };
  using V = ST::SchemeColorVal;
  const Row rows[] = {
      {V::accent1, {{kModifierLumMod, 75000}}, 0x2F5597},
      {V::accent2, {{kModifierLumMod, 60000}, {kModifierLumOff, 40000}}, 0xF4B183},
      {V::accent3, {{kModifierTint, 50000}}, 0xD8D8D8},
      {V::accent4, {{kModifierShade, 50000}}, 0xBC8E00},
      {V::accent5, {{kModifierLumMod, 50000}}, 0x1F4E79},
      {V::accent6, {{kModifierLumMod, 40000}, {kModifierLumOff, 60000}}, 0xC5E0B4},
      {V::tx1, {{kModifierLumMod, 50000}, {kModifierLumOff, 50000}}, 0x808080},
      {V::bg1, {{kModifierLumMod, 85000}}, 0xD9D9D9},
      {V::accent1, {{kModifierTint, 20000}}, 0xE8EBF4},
      {V::accent2, {{kModifierShade, 75000}}, 0xD16E2B},
      {V::accent5, {{kModifierSatMod, 150000}}, 0x3D9DF3},
      {V::accent6, {{kModifierAlpha, 100000}, {kModifierLumMod, 90000}}, 0x659C40},
  };
  // No theme is set, so the scheme colours are those of the default theme.
  DrawingContext ctx;
  ctx.SetMasterColorMap();
  for (const Row& r : rows) {
    FlowSolidFill f;
    f.m_scheme_color = r.scheme;
    // Order matters: tx1 is black, so lumMod 50 % leaves luminance 0 and lumOff then adds 50 %,
    // giving 0x80. The other way round it would end at 25 %, or 0x40.
    for (const auto& [kind, value] : r.modifiers) f.AddColorModifier(kind, static_cast<UInt32>(value));
    ResolveColor(f, ctx);
    const UInt32 got = f.GetARGB();
    // Each channel is compared by itself, so a red that is off by 1 does not count as 65536. Alpha
    // is left out, as the references hold none.
    for (int shift : {16, 8, 0})
      EXPECT_NEAR(static_cast<int>((got >> shift) & 0xFF), static_cast<int>((r.reference >> shift) & 0xFF), 2)
          << SchemeColorName(r.scheme) << " got " << std::hex << got << " want " << r.reference;
  }
}

TEST(DrawingMLColorsTest, LuminanceMappingHoldsItsFactorsInRange) {
  const LuminanceColorMapping none(0, 0);
  for (int c : {0, 77, 128, 255}) EXPECT_EQ(none.MapChannel(static_cast<UInt8>(c)), c);
  // Contrast turns about 128: at full contrast 128 stays, one level below falls to 0 and one level
  // above rises to 255.
  const LuminanceColorMapping full(0, 1.0f);
  EXPECT_EQ(full.MapChannel(127), 0);
  EXPECT_EQ(full.MapChannel(128), 128);
  EXPECT_EQ(full.MapChannel(129), 255);
  // Past 100 % the contrast would reach the divisor's zero at 259/255; it is
  // held at 1 instead, and a brightness past the ends at -1 or 1.
  const LuminanceColorMapping past(0, 1.0157f);
  // 1.0157 is just past 259/255, about 1.01569, where the divisor would be below zero. Held at 1,
  // it gives what full gives.
  EXPECT_EQ(past.MapChannel(129), 255);
  EXPECT_EQ(LuminanceColorMapping(5.0f, 0).MapChannel(0), 255);
  EXPECT_EQ(LuminanceColorMapping(-5.0f, 0).MapChannel(255), 0);
  // NaN fails both a less-than and a greater-than test, so limits alone need not stop it. It acts
  // as 0 in both places, and the channel stays.
  EXPECT_EQ(LuminanceColorMapping(std::nanf(""), std::nanf("")).MapChannel(90), 90);
}

TEST(DrawingMLColorsTest, DefaultAndReadThemes) {
  const auto theme = DefaultTheme();
  EXPECT_EQ(theme->m_colors.GetColor(ThemeSlot::accent1), 0xFF4472C4u);
  EXPECT_EQ(theme->m_colors.GetColor(ThemeSlot::folHlink), 0xFF954F72u);
  ASSERT_EQ(theme->m_format.m_fill_styles.size(), 3u);
  ASSERT_EQ(theme->m_format.m_line_styles.size(), 3u);
  EXPECT_DOUBLE_EQ(*theme->m_format.m_line_styles[0].m_width, 0.5);
  EXPECT_EQ(theme->m_format.m_fill_styles[1].m_gradient->m_stops.size(), 3u);
  const auto read = ReadTheme(
      "<a:theme xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\"><a:themeElements>"
      "<a:clrScheme name=\"x\"><a:accent1><a:srgbClr val=\"112233\"/></a:accent1></a:clrScheme>"
      "</a:themeElements></a:theme>");
  // The six digits in the theme hold no alpha, so the reader supplies the FF.
  EXPECT_EQ(read->m_colors.GetColor(ThemeSlot::accent1), 0xFF112233u);
  EXPECT_EQ(read->m_colors.GetColor(ThemeSlot::accent2), 0xFFED7D31u);  // the rest keep the defaults
}

}  // namespace
}  // namespace OOXML
}  // namespace kyv

/*
 * Pins the exact results of the conversion helpers: text formatting, unit arithmetic, colours, bit
 * ranges, text decoding, token tables and the colour element writer. Nearly every check passes
 * literal input and compares a literal result, so the expected values record the rounding,
 * clamping and failure rules that callers see. The tests share no state and can run in any order.
 * Only the colour tests need a helper, which sends the element through a writer and a stream and
 * reads the bytes back as text.
 */
#include "office_b2x/Common/Tools/Utils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Common/Exception.h"
#include "StructuredStorage/Common/b2x_exception.h"
#include "StructuredStorage/Common/b2x_stream.h"
#include "office_b2x/Common/Tools/ColorElement.h"
#include "office_b2x/Common/Tools/TokenMaps.h"
#include "office_b2x/TovalisGlue/StringFormatter.h"
#include "office_b2x/TovalisGlue/b2x_xml.h"

namespace kyv::b2xtranslator::Tools {
namespace {

// The number before the colon is not checked against the argument: {7:x2} prints the one value,
// and two placeholders in a format both print it. A zero pattern pads with spaces, so {0:0000}
// turns 7 into three spaces and a 7, while x and X pad with zeros and print -1 as its 32-bit
// pattern.
TEST(StringFormatterTest, Placeholders) {
  const struct {
    const char* format;
    int value;
    const char* out;
  } cases[] = {
      {"{0:x2}", 10, "0a"},        {"{0:X2}", 255, "FF"},      {"{0:x8}", -1, "ffffffff"},
      {"{0:x4}", 0x2022, "2022"},  {"{0:0000}", 7, "   7"},    {"{0:00}", 7, " 7"},
      {"a{0:x2}b{1:x2}", 5, "a05b05"}, {"({0:X04}) ", 26, "(001A) "}, {"{7:x2}", 10, "0a"},
      // A format without a placeholder comes back as it is.
      {"no placeholder", 3, "no placeholder"},
  };
  for (const auto& c : cases) EXPECT_EQ(StringFormatter::Format(c.format, c.value), c.out) << c.format;
  // An integer needs both an index and a format after the colon; with either part absent the call
  // throws.
  EXPECT_THROW(StringFormatter::Format("{0}", 1), b2x_exception);
  EXPECT_THROW(StringFormatter::Format("{:x2}", 1), b2x_exception);
  EXPECT_EQ(StringFormatter::Format("{0}/{1}", "ppt", "theme"), "ppt/theme");
  // The two-string form takes its placeholders in the order 0, 1 only; swapped ones throw instead
  // of swapping the arguments.
  EXPECT_THROW(StringFormatter::Format("{1}/{0}", "a", "b"), b2x_exception);
}

TEST(StringFormatterTest, BuilderAndDoubles) {
  B2XStringBuilder b;
  b << "l" << 3 << "," << 4;
  EXPECT_EQ(b.ToString(), "l3,4");
  // The builder prints doubles with six significant digits, so 1234567.0 becomes 1.23457e+06.
  // DoubleToText keeps seventeen, which is why 0.05 shows its binary error below.
  b << 0.1 << 1234567.0;
  EXPECT_EQ(b.ToString(), "l3,40.11.23457e+06");
  EXPECT_THROW(B2XStringBuilder()[0], Common::Exception);
  EXPECT_EQ(DoubleToText(90), "90");
  EXPECT_EQ(DoubleToText(0.05), "0.050000000000000003");
  EXPECT_EQ(DoubleToText(-0.0), "-0");
  EXPECT_EQ(DoubleToText(-std::numeric_limits<double>::infinity()), "-inf");
}

TEST(ToolsTest, UnitsAndTheirLimits) {
  // A point is 12700 EMU and the division drops the fraction toward zero: -12701 gives -1, not -2,
  // and 6350, half a point, gives 0.
  EXPECT_EQ(EmuValue(-12701).ToPoints(), -1);
  EXPECT_EQ(EmuValue(6350).ToPoints(), 0);
  EXPECT_EQ(EmuValue(25400).ToPoints(), 2);
  // A master unit is 914400 / 576 = 1587.5 EMU, so -3 gives -4762.5, cut to -4762. Results outside
  // 32 bits stop at the nearest limit instead of wrapping.
  EXPECT_EQ(MasterUnitsToEmu(-3), -4762);
  EXPECT_EQ(MasterUnitsToEmu(INT32_MAX), INT32_MAX);
  EXPECT_EQ(MasterUnitsToEmu(INT32_MIN), INT32_MIN);
  EXPECT_EQ(ToEmuString(576, true), "914400");
  EXPECT_EQ(PtValue(1).ToEmu(), 12700);
  EXPECT_EQ(PtValue(1e12).ToEmu(), INT32_MAX);
  // NaN has no place between the limits, so clamping alone would not settle it; it becomes 0.
  EXPECT_EQ(PtValue(std::nan("")).ToEmu(), 0);
  EXPECT_EQ(PtValue(12.5).ToString(), "12.5");
  EXPECT_EQ(TwipsValue(30).ToPoints(), 1.5);
  EXPECT_EQ(Utils::EmuToEighthPoints(12700), 8);
  // An eighth of a point is 1587.5 EMU. 1587 falls just short and gives 0, while -1588 is just
  // past it and gives -1.
  EXPECT_EQ(Utils::EmuToEighthPoints(1587), 0);
  EXPECT_EQ(Utils::EmuToEighthPoints(-1588), -1);
  // The angle is counted backwards from 65536: 90 in the upper 16 bits gives 65536 - 90 = 65446.
  EXPECT_EQ(FixedPointNumber(90u << 16).ToAngle(), 65446);
  // The raw value is read as signed before the division: 0xFFFF8000 is -32768, and -32768 / 65536
  // is -0.5.
  EXPECT_EQ(FixedPointNumber(0xFFFF8000u).ToDouble(), -0.5);
}

TEST(ToolsTest, ColoursAndPalette) {
  // 3368601 is 0x336699. RedFirst takes red from the lowest byte, 0x99, and RedLast takes it from
  // 0x33, so the same number gives 996633 or 336699. The eight-digit code appends the top byte,
  // here 00.
  const RGBColor first(3368601, ByteOrder::RedFirst);
  EXPECT_EQ(first.m_red, 0x99);
  EXPECT_EQ(first.m_sixDigitHexCode, "996633");
  EXPECT_EQ(first.m_eightDigitHexCode, "99663300");
  const RGBColor last(3368601, ByteOrder::RedLast);
  EXPECT_EQ(last.m_sixDigitHexCode, "336699");
  EXPECT_EQ(last.m_eightDigitHexCode, "33669900");
  EXPECT_EQ(FindPaletteIndex("FFFFFF"), 1);
  // The palette search compares letter case, so lower-case hex digits are not found and give -1.
  EXPECT_EQ(FindPaletteIndex("ffffff"), -1);
}

TEST(ToolsTest, BitsAndMasks) {
  EXPECT_TRUE(Utils::HasAllMaskBits(0x06, 0x06));
  EXPECT_FALSE(Utils::HasAllMaskBits(0x04, 0x06));
  // The masked bits are shifted down to the mask's lowest set bit: 0x18 starts at bit 3, and 0x18
  // >> 3 is 3. In the signed form the top bit spreads during the shift, giving -1 where the
  // unsigned form gives 1.
  EXPECT_EQ(Utils::MaskedValue(0x0018, 0x0018), 3);
  EXPECT_EQ(Utils::MaskedValue(INT32_MIN, INT32_MIN), -1);
  EXPECT_EQ(Utils::MaskedUnsignedValue(0x80000000u, 0x80000000u), 1u);
  // Bits come out lowest first, so 0x05 starts true, false, true.
  EXPECT_EQ(ToBitArray({0x05}, 0, 0), (std::vector<bool>{true, false, true, false, false, false, false, false}));
  // A range past the bytes reads zeros instead of running off the vector.
  EXPECT_EQ(ToBitArray({0xFF}, 0, 3).size(), 24u);
  EXPECT_FALSE(ToBitArray({0xFF}, 0, 3)[8]);
  // With the lowest bit first, the high half of 0xF0 sits at indexes 4 to 7; copying four bits
  // from index 4 gives 1111, or 15.
  EXPECT_EQ(Utils::BitsToUInt32(Utils::CopyBits(ToBitArray({0xF0}, 0, 0), 4, 4)), 15u);
  // Seventeen bytes are one more than a row holds, so the last byte opens a second row whose
  // offset is printed in hex as 0010.
  std::vector<UInt8> seventeen(17);
  for (int i = 0; i < 17; ++i) seventeen[i] = static_cast<UInt8>(i);
  const std::string dump = ToHexDump(seventeen);
  EXPECT_EQ(dump.substr(0, 13), "(0000) 00 01 ");
  EXPECT_EQ(dump.substr(dump.size() - 11), "\n(0010) 10 ");
  EXPECT_EQ(ToHexDump({}), "(0000) ");
}

TEST(ToolsTest, TextDecoding) {
  // The text ends at the first zero unit unless the last argument is true; then all four units are
  // kept, the zero included.
  const std::vector<UInt8> utf16 = {0x41, 0, 0x42, 0, 0, 0, 0x43, 0};
  EXPECT_EQ(Utils::DecodeBytes(utf16, 0), u"AB");
  EXPECT_EQ(Utils::DecodeBytes(utf16, 0, true).size(), 4u);
  EXPECT_EQ(Utils::DecodeBytes({0x80, 0x41}, 2), u"\u20ACA");
  EXPECT_EQ(Utils::DecodeBytes({0xC4}, 16), u"\u0414");
  // Shift-JIS: ASCII in one byte, then the lead byte first (0x82 0xA0 is あ).
  EXPECT_EQ(Utils::DecodeBytes({0x41, 0x82, 0xA0}, 5), u"A\u3042");
  // 0x81 0x40 is the code 0x8140 (ideographic space), not 0x4081.
  EXPECT_EQ(Utils::DecodeBytes({0x81, 0x40}, 5), u"\u3000");
  EXPECT_EQ(Utils::DecodeBytes({0xB0, 0xA1}, 6), u"\uAC00");
  EXPECT_EQ(Utils::DecodeBytes({0xC4, 0xE3}, 8), u"\u4F60");
  EXPECT_EQ(Utils::DecodeBytes({0xA4, 0x40}, 9), u"\u4E00");
  // A null pointer with a length of four bytes still gives two characters, both zero.
  EXPECT_EQ(DecodeDoubleByte(7, nullptr, 4), std::u16string(2, u'\0'));
  // A range beyond the bytes is cut.
  EXPECT_EQ(Utils::DecodeBytesRange({0x41, 0x42}, 1, 10, 2), u"B");
  EXPECT_EQ(Utils::DecodeBytesRange({0x41}, 5, 1, 2), u"");
  EXPECT_EQ(Utils::StripInvalidCharacters(std::u16string(u"a\0b", 3)), u"a");
  // Surrogates without a partner and U+FFFF are dropped, while the pair for U+1F600 and the
  // control character U+0001 stay.
  EXPECT_EQ(Utils::StripInvalidCharacters(u"\xDC00x\xD800" u"\U0001F600\xFFFF\x0001"), u"x\U0001F600\x0001");
}

TEST(ToolsTest, XstAndEscapes) {
  // The count is 16 bits, low byte first: FF 00 is 255, exactly the limit passed below, and is
  // accepted. The bytes 00 01 set later mean 256, which exceeds both the limit and the characters
  // present; a refused read must leave the output string as it was.
  std::vector<UInt8> wide = {0xFF, 0x00};
  for (int i = 0; i < 255; ++i) wide.insert(wide.end(), {0x61, 0});
  std::u16string out = u"kept";
  EXPECT_TRUE(Utils::ReadXstz(wide, 0, true, out, 255));
  EXPECT_EQ(out.size(), 255u);
  wide[0] = 0;
  wide[1] = 1;  // 256 characters
  out = u"kept";
  EXPECT_FALSE(Utils::ReadXstz(wide, 0, true, out, 255));
  EXPECT_EQ(out, u"kept");
  // With narrow text the count is one byte. It promises three characters and two follow, so the
  // read is refused.
  const std::vector<UInt8> narrow = {3, 'a', 'b'};
  EXPECT_FALSE(Utils::ReadXstz(narrow, 0, false, out, 0));
  b2x_streamreader reader(std::vector<UInt8>{2, 0, 'h', 0, 'i', 0});
  EXPECT_EQ(Utils::ReadXst(reader, true), u"hi");
  // A control character becomes _x, four hex digits and an underscore, while a tab passes through
  // unchanged.
  b2x_streamreader run(std::vector<UInt8>{'a', 0x0B, '\t'});
  EXPECT_EQ(Utils::ReadEscapedCharacters(run, 3, true), u"a_x000b_\t");
  std::string text = "x\x1fy\n";
  Utils::EscapeControlCharacters(text);
  EXPECT_EQ(text, "x_x001f_y\n");
}

TEST(ToolsTest, TokenMaps) {
  EXPECT_EQ(LookupToken(TokenMap::TextFlow, 2), nullptr);
  EXPECT_STREQ(LookupToken(TokenMap::TextFlow, 3), "btLr");
  EXPECT_EQ(LookupToken(TokenMap::PageOrientation, 0), nullptr);
  EXPECT_EQ(LookupToken(TokenMap::StyleType, 0), nullptr);
  EXPECT_STREQ(LookupToken(TokenMap::StyleIdentifier, 156), "Max");
  EXPECT_STREQ(LookupToken(TokenMap::StyleIdentifier, 102), "htmlSamp");
  EXPECT_EQ(LookupToken(TokenMap::StyleIdentifier, 157), nullptr);
  // This is the text "Null", a real entry; a code without an entry gives a null pointer, as 157
  // does.
  EXPECT_STREQ(LookupToken(TokenMap::StyleIdentifier, 4095), "Null");
  EXPECT_STREQ(LookupToken(TokenMap::ColorName, 9), "darkBlue");
  EXPECT_STREQ(LookupToken(TokenMap::ColorHex, 9), "00008B");
  // One numbering-format table for sections and list levels.
  EXPECT_STREQ(LookupToken(TokenMap::PageNumberFormat, 40), "koreanDigital");
  EXPECT_STREQ(LookupToken(TokenMap::PageNumberFormat, 41), "koreanCounting");
  EXPECT_STREQ(LookupToken(TokenMap::LineJoin, 3), "none");
  // Covers the maps numbered 0 to 27, so a map added after them is checked only if the bound is
  // raised. Codes must rise strictly, which also rules out duplicates within a table.
  for (int m = 0; m < 28; ++m) {
    EXPECT_EQ(LookupToken(static_cast<TokenMap>(m), -1), nullptr);
    const TokenTable& t = GetTokenTable(static_cast<TokenMap>(m));
    for (size_t i = 1; i < t.count; ++i) EXPECT_LT(t.entries[i - 1].code, t.entries[i].code);
  }
}

std::string Colour(const ColorValue& c, UInt32 alpha, UInt32 flags) {
  b2x_streamwriter stream;
  b2x_XmlWriter writer(&stream);
  writer.WriteStartDocument();
  WriteColorElement(writer, c, alpha, flags, std::nullopt);
  // The writer must be flushed before the stream turns to reading, and the position must return to
  // 0, or the bytes read would not be the whole element.
  writer.Flush();
  stream.SwitchToReading();
  stream.setPosition(0);
  const auto bytes = stream.ReadBytes(stream.getLength());
  return std::string(bytes.begin(), bytes.end());
}

TEST(ToolsTest, ColourElement) {
  // 0x10000 stands for full opacity and writes no alpha child. Smaller values are scaled to
  // 100000: 0x4000 / 0x10000 is a quarter, hence 25000.
  EXPECT_EQ(Colour(ColorValue::Rgb("ff0000"), 0x10000, 0), "<a:srgbClr val=\"ff0000\"/>");
  EXPECT_EQ(Colour(ColorValue::Scheme("accent1"), 0x4000, 10),
            "<a:schemeClr val=\"accent1\"><a:alpha val=\"25000\"/><a:gamma/><a:shade val=\"90980\"/>"
            "<a:invGamma/></a:schemeClr>");
  // 1 / 65536 of 100000 is about 1.53 and is written as 2, so the result is rounded, not cut.
  EXPECT_EQ(Colour(ColorValue::Rgb("000000"), 1, 0), "<a:srgbClr val=\"000000\"><a:alpha val=\"2\"/></a:srgbClr>");
  EXPECT_EQ(Colour(ColorValue::Rgb("000000"), 0x8000, 0), "<a:srgbClr val=\"000000\"><a:alpha val=\"50000\"/></a:srgbClr>");
}

}  // namespace
}  // namespace kyv::b2xtranslator::Tools

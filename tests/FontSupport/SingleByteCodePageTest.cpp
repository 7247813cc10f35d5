/*
 * Checks conversion between single bytes and Unicode for the code pages, and the private-use codes
 * that stand for symbol fonts. The first tests take one byte or character at a time in both
 * directions, the next decodes strings, and the last ones go from font names to base codes and
 * from those to real characters. Conversion is not always reversible: several characters may share
 * one byte.
 */
#include <gtest/gtest.h>

#include <string>

#include "FontSupport/SingleByteCodePage.h"

using namespace kyv::FontSupport;
using kyv::StringRef;
using kyv::UInt32;
using kyv::UInt8;

namespace {

TEST(SingleByteCodePage, WindowsPagesRoundTripEveryDefinedByte) {
  // Relies on the Windows pages having consecutive row numbers, with 874 first and 1258 last.
  for (UInt32 row = kCodePage874; row <= kCodePage1258; ++row) {
    SingleByteCodePage page(row);
    SCOPED_TRACE(GetCodePageRow(row).name);
    // Byte 0 is left out because a result of 0 means that there is no mapping.
    for (UInt32 b = 1; b < 256; ++b) {
      const UInt32 u = page.ByteToUnicode(static_cast<UInt8>(b));
      ASSERT_NE(u, 0u) << "byte " << b;
      UInt8 back = 0;
      ASSERT_TRUE(page.UnicodeToByte(u, &back));
      EXPECT_EQ(back, b) << "U+" << std::hex << u;
    }
  }
}

TEST(SingleByteCodePage, KnownValues) {
  SingleByteCodePage cp1252(kCodePage1252);
  EXPECT_EQ(cp1252.ByteToUnicode(0x80), 0x20ACu);
  EXPECT_EQ(cp1252.ByteToUnicode(0x81), 0x81u);
  UInt8 b = 0;
  ASSERT_TRUE(cp1252.UnicodeToByte(0x100, &b));
  EXPECT_EQ(b, 0x41);
  ASSERT_TRUE(cp1252.UnicodeToByte(0x101, &b));
  EXPECT_EQ(b, 0x61);
  ASSERT_TRUE(cp1252.UnicodeToByte(0x110, &b));
  EXPECT_EQ(b, 0xD0);
  EXPECT_FALSE(cp1252.UnicodeToByte(0x4E00, &b));

  // The page assigns no character to this byte; a private-use code keeps the round trip possible.
  EXPECT_EQ(SingleByteCodePage(kCodePage874).ByteToUnicode(0xDB), 0xF8C1u);
  EXPECT_EQ(SingleByteCodePage(kCodePage874).ByteToUnicode(0xFF), 0xF8C8u);
  EXPECT_EQ(SingleByteCodePage(kCodePage1253).ByteToUnicode(0xD2), 0xF8FAu);
  EXPECT_EQ(SingleByteCodePage(kCodePage1251).ByteToUnicode(0xC0), 0x0410u);
  EXPECT_EQ(SingleByteCodePage(kCodePageMacintosh).ByteToUnicode(0x80), 0x00C4u);
  EXPECT_EQ(SingleByteCodePage(kCodePageIBM850).ByteToUnicode(0x82), 0x00E9u);
  SingleByteCodePage standard(kCodePageAdobeStandard);
  EXPECT_EQ(standard.ByteToUnicode(0xA4), 0x2044u);  // fraction
  EXPECT_EQ(standard.ByteToUnicode(0x27), 0x2019u);  // quoteright
  // U+2215 shares a byte with U+2044, so decoding 0xA4 does not give it back.
  ASSERT_TRUE(standard.UnicodeToByte(0x2215, &b));
  EXPECT_EQ(b, 0xA4);
  SingleByteCodePage symbol(kCodePageSymbol);
  EXPECT_EQ(symbol.ByteToUnicode(0x41), 0x0391u);
  EXPECT_EQ(symbol.ByteToUnicode(0x22), 0x2200u);
  ASSERT_TRUE(symbol.UnicodeToByte(0xF041, &b));
  EXPECT_EQ(b, 0x41);
  EXPECT_TRUE(SingleByteCodePage(5).UnicodeToByte(0x41, &b) == false);
}

TEST(SingleByteCodePage, DecodeStrictAndLenient) {
  SingleByteCodePage cp1252(kCodePage1252);
  // Lengths are passed explicitly because a zero byte inside the text would otherwise end it.
  EXPECT_EQ(cp1252.Decode(StringRef("A\x80", 2)).ToStdString(), "A\xE2\x82\xAC");
  EXPECT_TRUE(cp1252.Decode(StringRef("A\0B", 3)).IsEmpty());
  // Strict decoding gives up the whole string at the zero byte. Here codes are built on 0xF000
  // instead, so 0 becomes U+F000 and A becomes U+F041.
  EXPECT_EQ(cp1252.Decode(StringRef("A\0B", 3), 0xF000, true).ToStdString(),
            "\xEF\x81\x81\xEF\x80\x80\xEF\x81\x82");
}

TEST(SymbolFonts, NamesAndBases) {
  EXPECT_EQ(GetSymbolBase("WINGDINGS"), 0xEE00u);
  EXPECT_EQ(GetSymbolBase("Wingdings 2"), 0xEF00u);
  EXPECT_EQ(GetSymbolBase("Wingdings-3"), 0xE100u);
  // A number is accepted after a blank or a hyphen, and just for the faces that exist as separate
  // symbol sets, 2 and 3.
  EXPECT_EQ(GetSymbolBase("Wingdings 4"), 0u);
  EXPECT_EQ(GetSymbolBase("Wingdings2"), 0u);
  EXPECT_EQ(GetSymbolBase("Symbol"), 0xED00u);
  EXPECT_EQ(GetSymbolBase("Symbol MT"), 0u);
  EXPECT_EQ(GetSymbolBase("webdings"), 0xE200u);
  EXPECT_FALSE(IsSymbolFontName("Symbol MT"));
  EXPECT_TRUE(IsSymbolFontName("MS Wingdings"));
}

TEST(SymbolFonts, PrivateUseMapping) {
  // The high byte 0xEE selects Wingdings and the low byte 0x41 the character, a victory hand.
  EXPECT_EQ(SymbolPUAToUnicode(0xEE41), 0x270Cu);
  EXPECT_EQ(SymbolPUAToUnicode(0xEE20), 0xF000u);
  EXPECT_EQ(SymbolPUAToUnicode(0x0041), 0x0041u);
  EXPECT_EQ(SymbolPUAToUnicode(0xED41), 0x0391u);
  EXPECT_EQ(MapToSymbolBase(0x41, 0xF000), 0xF041u);
  // A code from another symbol block keeps its low byte and changes its base.
  EXPECT_EQ(MapToSymbolBase(0xE141, 0xF000), 0xF041u);
  EXPECT_EQ(MapToSymbolBase(0x2022, 0xF000), 0x2022u);

  // Blanks and line breaks stay as they are, so the text can still be split into words and lines.
  std::string text = " \nA";
  ToSymbolPUA(text, 0xF000);
  EXPECT_EQ(text, " \n\xEF\x81\x81");
  FromSymbolPUA(text);
  EXPECT_EQ(text, " \nA");
}

}  // namespace

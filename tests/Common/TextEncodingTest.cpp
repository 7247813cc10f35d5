/*
 * Checks the conversions between byte strings and UTF-16 text in both directions. Tables of cases
 * drive many of the tests: bytes go through DecodeText, text through the encoders or
 * ConvertToName, and the outcome is compared with the expected value. The helpers hide the string
 * and sink handling and turn a thrown exception into strings that can be compared. A random test
 * decodes names and converts them back, which ties the two directions together.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "Common/Exception.h"
#include "Common/StringRef.h"
#include "Common/StringStream.h"
#include "Common/TextEncoding.h"
#include "Common/UString.h"

using namespace kyv;

namespace {

std::u16string Decode(const std::string& bytes, TextEncoding enc) {
  // Starts with old content, so a result that was appended or left alone would show.
  std::u16string out = u"stale";
  DecodeText(out, bytes.data(), Int32(bytes.size()), enc);
  return out;
}

std::string Bytes(StringRef view) { return std::string(view.Data(), view.Size()); }

std::string NameBytes(const std::u16string& text) {
  StdStringStream sink;
  return Bytes(ConvertToName(reinterpret_cast<const Unicode*>(text.data()), UInt32(text.size()),
                             sink));
}

// The message of the common exception `fn` throws, or "" when it throws none.
template <typename Fn>
std::string ErrorOf(Fn fn, std::string* condition = nullptr, std::string* function = nullptr) {
  // An empty result can also mean an exception with an empty message; the condition tells the two
  // apart. Exceptions of other types pass through and fail the test.
  try {
    fn();
  } catch (const Common::Exception& e) {
    if (condition) *condition = e.GetCondition();
    if (function) *function = e.GetFunction();
    return e.GetMessage();
  }
  return "";
}

}  // namespace

// ---------------------------------------------------------------------------
// Decoding

TEST(TextEncodingTest, DecodesBytesInEveryEncoding) {
  using E = TextEncoding;
  struct Case {
    std::string bytes;
    E enc;
    std::u16string text;
  };
  const std::string ab0("\x41\x00\x42", 3);
  // A leading byte-order mark is dropped, and an odd byte at the end of UTF-16 is ignored. Where
  // decoding stops at a zero, the result keeps its full length and the rest stays zero: 41 00 42
  // gives A, 0, 0, while UTF-8 and the name form go on to B. In the name form a backslash right
  // before an undecodable byte is escaped too: 5C E9 becomes \x5C\xE9, since \\xE9 would read back
  // as a literal \xE9.
  const Case cases[] = {
      // PDF text strings: byte-order marks select UTF-16 or UTF-8.
      {std::string("\xFE\xFF\x00\x41\x00\x42", 6), E::kPDFText, u"AB"},
      {std::string("\xFF\xFE\x41\x00", 4), E::kPDFText, u"A"},
      {"\xFE\xFF", E::kPDFText, u""},
      {std::string("\xFE\xFF\x00", 3), E::kPDFText, u""},
      {std::string("\xFE\xFF\x00\x41\x00", 5), E::kPDFText, u"A"},
      {std::string("\xFE\xFF\xD8\x3D\xDE\x00", 6), E::kPDFText, u"\xD83D\xDE00"},
      {std::string("\xFE\xFF\x00\x41\x00\x00\x00\x42", 8), E::kPDFText, std::u16string(u"A\0\0", 3)},
      {"\xEF\xBB\xBF\x41", E::kPDFText, u"A"},
      {"\xEF\xBB\xBF\xC3\xA9", E::kPDFText, u"\u00E9"},
      {"\x41\x80", E::kPDFText, u"A\u2022"},
      {"\xEF\xBB", E::kPDFText, u"\u00EF\u00BB"},
      // Single-byte encodings keep the length and stop at a zero byte.
      {ab0, E::kPDFDocEncoding, std::u16string(u"A\0\0", 3)},
      {ab0, E::kWinAnsi, std::u16string(u"A\0\0", 3)},
      {ab0, E::kAscii, std::u16string(u"A\0\0", 3)},
      {ab0, E::kUTF8, std::u16string(u"A\0B", 3)},
      {ab0, E::kName, std::u16string(u"A\0B", 3)},
      {"\x7F", E::kPDFDocEncoding, u"\uFFFD"},
      {"\x18\x19\x1A\x1B\x1C\x1D\x1E\x1F", E::kPDFDocEncoding,
       u"\u02D8\u02C7\u02C6\u02D9\u02DD\u02DB\u02DA\u02DC"},
      {"\x80\x9E\x9F\xA0\xAD\xFF", E::kPDFDocEncoding, u"\u2022\u017E\uFFFD\u20AC\uFFFD\u00FF"},
      {"\x01\x09\x0A\x0B\x0D", E::kPDFDocEncoding, u"\uFFFD\t\n\uFFFD\r"},
      {"\x80\x81", E::kWinAnsi, u"\u20AC\uFFFD"},
      {"\x8D\x8F\x90\x9D\x9F\xA0\x01", E::kWinAnsi, u"\uFFFD\uFFFD\uFFFD\uFFFD\u0178\u00A0\u0001"},
      {"\x80\xE9", E::kAscii, u"\u0080\u00E9"},
      {"\x80\xE9", E::kRaw, u"\u0080\u00E9"},
      // UTF-16BE keeps surrogates and zero units as they are.
      {std::string("\xFE\xFF\xD8\x3D\xDE\x00", 6), E::kUTF16BE, u"\xD83D\xDE00"},
      {std::string("\x00\x41\x00\x00\x00\x42", 6), E::kUTF16BE, std::u16string(u"A\0\0", 3)},
      {std::string("\x00\x41\x00", 3), E::kUTF16BE, u"A"},
      {std::string("\xD8\x00", 2), E::kUTF16BE, u"\xD800"},
      {"caf\xC3\xA9 \xF0\x9F\x98\x80", E::kUTF8, u"caf\u00E9 \U0001F600"},
      // Name form: undecodable bytes become \xHH, "\x" in the bytes is doubled.
      {"a\xE9", E::kName, u"a\\xE9"},
      {"\xC3\xA9", E::kName, u"\u00E9"},
      {"\\x41", E::kName, u"\\\\x41"},
      {"\\x\xE9", E::kName, u"\\\\x\\xE9"},
      {"\xE9\\", E::kName, u"\\xE9\\"},
      {"\\\xE9", E::kName, u"\\x5C\\xE9"},
      {"\\\\\xE9\\", E::kName, u"\\x5C\\x5C\\xE9\\"},
      {"\xC3", E::kName, u"\\xC3"},
      // Forms the UTF-8 validator lets through but that are not characters.
      {"\xED\xA0\x80", E::kName, u"\\xED\\xA0\\x80"},
      {"\xF4\x90\x80\x80", E::kName, u"\\xF4\\x90\\x80\\x80"},
      {"\xE0\x80\xAF", E::kName, u"\\xE0\\x80\\xAF"},
      {"\xF0\x8F\xBF\xBF", E::kName, u"\\xF0\\x8F\\xBF\\xBF"},
      {"\xF4\x8F\xBF\xBF\xED\x9F\xBF", E::kName, u"\U0010FFFF\uD7FF"},
      {"a\\b", E::kName, u"a\\b"},
      // Out-of-range encodings decode to nothing.
      {"abc", TextEncoding(8), u""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Decode(c.bytes, c.enc), c.text) << "case " << &c - cases;
}

TEST(TextEncodingTest, DecodingEdgeInputs) {
  std::u16string out = u"stale";
  // A length of -1 means up to the terminator, so "def" is not read.
  DecodeText(out, "abc\0def", -1, TextEncoding::kAscii);
  EXPECT_EQ(out, u"abc");
  DecodeText(out, "abc", 0, TextEncoding::kUTF16BE);
  EXPECT_EQ(out, u"");

  std::string condition, function;
  out = u"stale";
  // A null pointer throws instead of being measured, and leaves nothing behind.
  EXPECT_EQ(ErrorOf([&] { DecodeText(out, nullptr, -1, TextEncoding::kAscii); }, &condition,
                    &function),
            "");
  // The message is empty, so the condition is what proves that an exception was thrown.
  EXPECT_EQ(condition, "buf");
  EXPECT_EQ(function, "kyv::IMPL_KYV_UStringAssignAscii");
  EXPECT_EQ(out, u"");

  // Malformed UTF-8 throws the converter's errors.
  EXPECT_THROW(DecodeText(out, "\xC3\x41", 2, TextEncoding::kUTF8), Uni::UnicodeException);
  // After the UTF-8 mark the rest must be valid UTF-8; a stray FF does not bring back the
  // single-byte reading.
  EXPECT_THROW(DecodeText(out, "\xEF\xBB\xBF\xFF", 4, TextEncoding::kPDFText),
               Uni::UnicodeException);
  EXPECT_EQ(ErrorOf([&] { DecodeText(out, "a\xE2\x82", 3, TextEncoding::kUTF8); }),
            "Incomplete Unicode at end of string");
}

TEST(TextEncodingTest, AssignsIntoTheBufferOfAStringWithoutTouchingItsFlags) {
  UString text(u"previous");
  const UInt8 flags = text.GetFlags();
  IMPL_KYV_UStringAssignAscii(&text, "\xFE\xFF\x00\x41", 4, TextEncoding::kPDFText);
  EXPECT_EQ(text.GetRep(), u"A");
  EXPECT_EQ(text.GetFlags(), flags);
}

// ---------------------------------------------------------------------------
// Tables

TEST(TextEncodingTest, PDFDocEncodingEncoderInvertsTheDecodeTable) {
  int undefined = 0;
  for (int b = 0; b < 256; ++b) {
    const Unicode unit = PDFDocEncodingToUnicode(UInt8(b));
    if (unit == 0xFFFD) {
      ++undefined;
      continue;
    }
    // Byte 0 decodes, but the encoder refuses U+0000, so it has no way back.
    if (b == 0) continue;
    UInt8 back = 0;
    ASSERT_TRUE(UnicodeToPDFDocEncoding(unit, &back)) << b;
    EXPECT_EQ(back, b);
  }
  // 0x01-0x08, 0x0B, 0x0C, 0x0E-0x17, 0x7F, 0x9F and 0xAD.
  EXPECT_EQ(undefined, 8 + 2 + 10 + 3);

  // Goes the other way, over all 16-bit units. With the loop above it proves a one-to-one match:
  // each accepted unit leads back to itself, and there are 232 of them, as many as there are
  // defined bytes other than zero.
  int encodable = 0;
  // The counter is wider than 16 bits, because a 16-bit one would wrap from 0xFFFF to 0 and the
  // loop would not end.
  for (UInt32 u = 0; u <= 0xFFFF; ++u) {
    UInt8 byte = 0;
    if (!UnicodeToPDFDocEncoding(Unicode(u), &byte)) continue;
    ++encodable;
    EXPECT_EQ(PDFDocEncodingToUnicode(byte), u) << std::hex << u;
  }
  EXPECT_EQ(encodable, 256 - 23 - 1);
  // U+00A0 is refused because byte A0 is the euro sign in this encoding.
  for (Unicode u : {0x0000, 0x00A0, 0x00AD, 0x007F, 0x0008, 0xFFFD}) {
    UInt8 byte;
    EXPECT_FALSE(UnicodeToPDFDocEncoding(u, &byte)) << std::hex << int(u);
  }
}

TEST(TextEncodingTest, WinAnsiIsCodePage1252) {
  for (int b = 0; b < 256; ++b) {
    const Unicode unit = WinAnsiToUnicode(UInt8(b));
    // Outside 80 to 9F each byte is its own code point, as in Latin-1.
    if (b < 0x80 || b >= 0xA0) {
      EXPECT_EQ(unit, b);
    }
  }
  EXPECT_EQ(WinAnsiToUnicode(0x80), 0x20AC);
  EXPECT_EQ(WinAnsiToUnicode(0x8A), 0x0160);
  EXPECT_EQ(WinAnsiToUnicode(0x92), 0x2019);
  EXPECT_EQ(WinAnsiToUnicode(0x9F), 0x0178);
  for (UInt8 b : {0x81, 0x8D, 0x8F, 0x90, 0x9D}) EXPECT_EQ(WinAnsiToUnicode(b), 0xFFFD) << int(b);
}

// ---------------------------------------------------------------------------
// Encoders

TEST(TextEncodingTest, EncodesPDFTextStrings) {
  struct Case {
    std::u16string text;
    bool force;
    Int32 capacity;
    std::string bytes;  // what fits in the capacity
    Int32 needed;
  };
  // Text goes out as one byte a character when PDFDocEncoding covers all of it; a single other
  // unit turns the whole text into UTF-16 behind a two-byte mark. So A and omega need 2 + 2 * 2 =
  // 6 bytes. Zero and U+00A0 cause the switch as well, and the force flag does so even for empty
  // text. A short buffer takes whole units only: of 5 bytes the mark and A use 4.
  const Case cases[] = {
      {u"A\u00E9\u20AC", false, 16, "\x41\xE9\xA0", 3},
      {u"A\u03A9", false, 16, std::string("\xFE\xFF\x00\x41\x03\xA9", 6), 6},
      {std::u16string(u"A\0", 2), false, 16, std::string("\xFE\xFF\x00\x41\x00\x00", 6), 6},
      {u"\u00A0", false, 16, std::string("\xFE\xFF\x00\xA0", 4), 4},
      {u"AB", true, 16, std::string("\xFE\xFF\x00\x41\x00\x42", 6), 6},
      {u"", false, 16, "", 0},
      {u"", true, 16, "\xFE\xFF", 2},
      {u"ABC", false, 2, "AB", 3},
      {u"A\u03A9", false, 5, std::string("\xFE\xFF\x00\x41", 4), 6},  // odd last byte free
      {u"A\u03A9", false, 1, "", 6},
  };
  for (const Case& c : cases) {
    const Unicode* units = reinterpret_cast<const Unicode*>(c.text.data());
    const Int32 count = Int32(c.text.size());
    // Without a buffer the call returns the full size needed; with one, below, it returns the
    // bytes really written.
    EXPECT_EQ(EncodePDFText(units, count, nullptr, 0, c.force), c.needed) << "case " << &c - cases;
    char out[16];
    const Int32 written = EncodePDFText(units, count, out, c.capacity, c.force);
    EXPECT_EQ(std::string(out, written), c.bytes) << "case " << &c - cases;
  }
}

TEST(TextEncodingTest, EncodesEscapedAscii) {
  struct Case {
    std::u16string text;
    bool terminate;
    bool latin1;
    Int32 capacity;
    std::string bytes;  // including the terminator
    Int32 needed;
  };
  // A unit that cannot be written directly becomes \U and four hex digits, 6 bytes, so a and omega
  // need 7, or 8 with the terminator. An escape is written whole or not at all: in 6 bytes only
  // the a fits. Room for the terminator is set aside first, so "abc" in 3 bytes gives "ab" and a
  // zero, while a capacity of 0 writes nothing. With latin1 set, E9 stays one byte but U+0100 is
  // still escaped.
  const Case cases[] = {
      {u"a\u03A9", false, false, 16, "a\\U03A9", 7},
      {u"a\u03A9", true, false, 16, std::string("a\\U03A9\0", 8), 8},
      {u"\u00E9", false, true, 16, "\xE9", 1},
      {u"\u00E9", false, false, 16, "\\U00E9", 6},
      {u"\uFFFF\u0100", false, true, 16, "\\UFFFF\\U0100", 12},
      {u"abc", false, false, 3, "abc", 3},
      {u"abc", true, false, 3, std::string("ab\0", 3), 4},
      {u"a\u03A9", false, false, 6, "a", 7},
      {u"a\u03A9", false, false, 7, "a\\U03A9", 7},
      {u"a\u03A9", true, false, 7, std::string("a\0", 2), 8},
      {u"a\u03A9", true, false, 8, std::string("a\\U03A9\0", 8), 8},
      {u"abc", true, false, 0, "", 4},
      {u"", true, false, 1, std::string("\0", 1), 1},
  };
  for (const Case& c : cases) {
    const Unicode* units = reinterpret_cast<const Unicode*>(c.text.data());
    const Int32 count = Int32(c.text.size());
    EXPECT_EQ(EncodeAscii(units, count, nullptr, 0, c.terminate, c.latin1), c.needed)
        << "case " << &c - cases;
    char out[16];
    const Int32 written = EncodeAscii(units, count, out, c.capacity, c.terminate, c.latin1);
    // The string is built by length, so the terminator is compared too.
    EXPECT_EQ(std::string(out, written), c.bytes) << "case " << &c - cases;
  }
}

// ---------------------------------------------------------------------------
// Name form back to bytes

TEST(TextEncodingTest, ConvertsTheNameFormBackToBytes) {
  struct Case {
    std::u16string text;
    std::string bytes;
  };
  // A backslash, x and two hex digits of either case give one byte, and a doubled backslash before
  // x gives a literal \x. In a\\\x41 the first backslash is plain and the next two form the pair,
  // so the result is a\\x41. Other backslashes stay as they are.
  const Case cases[] = {
      {u"", ""},
      {u"plain \u00E9", "plain \xC3\xA9"},
      {u"a\\xE9", "a\xE9"},
      {u"\\\\x41", "\\x41"},
      {u"a\\\\\\x41", "a\\\\x41"},
      {u"\\x5C\\xE9", "\\\xE9"},
      {u"\\xc3\\xA9x", "\xC3\xA9x"},
      {u"back\\slash", "back\\slash"},
      {u"end\\", "end\\"},
  };
  for (const Case& c : cases) EXPECT_EQ(NameBytes(c.text), c.bytes) << "case " << &c - cases;
}

TEST(TextEncodingTest, BrokenNameFormsThrowAndKeepWhatWasWritten) {
  // An escape needs two hex digits and must not name the zero byte, although a zero unit that
  // stands in the text directly is accepted, as the round trip below shows.
  for (const char16_t* text : {u"a\\x00", u"a\\xZ1", u"a\\x4", u"a\\x", u"\\x1G"}) {
    StdStringStream sink;
    std::string condition, function;
    std::u16string units(text);
    EXPECT_EQ(ErrorOf(
                  [&] {
                    ConvertToName(reinterpret_cast<const Unicode*>(units.data()),
                                  UInt32(units.size()), sink);
                  },
                  &condition, &function),
              "UString does not represent a name");
    EXPECT_EQ(condition, "!bad_name_encoding");
    EXPECT_EQ(function, "kyv::UString::ConvertToName");
    // The a written before the bad escape stays in the sink; the last text fails at its start and
    // leaves the sink empty.
    EXPECT_EQ(Bytes(sink.GetString()), units[0] == u'a' ? "a" : "");
  }
}

TEST(TextEncodingTest, NameBytesSurviveTheRoundTrip) {
  // Bytes from an alphabet rich in the awkward cases: backslashes, 'x', hex
  // digits, zero bytes, lone continuation and lead bytes, and valid UTF-8.
  const UChar alphabet[] = {'\\', 'x', 'A', '4', 0x00, 0x80, 0xA0, 0xC3, 0xA9,
                            0xE9, 0xE0, 0xED, 0xF0, 0xF4, 0x90, 0x82, 0xAC};
  // A fixed seed gives the same strings in every run, so a failing round can be repeated.
  std::mt19937 rng(12345);
  for (int round = 0; round < 50000; ++round) {
    std::string bytes;
    const int len = 1 + int(rng() % 10);
    for (int i = 0; i < len; ++i) bytes += char(alphabet[rng() % std::size(alphabet)]);
    const std::u16string text = Decode(bytes, TextEncoding::kName);
    ASSERT_EQ(NameBytes(text), bytes) << "round " << round;
  }
}

TEST(TextEncodingTest, NameConversionAppendsToTheSink) {
  StdStringStream sink;
  sink.Write("pre:");
  UString name(u"a\\xE9");
  // The returned view covers the whole sink, not just the bytes added.
  EXPECT_EQ(Bytes(ConvertToName(name, sink)), "pre:a\xE9");
}

TEST(TextEncodingTest, WritesUtf8IntoASink) {
  FlexStringStream<16> sink;
  const std::u16string text = u"\u00E9\U0001F600 and more than sixteen bytes";
  const std::string expected = "\xC3\xA9\xF0\x9F\x98\x80 and more than sixteen bytes";
  WriteUtf8(sink, reinterpret_cast<const Unicode*>(text.data()), UInt32(text.size()));
  EXPECT_EQ(Bytes(sink.GetString()), expected);

  // A null pointer is accepted with a count of 0 and adds nothing.
  WriteUtf8(sink, nullptr, 0);
  EXPECT_EQ(Bytes(sink.GetString()), expected);

  // A broken surrogate throws before anything is written.
  const Unicode broken[] = {0x41, 0xD800};
  StdStringStream other;
  EXPECT_THROW(WriteUtf8(other, broken, 2), Uni::UnicodeException);
  EXPECT_EQ(other.GetString().Size(), 0u);
}

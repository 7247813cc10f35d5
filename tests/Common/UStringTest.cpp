/*
 * Exercises a UTF-16 string class: construction from several encodings, editing, comparison, and
 * conversion to UTF-8, UTF-32, ASCII, PDF text and names. Results are mostly compared as raw
 * UTF-16 units through Units, so unpaired surrogates and embedded zeros are visible. The flag byte
 * depends on how a string was constructed; Swap carries it along, while copying and assignment do
 * not.
 */
#include "Common/UString.h"

#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "Common/Exception.h"
#include "Common/StringStream.h"
#include "Common/UnicodeUtils.h"

namespace kyv {
namespace {

// Returns the units by value, so later edits to the string do not change a result already taken.
std::u16string Units(const UString& s) { return s.GetRep(); }

TEST(UStringFlags, RecordedEncodingFollowsConstructor) {
  UString from_utf8("abc", 3, TextEncoding::kUTF8);
  // The flags depend on the constructor as well as the encoding: kUTF8 gives 0x8B from a pointer
  // and length, but 0x80 from a std::string.
  EXPECT_EQ(from_utf8.GetFlags(), 0x8B);
  EXPECT_EQ(UString("abc", 3, TextEncoding::kAscii).GetFlags(), 0x81);
  EXPECT_EQ(UString("abc", 3, TextEncoding::kRaw).GetFlags(), 0x80);
  EXPECT_EQ(UString(std::string("abc"), TextEncoding::kUTF8).GetFlags(), 0x80);
  UString copy(from_utf8);
  // A copy starts with flags of its own, so 0x8B in the source becomes 0x80 here.
  EXPECT_EQ(copy.GetFlags(), 0x80);
  UString empty_view{StringRef()};
  EXPECT_TRUE(empty_view.Empty());
  EXPECT_EQ(empty_view.GetFlags(), 0x8B);
  std::u16string buffer = u"xy";
  UString wrapped(&buffer);
  // Wrapping a std::u16string by pointer makes no copy, so the buffer must outlive the wrapper.
  EXPECT_EQ(wrapped.GetFlags(), 0x00);
  wrapped.PushBack(u'z');
  EXPECT_EQ(buffer, u"xyz");  // edits reach the caller's buffer
}

TEST(UStringFlags, AssignmentKeepsFlagsSwapExchangesThem) {
  UString a("x", 1, TextEncoding::kAscii);
  UString b(u"other");
  // Assignment brings over the units alone, so a keeps the 0x81 it got from kAscii.
  a = b;
  EXPECT_EQ(a.GetFlags(), 0x81);
  EXPECT_EQ(Units(a), u"other");
  UString c("y", 1, TextEncoding::kUTF8);
  a.Swap(c);
  EXPECT_EQ(a.GetFlags(), 0x8B);
  EXPECT_EQ(c.GetFlags(), 0x81);
  EXPECT_EQ(Units(c), u"other");
}

TEST(UStringConstruct, FromCodePoints) {
  const UInt32 emoji[] = {0x41, 0x1F600};
  EXPECT_EQ(Units(UString(emoji, 2)), (std::u16string{0x0041, 0xD83D, 0xDE00}));
  const UInt32 surrogate[] = {0xD800};
  // A value in the surrogate range is stored as one unit, unlike a value above 0x10FFFF, which
  // throws.
  EXPECT_EQ(Units(UString(surrogate, 1)), (std::u16string{0xD800}));
  const UInt32 ffff[] = {0xFFFF, 0};
  // With a length of -1 the array is read up to its zero element.
  EXPECT_EQ(Units(UString(ffff, -1)), (std::u16string{0xFFFF}));
  const UInt32 too_big[] = {0x110000};
  EXPECT_THROW(UString(too_big, 1), Uni::UnicodeException);
}

TEST(UStringConstruct, FromUnitsAndBytes) {
  // Without a length, reading stops at the first NUL and never reaches the c.
  EXPECT_EQ(UString(u"ab\0c").GetLength(), 2u);
  EXPECT_EQ(UString(u"abc", 2).GetLength(), 2u);
  EXPECT_EQ(Units(UString(Unicode(0x263A))), u"\u263A");
  EXPECT_EQ(Units(UString(StringRef("\xC3\xA9t\xC3\xA9"))), u"\u00E9t\u00E9");
  EXPECT_THROW(UString(StringRef("ab\xC3")), Uni::UnicodeException);
  UString ascii;
  ascii.Assign("hi");
  EXPECT_EQ(Units(ascii), u"hi");
  ascii.Assign(u"unit", -1);
  EXPECT_EQ(Units(ascii), u"unit");
  UString moved(std::move(ascii));
  EXPECT_EQ(Units(moved), u"unit");
  EXPECT_TRUE(ascii.Empty());
}

TEST(UStringEdit, EditingOperations) {
  UString s(u"abc");
  const Unicode pair[] = {u'x', u'y'};
  // Writing two units at index 5 of a three-unit string grows it to 5 + 2 = 7 and fills the gap at
  // 3 and 4 with zeros.
  s.CopyAt(5, pair, 2);
  EXPECT_EQ(Units(s), (std::u16string{u'a', u'b', u'c', 0, 0, u'x', u'y'}));
  s.CopyAt(0, pair, 2);
  EXPECT_EQ(s.GetLength(), 7u);
  EXPECT_EQ(s.GetAt(0), u'x');

  UString t(u"a.b.c...");
  // Trimming comes first, since dots already replaced by slashes would no longer match: "a.b.c..."
  // becomes "a.b.c", then "a/b/c".
  t.TrimTrailing(u'.');
  t.ReplaceChar(u'.', u'/');
  EXPECT_EQ(Units(t), u"a/b/c");
  t.PushBackCodePoint(0x1F600);
  // Five units plus a surrogate pair make seven.
  EXPECT_EQ(t.GetLength(), 7u);
  EXPECT_THROW(t.PushBackCodePoint(0xDC00), Uni::UnicodeException);
  EXPECT_THROW(t.PushBackCodePoint(0x110000), Uni::UnicodeException);
  t.Resize(2);
  EXPECT_EQ(Units(t + UString(u"!")), u"a/!");
  t += UString(u"?");
  EXPECT_EQ(Units(t), u"a/?");
  EXPECT_EQ(Units(UString(u"hello").SubStr(1, 3)), u"ell");
  // A start equal to the length gives an empty string; one past it throws.
  EXPECT_EQ(Units(UString(u"hello").SubStr(5)), u"");
  EXPECT_THROW(UString(u"hello").SubStr(6), std::out_of_range);
}

TEST(UStringEdit, ToLower) {
  UString s(u"\u00C0B\u0130z");
  EXPECT_EQ(Units(s.ToLower()), u"\u00E0b\u0069z");
  s.ToLowerInPlace();
  EXPECT_EQ(Units(s).substr(0, 2), u"\u00E0b");
}

TEST(UStringCompare, CompareWithPrefixLength) {
  // A positive n limits the comparison to that many units, so "abcdef" equals "abc" at 3. With n
  // at 0 the whole strings count, and "ab" sorts before "abc". Units compare as unsigned values,
  // which puts 0xFFFF after a.
  struct Case {
    const char16_t* a;
    const char16_t* b;
    Int32 n;
    Int32 expected;
  } cases[] = {{u"abcdef", u"abc", 3, 0},  {u"abcdef", u"abcxyz", 3, -1}, {u"ab", u"abc", 0, -1},
               {u"abc", u"abc", -1, 0},     {u"abd", u"abc", 0, 1},        {u"", u"", 0, 0},
               {u"\uFFFF", u"a", 0, 1}};
  for (const Case& c : cases) EXPECT_EQ(UString(c.a).Compare(UString(c.b), c.n), c.expected);
}

TEST(UStringCompare, LineEndings) {
  EXPECT_TRUE(UString(u"a\r\nb").EqualsIgnoringLineEndings(UString(u"a\nb")));
  EXPECT_TRUE(UString(u"a\rb").EqualsIgnoringLineEndings(UString(u"a\nb")));
  EXPECT_FALSE(UString(u"a\r\n").EqualsIgnoringLineEndings(UString(u"a")));
  // The lone CR, the CR LF pair and the final CR each become one LF, so five line-ending and
  // letter bytes after x shrink to four.
  std::string text = "x\r\r\ny\r";
  NormalizeLineEndings(text);
  EXPECT_EQ(text, "x\n\ny\n");
}

TEST(UStringConvert, Utf8AndBrokenSurrogates) {
  UString text(u"a\u00E9\U0001F600");
  EXPECT_EQ(text.ConvertToUtf8(), "a\xC3\xA9\xF0\x9F\x98\x80");
  StdStringStream sink;
  // The sink has been used before the conversion, yet the result must hold only the converted
  // bytes.
  sink.GetWriteChars(4);
  EXPECT_EQ(text.ConvertToUtf8(sink).ToStdString(), "a\xC3\xA9\xF0\x9F\x98\x80");

  // The three ways a pair can break: a high surrogate at the end, a low one with no high before
  // it, and a high one followed by an ordinary unit.
  const std::u16string broken[] = {{u'a', 0xD800}, {0xDC00, u'a'}, {0xD800, u'b'}};
  for (const std::u16string& units : broken) {
    EXPECT_THROW(UString(units).ConvertToUtf8(), Uni::UnicodeException);
  }
  try {
    UString(std::u16string{u'a', 0xD83D}).ConvertToUtf8();
  } catch (const Uni::UnicodeException& e) {
    EXPECT_STREQ(e.GetMessage(), "Incomplete Unicode at end of string");
  }
}

TEST(UStringConvert, Utf8IntoCallerBuffer) {
  UString text(u"abcdef");
  // A null buffer only measures: six bytes of text, plus one for the terminator when the last
  // argument is true.
  EXPECT_EQ(text.ConvertToUtf8(nullptr, 0, true), 7);
  EXPECT_EQ(text.ConvertToUtf8(nullptr, 0, false), 6);
  char out[8] = "zzzzzzz";
  // Capacity 4 holds three letters and the NUL, and the returned count includes that NUL.
  EXPECT_EQ(text.ConvertToUtf8(out, 4, true), 4);
  EXPECT_STREQ(out, "abc");
  EXPECT_EQ(text.ConvertToUtf8(out, 4, false), 4);
  EXPECT_EQ(std::string(out, 4), "abcd");
  EXPECT_EQ(text.ConvertToUtf8(out, 0, true), 0);
  // A cut never splits a multi-byte sequence.
  char small[4] = {};
  // Each U+00E9 takes two bytes, so capacity 3 holds a and one of them. With a terminator only two
  // bytes are left for text, the second character no longer fits, and the result is a plus NUL,
  // which is 2.
  EXPECT_EQ(UString(u"a\u00E9\u00E9").ConvertToUtf8(small, 3, false), 3);
  EXPECT_EQ(std::string(small, 3), "a\xC3\xA9");
  EXPECT_EQ(UString(u"a\u00E9\u00E9").ConvertToUtf8(small, 3, true), 2);
  EXPECT_STREQ(small, "a");
}

TEST(UStringConvert, Utf32) {
  // An unpaired high surrogate becomes 0x81 and takes the next unit with it: {0x41, 0xD800, 0x42}
  // gives {0x41, 0x81}, with 0x42 gone. A lone low surrogate passes through unchanged.
  struct Case {
    std::u16string units;
    std::basic_string<UInt32> cps;
  } cases[] = {{{0x41, 0xD800, 0x42}, {0x41, 0x81}},
               {{0xDC00}, {0xDC00}},
               {{0xD83D, 0xDE00}, {0x1F600}},
               {{0x41, 0xD800}, {0x41, 0x81}},
               {{0xD800, 0x0000, 0x43}, {0x81, 0x43}},
               {{0xFFFE, 0xFFFF}, {0xFFFE, 0xFFFF}}};
  for (const Case& c : cases) EXPECT_EQ(UString(c.units).ConvertToUtf32(), c.cps);
}

TEST(UStringConvert, AsciiPdfTextAndStream) {
  UString text(u"a\u03A9\u00E9");
  EXPECT_EQ(text.ConvertToAscii(), "a\\U03A9\\U00E9");
  // With true, U+00E9 is kept as the single byte 0xE9, while U+03A9 is still escaped.
  EXPECT_EQ(text.ConvertToAscii(true), "a\\U03A9\xE9");
  std::ostringstream os;
  os << text;
  EXPECT_EQ(os.str(), "a\\U03A9\\U00E9");

  FlexVector<UInt8, 128> doc = UString(u"A\u00E9\u20AC").ConvertToPDFText();
  // PDFDocEncoding has a code for each of these characters, the euro sign being 0xA0, so one byte
  // per character is enough.
  EXPECT_EQ(std::string(doc.Data(), doc.Data() + doc.Size()), "\x41\xE9\xA0");
  // Omega is not in PDFDocEncoding, so the whole text switches to big-endian UTF-16 behind the
  // mark FE FF: 2 + 2 * 2 = 6 bytes.
  FlexVector<UInt8, 128> wide = UString(u"A\u03A9").ConvertToPDFText();
  EXPECT_EQ(std::string(wide.Data(), wide.Data() + wide.Size()),
            std::string("\xFE\xFF\x00\x41\x03\xA9", 6));
  // Passing true forces UTF-16 even for plain A: two mark bytes and one unit.
  EXPECT_EQ(UString(u"A").ConvertToPDFText(true).Size(), 4u);
  EXPECT_EQ(UString(u"A\u03A9").ConvertToPDFText(nullptr, 0), 6);
  EXPECT_TRUE(UString().ConvertToPDFText().Size() == 0);
}

TEST(UStringConvert, PdfDocEncodableForPasswords) {
  EXPECT_TRUE(UString().IsPDFDocEncodable());
  EXPECT_TRUE(UString(u"pw\u20AC\u2022").IsPDFDocEncodable());
  // The first two fit in Latin-1 but not here: PDFDocEncoding uses 0xA0 for the euro sign and
  // leaves 0xAD undefined.
  const char16_t* refused[] = {u"a\u00A0", u"a\u00AD", u"\u0416"};
  for (const char16_t* text : refused) EXPECT_FALSE(UString(text).IsPDFDocEncodable());
  // Built with a count, because a literal holding only a NUL would be read as an empty string,
  // which is encodable.
  EXPECT_FALSE(UString(std::u16string(1, u'\0')).IsPDFDocEncodable());
}

TEST(UStringConvert, NameFormRoundTrip) {
  // The bytes must come back exactly, whether or not they are valid UTF-8, and the characters \x41
  // in the third name must not be decoded.
  const std::string names[] = {"a\xE9", "plain", "back\\x41slash", "\xC3\xA9t\xC3\xA9"};
  for (const std::string& bytes : names) {
    UString name(bytes.data(), static_cast<Int32>(bytes.size()), TextEncoding::kName);
    StdStringStream sink;
    EXPECT_EQ(name.ConvertToName(sink).ToStdString(), bytes);
  }
}

TEST(UStringEncodings, RoundTripThroughByteEncodings) {
  const std::u16string samples[] = {u"Hello", u"Gr\u00FC\u00DFe \u20AC", u"\u65E5\u672C",
                                    u"\U0001F600 smile", u""};
  for (const std::u16string& units : samples) {
    UString text(units);
    const std::string utf8 = text.ConvertToUtf8();
    EXPECT_EQ(Units(UString(StringRef(utf8))), units);
    EXPECT_EQ(Units(UString(utf8, TextEncoding::kUTF8)), units);
    FlexVector<UInt8, 128> pdf = text.ConvertToPDFText();
    // Some samples fit PDFDocEncoding and others need UTF-16, so kPDFText has to tell the two
    // forms apart when reading.
    UString back(reinterpret_cast<const char*>(pdf.Data()), static_cast<Int32>(pdf.Size()),
                 TextEncoding::kPDFText);
    EXPECT_EQ(Units(back), units);
    FlexVector<UInt8, 128> forced = text.ConvertToPDFText(true);
    UString utf16(reinterpret_cast<const char*>(forced.Data()),
                  static_cast<Int32>(forced.Size()), TextEncoding::kUTF16BE);
    EXPECT_EQ(Units(utf16), units);
  }
}

TEST(UStringCodePoints, IteratorWalksCodePoints) {
  UString text(u"a\U0001F600b");
  std::vector<UInt32> cps;
  for (UInt32 cp : text) cps.push_back(cp);
  EXPECT_EQ(cps, (std::vector<UInt32>{u'a', 0x1F600, u'b'}));
  std::vector<UInt32> cut;
  // A high surrogate cut off at the end stops the iteration quietly, whereas ConvertToUtf8 throws
  // for such text.
  for (UInt32 cp : UString(std::u16string{u'x', 0xD83D})) cut.push_back(cp);
  EXPECT_EQ(cut, (std::vector<UInt32>{u'x'}));
}

TEST(UStringTextTests, DirectionAndCharset) {
  // Digits do not settle the direction, so the first letter decides. Cyrillic text answers false
  // to both questions.
  EXPECT_TRUE(Uni::FirstDirectionalIsLatin(UString(u"123 abc")));
  EXPECT_FALSE(Uni::FirstDirectionalIsLatin(UString(u"\u05E9\u05DC\u05D5\u05DD abc")));
  EXPECT_FALSE(Uni::FirstDirectionalIsLatin(UString(u"\u041F\u0440\u0438")));
  EXPECT_FALSE(Uni::FirstDirectionalIsRTL(UString(u"\u041F\u0440\u0438")));
  EXPECT_TRUE(Uni::FirstDirectionalIsRTL(UString(u"\u0645\u0631\u062D\u0628\u0627")));
  EXPECT_FALSE(Uni::FirstDirectionalIsRTL(UString(u"abc \u0645")));
  EXPECT_FALSE(Uni::FirstDirectionalIsLatin(UString()));
  const UInt32 latin[] = {'a', 'b'};
  EXPECT_EQ(Uni::ClassifyCharset(latin, 2).charset, 1);
  const UInt32 hangul[] = {0xAC00, 0x0416};
  EXPECT_EQ(Uni::ClassifyCharset(hangul, 2).charset, 129);
}

}  // namespace
}  // namespace kyv

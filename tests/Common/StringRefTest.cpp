/*
 * Pins down StringRef, a view of bytes held as pointer and size, and the UTF-8 helpers it works
 * with. The tests go from construction and comparison through searching, splitting and number
 * parsing to transforms that write into a StdStringStream and return a view of what they wrote.
 * Consuming methods shorten the view they are called on, so the order of calls within those tests
 * matters. Many cases fix what happens at the edges: empty views, cut UTF-8, positions past the
 * end, and output variables that must keep their value after a failed parse.
 */
#include "Common/StringRef.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <sstream>
#include <string>
#include <vector>

#include "Common/Exception.h"
#include "Common/StringStream.h"

namespace kyv {
namespace {

constexpr UInt32 npos = StringRef::npos;

// Copies the viewed bytes, so that EXPECT_EQ compares contents and prints them on failure.
std::string S(StringRef ref) { return ref.ToStdString(); }

TEST(StringRefView, NullPointerAlwaysPairsWithSizeZero) {
  // The size 5 is dropped because there is nothing to point at; below, a size of 0 likewise drops
  // a valid pointer.
  StringRef a(nullptr, 5);
  EXPECT_EQ(a.Size(), 0u);
  EXPECT_EQ(a.Data(), nullptr);
  const char* p = "abc";
  StringRef b(p, 0);
  EXPECT_EQ(b.Data(), nullptr);
  EXPECT_TRUE(b.IsEmpty());
  // The std::string form keeps the pointer even when empty.
  std::string empty;
  EXPECT_NE(StringRef(empty).Data(), nullptr);
  // The end pointer is exclusive: from p + 1 up to p + 3 is "bc".
  StringRef range(p + 1, p + 3);
  EXPECT_EQ(S(range), "bc");
}

TEST(StringRefView, AccessOnEmptyViewIsSafe) {
  StringRef empty;
  EXPECT_EQ(empty.Front(), '\0');
  EXPECT_EQ(empty.Back(), '\0');
  EXPECT_STREQ(empty.DataOrEmpty(), "");
  EXPECT_EQ(empty.ToStdString(), "");
  // Streaming an empty view, whose pointer is null, must add nothing and leave the stream usable
  // for "xy".
  std::ostringstream os;
  os << empty << StringRef("xy");
  EXPECT_EQ(os.str(), "xy");
}

TEST(StringRefView, SubStrClampsAndCountsNegativeFromEnd) {
  struct Case {
    Int32 pos;
    UInt32 count;
    const char* expected;
  } cases[] = {{-3, 2, "de"}, {6, 1, ""}, {2, 100, "cdef"}, {0, npos, "abcdef"},
               {-10, 2, "ab"}, {100, 1, ""}, {5, 0, ""}};
  StringRef text("abcdef");
  // With six bytes, -3 means position 3 and yields "de", while -10 is clamped to 0 and yields
  // "ab". Positions at or past the end give an empty view.
  for (const Case& c : cases) {
    StringRef sub = text.SubStr(c.pos, c.count);
    EXPECT_EQ(S(sub), c.expected) << c.pos << "," << c.count;
    // An empty result carries no pointer into the text, so its address can't be used to tell where
    // the cut was.
    if (sub.IsEmpty()) {
      EXPECT_EQ(sub.Data(), nullptr);
    }
  }
}

TEST(StringRefView, HashUsesLibrarySeed) {
  EXPECT_EQ(HashStringRef(StringRef()), 0u);
  // The hash depends on the bytes, not on where they are stored.
  EXPECT_EQ(HashStringRef("abc"), HashStringRef(std::string("abc")));
  EXPECT_NE(HashStringRef("abc"), HashStringRef("abd"));
}

TEST(StringRefCompare, OrderingAndEquality) {
  EXPECT_TRUE(StringRef("abc") == std::string("abc"));
  EXPECT_TRUE(StringRef("abc") != "abd");
  EXPECT_TRUE(StringRef("ab") < "abc");
  EXPECT_TRUE(StringRef("abd") > "abc");
  EXPECT_TRUE(StringRef("b") > "abc");
  EXPECT_TRUE(StringRef("abc") <= "abc");
  EXPECT_TRUE(StringRef("\xff") > "a");  // bytes compare unsigned
  // Length decides before content: "b" sorts below "aa" although its first byte is greater. Bytes
  // are compared when the lengths agree.
  EXPECT_EQ(StringRef("b").CompareLengthFirst("aa"), -1);
  EXPECT_EQ(StringRef("ab").CompareLengthFirst("aa"), 1);
  EXPECT_EQ(StringRef("aa").CompareLengthFirst("aa"), 0);
  EXPECT_EQ(StringRef("abcd").CommonPrefixLength("abxd"), 2u);
  EXPECT_EQ(StringRef("ab").CommonPrefixLength("abc"), 2u);
}

TEST(StringRefCompare, PrefixSuffixTests) {
  StringRef text("hello");
  EXPECT_TRUE(text.StartsWith('h'));
  // Front() and Back() return NUL on an empty view, so a test built on them alone would wrongly
  // match here.
  EXPECT_FALSE(StringRef().StartsWith('\0'));
  EXPECT_FALSE(StringRef().EndsWith('\0'));
  EXPECT_TRUE(text.StartsWith("he"));
  EXPECT_TRUE(text.StartsWith(""));
  EXPECT_FALSE(text.StartsWith("hello!"));
  EXPECT_TRUE(text.EndsWith("llo"));
  EXPECT_TRUE(text.EndsWith('o'));
  // The argument is a set of bytes, not a prefix; 'h' is its last member.
  EXPECT_TRUE(text.StartsWithAnyOf("xyh"));
  EXPECT_FALSE(text.StartsWithAnyOf("xy"));
}

TEST(StringRefCompare, EqualsNoCase) {
  // The literals are split because a hex escape takes as many hex digits as follow, and B and C
  // are hex digits.
  EXPECT_TRUE(StringRef("\xC3\x84" "BC").EqualsNoCase("\xC3\xA4" "bc"));  // ÄBC / äbc
  EXPECT_FALSE(StringRef("abc").EqualsNoCase("abd"));
  EXPECT_FALSE(StringRef("abc").EqualsNoCase("abcd"));
  EXPECT_TRUE(StringRef("").EqualsNoCase(""));
  // Undecodable tails are compared exactly.
  EXPECT_TRUE(StringRef("A\xC3").EqualsNoCase("a\xC3"));
  EXPECT_FALSE(StringRef("A\xC3").EqualsNoCase("a\xC4"));
  EXPECT_TRUE(StringRef("A\xFF" "B").EqualsNoCase("a\xFF" "B"));
  // After the undecodable 0xFF, case folding stops for the rest, so "B" and "b" differ.
  EXPECT_FALSE(StringRef("A\xFF" "B").EqualsNoCase("a\xFF" "b"));
}

TEST(StringRefCompare, EqualsIgnoringChars) {
  EXPECT_TRUE(StringRef(" a-b ").EqualsIgnoringChars("ab", " -"));
  // Ignored bytes are skipped on both sides, wherever they stand: each text reduces to "abc".
  EXPECT_TRUE(StringRef("a b c").EqualsIgnoringChars("a-bc", " -"));
  EXPECT_FALSE(StringRef("a b").EqualsIgnoringChars("a c", " "));
  // The left text runs out first, and the "c" left over on the right is not in the ignored set.
  EXPECT_FALSE(StringRef("ab").EqualsIgnoringChars("abc", " "));
}

TEST(StringRefSearch, FindByteAndNeedle) {
  StringRef text("abcabcXYZabcdefgh");
  struct Case {
    const char* needle;
    UInt32 expected;
  } cases[] = {{"", 0},       {"a", 0},       {"c", 2},         {"ca", 2},
               {"XYZ", 6},    {"Zabc", 8},    {"abcd", 9},      {"abcde", 9},
               {"defgh", 12}, {"efghi", npos}, {"q", npos},     {"bcX", 4},
               {"abcabcXYZabcdefgh", 0},       {"abcabcXYZabcdefghi", npos}};
  // The table covers needles of several lengths. "abcd" must pass the near matches at 0 and 3 to
  // reach 9, "efghi" runs off the end after four equal bytes, and the last needle is one byte
  // longer than the text.
  for (const Case& c : cases) EXPECT_EQ(text.Find(StringRef(c.needle)), c.expected) << c.needle;
  EXPECT_EQ(StringRef("ab").Find("abc"), npos);
  EXPECT_EQ(StringRef("abc").Find('x', 3), npos);
  EXPECT_EQ(StringRef("abcabc").Find('a', 1), 3u);
  EXPECT_EQ(StringRef("abcabc").Find("bc", 2), 4u);
  // A start position past the end finds nothing, but the empty needle is still found at exactly
  // the end, as the next check shows.
  EXPECT_EQ(StringRef("abcabc").Find("bc", 7), npos);
  EXPECT_EQ(StringRef("abc").Find("", 3), 3u);
  EXPECT_EQ(StringRef("abcabc").Find("c", 3, 1), npos);
  // The third argument bounds where a match may start, and the bound is included: starting at 1
  // with limit 2 finds the "c" at 2.
  EXPECT_EQ(StringRef("abcabc").Find("c", 1, 2), 2u);
  EXPECT_EQ(StringRef("abcabc").Find("c", 4, 3), npos);  // limit below pos
}

TEST(StringRefSearch, LongNeedleWithEqualByteSumsNeedsFullCompare) {
  // "bacde" and "abcde" share the byte sum; only the real match counts.
  StringRef text("xxbacdeyyabcdez");
  EXPECT_EQ(text.Find("abcde"), 9u);
  // The match sits at the last possible start, so a search that stops one position early misses
  // it.
  std::string big(100000, 'a');
  big += "needle-in-haystack";
  EXPECT_EQ(StringRef(big).Find("needle-in-haystack"), 100000u);
}

TEST(StringRefSearch, FindFirstOfSmallAndLargeSets) {
  StringRef text("hello, world");
  EXPECT_EQ(text.FindFirstOf(",w"), 5u);
  EXPECT_EQ(text.FindFirstOf(",w", 6), 7u);
  EXPECT_EQ(text.FindFirstOf("xyz"), npos);
  EXPECT_EQ(text.FindFirstOf(""), npos);
  // These 21 set bytes repeat the search for the comma with a larger set than ",w".
  const std::string large = "0123456789ABCDEFGHIJ,";
  EXPECT_EQ(text.FindFirstOf(large), 5u);
  EXPECT_EQ(text.FindFirstOf("0123456789ABCDEFGHIJ"), npos);
  std::string huge;
  // The set lacks 'o' and NUL. The first hit is therefore the 0x80 at index 3, a byte that is
  // negative where char is signed.
  for (int c = 1; c < 256; ++c) {
    if (c != 'o') huge.push_back(static_cast<char>(c));
  }
  huge += huge;  // more than the inline 128 bytes
  EXPECT_EQ(StringRef("ooo\x80").FindFirstOf(huge), 3u);
  EXPECT_EQ(StringRef("ooo").FindFirstOf(huge), npos);
  // ReverseFind returns a signed index and reports a miss as -1, not as npos.
  EXPECT_EQ(text.ReverseFind('o'), 8);
  EXPECT_EQ(text.ReverseFind('q'), -1);
  EXPECT_EQ(text.CountChar('l'), 3u);
  EXPECT_TRUE(text.ContainsAnyOf("xw"));
  EXPECT_TRUE(text.Contains("o, w"));
}

TEST(StringRefSplit, TrimAndSplitForms) {
  EXPECT_EQ(S(StringRef("  ab  ").Trim(" ")), "ab");
  EXPECT_EQ(S(StringRef(" \tab").TrimLeft(" \t")), "ab");
  EXPECT_EQ(S(StringRef("ab\r\n").TrimRight("\r\n")), "ab");
  EXPECT_EQ(S(StringRef("xxabxx").Trim('x')), "ab");
  EXPECT_EQ(S(StringRef("xxxx").Trim('x')), "");

  // The cut is made once, so the second '=' stays in the value.
  auto [k, v] = StringRef("key=value=x").SplitAtFirst('=');
  EXPECT_EQ(S(k), "key");
  EXPECT_EQ(S(v), "value=x");
  // Without a separator the whole text becomes the first part and the second is empty, which looks
  // the same as a separator at the very end.
  auto [whole, none] = StringRef("abc").SplitAtFirst("::");
  EXPECT_EQ(S(whole), "abc");
  EXPECT_TRUE(none.IsEmpty());
  auto [a, b] = StringRef("a::b").SplitAtFirst("::");
  EXPECT_EQ(S(a), "a");
  EXPECT_EQ(S(b), "b");
  // Leading separators are skipped, and the run of three spaces after "one" is dropped whole, so
  // the rest starts at "two".
  auto [tok, rest] = StringRef("  one   two three").SplitAtFirstOf(" ");
  EXPECT_EQ(S(tok), "one");
  EXPECT_EQ(S(rest), "two three");
}

TEST(StringRefSplit, SplitKeepsInnerEmptyPieces) {
  struct Case {
    const char* text;
    std::vector<std::string> pieces;
  } cases[] = {{"a,,b", {"a", "", "b"}}, {"a,b,", {"a", "b"}}, {",a", {"", "a"}},
               {"", {""}},               {"abc", {"abc"}},     {",", {""}}};
  // One empty piece at the end is dropped: "a,b," gives two pieces and "," gives one. The empty
  // text still gives one empty piece, so a loop over it runs once.
  for (const Case& c : cases) {
    std::vector<std::string> got;
    for (StringRef piece : StringRef(c.text).Split(',')) got.push_back(S(piece));
    EXPECT_EQ(got, c.pieces) << c.text;
  }
}

TEST(StringRefSplit, SplitAtCaseChange) {
  struct Case {
    const char* text;
    const char* head;
    const char* tail;
  } cases[] = {{"HTMLParser", "HTML", "Parser"}, {"camelCase", "camel", "Case"},
               {"lower", "lower", ""},           {"A", "A", ""},
               {"ABC", "ABC", ""},               {"Abc", "Abc", ""}};
  // In a run of capitals the last one belongs to the lower-case word after it: "HTMLParser" is cut
  // before the P. A single leading capital, as in "Abc", makes no cut.
  for (const Case& c : cases) {
    auto [head, tail] = StringRef(c.text).SplitAtCaseChange();
    EXPECT_EQ(S(head), c.head) << c.text;
    EXPECT_EQ(S(tail), c.tail) << c.text;
  }
}

TEST(StringRefSplit, ExtractBetween) {
  StringRef text("name=( value );rest");
  EXPECT_EQ(S(text.ExtractBetween("(", ")", " ")), "value");
  // An empty closing mark takes everything to the end, and the trim set is then not applied: the
  // space before "value" stays.
  EXPECT_EQ(S(text.ExtractBetween("(", "", " ")), " value );rest");
  EXPECT_TRUE(text.ExtractBetween("[", "]", " ").IsEmpty());
  EXPECT_TRUE(text.ExtractBetween("(", "]", " ").IsEmpty());
  // The closing mark is looked for after the opening one; the only ";" stands before "rest", so
  // nothing is found.
  EXPECT_TRUE(text.ExtractBetween("rest", ";", " ").IsEmpty());
}

TEST(StringRefConsume, ByteAndPrefixConsumers) {
  StringRef text("key: value");
  // The stop byte itself is left in the view, which is why ConsumeChar succeeds once afterwards
  // and then fails.
  EXPECT_EQ(S(text.ConsumeUntil(':')), "key");
  EXPECT_TRUE(text.ConsumeChar(':'));
  EXPECT_FALSE(text.ConsumeChar(':'));
  EXPECT_TRUE(text.ConsumePrefix(" "));
  EXPECT_FALSE(text.ConsumePrefix("x"));
  EXPECT_TRUE(text.ConsumeSuffix("ue"));
  EXPECT_EQ(S(text), "val");
  EXPECT_EQ(text.ConsumeFrontByte(), 'v');
  // Asking for more than is left takes what there is.
  EXPECT_EQ(S(text.ConsumeFront(10)), "al");
  EXPECT_TRUE(text.IsEmpty());
  // NUL is also what a real zero byte would give, so callers must ask IsEmpty() to tell the two
  // apart.
  EXPECT_EQ(text.ConsumeFrontByte(), '\0');

  StringRef more("abcdef");
  more.RemoveSuffixClamped(100);
  EXPECT_TRUE(more.IsEmpty());
  StringRef rest("a b;c");
  EXPECT_EQ(S(rest.ConsumeUntilAnyOf(";, ")), "a");
  EXPECT_EQ(S(rest), " b;c");
  // When the stop byte is missing, the whole rest is consumed and the view ends up empty.
  EXPECT_EQ(S(rest.ConsumeUntil('#')), " b;c");
  EXPECT_TRUE(rest.IsEmpty());
}

TEST(StringRefConsume, PrefixNoCaseDropsCodePoints) {
  StringRef text("\xC3\x84rger und mehr");  // Ärger
  // The prefix is matched by folded code points, and the matched bytes are then dropped from the
  // text: the two-byte letter and four ASCII letters.
  EXPECT_TRUE(text.ConsumePrefixNoCase("\xC3\xA4RGER"));
  EXPECT_EQ(S(text), " und mehr");
  EXPECT_FALSE(text.ConsumePrefixNoCase(" UNDX"));
  EXPECT_FALSE(StringRef("ab").ConsumePrefixNoCase("abc"));
}

TEST(StringRefConsume, CodePointStepping) {
  StringRef text("a\xC3\xA9\xF0\x9F\x98\x80");  // a é 😀
  EXPECT_EQ(text.CountCodePoints(), 3u);
  EXPECT_EQ(StringRef("a\xC3\xA9").CountCodePoints(), 2u);
  EXPECT_EQ(StringRef("a\xC3").CountCodePoints(), 2u);  // a cut sequence counts once
  // The argument is the index of the code point wanted, and the offset returned is the one just
  // behind it: 1 byte for 'a' plus 2 for the next makes 3.
  auto [cp, offset] = text.AdvanceCodePoints(1);
  EXPECT_EQ(cp, 0xE9u);
  EXPECT_EQ(offset, 3u);
  // An index beyond the text settles on the last code point, with the offset at the end: 1 + 2 + 4
  // = 7.
  auto [last, end] = text.AdvanceCodePoints(10);
  EXPECT_EQ(last, 0x1F600u);
  EXPECT_EQ(end, 7u);
  // Stepping stops before the cut sequence, so the result is the last complete code point and the
  // offset behind it.
  auto [cut_cp, cut_end] = StringRef("a\xE2\x82").AdvanceCodePoints(3);
  EXPECT_EQ(cut_cp, u'a');
  EXPECT_EQ(cut_end, 1u);

  StringRef walk = text;
  UInt32 value = 0;
  EXPECT_EQ(S(walk.ConsumeCodePoint(&value)), "a");
  EXPECT_EQ(walk.PopFrontCodePoint(), 0xE9u);
  // From the back the return value is the number of bytes removed and the code point goes to the
  // output; PopFrontCodePoint returns the code point itself.
  EXPECT_EQ(walk.PopBackCodePoint(&value), 4u);
  EXPECT_EQ(value, 0x1F600u);
  EXPECT_TRUE(walk.IsEmpty());
  EXPECT_EQ(walk.PopFrontCodePoint(&value), 0u);
  EXPECT_EQ(walk.PopBackCodePoint(), 0u);
}

TEST(StringRefConsume, BrokenUtf8ThrowsInsteadOfStalling) {
  StringRef cut("\xE2\x82");
  EXPECT_THROW(cut.PopFrontCodePoint(), Uni::UnicodeException);
  // The failed pop must leave the view as it was. Returning normally without shortening it would
  // make a loop that runs until the view is empty spin forever.
  EXPECT_EQ(cut.Size(), 2u);
  StringRef cut_back("a\xC3");
  EXPECT_THROW(cut_back.PopBackCodePoint(), Uni::UnicodeException);
  StringRef bad("\xFF");
  EXPECT_THROW(bad.PopFrontCodePoint(), Uni::UnicodeException);
  // 0x80 is a continuation byte, and the 'a' before it cannot lead a sequence.
  EXPECT_THROW(StringRef("a\x80").PopBackCodePoint(), Uni::UnicodeException);
}

TEST(StringRefNumbers, ToUInt32) {
  struct Case {
    const char* text;
    bool ok;
    UInt32 value;
  } cases[] = {{"0", true, 0},
               {"00", false, 0},
               {" 42 xyz", true, 42},
               {"042", true, 42},
               {"4294967295", true, 4294967295u},
               {"4294967296", false, 0},
               {"12345678901", false, 0},
               {"12a", false, 0},
               {"", false, 0},
               {"  ", false, 0},
               {"-1", false, 0},
               {"0000000000004294967295", true, 4294967295u}};
  for (const Case& c : cases) {
    // The value 7 is a marker: a refused text must leave the output untouched. The number ends at
    // white space, so " 42 xyz" is read but "12a" is not. Leading zeros don't count towards the
    // length, so the 22-digit text still gives 4294967295, while 4294967296 overflows and is
    // refused.
    UInt32 value = 7;
    EXPECT_EQ(StringRef(c.text).ToUInt32(&value), c.ok) << c.text;
    EXPECT_EQ(value, c.ok ? c.value : 7u) << c.text;
  }
}

TEST(StringRefNumbers, HexToUInt32) {
  struct Case {
    const char* text;
    bool ok;
    UInt32 value;
  } cases[] = {{"ff", true, 255},         {"  00", true, 0},        {"123456789", false, 0},
               {"fg", false, 0},          {"FFFFFFFF", true, 0xFFFFFFFFu},
               {"000012345678", true, 0x12345678u},                {"", false, 0},
               {"   ", true, 0},          {"1A 2", true, 0x1A},     {"0x1", false, 0}};
  // The limit is eight significant digits: "000012345678" passes and "123456789" fails. Text made
  // of spaces reads as 0, yet the empty text is refused, and so is a 0x prefix.
  for (const Case& c : cases) {
    UInt32 value = 7;
    EXPECT_EQ(StringRef(c.text).HexToUInt32(&value), c.ok) << c.text;
    EXPECT_EQ(value, c.ok ? c.value : 7u) << c.text;
  }
}

TEST(StringRefNumbers, ToInt32AndToHexInt32) {
  struct Case {
    const char* text;
    bool ok;
    Int32 value;
  } cases[] = {{"-17", true, -17},       {"0x10", true, 16},      {"010", true, 8},
               {" 5", true, 5},          {"5 ", false, 0},        {"", false, 0},
               {"99999999999", true, INT32_MAX},                  {"-99999999999", true, INT32_MIN},
               {"12z", false, 0},        {"123456789012345678901234567890123", false, 0}};
  // The prefix picks the base, so "010" is 8 and "0x10" is 16. Values out of range are clamped to
  // the limits instead of refused, though the 33-digit text is refused. Leading space is accepted,
  // trailing space is not.
  for (const Case& c : cases) {
    Int32 value = 7;
    EXPECT_EQ(StringRef(c.text).ToInt32(&value), c.ok) << c.text;
    EXPECT_EQ(value, c.ok ? c.value : 7) << c.text;
  }
  Int32 hex = 0;
  EXPECT_TRUE(StringRef("ff").ToHexInt32(&hex));
  EXPECT_EQ(hex, 255);
  // ToHexInt32 takes bare digits: neither a prefix nor leading space is allowed.
  EXPECT_FALSE(StringRef("0xff").ToHexInt32(&hex));
  EXPECT_FALSE(StringRef(" ff").ToHexInt32(&hex));
  EXPECT_FALSE(StringRef("").ToHexInt32(&hex));
}

// Plain decimal texts read without strtod: the value must be strtod's to the
// bit, and what strtod alone takes (signs, spaces, hexadecimal, overflow)
// must still read as before.
TEST(StringRefNumbers, ToDoubleMatchesStrtodBitForBit) {
  const char* texts[] = {"0", "-0", "1", "0.1", "0.3", "123456.789", "2.2250738585072014e-308",
                         "4.9e-324", "2.4703282292062328e-324", "1e-400", "1.7976931348623157e308",
                         "1e309", "-1e309", "9007199254740993", "0.000001234567890123456789",
                         "3.14159265358979323846264338327950288", "1E5", "1e+05", "5.", ".5", "+7",
                         " 8", "0x1p3", "inf", "-Infinity", "nan", "1,5", "1.5.", "e5", "-", ".", "12abc"};
  // The reference parse uses an explicit "C" locale, so that the decimal point is '.' whatever
  // locale the process has set.
  const locale_t c_locale = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(nullptr));
  ASSERT_NE(c_locale, static_cast<locale_t>(nullptr));
  for (const char* text : texts) {
    char* end = nullptr;
    const double want = strtod_l(text, &end, c_locale);
    // strtod accepts a valid beginning such as "12" in "12abc"; the text counts as a number when
    // something was read and nothing is left over.
    const bool whole = end != text && *end == '\0';
    double got = 12345;
    EXPECT_EQ(StringRef(text).ToDouble(&got), whole) << text;
    if (!whole) continue;
    // NaNs can differ in sign and payload bits, so the bitwise comparison is left out for them.
    if (std::isnan(want)) {
      EXPECT_TRUE(std::isnan(got)) << text;
      continue;
    }
    // Comparing the bytes tells -0 from 0, which == would treat as equal.
    EXPECT_EQ(std::memcmp(&want, &got, sizeof got), 0) << text << ": " << want << " against " << got;
  }
  freelocale(c_locale);
  // A text too long to copy is still refused, whatever its value.
  double d = 0;
  EXPECT_FALSE(StringRef("0." + std::string(600, '0') + "1").ToDouble(&d));
}

TEST(StringRefNumbers, ToDoubleAndToBool) {
  double d = 0;
  EXPECT_TRUE(StringRef("1.5e2").ToDouble(&d));
  EXPECT_DOUBLE_EQ(d, 150.0);
  EXPECT_TRUE(StringRef(" -2").ToDouble(&d));
  EXPECT_DOUBLE_EQ(d, -2.0);
  EXPECT_FALSE(StringRef("2 ").ToDouble(&d));
  EXPECT_FALSE(StringRef("").ToDouble(&d));
  // The value would fit in no double anyway, but "1e309" is accepted as infinity above; here the
  // length is what causes the refusal.
  EXPECT_FALSE(StringRef(std::string(600, '1')).ToDouble(&d));

  struct Case {
    const char* text;
    bool ok;
    bool value;
  } cases[] = {{" TRUE ", true, true}, {"f", true, false}, {"yes", false, false},
               {"False x", true, false}, {"t", true, true}, {"", false, false}};
  for (const Case& c : cases) {
    // Starting from the opposite of the expected value exposes a call that reports success without
    // writing.
    bool value = !c.value;
    EXPECT_EQ(StringRef(c.text).ToBool(&value), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(value, c.value) << c.text;
    }
  }
}

TEST(StringRefNumbers, ConsumeNumbers) {
  StringRef text("123abc");
  UInt32 u = 0;
  EXPECT_TRUE(text.ConsumeUInt32(&u));
  EXPECT_EQ(u, 123u);
  EXPECT_EQ(S(text), "abc");
  // A failed read must not consume anything, so the caller can try another form on the same text.
  EXPECT_FALSE(text.ConsumeUInt32(&u));
  EXPECT_EQ(S(text), "abc");

  StringRef nums("2.5 rest");
  double d = 0;
  EXPECT_TRUE(nums.ConsumeDouble(&d));
  EXPECT_DOUBLE_EQ(d, 2.5);
  EXPECT_EQ(S(nums), " rest");
  EXPECT_FALSE(nums.ConsumeDouble(&d));  // leading white space
  StringRef word("abc");
  EXPECT_FALSE(word.ConsumeDouble(&d));
  EXPECT_EQ(S(word), "abc");
}

TEST(StringRefTransform, CaseMappingIntoSink) {
  StdStringStream sink;
  sink.GetWriteChars(3);  // earlier content stays in place
  StringRef upper = StringRef("stra\xC3\x9F" "e \xC3\xA4x").ToUpper(sink);
  // The sharp s keeps its two bytes and is not expanded to "SS", while the other letters, the
  // umlaut included, are mapped.
  EXPECT_EQ(S(upper), "STRA\xC3\x9F" "E \xC3\x84X");
  StringRef lower = StringRef("\xC3\x84" "BC").ToLower(sink);
  EXPECT_EQ(S(lower), "\xC3\xA4" "bc");
  // Results are appended one after the other: 3 bytes already there, 11 for the upper-case text
  // and 4 for the lower-case one.
  EXPECT_EQ(sink.GetString().Size(), 3u + upper.Size() + lower.Size());

  std::string long_text;
  for (int i = 0; i < 40; ++i) long_text += "ab\xC3\xA9";
  StdStringStream long_sink;
  // The mapping makes the text grow: each "ab\xC3\xA9" goes from 4 bytes to 7 because 'a' becomes
  // a four-byte code point. The output is thus 280 bytes for 160 read, so a buffer sized by the
  // input would be too small.
  StringRef mapped = StringRef(long_text).Transformed(
      long_sink, [](UInt32 cp) -> UInt32 { return cp == 'a' ? 0x1F600 : cp; });
  EXPECT_EQ(mapped.CountCodePoints(), 120u);
  EXPECT_EQ(mapped.Size(), 40u * 7);
}

TEST(StringRefTransform, CaseMappingRejectsCutUtf8) {
  StdStringStream sink;
  // A sequence cut off at the end is reported differently from an invalid byte. The
  // UnicodeException handler stands first so that such an exception fails the test instead of
  // reaching the general handler.
  try {
    StringRef("ab\xC3").ToUpper(sink);
    FAIL() << "no exception";
  } catch (const Uni::UnicodeException&) {
    FAIL() << "wrong exception type";
  } catch (const Common::Exception& e) {
    EXPECT_STREQ(e.GetMessage(), "string not valid utf8");
    EXPECT_STREQ(e.GetCondition(), "last_size != src.size()");
  }
  EXPECT_THROW(StringRef("a\xFF").ToLower(sink), Uni::UnicodeException);
}

TEST(StringRefTransform, Base64Decoded) {
  struct Case {
    const char* text;
    const char* decoded;
  } cases[] = {{"TWFu", "Man"}, {"TWE=", "Ma"}, {"TQ==", "M"}, {"", ""},
               {"aGVsbG8gd29ybGQ=", "hello world"}};
  for (const Case& c : cases) {
    StdStringStream sink;
    EXPECT_EQ(S(StringRef(c.text).Base64Decoded(sink)), c.decoded) << c.text;
    EXPECT_EQ(S(sink.GetString()), c.decoded);
  }
  StdStringStream sink;
  // This variant skips the CR and LF inside the group of four and decodes "TWFu".
  EXPECT_EQ(S(StringRef("TW\r\nFu").Base64DecodedIgnoringNewlines(sink)), "Man");
}

TEST(StringRefTransform, Base64ErrorsLeaveSinkUnchanged) {
  StdStringStream sink;
  // Two characters are put in first, so that a failed decode can be seen to add nothing and remove
  // nothing.
  sink.GetWriteChars(2);
  try {
    // Five characters don't make whole groups of four, although the first four would decode to
    // "Man".
    StringRef("TWFuA").Base64Decoded(sink);
    FAIL() << "no exception";
  } catch (const Common::Exception& e) {
    EXPECT_STREQ(e.GetMessage(), "Invalid base64 data!");
  }
  EXPECT_EQ(sink.GetString().Size(), 2u);
  try {
    StringRef("TW-u").Base64Decoded(sink);
    FAIL() << "no exception";
  } catch (const Common::Exception& e) {
    // The message shows the offending byte in octal: '-' is 45, which is 55 in octal.
    EXPECT_STREQ(e.GetMessage(), "Invalid Base64 character: '\\55'\n");
    EXPECT_STREQ(e.GetCondition(), "ret >= 0");
  }
  EXPECT_EQ(sink.GetString().Size(), 2u);
  // Nothing but padding may follow a '=' within the group.
  EXPECT_THROW(StringRef("TQ=A").Base64Decoded(sink), Common::Exception);
}

TEST(StringRefTransform, PercentDecoded) {
  struct Case {
    const char* text;
    const char* decoded;
  } cases[] = {{"a%20b", "a b"}, {"a%2", ""}, {"%zz", ""}, {"%4a%4A", "JJ"}, {"%", ""},
               {"plain", "plain"}, {"%+1x", ""}};
  // A malformed escape empties the whole result, not just the part after it: "a%2" loses its "a"
  // too, and the sink stays empty. "%+1x" makes sure a sign is not taken for a hex digit, as a
  // general number parser would do.
  for (const Case& c : cases) {
    StdStringStream sink;
    EXPECT_EQ(S(StringRef(c.text).PercentDecoded(sink)), c.decoded) << c.text;
    EXPECT_EQ(S(sink.GetString()), c.decoded) << c.text;
  }
}

TEST(StringRefDistance, EditDistance) {
  struct Case {
    const char* a;
    const char* b;
    UInt32 with_substitution;
    UInt32 without;
  } cases[] = {{"book", "back", 2, 4},   {"", "abc", 3, 3},         {"abc", "", 3, 3},
               {"same", "same", 0, 0},   {"kitten", "sitting", 3, 5},
               {"a", "b", 1, 2},         {"flaw", "lawn", 2, 2}};
  // Without substitution, replacing a letter costs a deletion and an insertion, so "book" to
  // "back" rises from 2 to 4. "flaw" to "lawn" stays at 2, since dropping the f and adding an n
  // needs no replacement.
  for (const Case& c : cases) {
    EXPECT_EQ(StringRef(c.a).EditDistance(c.b, true), c.with_substitution) << c.a << "/" << c.b;
    EXPECT_EQ(StringRef(c.a).EditDistance(c.b, false), c.without) << c.a << "/" << c.b;
  }
  // Two 300-byte texts that differ in one byte check the distance at a length far beyond the
  // table's words.
  std::string long_a(300, 'x');
  std::string long_b = long_a;
  long_b[150] = 'y';
  EXPECT_EQ(StringRef(long_a).EditDistance(long_b, true), 1u);
}

TEST(StringRefUnicode, CodePointToUtf8AndPartialDecode) {
  char buf[8];
  // S copies each result before the next call writes to the same buffer.
  EXPECT_EQ(S(Uni::CodePoint_to_UTF8('A', buf)), "A");
  EXPECT_EQ(S(Uni::CodePoint_to_UTF8(0xE9, buf)), "\xC3\xA9");
  EXPECT_EQ(S(Uni::CodePoint_to_UTF8(0x1F600, buf)), "\xF0\x9F\x98\x80");
  // 0x10FFFF is the last Unicode code point, so this is the first value beyond the range.
  EXPECT_THROW(Uni::CodePoint_to_UTF8(0x110000, buf), Uni::UnicodeException);

  UInt32 out[2];
  // The output has room for two code points; decoding stops when it is full and hands back the
  // unread "z" in rest, from where a caller can go on.
  auto r = Uni::UTF8ToUTF32Partial("a\xC3\xA9z", out, 2);
  EXPECT_EQ(r.written, 2u);
  EXPECT_EQ(out[0], u'a');
  EXPECT_EQ(out[1], 0xE9u);
  EXPECT_EQ(S(r.rest), "z");
  auto empty = Uni::UTF8ToUTF32Partial(StringRef(), out, 2);
  // For empty input the result's out is null and not the array passed in, so it must not be used
  // without looking at written.
  EXPECT_EQ(empty.out, nullptr);
  EXPECT_EQ(empty.written, 0u);
}

}  // namespace
}  // namespace kyv

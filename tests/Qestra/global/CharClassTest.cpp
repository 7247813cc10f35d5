#include "Qestra/global/CharClass.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "Qestra/global/ErrorRecord.h"
#include "Qestra/global/TextAnalysis.h"
#include "Qestra/global/WideString.h"
#include "Qestra/global/WordEdges.h"

namespace kyv::Qestra {
namespace {

TEST(CharClass, TestsFollowUnicodeAndTheFixedLists) {
  EXPECT_EQ(yzvIsAlpha(u'\u00E9'), 1);
  EXPECT_EQ(yzvIsAlpha(u'\u4E2D'), 1);
  EXPECT_EQ(yzvIsAlpha(u'1'), 0);
  EXPECT_EQ(yzvIsDigit(u'\u0663'), 1);  // Arabic-Indic three
  EXPECT_EQ(yzvIsLowerLetter(u'a'), 1);
  EXPECT_EQ(yzvIsUpperLetter(u'a'), 0);
  EXPECT_EQ(yzvIsDiacritic(0x0301), 1);
  EXPECT_EQ(yzvIsDiacritic(u'a'), 0);
  for (int32_t space : {9, 10, 13, 32, 130, 160, 0x2000, 0x200D, 0xE500, 0xE501, 0x3000}) {
    EXPECT_EQ(yzvIsSpaceChar(space), 1) << space;
  }
  EXPECT_EQ(yzvIsSpaceChar(u'x'), 0);
  EXPECT_EQ(yzvIsSymbolChar(u'#'), 1);
  EXPECT_EQ(yzvIsSymbolChar(u'x'), 0);
  EXPECT_EQ(yzvIsApostrophe(8217), 1);
  EXPECT_EQ(yzvIsHyphen(173), 1);
  EXPECT_EQ(yzvIsHyphen(8214), 0);
  EXPECT_EQ(yzvIsRightToLeft(0x05D0), 1);
  EXPECT_EQ(yzvIsRightToLeft(u'a'), 0);
  EXPECT_EQ(yzvIsLatinRange(7923), 1);
  EXPECT_EQ(yzvIsBullet(0x2022), 1);
  EXPECT_EQ(yzvIsBullet(0x2761), 1);
  EXPECT_EQ(yzvIsBullet(u'a'), 0);
  EXPECT_EQ(yzvIsHexDigitW(u'F'), 1);
  EXPECT_EQ(yzvIsHexDigitW(u'g'), 0);
}

// Where a whole word may begin and end, with the characters across: a
// letter or digit beside a Latin one carries the word on; next to an
// ideograph, kana or Hangul syllable a word stops whatever stands across,
// but for a voicing mark, which belongs to the kana before it.
TEST(CharClass, WordsStopNextToScriptsWrittenWithoutSpaces) {
  struct Case {
    char16_t a, b;  // in reading order
    int starts, ends;  // a word may begin at b; a word may end after a
  } cases[] = {
      {u'n', u'c', 0, 0},
      {u' ', u'c', 1, 0},
      {u't', u' ', 0, 1},
      {u'9', u'c', 0, 0},
      {u'(', u'c', 1, 0},
      {u'\u54C1', u'\u4ECB', 1, 1},  // between two ideographs
      {u'\u4EA7', u'c', 1, 1},       // an ideograph beside Latin
      {u't', u'\u8BF4', 1, 1},
      {u'\u30E9', u'\u30FC', 1, 1},  // katakana and its long vowel mark
      {u'\u30FC', u'\u30E1', 1, 1},
      {u'\uD55C', u'\uAD6D', 1, 1},  // Hangul syllables
      {u'\uC5B4', u'9', 1, 1},
      {u'\u304B', 0x3099, 0, 0},     // a combining voicing mark
      {u'\uFF76', 0xFF9E, 0, 0},     // a half-width one
      {0x3099, u'\u304D', 1, 1},
      {0x1100, 0x1161, 0, 0},        // conjoining jamo make one syllable
      {u'\uFF21', u'\uFF22', 0, 0},  // full-width Latin is Latin
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(int(c.a)) + " " + std::to_string(int(c.b)));
    const char16_t pair[] = {c.a, c.b};
    const std::u16string_view text(pair, 2);
    EXPECT_EQ(yzvWholeWordStartsAt(text, 1), c.starts != 0);
    EXPECT_EQ(yzvWholeWordEndsAt(text, 1), c.ends != 0);
  }
}

// Where a line may end with no space there, as Chinese and Japanese text
// breaks: beside an ideograph or kana (or their punctuation), but not
// before closing punctuation, small kana, the prolonged sound, iteration or
// voicing marks, nor after an opening bracket. Korean and Latin text break
// at their spaces only.
TEST(CharClass, UnspacedLinesBreakBetweenIdeographsAndKanaOutsideTheirPunctuation) {
  struct Case {
    char16_t a, b;  // in reading order
    int breaks;
  } cases[] = {
      {u'\u4E2D', u'\u7684', 1},  // 中的
      {u'\u7684', u'p', 1},       // 的 before Latin
      {u'1', u'\u4E2D', 1},       // 3.1中
      {u'\u304B', u'\u3089', 1},  // から
      {u'\uFF0C', u'\u6B63', 1},  // after a full-width comma
      {u'\u3002', u'\u300C', 1},  // between a full stop and an opening bracket
      {u'\u4FBF', u'\uFF0C', 0},  // before a full-width comma
      {u'\u4FBF', u'\u3002', 0},  // before an ideographic full stop
      {u'\u4FBF', u'\u3001', 0},  // before an ideographic comma
      {u'\u4FBF', u'\uFF09', 0},  // before a closing parenthesis
      {u'\u4FBF', u'\u300D', 0},  // before a closing corner bracket
      {u'\u4FBF', u'\uFF01', 0},  // before "！"
      {u'\u4FBF', u'\uFF1F', 0},  // before "？"
      {u'\u4FBF', u'\uFF1A', 0},  // before "："
      {u'\u4FBF', u'\uFF1B', 0},  // before "；"
      {u'\u4FBF', u',', 0},       // before a Latin comma
      {u'\u30C3', u'\u30BF', 1},  // after a small kana
      {u'\u30D0', u'\u30C3', 0},  // before a small kana
      {u'\u3057', u'\u3087', 0},  // before a small ょ
      {u'\u30E9', u'\u30FC', 0},  // before the prolonged sound mark
      {u'\u4EBA', u'\u3005', 0},  // before the iteration mark
      {u'\u304B', 0x3099, 0},     // before a combining voicing mark
      {u'\u300C', u'\u3089', 0},  // after an opening corner bracket
      {u'\uFF08', u'P', 0},       // after a full-width opening parenthesis
      {u'\u4E2D', u' ', 0},       // a space is a break of its own
      {u'\uD55C', u'\uAD6D', 0},  // Hangul: Korean breaks at its spaces
      {u'a', u'b', 0},
      {u'a', u'(', 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(int(c.a)) + " " + std::to_string(int(c.b)));
    EXPECT_EQ(yzvUnspacedLineBreak(c.a, c.b), c.breaks);
  }
  // Lines joined with no space: ideographs, kana and their punctuation,
  // not Hangul, Latin or the ideographic space.
  for (int32_t c : {0x4E2D, 0x3042, 0x30A2, 0x30FC, 0x3002, 0xFF0C, 0x300C, 0xFF21}) EXPECT_EQ(yzvSetsUnspaced(c), 1) << c;
  for (int32_t c : {0xD55C, 0x3000, int32_t(u'a'), int32_t(u'.'), 0xE501, 0x00E9}) EXPECT_EQ(yzvSetsUnspaced(c), 0) << c;
}

TEST(CharClass, CaseMapsOneUnit) {
  EXPECT_EQ(yzvToLower(u'\u00C9'), u'\u00E9');
  EXPECT_EQ(yzvToUpper(u'\u03B1'), u'\u0391');
  EXPECT_EQ(yzvToUpper(u'\u00DF'), u'\u00DF');  // simple mapping: no expansion
  EXPECT_EQ(yzvToLower(0xD83D), 0xD83D);
}

std::u16string TitleCase(const std::u16string& text, int mode = 3) {
  std::u16string out(text.size() + 1, u'\0');
  int state = 1;
  istrTitleCase(out.data(), text.c_str(), mode, &state);
  return std::u16string(out.c_str());
}

TEST(CharClass, CaseModesAndTitleCase) {
  struct Case {
    std::u16string in, out;
  } cases[] = {
      {u"the war of the worlds", u"The War of the Worlds"},
      {u"hello World foo", u"Hello World foo"},
      {u"NASA rules", u"Nasa Rules"},
      {u"of mice and men", u"Of Mice and Men"},
  };
  for (const Case& c : cases) EXPECT_EQ(TitleCase(c.in), c.out);
  EXPECT_EQ(TitleCase(u"MiXed", 2), u"mixed");
  std::u16string out(32, u'\0');
  EXPECT_EQ(istrCase(out.data(), u"hello WORLD, foo", 3), 0);
  EXPECT_EQ(std::u16string(out.c_str()), u"Hello World, Foo");
  EXPECT_NE(istrCase(out.data(), u"x", 7), 0);
  ichar caps[] = u"one two\tthree";
  istrCapitalise(caps);
  EXPECT_EQ(std::u16string(caps), u"One Two\tThree");
}

TEST(TextAnalysis, LigaturesExpand) {
  struct Case {
    std::u16string in, out;
  } cases[] = {{u"\uFB03x", u"ffix"}, {u"\u2103", u"\u00B0C"}, {u"\u2167", u"VIII"}, {u"\u2115", u"'N'"},
               // The table's lowest units, and a letter just below them.
               {u"\u0132n", u"IJn"}, {u"\u01C4", u"DZ"}, {u"\u02BC", u"'"}, {u"\u0131\u00E6", u"\u0131\u00E6"},
               {u"plain", u"plain"}};
  for (const Case& c : cases) {
    ichar* out = expandLigatures(c.in.c_str());
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(std::u16string(out), c.out);
    std::free(out);
  }
  EXPECT_EQ(yzvLigatureText(u'a'), nullptr);
}

TEST(TextAnalysis, RomanNumeralsAndListLabels) {
  EXPECT_EQ(yzvRomanValue(u"iv."), 4);
  EXPECT_EQ(yzvRomanValue(u"ivy"), 0);
  EXPECT_EQ(yzvRomanValue(u"XIV"), 14);
  EXPECT_EQ(yzvRomanValue(u"l"), 50);
  EXPECT_EQ(yzvRomanLength(38), 7);
  EXPECT_EQ(yzvRomanLength(51), 0);
  struct Case {
    std::u16string text;
    int label;
  } labels[] = {{u"1. x", 1}, {u"(iv) x", 1}, {u"1.2. x", 1}, {u"ab. x", 0}, {u"12345. x", 0}, {u"1.", 0}, {u"  a) x", 1}};
  for (const Case& c : labels) EXPECT_EQ(yzvIsListLabel(c.text.c_str()), c.label) << int(c.text.size());
  int kind = 0;
  EXPECT_EQ(yzvIsListNumber(u" (iv)", &kind), 1);
  EXPECT_EQ(kind, 2);
  EXPECT_EQ(yzvIsListNumber(u"[12] ", &kind), 1);
  EXPECT_EQ(kind, 1);
  EXPECT_EQ(yzvIsListNumberText(u"none"), 0);
  EXPECT_EQ(yzvIsListNumberText(std::u16string(120, u'1').c_str()), 0);
}

TEST(TextAnalysis, SentenceEndsAndStarts) {
  struct Case {
    std::u16string text;
    int stop;
  } cases[] = {{u"ends.", 1}, {u"ends,", 0}, {u"wait...", 0}, {u"a...", 1}, {u"word  ", 0}, {u"done! \uE500", 1}};
  for (const Case& c : cases) EXPECT_EQ(istrEndsWithStop(c.text.c_str()), c.stop);
  EXPECT_EQ(istrStartsUpper(u"  lower"), 0);
  EXPECT_EQ(istrStartsUpper(u"Upper"), 1);
  EXPECT_EQ(istrStartsUpper(u"123"), 1);
}

TEST(TextAnalysis, ScriptClasses) {
  EXPECT_EQ(yzvScriptClass(u'A'), 0);
  EXPECT_EQ(yzvScriptClass(0x4E2D), 1);
  EXPECT_EQ(yzvScriptClass(0xFF01), 1);
  EXPECT_EQ(yzvScriptClass(u'7'), 2);
  EXPECT_EQ(yzvScriptClass(0xD800), 2);
  EXPECT_EQ(yzvScriptClass(0x110000), 2);
  EXPECT_EQ(yzvScriptClass(0x0416), 0);  // Cyrillic
  EXPECT_EQ(yzvIsWesternText("Caf\xC3\xA9 1"), 1);
  EXPECT_EQ(yzvIsWesternText("ab\xE4\xB8\xAD"), 0);
  EXPECT_EQ(yzvIsWesternText(nullptr), 1);
  EXPECT_EQ(yzvIsWesternText("\xF0\xA0\x80\x80"), 0);  // a CJK ideograph outside the BMP
}

TEST(TextAnalysis, CleanUpFilters) {
  ichar spaces[] = u"a \u2003b  c";
  istrCollapseSpaces(spaces);
  EXPECT_EQ(std::u16string(spaces), u"a\u2003b c");  // a run keeps its last character
  istrRemoveSpaces(spaces);
  EXPECT_EQ(std::u16string(spaces), u"abc");
  ichar controls[] = u"a\x01\tb\u2011c\n";
  EXPECT_EQ(istrStripControls(controls, 7), 5u);
  EXPECT_EQ(std::u16string(controls, 5), u"a\tb-c");
  char bytes[] = "a\x01\nb";
  EXPECT_EQ(yzvStripControls(bytes, 4, 1), 2u);
  ichar ends[] = u"a\r\nb\nc\rd";
  istrLineEndsToCR(ends);
  EXPECT_EQ(std::u16string(ends), u"a\rb\rc\rd");
  ichar replace[] = u"a.b.c";
  EXPECT_EQ(istrReplaceChar(replace, u'.', u'-'), 2);
  EXPECT_EQ(std::u16string(replace), u"a-b-c");
}

TEST(TextAnalysis, HashHasItsFixedValues) {
  EXPECT_EQ(istrHash(u""), 12345);
  EXPECT_EQ(istrHash(u"a"), 104893);
  EXPECT_EQ(istrHash(u"abc"), 6712973);
  EXPECT_EQ(istrHash(u"hyphenationhyphenationhyphenation"), -90);
}

TEST(TextAnalysis, WordsAreFetchedAndSkipped) {
  const ichar* text = u"  first second";
  const ichar* end = nullptr;
  ichar* word = istrFetchWord(text, &end);
  EXPECT_EQ(std::u16string(word), u"first");
  EXPECT_EQ(end, text + 7);
  std::free(word);
  EXPECT_EQ(std::u16string(istrSkipWord(u"call  (arg)")), u"arg)");
}

TEST(TextAnalysis, EntitiesDecodeToUtf8) {
  char text[] = "caf&eacute; &amp; &euro;&Alpha;&bogus; &x";
  EXPECT_STREQ(yzvDecodeEntities(text), "caf\xC3\xA9 &amp; \xE2\x82\xAC\xCE\x91&bogus; &x");
}

TEST(TextAnalysis, BackslashEscapes) {
  struct Case {
    std::u16string in, out;
  } cases[] = {{u"a\\tb", u"a\tb"}, {u"\\x41", u"A"}, {u"\\101", u"A"}, {u"\\\\n", u"\\n"},
               {u"x\\\r\ny", u"xy"}, {u"\\q", u"q"}, {u"\\x4e2dz", u"\u4E2Dz"}, {u"end\\", u"end"}, {u"\\777", u"\u00FF"}};
  for (const Case& c : cases) {
    std::u16string text = c.in;
    istrUnescape(text.data());
    EXPECT_EQ(std::u16string(text.c_str()), c.out);
  }
}

TEST(TextAnalysis, SnippetsArePrintable) {
  EXPECT_STREQ(yzvSnippetIstr(u"a\u00E9\uE500b\n"), "a<00e9>b<000a>");
  const std::u16string many(3000, u'\u4E2D');
  const char* snippet = yzvSnippetIstr(many.c_str());
  EXPECT_LT(std::strlen(snippet), 2000u);
  EXPECT_EQ(std::strlen(snippet) % 6, 0u);  // never half an escape
}

}  // namespace
}  // namespace kyv::Qestra

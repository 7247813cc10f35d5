// The font scan's tables (line spacings per size, superscript fonts and
// markers, caption fonts, style widths) and the passes that read them.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "FakePage.h"
#include "GalleyFixture.h"
#include "Qestra/vadrel2/PageAnalysis.h"
#include "support/PdfText.h"

namespace kyv::Qestra {
namespace {

using test::FakePage;

// One run of fragments, made the page's current chain.
WordRun* MakeRun(FakePage& p, std::vector<TextFragment*> fragments) {
  p.page.current = &p.page.head;
  WordRun* r = wordRunStart(&p.page, fragments.front());
  for (size_t i = 1; i < fragments.size(); ++i) wordRunAddFragment(p.toolkit, r, fragments[i]);
  p.page.head.next = nullptr;
  p.page.current = &p.page.head;
  return r;
}

// A paragraph of the given runs, in a new galley or appended to the last.
Galley* Para(FakePage& p, std::vector<WordRun*> runs, bool new_galley) {
  for (size_t i = 0; i + 1 < runs.size(); ++i) runs[i]->next = runs[i + 1];
  ParaInfo* para = pageAddParagraph(&p.page, runs.front());
  for (WordRun* r : runs) r->owner = para;
  if (new_galley || p.page.info.galleys.empty()) return galleyCreate(&p.page, para);
  galleyAppendPara(&p.page.info, para);
  return p.page.info.galleys.back();
}

// Names of every length up to past the short ones, equal and differing
// at their first, a middle and their last character.
TEST(FontTables, FontNamesCompareAsStrings) {
  for (size_t n = 0; n <= 20; ++n) {
    std::string a;
    for (size_t i = 0; i < n; ++i) a += char('A' + i);
    EXPECT_TRUE(sameFontName(a, std::string(a))) << n;
    EXPECT_FALSE(sameFontName(a, a + "x")) << n;
    for (size_t at : {size_t(0), n / 2, n ? n - 1 : 0}) {
      if (at >= n) continue;
      std::string b = a;
      b[at] = 'z';
      EXPECT_FALSE(sameFontName(a, b)) << n << " at " << at;
    }
  }
}

TEST(FontTables, LineSpacingValuesAndTheTypicalRatio) {
  FakePage p;
  YZVDoc* d = &p.doc;
  lineSpacingAdd(d, 10, 12);
  ASSERT_EQ(findSpacingEntry(d, 10.15f), 0);  // sizes within 0.2 share a band
  EXPECT_EQ(findSpacingEntry(d, 10.3f), -1);
  EXPECT_FLOAT_EQ(d->spacing[0].values[0], 1.2f);
  lineSpacingAdd(d, 10, 12.04f);  // 1.204 rounds to the same tenth
  EXPECT_EQ(d->spacing[0].counts[0], 2);
  // The forty-ninth distinct value is kept, the fiftieth dropped.
  for (int k = 1; k < 50; ++k) lineSpacingAdd(d, 10, 12 + float(k));
  EXPECT_EQ(d->spacing[0].values.size(), 49u);

  struct Case {
    std::vector<std::pair<float, int>> seen;  // value, times
    float ratio;
  };
  const std::vector<Case> cases = {
      {{{1.2f, 10}, {1.4f, 8}}, 1.4f},  // seen above 70 % as often: the larger wins
      {{{1.2f, 10}, {1.4f, 7}}, 1.2f},
      {{{1.6f, 3}, {1.3f, 3}}, 1.6f},
      {{{3.5f, 5}}, 1.2f},  // beyond ordinary leading
      {{{1.1f, 5}}, 1.2f},
  };
  for (const Case& c : cases) {
    FakePage q;
    for (const auto& [v, n] : c.seen) {
      for (int i = 0; i < n; ++i) lineSpacingAdd(&q.doc, 10, v * 10);
    }
    q.doc.fontStats.push_back({"Serif", 10, 100, 0, 0});
    q.doc.statsPages = 0;
    fontStatsFinish(&q.doc);
    EXPECT_FLOAT_EQ(q.doc.spacing[0].ratio, c.ratio) << c.seen.front().first;
    EXPECT_DOUBLE_EQ(lineSpacingRatio(&q.page, 10), 1.2);  // the break decision's normal leading
  }
}

TEST(FontTables, TheScanRecordsSpacingsOfOneSize) {
  FakePage p;
  for (int i = 0; i < 4; ++i) p.Add(u"line", 100, 700 - 12 * float(i), 10);
  p.Add(u"big", 100, 600, 20);  // a size change records nothing
  p.Add(u"big", 100, 590, 20);  // 10 apart at 20 points
  fontScanPage(&p.page);
  ASSERT_EQ(p.doc.spacing.size(), 2u);
  EXPECT_FLOAT_EQ(p.doc.spacing[0].values[0], 1.2f);
  EXPECT_EQ(p.doc.spacing[0].counts[0], 3);
  EXPECT_FLOAT_EQ(p.doc.spacing[1].values[0], 0.5f);
}

TEST(FontTables, FontEntriesCaptionFontsAndMarkers) {
  FakePage p;
  YZVDoc* d = &p.doc;
  d->fontStats.push_back({"Serif", 10.1f, 500, 0, 0});
  d->fontStats.push_back({"Serif", 8, 50, 0, 0});
  d->bodySize = 10.1f;
  EXPECT_EQ(findFontStat(d, 10.25f, "Serif"), 0);
  EXPECT_EQ(findFontStat(d, 10.4f, "Serif"), -1);
  EXPECT_EQ(findFontStat(d, 10.1f, "Sans"), -1);
  EXPECT_EQ(findFontStat(nullptr, 10.1f, "Serif"), -1);
  setCaptionFont(d, "Serif", 8);
  setCaptionFont(d, "Serif", 10.1f);  // the body size is never a caption font
  EXPECT_TRUE(isCaptionFont(d, "Serif", 9.3f));
  EXPECT_FALSE(isCaptionFont(d, "Serif", 9.4f));
  EXPECT_FALSE(isCaptionFont(d, "Serif", 10.1f) && !isCaptionFont(d, "Serif", 8));
  EXPECT_FALSE(isCaptionFont(d, "Sans", 8));
  addFontSum(d, 8, "Serif", 200);
  addFontSum(d, 8, "Serif", 100);
  EXPECT_EQ(d->fontStats[1].count, 2u);
  EXPECT_DOUBLE_EQ(d->fontStats[1].sum, 300);
  // Markers keep their index; trailing blanks do not count.
  EXPECT_EQ(textTableAdd(d, u"1 "), 0);
  EXPECT_EQ(textTableAdd(d, u"2"), 1);
  EXPECT_EQ(textTableAdd(d, u"1"), 0);
  EXPECT_EQ(textTableCount(d, u"1\u00a0"), 0);
  EXPECT_EQ(d->superscriptMarkers[0].count, 1);
  EXPECT_EQ(textTableFind(d, u"3"), -1);
  EXPECT_EQ(textTableCount(d, u"3"), -1);
}

// Hostile pages raise every fragment: the marker table fills to its cap and
// still answers every text with its own index, and nothing past the cap.
// A font found to be no heading ends the ranking: it and the smaller
// heading fonts become body text, the larger ones keep their levels.
TEST(FontTables, AnExcludedHeadingFontEndsTheRanking) {
  test::FakePage p;
  YZVDoc* d = &p.doc;
  d->fontStats.push_back({"Serif", 10, 1000, 0, 0});
  d->fontStats.push_back({"Serif", 18, 20, 0, 0});
  d->fontStats.push_back({"Serif", 14, 50, 0, 0});
  d->fontStats.push_back({"Serif", 12, 60, 0, 0});
  d->statsPages = 0;
  fontStatsFinish(d);
  ASSERT_EQ(fontHeadingLevel(d, "Serif", 18), 1);
  ASSERT_EQ(fontHeadingLevel(d, "Serif", 14), 2);
  ASSERT_EQ(fontHeadingLevel(d, "Serif", 12), 3);
  auto galley = [&](float size, float y) {
    TextFragment* f = p.Add(u"Heading text", 50, y, size);
    pageResetWordRuns(&p.page);
    ParaInfo* para = pageAddParagraph(&p.page, wordRunStart(&p.page, f));
    pageResetWordRuns(&p.page);
    return galleyCreate(&p.page, para);
  };
  Galley* big = galley(18, 700);
  Galley* middle = galley(14, 600);
  Galley* body = galley(10, 500);
  EXPECT_FLOAT_EQ(fontHeadingStrength(big), 1);
  EXPECT_FLOAT_EQ(fontHeadingStrength(middle), 0.5f);
  EXPECT_FLOAT_EQ(fontHeadingStrength(body), 0);
  EXPECT_EQ(excludeHeadingFont(body), 0) << "body text is no heading to exclude";
  EXPECT_EQ(p.page.rescan, 0);
  EXPECT_EQ(excludeHeadingFont(middle), 1);
  EXPECT_EQ(p.page.rescan, 1);
  EXPECT_EQ(excludeHeadingFont(middle), 0) << "excluded once";
  fontStatsFinish(d);
  EXPECT_EQ(fontHeadingLevel(d, "Serif", 18), 1);
  EXPECT_EQ(fontHeadingLevel(d, "Serif", 14), 0);
  EXPECT_EQ(fontHeadingLevel(d, "Serif", 12), 0);
  EXPECT_FLOAT_EQ(fontHeadingStrength(middle), 0);
  EXPECT_FLOAT_EQ(fontHeadingStrength(big), 1);
}

// A galley set all in heading fonts is body text when it is too long for a
// heading: its font loses its heading rank and the page is read again. A
// fixed entity decides by itself, and a chain reads as one text.
TEST(FontTables, ALongGalleyInAHeadingFontIsBodyText) {
  test::FakePage p;
  YZVDoc* d = &p.doc;
  d->fontStats.push_back({"Serif", 10, 1000, 0, 0});
  d->fontStats.push_back({"Serif", 14, 50, 0, 0});
  d->statsPages = 0;
  fontStatsFinish(d);
  ASSERT_EQ(fontHeadingLevel(d, "Serif", 14), 1);
  auto galley = [&](const std::u16string& text, float size, float y, bool heading) {
    TextFragment* f = p.Add(text, 50, y, size);
    pageResetWordRuns(&p.page);
    WordRun* run = wordRunStart(&p.page, f);
    if (heading) run->flags |= kRunHeading;
    ParaInfo* para = pageAddParagraph(&p.page, run);
    pageResetWordRuns(&p.page);
    return galleyCreate(&p.page, para);
  };
  std::u16string many;
  for (int i = 0; i < 40; ++i) many += u"word ";
  Galley* shortHead = galley(u"A short heading", 14, 700, true);
  EXPECT_FALSE(galleyHasBodyText(shortHead));
  EXPECT_EQ(p.page.rescan, 0);
  EXPECT_EQ(fontHeadingLevel(d, "Serif", 14), 1);
  Galley* blank = galley(u"   ", 14, 650, true);
  EXPECT_FALSE(galleyHasBodyText(blank));
  Galley* longHead = galley(many, 14, 600, true);
  EXPECT_TRUE(galleyHasBodyText(longHead));
  EXPECT_EQ(p.page.rescan, 1);
  fontStatsFinish(d);
  EXPECT_EQ(fontHeadingLevel(d, "Serif", 14), 0);
  p.page.rescan = 0;
  // A heading continued by body text is body text, with no re-reading.
  Galley* head = galley(u"Continued", 14, 500, true);
  Galley* body = galley(u"Body words", 10, 480, false);
  EXPECT_FALSE(galleyHasBodyText(head));
  head->chainNext = body;
  body->chainNext = head;  // a cycle left behind ends the walk
  EXPECT_TRUE(galleyHasBodyText(head));
  body->chainNext = nullptr;
  EXPECT_EQ(p.page.rescan, 0);
  // A fixed entity answers for the galley.
  body->item.entity = toolkitFindEntity(p.toolkit, "Headline");
  ASSERT_GE(body->item.entity, 0);
  body->item.entityFixed = 1;
  EXPECT_FALSE(galleyHasBodyText(body));
  shortHead->item.entity = toolkitFindEntity(p.toolkit, "Text");
  shortHead->item.entityFixed = 1;
  EXPECT_TRUE(galleyHasBodyText(shortHead));
}

TEST(FontTables, TheMarkerTableAnswersAtItsCap) {
  FakePage p;
  YZVDoc* d = &p.doc;
  auto text = [](int k) {
    std::u16string t = u"m";
    for (char c : std::to_string(k)) t.push_back(char16_t(c));
    return t;
  };
  for (int k = 0; k < 100000; ++k) EXPECT_EQ(textTableAdd(d, text(k)), k < 10000 ? k : -1) << k;
  ASSERT_EQ(d->superscriptMarkers.size(), 10000u);
  EXPECT_EQ(d->superscriptMarkerIndex.size(), 10000u);
  for (int k : {0, 1, 4999, 9999}) {
    EXPECT_EQ(textTableFind(d, text(k)), k);
    EXPECT_EQ(textTableFind(d, text(k) + u" \u00a0"), k);  // trailing blanks do not count
    EXPECT_EQ(textTableAdd(d, text(k)), k);                 // a known text is no new entry
  }
  EXPECT_EQ(textTableFind(d, text(10000)), -1);
  EXPECT_EQ(textTableCount(d, text(9999)), 9999);
  EXPECT_EQ(d->superscriptMarkers[9999].count, 1);
}

// Many sizes: each has its band, a size between two bands takes the newest,
// and a table cleared behind the index's back is searched afresh.
TEST(FontTables, TheSpacingTableFindsItsBandAmongMany) {
  FakePage p;
  YZVDoc* d = &p.doc;
  for (int k = 0; k < 20000; ++k) lineSpacingAdd(d, 1 + 0.3f * float(k), 12);
  ASSERT_EQ(d->spacing.size(), 20000u);
  for (int k : {0, 1, 777, 19999}) EXPECT_EQ(findSpacingEntry(d, 1 + 0.3f * float(k) + 0.05f), k) << k;
  EXPECT_EQ(findSpacingEntry(d, 1 + 0.3f * 500 + 0.15f), 501);  // within 0.2 of 500 and 501
  EXPECT_EQ(findSpacingEntry(d, 0.5f), -1);
  EXPECT_EQ(findSpacingEntry(d, 1 + 0.3f * 20000), -1);
  lineSpacingAdd(d, 1 + 0.3f * 777, 12);  // an old band gains a count, no new entry
  EXPECT_EQ(d->spacing.size(), 20000u);
  EXPECT_EQ(d->spacing[777].counts[0], 2);
  // Sizes no spacing can be measured in make no entry.
  const float inf = std::numeric_limits<float>::infinity();
  for (int k = 0; k < 3; ++k) lineSpacingAdd(d, inf, 12);
  EXPECT_EQ(d->spacing.size(), 20000u);
  EXPECT_EQ(findSpacingEntry(d, inf), -1);
  d->spacing.clear();
  EXPECT_EQ(findSpacingEntry(d, 1.1f), -1);
  lineSpacingAdd(d, 40, 48);
  lineSpacingAdd(d, 1, 2);
  EXPECT_EQ(d->spacingIndex.size(), 2u);
  EXPECT_EQ(findSpacingEntry(d, 40.1f), 0);
  EXPECT_EQ(findSpacingEntry(d, 1.1f), 1);
}

TEST(FontTables, ARaisedDigitMarksItsFontAndEntersTheMarkerTable) {
  FakePage p;
  TextFragment* word = p.Add(u"box", 100, 500, 10, 20);
  TextFragment* two = p.Add(u"2", 121, 504, 6, 3, "Sup");
  fontScanPage(&p.page);
  WordRun* r = wordRunStart(&p.page, word);
  YzvRect rr = wordRunRect(r);
  int split = 0;
  ASSERT_EQ(wordRunAcceptsFragment(r, &rr, two, &split), 1);
  EXPECT_EQ(two->kind, 0x20);
  EXPECT_TRUE(isSuperscriptFont(&p.doc, "Sup", 6));
  EXPECT_FALSE(isSuperscriptFont(&p.doc, "Serif", 10));
  EXPECT_EQ(two->marker, 0);
  EXPECT_EQ(textTableFind(&p.doc, u"2"), 0);
}

TEST(FootnoteDefinitions, ARunOpeningWithAKnownMarkerIsAFootnote) {
  FakePage p;
  TextFragment* one = p.Add(u"1", 100, 100, 6, 3, "Sup");
  TextFragment* note = p.Add(u"The note.", 105, 100, 8, 40);
  TextFragment* seven = p.Add(u"7", 100, 90, 6, 3, "Sup");
  TextFragment* other = p.Add(u"Another.", 105, 90, 8, 40);
  TextFragment* more = p.Add(u"and more", 100, 80, 8, 40);
  TextFragment* small = p.Add(u"1", 100, 60, 6, 3, "Sup");
  TextFragment* tiny = p.Add(u"too small", 105, 60, 4, 30);
  fontScanPage(&p.page);
  setSuperscriptFont(&p.doc, "Sup", 6);
  textTableAdd(&p.doc, u"1");
  WordRun* a = MakeRun(p, {one, note});
  WordRun* b = MakeRun(p, {seven, other});
  WordRun* c = MakeRun(p, {more});
  WordRun* e = MakeRun(p, {small, tiny});
  Para(p, {a}, true);
  Para(p, {b, c}, false);
  Para(p, {e}, false);
  markFootnoteDefinitions(&p.page);
  EXPECT_EQ(a->flags & (kRunFootnote | kRunParaStart), kRunFootnote | kRunParaStart);
  EXPECT_EQ(one->marker, 0);
  EXPECT_EQ(b->flags & kRunFootnote, 0u);  // "7" was never raised
  EXPECT_EQ(c->flags & kRunFootnote, 0u);
  EXPECT_EQ(e->flags & kRunFootnote, 0u);  // smaller text follows the marker
}

TEST(ShortLines, AWordThatWouldHaveFittedBreaksTheLine) {
  struct Case {
    std::u16string previous;
    std::u16string next;
    uint32_t flag;
  };
  const std::vector<Case> cases = {
      {u"It ended here.", u"Then more", kRunParaStart},
      {u"It went on", u"then more", kRunLineBreak},
      {u"It ended here.", u"then more", kRunLineBreak},
  };
  for (const Case& c : cases) {
    FakePage p;
    WordRun* a = MakeRun(p, {p.Add(c.previous, 100, 700, 10, 200)});
    WordRun* b = MakeRun(p, {p.Add(c.next, 100, 688, 10, 90)});
    Galley* g = Para(p, {a, b}, true);
    g->item.rect.right = 400;  // 100 free after the first line
    paraShortLineBreaks(&p.page);
    EXPECT_EQ(b->flags & (kRunParaStart | kRunLineBreak), c.flag) << std::string(c.next.begin(), c.next.end());
  }
  // A first word too wide for the space left changes nothing.
  FakePage p;
  WordRun* a = MakeRun(p, {p.Add(u"It ended here.", 100, 700, 10, 200)});
  WordRun* b = MakeRun(p, {p.Add(u"Extraordinary", 100, 688, 10, 100)});
  Galley* g = Para(p, {a, b}, true);
  g->item.rect.right = 400;
  paraShortLineBreaks(&p.page);
  EXPECT_EQ(b->flags & (kRunParaStart | kRunLineBreak), 0u);
}

// A ragged column's setter breaks where the eye likes it: a near-full line
// that the next line's lower-case word runs on from (after a word, a comma
// or a bracket) ends on purpose only when it had room for that word and an
// em more.
// Lists, addresses and index entries keep their breaks; a word hyphenated
// across two lines was wrapped.
TEST(ShortLines, ARaggedLineIsForcedOnlyWithRoomToSpare) {
  struct Line {
    std::u16string text;
    float width;
  };
  struct Case {
    const char* name;
    std::vector<Line> lines;
    std::vector<uint32_t> flags;  // of each line after the first
  };
  const std::vector<Case> cases = {
      // 38 free after "with": "one" takes 30, 36 with the fifth more the
      // reader allows, and its space 2.5 more.
      {"a ragged line the next word would just not fit",
       {{u"A full line of the ragged column", 240}, {u"needed assistance with", 202}, {u"one or more ADLs", 160}},
       {0, 0}},
      // 44 free: "one" takes 36 with the reader's fifth, an em of 10 more
      // would not fit; ending on a comma or a bracket is the same.
      {"a near-full line without an em to spare",
       {{u"A full line of the ragged column", 240}, {u"needed assistance with", 196}, {u"one or more ADLs", 160}},
       {0, 0}},
      {"a near-full line ending on a comma",
       {{u"A full line of the ragged column", 240}, {u"needed assistance, with", 196}, {u"one or more ADLs", 160}},
       {0, 0}},
      {"a near-full line ending on a bracket",
       {{u"A full line of the ragged column", 240}, {u"needed help (with ADLs)", 196}, {u"one or more ADLs", 160}},
       {0, 0}},
      // 47 free: the word and an em fit.
      {"a near-full line with an em to spare",
       {{u"A full line of the ragged column", 240}, {u"needed assistance with", 193}, {u"one or more ADLs", 160}},
       {0, kRunLineBreak}},
      {"a ragged line with room to spare",
       {{u"A full line of the ragged column", 240}, {u"needed assistance with", 170}, {u"one or more ADLs", 160}},
       {0, kRunLineBreak}},
      {"a list of short lines",
       {{u"A full line of the ragged column", 240}, {u"Apples", 60}, {u"Bananas", 70}, {u"Cherries", 80}},
       {0, kRunLineBreak, kRunLineBreak}},
      {"an address block",
       {{u"A full line of the ragged column", 240}, {u"Jane Doe", 80}, {u"Mill Lane", 90}, {u"Leeds LS1 4AP", 130}},
       {0, kRunLineBreak, kRunLineBreak}},
      // As near full, but an entry ending on its page number before the
      // next entry's capital.
      {"an index", {{u"A full line of the ragged column", 240}, {u"Doppelverhaltnis, 83", 200}, {u"Ecke, 12", 48}},
       {0, kRunLineBreak}},
      {"a word hyphenated across two lines",
       {{u"A full line of the ragged column", 240}, {u"were living in nurs-", 200}, {u"ing homes or more", 170}},
       {0, 0}},
  };
  for (const Case& c : cases) {
    FakePage p;
    std::vector<WordRun*> runs;
    for (size_t k = 0; k < c.lines.size(); ++k) {
      runs.push_back(MakeRun(p, {p.Add(c.lines[k].text, 100, 700 - 12 * float(k), 10, c.lines[k].width)}));
    }
    Galley* g = Para(p, runs, true);
    g->item.rect.right = 340;  // the full line's end
    paraShortLineBreaks(&p.page);
    for (size_t k = 1; k < runs.size(); ++k) {
      EXPECT_EQ(runs[k]->flags & (kRunParaStart | kRunLineBreak), c.flags[k - 1]) << c.name << " line " << k;
    }
  }
  // Program text of one pitch is set to the letter: 42 free after "with",
  // "one" takes 36 and its space 2.5 more, and the line ends on purpose.
  for (const bool one_pitch : {true, false}) {
    FakePage p;
    TextFragment* code = p.Add(u"needed assistance with", 100, 688, 10, 198);
    if (one_pitch) {
      for (size_t i = 0; i < code->text.size(); ++i) {
        code->glyphLeft.push_back(100 + 9 * float(i));
        code->glyphRight.push_back(109 + 9 * float(i));
      }
    }
    std::vector<WordRun*> runs = {MakeRun(p, {p.Add(u"A full line of the ragged column", 100, 700, 10, 240)}),
                                  MakeRun(p, {code}), MakeRun(p, {p.Add(u"one or more ADLs", 100, 676, 10, 160)})};
    Galley* g = Para(p, runs, true);
    g->item.rect.right = 340;
    paraShortLineBreaks(&p.page);
    EXPECT_EQ(runs[2]->flags & (kRunParaStart | kRunLineBreak), one_pitch ? kRunLineBreak : 0u) << one_pitch;
  }
}

TEST(ShortLines, AShortFirstLineInAStyleNewToThePageEndsWithABreak) {
  for (const bool first : {true, false}) {
    FakePage p;
    std::vector<WordRun*> runs;
    if (!first) runs.push_back(MakeRun(p, {p.Add(u"A full first line", 100, 712, 10, 300, "Sans")}));
    runs.push_back(MakeRun(p, {p.Add(u"Short line.", 100, 700, 10, 210, "Sans")}));
    // The next line's first word does not fit after the short one.
    runs.push_back(MakeRun(p, {p.Add(u"Wordywordywordy", 100, 688, 10, 150)}));
    Galley* g = Para(p, runs, true);
    // The galley's text is mostly in another style.
    Para(p, {MakeRun(p, {p.Add(u"Body text that fills the galley and more and more", 100, 600, 10, 300)})}, false);
    g->item.rect.right = 400;
    fontScanPage(&p.page);
    paraShortLineBreaks(&p.page);
    // 210 is below 0.75 of the 300 column but not below 0.5 of it.
    EXPECT_EQ(runs.back()->flags & kRunLineBreak, first ? kRunLineBreak : 0u) << first;
  }
}

TEST(LoneNumbers, ARaisedNumberJoinsTheLineItStandsBefore) {
  for (const std::u16string number : {u"3", u"1000", u"2.5"}) {
    FakePage p;
    TextFragment* n = p.Add(number, 92, 503, 6, 3);
    WordRun* target = MakeRun(p, {p.Add(u"Item text", 100, 500, 10, 80)});
    WordRun* lone = MakeRun(p, {n});
    Para(p, {target}, true);
    Para(p, {lone}, true);
    attachLoneNumbers(&p.page);
    const bool joined = number == u"3";
    EXPECT_EQ(target->fragments.size(), joined ? 2u : 1u);
    EXPECT_EQ((lone->flags & kRunRemoved) != 0, joined);
    if (joined) {
      EXPECT_EQ(target->text.substr(0, 1), u"3");
      EXPECT_EQ(target->kinds[0] & 0x20, 0x20);
    }
  }
  // Not raised: the number's bottom is level with the line's.
  FakePage p;
  WordRun* target = MakeRun(p, {p.Add(u"Item text", 100, 500, 10, 80)});
  WordRun* lone = MakeRun(p, {p.Add(u"3", 92, 500, 6, 3)});
  Para(p, {target}, true);
  Para(p, {lone}, true);
  attachLoneNumbers(&p.page);
  EXPECT_EQ(target->fragments.size(), 1u);
}

TEST(LoneNumbers, ASuperscriptNumberEndingAChainStartsAParagraph) {
  for (const bool raised_before : {false, true}) {
    FakePage p;
    WordRun* text = MakeRun(p, {p.Add(u"Some text", 100, 500, 10, 80, raised_before ? "Sup" : "Serif")});
    WordRun* number = MakeRun(p, {p.Add(u"12", 100, 488, 6, 6, "Sup")});
    fontScanPage(&p.page);
    setSuperscriptFont(&p.doc, "Sup", 6);
    setSuperscriptFont(&p.doc, "Sup", 10);
    Galley* g = Para(p, {text, number}, true);
    attachLoneNumbers(&p.page);
    EXPECT_EQ(g->paraCount, raised_before ? 1 : 2);
    EXPECT_EQ(text->next == nullptr, !raised_before);
  }
}

TEST(BrokenLists, SevenSpacedOneLineParagraphsDoubleTheBandOnce) {
  for (const int items : {15, 6}) {
    FakePage p;
    std::vector<WordRun*> runs;
    for (int i = 0; i < items; ++i) runs.push_back(MakeRun(p, {p.Add(u"item", 100, 700 - 20 * float(i), 10, 30)}));
    // Lines enough for the galley, then the spaced one-line paragraphs.
    Galley* g = nullptr;
    for (int i = 0; i < 15 - items; ++i) {
      WordRun* a = MakeRun(p, {p.Add(u"line", 100, 400 - 12 * float(i), 10, 30)});
      g = Para(p, {a}, g == nullptr);
    }
    for (WordRun* r : runs) {
      r->flags |= kRunSpacing;
      g = Para(p, {r}, g == nullptr);
    }
    lineSpacingAdd(&p.doc, 10, 15);
    p.doc.fontStats.push_back({"Serif", 10, 100, 0, 0});
    fontStatsFinish(&p.doc);
    ASSERT_FLOAT_EQ(p.doc.spacing[0].ratio, 1.5f);
    widenBrokenListGaps(&p.page);
    if (items == 6) {
      EXPECT_EQ(p.page.rescan, 0);
      EXPECT_DOUBLE_EQ(lineSpacingRatio(&p.page, 10), 1.2);
      continue;
    }
    EXPECT_EQ(p.page.rescan, 1);
    EXPECT_FLOAT_EQ(float(lineSpacingRatio(&p.page, 10)), 3.0f);
    // The statistics of the re-scan keep the widening, and it is not doubled twice.
    p.page.rescan = 0;
    p.doc.statsPages = 0;
    fontStatsFinish(&p.doc);
    widenBrokenListGaps(&p.page);
    EXPECT_EQ(p.page.rescan, 0);
    EXPECT_FLOAT_EQ(float(lineSpacingRatio(&p.page, 10)), 3.0f);
    // Another page of the document, read after this one, reads its lines of
    // the band at the normal leading: a list that fell apart on a contents
    // page joins no paragraphs of the pages read after it.
    YZVPage other;
    other.doc = &p.doc;
    other.number = 1;
    EXPECT_DOUBLE_EQ(lineSpacingRatio(&other, 10), 1.2);
    EXPECT_FLOAT_EQ(float(lineSpacingRatio(&p.page, 10)), 3.0f);
  }
}

class FootnotePage : public test::GalleyTest {};

// A body line with a raised note number, and at the foot of the page a
// note opening with the same number, raised and small or set plainly.
TEST_F(FootnotePage, TheNoteOpeningWithARaisedMarkerIsMarked) {
  for (const bool raised : {true, false}) {
    const std::string marker = raised ? "/F1 7 Tf 3 Ts (1) Tj 0 Ts /F1 9 Tf" : "/F1 9 Tf (1) Tj";
    const std::string content =
        "BT /F1 12 Tf 72 700 Td (Body text with a note) Tj /F1 7 Tf 4 Ts (1) Tj 0 Ts /F1 12 Tf"
        " ( and more words.) Tj 0 -14 Td (A second line of the body text.) Tj ET\n"
        "BT 72 100 Td " + marker + " ( The footnote says this.) Tj ET\n";
    const std::string pdf = test::WriteTemp("footnote.pdf", kyv::testing::PdfFromObjects({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 4 0 R >> >> "
        "/Contents 5 0 R >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        test::Stream(content),
    }));
    PageAnalysis a;
    ASSERT_EQ(AnalysePdfPage(pdf, 0, AnalysisOptions(), &a), 0) << yzvErrorMessage();
    int notes = 0;
    bool note_seen = false;
    for (const auto& g : a.galleys) {
      for (const auto& para : g.paragraphs) {
        for (const auto& r : para.runs) {
          if (r.text.find("footnote says") != std::string::npos) {
            note_seen = true;
            EXPECT_EQ((r.flags & kRunFootnote) != 0, raised) << r.text;
          }
          if (r.flags & kRunFootnote) ++notes;
        }
      }
    }
    EXPECT_TRUE(note_seen);
    EXPECT_EQ(notes, raised ? 1 : 0);  // the raised number in the body opens nothing
    std::string text;
    ASSERT_EQ(WritePageText(pdf, 0, AnalysisOptions(), &text), 0);
    EXPECT_NE(text.find("The footnote says this."), std::string::npos) << text;
  }
}

TEST(FontTables, APageScannedMarkStaysInsideTheDocument) {
  FakePage p;
  p.doc.scanned.assign(2, 0);
  const struct {
    int32_t page;
    int32_t read_back;
  } cases[] = {{0, 1}, {1, 1}, {2, 0}, {-1, 0}, {1 << 30, 0}};
  for (const auto& c : cases) {
    yzvDocSetPageScanned(&p.doc, c.page, 1);
    EXPECT_EQ(yzvDocPageScanned(&p.doc, c.page), c.read_back) << c.page;
  }
  EXPECT_EQ(p.doc.scanned.size(), 2u);
  yzvDocSetPageScanned(&p.doc, 0, 0);
  EXPECT_EQ(yzvDocPageScanned(&p.doc, 0), 0);
  EXPECT_EQ(yzvDocPageScanned(nullptr, 0), 0);
  // A page the document does not count is scanned without a mark.
  p.page.number = 5;
  p.Add(u"word", 50, 700, 10);
  fontScanPage(&p.page);
  EXPECT_EQ(p.doc.scanned.size(), 2u);
  EXPECT_FALSE(p.doc.fontStats.empty());
}

TEST(FontTables, ResettingTheStatisticsMakesEveryPageScanAgain) {
  FakePage p;
  p.doc.fontStats.push_back({"Serif", 10, 5000, 0, 0});
  lineSpacingAdd(&p.doc, 10, 12);
  p.doc.scanned.assign(3, 1);
  p.doc.statsPages = 1;
  fontStatsReset(&p.doc);
  EXPECT_TRUE(p.doc.fontStats.empty());
  EXPECT_TRUE(p.doc.spacing.empty());
  EXPECT_EQ(findSpacingEntry(&p.doc, 10), -1);
  EXPECT_EQ(p.doc.scanned, (std::vector<uint8_t>{0, 0, 0}));
  EXPECT_EQ(p.doc.statsPages, 0);
  // The spacing index was rebuilt from nothing: a new size is found again.
  lineSpacingAdd(&p.doc, 12, 14.4f);
  EXPECT_EQ(findSpacingEntry(&p.doc, 12), 0);
  fontStatsReset(nullptr);
}

TEST(FontTables, ASizeIsNearTheBodyStrictlyInsideItsBand) {
  FakePage p;
  p.doc.bodySize = 10;
  const struct {
    float size;
    bool near;
  } cases[] = {{8.0f, false}, {8.01f, true}, {10, true}, {14.99f, true}, {15, false}, {0, false}};
  for (const auto& c : cases) EXPECT_EQ(sizeNearBody(&p.doc, c.size), c.near) << c.size;
  EXPECT_FALSE(sizeNearBody(nullptr, 10));
  p.doc.bodySize = 0;  // before the statistics are finished nothing is near
  EXPECT_FALSE(sizeNearBody(&p.doc, 10));
}

TEST(FontTables, AUniqueValueListTakesEachValueOnceAndAtMost255) {
  std::vector<int32_t> list;
  EXPECT_EQ(addUniqueValue(&list, 7), 1);
  EXPECT_EQ(addUniqueValue(&list, 7), 0);
  EXPECT_EQ(addUniqueValue(&list, -7), 1);
  EXPECT_EQ(list, (std::vector<int32_t>{7, -7}));
  for (int32_t v = 0; v < 300; ++v) addUniqueValue(&list, v + 100);
  EXPECT_EQ(list.size(), 255u);
  EXPECT_EQ(list.back(), 352);
  EXPECT_EQ(addUniqueValue(&list, 5000), 0);
  EXPECT_EQ(addUniqueValue(nullptr, 1), 0);
}

}  // namespace
}  // namespace kyv::Qestra

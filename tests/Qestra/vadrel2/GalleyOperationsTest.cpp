// The galley operations the passes share: the font tally and its best
// style, the font table's entries, cutting a paragraph in two, merging
// neighbouring galleys, chain word counts, blocking rules, the top-first
// order, caption masks and clearing the galley list.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "FakePage.h"
#include "Qestra/vadrel2/GalleyPage.h"

namespace kyv::Qestra {
namespace {

using test::FakePage;

// A line of fragments made into one run of the page's chain.
WordRun* Line(FakePage& p, std::vector<TextFragment*> fragments) {
  p.page.current = &p.page.head;
  p.page.head.next = nullptr;
  WordRun* r = wordRunStart(&p.page, fragments.front());
  for (size_t i = 1; i < fragments.size(); ++i) wordRunAddFragment(p.toolkit, r, fragments[i]);
  p.page.head.next = nullptr;
  p.page.current = &p.page.head;
  return r;
}

// A galley of paragraphs, each a chain of the given runs.
Galley* MakeGalley(FakePage& p, const std::vector<std::vector<WordRun*>>& paras) {
  Galley* g = nullptr;
  for (const auto& runs : paras) {
    for (size_t i = 0; i + 1 < runs.size(); ++i) runs[i]->next = runs[i + 1];
    ParaInfo* para = pageAddParagraph(&p.page, runs.front());
    for (WordRun* r : runs) r->owner = para;
    if (!g) {
      g = galleyCreate(&p.page, para);
    } else {
      g->paras[size_t(g->paraCount++)] = para->firstRun;
      g->item.rect = rectUnion(g->item.rect, para->item.rect);
    }
  }
  return g;
}

TEST(GalleyOperations, TheTallyCountsUnitsPerFontAndSize) {
  FakePage p;
  struct Frag {
    const char16_t* text;
    float size;
    const char* font;
  };
  struct Case {
    std::vector<Frag> fragments;
    std::string best;
    float size;
    float runSize;  // a single run's style: the first of a tie
  };
  const std::vector<Case> cases = {
      {{{u"aaaa", 10, "Serif"}, {u"bb", 12, "Sans"}}, "Serif", 10, 10},
      {{{u"aa", 10, "Serif"}, {u"bbb", 10, "Sans"}, {u"aa", 10, "Serif"}}, "Serif", 10, 10},  // 4 against 3
      {{{u"aaa", 10, "Serif"}, {u"bbb", 10.25f, "Serif"}}, "Serif", 10.25f, 10},  // sizes apart; the later of a tie
      {{{u"aaaaaaa", 10, ""}, {u"b", 9, "Sans"}}, "Sans", 9, 9},  // no font name: not counted
      {{{u"aaa", 10, ""}}, "", 0, 0},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    std::vector<TextFragment*> fs;
    float x = 100;
    for (const Frag& f : cases[i].fragments) {
      fs.push_back(p.Add(f.text, x, 700 - 20 * float(i), f.size, -1, f.font));
      x += 40;
    }
    WordRun* r = Line(p, fs);
    FontTally tally;
    fontTallyAdd(&tally, r);
    float size = -1;
    EXPECT_EQ(fontTallyBestStyle(tally, &size), cases[i].best) << i;
    EXPECT_FLOAT_EQ(size, cases[i].size) << i;
    size = -1;
    EXPECT_EQ(runDominantStyle(r, &size), cases[i].best) << i;
    EXPECT_FLOAT_EQ(size, cases[i].runSize) << i;
  }
  // At most 49 styles: the fiftieth is not counted.
  FontTally tally;
  for (int k = 0; k < 50; ++k) {
    WordRun* r = Line(p, {p.Add(u"a", 100, 100, 5 + float(k))});
    fontTallyAdd(&tally, r);
  }
  EXPECT_EQ(tally.entries.size(), 49u);
  // A range stops before its end run.
  WordRun* a = Line(p, {p.Add(u"aaaa", 100, 80, 10)});
  WordRun* b = Line(p, {p.Add(u"bbbbbbbb", 100, 68, 14)});
  a->next = b;
  FontTally one, both;
  fontTallyAdd(&one, a, b);
  fontTallyAdd(&both, a);
  float s1 = 0, s2 = 0;
  fontTallyBestStyle(one, &s1);
  fontTallyBestStyle(both, &s2);
  EXPECT_FLOAT_EQ(s1, 10);
  EXPECT_FLOAT_EQ(s2, 14);
}

TEST(GalleyOperations, FontTableEntriesByNameAndTenthOfAPoint) {
  FakePage p;
  YZVDoc* d = &p.doc;
  struct Case {
    float size;
    const char* name;
    size_t entries;  // after adding
  };
  const std::vector<Case> cases = {
      {10, "Serif", 1},     {10.04f, "Serif", 1},  // the same tenth
      {10.1f, "Serif", 2},  {10, "Sans", 3},       // another tenth; another name
  };
  for (const Case& c : cases) {
    TextFragment* f = p.Add(u"word", 100, 700, c.size, -1, c.name);
    fontStatsAdd(d, f, c.name);
    EXPECT_EQ(d->fontStats.size(), c.entries) << c.name << " " << c.size;
  }
  EXPECT_EQ(d->fontStats[0].units, 8);
  EXPECT_FLOAT_EQ(d->fontStats[1].size, 10.1f);
  fontStatsAdd(nullptr, nullptr, "x");  // nothing to count into
  EXPECT_EQ(fontNameForFont(d, nullptr), "");
}

TEST(GalleyOperations, AParagraphIsCutAfterARunIntoTheNextSlot) {
  FakePage p;
  WordRun* a = Line(p, {p.Add(u"first line", 100, 700, 10)});
  WordRun* b = Line(p, {p.Add(u"second line", 100, 688, 10)});
  WordRun* c = Line(p, {p.Add(u"third line", 100, 676, 10)});
  WordRun* z = Line(p, {p.Add(u"another paragraph", 100, 640, 10)});
  Galley* g = MakeGalley(p, {{a, b, c}, {z}});
  ASSERT_EQ(g->paraCount, 2);
  const int32_t paragraphs = p.page.paraCount;
  EXPECT_EQ(galleyInsertParaAfter(&p.page, g, 0, a), b);
  ASSERT_EQ(g->paraCount, 3);
  EXPECT_EQ(g->paras[0], a);
  EXPECT_EQ(g->paras[1], b);
  EXPECT_EQ(g->paras[2], z);
  EXPECT_EQ(a->next, nullptr);
  EXPECT_EQ(b->next, c);
  EXPECT_EQ(p.page.paraCount, paragraphs + 1);
  EXPECT_FLOAT_EQ(a->owner->item.rect.bottom, wordRunRect(a).bottom);  // the first part's box shrinks
  // Nothing after the run, a slot out of range, or a full galley: no cut.
  EXPECT_EQ(galleyInsertParaAfter(&p.page, g, 0, a), nullptr);
  EXPECT_EQ(galleyInsertParaAfter(&p.page, g, 7, b), nullptr);
  g->paraCount = kMaxParasPerGalley;
  EXPECT_EQ(galleyInsertParaAfter(&p.page, g, 1, b), nullptr);
  EXPECT_EQ(b->next, c);
  g->paraCount = 3;
}

TEST(GalleyOperations, NeighbouringGalleysMergeBelowOneHundredAndFiftyParagraphs) {
  FakePage p;
  std::vector<Galley*> gs;
  for (int i = 0; i < 3; ++i) {
    WordRun* r = Line(p, {p.Add(u"a line of text", 100, 700 - 30 * float(i), 10)});
    WordRun* s = Line(p, {p.Add(u"more text here", 100, 688 - 30 * float(i), 10)});
    gs.push_back(MakeGalley(p, {{r}, {s}}));
  }
  auto& all = p.page.info.galleys;
  ASSERT_EQ(all.size(), 3u);
  gs[0]->chainNext = gs[1];
  gs[1]->chainPrev = gs[0];
  // From the second paragraph on: the first was taken otherwise.
  ASSERT_EQ(mergeAdjacentGalleys(&p.page, 0, 1), 1);
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(gs[0]->paraCount, 3);
  EXPECT_EQ(gs[0]->chainNext, nullptr);  // no link to a galley that is gone
  EXPECT_EQ(all[1], gs[2]);
  EXPECT_EQ(gs[2]->index, 1);
  EXPECT_FLOAT_EQ(gs[0]->item.rect.bottom, gs[1]->item.rect.bottom);
  gs[0]->paraCount = kGalleySlots - 2;  // with the next galley's two: 150
  EXPECT_EQ(mergeAdjacentGalleys(&p.page, 0), 0);
  EXPECT_EQ(all.size(), 2u);
  gs[0]->paraCount = 3;
  EXPECT_EQ(mergeAdjacentGalleys(&p.page, 1), 0);  // no galley after the last
  EXPECT_EQ(mergeAdjacentGalleys(&p.page, 0), 1);
  EXPECT_EQ(gs[0]->paraCount, 5);
}

TEST(GalleyOperations, ChainsWordsRulesAndTheTopFirstOrder) {
  FakePage p;
  Galley* a = MakeGalley(p, {{Line(p, {p.Add(u"one two three", 100, 700, 10)})}});
  Galley* b = MakeGalley(p, {{Line(p, {p.Add(u"four five", 100, 500, 10)})}});
  Galley* c = MakeGalley(p, {{Line(p, {p.Add(u"six", 300, 600, 10)})}});
  EXPECT_EQ(galleyChainWordCount(a), 3);
  a->chainNext = b;
  b->chainNext = c;
  EXPECT_EQ(galleyChainWordCount(a), 6);
  c->chainNext = a;  // a cycle is counted once round, not forever
  EXPECT_LE(galleyChainWordCount(a), 12);
  c->chainNext = nullptr;
  EXPECT_EQ(galleyChainWordCount(nullptr), 0);

  EXPECT_FALSE(galleysBlocked(a, b));
  p.page.rules.push_back(Rule{YzvRect{600, 50, 600, 400}, 0});
  EXPECT_TRUE(galleysBlocked(a, b));
  EXPECT_TRUE(galleysBlocked(b, a));
  EXPECT_FALSE(galleysBlocked(a, nullptr));

  std::vector<Galley*> order = {b, c, a};
  std::stable_sort(order.begin(), order.end(), compareGalleyTop);
  EXPECT_EQ(order, (std::vector<Galley*>{a, c, b}));

  Story story;
  story.members = {a};  // a's chain: a, b, c
  story.byline = MakeGalley(p, {{Line(p, {p.Add(u"By someone", 400, 750, 8)})}});
  storyComputeRect(&story);
  EXPECT_FLOAT_EQ(story.rect.top, story.byline->item.rect.top);
  EXPECT_FLOAT_EQ(story.rect.bottom, b->item.rect.bottom);
  EXPECT_FLOAT_EQ(story.rect.left, a->item.rect.left);
  EXPECT_FLOAT_EQ(story.rect.right, story.byline->item.rect.right);
  storyComputeRect(nullptr);

  TableCell cell;
  cellAppendItem(&cell, c);
  EXPECT_EQ(cell.items, (std::vector<Galley*>{c}));
  EXPECT_EQ(c->cell, &cell);
  EXPECT_TRUE(c->item.flags & 0x100000);  // a cell's galley is written with its table
  cellAppendItem(&cell, nullptr);
  EXPECT_EQ(cell.items.size(), 1u);

  galleyInfoClear(&p.page);
  EXPECT_TRUE(p.page.info.galleys.empty());
  EXPECT_TRUE(p.page.galleyPool.empty());
  EXPECT_EQ(p.page.outputGalley, nullptr);
}

TEST(GalleyOperations, WordWidthsFollowTheSpacesWhateverTheFragments) {
  FakePage p;
  struct Case {
    std::vector<std::pair<const char16_t*, float>> fragments;  // text, left x (5 units a letter)
    std::vector<float> widths;
  };
  const std::vector<Case> cases = {
      {{{u"ab cde", 100}}, {10, 15}},
      {{{u"ab", 100}, {u"cd", 110}}, {20}},  // one word over two fragments
      {{{u"ab", 100}, {u"cd", 115}}, {10, 10}},  // an inferred space between them
      {{{u" ", 100}}, {}},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    std::vector<TextFragment*> fs;
    for (const auto& [text, x] : cases[i].fragments) fs.push_back(p.Add(text, x, 700 - 20 * float(i), 10));
    WordRun* r = Line(p, fs);
    const std::vector<float> w = getWordWidths(r);
    ASSERT_EQ(w.size(), cases[i].widths.size()) << i;
    for (size_t k = 0; k < w.size(); ++k) EXPECT_NEAR(w[k], cases[i].widths[k], 0.01f) << i << " " << k;
    EXPECT_FLOAT_EQ(wordRunFirstWordWidth(r), w.empty() ? 0 : w.front());
    EXPECT_FLOAT_EQ(wordRunLastWordWidth(r), w.empty() ? 0 : w.back());
  }
  EXPECT_TRUE(getWordWidths(nullptr).empty());
  EXPECT_EQ(fragmentLastChar(p.Add(u"ab", 100, 100, 10)), u'b');
  EXPECT_EQ(fragmentLastChar(nullptr), 0);
}

TEST(GalleyOperations, ASlotLeavesTheGalleyAndTheRestMoveUp) {
  FakePage p;
  WordRun* a = Line(p, {p.Add(u"one", 100, 700, 10)});
  WordRun* b = Line(p, {p.Add(u"two", 100, 680, 10)});
  WordRun* c = Line(p, {p.Add(u"three", 100, 660, 10)});
  Galley* g = MakeGalley(p, {{a}, {b}, {c}});
  galleyRemoveParaSlot(g, 1);
  ASSERT_EQ(g->paraCount, 2);
  EXPECT_EQ(g->paras[0], a);
  EXPECT_EQ(g->paras[1], c);
  EXPECT_EQ(g->paras[2], nullptr);
  galleyRemoveParaSlot(g, 2);  // past the last: nothing
  galleyRemoveParaSlot(g, -1);
  EXPECT_EQ(g->paraCount, 2);
}

TEST(GalleyOperations, ItemsChainInOrderAndKeepEarlierLinks) {
  FakePage p;
  std::vector<Galley*> gs;
  for (int i = 0; i < 4; ++i) gs.push_back(MakeGalley(p, {{Line(p, {p.Add(u"text", 100, 700 - 40 * float(i), 10)})}}));
  EXPECT_EQ(ditemChain({gs[1], gs[2]}, gs[0]), gs[2]);
  EXPECT_EQ(gs[0]->chainNext, gs[1]);
  EXPECT_EQ(gs[1]->chainNext, gs[2]);
  EXPECT_EQ(gs[2]->chainPrev, gs[1]);
  // gs[3] already continues gs[0]'s text elsewhere: not linked again.
  gs[3]->chainPrev = gs[0];
  EXPECT_EQ(ditemChain({gs[3]}, gs[2]), gs[3]);
  EXPECT_EQ(gs[2]->chainNext, nullptr);
  EXPECT_EQ(ditemChain({}, nullptr), nullptr);
  // Top first, then bottom first.
  DItem high, low, tall;
  high.rect = YzvRect{700, 0, 650, 100};
  low.rect = YzvRect{600, 0, 550, 100};
  tall.rect = YzvRect{700, 0, 500, 100};
  EXPECT_TRUE(compareBeadItems(&high, &low));
  EXPECT_FALSE(compareBeadItems(&low, &high));
  EXPECT_TRUE(compareBeadItems(&high, &tall));
  EXPECT_FALSE(compareBeadItems(&high, &high));
}

TEST(GalleyOperations, ACaptionMaskGivesOnlyUnownedScoringEntries) {
  FakePage p;
  std::vector<Galley*> gs;
  for (int i = 0; i < 3; ++i) gs.push_back(MakeGalley(p, {{Line(p, {p.Add(u"caption", 100, 500 - 20 * float(i), 10)})}}));
  for (int k = 0; k < 2; ++k) p.page.pictures.push_back(std::make_unique<PictureInfo>());
  p.page.pictures[0]->captions = {{gs[0], 3, 8}, {gs[1], 0, 8}, {gs[2], 2, 8}};
  p.page.pictures[1]->captions = {{gs[2], 5, 8}};
  struct Case {
    int32_t picture;
    uint32_t mask;
    std::vector<int32_t> owners;  // per galley, after the mask
  };
  const std::vector<Case> steps = {
      {0, 0x2, {-1, -1, -1}},  // a score of 0 takes nothing
      {1, 0x1, {-1, -1, 1}},
      {0, 0x5, {0, -1, 1}},  // the third galley has its owner already
      {5, 0x1, {0, -1, 1}},  // no such picture
  };
  for (size_t i = 0; i < steps.size(); ++i) {
    applyCaptionMask(&p.page, steps[i].picture, steps[i].mask);
    for (size_t g = 0; g < gs.size(); ++g) EXPECT_EQ(gs[g]->captionOf, steps[i].owners[g]) << i << " " << g;
  }
}

}  // namespace
}  // namespace kyv::Qestra

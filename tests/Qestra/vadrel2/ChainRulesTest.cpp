// Whether one galley may follow another in a chain: entities that chain,
// one text object, font continuity and what may stand in a wide gap.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "FakePage.h"
#include "Qestra/vadrel2/GalleyPage.h"

namespace kyv::Qestra {
namespace {

using test::FakePage;

// A galley of `lines` lines of 10-point text from y down, 20 apart.
Galley* MakeGalley(FakePage& p, float x, float y, int lines, const char* font = "Serif") {
  Galley* g = nullptr;
  for (int i = 0; i < lines; ++i) {
    TextFragment* f = p.Add(u"words of body text here", x, y - 20 * float(i), 10, -1, font);
    pageResetWordRuns(&p.page);
    ParaInfo* para = pageAddParagraph(&p.page, wordRunStart(&p.page, f));
    pageResetWordRuns(&p.page);
    if (!g) {
      g = galleyCreate(&p.page, para);
    } else {
      g->paras[size_t(g->paraCount++)] = para->firstRun;
      g->item.rect = rectUnion(g->item.rect, para->item.rect);
    }
  }
  return g;
}

TEST(ChainRules, EntitiesTextObjectsAndFontsDecide) {
  struct Case {
    const char* name;
    uint32_t features;
    const char* upper_entity;
    int32_t lower_text_object;
    const char* lower_font;
    bool chains;
  } cases[] = {
      {"two galleys of text", kDefaultFeatures, "Text", 0, "Serif", true},
      {"a caption does not chain", kDefaultFeatures, "Caption", 0, "Serif", false},
      {"another text object", kDefaultFeatures, "Text", 7, "Serif", false},
      {"another font, no continuity asked", kDefaultFeatures, "Text", 0, "Sans", true},
      {"another font with continuity", kDefaultFeatures | kFeatLayout, "Text", 0, "Sans", false},
  };
  for (const Case& c : cases) {
    FakePage p(c.features);
    Galley* upper = MakeGalley(p, 50, 700, 3);
    Galley* lower = MakeGalley(p, 50, 630, 3, c.lower_font);
    upper->item.entity = toolkitFindEntity(p.toolkit, c.upper_entity);
    lower->paras[0]->fragments[0]->element->endId = c.lower_text_object;
    EXPECT_EQ(galleysMayChain(&p.page, upper, lower, false), c.chains) << c.name;
  }
}

// With font continuity (or in article mode) a gap taller than a line is
// crossed only over one break-out, or over the caption of a picture that
// stands in the gap.
TEST(ChainRules, AWideGapIsCrossedOnlyOverABreakOutOrAPicturesCaption) {
  enum Between { kNothing, kBreakOut, kCaption, kCaptionElsewhere, kPlain, kTwo };
  const struct {
    Between between;
    bool chains;
  } cases[] = {{kNothing, false}, {kBreakOut, true}, {kCaption, true}, {kCaptionElsewhere, false}, {kPlain, false},
               {kTwo, false}};
  for (const auto& c : cases) {
    FakePage p(kDefaultFeatures | kFeatLayout);
    Galley* upper = MakeGalley(p, 50, 700, 3);
    Galley* w = nullptr;
    if (c.between != kNothing) w = MakeGalley(p, 50, 560, 1);
    if (c.between == kTwo) MakeGalley(p, 50, 500, 1);
    Galley* lower = MakeGalley(p, 50, 400, 3);
    if (c.between == kBreakOut) w->item.entity = toolkitFindEntity(p.toolkit, "BreakOut");
    if (c.between == kCaption || c.between == kCaptionElsewhere) {
      auto picture = std::make_unique<PictureInfo>();
      picture->item.rect = c.between == kCaption ? YzvRect{620, 60, 580, 150} : YzvRect{300, 300, 200, 400};
      picture->captions.push_back(CaptionEntry{w, 1, 8});
      p.page.pictures.push_back(std::move(picture));
    }
    EXPECT_EQ(galleysMayChain(&p.page, upper, lower, false), c.chains) << int(c.between);
    // Without continuity or article mode the gap alone decides nothing.
    p.doc.features = kDefaultFeatures;
    EXPECT_TRUE(galleysMayChain(&p.page, upper, lower, false)) << int(c.between);
  }
}

// On a page read as one column, a chain goes on in the nearest chain to
// its right of the same style and width whose top, or foot, is level.
TEST(SideChains, TheNearestLikeChainBesideGoesOn) {
  struct Case {
    const char* name;
    float second_y;
    int second_lines;
    float second_size;
    bool linked;
  } cases[] = {
      {"tops level", 700, 3, 10, true},
      {"feet level", 680, 2, 10, true},
      {"neither level", 690, 3, 10, false},
      {"another size", 700, 3, 11, false},
  };
  for (const Case& c : cases) {
    FakePage p;
    Galley* left = MakeGalley(p, 50, 700, 3);
    Galley* far = MakeGalley(p, 400, 700, 3);
    Galley* right = nullptr;
    for (int i = 0; i < c.second_lines; ++i) {
      TextFragment* f = p.Add(u"words of body text here", 200, c.second_y - 20 * float(i), c.second_size);
      pageResetWordRuns(&p.page);
      ParaInfo* para = pageAddParagraph(&p.page, wordRunStart(&p.page, f));
      pageResetWordRuns(&p.page);
      if (!right) {
        right = galleyCreate(&p.page, para);
      } else {
        right->paras[size_t(right->paraCount++)] = para->firstRun;
        right->item.rect = rectUnion(right->item.rect, para->item.rect);
      }
    }
    p.page.columnVerdict = 1;
    ASSERT_EQ(linkSideChains(&p.page), 0);
    EXPECT_EQ(left->chainNext == right, c.linked) << c.name;
    // The farther chain goes on from the nearer one, or from the first
    // when the nearer one is unlike it.
    EXPECT_EQ(far->chainPrev, c.linked ? right : left) << c.name;
  }
  // A page of several columns keeps its chains.
  FakePage p;
  Galley* left = MakeGalley(p, 50, 700, 3);
  MakeGalley(p, 200, 700, 3);
  p.page.columnVerdict = 2;
  ASSERT_EQ(linkSideChains(&p.page), 0);
  EXPECT_EQ(left->chainNext, nullptr);
}

// With "SpanGalleys" a paragraph cut at a column's foot goes on in the
// next column unless the break decision, a full stop before a capital or a
// list label says a new one starts there.
TEST(SpanGalleys, AParagraphCutAtAColumnFootGoesOnInTheNext) {
  struct Case {
    std::u16string foot, head;
    bool starts;
  } cases[] = {
      {u"and the text runs on", u"into the next column here", false},
      {u"and the text ends here.", u"New text starts the column", true},
      {u"and the text runs on", u"1. an item of a list", true},
  };
  for (const Case& c : cases) {
    for (const bool span : {true, false}) {
      FakePage p(kDefaultFeatures | (span ? uint32_t(kFeatSpanGalleys) : 0u));
      auto para = [&](const std::u16string& text, float x, float y) {
        TextFragment* f = p.Add(text, x, y, 10);
        pageResetWordRuns(&p.page);
        ParaInfo* info = pageAddParagraph(&p.page, wordRunStart(&p.page, f));
        pageResetWordRuns(&p.page);
        info->firstRun->flags |= kRunParaStart;
        return info;
      };
      Galley* left = galleyCreate(&p.page, para(u"the first line of the text", 50, 700));
      WordRun* first = left->paras[0];
      WordRun* second = para(u"and a second line of it", 50, 688)->firstRun;
      WordRun* foot = para(c.foot, 50, 676)->firstRun;
      first->next = second;
      second->next = foot;
      second->flags = foot->flags = 0;
      left->item.rect = wordRunChainRect(first);
      Galley* right = galleyCreate(&p.page, para(c.head, 300, 700));
      left->chainNext = right;
      right->chainPrev = left;
      spanChainParagraphs(&p.page);
      EXPECT_EQ((right->paras[0]->flags & kRunParaStart) != 0, c.starts || !span)
          << std::string(c.head.begin(), c.head.end()) << (span ? "" : " (not asked)");
      EXPECT_EQ(p.page.current, &p.page.head);
    }
  }
}

// A lone large letter beside the start of a text is its drop capital.
TEST(DropCaps, ALargeLoneLetterGoesToTheHeadOfTheTextBesideIt) {
  struct Case {
    const char* name;
    float cap_size;
    bool joined_before;
    const char16_t* head;
  } cases[] = {
      {"a 40-point initial", 40, false, u"W\uE500as"},
      {"a letter of 12 points", 12, false, u"as"},
      {"already joined", 40, true, u"Was"},
  };
  for (const Case& c : cases) {
    FakePage p;
    auto para = [&](const std::u16string& text, float x, float y, float size) {
      TextFragment* f = p.Add(text, x, y, size);
      pageResetWordRuns(&p.page);
      ParaInfo* info = pageAddParagraph(&p.page, wordRunStart(&p.page, f));
      pageResetWordRuns(&p.page);
      return info;
    };
    Galley* cap = galleyCreate(&p.page, para(u"W", 50, 680, c.cap_size));
    Galley* text = galleyCreate(&p.page, para(c.joined_before ? u"Was" : u"as", 75, 700, 10));
    if (c.joined_before) text->paras[0]->flags |= kRunDropCap;
    // The lines under the initial start at the galley's left edge.
    galleyAppendPara(&p.page.info, para(u"the lines under it", 50, 660, 10));
    attachDropCaps(&p.page);
    EXPECT_EQ(text->paras[0]->text, c.head) << c.name;
    // The lone letter's own line is gone from the output.
    EXPECT_EQ((cap->paras[0]->flags & kRunRemoved) != 0, c.cap_size >= 15) << c.name;
  }
}

}  // namespace
}  // namespace kyv::Qestra

namespace kyv::Qestra {
namespace {

using test::FakePage;

// A galley of `lines` one-line paragraphs of `text` at x, from y down,
// `step` apart.
Galley* Column(FakePage& p, float x, float y, int lines, const std::u16string& text, float step = 20,
               float size = 10, const char* font = "Serif") {
  Galley* g = nullptr;
  for (int i = 0; i < lines; ++i) {
    TextFragment* f = p.Add(text, x, y - step * float(i), size, -1, font);
    pageResetWordRuns(&p.page);
    ParaInfo* para = pageAddParagraph(&p.page, wordRunStart(&p.page, f));
    pageResetWordRuns(&p.page);
    if (!g) {
      g = galleyCreate(&p.page, para);
    } else {
      g->paras[size_t(g->paraCount++)] = para->firstRun;
      g->item.rect = rectUnion(g->item.rect, para->item.rect);
    }
  }
  return g;
}

// Galleys built one after the other continue each other when they stand
// in one column near enough; rules, distance and unlike long galleys part
// them.
TEST(AdjacentGalleys, GalleysBuiltInTurnLinkUnlessSomethingPartsThem) {
  const std::u16string line = u"words of body text here";
  struct Case {
    const char* name;
    float lower_y;
    bool rule_between;
    bool linked;
  } cases[] = {
      {"close below", 620, false, true},
      {"a rule between", 620, true, false},
      {"31 lines below", 700 - 40 - 320, false, false},
  };
  for (const Case& c : cases) {
    FakePage p;
    Galley* upper = Column(p, 50, 700, 3, line);
    Galley* lower = Column(p, 50, c.lower_y, 3, line);
    if (c.rule_between) {
      const float y = (upper->item.rect.bottom + lower->item.rect.top) / 2;
      p.page.rules.push_back(Rule{YzvRect{y, 40, y, 300}, 0});
    }
    if (c.linked) {
      EXPECT_EQ(galleysMayContinue(upper, lower, nullptr), 1) << c.name;
    }
    linkAdjacentGalleys(&p.page);
    EXPECT_EQ(upper->chainNext == lower, c.linked) << c.name;
    EXPECT_EQ(lower->chainPrev == upper, c.linked) << c.name;
  }
  // "No Sorting" links nothing.
  FakePage p(kDefaultFeatures | kFeatNoSorting);
  Galley* upper = Column(p, 50, 700, 3, line);
  Column(p, 50, 620, 3, line);
  linkAdjacentGalleys(&p.page);
  EXPECT_EQ(upper->chainNext, nullptr);
}

// Two long galleys differing in two of alignment, width and font do not
// continue each other; one difference alone is not enough.
TEST(AdjacentGalleys, LongGalleysThatDifferInTwoWaysDoNotContinue) {
  // 35 words a galley: more than MaxWordsInHeading (30).
  const std::u16string seven = u"one two three four five six seven";
  FakePage p;
  Galley* a = Column(p, 50, 700, 5, seven);
  Galley* wide = Column(p, 50, 590, 5, seven + u" and eight more words to widen it");
  Galley* narrow_font = Column(p, 50, 480, 5, seven, 20, 10, "Sans");
  EXPECT_EQ(galleysDiffer(a, wide, 1), 0) << "width alone";
  EXPECT_EQ(galleysDiffer(a, narrow_font, 1), 0) << "font alone";
  Galley* both = Column(p, 50, 370, 5, seven + u" and eight more words to widen it", 20, 10, "Sans");
  EXPECT_EQ(galleysDiffer(a, both, 1), 1) << "width and font";
  // Short galleys never differ.
  FakePage q;
  Galley* s = Column(q, 50, 700, 1, u"a few words");
  Galley* t = Column(q, 50, 680, 1, u"a few other words in another font face", 20, 10, "Sans");
  EXPECT_EQ(galleysDiffer(s, t, 1), 0);
}

// A chain of 200-wide galleys takes no 100-wide galley beside it, nor a
// galley led by a drop capital when its head has none.
TEST(AdjacentGalleys, AGalleyBesideAChainMustMatchItsWidthAndFonts) {
  // 40 letters at 5 points a letter: 200 wide.
  const std::u16string wide = u"abcdefghij abcdefghij abcdefghij abcdefg";
  const std::u16string narrow = u"abcdefghij abcdefghij";
  for (const bool narrow_beside : {true, false}) {
    FakePage p;
    Galley* h = Column(p, 20, 700, 3, wide);
    Galley* m = Column(p, 20, 620, 3, wide);
    Galley* a = Column(p, 20, 540, 3, wide);
    h->chainNext = m;
    m->chainPrev = h;
    m->chainNext = a;
    a->chainPrev = m;
    Galley* b = Column(p, 330, 540, 3, narrow_beside ? narrow : wide);
    ASSERT_EQ(galleyPlacement(a, b), 4);
    EXPECT_EQ(galleyMatchesChain(a, b), narrow_beside ? 0 : 1) << narrow_beside;
    if (!narrow_beside) {
      b->paras[0]->flags |= kRunDropCap;
      EXPECT_EQ(galleyMatchesChain(a, b), 0) << "drop capital";
    }
  }
  // A galley with nothing before it in its chain matches anything.
  FakePage p;
  Galley* a = Column(p, 20, 700, 3, wide);
  Galley* b = Column(p, 330, 700, 3, narrow);
  EXPECT_EQ(galleyMatchesChain(a, b), 1);
  // A footnote in a smaller size at a column's foot does not run on into
  // the head of the next column.
  for (const float size : {10.0f, 7.0f}) {
    FakePage q;
    Column(q, 20, 700, 6, wide);
    Galley* foot = Column(q, 20, 560, 3, wide, 10, size);
    Galley* head = Column(q, 330, 700, 6, wide);
    linkAdjacentGalleys(&q.page);
    EXPECT_EQ(foot->chainNext == head, size == 10.0f) << size;
  }
}

// Down a column of a page of several columns, a galley is chained to the
// next one below it even when a galley of another column was built
// between them.
TEST(ChainGalleys, AColumnChainsDownPastGalleysBuiltBetween) {
  const std::u16string line = u"words of body text";
  FakePage p;
  Galley* top = Column(p, 50, 700, 4, line);
  Galley* right = Column(p, 320, 700, 4, line);
  Galley* below = Column(p, 50, 600, 4, line);
  Galley* right_below = Column(p, 320, 600, 4, line);
  p.page.columnVerdict = 2;
  chainGalleys(&p.page);
  EXPECT_EQ(top->chainNext, below);
  EXPECT_EQ(right->chainNext, right_below);
  EXPECT_EQ(below->chainNext, nullptr);
  EXPECT_EQ(right->chainPrev, nullptr);
  // A walk never closes a cycle, and a second run changes nothing.
  chainGalleys(&p.page);
  EXPECT_EQ(top->chainNext, below);
  EXPECT_EQ(below->chainNext, nullptr);
}

// The walk down a column stops at a galley that already goes on elsewhere
// (linked by an earlier pass): that link is kept, not broken for the
// galley below.
TEST(ChainGalleys, AColumnWalkKeepsALinkAnEarlierPassMade) {
  const std::u16string line = u"words of body text";
  FakePage p;
  Galley* top = Column(p, 50, 700, 4, line);
  Galley* mid = Column(p, 50, 600, 4, line);
  Galley* bottom = Column(p, 50, 500, 4, line);
  Galley* aside = Column(p, 320, 700, 4, line);
  mid->chainNext = aside;
  aside->chainPrev = mid;
  p.page.columnVerdict = 2;
  chainGalleys(&p.page);
  EXPECT_EQ(top->chainNext, mid);
  EXPECT_EQ(mid->chainNext, aside);
  EXPECT_EQ(aside->chainPrev, mid);
  EXPECT_EQ(bottom->chainPrev, nullptr);
}

// A page of one long column of galleys that all link up: the work of
// linking them (steps along the chain for cycle tests and chain widths)
// stays within the page's complexity, not the square of the galley count.
TEST(AdjacentGalleys, ALongChainIsLinkedWithinThePagesComplexity) {
  const std::u16string line = u"words of body text here";
  FakePage p;
  const int n = 600;
  std::vector<Galley*> gs;
  for (int i = 0; i < n; ++i) gs.push_back(Column(p, 50, 700 - 20 * float(i), 1, line));
  toolkitSetParam(p.toolkit, kPageComplexity, 5000);
  const int64_t before = galleyChainStepsWalked();
  linkAdjacentGalleys(&p.page);
  const int64_t steps = galleyChainStepsWalked() - before;
  // Linking goes on as far as the budget lets it.
  for (int i = 0; i < 20; ++i) EXPECT_EQ(gs[size_t(i)]->chainNext, gs[size_t(i + 1)]) << i;
  // Unbounded, the cycle tests alone would walk n * n / 2 steps.
  EXPECT_LE(steps, 5000 + n) << steps;
  // No chain closes on itself.
  for (Galley* g : gs) EXPECT_NE(g->chainNext, g);
}

// A page of many short galleys in rows (a listing's words, a table drawn
// as loose text): the side chains are looked up by the heights they stand
// at, so twice the galleys cost about twice the pairs weighed, not four
// times.
TEST(SideChains, ManyGalleysAreWeighedInWorkLinearInTheirCount) {
  const auto weigh = [](int rows, std::vector<std::vector<Galley*>>* grid) {
    FakePage p;
    toolkitSetParam(p.toolkit, kPageComplexity, 100000);
    for (int r = 0; r < rows; ++r) {
      grid->emplace_back();
      for (int c = 0; c < 8; ++c) grid->back().push_back(Column(p, 40 + 70 * float(c), 5000 - 40 * float(r), 1, u"word"));
    }
    p.page.columnVerdict = 1;
    const int64_t before = sideChainPairsWeighed();
    EXPECT_EQ(linkSideChains(&p.page), 0);
    return sideChainPairsWeighed() - before;
  };
  std::vector<std::vector<Galley*>> small, large;
  const int64_t n = weigh(60, &small), twice = weigh(120, &large);
  EXPECT_GT(n, 0);
  // All pairs would be 480 * 480 and 960 * 960.
  EXPECT_LE(twice, 2 * n + n / 10) << n << " " << twice;
  // Chains are linked, none onto itself.
  int linked = 0;
  for (const auto& row : large) {
    for (Galley* g : row) {
      linked += g->chainNext != nullptr;
      EXPECT_NE(g->chainNext, g);
    }
  }
  EXPECT_GT(linked, 0);
}

}  // namespace
}  // namespace kyv::Qestra

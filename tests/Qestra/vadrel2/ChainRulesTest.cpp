// Whether one galley may follow another in a chain: entities that chain,
// one text object, font continuity and what may stand in a wide gap.
#include <gtest/gtest.h>

#include <memory>
#include <string>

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

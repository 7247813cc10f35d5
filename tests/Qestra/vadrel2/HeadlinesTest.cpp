// Article mode: headlines over body galleys, the heading strength that
// lets a heading-sized caption head a story, chains joined under one
// headline, and a headline kept by one story only.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>
#include <string>

#include "FakePage.h"
#include "Qestra/vadrel2/GalleyPage.h"

namespace kyv::Qestra {
namespace {

using test::FakePage;

const std::u16string kNine = u"one two three four five six seven eight nine";

// A galley of `lines` one-line paragraphs, 12 apart.
Galley* Column(FakePage& p, float x, float y, int lines, const std::u16string& text, float size = 10) {
  Galley* g = nullptr;
  for (int i = 0; i < lines; ++i) {
    TextFragment* f = p.Add(text, x, y - 12 * float(i), size);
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

// A page in article mode whose 14- and 18-point Serif are heading fonts of
// levels 2 and 1 over 10-point body text.
struct ArticlePage : FakePage {
  ArticlePage() : FakePage(kDefaultFeatures | kFeatArticleSorting) {
    doc.bodySize = 10;
    doc.fontStats.push_back({"Serif", 10, 5000, 0, 0});
    doc.fontStats.push_back({"Serif", 14, 40, 2, 0});
    doc.fontStats.push_back({"Serif", 18, 20, 1, 0});
    doc.fontStats.push_back({"Serif", 24, 10, 1, 0});
  }
};

TEST(Headlines, AHeadingSizedLineAboveABodyColumnHeadsIt) {
  for (const float size : {14.0f, 10.0f}) {
    ArticlePage p;
    Galley* head = Column(p, 60, 740, 1, u"A line above", size);
    Galley* body = Column(p, 50, 700, 4, kNine);
    markHeadingCandidates(&p.page);
    findHeadlines(&p.page);
    ASSERT_EQ(body->headlineCount, size == 14.0f ? 1 : 0) << size;
    if (size == 14.0f) {
      EXPECT_EQ(body->headlines[0], head);
      EXPECT_EQ(body->headlineIndex, 0);
      EXPECT_NE(head->paras[0]->flags & kRunHeadline, 0u);
    }
  }
}

TEST(Headlines, AShortGalleyThatGoesOnNowhereTakesNoHeadline) {
  ArticlePage p;
  Column(p, 60, 740, 1, u"A line above", 14);
  Galley* body = Column(p, 50, 700, 2, kNine);  // 18 words
  markHeadingCandidates(&p.page);
  findHeadlines(&p.page);
  EXPECT_EQ(body->headlineCount, 0);
}

// A caption of a picture heads a story only when its font is a heading
// strong enough for its caption score: 10 times one over its level.
TEST(Headlines, ACaptionHeadsAStoryOnlyWhenItsHeadingIsStrongerThanItsScore) {
  struct Case {
    float size;  // 18: level 1, 14: level 2, 10: body
    float score;
    bool headline;
  } cases[] = {{18, 4, true}, {14, 4, true}, {14, 5, false}, {10, 1, false}, {18, 6, false}};
  for (const Case& c : cases) {
    ArticlePage p;
    Galley* caption = Column(p, 60, 740, 1, u"Under a picture", c.size);
    Galley* body = Column(p, 50, 700, 4, kNine);
    markHeadingCandidates(&p.page);
    auto picture = std::make_unique<PictureInfo>();
    picture->item.rect = YzvRect{820, 50, 760, 250};
    picture->captions.push_back(CaptionEntry{caption, c.score, 8});
    p.page.pictures.push_back(std::move(picture));
    std::vector<Galley*> found;
    headlineCandidates(&found, body);
    EXPECT_EQ(found.size(), c.headline ? 1u : 0u) << c.size << " " << c.score;
  }
}

// Two columns under one headline become one chain and one story; a
// headline over two stories stays with the one whose galley is leftmost.
TEST(Headlines, ColumnsUnderOneHeadlineMakeOneStory) {
  ArticlePage p;
  Galley* head = Column(p, 50, 760, 1, u"One headline over two columns", 18);
  Galley* left = Column(p, 50, 700, 4, kNine);
  Galley* right = Column(p, 300, 700, 4, kNine);
  markHeadingCandidates(&p.page);
  findHeadlines(&p.page);
  ASSERT_EQ(left->headlineCount, 1);
  ASSERT_EQ(right->headlineCount, 1);
  storyPass(&p.page);
  EXPECT_EQ(left->chainNext, right);
  ASSERT_EQ(p.page.stories.size(), 1u);
  EXPECT_EQ(p.page.stories[0].headlines, std::vector<Galley*>{head});
  EXPECT_EQ(left->story, 0);
  EXPECT_EQ(right->story, 0);

  // Columns in two sizes, not built one after the other, do not continue
  // each other: the
  // headline stays with the left story and the right one is dropped.
  ArticlePage q;
  Galley* head2 = Column(q, 50, 760, 1, u"One headline over two columns", 18);
  Galley* left2 = Column(q, 50, 700, 4, kNine);
  // Built between them, so that the right column is not the left's
  // immediate successor.
  Column(q, 280, 40, 1, u"7");
  Galley* right2 = Column(q, 300, 700, 4, kNine, 12);
  q.doc.fontStats.push_back({"Serif", 12, 3000, 0, 0});
  markHeadingCandidates(&q.page);
  findHeadlines(&q.page);
  ASSERT_EQ(right2->headlineCount, 1);
  storyPass(&q.page);
  EXPECT_EQ(left2->chainNext, nullptr);
  ASSERT_EQ(q.page.stories.size(), 1u);
  EXPECT_EQ(q.page.stories[0].members.front(), left2);
  EXPECT_EQ(q.page.stories[0].headlines, std::vector<Galley*>{head2});
  EXPECT_EQ(right2->story, -1);
  EXPECT_EQ(right2->headlineCount, 0);
}

// A short body-sized line between a large headline and the text under it
// is the story's byline; under plain text it is not.
TEST(Headlines, AShortLineUnderAHeadlineIsItsByline) {
  for (const bool under_headline : {true, false}) {
    ArticlePage p;
    if (under_headline) {
      Column(p, 50, 760, 1, u"A headline over the text", 24);
    } else {
      Column(p, 50, 760, 2, kNine);
    }
    Galley* byline = Column(p, 50, 730, 1, u"By Jane Doe");
    Column(p, 50, 700, 4, kNine);
    markHeadingCandidates(&p.page);
    ASSERT_EQ(findBylinesBetweenGalleys(&p.page, toolkitFindEntity(p.toolkit, "Byline")), 0);
    EXPECT_EQ(byline->item.entity == toolkitFindEntity(p.toolkit, "Byline"), under_headline) << under_headline;
  }
}

// The story pass's sort orders, each as the sort it drives gives it.
TEST(Headlines, TheStorySortOrders) {
  ArticlePage p;
  Galley* high = Column(p, 300, 740, 1, u"High right", 10);
  Galley* low = Column(p, 50, 600, 1, u"Low left", 10);
  Galley* mid = Column(p, 150, 700, 1, u"Mid", 10);
  // Widths per character: half the size per letter, so the larger font first.
  Galley* big = Column(p, 50, 500, 1, u"Big", 20);
  Galley* empty = Column(p, 50, 400, 1, u"x", 12);
  empty->paras[0]->text.clear();
  auto sorted = [](std::vector<Galley*> v, int (*cmp)(const Galley*, const Galley*)) {
    std::stable_sort(v.begin(), v.end(), [cmp](const Galley* a, const Galley* b) { return cmp(a, b) < 0; });
    return v;
  };
  EXPECT_EQ(sorted({high, low, mid}, compareFirstRunBaseline), (std::vector<Galley*>{low, mid, high}));
  EXPECT_EQ(sorted({high, low, mid}, compareGalleyLeftEdge), (std::vector<Galley*>{low, mid, high}));
  EXPECT_EQ(sorted({empty, mid, big}, compareHeadlineSize), (std::vector<Galley*>{big, mid, empty}));
  EXPECT_EQ(compareHeadlineSize(mid, mid), 0);
  EXPECT_EQ(compareGalleyLeftEdge(low, low), 0);
  std::vector<Galley*> by_address{high, low, mid};
  std::sort(by_address.begin(), by_address.end(),
            [](const Galley* a, const Galley* b) { return comparePointer(a, b) < 0; });
  EXPECT_TRUE(std::is_sorted(by_address.begin(), by_address.end(), std::less<Galley*>()));
  EXPECT_EQ(comparePointer(high, high), 0);
}

TEST(Headlines, StoriesInOneColumnGoTopFirstElseLeftFirst) {
  ArticlePage p;
  Galley* top = Column(p, 50, 740, 4, kNine);
  Galley* under = Column(p, 50, 600, 4, kNine);
  Galley* right = Column(p, 300, 500, 4, kNine);
  Story a, b, c, none;
  a.members = {under};
  b.members = {top};
  c.members = {right};
  std::vector<Story*> v{&c, &a, &b};
  std::stable_sort(v.begin(), v.end(), [](const Story* x, const Story* y) { return compareStoryPosition(x, y) < 0; });
  EXPECT_EQ(v, (std::vector<Story*>{&b, &a, &c}));
  EXPECT_EQ(compareStoryPosition(&a, &none), 0);
}

struct Visits {
  std::vector<Galley*> seen;
  size_t stop_after = 1000;
};

int Record(Galley* g, void* context) {
  auto* v = static_cast<Visits*>(context);
  v->seen.push_back(g);
  return v->seen.size() < v->stop_after ? 1 : 0;
}

TEST(Headlines, AStoryVisitsEveryGalleyAlongItsChainsOnceAndStopsWhenAsked) {
  ArticlePage p;
  Galley* head = Column(p, 50, 760, 1, u"Headline", 18);
  Galley* left = Column(p, 50, 700, 4, kNine);
  Galley* right = Column(p, 300, 700, 4, kNine);
  Galley* by = Column(p, 50, 730, 1, u"By Jane Doe");
  Galley* aside = Column(p, 450, 700, 2, kNine);
  // A chain that comes back to its start is walked once.
  left->chainNext = right;
  right->chainPrev = left;
  right->chainNext = left;
  left->chainPrev = right;
  Story s;
  s.headlines = {head};
  s.breakOuts = {aside};
  s.members = {left};
  s.byline = by;
  Visits all;
  EXPECT_EQ(storyVisitGalleys(&s, Record, &all), 1);
  EXPECT_EQ(all.seen, (std::vector<Galley*>{head, aside, left, right, by}));
  Visits two;
  two.stop_after = 2;
  EXPECT_EQ(storyVisitGalleys(&s, Record, &two), 0);
  EXPECT_EQ(two.seen, (std::vector<Galley*>{head, aside}));
  EXPECT_EQ(storyVisitGalleys(nullptr, Record, &all), 1);
  left->chainNext = right->chainNext = nullptr;
  left->chainPrev = right->chainPrev = nullptr;
}

TEST(Headlines, ClearingStoriesFreesEveryGalleyOfItsStory) {
  ArticlePage p;
  Galley* g = Column(p, 50, 700, 4, kNine);
  p.page.stories.emplace_back();
  p.page.stories.back().members = {g};
  g->story = 0;
  storiesClear(&p.page);
  EXPECT_TRUE(p.page.stories.empty());
  EXPECT_EQ(g->story, -1);
}

}  // namespace
}  // namespace kyv::Qestra

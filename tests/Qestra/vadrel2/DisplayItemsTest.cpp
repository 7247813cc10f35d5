// Synthetic headings, the style cross-reference, paragraph text through
// the output, selection by rectangle and the display-list order.
#include <gtest/gtest.h>

#include <algorithm>

#include "FakePage.h"
#include "GalleyFixture.h"
#include "Qestra/global/Nozzle.h"
#include "Qestra/global/Progress.h"
#include "Qestra/vadrel2/GalleyOutput.h"

namespace kyv::Qestra {
namespace {

using test::FakePage;

// Fixture for tests that read an analysed page. Open makes the toolkit, the document and its first
// page, and runs the analysis, so a test starts from finished galleys, tables, pictures and
// bookmarks. The features are passed in because they decide which of these the analysis produces.
class GalleyDocument : public test::GalleyTest {
protected:
  void Open(const char* name, uint32_t features) {
    tk = toolkitCreate(nullptr);
    doc = yzvDocCreate(tk, test::GalleyData(name).c_str(), features);
    ASSERT_NE(doc, nullptr);
    page = yzvDocGetPage(doc, 0);
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(analysePage(page), 0);
  }
  void TearDown() override {
    // The page is released before the toolkit its document was created with, and the base
    // fixture's teardown runs last.
    yzvPageRelease(page);
    toolkitFree(tk);
    test::GalleyTest::TearDown();
  }
  Toolkit* tk = nullptr;
  YZVDoc* doc = nullptr;
  YZVPage* page = nullptr;
};

TEST_F(GalleyDocument, HeadingParagraphsBecomeSyntheticBookmarks) {
  Open("headings.pdf", kDefaultFeatures | 0x20000);
  ASSERT_EQ(doc->bookmarks.size(), 2u);
  EXPECT_EQ(doc->bookmarks[0].text, u"Chapter One Alpha");
  EXPECT_EQ(doc->bookmarks[1].text, u"Chapter Two Zeta");
  EXPECT_EQ(doc->bookmarks[0].level, 1);
  // Page coordinates grow upward, so the larger top puts the first chapter's heading above the
  // second's.
  EXPECT_GT(doc->bookmarks[0].rect.top, doc->bookmarks[1].rect.top);
}

TEST_F(GalleyDocument, StyleCrossReferenceListsEachStyleOnce) {
  Open("headings.pdf", kDefaultFeatures | 0x4000);  // class markup reads the styles
  // Body text and headings: two styles, whatever the number of fragments.
  ASSERT_EQ(doc->styleXref.size(), 2u);
  EXPECT_NE(doc->styleXref[0].bits & 1, doc->styleXref[1].bits & 1);  // one of them bold
  // The analysis in Open has already filled the list. Running the builder again over the same page
  // must recognise both styles and append neither.
  const size_t before = doc->styleXref.size();
  buildStyleCrossReference(page);
  EXPECT_EQ(doc->styleXref.size(), before);
}

TEST_F(GalleyDocument, AnAnalysisForNoClassMarkupListsNoStyles) {
  Open("headings.pdf", kDefaultFeatures);
  EXPECT_TRUE(doc->styleXref.empty());
  // Galleys were found, so the empty style list comes from the features chosen and not from an
  // analysis that found no text.
  ASSERT_FALSE(page->info.galleys.empty());
}

TEST_F(GalleyDocument, ParagraphTextComesThroughTheOutput) {
  Open("one_column.pdf", kDefaultFeatures);
  ASSERT_FALSE(page->info.galleys.empty());
  Galley* g = page->info.galleys[0];
  const std::u16string text = paragraphTextViaOutput(g->paras[0], tk->plainStyle.get());
  EXPECT_EQ(text.substr(0, 11), u"Alpha delta");
  // The one newline is the last character: it ends the paragraph, and line wraps inside the
  // paragraph bring none of their own.
  EXPECT_EQ(text.back(), u'\n');
  EXPECT_EQ(std::count(text.begin(), text.end(), u'\n'), 1);
  // The selection of a galley's own rectangle finds it.
  const std::vector<Galley*> found = selectGalleysInRect(page, g->item.rect);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0], g);
}

TEST_F(GalleyDocument, ACaptionIsSelectedThroughItsPicture) {
  Open("picture_caption.pdf", kDefaultFeatures | kFeatCaptions);
  ASSERT_EQ(page->pictures.size(), 1u);
  PictureInfo* pic = page->pictures[0].get();
  Galley* caption = pic->caption;
  ASSERT_NE(caption, nullptr);
  // The union covers the caption completely, so its absence from the selected galleys can't be put
  // down to lying outside the rectangle. It is reached through the selected picture's caption
  // pointer.
  const YzvRect both = rectUnion(pic->item.rect, caption->item.rect);
  const std::vector<Galley*> galleys = selectGalleysInRect(page, both);
  EXPECT_EQ(std::count(galleys.begin(), galleys.end(), caption), 0);
  EXPECT_EQ(selectPicturesInRect(page, both), std::vector<PictureInfo*>{pic});
  // Alone it is not picked either: "Caption" is a ranked entity, and the
  // picture is not in the rectangle.
  const std::vector<Galley*> alone = selectGalleysInRect(page, caption->item.rect);
  EXPECT_EQ(std::count(alone.begin(), alone.end(), caption), 0);
  EXPECT_TRUE(selectPicturesInRect(page, caption->item.rect).empty());
  // A picture already written is not selected again.
  pic->item.written = 1;
  EXPECT_TRUE(selectPicturesInRect(page, both).empty());
}

TEST_F(GalleyDocument, TablesAndHeadingsInARectangle) {
  Open("table.pdf", kDefaultFeatures);
  ASSERT_EQ(page->tables.size(), 1u);
  Table* t = page->tables[0].get();
  EXPECT_EQ(selectTablesInRect(page, t->item.rect), std::vector<Table*>{t});
  // Cutting the rectangle at the table's middle leaves the table partly outside, and a table only
  // partly covered is not selected.
  YzvRect half = t->item.rect;
  half.right = (half.left + half.right) / 2;
  EXPECT_TRUE(selectTablesInRect(page, half).empty());
}

TEST_F(GalleyDocument, RankedGalleysAreNotSelectedByArea) {
  Open("one_column.pdf", kDefaultFeatures);
  ASSERT_FALSE(page->info.galleys.empty());
  Galley* heading = page->info.galleys[0];
  // The same rectangle finds the galley while it has no ranked entity, so the entity set next is
  // the only thing that can make it drop out.
  ASSERT_EQ(selectGalleysInRect(page, heading->item.rect), std::vector<Galley*>{heading});
  heading->item.entity = toolkitFindEntity(tk, "Headline");
  const std::vector<Galley*> found = selectGalleysInRect(page, heading->item.rect);
  EXPECT_EQ(std::count(found.begin(), found.end(), heading), 0);
}

int64_t g_progress_now = 0;
int64_t ProgressNow() { return g_progress_now += 1000; }  // every report is due

TEST(AnalysisProgress, ThePageIsAnnouncedToTheProgressSink) {
  yzvProgressSetClock(ProgressNow);
  yzvProgressResetTimers();
  std::vector<std::string> messages;
  YzvProgress record{};
  record.user_data = &messages;
  // A lambda without captures converts to a plain function pointer, so the vector has to travel
  // through user_data.
  record.message = [](void* data, int, const char* text) {
    static_cast<std::vector<std::string>*>(data)->push_back(text);
  };
  Toolkit* tk = toolkitCreate(nullptr);
  tk->progress = &record;
  YZVDoc* doc = yzvDocCreate(tk, test::GalleyData("one_column.pdf").c_str(), kDefaultFeatures);
  ASSERT_NE(doc, nullptr);
  YZVPage* page = yzvDocGetPage(doc, 0);
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(analysePage(page), 0);
  // Page index 0 is announced as page 1. As the clock makes every report due, a second message
  // would not be held back and would fail this comparison.
  EXPECT_EQ(messages, std::vector<std::string>{"Analysing page 1"});
  yzvPageRelease(page);
  yzvDocFree(doc);
  // The record lives on this test's stack, so the toolkit lets go of it before being freed. The
  // clock and timers are global and are put back for the tests that follow.
  tk->progress = nullptr;
  toolkitFree(tk);
  yzvProgressSetClock(nullptr);
  yzvProgressResetTimers();
}

TEST_F(GalleyDocument, BoldHeadingsAreMarkedUpInTheOutput) {
  Open("headings.pdf", kDefaultFeatures);
  // A copy, so that markup is switched on for this one write and the toolkit's plain style keeps
  // its own setting.
  YZVStyle style = *tk->plainStyle;
  style.writeMarkup = 1;
  style.markups[kMarkupBold] = MarkupPair{u"<b>", u"</b>", 1};
  Nozzle* memory = yzvMemNozzleCreate(0);
  // pageWriteText takes no destination: its text goes to the nozzle pushed here.
  toolkitPushNozzle(tk, memory);
  ASSERT_EQ(pageWriteText(page, &style), 0);
  int32_t length = 0;
  // Read before the pop, while the memory nozzle is still in place. The returned buffer is the
  // caller's to free, hence the copy into a string first.
  ichar* text = yzvMemNozzleGetText(memory, &length);
  const std::u16string out(text, size_t(length));
  std::free(text);
  toolkitPopNozzle(tk);
  // 25 characters: 3 for the opening tag, 17 for the heading, 4 for the closing tag and 1 for the
  // newline, which falls outside the markup.
  EXPECT_EQ(out.substr(0, 25), u"<b>Chapter One Alpha</b>\n");
  EXPECT_EQ(std::count(out.begin(), out.end(), u'<'), 4);  // two headings, nothing else bold
}

TEST(DisplayList, TopsWithinTheToleranceSortByLeft) {
  FakePage p;
  auto item = [&](float top, float left) {
    TextFragment* f = p.Add(u"text", left, top - 8, 10, 100);
    // Emptying the page's run list makes the next run start a chain of its own instead of
    // following the previous item's, so each call gives a separate galley.
    p.page.head.next = nullptr;
    p.page.current = &p.page.head;
    WordRun* r = wordRunStart(&p.page, f);
    return galleyCreate(&p.page, pageAddParagraph(&p.page, r));
  };
  Galley* right = item(700, 300);
  Galley* left = item(697, 50);  // 3 higher tops apart, tolerance 10 / 2.5 = 4
  Galley* below = item(400, 50);
  std::vector<DItem*> items = buildDisplayList(&p.page);
  sortDisplayList(&p.page, &items);
  ASSERT_EQ(items.size(), 3u);
  // By top alone, right (700) would come before left (697). The difference of 3 is within the
  // tolerance of 4, so the left edges decide, 50 before 300. The third item is about 300 lower and
  // stays last, although its left edge is also 50.
  EXPECT_EQ(items[0], &left->item);
  EXPECT_EQ(items[1], &right->item);
  EXPECT_EQ(items[2], &below->item);
}

TEST(DisplayList, ColumnsTurnedClockwiseReadFromTheRight) {
  // Vertical writing: each column a galley whose baseline runs down the
  // page, so the next column stands on the left. Upright galleys side by
  // side still read from the left.
  FakePage p;
  auto column = [&](float left, float top, bool turned) {
    TextFragment* f = p.Add(u"text", left, top - 8, 10, 10);
    if (turned) {
      const float right = left + 10, bottom = top - 200;
      f->quad = YzvQuad{{{left, top}, {right, top}, {right, bottom}, {left, bottom}}};
      // The rectangle is taken again from the turned quad so that the two agree: 10 wide and 200
      // high.
      f->rect = quadRect(f->quad);
    }
    p.page.head.next = nullptr;
    p.page.current = &p.page.head;
    WordRun* r = wordRunStart(&p.page, f);
    Galley* g = galleyCreate(&p.page, pageAddParagraph(&p.page, r));
    g->item.rect = f->rect;
    return g;
  };
  Galley* a = column(100, 700, true);
  Galley* b = column(300, 690, true);
  Galley* c = column(200, 700, true);
  std::vector<DItem*> items = buildDisplayList(&p.page);
  sortDisplayList(&p.page, &items);
  ASSERT_EQ(items.size(), 3u);
  // Made in the order a, b, c with left edges 100, 300 and 200, the columns come out by falling
  // left edge. The rightmost leads even though its top is 10 lower than the others'.
  EXPECT_EQ(items[0], &b->item);
  EXPECT_EQ(items[1], &c->item);
  EXPECT_EQ(items[2], &a->item);
}

}  // namespace
}  // namespace kyv::Qestra

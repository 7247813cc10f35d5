// Page targets and link sources, the anchors and link markup of the output,
// and leftover fragments placed after the galleys exist.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>

#include "FakePage.h"
#include "GalleyFixture.h"
#include "Qestra/global/Nozzle.h"
#include "Qestra/global/WideString.h"
#include "Qestra/global/ErrorRecord.h"
#include "Qestra/vadrel2/PageAnalysis.h"
#include "support/PdfText.h"
#include "Qestra/vadrel2/GalleyOutput.h"

namespace kyv::Qestra {
namespace {

using test::FakePage;

std::string Utf8(const std::u16string& s) { return yzvUtf16ToUtf8(s.data(), s.size()); }

TEST(PageTargets, IdsKindsAndReuse) {
  FakePage p;
  int32_t a = 0, b = 0, c = 0, d = 0, e = 0;
  const YzvRect r{700, 50, 680, 300};
  ASSERT_NE(pageTarget(&p.doc, 0, &a, r, kTargetBookmark), nullptr);
  ASSERT_NE(pageTarget(&p.doc, 0, &b, r, kTargetBookmark), nullptr);
  EXPECT_EQ(b, a + 1);  // two bookmarks, two targets
  pageTarget(&p.doc, 0, &c, r, kTargetPage);
  pageTarget(&p.doc, 0, &d, YzvRect{500, 0, 500, 0}, kTargetPage);
  EXPECT_EQ(c, d);  // one whole-page target per page
  pageTarget(&p.doc, 0, &d, YzvRect{500, 0, 500, 0}, kTargetPosition);
  pageTarget(&p.doc, 0, &e, YzvRect{500, 9, 500, 9}, kTargetPosition);
  EXPECT_EQ(d, e);  // positions with one top share a target
  pageTarget(&p.doc, 0, &e, YzvRect{400, 0, 400, 0}, kTargetPosition);
  EXPECT_NE(d, e);
  EXPECT_EQ(pageTarget(&p.doc, 1, &e, r, kTargetPage), nullptr);  // past the page count
  EXPECT_EQ(pageTarget(&p.doc, -1, &e, r, kTargetPage), nullptr);
}

TEST(PageTargets, EachTargetIsWrittenOnce) {
  FakePage p;
  YZVStyle style = *p.toolkit->plainStyle;
  int32_t id = 0;
  const YzvRect heading{700, 50, 680, 300};
  pageTarget(&p.doc, 0, &id, heading, kTargetBookmark);
  EXPECT_EQ(takeTargetForOutput(&p.page, &style, YzvRect{400, 50, 300, 300}), nullptr);  // elsewhere
  EXPECT_EQ(p.doc.currentTargetId, -1);
  EXPECT_EQ(takeTargetForOutput(&p.page, &style, heading), &style.anchorMarkup);
  EXPECT_EQ(p.doc.currentTargetId, id);
  EXPECT_EQ(takeTargetForOutput(&p.page, &style, heading), nullptr);
  // A position goes to the first item below it; the nearest one above wins.
  int32_t high = 0, low = 0;
  pageTarget(&p.doc, 0, &high, YzvRect{600, 0, 600, 0}, kTargetPosition);
  pageTarget(&p.doc, 0, &low, YzvRect{520, 0, 520, 0}, kTargetPosition);
  EXPECT_EQ(takeTargetForOutput(&p.page, &style, YzvRect{650, 50, 630, 300}), nullptr);
  ASSERT_NE(takeTargetForOutput(&p.page, &style, YzvRect{500, 50, 480, 300}), nullptr);
  EXPECT_EQ(p.doc.currentTargetId, low);
  ASSERT_NE(takeTargetForOutput(&p.page, &style, YzvRect{500, 50, 480, 300}), nullptr);
  EXPECT_EQ(p.doc.currentTargetId, high);
}

TEST(LinkSources, CoveringAndCrossing) {
  FakePage p;
  p.doc.hyperSrcs.resize(1);
  auto link = std::make_unique<LinkSource>();
  link->kind = kLinkUri;
  link->rect = YzvRect{712, 100, 695, 200};
  p.doc.hyperSrcs[0].push_back(std::move(link));
  struct Case {
    YzvRect word;
    bool covered;
    bool crossed;
  } cases[] = {
      {{710, 120, 698, 160}, true, false},    // inside the link
      {{710, 60, 698, 120}, false, true},     // a third under it
      {{710, 170, 698, 230}, false, true},    // half under it, at its end
      {{709, 150, 697, 250}, false, true},    // link twice the word's width
      {{711, 80, 696, 220}, true, true},      // wider than the link: over 0.8 of it
      {{690, 120, 680, 160}, false, false},   // the line below
  };
  for (const Case& c : cases) {
    EXPECT_EQ(linkCoveringRect(&p.page, c.word) != nullptr, c.covered) << c.word.left << " " << c.word.right;
    EXPECT_EQ(linkCrossingRect(&p.page, c.word) != nullptr, c.crossed) << c.word.left << " " << c.word.right;
  }
  // Twice as wide as the word, covering 60 % of its width and height: no.
  p.doc.hyperSrcs[0][0]->rect = YzvRect{706, 100, 694, 160};
  EXPECT_EQ(linkCoveringRect(&p.page, YzvRect{710, 136, 690, 186}), nullptr);
  EXPECT_EQ(linkCrossingRect(&p.page, YzvRect{710, 120, 710, 140}), nullptr);  // no height
}

TEST(LinkSources, MarkupByKind) {
  YZVStyle style;
  EXPECT_EQ(linkMarkupForKind(&style, kLinkUri), &style.linkMarkups[0]);
  EXPECT_EQ(linkMarkupForKind(&style, 3), &style.linkMarkups[1]);
  EXPECT_EQ(linkMarkupForKind(&style, 5), &style.linkMarkups[1]);
  EXPECT_EQ(linkMarkupForKind(&style, kLinkGoTo), &style.linkMarkups[2]);
  EXPECT_EQ(linkMarkupForKind(&style, 0), &style.linkMarkups[0]);
}

class LinkedDocument : public test::GalleyTest {
protected:
  void SetUp() override {
    test::GalleyTest::SetUp();
    tk = toolkitCreate(nullptr);
    doc = yzvDocCreate(tk, test::GalleyData("links.pdf").c_str(), kDefaultFeatures);
    ASSERT_NE(doc, nullptr);
    style = *tk->plainStyle;
    style.linkMarkups[0] = MarkupPair{u"<a href=\"[LINK]\">", u"</a>", 0};
    style.linkMarkups[2] = MarkupPair{u"<a href=\"#t[LINK]\">", u"</a>", 0};
    style.anchorMarkup = MarkupPair{u"<a id=\"t[TARGET]\">", u"</a>", 0};
  }
  void TearDown() override {
    toolkitFree(tk);
    test::GalleyTest::TearDown();
  }
  std::u16string Write(int n) {
    YZVPage* page = yzvDocGetPage(doc, n);
    EXPECT_NE(page, nullptr);
    if (!page) return {};
    EXPECT_EQ(analysePage(page), 0);
    Nozzle* memory = yzvMemNozzleCreate(0);
    toolkitPushNozzle(tk, memory);
    EXPECT_EQ(pageWriteText(page, &style), 0);
    int32_t length = 0;
    ichar* text = yzvMemNozzleGetText(memory, &length);
    std::u16string out = text ? std::u16string(text, size_t(length)) : std::u16string();
    std::free(text);
    toolkitPopNozzle(tk);
    yzvPageRelease(page);
    return out;
  }
  Toolkit* tk = nullptr;
  YZVDoc* doc = nullptr;
  YZVStyle style;
};

TEST_F(LinkedDocument, LinkedTextIsWrappedAndTargetsGetAnchors) {
  const std::u16string one = Write(0);
  EXPECT_NE(one.find(u"Visit <a href=\"https://example.com/a?b=1\">example site"), std::u16string::npos) << Utf8(one);
  const size_t uri_end = one.find(u"</a>");
  ASSERT_NE(uri_end, std::u16string::npos);
  EXPECT_LT(uri_end, one.find(u"today."));
  // The link to page 2 names the target that page 2 writes as an anchor.
  const size_t go = one.find(u"on <a href=\"#t");
  ASSERT_NE(go, std::u16string::npos) << Utf8(one);
  EXPECT_NE(one.find(u"page two.", go), std::u16string::npos);
  const size_t id_start = go + 14;
  const std::u16string id = one.substr(id_start, one.find(u'"', id_start) - id_start);
  ASSERT_FALSE(id.empty());
  const std::u16string two = Write(1);
  const std::u16string anchor = u"<a id=\"t" + id + u"\"></a>";
  const size_t at = two.find(anchor);
  ASSERT_NE(at, std::u16string::npos) << Utf8(two);
  // The destination's top lies between the two paragraphs.
  EXPECT_LT(two.find(u"First"), at);
  EXPECT_LT(at, two.find(u"Target"));
  EXPECT_EQ(two.find(u"<a id", at + 1), std::u16string::npos);
  // The outline item at the page's top: an anchor before the first item.
  EXPECT_EQ(two.find(u"<a id=\"t"), 0u) << Utf8(two);
  EXPECT_LT(two.find(u"</a>"), two.find(u"First"));
}

TEST_F(LinkedDocument, PlainOutputIsUnchangedByLinks) {
  style = *tk->plainStyle;
  const std::u16string one = Write(0);
  EXPECT_EQ(one.substr(0, 31), u"Visit example site today. Read ");
  EXPECT_EQ(one.find(u'<'), std::u16string::npos);
}

TEST_F(LinkedDocument, AnalysisLeavesTheLinksToTheOutput) {
  // A page analysed to be found in or edited reads none of the document's
  // annotations or outline; the text written afterwards still wraps the
  // link and anchors the target of the link to page 2.
  YZVPage* page = yzvDocGetPage(doc, 0);
  ASSERT_NE(page, nullptr);
  ASSERT_EQ(analysePage(page), 0);
  EXPECT_EQ(doc->linksLoaded, 0);
  EXPECT_TRUE(doc->hyperSrcs.empty());
  yzvPageRelease(page);
  const std::u16string one = Write(0);
  EXPECT_NE(one.find(u"Visit <a href=\"https://example.com/a?b=1\">example site"), std::u16string::npos) << Utf8(one);
  const size_t go = one.find(u"on <a href=\"#t");
  ASSERT_NE(go, std::u16string::npos) << Utf8(one);
  const size_t id_start = go + 14;
  const std::u16string id = one.substr(id_start, one.find(u'"', id_start) - id_start);
  EXPECT_NE(Write(1).find(u"<a id=\"t" + id + u"\"></a>"), std::u16string::npos);
}

TEST_F(LinkedDocument, SyntheticHeadingsNumberTheirTargetsAfterTheLinks) {
  // Headings made into bookmarks take targets as the page is analysed:
  // the links' targets are read first, so their numbers stay as they were.
  Toolkit* own = toolkitCreate(nullptr);
  YZVDoc* headed = yzvDocCreate(own, test::GalleyData("links.pdf").c_str(), kDefaultFeatures | 0x20000);
  ASSERT_NE(headed, nullptr);
  YZVPage* page = yzvDocGetPage(headed, 1);
  ASSERT_NE(page, nullptr);
  ASSERT_EQ(analysePage(page), 0);
  EXPECT_EQ(headed->linksLoaded, 1);
  int32_t last_link_target = 0;
  for (const auto& sources : headed->hyperSrcs) {
    for (const auto& l : sources) {
      if (l->kind == kLinkGoTo) last_link_target = std::max(last_link_target, l->words[1]);
    }
  }
  EXPECT_GT(last_link_target, 0);
  for (const auto& targets : headed->hyperDests) {
    for (const auto& t : targets) {
      if (t->kind == kTargetBookmark) {
        EXPECT_GT(t->id, last_link_target);
      }
    }
  }
  yzvPageRelease(page);
  yzvDocFree(headed);
  toolkitFree(own);
}

TEST_F(LinkedDocument, DamagedLinksAndOutlinesAreSkipped) {
  // An outline item that is its own next and child, a name tree that is its
  // own kid, a link to a missing name, a short rectangle and a page number
  // out of range: the page is read and written as if they were not there.
  const std::string content = "BT /F1 12 Tf 72 700 Td (Hello linked world) Tj ET";
  const std::string pdf = kyv::testing::PdfFromObjects({
      "<< /Type /Catalog /Pages 2 0 R /Outlines 6 0 R /Names << /Dests 8 0 R >> >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 4 0 R >> >> "
      "/Contents 5 0 R /Annots [<< /Subtype /Link /Rect [0 0 612 792] /Dest (nowhere) >> "
      "<< /Subtype /Link /Rect [0 0 612] /A << /S /URI /URI (x) >> >> "
      "<< /Subtype /Link /Rect [0 0 612 792] /Dest [99 /Fit] >> 9 0 R] >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
      "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
      "<< /Type /Outlines /First 7 0 R >>",
      "<< /Title (Loop) /Parent 6 0 R /Next 7 0 R /First 7 0 R /Dest [3 0 R /XYZ 0 900 0] >>",
      "<< /Kids [8 0 R] >>",
      "<< /Subtype /Link /Rect [0 0 612 792] /A << /S /GoTo /D (nowhere) >> >>",
  });
  const std::string path = ::testing::TempDir() + "damaged_links.pdf";
  std::ofstream(path, std::ios::binary) << pdf;
  std::string text;
  ASSERT_EQ(WritePageText(path, 0, AnalysisOptions(), &text), 0) << yzvErrorMessage();
  EXPECT_EQ(text, "Hello linked world\n\n");
}

TEST(LinkSources, NamedDestinationsResolveAsTheNameTreeWalkMeetsThem) {
  // The catalog's Dests dictionary comes before the name tree; of two
  // pairs of one name in the tree, the one its walk meets first stands
  // (the last kid is walked first); a name nowhere gives no link.
  const std::string content = "BT /F1 12 Tf 72 700 Td (Named links) Tj ET";
  const std::string page = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 6 0 R >> >> "
                           "/Contents 7 0 R";
  const std::string pdf = kyv::testing::PdfFromObjects({
      "<< /Type /Catalog /Pages 2 0 R /Dests << /both [5 0 R /Fit] >> /Names << /Dests 8 0 R >> >>",
      "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>",
      page + " /Annots [<< /Subtype /Link /Rect [0 0 10 5] /Dest (dup) >> "
             "<< /Subtype /Link /Rect [0 10 10 15] /Dest (first) >> "
             "<< /Subtype /Link /Rect [0 20 10 25] /Dest (both) >> "
             "<< /Subtype /Link /Rect [0 30 10 35] /Dest (missing) >>] >>",
      page + " >>",
      page + " >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
      "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
      "<< /Kids [9 0 R 10 0 R] >>",
      "<< /Names [(dup) [3 0 R /XYZ 0 700 0] (first) [4 0 R /XYZ 0 600 0]] >>",
      "<< /Names [(dup) [4 0 R /XYZ 0 500 0] (both) [3 0 R /Fit]] >>",
  });
  const std::string path = ::testing::TempDir() + "named_links.pdf";
  std::ofstream(path, std::ios::binary) << pdf;
  Toolkit* tk = toolkitCreate(nullptr);
  YZVDoc* doc = yzvDocCreate(tk, path.c_str(), kDefaultFeatures);
  ASSERT_NE(doc, nullptr) << yzvErrorMessage();
  ASSERT_EQ(docLoadLinks(doc), 0);
  ASSERT_GE(doc->hyperSrcs.size(), 1u);
  // Each link by the bottom of its rectangle: its page and, on that page,
  // the top of its target.
  std::vector<std::pair<float, std::pair<int32_t, float>>> links;
  for (const auto& l : doc->hyperSrcs[0]) {
    ASSERT_EQ(l->kind, kLinkGoTo);
    float top = -1;
    for (const auto& t : doc->hyperDests[size_t(l->words[0])]) {
      if (t->id == l->words[1]) top = t->rect.top;
    }
    links.push_back({l->rect.bottom, {l->words[0], top}});
  }
  std::sort(links.begin(), links.end());
  ASSERT_EQ(links.size(), 3u);
  EXPECT_EQ(links[0].second, std::make_pair(1, 500.0f));  // dup: the last kid's pair
  EXPECT_EQ(links[1].second, std::make_pair(1, 600.0f));  // first: the first kid's only pair
  EXPECT_EQ(links[2].second.first, 2);                     // both: the catalog's dictionary
  yzvDocFree(doc);
  toolkitFree(tk);
}

// ---- Leftover fragments ----

// One galley of one paragraph over the given fragments, one run per line.
Galley* OneGalley(FakePage& p, const std::vector<std::vector<TextFragment*>>& lines) {
  pageResetWordRuns(&p.page);
  WordRun* first = nullptr;
  for (const auto& line : lines) {
    WordRun* r = wordRunStart(&p.page, line[0]);
    for (size_t i = 1; i < line.size(); ++i) wordRunAddFragment(p.toolkit, r, line[i]);
    if (!first) first = r;
  }
  Galley* g = galleyCreate(&p.page, pageAddParagraph(&p.page, first));
  pageResetWordRuns(&p.page);
  return g;
}

std::u16string Visible(const WordRun* r) {
  std::u16string out;
  for (char16_t c : r->text) {
    if (c == kFragmentSeparator) continue;
    out += c == kInferredSpace ? u' ' : c;
  }
  return out;
}

TEST(LeftoverFragments, LiningUpWithinTheBias) {
  // A fragment 12 high: top and baseline within 0.1 below and 1.1 above.
  struct Case {
    float dy;
    bool joins;
  } cases[] = {{0, true}, {0.05f, true}, {1.0f, true}, {-0.2f, false}, {1.3f, false}, {-1.0f, false}};
  for (const Case& c : cases) {
    FakePage p;
    TextFragment* a = p.Add(u"alpha", 100, 700, 12, 30);
    Galley* g = OneGalley(p, {{a}});
    TextFragment* f = p.Add(u"omega", 140, 700 + c.dy, 12, 30);
    EXPECT_EQ(placeFragmentInGalley(f, g), c.joins ? 1 : 0) << c.dy;
  }
}

TEST(LeftoverFragments, FrontEndOrMiddleByPosition) {
  FakePage p;
  TextFragment* b = p.Add(u"beta", 130, 700, 12, 24);
  TextFragment* d = p.Add(u"delta", 190, 700, 12, 30);
  Galley* g = OneGalley(p, {{b, d}});
  WordRun* run = g->paras[0];
  ASSERT_EQ(placeFragmentInGalley(p.Add(u"alpha", 96, 700, 12, 30), g), 1);
  ASSERT_EQ(placeFragmentInGalley(p.Add(u"gamma", 158, 700, 12, 30), g), 1);
  ASSERT_EQ(placeFragmentInGalley(p.Add(u"zeta", 224, 700, 12, 24), g), 1);
  EXPECT_EQ(Visible(run), u"alpha beta gamma delta zeta");
  EXPECT_NE(run->flags & kRunJoined, 0u);
  EXPECT_FLOAT_EQ(g->item.rect.left, 96);
  EXPECT_FLOAT_EQ(g->item.rect.right, 248);
}

TEST(LeftoverFragments, AHoleInACollectedLineIsFilledInPlace) {
  FakePage p;
  // The middle word of the first line is drawn after the second line.
  p.Add(u"alpha", 72, 700, 12, 30);
  p.Add(u"gamma", 140, 700, 12, 30);
  p.Add(u"second", 72, 686, 12, 36);
  p.Add(u"line", 112, 686, 12, 24);
  // A paragraph break, so that the first line's paragraph is closed.
  p.Add(u"Heading", 72, 600, 20, 80);
  p.Add(u"beta", 105, 700, 12, 30);
  ASSERT_EQ(pageCollectText(&p.page), 0);
  pageCloseParagraph(&p.page);
  ASSERT_EQ(p.page.leftovers.size(), 1u);
  ASSERT_EQ(placeLeftoverFragments(&p.page), 0);
  EXPECT_TRUE(p.page.leftovers.empty());
  ASSERT_FALSE(p.page.info.galleys.empty());
  std::u16string chain;
  for (WordRun* r = p.page.info.galleys[0]->paras[0]; r; r = r->next) chain += Visible(r) + u" ";
  EXPECT_EQ(chain.substr(0, 17), u"alpha beta gamma ") << Utf8(chain);
}

TEST(LeftoverFragments, OneInsideNoGalleyBecomesAParagraph) {
  FakePage p;
  TextFragment* a = p.Add(u"alpha", 100, 700, 12, 30);
  OneGalley(p, {{a}});
  p.page.leftovers.push_back(p.Add(u"far", 300, 200, 12, 18));
  ASSERT_EQ(placeLeftoverFragments(&p.page), 0);
  ASSERT_EQ(p.page.info.galleys.size(), 2u);
  WordRun* r = p.page.info.galleys[1]->paras[0];
  EXPECT_EQ(Visible(r), u"far");
  EXPECT_NE(r->flags & kRunParaStart, 0u);
  EXPECT_EQ(p.page.paraCount, 2);
}

TEST(LeftoverFragments, ManyLeftoversStayBoundedAndKeepTheirText) {
  FakePage p;
  TextFragment* a = p.Add(u"wide", 50, 700, 12, 500);
  OneGalley(p, {{a}});
  // Twenty thousand fragments inside one line, right to left: each would
  // rebuild the run; past the work bound they become paragraphs.
  constexpr int kCount = 20000;
  for (int i = 0; i < kCount; ++i) p.page.leftovers.push_back(p.Add(u"x", 540 - 0.02f * float(i), 700, 12, 0.01f));
  ASSERT_EQ(placeLeftoverFragments(&p.page), 0);
  size_t units = 0;
  for (Galley* g : p.page.info.galleys) {
    for (int i = 0; i < g->paraCount; ++i) {
      for (WordRun* r = g->paras[size_t(i)]; r; r = r->next) units += size_t(std::count(r->text.begin(), r->text.end(), u'x'));
    }
  }
  // Galleys hold at most 149 paragraphs; the paragraph list holds them all.
  size_t listed = 0;
  for (ParaInfo* q = p.page.paragraphs; q; q = q->next) {
    for (WordRun* r = q->firstRun; r; r = r->next) listed += size_t(std::count(r->text.begin(), r->text.end(), u'x'));
  }
  EXPECT_EQ(listed, size_t(kCount));
  EXPECT_GT(units, 0u);
}

}  // namespace
}  // namespace kyv::Qestra

// The provider page loop: which provider operations it calls, and when.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "Layout/FlowDocument/ConversionRunInfo.h"
#include "Layout/FlowDocument/ContentStreamTypes.h"
#include "Layout/FlowDocument/FlowModel.h"
#include "Layout/FlowDocument/Providers/BuiltFlowDocumentProvider.h"
#include "Layout/FlowDocument/Providers/ProviderPageLoop.h"
#include "support/FlowProviderKit.h"

namespace kyv {
namespace Layout {
namespace {

// A provider that builds one paragraph per step (or everything at once) and
// counts the calls it receives.
class SpyProvider : public BuiltFlowDocumentProvider {
public:
  // The first paragraphs are built here, so a provider whose initial count equals its total is
  // complete from the start. Build can run in this body because m_built already has its initial
  // value of 0.
  SpyProvider(Int32 paragraphs, Int32 initial, bool step_wise) : m_total(paragraphs), m_step_wise(step_wise) {
    m_flow.SetPageSize(4, 2);
    m_flow.SetPageMargins(0.5, 0.5, 0.5, 0.5);
    Build(initial);
  }
  bool IsComplete() override { return m_built >= m_total; }
  void GetRemainingFlowDoc() override {
    ++remaining_calls;
    Build(m_total);
  }
  bool BuildsPerPage() override { return m_step_wise; }
  // Adds one paragraph per call whatever page number is passed, and stops at the total. The number
  // is only recorded, so that tests can check what the loop asked for.
  void BuildForPages(Int32 pages) override {
    build_for_pages.push_back(pages);
    Build(std::min(m_total, m_built + 1));
  }
  bool NeedsPageCountCheck() override { return page_count_check; }

  Int32 remaining_calls = 0;
  std::vector<Int32> build_for_pages;
  // Public so that a test can switch the page count check on after construction but before the
  // loop starts.
  bool page_count_check = false;

private:
  // Continues from m_built up to the given count, so a repeated call with the same count adds
  // nothing.
  void Build(Int32 upto) {
    for (; m_built < upto; ++m_built) {
      SimpleParagraph* p = m_flow.GetCurrentSection()->AddParagraph();
      p->AppendText(StringRef("Paragraph " + std::to_string(m_built)));
      // One paragraph a page.
      if (m_built + 1 < m_total) p->AppendText(StringRef("\f"));
    }
  }
  Int32 m_built = 0;
  Int32 m_total;
  bool m_step_wise;
};

TEST(ProviderPageLoop, ACompleteProviderIsNeverAskedToBuildMore) {
  SpyProvider p(3, 3, false);
  testing::PageLog log;
  ASSERT_TRUE(RunProviderPageLoop(p, log, nullptr));
  EXPECT_EQ(p.remaining_calls, 0);
  EXPECT_TRUE(p.build_for_pages.empty());
  EXPECT_FALSE(log.pages.empty());
}

TEST(ProviderPageLoop, AnIncompleteOneShotProviderBuildsTheRestBeforeTheFirstPage) {
  SpyProvider p(3, 1, false);
  testing::PageLog log;
  ProviderPageLoop loop(p, nullptr);
  loop.Start(log);
  ASSERT_TRUE(loop.NextPage());
  // The rest is requested within the first NextPage call. The count is checked again after the
  // last page, because a second request would come from a loop that asks once per page.
  EXPECT_EQ(p.remaining_calls, 1);
  while (loop.NextPage()) {
  }
  EXPECT_EQ(p.remaining_calls, 1);
  // NextPage has returned false by now, which alone does not tell the end of the document from an
  // error.
  EXPECT_FALSE(loop.Failed());
  EXPECT_EQ(loop.GetPageCount(), 3);
}

TEST(ProviderPageLoop, AStepWiseProviderIsAskedForOneMorePageEachTime) {
  SpyProvider p(3, 1, true);
  testing::PageLog log;
  ASSERT_TRUE(RunProviderPageLoop(p, log, nullptr));
  // The requests count upwards from 1. The size is only given a lower bound, so the loop may ask
  // again before it notices that the provider is complete.
  ASSERT_GE(p.build_for_pages.size(), 2u);
  EXPECT_EQ(p.build_for_pages[0], 1);
  EXPECT_EQ(p.build_for_pages[1], 2);
  EXPECT_EQ(p.remaining_calls, 0);
}

TEST(ProviderPageLoop, APageCountCheckLaysOutOnceWithoutOutputFirst) {
  // The first half is the baseline: no check is requested, so no pages are counted, and its log
  // gives the number of pages that the second half must also write.
  SpyProvider plain(3, 3, false);
  testing::PageLog once;
  ProviderPageLoop a(plain, nullptr);
  a.Start(once);
  while (a.NextPage()) {
  }
  EXPECT_EQ(a.GetCountedPages(), 0);

  SpyProvider counted(3, 1, true);
  // Has to be set before Start so that the loop can see it when it decides on a counting pass.
  counted.page_count_check = true;
  testing::PageLog twice;
  ProviderPageLoop b(counted, nullptr);
  b.Start(twice);
  while (b.NextPage()) {
  }
  // The counting pass saw the whole document; only the real pass reached the
  // output.
  EXPECT_EQ(b.GetCountedPages(), b.GetPageCount());
  // Had the counting pass drawn to the output as well, this log would hold twice as many pages as
  // the baseline.
  EXPECT_EQ(twice.pages.size(), once.pages.size());
}

// A one-shot provider whose page count field comes only with the rest of
// its document is still counted.
TEST(ProviderPageLoop, AFieldInTheRestOfAOneShotDocumentIsCounted) {
  class LateField : public SpyProvider {
  public:
    LateField() : SpyProvider(3, 1, false) {}
    // The need for a count shows up only once the rest has been built. The loop must therefore ask
    // NeedsPageCountCheck after this call; an answer taken earlier would be false and leave the
    // counted pages at 0.
    void GetRemainingFlowDoc() override {
      SpyProvider::GetRemainingFlowDoc();
      page_count_check = true;
    }
  } p;
  testing::PageLog log;
  ProviderPageLoop loop(p, nullptr);
  loop.Start(log);
  while (loop.NextPage()) {
  }
  EXPECT_EQ(p.remaining_calls, 1);
  EXPECT_EQ(loop.GetCountedPages(), 3);
  EXPECT_EQ(loop.GetPageCount(), 3);
}

// Hands over a portrait section first and, asked for the rest, adds a
// landscape section whose page it registers then, as converters do.
class LateSectionProvider : public BuiltFlowDocumentProvider {
public:
  LateSectionProvider() {
    m_flow.SetPageSize(2, 4);
    m_flow.SetPageMargins(0.25, 0.25, 0.25, 0.25);
    m_flow.GetCurrentSection()->AddParagraph()->AppendText(StringRef("Portrait"));
  }
  bool IsComplete() override { return m_built; }
  void GetRemainingFlowDoc() override {
    if (m_built) return;
    m_built = true;
    DocumentSection* section = m_flow.AddBodySection();
    // The description is fetched for the new section and filled through the reference. Copying the
    // default first carries over the margins, and the swap then turns the 2 by 4 page into 4 by 2.
    SimpleSectionDescription& d = m_description.SectionDescriptionFor(section);
    d = m_flow.GetDefaultSectionDescription();
    std::swap(d.page_width, d.page_height);
    section->AddParagraph()->AppendText(StringRef("Landscape"));
  }

private:
  bool m_built = false;
};

TEST(ProviderPageLoop, SectionsBuiltAfterTheStartKeepTheirOwnPage) {
  LateSectionProvider p;
  testing::PageLog log;
  ProviderPageLoop loop(p, nullptr);
  loop.Start(log);
  while (loop.NextPage()) {
  }
  EXPECT_FALSE(loop.Failed()) << loop.FailureMessage();
  ASSERT_EQ(log.pages.size(), 2u);
  // The first page keeps its portrait shape although the landscape section was registered later.
  // The second page must have exactly the same two sides exchanged.
  EXPECT_LT(log.pages[0].width, log.pages[0].height);
  EXPECT_EQ(log.pages[1].width, log.pages[0].height);
  EXPECT_EQ(log.pages[1].height, log.pages[0].width);
}

// Glyphs as text, and the structure tags, page by page.
class TextLog : public testing::PageLog {
public:
  std::vector<std::string> text, tags;
  // Calls the base first so that the page list is still filled, then opens one text and one tag
  // entry, so the same index means the same page in all three lists.
  void BeginPage(Int32 width, Int32 height) override {
    PageLog::BeginPage(width, height);
    text.emplace_back();
    tags.emplace_back();
  }
  void DrawGlyphs(const FT::cGlyphPos* glyphs, UInt32 n) override {
    PageLog::DrawGlyphs(glyphs, n);
    // Keeps codes 1 to 127 only, which is enough for the English words in these tests. Glyphs
    // drawn before the first page are ignored, as there is no entry to add them to.
    for (UInt32 i = 0; i < n && !text.empty(); ++i)
      if (glyphs[i].code > 0 && glyphs[i].code < 128) text.back() += static_cast<char>(glyphs[i].code);
  }
  void BeginStructure(StringRef tag) override {
    // Tags of a page are joined without a separator, so tests search the string for a part and do
    // not compare it whole.
    if (!tags.empty()) tags.back() += tag.ToStdString();
  }
};

// A page reference ahead of its target: the counting pass learns the page
// the target lands on, and the written pages show it; the target's page
// carries its link destination.
TEST(ProviderPageLoop, PageReferencesShowThePageTheirTargetLandsOn) {
  class References : public BuiltFlowDocumentProvider {
  public:
    References() {
      m_flow.SetPageSize(4, 2);
      m_flow.SetPageMargins(0.5, 0.5, 0.5, 0.5);
      // The target number is reserved before either end exists, because the reference on the first
      // page is created ahead of the paragraph it points to.
      target = m_flow.NewReferenceTarget();
      SimpleParagraph* first = m_flow.GetCurrentSection()->AddParagraph();
      first->AppendText(StringRef("See "));
      SimpleDynamicTextRun* ref = first->AddDynamicTextRun(ReferencePageNum);
      // The reference finds its target through the link text, an "@" followed by the target
      // number.
      ref->SetLinkTarget(StringRef("@" + std::to_string(target)));
      // A three-page document has no page 9, so finding "See 3" in the output proves that this
      // text was replaced and not just passed through.
      ref->SetText(StringRef("9"));
      first->AppendText(StringRef("\f"));
      m_flow.GetCurrentSection()->AddParagraph()->AppendText(StringRef("Two\f"));
      SimpleParagraph* last = m_flow.GetCurrentSection()->AddParagraph();
      last->AppendText(StringRef("Three"));
      last->AddReferenceTarget(target);
    }
    // Page 1 is written before page 3 is laid out, so the right number can only come from an
    // earlier counting pass.
    bool NeedsPageCountCheck() override { return true; }
    Int32 target = 0;
  } p;
  TextLog log;
  ASSERT_TRUE(RunProviderPageLoop(p, log, nullptr));
  ASSERT_EQ(log.text.size(), 3u);
  EXPECT_NE(log.text[0].find("See 3"), std::string::npos) << log.text[0];
  const std::string anchor = "<<#NonStruct::" + std::to_string(p.target) + ">>";
  // The page with the reference must not carry the destination; only the page where the target
  // landed does.
  EXPECT_EQ(log.tags[0].find(anchor), std::string::npos);
  EXPECT_NE(log.tags[2].find(anchor), std::string::npos) << log.tags[2];
}

TEST(ProviderPageLoop, BuiltProviderDefaultsBuildEverything) {
  // The interface's default BuildForPages builds the whole remainder.
  class OneShot : public BuiltFlowDocumentProvider {
  public:
    void GetRemainingFlowDoc() override { ++calls; }
    Int32 calls = 0;
  } p;
  // The page number makes no difference here: the default forwards to GetRemainingFlowDoc, and
  // exactly one call is expected.
  p.BuildForPages(7);
  EXPECT_EQ(p.calls, 1);
  EXPECT_FALSE(p.BuildsPerPage() || p.NeedsPageCountCheck() || p.NeedsRebuildPass() || p.NeedsDiscardedPass() ||
               p.NeedsVerifiedPass());
  EXPECT_EQ(p.GetCurrentItemCount(), 0);
}

}  // namespace
}  // namespace Layout
}  // namespace kyv

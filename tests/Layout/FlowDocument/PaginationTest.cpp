#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Layout/FlowDocument/FlowModel.h"
#include "Layout/FlowDocument/ListNumberFormat.h"
#include "Layout/FlowDocument/impl/ContentStream/NullContentStream.h"
#include "Layout/FlowDocument/impl/ElementGroup.h"
#include "Layout/FlowDocument/impl/MutableSection.h"
#include "Layout/FlowDocument/impl/PaginationDescription.h"
#include "Layout/FlowDocument/impl/SimplePagination.h"

using namespace kyv;
using namespace kyv::Layout;

namespace {

constexpr Int32 kPt = 40;

// Keeps what a page writer would need to check: pages, where each fill
// starts (absolute, from the relative moves), structure tags and signals.
class PageRecorder : public NullContentStream {
public:
  struct Mark {
    UInt32 argb;
    Int32 x;
    Int32 y;
  };
  struct Page {
    Int32 width = 0;
    Int32 height = 0;
    std::vector<Mark> fills;
    std::vector<std::string> tags;
    std::vector<std::string> signals;
  };
  std::vector<Page> pages;
  Int32 begin_documents = 0;
  Int32 end_documents = 0;
  Int32 pos[2] = {0, 0};
  bool in_page = false;

  void BeginDocument() override { ++begin_documents; }
  void EndDocument() override { ++end_documents; }
  void BeginPage(Int32 w, Int32 h) override {
    EXPECT_FALSE(in_page);
    in_page = true;
    pages.push_back(Page{w, h, {}, {}, {}});
    pos[0] = pos[1] = 0;
  }
  void EndPage() override {
    EXPECT_TRUE(in_page);
    in_page = false;
    // Every block gives the pen back: a page ends where it began.
    EXPECT_EQ(pos[0], 0);
    EXPECT_EQ(pos[1], 0);
  }
  void MoveBy(Int32 dx, Int32 dy) override { pos[0] += dx, pos[1] += dy; }
  void LineBy(Int32 dx, Int32 dy) override { pos[0] += dx, pos[1] += dy; }
  void SetFillColor(UInt32 c) override { pages.back().fills.push_back(Mark{c, pos[0], pos[1]}); }
  void BeginStructure(StringRef t) override { pages.back().tags.push_back(t.ToStdString()); }
  void OnSignal(StringRef t) override { pages.back().signals.push_back(t.ToStdString()); }

  std::vector<UInt32> Colors(size_t page) const {
    std::vector<UInt32> out;
    for (const Mark& m : pages[page].fills) out.push_back(m.argb);
    return out;
  }
  const Mark* Find(size_t page, UInt32 argb) const {
    for (const Mark& m : pages[page].fills)
      if (m.argb == argb) return &m;
    return nullptr;
  }
};

SimpleBox* AddFixedBox(iContentNode& parent, double height_pt, UInt32 argb) {
  SimpleBox* b = parent.AddBox();
  b->fixed_height = static_cast<Fwips>(height_pt * kPt);
  b->background_argb = argb;
  return b;
}

// An element that never fits, to drive pagination into a corner.
class NeverFits final : public iMutableElement {
public:
  static constexpr UInt32 kPoolIndex = ElementPools::eMutableCallbackElement;
  NeverFits(ObjectPool* pool, PaginationCtx& ctx, iConstElement* prev, const iConstElement* model)
      : iMutableElement(pool, ctx, prev, model) {}
  iConstElement* ConstFirstChild() const override { return nullptr; }
  iMutableElement* Clone(PaginationCtx& ctx, iMutableElement* prev) override {
    return NewPooledElement<NeverFits>(ctx, prev, nullptr);
  }
  ResultBox& PlaceContent(PaginationCtx&, ResultBox& box) override {
    box.SetCannotPlace(0, 1);
    box.m_element = box.m_next = this;
    return box;
  }
};

// A model leaf that either never fits or writes the page number it sees.
class TestLeaf final : public iContentElement {
public:
  TestLeaf(iContentNode* parent, bool never_fits) : iContentElement(parent), m_never_fits(never_fits) {}
  iMutableElement* AsMutable(iMutableElement* prev, PaginationCtx& ctx) override;
  iContentElement* CloneInto(iContentNode&, UInt32, Int32, Where, Int32) const override { return nullptr; }
  void DumpSelf(std::string& out) const override { out += "TestLeaf"; }
  void WriteRecord(KeyValueSerializerBase&, UInt32, SerializeContext&) const override {}
  bool m_never_fits;
};

class PageNumberLeaf final : public iMutableElement {
public:
  static constexpr UInt32 kPoolIndex = ElementPools::eMutableCommentMarker;
  PageNumberLeaf(ObjectPool* pool, PaginationCtx& ctx, iConstElement* prev, const iConstElement* model)
      : iMutableElement(pool, ctx, prev, model) {}
  iConstElement* ConstFirstChild() const override { return nullptr; }
  iMutableElement* Clone(PaginationCtx& ctx, iMutableElement* prev) override {
    return NewPooledElement<PageNumberLeaf>(ctx, prev, nullptr);
  }
  ResultBox& PlaceContent(PaginationCtx& ctx, ResultBox& box) override {
    if (ctx.Height() < 10 * kPt && !ctx.CheckState(Direction(eDownDir), PaginationCtx::eForceFirst)) {
      box.SetCannotPlace(0, 10 * kPt - ctx.Height());
      box.m_element = box.m_next = this;
      return box;
    }
    const std::string text = "page " + FormatPageNumber(ctx.Core());
    box.Block().OnSignal(StringRef(text.data(), static_cast<UInt32>(text.size())));
    box.Block().m_extent = PaddingX4(0, 0, ctx.Width(), 10 * kPt);
    box.m_element = this;
    box.m_next = ConstNext();
    return box;
  }
};

iMutableElement* TestLeaf::AsMutable(iMutableElement* prev, PaginationCtx& ctx) {
  iMutableElement* m = m_never_fits ? static_cast<iMutableElement*>(NewPooledElement<NeverFits>(ctx, prev, this))
                                    : NewPooledElement<PageNumberLeaf>(ctx, prev, this);
  m->SetSibling(GetNextSibling());
  return m;
}

TestLeaf* AddLeaf(SimpleFlowDocument& doc, iContentNode& parent, bool never_fits) {
  TestLeaf* leaf = doc.New<TestLeaf>(&parent, never_fits);
  parent.AppendChild(leaf);
  return leaf;
}

struct PaginationRun {
  PageRecorder out;
  ConversionRunInfo info;
  bool ok = false;
};

void PaginateDoc(SimpleFlowDocument& doc, PaginationRun& run, Int32 expected_pages = 0) {
  PaginationDescription description(doc.GetDefaultSectionDescription());
  description.SetExpectedNumPages(expected_pages);
  run.ok = doc.PaginateAll(description, run.out, &run.info);
}

// ---- The driver ----------------------------------------------------------------------

TEST(Pagination, BoxesFlowDownThePageAndOnToTheNext) {
  SimpleFlowDocument doc;  // Letter, 72 pt margins: 648 pt of body
  for (UInt32 i = 1; i <= 10; ++i) AddFixedBox(*doc.GetCurrentSection(), 100, i);
  PaginationRun run;
  PaginateDoc(doc, run);
  ASSERT_TRUE(run.ok);
  ASSERT_EQ(run.out.pages.size(), 2u);
  EXPECT_EQ(run.out.pages[0].width, 612 * kPt);
  EXPECT_EQ(run.out.pages[0].height, 792 * kPt);
  EXPECT_EQ(run.out.Colors(0), (std::vector<UInt32>{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(run.out.Colors(1), (std::vector<UInt32>{7, 8, 9, 10}));
  for (UInt32 i = 0; i < 6; ++i) {
    const PageRecorder::Mark* m = run.out.Find(0, i + 1);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->x, 72 * kPt);
    EXPECT_EQ(m->y, (72 + 100 * static_cast<Int32>(i)) * kPt);
  }
  EXPECT_EQ(run.out.Find(1, 7)->y, 72 * kPt);
  EXPECT_EQ(run.out.begin_documents, 1);
  EXPECT_EQ(run.out.end_documents, 1);
  EXPECT_EQ(run.out.pages[0].tags.front(), "<<&Header:1:>>");
  EXPECT_EQ(run.out.pages[1].tags.back(), "<<&Footer:2:>>");
}

TEST(Pagination, PageSizeAndMarginsComeFromTheSection) {
  SimpleFlowDocument doc;
  DocumentSection* second = doc.AddBodySection();
  AddFixedBox(*doc.GetBody()->FirstChild()->AsContentNode(), 10, 1);
  AddFixedBox(*second, 10, 2);
  PaginationDescription description(doc.GetDefaultSectionDescription());
  SimpleSectionDescription& own = description.SectionDescriptionFor(second);
  own.SetPageSize(400, 300);
  own.SetMargins(10, 20, 30, 40);
  PageRecorder out;
  ConversionRunInfo info;
  ASSERT_TRUE(doc.PaginateAll(description, out, &info));
  ASSERT_EQ(out.pages.size(), 2u);
  EXPECT_EQ(out.pages[1].width, 400 * kPt);
  EXPECT_EQ(out.pages[1].height, 300 * kPt);
  EXPECT_EQ(out.Find(1, 2)->x, 10 * kPt);
  EXPECT_EQ(out.Find(1, 2)->y, 20 * kPt);
}

TEST(Pagination, BodyWithoutSectionMakesNoPagesAndFails) {
  SimpleFlowDocument doc;
  iContentElement* section = doc.GetBody()->FirstChild();
  doc.GetBody()->DeleteChildAfter(section, nullptr);
  ASSERT_EQ(doc.GetBody()->FirstChild(), nullptr);
  PaginationRun run;
  PaginateDoc(doc, run);
  EXPECT_FALSE(run.ok);
  EXPECT_TRUE(run.out.pages.empty());
  ASSERT_EQ(run.info.Errors().size(), 1u);
  EXPECT_EQ(run.info.Errors()[0], "no section");
}

TEST(Pagination, TooManyPagesWarningComesOnceAtFourNPlusSixteen) {
  for (Int32 expected : {0, 1}) {
    SimpleFlowDocument doc;
    for (UInt32 i = 1; i <= 25; ++i) AddFixedBox(*doc.GetCurrentSection(), 600, i);
    PaginationRun run;
    PaginateDoc(doc, run, expected);
    ASSERT_TRUE(run.ok);
    EXPECT_EQ(run.out.pages.size(), 25u);
    EXPECT_EQ(run.info.Warnings().size(), expected == 0 ? 0u : 1u) << expected;
  }
  // The warning comes with the page that brings the count to 20.
  SimpleFlowDocument doc;
  for (UInt32 i = 1; i <= 25; ++i) AddFixedBox(*doc.GetCurrentSection(), 600, i);
  PageRecorder out;
  PaginationDescription description(doc.GetDefaultSectionDescription());
  description.SetExpectedNumPages(1);
  ConversionRunInfo info;
  auto pagination = doc.CreatePagination(description, out, &info);
  for (int i = 0; i < 18; ++i) ASSERT_TRUE(pagination->PaginateNextPage());
  EXPECT_TRUE(info.Warnings().empty());
  ASSERT_TRUE(pagination->PaginateNextPage());
  ASSERT_EQ(info.Warnings().size(), 1u);
  EXPECT_EQ(info.Warnings()[0], "Pagination has produced too many pages, something is likely wrong");
  EXPECT_GT(info.m_progress, 0.0);
  EXPECT_LE(info.m_progress, 1.0);
}

TEST(Pagination, PageCapEndsTheRunAsFailed) {
  SimpleFlowDocument doc;
  for (UInt32 i = 1; i <= 30; ++i) AddFixedBox(*doc.GetCurrentSection(), 600, i);
  PageRecorder out;
  ConversionRunInfo info;
  auto pagination = doc.CreatePagination(PaginationDescription(doc.GetDefaultSectionDescription()), out, &info);
  EXPECT_EQ(pagination->GetPageCap(), SimplePagination::kDefaultPageCap);
  pagination->SetPageCap(5);
  Int32 pages = 0;
  while (pagination->PaginateNextPage()) ++pages;
  EXPECT_EQ(pages, 5);
  EXPECT_TRUE(pagination->Failed());
  EXPECT_EQ(pagination->FailureMessage(), "Pagination stopped at the limit of 5 pages");
  EXPECT_EQ(out.end_documents, 1);
}

TEST(Pagination, ContentThatNeverFitsStopsAfterOneHundredEmptyPages) {
  SimpleFlowDocument doc;
  AddFixedBox(*doc.GetCurrentSection(), 10, 1);
  AddLeaf(doc, *doc.GetCurrentSection(), true);
  PaginationRun run;
  PaginateDoc(doc, run);
  EXPECT_FALSE(run.ok);
  // The page with the box, then a hundred pages that place nothing.
  EXPECT_EQ(run.out.pages.size(), 101u);
  ASSERT_FALSE(run.info.Errors().empty());
  EXPECT_EQ(run.info.Errors()[0], "Pagination stopped: 100 pages in a row placed no content");
}

// ---- Sections: numbering, breaks, columns ------------------------------------------------

TEST(Sections, StartPagesByBreakType) {
  struct Case {
    Int32 counter;
    Int32 type;
    Int32 start;
  } cases[] = {{0, SectionBreakNextOdd, 1}, {0, SectionBreakNextEven, 2}, {0, SectionBreakNone, 1},
               {5, SectionBreakNextOdd, 7}, {5, SectionBreakNextEven, 6}, {5, SectionBreakDefault, 6},
               {5, SectionBreakNone, 5},    {5, SectionBreakNextColumn, 5}};
  for (const Case& c : cases) {
    SimpleFlowDocument doc;
    PageRecorder out;
    SimplePagination p(doc, PaginationDescription(), out, nullptr);
    p.Core().m_page_counter = c.counter;
    p.Core().m_displayed_page = c.counter;
    DocumentSection* model = doc.GetCurrentSection();
    model->page_break_type = c.type;
    MutableSection* s = NewPooledElement<MutableSection>(p.GetContext(), nullptr, model);
    EXPECT_EQ(s->ActualPageNum(), c.start) << c.counter << " " << c.type;
    EXPECT_EQ(s->DisplayedPageNum(), c.start) << c.counter << " " << c.type;
  }
  SimpleFlowDocument doc;
  PageRecorder out;
  SimplePagination p(doc, PaginationDescription(), out, nullptr);
  doc.GetCurrentSection()->page_break_type = 9;
  EXPECT_THROW(NewPooledElement<MutableSection>(p.GetContext(), nullptr, doc.GetCurrentSection()),
               LayoutAssertException);
}

TEST(Sections, OddAndEvenBreaksInsertABlankPage) {
  struct Case {
    Int32 type;
    size_t pages;
    size_t blank;
  } cases[] = {{SectionBreakNextOdd, 3, 1}, {SectionBreakNextEven, 2, 99}, {SectionBreakDefault, 2, 99}};
  for (const Case& c : cases) {
    SimpleFlowDocument doc;
    AddFixedBox(*doc.GetCurrentSection(), 10, 1);
    DocumentSection* second = doc.AddBodySection();
    second->page_break_type = c.type;
    AddFixedBox(*second, 10, 2);
    PaginationRun run;
    PaginateDoc(doc, run);
    ASSERT_TRUE(run.ok);
    ASSERT_EQ(run.out.pages.size(), c.pages) << c.type;
    EXPECT_EQ(run.out.Colors(c.pages - 1), std::vector<UInt32>{2});
    if (c.blank < c.pages) {
      EXPECT_TRUE(run.out.pages[c.blank].fills.empty());
    }
  }
}

TEST(Sections, ContinuousSectionStartsBelowThePreviousOne) {
  SimpleFlowDocument doc;
  AddFixedBox(*doc.GetCurrentSection(), 100, 1);
  DocumentSection* second = doc.AddBodySection();
  second->page_break_type = SectionBreakNone;
  AddFixedBox(*second, 50, 2);
  PaginationRun run;
  PaginateDoc(doc, run);
  ASSERT_TRUE(run.ok);
  ASSERT_EQ(run.out.pages.size(), 1u);
  EXPECT_EQ(run.out.Find(0, 2)->y, (72 + 100) * kPt);
}

TEST(Sections, PageNumbersUseTheFirstNumberAndFormat) {
  SimpleFlowDocument doc;
  DocumentSection* s = doc.GetCurrentSection();
  for (int i = 0; i < 3; ++i) {
    AddLeaf(doc, *s, false);
    AddFixedBox(*s, 640, 1);
  }
  PaginationDescription description(doc.GetDefaultSectionDescription());
  description.GetDefaultSectionDescription().first_page_number = 10;
  description.GetDefaultSectionDescription().page_number_format = LowerRoman;
  PageRecorder out;
  ASSERT_TRUE(doc.PaginateAll(description, out, nullptr));
  ASSERT_EQ(out.pages.size(), 3u);
  EXPECT_EQ(out.pages[0].signals, std::vector<std::string>{"page x"});
  EXPECT_EQ(out.pages[1].signals, std::vector<std::string>{"page xi"});
  EXPECT_EQ(out.pages[2].signals, std::vector<std::string>{"page xii"});
}

TEST(Sections, BuildColumnsSharesTheFreeWidth) {
  SimpleFlowDocument doc;
  PageRecorder out;
  PaginationDescription description;
  description.GetDefaultSectionDescription().SetPageSize(600, 800);
  description.GetDefaultSectionDescription().SetMargins(50, 50, 50, 50);  // 500 pt content
  SimplePagination p(doc, description, out, nullptr);
  MutableSection* s = NewPooledElement<MutableSection>(p.GetContext(), nullptr, doc.GetCurrentSection());
  ASSERT_EQ(s->GetColumns().size(), 1u);
  EXPECT_EQ(s->GetColumns()[0].width, 500.0);

  s->BuildColumns({Column{1, 0, false, 20}, Column{1, 0, false, 20}, Column{2, 0, false, 20}});
  ASSERT_EQ(s->GetColumns().size(), 3u);
  EXPECT_EQ(s->GetColumns()[0].width, 115.0);
  EXPECT_EQ(s->GetColumns()[1].width, 115.0);
  EXPECT_EQ(s->GetColumns()[2].width, 230.0);
  EXPECT_EQ(s->GetColumns()[2].space_after, 0.0);

  // A fixed column wider than what is left ends the walk.
  s->BuildColumns({Column{0, 300, false, 10}, Column{0, 300, false, 0}, Column{1, 0, false, 0}});
  ASSERT_EQ(s->GetColumns().size(), 1u);
  EXPECT_EQ(s->GetColumns()[0].width, 300.0);
}

TEST(Sections, TwoColumnsFillLeftThenRight) {
  SimpleFlowDocument doc;
  DocumentSection* s = doc.GetCurrentSection();
  s->columns = {DocumentSection::Column{0, 18 * kPt, false}, DocumentSection::Column{0, 0, false}};
  for (UInt32 i = 1; i <= 8; ++i) AddFixedBox(*s, 200, i);
  PaginationRun run;
  PaginateDoc(doc, run);
  ASSERT_TRUE(run.ok);
  ASSERT_EQ(run.out.pages.size(), 2u);
  EXPECT_EQ(run.out.Colors(0), (std::vector<UInt32>{1, 2, 3, 4, 5, 6}));
  // (468 - 18) / 2 = 225 pt per column.
  EXPECT_EQ(run.out.Find(0, 3)->x, 72 * kPt);
  EXPECT_EQ(run.out.Find(0, 4)->x, (72 + 225 + 18) * kPt);
  EXPECT_EQ(run.out.Find(0, 4)->y, 72 * kPt);
  EXPECT_EQ(run.out.Find(1, 7)->x, 72 * kPt);
}

TEST(Sections, BalancingHeightSearch) {
  std::vector<Int32> ten;
  for (Int32 i = 1; i <= 9; ++i) ten.push_back(i * 800);
  EXPECT_EQ(BalanceColumnHeight(ten, 8000, 2), 4000);
  // Lines of unequal height: the limit grows by the smallest overshoot.
  EXPECT_EQ(BalanceColumnHeight({100, 400}, 500, 2), 400);
  EXPECT_EQ(BalanceColumnHeight({}, 0, 2), 0);
  EXPECT_EQ(BalanceColumnHeight({}, 900, 3), 900);
}

TEST(Sections, TenLinesBalanceFiveAndFive) {
  SimpleFlowDocument doc;
  DocumentSection* s = doc.GetCurrentSection();
  s->columns = {DocumentSection::Column{0, 0, false}, DocumentSection::Column{0, 0, false}};
  for (UInt32 i = 1; i <= 10; ++i) AddFixedBox(*s, 20, i);
  DocumentSection* after = doc.AddBodySection();
  after->page_break_type = SectionBreakNone;
  AddFixedBox(*after, 10, 99);
  PaginationRun run;
  PaginateDoc(doc, run);
  ASSERT_TRUE(run.ok);
  ASSERT_EQ(run.out.pages.size(), 1u);
  for (UInt32 i = 1; i <= 10; ++i) {
    const PageRecorder::Mark* m = run.out.Find(0, i);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->x, i <= 5 ? 72 * kPt : (72 + 234) * kPt) << i;
    EXPECT_EQ(m->y, (72 + 20 * static_cast<Int32>((i - 1) % 5)) * kPt) << i;
  }
  // The next section starts below the balanced columns.
  EXPECT_EQ(run.out.Find(0, 99)->y, (72 + 100) * kPt);
}

TEST(Sections, HeadersAndFootersByFirstEvenAndOddPage) {
  SimpleFlowDocument doc;
  DocumentSection* s = doc.GetCurrentSection();
  AddFixedBox(*s->GetOrCreateHeaderFooter(1, PageFirst), 50, 0xF1);
  AddFixedBox(*s->GetOrCreateHeaderFooter(1, PageEven), 50, 0xE1);
  AddFixedBox(*s->GetOrCreateHeaderFooter(1, PageOdd), 50, 0xD1);
  AddFixedBox(*s->GetOrCreateHeaderFooter(2, PageOdd), 20, 0xD2);
  for (UInt32 i = 1; i <= 3; ++i) AddFixedBox(*s, 600, i);
  PaginationDescription description(doc.GetDefaultSectionDescription());
  description.GetDefaultSectionDescription().header_margin = 36 * kPt;
  description.GetDefaultSectionDescription().footer_margin = 36 * kPt;
  PageRecorder out;
  ASSERT_TRUE(doc.PaginateAll(description, out, nullptr));
  // The header reaches 14 pt into the body area: 648 - 14 leaves room for
  // one 600 pt box a page.
  ASSERT_EQ(out.pages.size(), 3u);
  EXPECT_EQ(out.Colors(0), (std::vector<UInt32>{0xF1, 0xD2, 1}));
  EXPECT_EQ(out.Colors(1), (std::vector<UInt32>{0xE1, 2}));
  EXPECT_EQ(out.Colors(2), (std::vector<UInt32>{0xD1, 0xD2, 3}));
  EXPECT_EQ(out.Find(0, 0xF1)->y, 36 * kPt);
  EXPECT_EQ(out.Find(0, 1)->y, (72 + 14) * kPt);
  EXPECT_EQ(out.Find(0, 0xD2)->y, (792 - 36 - 20) * kPt);
  EXPECT_EQ(out.pages[0].tags[1], "<<*Header:1:>>");
  EXPECT_EQ(out.pages[0].tags[2], "<<*Footer:1:>>");
}

// ---- Groups and boxes ------------------------------------------------------------------

TEST(Groups, ColumnGeometry) {
  GroupColumns c = ComputeGroupColumns(2, 1000, 30);
  EXPECT_EQ(c.gap, 30);
  EXPECT_EQ(c.width, 486);
  EXPECT_EQ(c.remainder, -2);
  EXPECT_EQ(c.Offset(1), 516);
  // A spacing larger than (width - 6) / 3 is cut to it.
  c = ComputeGroupColumns(3, 906, 1000);
  EXPECT_EQ(c.gap, 300);
  // Counts of 0 and 1 are one column.
  EXPECT_EQ(ComputeGroupColumns(0, 1000, 30).width, ComputeGroupColumns(1, 1000, 30).width);
}

struct PlacementFixture {
  SimpleFlowDocument doc;
  PageRecorder out;
  SimplePagination pagination{doc, PaginationDescription(), out, nullptr};
  PromiseStream store{&out, nullptr};
  PaginationCtx& Ctx() { return pagination.GetContext(); }
};

TEST(Groups, NestingDeeperThan256IsAPaginationError) {
  for (Int32 depth : {256, 257}) {
    PlacementFixture f;
    SimpleGroup* model = f.doc.GetCurrentSection()->AddGroup();
    PaginationCtx ctx = f.Ctx();
    ctx.SetArea(0, 0, 1000, 1000);
    ctx.m_depth = depth;
    iMutableElement* group = model->AsMutable(nullptr, ctx);
    ResultBox box(f.store, nullptr);
    group->PlaceContent(ctx, box);
    EXPECT_EQ((box.m_flags & PaginationError) != 0, depth == 257) << depth;
    if (depth == 257) {
      EXPECT_EQ(box.m_flags, static_cast<UInt32>(PaginationError));
    }
    box.DiscardContentBlock();
  }
}

TEST(Groups, TwoColumnGroupPutsTheSecondColumn516Along) {
  PlacementFixture f;
  SimpleGroup* model = f.doc.GetCurrentSection()->AddGroup();
  for (UInt32 i = 1; i <= 4; ++i) AddFixedBox(*model, 10, i);  // 400 units each
  PaginationCtx ctx = f.Ctx();
  ctx.SetArea(0, 0, 1000, 800);
  auto* group = static_cast<MutableElementGroup*>(model->AsMutable(nullptr, ctx));
  group->SetColumns(2, 30);
  f.out.BeginPage(1000, 800);
  {
    ResultBox box(f.store, nullptr);
    box.Block().m_base_stream = &f.out;
    group->PlaceContent(ctx, box);
    EXPECT_FALSE(box.m_flags & OverStack);
    CommitChild(box, 0, 0);
  }
  f.out.EndPage();
  ASSERT_EQ(f.out.pages[0].fills.size(), 4u);
  EXPECT_EQ(f.out.Find(0, 2)->x, 0);
  EXPECT_EQ(f.out.Find(0, 3)->x, 516);
  EXPECT_EQ(f.out.Find(0, 3)->y, 0);
  EXPECT_EQ(f.out.Find(0, 4)->y, 400);
}

TEST(Boxes, SizeCheckToleratesLessThanOnePercent) {
  struct Case {
    double height;
    bool forced;
    UInt32 flag;
  } cases[] = {{1000 * 1.005, false, PlacedOversize}, {1000 * 1.02, false, CouldNotPlace},
               {1000 * 1.02, true, PlacedOversize}, {900, false, 0}};
  for (const Case& c : cases) {
    PlacementFixture f;
    SimpleBox* model = f.doc.GetCurrentSection()->AddBox();
    model->fixed_height = static_cast<Fwips>(c.height);
    PaginationCtx ctx = f.Ctx();
    ctx.SetArea(0, 0, 1000, 1000);
    if (c.forced) ctx.SetState(Direction(eDownDir), PaginationCtx::eForceFirst);
    iMutableElement* box_el = model->AsMutable(nullptr, ctx);
    ResultBox box(f.store, nullptr);
    box_el->PlaceContent(ctx, box);
    EXPECT_EQ(box.m_flags & (PlacedOversize | CouldNotPlace), c.flag) << c.height;
    if (c.flag == CouldNotPlace) {
      EXPECT_EQ(box.m_shortfall[1], static_cast<Int32>(c.height) - 1000);
    }
  }
}

TEST(Boxes, ContentSplitsAcrossPagesAndKeepTogetherMovesWhole) {
  for (bool keep : {false, true}) {
    SimpleFlowDocument doc;
    DocumentSection* s = doc.GetCurrentSection();
    AddFixedBox(*s, 300, 1);
    SimpleBox* outer = s->AddBox();
    outer->keep_together = keep;
    for (UInt32 i = 0; i < 5; ++i) AddFixedBox(*outer, 100, 10 + i);
    PaginationRun run;
    PaginateDoc(doc, run);
    ASSERT_TRUE(run.ok);
    ASSERT_EQ(run.out.pages.size(), 2u);
    if (keep) {
      EXPECT_EQ(run.out.Colors(0), std::vector<UInt32>{1});
      EXPECT_EQ(run.out.Colors(1), (std::vector<UInt32>{10, 11, 12, 13, 14}));
    } else {
      EXPECT_EQ(run.out.Colors(0), (std::vector<UInt32>{1, 10, 11, 12}));
      EXPECT_EQ(run.out.Colors(1), (std::vector<UInt32>{13, 14}));
      EXPECT_EQ(run.out.Find(1, 13)->y, 72 * kPt);
    }
  }
}

// ---- Rewinding -------------------------------------------------------------------------

TEST(Rewind, RewindToPageContinuesFromARecordedPage) {
  SimpleFlowDocument doc;
  for (UInt32 i = 1; i <= 9; ++i) AddFixedBox(*doc.GetCurrentSection(), 300, i);
  PageRecorder out;
  auto pagination = doc.CreatePagination(PaginationDescription(doc.GetDefaultSectionDescription()), out, nullptr);
  EXPECT_THROW(pagination->RewindToPage(1), LayoutException);
  pagination->EnableRewind();
  EXPECT_EQ(pagination->RewindToPage(4), 1);  // nothing recorded yet
  while (pagination->PaginateNextPage()) {
  }
  ASSERT_EQ(out.pages.size(), 5u);
  EXPECT_EQ(out.end_documents, 0);  // sent by Finish with a state record
  EXPECT_EQ(pagination->GetFirstUncachedPage(), 0);

  EXPECT_EQ(pagination->RewindToPage(2), 2);
  EXPECT_EQ(pagination->GetCurrentPageNum(), 2);
  ASSERT_TRUE(pagination->PaginateNextPage());
  EXPECT_EQ(out.Colors(5), out.Colors(1));
  while (pagination->PaginateNextPage()) {
  }
  EXPECT_EQ(out.pages.size(), 9u);
  EXPECT_EQ(out.Colors(8), std::vector<UInt32>{9});

  EXPECT_EQ(pagination->RewindToPage(99), 5);
  pagination->GetStateRecord()->Drop(5);
  EXPECT_EQ(pagination->RewindToPage(99), 4);
  EXPECT_EQ(pagination->GetFirstUncachedPage(), 4);
  try {
    pagination->RewindToPage(0);
    ADD_FAILURE();
  } catch (const LayoutException& e) {
    EXPECT_STREQ(e.GetMessage(), "Page numbers start from 1");
  }
  pagination->Finish();
  EXPECT_EQ(out.end_documents, 1);
}

TEST(Rewind, StateRecordGrowsAndCuts) {
  SimpleFlowDocument doc;
  PageRecorder out;
  SimplePagination p(doc, PaginationDescription(), out, nullptr);
  PaginationStateRecord record(p.GetContext());
  MutableSection* body = NewPooledElement<MutableSection>(p.GetContext(), nullptr, doc.GetCurrentSection());
  for (Int32 page = 1; page <= 5; ++page) record.Set(page, body);
  record.Set(3, nullptr);
  EXPECT_EQ(record.Count(), 2);
  EXPECT_TRUE(record.IsComplete());
  record.Set(7, body);
  EXPECT_EQ(record.Count(), 7);
  EXPECT_FALSE(record.IsComplete());
  EXPECT_FALSE(record.Has(3));
  EXPECT_TRUE(record.Has(7));
  EXPECT_THROW(record.Set(0, body), LayoutException);
  EXPECT_THROW(record.Get(4), LayoutException);
  EXPECT_THROW(record.Get(8), LayoutException);
}

TEST(Rewind, ChangedSectionDropsItsSnapshots) {
  SimpleFlowDocument doc;
  for (UInt32 i = 1; i <= 3; ++i) AddFixedBox(*doc.GetCurrentSection(), 600, i);
  DocumentSection* second = doc.AddBodySection();
  for (UInt32 i = 4; i <= 5; ++i) AddFixedBox(*second, 600, i);
  PageRecorder out;
  auto pagination = doc.CreatePagination(PaginationDescription(doc.GetDefaultSectionDescription()), out, nullptr);
  pagination->EnableRewind();
  while (pagination->PaginateNextPage()) {
  }
  ASSERT_EQ(out.pages.size(), 5u);
  pagination->OnSectionChanged(second);
  EXPECT_EQ(pagination->RewindToPage(5), 3);
  EXPECT_TRUE(pagination->AreReferencesStable());
}

}  // namespace

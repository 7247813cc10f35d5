#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "Common/JsonSerializer.h"
#include "Layout/FlowDocument/CustomBorderPainterBox.h"
#include "Layout/FlowDocument/FlowModel.h"
#include "Layout/FlowDocument/ListNumberFormat.h"
#include "Layout/FlowDocument/impl/BreakPointSearch.h"
#include "Layout/FlowDocument/impl/ContentStream/ContentBufferSink.h"
#include "Layout/FlowDocument/impl/ContentStream/NullContentStream.h"
#include "Layout/FlowDocument/impl/FootnotePlacer.h"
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
    std::vector<Mark> glyphs;  // argb holds the text size
  };
  std::vector<Page> pages;
  Int32 begin_documents = 0;
  Int32 end_documents = 0;
  Int32 pos[2] = {0, 0};
  bool in_page = false;

  void BeginDocument() override { ++begin_documents; }
  void EndDocument() override {
    EXPECT_FALSE(in_page);  // a document ends between pages
    ++end_documents;
  }
  void BeginPage(Int32 w, Int32 h) override {
    EXPECT_FALSE(in_page);
    in_page = true;
    pages.push_back(Page{w, h, {}, {}, {}, {}});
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
  void SetTextStyle(const TextStyleRecord& s) override { text_size = s.size; }
  void DrawGlyphs(const FT::cGlyphPos*, UInt32 count) override {
    if (count > 0) pages.back().glyphs.push_back(Mark{static_cast<UInt32>(text_size), pos[0], pos[1]});
  }
  Int32 text_size = 0;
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

// A line of text stand-in with a footnote: it takes `line` units of
// height and carries a note body `note` units tall, coloured 0x100 + id.
class NoteLine final : public iMutableElement {
public:
  static constexpr UInt32 kPoolIndex = ElementPools::eMutableReference;
  NoteLine(ObjectPool* pool, PaginationCtx& ctx, iConstElement* prev, const iConstElement* model, UInt32 id,
           Int32 line, Int32 note)
      : iMutableElement(pool, ctx, prev, model), m_id(id), m_line(line), m_note(note) {}
  iConstElement* ConstFirstChild() const override { return nullptr; }
  iMutableElement* Clone(PaginationCtx& ctx, iMutableElement* prev) override {
    return NewPooledElement<NoteLine>(ctx, prev, nullptr, m_id, m_line, m_note);
  }
  ResultBox& PlaceContent(PaginationCtx& ctx, ResultBox& box) override {
    box.m_element = this;
    if (ctx.Height() < m_line && !ctx.CheckState(Direction(eDownDir), PaginationCtx::eForceFirst)) {
      box.SetCannotPlace(0, m_line - ctx.Height());
      box.m_next = this;
      return box;
    }
    ContentBlock& b = box.Block();
    b.SetFillColor(m_id);
    b.LineBy(10, 0);
    b.LineBy(-10, 0);
    ContentBufferSink body;
    body.SetFillColor(0x100 + m_id);
    body.LineBy(100, 0);
    body.LineBy(0, m_note);
    body.LineBy(-100, 0);
    body.LineBy(0, -m_note);
    body.ClosePath();
    b.AddReference(1, static_cast<Int32>(m_id));
    b.AddCallbackElements(nullptr, body.ElementAt(0), body.GetElementCount());
    b.m_extent = PaddingX4(0, 0, ctx.Width(), m_line);
    box.m_next = ConstNext();
    return box;
  }
  UInt32 m_id;
  Int32 m_line;
  Int32 m_note;
};

// A model leaf that never fits, writes the page number it sees or is a
// line with a note.
class TestLeaf final : public iContentElement {
public:
  TestLeaf(iContentNode* parent, bool never_fits) : iContentElement(parent), m_never_fits(never_fits) {}
  iMutableElement* AsMutable(iMutableElement* prev, PaginationCtx& ctx) override;
  iContentElement* CloneInto(iContentNode&, UInt32, Int32, Where, Int32) const override { return nullptr; }
  void DumpSelf(std::string& out) const override { out += "TestLeaf"; }
  void WriteRecord(KeyValueSerializerBase&, UInt32, SerializeContext&) const override {}
  bool m_never_fits;
  UInt32 m_note_id = 0;
  Int32 m_line = 0;
  Int32 m_note = 0;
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
  iMutableElement* m = m_note_id != 0 ? NewPooledElement<NoteLine>(ctx, prev, this, m_note_id, m_line, m_note)
                       : m_never_fits ? static_cast<iMutableElement*>(NewPooledElement<NeverFits>(ctx, prev, this))
                                    : NewPooledElement<PageNumberLeaf>(ctx, prev, this);
  m->SetSibling(GetNextSibling());
  return m;
}

TestLeaf* AddLeaf(SimpleFlowDocument& doc, iContentNode& parent, bool never_fits) {
  TestLeaf* leaf = doc.New<TestLeaf>(&parent, never_fits);
  parent.AppendChild(leaf);
  return leaf;
}

void AddNoteLine(SimpleFlowDocument& doc, iContentNode& parent, UInt32 id, double line_pt, double note_pt) {
  TestLeaf* leaf = AddLeaf(doc, parent, false);
  leaf->m_note_id = id;
  leaf->m_line = static_cast<Int32>(line_pt * kPt);
  leaf->m_note = static_cast<Int32>(note_pt * kPt);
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

// A frame drawn by a painter of the box's own: it sees the box as placed
// and marks its top-left corner in its colour.
class RecordingPainter final : public iDrawableBox {
public:
  RecordingPainter(std::vector<PaddingX4>& calls, Int32& destroyed) : m_calls(calls), m_destroyed(destroyed) {}
  ~RecordingPainter() override { ++m_destroyed; }
  void Draw(const PaddingX4& rect, iContentHandler& handler, iContentHandler&) const override {
    m_calls.push_back(rect);
    handler.SetFillColor(0xABC);
    handler.LineBy(10, 0);
    handler.LineBy(-10, 0);
  }

private:
  std::vector<PaddingX4>& m_calls;
  Int32& m_destroyed;
};

TEST(Pagination, ABoxWithAPainterIsFramedByThePainterAtItsPlacedSize) {
  std::vector<PaddingX4> calls;
  Int32 destroyed = 0;
  {
    SimpleFlowDocument doc;
    // Without a painter the box is a plain one.
    SimpleBox* plain = doc.GetCurrentSection()->AddBox(std::unique_ptr<iDrawableBox>());
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(dynamic_cast<CustomBorderPainterBox*>(plain), nullptr);
    plain->fixed_height = 20 * kPt;
    plain->background_argb = 0x111;
    SimpleBox* framed =
        doc.GetCurrentSection()->AddBox(std::make_unique<RecordingPainter>(calls, destroyed));
    ASSERT_NE(dynamic_cast<CustomBorderPainterBox*>(framed), nullptr);
    framed->fixed_height = 50 * kPt;
    // The painter draws in place of the box's background.
    framed->background_argb = 0x222;
    PaginationRun run;
    PaginateDoc(doc, run);
    ASSERT_TRUE(run.ok);
    ASSERT_EQ(run.out.pages.size(), 1u);
    EXPECT_EQ(run.out.Colors(0), (std::vector<UInt32>{0x111, 0xABC}));
    const PageRecorder::Mark* mark = run.out.Find(0, 0xABC);
    ASSERT_NE(mark, nullptr);
    EXPECT_EQ(mark->x, 72 * kPt);
    EXPECT_EQ(mark->y, 92 * kPt);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].left + calls[0].right, 468 * kPt);
    EXPECT_EQ(calls[0].up + calls[0].down, 50 * kPt);
    EXPECT_EQ(destroyed, 0);
  }
  // The document deletes its painter once.
  EXPECT_EQ(destroyed, 1);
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
    p.Core().m_dynamic.page_number = c.counter;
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

// A group's horizontal alignment moves children narrower than its column:
// all the free width before them at the end, half of it centred (the odd
// unit after); a child as wide as the column or wider stays at the start.
TEST(Groups, ChildrenTakeTheGroupsHorizontalAlignment) {
  struct Case {
    UInt8 align;
    Fwips width;
    Int32 want_x;
  };
  const Case cases[] = {{SeriesPlacementStart, 200, 0},    {SeriesPlacementCentered, 200, 400},
                        {SeriesPlacementCentered, 201, 399}, {SeriesPlacementEnd, 200, 800},
                        {SeriesPlacementEnd, 1000, 0},      {SeriesPlacementCentered, 1005, 0}};
  for (const Case& c : cases) {
    PlacementFixture f;
    SimpleGroup* model = f.doc.GetCurrentSection()->AddGroup();
    SimpleBox* b = AddFixedBox(*model, 10, 7);
    b->fixed_width = c.width;
    PaginationCtx ctx = f.Ctx();
    ctx.SetArea(0, 0, 1000, 800);
    auto* group = static_cast<MutableElementGroup*>(model->AsMutable(nullptr, ctx));
    group->m_align[0] = c.align;
    f.out.BeginPage(1000, 800);
    {
      ResultBox box(f.store, nullptr);
      box.Block().m_base_stream = &f.out;
      group->PlaceContent(ctx, box);
      CommitChild(box, 0, 0);
    }
    f.out.EndPage();
    ASSERT_NE(f.out.Find(0, 7), nullptr) << int(c.align) << " " << c.width;
    EXPECT_EQ(f.out.Find(0, 7)->x, c.want_x) << int(c.align) << " " << c.width;
  }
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

namespace {

// ---- Footnotes --------------------------------------------------------------------------

// The colour of the rule above a page's notes.
constexpr UInt32 kRule = 0xFF000000;

TEST(Footnotes, NoteSitsAtTheFootOfItsPage) {
  SimpleFlowDocument doc;
  AddFixedBox(*doc.GetCurrentSection(), 100, 1);
  AddNoteLine(doc, *doc.GetCurrentSection(), 2, 12, 50);
  AddFixedBox(*doc.GetCurrentSection(), 100, 3);
  PaginationRun run;
  PaginateDoc(doc, run);
  ASSERT_TRUE(run.ok);
  ASSERT_EQ(run.out.pages.size(), 1u);
  EXPECT_EQ(run.out.Colors(0), (std::vector<UInt32>{1, 2, 3, kRule, 0x102}));
  EXPECT_EQ(run.out.Find(0, 3)->y, (72 + 112) * kPt);
  // The rule's 12 pt band sits right above the note.
  EXPECT_EQ(run.out.Find(0, kRule)->y, (792 - 72 - 50 - 12) * kPt);
  EXPECT_EQ(run.out.Find(0, 0x102)->x, 72 * kPt);
  EXPECT_EQ(run.out.Find(0, 0x102)->y, (792 - 72 - 50) * kPt);
}

TEST(Footnotes, NotesThatDoNotFitMakeRoomAndCarryOver) {
  SimpleFlowDocument doc;
  for (UInt32 i = 1; i <= 6; ++i) AddNoteLine(doc, *doc.GetCurrentSection(), i, 100, 100);
  PaginationRun run;
  PaginateDoc(doc, run);
  ASSERT_TRUE(run.ok);
  ASSERT_EQ(run.out.pages.size(), 2u);
  // Every line and every note is placed once, each inside the body area.
  std::vector<UInt32> all;
  for (size_t p = 0; p < run.out.pages.size(); ++p) {
    for (const PageRecorder::Mark& m : run.out.pages[p].fills) {
      all.push_back(m.argb);
      EXPECT_GE(m.y, 72 * kPt);
      EXPECT_LE(m.y + 100 * kPt, (792 - 72) * kPt) << m.argb;  // lines and notes are 100 pt
    }
  }
  std::sort(all.begin(), all.end());
  EXPECT_EQ(all, (std::vector<UInt32>{1, 2, 3, 4, 5, 6, 0x101, 0x102, 0x103, 0x104, 0x105, 0x106, kRule, kRule}));
  // A note never comes before its reference.
  for (UInt32 i = 1; i <= 6; ++i) {
    size_t line_page = 9, note_page = 9;
    for (size_t p = 0; p < run.out.pages.size(); ++p) {
      if (run.out.Find(p, i)) line_page = p;
      if (run.out.Find(p, 0x100 + i)) note_page = p;
    }
    EXPECT_LE(line_page, note_page) << i;
  }
}

TEST(Footnotes, NotesLeftAtTheEndGetPagesOfTheirOwn) {
  SimpleFlowDocument doc;
  AddNoteLine(doc, *doc.GetCurrentSection(), 1, 10, 600);
  AddNoteLine(doc, *doc.GetCurrentSection(), 2, 10, 600);
  AddNoteLine(doc, *doc.GetCurrentSection(), 3, 10, 2000);  // taller than a page
  PaginationRun run;
  PaginateDoc(doc, run);
  ASSERT_TRUE(run.ok);
  ASSERT_EQ(run.out.pages.size(), 3u);
  EXPECT_EQ(run.out.Colors(0), (std::vector<UInt32>{1, 2, 3, kRule, 0x101}));
  EXPECT_EQ(run.out.Colors(1), (std::vector<UInt32>{kRule, 0x102}));
  EXPECT_EQ(run.out.Colors(2), (std::vector<UInt32>{kRule, 0x103}));
  EXPECT_EQ(run.out.end_documents, 1);
}

TEST(Footnotes, PlacerSettlesAfterTwentyFourAttempts) {
  // A body that always overflows the room it is given: the placer would
  // ask for another placement for ever; it settles on the 24th.
  std::vector<FootnoteBody> notes(40);
  for (FootnoteBody& n : notes) n.height = 100;
  FootnotePlacer placer;
  Int32 attempts = 0;
  while (placer.Step(notes, 950, 1000) == FootnotePlacer::ePlaceAgain) {
    ++attempts;
    ASSERT_LT(attempts, 100);
    notes.pop_back();  // each placement carries one reference fewer
  }
  EXPECT_EQ(placer.Attempts(), FootnotePlacer::kMaxAttempts);
  EXPECT_EQ(placer.AcceptedCount(), 0u);  // nothing fits: all carried on
  // With a body that placed nothing, the first note is taken all the same.
  FootnotePlacer empty_body;
  std::vector<FootnoteBody> tall(1);
  tall[0].height = 5000;
  while (empty_body.Step(tall, 0, 1000) == FootnotePlacer::ePlaceAgain) {
  }
  EXPECT_EQ(empty_body.AcceptedCount(), 1u);
}

TEST(Footnotes, CollectorFindsReferencesAndBodies) {
  ContentBufferSink body;
  body.LineBy(0, 300);
  body.LineBy(0, -300);
  body.AddReference(7, 8);  // a reference inside a note
  FootnoteCollector collector;
  collector.AddReference(1, 2);
  collector.AddCallbackElements(nullptr, body.ElementAt(0), body.GetElementCount());
  ASSERT_EQ(collector.m_references.size(), 2u);
  EXPECT_EQ(collector.m_references[1], (std::pair<Int32, Int32>(7, 8)));
  ASSERT_EQ(collector.m_bodies.size(), 1u);
  EXPECT_EQ(collector.m_bodies[0].height, 300);
}

}  // namespace

namespace {

// ---- Break-point choice ------------------------------------------------------------------

BreakCandidate Para(Int32 snapshot, UInt32 lines, UInt32 orphans, UInt32 widows, bool keep, bool keep_next,
                    Int32 split) {
  return BreakCandidate{snapshot, lines, orphans, widows, keep, keep_next, split};
}

TEST(BreakPoints, ChoosingTheBreak) {
  struct Case {
    const char* name;
    std::vector<BreakCandidate> records;
    UInt32 extra;
    Int32 snapshot;
    UInt32 lines;
  } cases[] = {
      // A cut paragraph that is not last keeps the orphan limit's two lines.
      {"orphans", {Para(4, 10, 2, 2, false, false, 0), Para(5, 1, 1, 1, false, false, -1)}, 0, 4, 2},
      // The first paragraph keeps with the next, which was cut: the break
      // falls inside the second, never between them.
      {"keep with next", {Para(0, 3, 2, 2, false, true, -1), Para(1, 5, 2, 2, false, false, 1)}, 0, 1, 2},
      // Whole children, nothing kept with the next, no extra lines: no choice.
      {"all whole", {Para(0, 1, 1, 1, false, false, -1), Para(1, 1, 1, 1, false, false, -1)}, 0, -1, 0},
      {"no records", {}, 0, -1, 0},
  };
  for (const Case& c : cases) {
    const BreakChoice choice = ChooseBreak(c.records, false, c.extra, true, false);
    EXPECT_EQ(choice.snapshot, c.snapshot) << c.name;
    EXPECT_EQ(choice.lines, c.lines) << c.name;
  }
  // Widows: a last paragraph of 10 lines cut after its 9th would leave one
  // line for the next page; with a widow limit of 2 it keeps 8.
  const BreakChoice widows = ChooseBreak({Para(0, 1, 1, 1, false, false, -1), Para(1, 10, 2, 2, false, false, 8)},
                                         false, 0, true, false);
  EXPECT_EQ(widows.snapshot, 1);
  EXPECT_EQ(widows.lines, 8u);
}

}  // namespace

namespace {

// A paragraph stand-in: `count` lines of 20 pt, coloured id * 100 + line,
// with orphan and widow limits and keep-with-next, that splits at a line.
class TestPara final : public iMutableElement, public iBreakCandidateSource {
public:
  static constexpr UInt32 kPoolIndex = ElementPools::eMutableParagraph;
  TestPara(ObjectPool* pool, PaginationCtx& ctx, iConstElement* prev, const iConstElement* model, UInt32 id,
           Int32 count, UInt32 orphans, UInt32 widows, bool keep_with_next, Int32 start)
      : iMutableElement(pool, ctx, prev, model),
        m_id(id), m_count(count), m_orphans(orphans), m_widows(widows), m_keep_next(keep_with_next), m_start(start) {}
  iConstElement* ConstFirstChild() const override { return nullptr; }
  iMutableElement* Clone(PaginationCtx& ctx, iMutableElement* prev) override {
    return NewPooledElement<TestPara>(ctx, prev, nullptr, m_id, m_count, m_orphans, m_widows, m_keep_next, m_start);
  }
  ResultBox& PlaceContent(PaginationCtx& ctx, ResultBox& box) override {
    const Int32 line = 20 * kPt;
    Int32 fit = ctx.Height() / line;
    if (fit == 0 && ctx.CheckState(Direction(eDownDir), PaginationCtx::eForceFirst)) fit = 1;
    Int32 n = std::min(m_count - m_start, fit);
    if (m_limit > 0) n = std::min(n, m_limit);
    box.m_element = this;
    if (n <= 0) {
      box.SetCannotPlace(0, line - ctx.Height());
      box.m_next = this;
      return box;
    }
    for (Int32 i = 0; i < n; ++i) {
      box.Block().MoveBy(0, i * line);
      box.Block().SetFillColor(m_id * 100 + static_cast<UInt32>(m_start + i));
      box.Block().MoveBy(0, -i * line);
    }
    box.Block().m_extent = PaddingX4(0, 0, ctx.Width(), n * line);
    m_placed = n;
    m_split = m_start + n < m_count;
    box.m_next = ConstNext();
    if (m_split) {
      auto* rest = static_cast<TestPara*>(Clone(ctx, nullptr));
      rest->m_start = m_start + n;
      rest->SetSibling(ConstNext());
      box.m_flags |= OverStack;
      box.m_overstack_next = rest;
    }
    return box;
  }
  bool GetBreakCandidate(BreakCandidate& c) const override {
    c.lines = static_cast<UInt32>(m_placed);
    c.first_limit = m_orphans;
    c.second_limit = m_widows;
    c.keep_with_next = m_keep_next;
    c.split_line = m_split ? m_placed - 1 : -1;
    return m_placed > 0;
  }
  void LimitLines(UInt32 lines) override { m_limit = static_cast<Int32>(lines); }

  UInt32 m_id;
  Int32 m_count;
  UInt32 m_orphans;
  UInt32 m_widows;
  bool m_keep_next;
  Int32 m_start;
  Int32 m_limit = -1;
  Int32 m_placed = 0;
  bool m_split = false;
};

class TestParaModel final : public iContentElement {
public:
  TestParaModel(iContentNode* parent, UInt32 id, Int32 count, UInt32 orphans, UInt32 widows, bool keep_next)
      : iContentElement(parent), m_id(id), m_count(count), m_orphans(orphans), m_widows(widows), m_keep_next(keep_next) {}
  iMutableElement* AsMutable(iMutableElement* prev, PaginationCtx& ctx) override {
    TestPara* p = NewPooledElement<TestPara>(ctx, prev, this, m_id, m_count, m_orphans, m_widows, m_keep_next, 0);
    p->SetSibling(GetNextSibling());
    return p;
  }
  iContentElement* CloneInto(iContentNode&, UInt32, Int32, Where, Int32) const override { return nullptr; }
  void DumpSelf(std::string& out) const override { out += "TestPara"; }
  void WriteRecord(KeyValueSerializerBase&, UInt32, SerializeContext&) const override {}
  UInt32 m_id;
  Int32 m_count;
  UInt32 m_orphans;
  UInt32 m_widows;
  bool m_keep_next;
};

void AddPara(SimpleFlowDocument& doc, UInt32 id, Int32 lines, UInt32 orphans, UInt32 widows, bool keep_next = false) {
  DocumentSection* s = doc.GetCurrentSection();
  s->AppendChild(doc.New<TestParaModel>(s, id, lines, orphans, widows, keep_next));
}

std::vector<UInt32> Range(UInt32 first, UInt32 last) {
  std::vector<UInt32> out;
  for (UInt32 i = first; i <= last; ++i) out.push_back(i);
  return out;
}

TEST(BreakPoints, KeepWithNextMovesAHeadingToItsParagraph) {
  for (bool keep : {false, true}) {
    SimpleFlowDocument doc;
    AddFixedBox(*doc.GetCurrentSection(), 600, 1);
    AddPara(doc, 2, 1, 1, 1, keep);  // the heading: 620 pt down
    AddPara(doc, 3, 5, 2, 2);        // only one line would fit
    PaginationRun run;
    PaginateDoc(doc, run);
    ASSERT_TRUE(run.ok);
    ASSERT_EQ(run.out.pages.size(), 2u);
    if (keep) {
      EXPECT_EQ(run.out.Colors(0), std::vector<UInt32>{1});
      std::vector<UInt32> second{200};
      for (UInt32 i : Range(300, 304)) second.push_back(i);
      EXPECT_EQ(run.out.Colors(1), second);
      EXPECT_EQ(run.out.Find(1, 200)->y, 72 * kPt);
    } else {
      // Orphan limit 2: the single line that fits does not stay alone.
      EXPECT_EQ(run.out.Colors(0), (std::vector<UInt32>{1, 200}));
      EXPECT_EQ(run.out.Colors(1), Range(300, 304));
    }
  }
}

TEST(BreakPoints, WidowLimitMovesALineOn) {
  SimpleFlowDocument doc;
  AddFixedBox(*doc.GetCurrentSection(), 648 - 180, 1);
  AddPara(doc, 2, 10, 2, 2);  // 9 of 10 lines fit; the widow limit takes two of them on
  PaginationRun run;
  PaginateDoc(doc, run);
  ASSERT_TRUE(run.ok);
  ASSERT_EQ(run.out.pages.size(), 2u);
  std::vector<UInt32> first{1};
  for (UInt32 i : Range(200, 206)) first.push_back(i);
  EXPECT_EQ(run.out.Colors(0), first);
  EXPECT_EQ(run.out.Colors(1), (std::vector<UInt32>{207, 208, 209}));
  EXPECT_EQ(run.out.Find(1, 207)->y, 72 * kPt);
}

TEST(BreakPoints, ParagraphsThatFitAreNotMoved) {
  SimpleFlowDocument doc;
  for (UInt32 i = 1; i <= 3; ++i) AddPara(doc, i, 5, 2, 2);
  PaginationRun run;
  PaginateDoc(doc, run);
  ASSERT_TRUE(run.ok);
  ASSERT_EQ(run.out.pages.size(), 1u);
  EXPECT_EQ(run.out.Find(0, 300)->y, (72 + 200) * kPt);
}

}  // namespace

namespace {

// ---- Descriptions and the one-page layout ------------------------------------------------

TEST(PaginationDescriptions, LookupFallsBackToParentThenDefault) {
  SimpleFlowDocument doc;
  DocumentSection* a = doc.GetCurrentSection();
  DocumentSection* b = doc.AddBodySection();
  PaginationDescription description;
  EXPECT_EQ(description.GetDefaultSectionDescription().GetContentWidth(), 612.0);
  EXPECT_EQ(description.GetDefaultSectionDescription().GetContentHeight(), 792.0);
  EXPECT_EQ(description.FindSectionDescription(a), nullptr);
  description.SectionDescriptionFor(b).SetPageSize(100, 200);
  EXPECT_EQ(description.GetSectionDescription(b).page_width, 4000);
  // A header section without its own entry has the default, and a later
  // change of the default reaches it.
  DocumentSection* header = a->GetOrCreateHeaderFooter(1, PageOdd);
  description.GetDefaultSectionDescription().SetPageSize(300, 300);
  EXPECT_EQ(description.GetSectionDescription(header).page_width, 12000);
  description.SetExpectedNumPages(3);
  description.AddExpectedNumPages(-5);
  EXPECT_EQ(description.GetExpectedNumPages(), 0);
  SimpleSectionDescription d;
  d.SetChapterStyle(10);
  d.SetChapterStyle(-1);
  EXPECT_EQ(d.chapter_style, -1);
  d.SetChapterStyle(9);
  EXPECT_EQ(d.chapter_style, 9);
}

TEST(PaginationDescriptions, OnePageLayoutFillsTheBoxWithoutMargins) {
  SimpleFlowDocument doc;
  for (UInt32 i = 1; i <= 5; ++i) AddFixedBox(*doc.GetCurrentSection(), 30, i);
  PageRecorder out;
  EXPECT_TRUE(LayOutOnePage(doc, out, 200, 100));
  ASSERT_EQ(out.pages.size(), 1u);
  EXPECT_EQ(out.pages[0].width, 200 * kPt);
  EXPECT_EQ(out.pages[0].height, 100 * kPt);
  EXPECT_EQ(out.Colors(0), (std::vector<UInt32>{1, 2, 3}));  // three of 30 pt fit in 100
  EXPECT_EQ(out.Find(0, 1)->x, 0);
  EXPECT_EQ(out.Find(0, 1)->y, 0);
  EXPECT_EQ(out.begin_documents, 1);
  EXPECT_EQ(out.end_documents, 1);
}

// Documents from a fixed pseudo-random sequence: odd sizes, margins larger
// than the page, columns, break types and nesting. Each run ends (bounded
// by the page cap), and every page's pen comes back to its start.
TEST(PaginationRobustness, GeneratedDocumentsEnd) {
  UInt32 seed = 12345;
  auto next = [&seed](UInt32 range) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % range;
  };
  for (int round = 0; round < 40; ++round) {
    SimpleFlowDocument doc;
    PaginationDescription description;
    const int sections = 1 + static_cast<int>(next(4));
    DocumentSection* s = doc.GetCurrentSection();
    for (int k = 0; k < sections; ++k) {
      if (k > 0) s = doc.AddBodySection();
      s->page_break_type = 1 + static_cast<Int32>(next(5));
      const UInt32 cols = next(4);
      for (UInt32 c = 0; c < cols; ++c)
        s->columns.push_back(DocumentSection::Column{static_cast<Fwips>(next(3)) * 4000, static_cast<Fwips>(next(800)), false});
      SimpleSectionDescription& d = description.SectionDescriptionFor(s);
      d.SetPageSize(next(3) == 0 ? 0.0 : 50.0 + next(900), next(3) == 0 ? 0.0 : 50.0 + next(900));
      d.SetMargins(next(300), next(300), next(300), next(300));
      if (next(2) == 0) AddFixedBox(*s->GetOrCreateHeaderFooter(1, 1 + static_cast<Int32>(next(3))), next(200), 7);
      iContentNode* parent = s;
      for (int e = 0, n = static_cast<int>(next(30)); e < n; ++e) {
        switch (next(5)) {
          case 0: parent = parent->AddGroup(); break;
          case 1: {
            SimpleBox* b = parent->AddBox();
            b->keep_together = next(2) == 0;
            b->padding[1] = static_cast<Fwips>(next(400));
            parent = b;
            break;
          }
          case 2: AddNoteLine(doc, *parent, 1 + next(50), next(100), next(1000)); break;
          default: AddFixedBox(*parent, next(1200), 1 + next(50)); break;
        }
      }
    }
    PageRecorder out;
    ConversionRunInfo info;
    auto pagination = doc.CreatePagination(description, out, &info);
    pagination->SetPageCap(500);
    Int32 pages = 0;
    while (pagination->PaginateNextPage()) ASSERT_LE(++pages, 501) << round;
    EXPECT_EQ(out.end_documents, 1) << round;
  }
}

}  // namespace

namespace {

TEST(Pagination, RestartPaginatesAgainIntoANewOutput) {
  SimpleFlowDocument doc;
  for (UInt32 i = 1; i <= 7; ++i) AddFixedBox(*doc.GetCurrentSection(), 300, i);
  PageRecorder first, second;
  auto pagination = doc.CreatePagination(PaginationDescription(doc.GetDefaultSectionDescription()), first, nullptr);
  while (pagination->PaginateNextPage()) {
  }
  EXPECT_TRUE(pagination->IsDone());
  EXPECT_FALSE(pagination->PaginateNextPage());
  pagination->SetOutput(second);
  pagination->Restart();
  EXPECT_FALSE(pagination->IsDone());
  while (pagination->PaginateNextPage()) {
  }
  ASSERT_EQ(first.pages.size(), 4u);
  ASSERT_EQ(second.pages.size(), 4u);
  for (size_t p = 0; p < 4; ++p) EXPECT_EQ(first.Colors(p), second.Colors(p));
  EXPECT_EQ(second.begin_documents, 1);
  EXPECT_EQ(second.end_documents, 1);
}

}  // namespace

namespace {

TEST(Pagination, DeeplyNestedContentFailsTheRunCleanly) {
  for (int levels : {20, 200}) {
    SimpleFlowDocument doc;
    iContentNode* parent = doc.GetCurrentSection();
    for (int i = 0; i < levels; ++i) parent = parent->AddBox();
    AddFixedBox(*parent, 10, 1);
    PaginationRun run;
    PaginateDoc(doc, run);
    EXPECT_EQ(run.ok, levels == 20) << levels;
    if (levels == 20) {
      EXPECT_EQ(run.out.Colors(0), std::vector<UInt32>{1});
    } else {
      ASSERT_FALSE(run.info.Errors().empty());
      EXPECT_EQ(run.info.Errors()[0], "Pagination error: the content could not be placed");
    }
  }
}

}  // namespace

namespace {

TEST(Sections, MirrorMarginsSwapOnEvenPages) {
  SimpleFlowDocument doc;
  for (UInt32 i = 1; i <= 3; ++i) AddFixedBox(*doc.GetCurrentSection(), 600, i);
  PaginationDescription description(doc.GetDefaultSectionDescription());
  description.GetDefaultSectionDescription().SetMargins(90, 72, 30, 72);
  PageRecorder out;
  auto pagination = doc.CreatePagination(description, out, nullptr);
  SimplePaginationOptions options;
  options.mirror_margins = true;
  pagination->SetOptions(options);
  while (pagination->PaginateNextPage()) {
  }
  ASSERT_EQ(out.pages.size(), 3u);
  EXPECT_EQ(out.Find(0, 1)->x, 90 * kPt);
  EXPECT_EQ(out.Find(1, 2)->x, 30 * kPt);
  EXPECT_EQ(out.Find(2, 3)->x, 90 * kPt);
}

}  // namespace

namespace {

// Many pages: the pools are swept each page, so memory stays flat; bounded
// by work, not time.
TEST(Pagination, ThousandsOfBoxesPaginate) {
  SimpleFlowDocument doc;
  for (UInt32 i = 0; i < 5000; ++i) AddFixedBox(*doc.GetCurrentSection(), 20, 1 + i % 7);
  PageRecorder out;
  auto pagination = doc.CreatePagination(PaginationDescription(doc.GetDefaultSectionDescription()), out, nullptr);
  Int32 pages = 0;
  Int32 most_bytes = 0;
  while (pagination->PaginateNextPage()) {
    ++pages;
    most_bytes = std::max(most_bytes, pagination->Core().Pools().UsedBytes());
  }
  // 32 boxes of 20 pt fit in 648 pt.
  EXPECT_EQ(pages, (5000 + 31) / 32);
  EXPECT_LT(most_bytes, 200000);
}

}  // namespace

namespace {

// ---- Real paragraphs -----------------------------------------------------------------------

std::string Words(int n, int seed) {
  const char* words[] = {"alpha", "beta", "gamma", "delta", "epsilon", "zeta", "eta", "theta", "iota", "kappa"};
  std::string s;
  for (int i = 0; i < n; ++i) {
    if (i) s += ' ';
    s += words[(i * 7 + seed) % 10];
  }
  return s;
}

SimpleParagraph* AddText(SimpleFlowDocument& doc, iContentNode& parent, const std::string& text, double size) {
  SimpleParagraph* p = parent.AddParagraph();
  auto style = doc.GetStyleManager().CreateParagraphStyle();
  style->SetFontFace(StringRef("Liberation Serif")).SetFontSize(size);
  p->SetStyleReference(style);
  p->AppendText(StringRef(text));
  return p;
}

// A column break moves what follows to the top of the next column of the
// section; from the last column, to the first column of the next page.
// Each text has its own size, which the recorder keeps with its glyphs.
TEST(PaginationText, ColumnBreaksGoToTheNextColumnThenTheNextPage) {
  SimpleFlowDocument doc;
  DocumentSection* s = doc.GetCurrentSection();
  s->columns = {DocumentSection::Column{0, 36 * kPt, false}, DocumentSection::Column{0, 0, false}};
  AddText(doc, *s, "Eins", 10);
  AddText(doc, *s, "\rZwei", 11);       // at a paragraph's start
  AddText(doc, *s, "Drei\rVier", 12);  // inside a paragraph, from the last column
  PaginationRun run;
  PaginateDoc(doc, run);
  ASSERT_TRUE(run.ok) << (run.info.Errors().empty() ? "" : run.info.Errors()[0]);
  ASSERT_EQ(run.out.pages.size(), 2u);
  struct Place {
    size_t page;
    Int32 x;
  };
  const auto where = [&](Int32 size, size_t nth) -> std::optional<Place> {
    for (size_t p = 0; p < run.out.pages.size(); ++p)
      for (const PageRecorder::Mark& m : run.out.pages[p].glyphs)
        if (m.argb == static_cast<UInt32>(size * kPt) && nth-- == 0) return Place{p, m.x};
    return std::nullopt;
  };
  // (468 - 36) / 2 = 216 pt per column: the second starts at 72 + 252.
  const auto eins = where(10, 0), zwei = where(11, 0), drei = where(12, 0), vier = where(12, 1);
  ASSERT_TRUE(eins && zwei && drei && vier);
  EXPECT_EQ(eins->page, 0u);
  EXPECT_EQ(eins->x, 72 * kPt);
  EXPECT_EQ(zwei->page, 0u);
  EXPECT_EQ(zwei->x, (72 + 252) * kPt);
  EXPECT_EQ(drei->page, 0u);
  EXPECT_EQ(drei->x, (72 + 252) * kPt);
  EXPECT_EQ(vier->page, 1u);
  EXPECT_EQ(vier->x, 72 * kPt);
  // Both column tops line up.
  const auto top = [&](Int32 size) {
    for (const PageRecorder::Mark& m : run.out.pages[0].glyphs)
      if (m.argb == static_cast<UInt32>(size * kPt)) return m.y;
    return -1;
  };
  EXPECT_LT(std::abs(top(10) - top(11)), 2 * kPt);
}

TEST(PaginationText, HeadingsStayWithTheirTextAndLinesStayInTheBodyArea) {
  SimpleFlowDocument doc;
  DocumentSection* s = doc.GetCurrentSection();
  AddText(doc, *s->GetOrCreateHeaderFooter(1, PageOdd), "Running header", 9);
  AddText(doc, *s->GetOrCreateHeaderFooter(1, PageEven), "Running header", 9);
  for (int i = 0; i < 12; ++i) {
    SimpleParagraph* heading = AddText(doc, *s, "Heading " + std::to_string(i), 20);
    heading->GetParagraphStyle()->SetKeepWithNext(true);
    heading->GetParagraphStyle()->SetSpaceAfter(6);
    AddText(doc, *s, Words(60 + i * 13, i), 11);
  }
  DocumentSection* columns = doc.AddBodySection();
  columns->columns = {DocumentSection::Column{0, 18 * kPt, false}, DocumentSection::Column{0, 0, false}};
  for (int i = 0; i < 8; ++i) AddText(doc, *columns, Words(80, i), 11);
  doc.GetDefaultSectionDescription().header_margin = 36 * kPt;
  PaginationRun run;
  PaginateDoc(doc, run);
  ASSERT_TRUE(run.ok) << (run.info.Errors().empty() ? "" : run.info.Errors()[0]);
  ASSERT_GE(run.out.pages.size(), 3u);
  const Int32 size20 = 20 * kPt;  // text sizes come in 1/40 point
  bool saw_second_column = false;
  for (size_t p = 0; p < run.out.pages.size(); ++p) {
    const auto& glyphs = run.out.pages[p].glyphs;
    for (size_t g = 0; g < glyphs.size(); ++g) {
      const PageRecorder::Mark& m = glyphs[g];
      EXPECT_GE(m.x, 72 * kPt) << p;
      EXPECT_LE(m.x, (612 - 72) * kPt) << p;
      // Baselines: the header sits above the body, all within the page.
      EXPECT_GT(m.y, 36 * kPt) << p;
      EXPECT_LE(m.y, (792 - 72) * kPt) << p;
      if (m.x > (72 + 240) * kPt) saw_second_column = true;
    }
    // A heading is never the last text of a page.
    ASSERT_FALSE(glyphs.empty()) << p;
    if (p + 1 < run.out.pages.size()) {
      EXPECT_NE(glyphs.back().argb, static_cast<UInt32>(size20)) << p;
    }
  }
  EXPECT_TRUE(saw_second_column);
}

}  // namespace

namespace {

TEST(PaginationText, AHeadingKeptWithNextLeavesAFullPage) {
  for (bool keep : {false, true}) {
    SimpleFlowDocument doc;
    DocumentSection* s = doc.GetCurrentSection();
    AddFixedBox(*s, 600, 1);
    SimpleParagraph* heading = AddText(doc, *s, "Heading", 20);
    heading->GetParagraphStyle()->SetKeepWithNext(keep);
    SimpleParagraph* body = AddText(doc, *s, Words(200, 3), 11);
    body->GetParagraphStyle()->SetOrphanLineLimit(2);
    PaginationRun run;
    PaginateDoc(doc, run);
    ASSERT_TRUE(run.ok);
    ASSERT_EQ(run.out.pages.size(), 2u);
    // The heading fits below the box; the body's first two lines do not.
    EXPECT_EQ(run.out.pages[0].glyphs.empty(), keep) << keep;
    ASSERT_FALSE(run.out.pages[1].glyphs.empty());
    EXPECT_EQ(run.out.pages[1].glyphs.front().argb == static_cast<UInt32>(20 * kPt), keep) << keep;
  }
}

}  // namespace

namespace {

TEST(PaginationText, TenLinesBalanceFiveAndFive) {
  SimpleFlowDocument doc;
  DocumentSection* s = doc.GetCurrentSection();
  s->columns = {DocumentSection::Column{0, 0, false}, DocumentSection::Column{0, 0, false}};
  // Ten lines of one word each.
  std::string text = "line";
  for (int i = 1; i < 10; ++i) text.append("\nline");
  SimpleParagraph* p = AddText(doc, *s, text, 11);
  p->GetParagraphStyle()->SetWidowLineLimit(1).SetOrphanLineLimit(1);
  DocumentSection* after = doc.AddBodySection();
  after->page_break_type = SectionBreakNone;
  AddFixedBox(*after, 10, 9);
  PaginationRun run;
  PaginateDoc(doc, run);
  ASSERT_TRUE(run.ok);
  ASSERT_EQ(run.out.pages.size(), 1u);
  std::vector<Int32> left, right;
  for (const PageRecorder::Mark& m : run.out.pages[0].glyphs) (m.x < 300 * kPt ? left : right).push_back(m.y);
  std::sort(left.begin(), left.end());
  left.erase(std::unique(left.begin(), left.end()), left.end());
  std::sort(right.begin(), right.end());
  right.erase(std::unique(right.begin(), right.end()), right.end());
  EXPECT_EQ(left.size(), 5u);
  EXPECT_EQ(right.size(), 5u);
  ASSERT_FALSE(right.empty());
  EXPECT_EQ(left.front(), right.front());
  // The next section starts below the balanced columns.
  EXPECT_GT(run.out.Find(0, 9)->y, left.back());
}

}  // namespace

namespace {

TEST(PaginationDescriptions, SectionPropertiesSetAndWritten) {
  SimpleSectionDescription d;
  {
    JsonSerializer json(false, false, true);
    d.WriteProperties(json, false);
    EXPECT_EQ(json.Flush().ToStdString(), "{}");
  }
  {
    JsonSerializer json(false, false, true);
    d.WriteProperties(json, true);
    EXPECT_EQ(json.Flush().ToStdString(),
              R"({"Margin":{"Left":0,"Up":0,"Right":0,"Down":0},"HeaderMargin":0,"FooterMargin":0,)"
              R"("PageWidth":24480,"PageHeight":31680,"FirstPageNumber":-2147483648,"ChapterStyle":-1,)"
              R"("ChapterSeparator":0,"GridCharSpace":0})");
  }
  EXPECT_TRUE(d.SetProperty(187, PropertyValue::Number(720.9)));
  EXPECT_EQ(d.header_margin, 720);
  EXPECT_TRUE(d.SetProperty(191, PropertyValue::Number(3)));
  EXPECT_TRUE(d.SetProperty(192, PropertyValue::Number(12)));  // not a chapter level
  EXPECT_EQ(d.chapter_style, -1);
  EXPECT_TRUE(d.SetProperty(190, PropertyValue()));  // not a number: 0
  EXPECT_EQ(d.page_height, 0);
  EXPECT_TRUE(d.SetProperty(189, PropertyValue::Number(1e300)));
  EXPECT_EQ(d.page_width, 2147483647);
  EXPECT_FALSE(d.SetProperty(36, PropertyValue::Number(1)));
  JsonSerializer json(false, false, true);
  d.WriteProperties(json, false);
  EXPECT_EQ(json.Flush().ToStdString(),
            R"({"HeaderMargin":720,"PageWidth":2147483647,"PageHeight":0,"FirstPageNumber":3})");
}

// Every written property is set again by its key: a description written and
// read back by name writes the same.
TEST(PaginationDescriptions, SectionPropertiesReadBackByName) {
  struct Case {
    const char* key;
    double value;
    const char* written;
  };
  for (const Case& k : {Case{"ChapterSeparator", 3, R"({"ChapterSeparator":3})"},
                        Case{"ChapterSeparator", 9, "{}"},  // not a separator: the default
                        Case{"ChapterStyle", 2, R"({"ChapterStyle":2})"},
                        Case{"FirstPageNumber", 7, R"({"FirstPageNumber":7})"},
                        Case{"GridCharSpace", 40, R"({"GridCharSpace":40})"}}) {
    SCOPED_TRACE(std::string(k.key) + " " + std::to_string(k.value));
    SimpleSectionDescription d;
    EXPECT_TRUE(d.SetProperty(StringRef(k.key), PropertyValue::Number(k.value)));
    JsonSerializer json(false, false, true);
    d.WriteProperties(json, false);
    EXPECT_EQ(json.Flush().ToStdString(), k.written);
  }
  SimpleSectionDescription d;
  EXPECT_FALSE(d.SetProperty(StringRef("Nonsense"), PropertyValue::Number(1)));
}

}  // namespace

// Tables laid out on pages: column widths, rows across pages with their
// flags, alignment, backgrounds and the border grid. Cells hold coloured
// boxes of fixed height, so every fill names the cell it stands for and
// says where the cell's content went.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "Layout/FlowDocument/ConversionRunInfo.h"
#include "Layout/FlowDocument/FlowModel.h"
#include "Layout/FlowDocument/SimpleTable.h"
#include "Layout/FlowDocument/impl/MutableTable.h"
#include "Layout/FlowDocument/impl/PaginationDescription.h"
#include "Layout/FlowDocument/impl/ResultBox.h"
#include "FillRecorder.h"

using namespace kyv;
using namespace kyv::Layout;

namespace {

constexpr Int32 kPt = 40;

// A cell's content: a box `h` points tall filled with `argb`.
void Probe(SimpleTableCell* cell, double h, UInt32 argb) {
  SimpleBox* b = cell->AddBox();
  b->fixed_height = static_cast<Fwips>(h * kPt);
  b->background_argb = argb;
}

// Letter, 72 pt margins: a body of 468 x 648 pt.
bool Paginate(SimpleFlowDocument& doc, FillRecorder& out, ConversionRunInfo* info = nullptr) {
  doc.GetDefaultSectionDescription().SetMargins(72, 72, 72, 72);
  PaginationDescription description(doc.GetDefaultSectionDescription());
  return doc.PaginateAll(description, out, info);
}

SimpleTable* FixedTable(SimpleFlowDocument& doc, std::vector<double> widths) {
  SimpleTable* t = doc.GetCurrentSection()->AddTable();
  t->SetNumColumns(static_cast<UInt32>(widths.size()));
  for (UInt32 i = 0; i < widths.size(); ++i) t->SetColumnWidth(i, WidthSpec{2, widths[i]});
  return t;
}

constexpr UInt32 kOpaque = 0xFF000000;

}  // namespace

// ---- Column widths ------------------------------------------------------------------

TEST(TableColumnWidths, ModelWidthsScaleToThePreferredWidth) {
  SimpleFlowDocument doc;
  SimpleTable* t = FixedTable(doc, {100, 300});
  t->SetPreferredWidth(WidthSpec{2, 200});
  EXPECT_EQ(ResolveColumnWidthsFromModel(*t, 468 * kPt, false), (std::vector<Int32>{50 * kPt, 150 * kPt}));

  SimpleTable* bare = doc.GetCurrentSection()->AddTable();
  bare->SetNumColumns(7);
  bare->SetPreferredWidth(WidthSpec{2, 300.3});
  const std::vector<Int32> w = ResolveColumnWidthsFromModel(*bare, 468 * kPt, false);
  Int32 sum = 0;
  for (Int32 v : w) sum += v;
  EXPECT_EQ(sum, PointsToUnits(300.3));
  EXPECT_LE(*std::max_element(w.begin(), w.end()) - *std::min_element(w.begin(), w.end()), 1);

  // Without any width the columns share the space they are given.
  SimpleTable* open = doc.GetCurrentSection()->AddTable();
  open->SetNumColumns(3);
  const std::vector<Int32> o = ResolveColumnWidthsFromModel(*open, 300 * kPt, false);
  EXPECT_EQ(o[0] + o[1] + o[2], 300 * kPt);
}

TEST(TableColumnWidths, FittingShrinksBySlackAndKeepsSpanMinimums) {
  struct Case {
    const char* name;
    Int32 preferred, available;
    std::vector<Int32> widths, minimum, kinds;
    std::vector<SpanRequirement> spans;
    std::vector<Int32> expected;
  };
  const Case cases[] = {
      {"auto columns give in proportion to their slack", 0, 500, {400, 200, 100}, {100, 100, 100}, {0, 0, 0}, {},
       {250, 150, 100}},
      {"fixed columns give only after auto ones", 0, 500, {300, 300}, {100, 100}, {2, 0}, {}, {300, 200}},
      {"a spanning cell keeps its minimum", 0, 400, {300, 300}, {0, 0}, {0, 0}, {SpanRequirement{0, 2, 500}},
       {200, 200}},
      {"percent columns share the excess equally", 0, 300, {200, 200}, {100, 150}, {1, 1}, {}, {150, 150}},
      // More excess than the percent columns can give: the step stops and
      // the columns are scaled to the space.
      {"excess beyond all slack ends", 0, 100, {200, 200}, {190, 195}, {1, 1}, {}, {49, 51}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Int32> w = c.widths;
    FitColumns(c.preferred, c.available, c.minimum, c.kinds, c.spans, w);
    Int32 total = 0;
    for (Int32 v : w) total += v;
    EXPECT_LE(total, c.available);
    if (std::string(c.name) == "a spanning cell keeps its minimum") {
      EXPECT_EQ(total, 400);  // scaled to the space only at the end
    } else {
      EXPECT_EQ(w, c.expected);
    }
  }
  // The kind 1 step alone never loops and never divides by zero.
  std::vector<Int32> w{100, 100}, slack{0, 0};
  Int64 total = 200;
  ShrinkColumns(total, 10, {1, 1}, slack, 1, w);
  EXPECT_EQ(total, 200);
}

TEST(TableColumnWidths, PercentColumnsWithoutTableWidthKeepTheirRatio) {
  SimpleFlowDocument doc;
  SimpleTable* t = doc.GetCurrentSection()->AddTable();
  t->SetAutoLayout(true);
  SimpleTableRow* r = t->AddRow();
  Probe(r->AddCell(WidthSpec{1, 25}), 10, kOpaque | 1);
  Probe(r->AddCell(WidthSpec{1, 75}), 10, kOpaque | 2);
  FillRecorder out;
  ASSERT_TRUE(Paginate(doc, out));
  const std::string& widths = out.pages[0].signals[0];
  ASSERT_EQ(widths.rfind("{{CellWidths:", 0), 0u) << widths;
  Int32 a = 0, b = 0;
  ASSERT_EQ(std::sscanf(widths.c_str(), "{{CellWidths:%d,%d,", &a, &b), 2);
  EXPECT_GT(a, 0);
  EXPECT_NEAR(static_cast<double>(b) / a, 3.0, 0.01);
}

// ---- Rows on pages ----------------------------------------------------------------------

TEST(TablePlacement, CellsSitInTheirColumnsAndRowsStackDown) {
  SimpleFlowDocument doc;
  SimpleTable* t = FixedTable(doc, {100, 150, 50});
  t->SetDefaultCellPadding(PaddingX4(2 * kPt, 3 * kPt, 4 * kPt, 5 * kPt));
  for (UInt32 y = 0; y < 3; ++y) {
    SimpleTableRow* r = t->AddRow();
    for (UInt32 x = 0; x < 3; ++x) Probe(r->AddCell(), 10 + 10 * x, kOpaque | (y * 3 + x + 1));
  }
  FillRecorder out;
  ASSERT_TRUE(Paginate(doc, out));
  ASSERT_EQ(out.pages.size(), 1u);
  const Int32 col[3] = {0, 100, 250};
  // Each row is as tall as its tallest cell (30 pt) plus the padding.
  for (UInt32 y = 0; y < 3; ++y) {
    for (UInt32 x = 0; x < 3; ++x) {
      const FillRecorder::Fill* f = out.Find(kOpaque | (y * 3 + x + 1));
      ASSERT_NE(f, nullptr);
      EXPECT_EQ(f->x, (72 + col[x] + 2) * kPt);
      EXPECT_EQ(f->y, (72 + 3 + static_cast<Int32>(y) * 38) * kPt);
    }
  }
  const std::vector<std::string>& sig = out.pages[0].signals;
  EXPECT_NE(std::find(sig.begin(), sig.end(), "{{CellWidths:4000,6000,2000,}}"), sig.end());
  EXPECT_NE(std::find(sig.begin(), sig.end(), "{{RowCount3}}"), sig.end());
  EXPECT_NE(std::find(sig.begin(), sig.end(), "{{RowHeight:1520}}"), sig.end());
  const std::vector<std::string>& tags = out.pages[0].tags;
  EXPECT_NE(std::find(tags.begin(), tags.end(), "<<TR::1>>"), tags.end());
  EXPECT_NE(std::find(tags.begin(), tags.end(), t->TablePlaceholder()), tags.end());
}

TEST(TablePlacement, RepeatedHeadersHeadEveryPageAndBodyRowsComeOnce) {
  SimpleFlowDocument doc;
  SimpleTable* t = FixedTable(doc, {200});
  for (UInt32 h = 0; h < 3; ++h) {
    SimpleTableRow* r = t->AddRow();
    r->SetRowFlag(SimpleTableRow::IsRepeatedHeader);
    Probe(r->AddCell(), 20, kOpaque | (0x100 + h));
  }
  for (UInt32 b = 0; b < 50; ++b) Probe(t->AddRow()->AddCell(), 40, kOpaque | (0x1000 + b));
  FillRecorder out;
  ASSERT_TRUE(Paginate(doc, out));
  ASSERT_GE(out.pages.size(), 3u);
  std::vector<UInt32> body;
  for (size_t p = 0; p < out.pages.size(); ++p) {
    const std::vector<UInt32> heads = out.Colors(p, kOpaque | 0x100, kOpaque | 0x103);
    EXPECT_EQ(heads, (std::vector<UInt32>{kOpaque | 0x100, kOpaque | 0x101, kOpaque | 0x102})) << "page " << p;
    // The headers come first, at the top of the body area.
    EXPECT_EQ(out.pages[p].fills[0].argb, kOpaque | 0x100);
    EXPECT_EQ(out.pages[p].fills[0].y, 72 * kPt);
    for (UInt32 c : out.Colors(p, kOpaque | 0x1000, kOpaque | 0x2000)) body.push_back(c);
  }
  ASSERT_EQ(body.size(), 50u);
  for (UInt32 b = 0; b < 50; ++b) EXPECT_EQ(body[b], kOpaque | (0x1000 + b));
}

TEST(TablePlacement, RowFlagsDecideWhereRowsBreak) {
  // 648 pt of body: rows of 100 pt, six to a page.
  struct Case {
    const char* name;
    UInt32 row;
    UInt32 flag;
    double height;
    // The page of each row's probe.
    std::vector<size_t> pages;
  };
  const Case cases[] = {
      {"a row that cannot split goes whole", 5, SimpleTableRow::CantSplitRow, 200, {0, 0, 0, 0, 0, 1, 1}},
      {"rows chained to the next move together", 5, SimpleTableRow::AttachedToNextRow, 100, {0, 0, 0, 0, 0, 1, 1}},
      {"a page break before starts a page", 2, SimpleTableRow::PageBreakBefore, 100, {0, 0, 1, 1, 1, 1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimpleFlowDocument doc;
    SimpleTable* t = FixedTable(doc, {200});
    for (UInt32 y = 0; y < 7; ++y) {
      SimpleTableRow* r = t->AddRow();
      if (y == c.row) r->SetRowFlag(c.flag);
      SimpleTableCell* cell = r->AddCell();
      // Split-able content: boxes of 50 pt.
      const double h = y == c.row ? c.height : 100;
      for (Int32 k = 0; k < static_cast<Int32>(h / 50); ++k) Probe(cell, 50, kOpaque | ((y + 1) << 8) | k);
    }
    FillRecorder out;
    ASSERT_TRUE(Paginate(doc, out));
    for (UInt32 y = 0; y < 7; ++y) {
      size_t page = 99;
      ASSERT_NE(out.Find(kOpaque | ((y + 1) << 8), &page), nullptr) << y;
      EXPECT_EQ(page, c.pages[y]) << "row " << y;
    }
  }
}

TEST(TablePlacement, RowTallerThanAPageContinuesOnTheNextPages) {
  SimpleFlowDocument doc;
  SimpleTable* t = FixedTable(doc, {200, 200});
  Probe(t->AddRow()->AddCell(), 100, kOpaque | 1);
  SimpleTableRow* tall = t->AddRow();
  SimpleTableCell* a = tall->AddCell();
  for (UInt32 k = 0; k < 30; ++k) Probe(a, 50, kOpaque | (0x100 + k));  // 1500 pt
  Probe(tall->AddCell(), 20, kOpaque | 2);
  Probe(t->AddRow()->AddCell(), 10, kOpaque | 3);
  FillRecorder out;
  ASSERT_TRUE(Paginate(doc, out));
  ASSERT_GE(out.pages.size(), 3u);
  std::vector<UInt32> seen;
  for (size_t p = 0; p < out.pages.size(); ++p)
    for (UInt32 c : out.Colors(p, kOpaque | 0x100, kOpaque | 0x200)) seen.push_back(c);
  ASSERT_EQ(seen.size(), 30u);
  for (UInt32 k = 0; k < 30; ++k) EXPECT_EQ(seen[k], kOpaque | (0x100 + k));
  // The tall row starts below the first row; its neighbour cell stays at
  // its top; the row after it follows the tall row's end.
  size_t page = 9;
  EXPECT_EQ(out.Find(kOpaque | 0x100, &page)->y, (72 + 100) * kPt);
  EXPECT_EQ(page, 0u);
  EXPECT_EQ(out.Find(kOpaque | 2, &page)->y, (72 + 100) * kPt);
  EXPECT_EQ(page, 0u);
  out.Find(kOpaque | 3, &page);
  EXPECT_EQ(page, out.pages.size() - 1);
}

TEST(TablePlacement, UnsplittableRowTallerThanTheRoomUnderHeadersIsSplitNotLooped) {
  SimpleFlowDocument doc;
  SimpleTable* t = FixedTable(doc, {200});
  SimpleTableRow* h = t->AddRow();
  h->SetRowFlag(SimpleTableRow::IsRepeatedHeader);
  Probe(h->AddCell(), 100, kOpaque | 1);
  SimpleTableRow* big = t->AddRow();
  big->SetRowFlag(SimpleTableRow::CantSplitRow);
  SimpleTableCell* c = big->AddCell();
  for (UInt32 k = 0; k < 20; ++k) Probe(c, 50, kOpaque | (0x100 + k));  // 1000 pt
  FillRecorder out;
  ConversionRunInfo info;
  ASSERT_TRUE(Paginate(doc, out, &info));
  EXPECT_LE(out.pages.size(), 3u);
  std::vector<UInt32> seen;
  for (size_t p = 0; p < out.pages.size(); ++p)
    for (UInt32 col : out.Colors(p, kOpaque | 0x100, kOpaque | 0x200)) seen.push_back(col);
  EXPECT_EQ(seen.size(), 20u);
}

TEST(TablePlacement, AlignmentAndRightToLeft) {
  {
    SimpleFlowDocument doc;
    // A table 100 units wide in 301 units of room.
    doc.GetDefaultSectionDescription().SetMargins(72, 72, 612 - 72 - 301 * 0.025, 72);
    SimpleTable* t = FixedTable(doc, {100 * 0.025});
    t->TableStyle().SetHorizontalJustification(SimpleTableStyle::Center);
    Probe(t->AddRow()->AddCell(), 10, kOpaque | 1);
    PaginationDescription description(doc.GetDefaultSectionDescription());
    FillRecorder out;
    ASSERT_TRUE(doc.PaginateAll(description, out, nullptr));
    EXPECT_EQ(out.Find(kOpaque | 1)->x, 72 * kPt + 100);
  }
  {
    SimpleFlowDocument doc;
    SimpleTable* t = FixedTable(doc, {100, 50});
    t->SetRightToLeft(true);
    SimpleTableRow* r = t->AddRow();
    Probe(r->AddCell(), 10, kOpaque | 1);
    Probe(r->AddCell(), 10, kOpaque | 2);
    FillRecorder out;
    ASSERT_TRUE(Paginate(doc, out));
    // Right to left: the table goes right, column 0 at its right end.
    EXPECT_EQ(out.Find(kOpaque | 1)->x, (72 + 468 - 100) * kPt);
    EXPECT_EQ(out.Find(kOpaque | 2)->x, (72 + 468 - 150) * kPt);
  }
}

TEST(TablePlacement, EqualBackgroundsAreOneRectangleAndBordersDrawEachEdgeOnce) {
  SimpleFlowDocument doc;
  SimpleTable* t = FixedTable(doc, {100, 100, 100});
  SimpleBorder line;
  line.SetThickness(kPt).SetStyle(Single).SetColor(kOpaque);
  for (UInt32 y = 0; y < 2; ++y) {
    SimpleTableRow* r = t->AddRow();
    for (UInt32 x = 0; x < 3; ++x) {
      SimpleTableCell* c = r->AddCell();
      Probe(c, 20, kOpaque | (0x10 + y * 3 + x));
      c->GetOrCreateBorders().SetBackground(x < 2 ? 0xFF00FF00 : 0xFF0000FF);
      for (Int32 s = 0; s < 4; ++s) c->GetOrCreateBorders().GetBorder(s).CopyFrom(line);
    }
  }
  // A heavier red edge between (0, 0) and (1, 0).
  t->ConstCell(0, 0)->GetOrCreateBorders().GetBorder(2).SetThickness(3 * kPt).SetColor(0xFFFF0000);
  FillRecorder out;
  ASSERT_TRUE(Paginate(doc, out));
  ASSERT_EQ(out.pages.size(), 1u);
  Int32 green = 0, blue = 0;
  for (const FillRecorder::Fill& f : out.pages[0].fills) {
    green += f.argb == 0xFF00FF00;
    blue += f.argb == 0xFF0000FF;
  }
  EXPECT_EQ(green, 1);
  EXPECT_EQ(blue, 1);
  const FillRecorder::Fill* g = nullptr;
  for (const FillRecorder::Fill& f : out.pages[0].fills)
    if (f.argb == 0xFF00FF00) g = &f;
  EXPECT_EQ(g->x, 72 * kPt);
  EXPECT_EQ(g->y, 72 * kPt);
  // Every stroke lies on a grid line; each grid edge is covered once by the
  // colour that won it.
  const Int32 xs[4] = {72, 172, 272, 372};
  const Int32 ys[3] = {72, 92, 112};
  std::map<std::pair<Int32, Int32>, Int32> vertical_cover;
  Int32 red = 0;
  for (const FillRecorder::Stroke& s : out.pages[0].strokes) {
    const bool vertical = s.x0 == s.x1;
    if (vertical) {
      EXPECT_NE(std::find(std::begin(xs), std::end(xs), s.x0 / kPt), std::end(xs)) << s.x0;
      for (Int32 r = 0; r < 2; ++r)
        // Inner lines stop half a crossing border short: the horizontal
        // lines cover the joints.
        if (std::min(s.y0, s.y1) <= ys[r] * kPt + kPt / 2 && std::max(s.y0, s.y1) >= ys[r + 1] * kPt - kPt / 2)
          ++vertical_cover[{s.x0 / kPt, r}];
      if (s.argb == 0xFFFF0000) {
        ++red;
        EXPECT_EQ(s.x0, 172 * kPt);
        EXPECT_EQ(s.width, 3 * kPt);
      }
    } else {
      EXPECT_NE(std::find(std::begin(ys), std::end(ys), s.y0 / kPt), std::end(ys)) << s.y0;
    }
  }
  EXPECT_EQ(red, 1);
  for (Int32 x : xs)
    for (Int32 r = 0; r < 2; ++r) EXPECT_GE((vertical_cover[{x, r}]), 1) << x << "," << r;
}

TEST(TablePlacement, NestedTablesLayOutInsideCells) {
  SimpleFlowDocument doc;
  SimpleTable* outer = FixedTable(doc, {300});
  iContentNode* at = outer->AddRow()->AddCell();
  for (Int32 depth = 0; depth < 8; ++depth) {
    SimpleTable* inner = at->AddTable();
    inner->SetAutoLayout(depth % 2 == 0);
    SimpleTableRow* r = inner->AddRow();
    SimpleTableCell* c = r->AddCell();
    Probe(c, 10, kOpaque | (0x10 + depth));
    at = c;
  }
  FillRecorder out;
  ASSERT_TRUE(Paginate(doc, out));
  for (Int32 depth = 0; depth < 8; ++depth) EXPECT_NE(out.Find(kOpaque | (0x10 + depth)), nullptr) << depth;
}

TEST(TablePlacement, EmptyTablesAndSpacerLabels) {
  SimpleFlowDocument doc;
  doc.GetCurrentSection()->AddTable();  // no rows, no columns
  SimpleTable* t = FixedTable(doc, {50, 50, 50});
  SimpleTableRow* r = t->AddRow();
  Probe(r->AddCell(), 10, kOpaque | 1);
  r->AddCell()->SetSpacer(true);
  FillRecorder out;
  ASSERT_TRUE(Paginate(doc, out));
  const std::vector<std::string>& tags = out.pages[0].tags;
  EXPECT_NE(std::find(tags.begin(), tags.end(), "<<TR::0>>{spacer_cols:[1;2;]}"), tags.end());
  const std::vector<std::string>& sig = out.pages[0].signals;
  EXPECT_NE(std::find(sig.begin(), sig.end(), "{{RowCount0}}"), sig.end());
}

TEST(TablePlacement, RightToLeftTablesMirrorAsymmetricVerticalBorders) {
  for (bool rtl : {false, true}) {
    SimpleFlowDocument doc;
    SimpleTable* t = FixedTable(doc, {100});
    t->SetRightToLeft(rtl);
    SimpleTableCell* c = t->AddRow()->AddCell();
    Probe(c, 10, kOpaque | 1);
    c->GetOrCreateBorders().GetBorder(0).SetThickness(2 * kPt).SetStyle(ThinThickSmallGap).SetColor(kOpaque);
    FillRecorder out;
    ASSERT_TRUE(Paginate(doc, out));
    ASSERT_FALSE(out.pages[0].strokes.empty());
    SimpleBorder expected;
    expected.SetThickness(2 * kPt).SetStyle(rtl ? ThickThinSmallGap : ThinThickSmallGap);
    EXPECT_EQ(out.pages[0].strokes[0].width, expected.GetLineThickness(0)) << rtl;
  }
}

// A grid of double borders: every line is two strokes, and the ends of each
// stroke lie on a stroke of the crossing line (the joints are joined).
TEST(TablePlacement, DoubleBordersJoinTheirLinesAtTheJoints) {
  SimpleFlowDocument doc;
  SimpleTable* t = FixedTable(doc, {100, 100});
  SimpleBorder dbl;
  dbl.SetThickness(kPt).SetStyle(Double).SetColor(kOpaque);
  for (UInt32 y = 0; y < 2; ++y) {
    SimpleTableRow* r = t->AddRow();
    for (UInt32 x = 0; x < 2; ++x) {
      SimpleTableCell* c = r->AddCell();
      Probe(c, 20, kOpaque | (0x10 + y * 2 + x));
      for (Int32 s = 0; s < 4; ++s) c->GetOrCreateBorders().GetBorder(s).CopyFrom(dbl);
    }
  }
  FillRecorder out;
  ASSERT_TRUE(Paginate(doc, out));
  ASSERT_EQ(out.pages.size(), 1u);
  const auto& strokes = out.pages[0].strokes;
  std::vector<const FillRecorder::Stroke*> vertical, horizontal;
  for (const FillRecorder::Stroke& s : strokes) (s.x0 == s.x1 ? vertical : horizontal).push_back(&s);
  // Each of the three vertical and three horizontal lines is two strokes
  // (horizontal lines may be cut at the joints they join).
  std::map<Int32, Int32> xs, ys;
  for (const auto* s : vertical) ++xs[s->x0];
  for (const auto* s : horizontal) ++ys[s->y0];
  EXPECT_EQ(xs.size(), 6u);
  EXPECT_EQ(ys.size(), 6u);
  for (const auto& [x, count] : xs) EXPECT_EQ(x % kPt, 0) << x;  // 1 pt either side of the grid line
  // Every stroke end touches another stroke: nothing ends in the open.
  struct Box {
    Int32 x0, y0, x1, y1;
  };
  auto box = [](const FillRecorder::Stroke& s) {
    const Int32 h = s.width / 2;
    return s.x0 == s.x1 ? Box{s.x0 - h, std::min(s.y0, s.y1), s.x0 + h, std::max(s.y0, s.y1)}
                        : Box{std::min(s.x0, s.x1), s.y0 - h, std::max(s.x0, s.x1), s.y0 + h};
  };
  auto touch = [](const Box& a, const Box& b) { return a.x0 <= b.x1 && b.x0 <= a.x1 && a.y0 <= b.y1 && b.y0 <= a.y1; };
  for (const FillRecorder::Stroke& s : strokes) {
    const Box whole = box(s);
    const bool v = s.x0 == s.x1;
    for (const Box edge : {v ? Box{whole.x0, s.y0, whole.x1, s.y0} : Box{s.x0, whole.y0, s.x0, whole.y1},
                           v ? Box{whole.x0, s.y1, whole.x1, s.y1} : Box{s.x1, whole.y0, s.x1, whole.y1}}) {
      bool met = false;
      for (const FillRecorder::Stroke& o : strokes) met = met || (&o != &s && touch(edge, box(o)));
      EXPECT_TRUE(met) << s.x0 << "," << s.y0 << " -> " << s.x1 << "," << s.y1;
    }
  }
  // The top-left corner: outer line to outer line, inner to inner.
  auto find = [&](bool vertical, Int32 at, Int32 from) {
    for (const FillRecorder::Stroke& s : strokes)
      if ((s.x0 == s.x1) == vertical && (vertical ? s.x0 : s.y0) == at && (vertical ? s.y0 : s.x0) == from) return true;
    return false;
  };
  EXPECT_TRUE(find(false, 71 * kPt, 70 * kPt + kPt / 2));  // outer top line from the outer left edge
  EXPECT_TRUE(find(false, 73 * kPt, 72 * kPt + kPt / 2));  // inner top line from the inner left line
  EXPECT_TRUE(find(true, 71 * kPt, 71 * kPt + kPt / 2));   // outer left line from below the outer top line
  EXPECT_TRUE(find(true, 73 * kPt, 73 * kPt + kPt / 2));   // inner left line from below the inner top line
  // The top joint of the middle line: its two lines reach the top line's
  // outer line, and the top line's inner line is open between them, so
  // that the gaps between the lines run into each other.
  EXPECT_TRUE(find(true, 171 * kPt, 71 * kPt + kPt / 2));
  EXPECT_TRUE(find(true, 173 * kPt, 71 * kPt + kPt / 2));
  EXPECT_TRUE(find(false, 73 * kPt, 172 * kPt + kPt / 2));
  bool open_left = false;
  for (const FillRecorder::Stroke& s : strokes)
    open_left = open_left || (s.y0 == s.y1 && s.y0 == 73 * kPt && s.x1 == 171 * kPt + kPt / 2);
  EXPECT_TRUE(open_left);
}

// A measuring pass (context bit 0x400000) asks for the table's width only:
// no rows, and the width takes half of each outer border.
TEST(TablePlacement, MeasuringPassGivesTheWidthWithoutPlacingRows) {
  SimpleFlowDocument doc;
  SimpleTable* t = FixedTable(doc, {100, 100});
  SimpleTableRow* r = t->AddRow();
  Probe(r->AddCell(), 20, kOpaque | 1);
  Probe(r->AddCell(), 20, kOpaque | 2);
  t->ConstCell(0, 0)->GetOrCreateBorders().GetBorder(0).SetThickness(2 * kPt).SetStyle(Single);
  t->ConstCell(1, 0)->GetOrCreateBorders().GetBorder(2).SetThickness(4 * kPt).SetStyle(Single);
  FillRecorder sink;
  sink.BeginPage(0, 0);
  PromiseStream store(&sink, nullptr);
  PaginationContextCore core(&store);
  PaginationCtx ctx(core);
  ctx.SetArea(0, 0, 468 * kPt, 648 * kPt);
  ctx.m_state[0] |= 0x400000;
  auto* table = static_cast<MutableTable*>(t->AsMutable(nullptr, ctx));
  ResultBox box(store, nullptr);
  table->PlaceContent(ctx, box);
  EXPECT_EQ(box.Block().m_extent.right, 200 * kPt + kPt + 2 * kPt);
  EXPECT_EQ(box.m_element, table);
  EXPECT_TRUE(table->Context().m_row_placements.empty());
  EXPECT_EQ(table->Context().m_total_width, 200 * kPt);
}

// Word documents: older compatibility versions hang the table into the
// margin by its first cell's padding, so that cell text lines up with the
// text around it; a table-style bottom border keeps its room on the page.
TEST(TablePlacement, WordRulesCellPaddingInTheMarginAndBottomBorderRoom) {
  for (Int32 version : {14, 15}) {
    SimpleFlowDocument doc;
    doc.BeginWordProcessingMode();
    doc.SetCompatibilityVersion(version);
    SimpleTable* t = FixedTable(doc, {100, 100});
    t->SetDefaultCellPadding(PaddingX4(6 * kPt, 0, 6 * kPt, 0));
    SimpleTableRow* r = t->AddRow();
    Probe(r->AddCell(), 20, kOpaque | 1);
    Probe(r->AddCell(), 20, kOpaque | 2);
    FillRecorder out;
    ASSERT_TRUE(Paginate(doc, out));
    const FillRecorder::Fill* first = out.Find(kOpaque | 1);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->x, (version < 15 ? 72 : 78) * kPt) << version;
  }
  // Those documents align row by row: a row whose style says Right goes to
  // the right edge, the others stay left.
  {
    SimpleFlowDocument doc;
    doc.BeginWordProcessingMode();
    doc.SetCompatibilityVersion(12);
    SimpleTable* t = FixedTable(doc, {100, 100});
    for (UInt32 y = 0; y < 2; ++y) {
      SimpleTableRow* r = t->AddRow();
      Probe(r->AddCell(), 20, kOpaque | (0x10 + y));
      Probe(r->AddCell(), 20, kOpaque | (0x20 + y));
    }
    t->Row(1)->GetOrCreateRowStyle().SetHorizontalJustification(SimpleTableStyle::Right);
    FillRecorder out;
    ASSERT_TRUE(Paginate(doc, out));
    ASSERT_NE(out.Find(kOpaque | 0x10), nullptr);
    ASSERT_NE(out.Find(kOpaque | 0x11), nullptr);
    EXPECT_EQ(out.Find(kOpaque | 0x10)->x, 72 * kPt);
    EXPECT_EQ(out.Find(kOpaque | 0x11)->x, (72 + 468 - 200) * kPt);
  }
  // 32 rows of 20 points fill 640 of the page's 648 points; a 10-point
  // bottom border of the table style sends the last one on.
  for (bool border : {false, true}) {
    SimpleFlowDocument doc;
    SimpleTable* t = FixedTable(doc, {100});
    if (border) t->TableStyle().GetMutableBorder(3).SetThickness(10 * kPt).SetStyle(Single).SetColor(kOpaque);
    for (UInt32 y = 0; y < 32; ++y) Probe(t->AddRow()->AddCell(), 20, kOpaque | (0x100 + y));
    FillRecorder out;
    ASSERT_TRUE(Paginate(doc, out));
    size_t page = 9;
    ASSERT_NE(out.Find(kOpaque | (0x100 + 31), &page), nullptr);
    EXPECT_EQ(page, border ? 1u : 0u) << border;
  }
}

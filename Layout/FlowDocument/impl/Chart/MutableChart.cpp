/*
 * Places a chart in a result box during pagination and draws it there. PlaceContent first decides
 * whether the chart fits, then lets the title and the legend take space from the margins, and
 * hands the rectangle that remains to the pie, radar, histogram or axis drawing. ChartLayoutState
 * carries the model, pen, text and occupied rectangles between these steps. The legend is laid out
 * once for measuring and again for drawing, so both calls must get the same room or the drawn
 * cells will not match the space kept for them.
 */
#include "Layout/FlowDocument/impl/Chart/MutableChart.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>

#include "Layout/FlowDocument/ConversionRunInfo.h"
#include "Layout/FlowDocument/impl/Chart/ChartDrawing.h"
#include "Layout/FlowDocument/impl/Chart/ChartMarkers.h"
#include "Layout/FlowDocument/impl/NullElement.h"
#include "Layout/FlowDocument/impl/ResultBox.h"

namespace kyv {
namespace Layout {

namespace {

// ---- Legend ----------------------------------------------------------------------

struct LegendEntry {
  std::string text;
  UInt32 colour = 0;
  // The fill and series pointers refer into the chart model, so an entry must not outlive it; the
  // line is held by value.
  const SimpleChartFillProperties* fill = nullptr;
  std::optional<SimpleChartLineProperties> line;
  const SimpleChartDataSeries* series = nullptr;
  bool trendline = false;
};

// 576000 flow units: 200 inches of 72 points, at 40 units a point, the same factor that scales
// font sizes below.
constexpr Int32 kMaxChartSide = 200 * 72 * 40;

// Legends list at most this many entries; the rest could never be read.
constexpr size_t kMaxLegendEntries = 1000;

std::string TrendlineLegendText(const SimpleChartDataSeries& s) {
  const SimpleChartTrendline& t = s.Trendline();
  if (!t.GetName().empty()) return t.GetName();
  static const char* const kNames[7] = {"", "Exponential", "Linear", "Logarithmic", "Moving average", "Polynomial",
                                        "Power"};
  // A type outside the table reads "Trend"; type 2 on a series named Sales gives "Linear (Sales)".
  // Type 0 has no name, and callers ask only for series whose type is not 0.
  const Int32 type = t.GetType();
  return std::string(type >= 0 && type < 7 ? kNames[type] : "Trend") + " (" + s.Name() + ")";
}

// Makes one entry per point of a single series. The colours are computed for the same capped
// count, so entry i and colour i belong together.
std::vector<LegendEntry> CategoryEntries(const SimpleChart& chart, const SimpleChartDataSeries& s,
                                         std::vector<UInt32>& colours) {
  std::vector<LegendEntry> out;
  const SimpleChartAxis* axis = chart.Axes().FindAxis(chart.DomainAxisIdFor(s));
  std::vector<std::string> texts;
  bool any_empty = false;
  const UInt32 n = std::min<UInt32>(std::min(s.PointCount(), chart.MaxCategoryWalk()), kMaxLegendEntries);
  if (axis != nullptr) {
    const auto& level = axis->Categories(0);
    for (UInt32 i = 0; i < n; ++i) {
      auto it = level.find(static_cast<Int32>(i));
      // A gap between labels becomes an empty text, but the walk stops after the last key. With
      // keys 0 and 3, points 1 and 2 get empty texts and point 4 ends the loop.
      if (it == level.end() && i >= (level.empty() ? 0 : static_cast<UInt32>(level.rbegin()->first) + 1)) break;
      texts.push_back(it != level.end() ? it->second : std::string());
      any_empty = any_empty || texts.back().empty();
    }
  }
  colours = ChartColours(chart, n);
  for (UInt32 i = 0; i < n; ++i) {
    LegendEntry e;
    if (i < texts.size()) {
      // One empty label switches all labelled entries to their index, counted from 0, so names and
      // numbers do not mix among them. Points past the last label show their value instead, or 0
      // where the series has none.
      e.text = any_empty ? std::to_string(i) : texts[i];
    } else {
      auto it = s.Data().find(static_cast<Int32>(i));
      char buf[64];
      std::snprintf(buf, sizeof buf, "%g", it != s.Data().end() ? it->second : 0.0);
      e.text = buf;
    }
    e.fill = s.FindPointFill(static_cast<Int32>(i));
    e.colour = i < colours.size() ? colours[i] : 0;
    if (const SimpleChartLineProperties* own = s.FindPointLine(static_cast<Int32>(i))) e.line = *own;
    e.series = &s;
    out.push_back(e);
  }
  return out;
}

// Lists one entry per series, or one per point where the chart's colours tell points apart. The
// first series' option decides for the whole chart.
std::vector<LegendEntry> BuildEntries(const SimpleChart& chart, bool& line_sample, std::vector<UInt32>& colours) {
  std::vector<LegendEntry> out;
  line_sample = false;
  const auto& list = chart.LegendList();
  if (list.empty()) return out;
  const Int32 option = chart.Series(0)->Option();
  const bool per_category = option == kOptionPie || option == kOptionDoughnut || option == kOptionSunburst;
  if (!per_category) {
    for (const SimpleChartDataSeries* s : list) {
      const bool block = s->DisplayType() == kSeriesColumn || s->FillArea() || !s->MarkerData().empty();
      // One series drawn as a bare line, or one trendline, is enough to widen the symbol column
      // for the whole legend.
      if (!block || s->Trendline().GetType() != 0) line_sample = true;
      out.push_back({s->Name(), 0, &s->Fill(), s->Line(), s, false});
    }
    // Horizontal bars draw the first series lowest: a legend beside them
    // lists the series top down in the same order.
    const Int32 pos = chart.Legend().LegendPosition();
    if (option == kOptionRotated && pos != kLegendTop && pos != kLegendBottom) std::reverse(out.begin(), out.end());
    // Trendlines are added after the reversal, so they stay last and in list order.
    for (const SimpleChartDataSeries* s : list)
      if (s->Trendline().GetType() != 0)
        out.push_back({TrendlineLegendText(*s), 0, nullptr, EffectiveTrendlineLine(s->Trendline()), s, true});
    // A lone entry means one series without a trendline. It keeps its name unless that is empty or
    // at least two points have a format of their own; then the legend lists the points instead.
    if (out.size() != 1) return out;
    const SimpleChartDataSeries& s = *out.front().series;
    UInt32 formatted = 0;
    for (const auto& [k, v] : s.Data()) formatted += s.HasPointFormat(k) ? 1 : 0;
    if (!out.front().text.empty() && formatted < 2) return out;
    out.clear();
  }
  // A lone line series may have set this above, but point entries are drawn as swatches.
  line_sample = false;
  return CategoryEntries(chart, *list.front(), colours);
}

// Cell positions are relative to the legend's inner corner. Sizes are stored by entry index, while
// cells can be fewer than entries when rows are dropped.
struct LegendLayout {
  struct Cell {
    size_t entry;
    Int32 x, y, w, h;
  };
  std::vector<Cell> cells;
  Int32 width = 0, height = 0;
  Int32 symbol_w = 0, gap = 0, font = 400;
  bool line_sample = false;
  std::vector<LegendEntry> entries;
  std::vector<ChartText::Size> text_sizes;
  std::vector<UInt32> colours;
};

constexpr Int32 kEntryInsetX = 200;
constexpr Int32 kEntryInsetY = 120;

LegendLayout LayOutLegend(ChartLayoutState& state, Int32 aw, Int32 ah) {
  LegendLayout L;
  if (aw <= 0 || ah <= 0) return L;
  const SimpleChart& chart = *state.chart;
  L.entries = BuildEntries(chart, L.line_sample, L.colours);
  if (L.entries.size() > kMaxLegendEntries) L.entries.resize(kMaxLegendEntries);
  if (L.entries.empty()) return L;
  const SimpleParagraphStyle& style = chart.Legend().ParagraphStyle();
  const double s = style.GetFontSize() > 0 ? style.GetFontSize() : 10;
  // Font size in flow units: 10 points give 400, and the cap of 1000 points keeps later sums
  // small. At 400 a swatch is 266 wide with a gap of 133.
  const Int32 S = ChartNint(std::min(s, 1000.0) * 40);
  L.font = S;
  L.symbol_w = L.line_sample ? 800 : 2 * S / 3;
  L.gap = L.line_sample ? 80 : S / 3;
  // Text gets at least 400 units even in a legend too narrow for it, so the measured width may
  // exceed the room.
  const Int32 text_room = std::max(400, aw - 2 * kEntryInsetX - L.symbol_w - L.gap);
  std::vector<Int32> ws, hs;
  for (const LegendEntry& e : L.entries) {
    ChartText::Size t = state.text.Measure(ChartTextFromString(e.text), style, text_room);
    L.text_sizes.push_back(t);
    ws.push_back(L.symbol_w + L.gap + t.w + 2 * kEntryInsetX);
    hs.push_back(std::max(t.h, S) + 2 * kEntryInsetY);
  }
  const Int32 mw = *std::max_element(ws.begin(), ws.end());
  const Int32 mh = *std::max_element(hs.begin(), hs.end());
  Int64 sw = 0;
  for (Int32 w : ws) sw += w;
  if (mw <= 0 || mh <= 0) return L;
  const Int32 pos = chart.Legend().LegendPosition();
  const bool one_column = pos != kLegendTop && pos != kLegendBottom;
  const Int32 count = static_cast<Int32>(L.entries.size());
  Int32 c, u;
  if (one_column) {
    c = 1, u = 0;
  } else if (sw > aw) {
    // Entries too wide for a single row go into equal columns as wide as the widest entry; in a
    // single row each entry keeps its own width.
    c = std::max(1, aw / mw), u = mw;
  } else {
    c = count, u = 0;
  }
  const Int32 r = (count + c - 1) / c;
  // Recomputing the columns from the row count evens out the rows: 5 entries with room for 4
  // columns need 2 rows, which then take 3 and 2 entries rather than 4 and 1.
  c = (count + r - 1) / r;
  // A legend may overflow its height by 15 % before a row is dropped.
  const Int32 rs = std::max(1, std::min(r, static_cast<Int32>(static_cast<Int64>(ah) * 115 / 100 / mh)));
  // An overflow is shared out as a negative row gap. With 1000 units of height and rows of 280,
  // four rows are kept, the gap is -30, and the rows start at -15, 235, 485 and 735.
  const Int32 gy = static_cast<Int64>(rs) * mh > ah ? (ah - rs * mh) / rs : 0;
  Int32 y = gy / 2;
  size_t k = 0;
  // Entries that find no place in the kept rows are left out.
  for (Int32 row = 0; row < rs && k < L.entries.size(); ++row) {
    Int32 x = 0;
    for (Int32 col = 0; col < c && k < L.entries.size(); ++col, ++k) {
      L.cells.push_back({k, x, y, ws[k], hs[k]});
      L.width = std::max(L.width, x + ws[k]);
      L.height = std::max(L.height, y + hs[k]);
      x += (u > 0 ? u : ws[k]);
    }
    y += gy + mh;
  }
  return L;
}

}  // namespace

ChartText::Size MeasureLegend(ChartLayoutState& state, Int32 max_w, Int32 max_h) {
  LegendLayout L = LayOutLegend(state, max_w, max_h);
  return {L.width, L.height};
}

// Repeats the layout MeasureLegend made; the offsets are those of the legend's inner corner,
// without its padding.
void DrawLegend(ChartLayoutState& state, Int32 ox, Int32 oy, Int32 max_w, Int32 max_h) {
  LegendLayout L = LayOutLegend(state, max_w, max_h);
  const SimpleParagraphStyle& style = state.chart->Legend().ParagraphStyle();
  ChartPen& pen = state.pen;
  for (const LegendLayout::Cell& cell : L.cells) {
    const LegendEntry& e = L.entries[cell.entry];
    const Int32 x = ox + cell.x + kEntryInsetX;
    const Int32 text_h = L.text_sizes[cell.entry].h;
    const Int32 row_h = std::max(text_h, L.font);
    const Int32 y = oy + cell.y + kEntryInsetY;
    // Trendlines are shown as a line. In a legend with line samples, so are series that have no
    // columns, area or markers data; in other legends each series gets a swatch.
    const bool swatch = !e.trendline && (!L.line_sample || e.series == nullptr ||
                                         e.series->DisplayType() == kSeriesColumn || e.series->FillArea() ||
                                         !e.series->MarkerData().empty());
    if (swatch) {
      const Int32 h = 2 * L.font / 3;
      const ChartRect r{x, y + (row_h - h) / 2, L.symbol_w, h};
      UInt32 fill = (e.colour >> 24) != 0 ? e.colour : 0;
      const SimpleChartFillProperties* own = e.fill != nullptr && e.fill->IsVisible() ? e.fill : nullptr;
      if (own != nullptr) fill = own->Color();
      // A series with no visible fill would leave the swatch blank, so it borrows the colour of
      // its visible line.
      if (fill == 0 && e.series != nullptr && !e.series->Fill().IsVisible() && e.series->Line().IsVisible())
        fill = e.series->Line().Color();
      pen.End();
      if (e.line) pen.Line(*e.line);
      // Outlines thicker than 4 points are drawn at 160 units, which is 4 points, so they do not
      // swamp the swatch.
      if (e.line && e.line->Thickness() > 4) pen.Handler().SetLineWidth(160);
      pen.Fill(fill, own, r);
      pen.Rect(r);
      pen.End();
    } else {
      const Int32 ly = y + row_h / 2;
      pen.End();
      if (e.line) pen.Line(*e.line);
      pen.MoveTo(x, ly);
      // The sample is as long as the symbol column of a legend with line samples, 800 units, and
      // the marker sits at its middle.
      pen.LineTo(x + 800, ly);
      pen.End();
      if (!e.trendline && e.series != nullptr) {
        const Int32 size = ChartNint(std::min(e.series->MarkerSize(), 6.25) * 40);
        DrawChartMarker(pen, *e.series, -1, x + 400, ly, size);
      }
    }
    ResetChartStroke(pen.Handler());
    state.text.Place(ChartTextFromString(e.text), style, x + L.symbol_w + L.gap, y + (row_h - text_h) / 2,
                     L.text_sizes[cell.entry].w + 40, 0);
  }
}

MutableChart::MutableChart(ObjectPool* pool, PaginationCtx& ctx, iConstElement* prev, SimpleChart* model)
    : iMutableElement(pool, ctx, prev, model), m_model(model) {}

iMutableElement* MutableChart::Clone(PaginationCtx& ctx, iMutableElement* prev) {
  // The clone shares the model pointer and continues with the same sibling.
  MutableChart* copy = NewPooledElement<MutableChart>(ctx, prev, m_model);
  copy->SetSibling(ConstNext());
  return copy;
}

ResultBox& MutableChart::PlaceContent(PaginationCtx& ctx, ResultBox& box) {
  box.m_element = this;
  box.m_next = ConstNext();
  SimpleChart& chart = *m_model;
  // 200 inches a side at most: larger charts are damaged sizes, and the
  // layout's sums must stay within 32 bits.
  const Int32 W = std::clamp(chart.Width(), 0, kMaxChartSide);
  const Int32 H = std::clamp(chart.Height(), 0, kMaxChartSide);
  const Direction right(eRightDir), down(eDownDir);
  const UInt32 force_bits = PaginationCtx::eForcePlacement | PaginationCtx::eForceFirst;
  // The differences are taken in 64 bits so that an extreme available length cannot wrap them. A
  // positive result is the length that is missing.
  const Int64 short_x = static_cast<Int64>(W) - ctx.AvailableLength(0);
  const Int64 short_y = static_cast<Int64>(H) - ctx.AvailableLength(1);
  // Missing room only counts as a failure in a direction where placement is not forced; a forced
  // chart is placed and flagged as oversize.
  const bool x_fails = short_x > 0 && !ctx.CheckState(right, force_bits);
  const bool y_fails = short_y > 0 && !ctx.CheckState(down, force_bits);
  if (x_fails || y_fails) {
    box.SetCannotPlace(static_cast<Int32>(std::clamp<Int64>(short_x, 0, INT32_MAX)),
                       static_cast<Int32>(std::clamp<Int64>(short_y, 0, INT32_MAX)));
    box.m_element = this;
    // Pointing the next element back at this one offers the same chart again, whereas a placed
    // chart moves on to its sibling.
    box.m_next = this;
    return box;
  }
  if (short_x > 0 || short_y > 0) box.m_flags |= PlacedOversize;
  // Without valid content only the fit result is wanted, so nothing is prepared or drawn.
  if (!box.m_content.IsValid()) return box;
  box.Block().m_extent = PaddingX4(0, 0, W, H);
  if (W == 0 || H == 0) return box;
  // A chart without series still shows its frame and title.
  const bool empty = chart.SeriesCount() == 0;
  // Has to come before the legend and the plot, which read the series.
  if (!empty) chart.Prepare();

  ChartPen pen(box.Block());
  // The chart's own border record lies behind everything it draws.
  if (const SimpleBoxBorder* record = chart.GetBorders()) pen.Borders(*record, ChartRect{0, 0, W, H});
  ChartText text(ctx, box, chart.GetDocument());
  ChartLayoutState state{&chart, chart.GetDocument(), pen, text, Common::DataFormatter(), W, H, ChartRect(), {}, false, false};
  // At most a quarter of the shorter side, so padding on both sides takes no more than half of it.
  const Int32 pad = std::clamp(chart.ElementPadding(), 0, std::min(W, H) / 4);
  // Space used so far at the left, top, right and bottom. Title and legend add to these, and the
  // automatic plot area gets the rest.
  Int32 cl = 0, ct = 0, cr = 0, cb = 0;

  // Title: at the top, centred in what is left.
  const SimpleChartTitle& title = chart.Title();
  if (title.HasContent()) {
    const ChartTextLines lines = ChartTextFromString(title.Text());
    const ChartText::Size size = text.Measure(lines, title.ParagraphStyle(), std::max(400, 4 * W / 5 - 2 * pad));
    const Int32 width = size.w + 2 * pad, height = std::min(size.h, H / 2) + 2 * pad;
    Int32 x = (W - width - (cl + cr)) / 2 + cl, y = ct;
    // The top margin grows even if a manual position then moves the title elsewhere.
    ct += height;
    const SimpleChartElementPosition& p = title.Position();
    // Manual positions are fractions of the chart and place the text, not its frame: 0.1 of a
    // width of 8000 with a padding of 100 puts the frame at 700 and the text at 800.
    if (p.HasXPosition()) x = ChartNint(p.XPosition() * W) - pad;
    if (p.HasYPosition()) y = ChartNint(p.YPosition() * H) - pad;
    text.Place(lines, title.ParagraphStyle(), x + pad, y + pad, size.w + 40, 1);
    if (const SimpleBoxBorder* record = title.GetBorders()) pen.Borders(*record, ChartRect{x, y, width, height});
    state.taken.push_back({x, y, width, height});
  }
  if (empty) {
    pen.End();
    ResetChartStroke(pen.Handler());
    pen.MoveTo(0, 0);
    text.Flush();
    return box;
  }

  // Legend: on its side, centred along it.
  const SimpleChartLegend& legend = chart.Legend();
  if (legend.ShowLegend()) {
    Int32 pos = legend.LegendPosition();
    if (pos < kLegendLeft || pos > kLegendTopRight) pos = kLegendRight;
    const bool side = pos == kLegendLeft || pos == kLegendRight || pos == kLegendTopRight;
    const Int32 max_w = side ? W / 3 : W, max_h = side ? H : H / 2;
    const Int32 room_w = std::max(0, max_w - 2 * pad - (side ? 0 : cl + cr));
    const Int32 room_h = std::max(0, max_h - 2 * pad - (side ? ct + cb : 0));
    const ChartText::Size size = MeasureLegend(state, room_w, room_h);
    if (size.w > 0 && size.h > 0) {
      const Int32 width = size.w + 2 * pad, height = std::min(size.h, room_h) + 2 * pad;
      Int32 x = 0, y = 0;
      if (pos == kLegendTopRight) {
        x = W - width - cr;
        y = ct;
        cr += width;
        // A top right legend takes the right margin, and the top one too if it is low. With a
        // height of 4000 and 500 used, a legend 600 high is below a third of 3500 and moves the
        // top margin to 1100.
        if (height < (H - (ct + cb)) / 3) ct += height;
      } else if (pos == kLegendTop || pos == kLegendBottom) {
        x = (W - width - (cl + cr)) / 2 + cl;
        y = pos == kLegendTop ? ct : H - height - cb;
        (pos == kLegendTop ? ct : cb) += height;
      } else {
        y = (H - height - (ct + cb)) / 2 + ct;
        x = pos == kLegendLeft ? cl : W - width - cr;
        (pos == kLegendLeft ? cl : cr) += width;
      }
      const SimpleChartElementPosition& p = legend.Position();
      if (p.HasXPosition()) x = ChartNint(p.XPosition() * W) - pad;
      if (p.HasYPosition()) y = ChartNint(p.YPosition() * H) - pad;
      if (const SimpleBoxBorder* record = legend.GetBorders()) pen.Borders(*record, ChartRect{x, y, width, height});
      // The room must be the one passed to MeasureLegend above, not the measured size, or the
      // entries could wrap differently.
      DrawLegend(state, x + pad, y + pad, room_w, room_h);
      state.taken.push_back({x, y, width, height});
    }
  }

  // Plot area: what the margins leave, or its manual position.
  ChartRect plot{cl, ct, std::max(0, W - (cl + cr)), std::max(0, H - (ct + cb))};
  // Kept before the manual position changes the plot, so drawing code can still see the automatic
  // area.
  state.default_plot = plot;
  const SimpleChartElementPosition& pp = chart.Axes().PlotAreaPosition();
  if (pp.HasXPosition()) plot.x = ChartNint(pp.XPosition() * W);
  if (pp.HasYPosition()) plot.y = ChartNint(pp.YPosition() * H);
  if (pp.HasWidth()) plot.w = ChartNint(pp.Width() * W);
  if (pp.HasHeight()) plot.h = ChartNint(pp.Height() * H);
  // Moves a rectangle back inside before shrinking it. In a width of 8000, a start of 6000 and a
  // length of 3000 become 5000 and 3000; a length of 9000 becomes the full width from 0.
  auto clamp_into = [](Int32& p, Int32& len, Int32 full) {
    len = std::max(0, len);
    p = std::max(p, 0);
    if (static_cast<Int64>(p) + len > full) {
      p = full - len;
      if (p < 0) p = 0, len = full;
    }
  };
  clamp_into(plot.x, plot.w, W);
  clamp_into(plot.y, plot.h, H);

  const SimpleChartDataSeries& first = *chart.Series(0);
  // The first series picks the drawing for all series. Clustered columns are binned into a
  // histogram unless that series opts out.
  switch (first.Option()) {
    case kOptionPie:
    case kOptionDoughnut:
    case kOptionSunburst: DrawPieChart(state, plot); break;
    case kOptionRadar: DrawRadarChart(state, plot); break;
    case kOptionClusteredColumn:
      if (!first.SkipBinning()) {
        DrawHistogramChart(state, plot);
        break;
      }
      DrawAxisChart(state, plot);
      break;
    default: DrawAxisChart(state, plot); break;
  }
  pen.End();
  ResetChartStroke(pen.Handler());
  pen.MoveTo(0, 0);
  text.Flush();
  // Saturated counts and refused histograms reach the run's diagnostics.
  if (ConversionRunInfo* info = ctx.Core().m_run_info)
    for (const std::string& w : chart.Warnings()) info->AddWarningOnce(w);
  return box;
}

iMutableElement* SimpleChart::AsMutable(iMutableElement* prev, PaginationCtx& ctx) {
  return PooledForNode<MutableChart>(ctx, prev, this);
}

}  // namespace Layout
}  // namespace kyv

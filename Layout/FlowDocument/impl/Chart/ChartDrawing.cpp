/*
 * Turns absolute chart coordinates into the relative moves of a content handler, and lays chart
 * texts out as flow paragraphs on top of the drawing. ChartPen keeps the current point, and its
 * path calls compute their offsets from it, so path calls made on the handler directly must leave
 * that point unchanged. The box helpers share one order: End, line, fill, rectangle, End, then a
 * stroke reset. ChartText only queues texts until Flush builds, places and commits them. The
 * remaining functions compose label text, find label offsets and fetch colours.
 */
#include "Layout/FlowDocument/impl/Chart/ChartDrawing.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "Common/ChartColourSeries.h"
#include "Common/Matrix2D.h"
#include "Layout/FlowDocument/SimpleTextStyle.h"
#include "Layout/FlowDocument/impl/ElementGroup.h"
#include "Layout/FlowDocument/impl/ParagraphContent.h"
#include "Layout/FlowDocument/impl/ParagraphElement.h"
#include "Layout/FlowDocument/impl/ResultBox.h"

namespace kyv {
namespace Layout {

// NaN gives 0, and values beyond the 32-bit range are caught before the cast, which would be
// undefined for them. With the default rounding mode 2.5 gives 2 and 3.5 gives 4.
Int32 ChartNint(double v) {
  if (!(v == v)) return 0;
  v = std::nearbyint(v);
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  return static_cast<Int32>(v);
}

namespace {

// Subtracts in 64 bits so that distant points can't overflow: from -2000000000 to 2000000000 is
// 4000000000, which is clamped to 2147483647.
Int32 Delta(Int32 to, Int32 from) {
  const Int64 d = static_cast<Int64>(to) - from;
  return static_cast<Int32>(std::clamp<Int64>(d, INT32_MIN, INT32_MAX));
}

}  // namespace

// ---- Pen -------------------------------------------------------------------------

void ChartPen::MoveTo(Int32 x, Int32 y) {
  // A move to the current point is dropped; LineTo has no such test and passes zero-length lines
  // on.
  if (x == m_x && y == m_y) return;
  m_h.MoveBy(Delta(x, m_x), Delta(y, m_y));
  m_x = x;
  m_y = y;
}

void ChartPen::LineTo(Int32 x, Int32 y) {
  m_h.LineBy(Delta(x, m_x), Delta(y, m_y));
  m_x = x;
  m_y = y;
}

void ChartPen::CurveTo(double c1x, double c1y, double c2x, double c2y, Int32 x, Int32 y) {
  // All three points are offsets from the curve's start, not from one another. Control points are
  // rounded only after the pen position is subtracted, so their fractions count until then.
  CubicSegment seg{ChartNint(c1x - m_x), ChartNint(c1y - m_y), ChartNint(c2x - m_x),
                   ChartNint(c2y - m_y), Delta(x, m_x),         Delta(y, m_y)};
  m_h.CurveBy(seg);
  m_x = x;
  m_y = y;
}

void ChartPen::ArcTo(Int32 r, Int32 x, Int32 y, Int32 curve_type) {
  ArcSegment seg{r, r, Delta(x, m_x), Delta(y, m_y), 0.0, curve_type};
  m_h.ArcBy(seg);
  m_x = x;
  m_y = y;
}

// The tracked position stays as it was, so the handler must also keep its point across a
// rectangle. Empty or negative sizes draw nothing.
void ChartPen::Rect(const ChartRect& r) {
  if (r.w <= 0 || r.h <= 0) return;
  m_h.Rect(Delta(r.x, m_x), Delta(r.y, m_y), r.w, r.h);
}

void ChartPen::Line(const SimpleChartLineProperties& line) { ApplyChartLine(line, m_h); }

void ChartPen::Fill(UInt32 colour, const SimpleChartFillProperties* fill, const ChartRect& box) {
  // The plain colour is set even when a gradient follows, and it is all that remains when the box
  // is empty or there is no gradient.
  m_h.SetFillColor(colour);
  const ChartGradient* g = fill != nullptr ? fill->GetGradient() : nullptr;
  if (g == nullptr || box.w <= 0 || box.h <= 0) return;
  const std::vector<GradientStop>& stops = g->gradient.m_stops;
  // The box gradient is built from the first and last colours, then given the full stop list.
  // Taking front and back relies on SetGradient, which stores no gradient with fewer than two
  // stops.
  Gradient out = Gradient::CreateGradientFromBox(g->angle, box.w, box.h, g->gradient.m_type, stops.front().argb,
                                                 stops.back().argb);
  out.m_stops = stops;
  // The geometry is relative to the pen.
  out.m_geom[0] = Delta(static_cast<Int32>(std::clamp<Int64>(static_cast<Int64>(out.m_geom[0]) + box.x, INT32_MIN, INT32_MAX)), m_x);
  // Only the first two geometry values are shifted, by the box origin and then to the pen. For x,
  // a value of 200 in a box at 1000 with the pen at 300 becomes 900. The pen must therefore not
  // move between Fill and the shape it fills.
  out.m_geom[1] = Delta(static_cast<Int32>(std::clamp<Int64>(static_cast<Int64>(out.m_geom[1]) + box.y, INT32_MIN, INT32_MAX)), m_y);
  m_h.SetFillGradient(out);
}

void ChartPen::Borders(const SimpleBoxBorder& borders, const ChartRect& box) {
  if (box.w <= 0 || box.h <= 0) return;
  // Finishes the pending path first, so that the border's own paint settings can't reach it.
  End();
  // The record takes its box as the distances of its edges from the pen.
  const PaddingX4 edges(Delta(m_x, box.x), Delta(m_y, box.y), Delta(box.x + box.w, m_x), Delta(box.y + box.h, m_y));
  borders.Draw(edges, m_h, m_h);
  End();
  ResetChartStroke(m_h);
}

void ChartPen::End() {
  m_h.SetFillColor(0);
  m_h.SetStrokeColor(0);
  m_h.SetLineWidth(0);
}

void ApplyChartLine(const SimpleChartLineProperties& line, iContentHandler& handler) {
  const bool visible = line.IsVisible();
  UInt32 colour = line.Color();
  // A gradient on the line replaces its plain colour, though visibility is still decided by the
  // line itself.
  if (const ChartGradient* g = line.GetGradient(); g != nullptr && !g->gradient.m_stops.empty()) {
    // A stroke takes one colour: the running mean of the stops, channel by
    // channel.
    colour = g->gradient.m_stops.front().argb;
    // The first stop is mixed with itself, which changes nothing, and each later stop counts for
    // half of the result so far. Channel values 0, 100 and 200 give 0, 50, then 125, not the plain
    // average 100.
    for (const GradientStop& stop : g->gradient.m_stops) {
      UInt32 mixed = 0;
      for (int shift = 0; shift < 32; shift += 8) {
        const double a = (colour >> shift) & 0xFF, b = (stop.argb >> shift) & 0xFF;
        mixed |= static_cast<UInt32>(std::clamp(std::nearbyint(a / 2 + b / 2), 0.0, 255.0)) << shift;
      }
      colour = mixed;
    }
  }
  handler.SetStrokeColor(visible ? colour : 0);
  // Thickness is capped at 1000 before scaling, so 1.5 becomes 60 and the largest width is 40000.
  // An invisible line gets zero colour and width, but its cap, join and dash pattern are still
  // set.
  handler.SetLineWidth(visible ? ChartNint(std::min(line.Thickness(), 1000.0) * 40) : 0);
  handler.SetLineCap(line.LineCapType());
  handler.SetLineJoin(line.LineJoinType());
  handler.SetDashPattern(line.DashPattern().data(), static_cast<UInt32>(line.DashPattern().size()));
}

SimpleChartLineProperties EffectiveTrendlineLine(const SimpleChartTrendline& trendline) {
  // Works on a copy, so the trendline keeps its own settings. The top byte of the colour is alpha:
  // 0x00FF0000 has none and becomes opaque black.
  SimpleChartLineProperties line = trendline.GetLineProperties();
  if (line.Thickness() <= 0) line.SetThickness(1.0);
  if ((line.Color() >> 24) == 0) line.SetColor(0xFF000000);
  return line;
}

void DrawLabelBox(ChartPen& pen, const SimpleChartDataLabel& label, const ChartRect& box) {
  if (!label.Background().IsVisible() && !label.Border().IsVisible()) return;
  pen.End();
  pen.Line(label.Border());
  // A little room around the text.
  const ChartRect room{box.x - 40, box.y - 20, box.w + 80, box.h + 40};
  pen.Fill(label.Background().Color(), &label.Background(), room);
  pen.Rect(room);
  pen.End();
  ResetChartStroke(pen.Handler());
}

void DrawPlotAreaBackground(const SimpleChart& chart, ChartPen& pen, const ChartRect& plot) {
  const SimpleChartLineProperties& border = chart.Axes().PlotAreaBorder();
  const SimpleChartFillProperties& fill = chart.Axes().PlotAreaFill();
  // The border record is drawn before the fill and doesn't depend on the visibility test below.
  if (const SimpleBoxBorder* record = chart.Axes().GetBorders()) pen.Borders(*record, plot);
  if (!border.IsVisible() && !fill.IsVisible()) return;
  pen.End();
  pen.Line(border);
  pen.Fill(fill.Color(), &fill, plot);
  pen.Rect(plot);
  pen.End();
  ResetChartStroke(pen.Handler());
}

// ---- Text ------------------------------------------------------------------------

ChartTextLines ChartTextFromString(const std::string& text) {
  // The result has one line more than the text has newlines, so it is never empty: "" gives one
  // line with an empty run, and "a\n" gives "a" and "".
  ChartTextLines out;
  size_t start = 0;
  while (true) {
    const size_t nl = text.find('\n', start);
    out.push_back({ChartTextRun{text.substr(start, nl == std::string::npos ? std::string::npos : nl - start), false}});
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  return out;
}

ChartText::ChartText(PaginationCtx& ctx, ResultBox& box, SimpleFlowDocument* doc) : m_ctx(ctx), m_box(box), m_doc(doc) {}

ChartText::~ChartText() = default;

ChartText::Size ChartText::Measure(const ChartTextLines& text, const iParagraphStyle& style, Int32 max_width) {
  Size out;
  // Each line is measured as one plain string, so superscript runs count at full size. The width
  // is that of the widest broken line, and the heights add up.
  for (const auto& line : text) {
    std::string s;
    for (const ChartTextRun& r : line) s += r.text;
    // An empty line is measured as a space so that it still takes up a line's height.
    if (s.empty()) s.push_back(' ');
    auto content = BuildTextContent(StringRef(s), &style, &style);
    // A width of zero or less means practically no wrapping.
    const auto lines = MutableParagraph::BreakIntoLines(m_ctx, content, max_width > 0 ? max_width : 0x3fffffff, 64);
    for (const BuiltLine& l : lines) {
      out.w = std::max(out.w, l.width);
      out.h += l.extents.hard.up + l.extents.hard.down;
    }
  }
  return out;
}

Int32 ChartText::LineHeight(const iParagraphStyle& style) { return Measure(ChartTextFromString("Ag"), style, 0).h; }

void ChartText::Place(const ChartTextLines& text, const iParagraphStyle& style, Int32 x, Int32 y, Int32 width,
                      UInt8 justification) {
  if (text.empty() || width <= 0) return;
  // Text and style are copied into the queue, so the caller may change or drop its own before
  // Flush.
  m_pending.push_back(Pending{text, SimpleParagraphStyle(style), x, y, width, justification});
}

void ChartText::PlaceTurned(const ChartTextLines& text, const iParagraphStyle& style, Int32 x, Int32 y, Int32 width,
                            UInt8 justification, double degrees, Int32 pivot_x, Int32 pivot_y) {
  if (text.empty() || width <= 0) return;
  m_pending.push_back(Pending{text, SimpleParagraphStyle(style), x, y, width, justification, degrees, pivot_x, pivot_y});
}

void ChartText::Flush() {
  // With no document to build paragraphs in, or no content block to draw into, the queue is
  // dropped.
  if (m_doc == nullptr || !m_box.m_content.IsValid()) {
    m_pending.clear();
    return;
  }
  // The temporary group holds the paragraphs and is destroyed through the document's own routine
  // on leaving the function, after the loop has finished with them.
  std::unique_ptr<SimpleGroup, void (*)(SimpleGroup*)> scratch(
      m_doc->New<SimpleGroup>(nullptr, m_doc), [](SimpleGroup* g) { SimpleFlowDocument::DestroyElement(g); });
  FrugalStyleManager& styles = m_doc->GetStyleManager();
  for (Pending& p : m_pending) {
    SimpleParagraphStyle ps(p.style);
    // The queue counts justification from 0 and the paragraph style from 1, so centre goes from 1
    // to 2.
    ps.SetJustification(static_cast<UInt8>(p.justification + 1));
    SimpleParagraph* para = scratch->AddParagraph(styles.CreateParagraphStyle(ps));
    if (para == nullptr) continue;
    for (size_t i = 0; i < p.text.size(); ++i) {
      // Line breaks go between lines only, and are added for empty lines too, so blank lines
      // survive.
      if (i > 0) para->AddSignal(SignalNewLine);
      for (const ChartTextRun& r : p.text[i]) {
        if (r.text.empty()) continue;
        SimpleTextRun* run = para->AddTextRun(StringRef(r.text));
        if (run != nullptr && r.superscript) {
          // Starts from the paragraph's style so that the superscript run keeps its font and
          // colour.
          StyleRef<iTextStyle> ts = styles.CreateTextStyle(ps);
          ts->SetSuperscript(true);
          run->GetTextStyleRef() = ts;
        }
      }
    }
    MutableParagraph* mp = MutableParagraph::Create(m_ctx, nullptr, para);
    PaginationCtx c = m_ctx.Deeper();
    // The area is offset by the parent's reference point, and its height is made very large so
    // that the text doesn't run out of room.
    c.SetArea(m_ctx.m_ref[0] + p.x, m_ctx.m_ref[1] + p.y, p.width, 1 << 24);
    c.m_margins = PaddingX4();
    c.SetStateBoth(PaginationCtx::eNoContinuation | PaginationCtx::eForceFirst);
    // A turned text is drawn in a transformation group about its pivot,
    // which the pen visits for it: the group turns about the pen.
    const bool turned = p.degrees != 0 && std::isfinite(p.degrees);
    if (turned) {
      const double r = p.degrees * 3.14159265358979323846 / 180;
      // Moves the block's point to the pivot before the group opens; the opposite move after the
      // group restores it, or later texts would be shifted.
      m_box.Block().MoveBy(p.pivot_x, p.pivot_y);
      m_box.Block().BeginTransformGroup(StringRef("chart_text"),
                                        Common::Matrix2D(std::cos(r), -std::sin(r), std::sin(r), std::cos(r), 0, 0));
    }
    {
      ResultBox child(*m_box.m_stream, m_box);
      mp->PlaceContent(c, child);
      child.m_overstack_next = nullptr;
      // A text that can't be placed is discarded and not counted, but an open transformation group
      // is still closed below.
      if ((child.m_flags & (CouldNotPlace | PaginationError)) != 0) {
        child.DiscardContentBlock();
      } else if (turned) {
        // Inside the group, offsets count from the pivot: x 500 with a pivot at 800 gives -300.
        CommitChild(child, p.x - p.pivot_x, p.y - p.pivot_y);
        ++m_placed;
      } else {
        CommitChild(child, p.x, p.y);
        ++m_placed;
      }
    }
    if (turned) {
      m_box.Block().EndTransformGroup(StringRef("chart_text"));
      m_box.Block().MoveBy(-p.pivot_x, -p.pivot_y);
    }
    mp->DestroySelf();
  }
  m_pending.clear();
}

// ---- Label text ------------------------------------------------------------------

std::string ComposeLabelText(const SimpleChartDataLabel& label, double value, double percentage,
                             const std::string& series_name, const std::string& category, bool can_format,
                             Common::DataFormatter* formatter) {
  // A specific text replaces all other parts, whatever else is switched on.
  if (label.ShowSpecificValue()) return label.SpecificValue();
  std::string out;
  const std::string separator = label.Separator().value_or(",\n");
  // Puts the separator only between parts. With the default one, series "Sales", category "Q1" and
  // value 12 give "Sales,", "Q1," and "12" on three lines.
  auto add = [&](const std::string& part) {
    if (!out.empty()) out += separator;
    out += part;
  };
  if (label.ShowSeriesName() && !series_name.empty()) add(series_name);
  if (label.ShowCategoryName() && !category.empty()) add(category);
  if (label.ShowValue()) {
    std::string text;
    // A formatter that throws or returns nothing leaves the text empty, and the %g fallback below
    // then takes over, so the value is still shown.
    if (can_format && formatter != nullptr) {
      try {
        text = formatter->Format(value, 1, label.FormatCode()).m_value;
        // A date or time code formats the value as a serial date.
        if (text.empty()) text = formatter->Format(value, 2, label.FormatCode()).m_value;
      } catch (...) {
        text.clear();
      }
    }
    if (text.empty()) {
      char buf[64];
      std::snprintf(buf, sizeof buf, "%g", value);
      text = buf;
    }
    add(text);
  }
  if (label.ShowPercentage()) {
    // A percent format of the label's own shows the share its way (0.0%
    // gives 29.5%); otherwise it is rounded to a whole percent.
    std::string text;
    if (can_format && formatter != nullptr && label.FormatCode().find('%') != std::string::npos) {
      try {
        // The percentage comes in as 29.5 and a percent code expects the share, so 0.295 is
        // passed.
        text = formatter->Format(percentage / 100, 1, label.FormatCode()).m_value;
      } catch (...) {
        text.clear();
      }
    }
    if (text.empty()) {
      // Halves round away from zero, unlike in ChartNint: 29.5 gives 30 and -2.5 gives -3.
      const double p = (percentage < 0 ? -1 : 1) * std::floor(std::fabs(percentage) + 0.5);
      char buf[64];
      std::snprintf(buf, sizeof buf, "%g", p);
      text = std::string(buf) + "%";
    }
    add(text);
  }
  return out;
}

// Picks the corner of the ray's quadrant, tries the vertical side there, and otherwise uses the
// top or bottom edge. y grows downwards. For a 200 x 100 box, 90 degrees gives (100, 0). At 45
// degrees the side would be met at y = -100, outside -50..50, so the result is (50, -50).
ChartOffset LabelEdgeOffset(Int32 w, Int32 h, double degrees) {
  double a = std::fmod(degrees, 360.0);
  if (a < 0) a += 360;
  // A degree value that isn't finite ends up at the middle of the top edge: the quadrant is taken
  // as the first, and the NaN tangent rounds to x = 0.
  if (!std::isfinite(a)) a = 0;
  const Int32 hw = w / 2, hh = h / 2;
  Int32 hx, hy;
  if (a < 90) {
    hx = hw, hy = -hh;
  } else if (a < 180) {
    hx = hw, hy = hh;
  } else if (a < 270) {
    hx = -hw, hy = hh;
  } else {
    hx = -hw, hy = -hh;
  }
  const double rad = (std::fmod(degrees / 360 + 0.5, 1.0) - 0.5) * 2 * M_PI;
  const double t = std::tan(rad);
  // A zero tangent means a vertical ray; the infinite y makes the test below choose the top or
  // bottom edge.
  const double y = t != 0 ? -hx / t : (hx == 0 ? 0 : HUGE_VAL);
  if (std::isfinite(y) && y >= -hh && y <= hh) return {hx, ChartNint(y)};
  return {ChartNint(-hy * t), hy};
}

std::vector<UInt32> ChartColours(const SimpleChart& chart, UInt32 count) {
  FlexVector<UInt32, 0> series;
  // The number asked for is capped by the chart's own limit, so callers should go by the vector's
  // size and not by count.
  chart.BuildColourSeries(series, std::min(count, chart.MaxCategoryWalk()));
  return std::vector<UInt32>(series.begin(), series.end());
}

}  // namespace Layout
}  // namespace kyv

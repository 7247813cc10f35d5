#pragma once
// What the chart drawing routines share while one chart is placed: the pen
// over the chart box's content handler (absolute chart coordinates in, the
// handler's relative moves out), the text placer that lays chart texts out
// as flow paragraphs, and the layout state with the rectangles taken.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Common/DataFormatter/DataFormatter.h"
#include "Layout/FlowDocument/FlowUtilityRoutines.h"
#include "Layout/FlowDocument/iContentHandler.h"
#include "Layout/FlowDocument/impl/Chart/SimpleChart.h"

namespace kyv {
namespace Layout {

class PaginationCtx;
class ResultBox;

struct ChartRect {
  Int32 x = 0, y = 0, w = 0, h = 0;
};

// Nearest integer, ties to even, saturated to 32 bits.
Int32 ChartNint(double v);

class ChartPen {
public:
  explicit ChartPen(iContentHandler& handler) : m_h(handler) {}
  iContentHandler& Handler() { return m_h; }
  Int32 X() const { return m_x; }
  Int32 Y() const { return m_y; }
  void MoveTo(Int32 x, Int32 y);
  void LineTo(Int32 x, Int32 y);
  void CurveTo(double c1x, double c1y, double c2x, double c2y, Int32 x, Int32 y);
  // An elliptic arc from the pen to (x, y).
  void ArcTo(Int32 r, Int32 x, Int32 y, Int32 curve_type);
  void Rect(const ChartRect& r);
  void Close() { m_h.ClosePath(); }
  void Line(const SimpleChartLineProperties& line);
  // Sets the fill colour, and the fill's gradient laid over `box` when it
  // has one.
  void Fill(UInt32 colour, const SimpleChartFillProperties* fill, const ChartRect& box);
  // Draws a chart part's border record around `box`.
  void Borders(const SimpleBoxBorder& borders, const ChartRect& box);
  // Paints what is pending and clears the paint.
  void End();

private:
  iContentHandler& m_h;
  Int32 m_x = 0, m_y = 0;
};

struct ChartTextRun {
  std::string text;
  bool superscript = false;
};
using ChartTextLines = std::vector<std::vector<ChartTextRun>>;

// Splits "a\nb" into lines of one run each.
ChartTextLines ChartTextFromString(const std::string& text);

// Chart texts become flow paragraphs placed as child boxes of the chart's
// box; placing waits until the drawing is done so that text lies on top.
class ChartText {
public:
  ChartText(PaginationCtx& ctx, ResultBox& box, SimpleFlowDocument* doc);
  ~ChartText();
  ChartText(const ChartText&) = delete;
  ChartText& operator=(const ChartText&) = delete;

  struct Size {
    Int32 w = 0;
    Int32 h = 0;
  };
  // The text's size wrapped at `max_width`.
  Size Measure(const ChartTextLines& text, const iParagraphStyle& style, Int32 max_width);
  // The height of one line of the style.
  Int32 LineHeight(const iParagraphStyle& style);
  // Queues the text with its top-left at (x, y), laid out `width` wide;
  // justification 0 left, 1 centre, 2 right.
  void Place(const ChartTextLines& text, const iParagraphStyle& style, Int32 x, Int32 y, Int32 width,
             UInt8 justification = 0);
  // The same, turned `degrees` counterclockwise about (pivot_x, pivot_y).
  void PlaceTurned(const ChartTextLines& text, const iParagraphStyle& style, Int32 x, Int32 y, Int32 width,
                   UInt8 justification, double degrees, Int32 pivot_x, Int32 pivot_y);
  // Places the queued texts; drawing is over.
  void Flush();
  UInt32 PlacedCount() const { return m_placed; }

private:
  struct Pending {
    ChartTextLines text;
    SimpleParagraphStyle style;
    Int32 x, y, width;
    UInt8 justification;
    double degrees = 0;
    Int32 pivot_x = 0, pivot_y = 0;
  };
  PaginationCtx& m_ctx;
  ResultBox& m_box;
  SimpleFlowDocument* m_doc;
  std::vector<Pending> m_pending;
  UInt32 m_placed = 0;
};

struct ChartLayoutState {
  SimpleChart* chart;
  SimpleFlowDocument* doc;
  ChartPen& pen;
  ChartText& text;
  Common::DataFormatter formatter;
  Int32 width = 0, height = 0;
  ChartRect default_plot;
  std::vector<ChartRect> taken;
  bool fixed_width = false, fixed_height = false;
};

// Compose a data label's text.
std::string ComposeLabelText(const SimpleChartDataLabel& label, double value, double percentage,
                             const std::string& series_name, const std::string& category, bool can_format,
                             Common::DataFormatter* formatter);
struct ChartOffset {
  Int32 x = 0, y = 0;
};
// Where a ray from the centre of a w x h box at `degrees` (clockwise from
// twelve o'clock) leaves the box.
ChartOffset LabelEdgeOffset(Int32 w, Int32 h, double degrees);

// The colour series of a chart for `count` points.
std::vector<UInt32> ChartColours(const SimpleChart& chart, UInt32 count);

// A trendline's line as drawn: one without thickness or colour is a thin
// black line, as the trendline would be invisible otherwise.
SimpleChartLineProperties EffectiveTrendlineLine(const SimpleChartTrendline& trendline);

void ApplyChartLine(const SimpleChartLineProperties& line, iContentHandler& handler);
// A data label's background and border around its box, when it has them.
void DrawLabelBox(ChartPen& pen, const SimpleChartDataLabel& label, const ChartRect& box);
void DrawPlotAreaBackground(const SimpleChart& chart, ChartPen& pen, const ChartRect& plot);

// The plot-area kinds.
void DrawAxisChart(ChartLayoutState& state, const ChartRect& plot);
void DrawHistogramChart(ChartLayoutState& state, const ChartRect& plot);
void DrawPieChart(ChartLayoutState& state, const ChartRect& plot);
void DrawRadarChart(ChartLayoutState& state, const ChartRect& plot);
// The legend's size for the area, and its drawing at (x, y).
ChartText::Size MeasureLegend(ChartLayoutState& state, Int32 max_w, Int32 max_h);
void DrawLegend(ChartLayoutState& state, Int32 x, Int32 y, Int32 max_w, Int32 max_h);

}  // namespace Layout
}  // namespace kyv

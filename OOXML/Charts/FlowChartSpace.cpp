/*
 * Turns the parsed XML of a chart part into the chart model's records. CollectChartSpace settles
 * the style number first, because it is handed down to the chart and from there to the plot area
 * before either is collected. FlowChart::CollectChart then gathers plot area, legend and title in
 * that order, and fills in a default legend or title text where the XML gives none. Text of
 * titles, legends and the chart space goes through CollectChartText. The extended path,
 * CollectChartSpaceEx, fills its chart in place instead of building a local one and assigning it.
 */
#include "OOXML/Charts/FlowChartSpace.h"

#include <cmath>

#include "OOXML/Charts/ChartXmlAccess.h"
#include "OOXML/Charts/FlowChartEx.h"
#include "OOXML/schema/ParserRoot.h"

namespace kyv {
namespace OOXML {

using namespace ChartXml;

namespace {

}  // namespace

// Text bodies of chart elements (c:rich, c:txPr) have the shape of
// a:txBody; unlike shape text, a paragraph's own defRPr is what styles
// chart text (axis labels, legends and titles say everything there).
FlowTextBody CollectChartText(const Node* e) {
  FlowTextBody body = CollectTextBody(e);
  size_t i = 0;
  // Pairs the p elements with the collected paragraphs by position, so both must be in document
  // order; the size check covers a body with fewer paragraphs than elements.
  for (const Node* p : Children(e, "p")) {
    if (i >= body.m_paragraphs.size()) break;
    FlowDmlParagraph& para = body.m_paragraphs[i++];
    const Node* def = Child(Child(p, "pPr"), "defRPr");
    // The index has already advanced, so skipping a paragraph keeps the later ones paired
    // correctly.
    if (def == nullptr) continue;
    FlowDmlRunProperties props = para.default_run_properties.value_or(FlowDmlRunProperties());
    // sz is in hundredths of a point: 1400 gives 14. Values outside 1 to 4000 points are ignored
    // and leave any size already collected.
    if (const auto sz = AttrDouble(def, "sz"); sz && *sz >= 100 && *sz <= 400000) props.size = *sz / 100.0;
    if (const auto b = AttrBool(def, "b")) props.bold = b;
    if (const auto it = AttrBool(def, "i")) props.italic = it;
    if (const Node* fill = Child(def, "solidFill")) {
      FlowSolidFill colour;
      CollectColorChoice(colour, fill);
      // A fill without a usable colour must not replace one that is already there.
      if (colour.IsPresent()) props.fill = colour;
    }
    if (const Node* latin = Child(def, "latin"))
      if (const auto face = Attr(latin, "typeface")) props.latin = *face;
    // Assigned even when defRPr states nothing. An engaged value matters later: CollectTitle does
    // not give such a paragraph the defaults of txPr, and EmphasiseParagraphs makes only such
    // paragraphs bold.
    para.default_run_properties = std::move(props);
  }
  return body;
}

namespace {

FlowShapeProperties CollectSpPr(const Node* e, DrawingContext& ctx) {
  FlowShapeProperties p;
  CollectShapeProperties(p, e, ctx);
  return p;
}

// The program-wide default chart text: one paragraph without runs.
const FlowTextBody& DefaultChartTextBody() {
  // Built once on first use and shared read-only; a legend without txPr takes its own copy.
  static const FlowTextBody body = [] {
    FlowTextBody b;
    b.m_paragraphs.emplace_back();
    return b;
  }();
  return body;
}

constexpr UInt8 kAlignCentre = 3;

}  // namespace

// Keeps three states apart: no element gives an empty optional, an element without val gives
// false, otherwise val decides. Callers that test the element first may therefore dereference the
// result.
std::optional<bool> ChartBoolElement(const Node* parent, const char* name) {
  const Node* e = Child(parent, name);
  if (e == nullptr) return std::nullopt;
  return AttrBool(e, "val").value_or(false);
}

Int32 DetermineDataLabelPosition(const std::string& token) {
  // The order of the tokens defines the codes, index plus one: "outEnd" at index 3 gives 4. The
  // loop bound has to follow the length of this array.
  static const char* const kTokens[] = {"ctr", "inEnd", "inBase", "outEnd", "l", "t", "r", "b", "bestFit"};
  for (Int32 i = 0; i < 9; ++i)
    if (token == kTokens[i]) return i + 1;
  return 1;
}

// ---- Manual layout, title, legend ----

void FlowChartManualLayout::CollectManualLayout(const Node* layout) {
  const Node* m = Child(layout, "manualLayout");
  // Without manualLayout the record keeps its defaults, yet the callers still store it, so an
  // engaged layout does not by itself mean that a position was given.
  if (m == nullptr) return;
  if (const auto t = Val(m, "layoutTarget")) m_layout_target = *t;
  // The modes have defaults ("edge", "factor") that stay while the element is absent. Once it is
  // present, whatever Val returns replaces the default, an empty optional included.
  if (Child(m, "xMode")) m_x_mode = Val(m, "xMode");
  if (Child(m, "yMode")) m_y_mode = Val(m, "yMode");
  if (Child(m, "wMode")) m_w_mode = Val(m, "wMode");
  if (Child(m, "hMode")) m_h_mode = Val(m, "hMode");
  if (Child(m, "x")) m_x = ValDouble(m, "x");
  if (Child(m, "y")) m_y = ValDouble(m, "y");
  if (Child(m, "w")) m_w = ValDouble(m, "w");
  if (Child(m, "h")) m_h = ValDouble(m, "h");
}

void FlowChartTitle::CollectTitle(const Node* title, DrawingContext& ctx) {
  if (title == nullptr) return;
  if (const Node* layout = Child(title, "layout")) {
    FlowChartManualLayout l;
    l.CollectManualLayout(layout);
    m_layout = l;
  }
  if (const Node* tx = Child(title, "tx")) {
    if (const Node* rich = Child(tx, "rich")) m_text_body = CollectChartText(rich);
    CollectChild(m_text_reference, tx, "strRef", &FlowStringReference::CollectStringReference);
  }
  if (const Node* tx_pr = Child(title, "txPr")) {
    FlowTextBody body = CollectChartText(tx_pr);
    // Has to be set before the body is assigned below, since it records whether rich text was
    // found. EmphasiseParagraphs and CollectChart read it to leave text taken from txPr alone.
    m_text_from_properties = !m_text_body;
    if (!m_text_body) {
      m_text_body = std::move(body);
    } else {
      // Rich text keeps its paragraphs and takes the properties' body.
      m_text_body->m_insets = body.m_insets;
      m_text_body->m_anchor = body.m_anchor;
      m_text_body->m_vertical = body.m_vertical;
      m_text_body->m_levels = body.m_levels;
      // Runs without their own size or colour take the properties' defaults.
      if (!body.m_paragraphs.empty() && body.m_paragraphs[0].default_run_properties) {
        for (FlowDmlParagraph& p : m_text_body->m_paragraphs)
          if (!p.default_run_properties) p.default_run_properties = body.m_paragraphs[0].default_run_properties;
      }
    }
  }
  if (const Node* sp = Child(title, "spPr")) m_shape_properties = CollectSpPr(sp, ctx);
  // The rich text's bodyPr is tried first; one without a finite rot falls through to that of txPr.
  for (const Node* body : {Child(Child(Child(title, "tx"), "rich"), "bodyPr"), Child(Child(title, "txPr"), "bodyPr")}) {
    const auto rot = AttrDouble(body, "rot");
    if (!rot || !std::isfinite(*rot)) continue;
    // rot counts 60000ths of a degree. 23400000 is 390 degrees and becomes 30; fmod keeps the
    // sign, so -5400000 stays -90.
    m_rotation = std::fmod(*rot / 60000.0, 360.0);
    break;
  }
}

void FlowChartTitle::EmphasiseParagraphs() {
  if (!m_text_body || m_text_from_properties) return;
  for (FlowDmlParagraph& p : m_text_body->m_paragraphs) {
    // Tests whether bold is stated, not whether it is true, so an explicit b="0" survives.
    if (p.default_run_properties && !p.default_run_properties->bold) p.default_run_properties->bold = true;
    if (!p.alignment) p.alignment = kAlignCentre;
  }
}

// Joins paragraphs with a newline and writes line-break runs as newlines too, so the two cannot be
// told apart in the result. Text held only in m_text_reference is not included: without a text
// body the string is empty.
std::string FlowChartTitle::PlainText() const {
  std::string out;
  if (!m_text_body) return out;
  for (size_t i = 0; i < m_text_body->m_paragraphs.size(); ++i) {
    if (i != 0) out += '\n';
    for (const FlowDmlRun& r : m_text_body->m_paragraphs[i].runs) {
      if (r.kind == FlowDmlRun::kLineBreak) {
        out += '\n';
      } else {
        out += r.text;
      }
    }
  }
  return out;
}

void FlowChartLegend::CollectLegend(const Node* legend, DrawingContext& ctx) {
  if (legend == nullptr) return;
  if (const Node* sp = Child(legend, "spPr")) m_shape_properties = CollectSpPr(sp, ctx);
  for (const Node* entry : Children(legend, "legendEntry")) {
    const Node* del = Child(entry, "delete");
    // A delete element without val counts as true here, which is why ChartBoolElement, with its
    // default of false, is not used.
    const bool deleted = del != nullptr && AttrBool(del, "val").value_or(true);
    if (!deleted) continue;
    if (const auto idx = ValUInt(entry, "idx")) m_deleted_entries.push_back(*idx);
  }
  // Replaces the member's default of 3 (right), so that a collected legend without a known
  // legendPos reports "not given".
  m_position = 0;
  if (const auto pos = Val(legend, "legendPos")) {
    if (*pos == "l") m_position = 1;
    if (*pos == "t") m_position = 2;
    if (*pos == "r") m_position = 3;
    if (*pos == "b") m_position = 4;
    if (*pos == "tr") m_position = 5;
  }
  if (const Node* layout = Child(legend, "layout")) {
    FlowChartManualLayout l;
    l.CollectManualLayout(layout);
    m_layout = l;
  }
  if (const Node* tx_pr = Child(legend, "txPr")) {
    m_text_body = CollectChartText(tx_pr);
  } else {
    m_text_body = DefaultChartTextBody();
  }
}

// ---- Chart ----

FlowChart::FlowChart() = default;
// The special members are defaulted here because m_ex_data holds FlowChartExData, which the header
// only forward-declares. Declaring the copy operations also suppresses the implicit moves:
// std::move on a FlowChart copies it, and the copies share their chart-type objects.
FlowChart::~FlowChart() = default;
FlowChart::FlowChart(const FlowChart&) = default;
FlowChart& FlowChart::operator=(const FlowChart&) = default;

void FlowChart::CollectChart(const Node* chart, DrawingContext& ctx) {
  if (chart == nullptr) return;
  if (const Node* plot = Child(chart, "plotArea")) {
    FlowPlotArea area;
    // -1 stands for "no style stated"; it must be set before CollectPlotArea runs.
    area.m_style = m_style.value_or(-1);
    area.CollectPlotArea(plot, ctx);
    m_plot_area = std::move(area);
  }
  if (const Node* legend = Child(chart, "legend")) {
    FlowChartLegend l;
    l.CollectLegend(legend, ctx);
    m_legend = std::move(l);
  }
  // This legend keeps the record's defaults: on the right, with no text body, unlike a collected
  // one.
  if (m_plot_area && !m_legend && m_plot_area->m_series_axis_labels.value_or(false)) m_legend = FlowChartLegend();
  if (const Node* title = Child(chart, "title")) {
    FlowChartTitle t;
    t.CollectTitle(title, ctx);
    t.EmphasiseParagraphs();
    if (!t.m_text_body) {
      // An automatic title with nothing stated is emphasised as a stated one
      // would be: bold and centred, as the files' own programs draw it.
      FlowTextBody body;
      body.m_paragraphs.emplace_back();
      body.m_paragraphs.back().alignment = kAlignCentre;
      body.m_paragraphs.back().default_run_properties.emplace().bold = true;
      t.m_text_body = std::move(body);
    } else if (t.m_text_body->m_paragraphs.size() == 1 && t.m_text_body->m_paragraphs[0].runs.empty() &&
               !t.m_text_from_properties) {
      // A lone paragraph without runs gets one empty run and is centred even if it states another
      // alignment, whereas EmphasiseParagraphs only fills in a missing one.
      t.m_text_body->m_paragraphs[0].runs.emplace_back();
      t.m_text_body->m_paragraphs[0].alignment = kAlignCentre;
    }
    m_title = std::move(t);
  }
  if (Child(chart, "autoTitleDeleted")) {
    m_auto_title_deleted = ChartBoolElement(chart, "autoTitleDeleted");
    // Comes after the title has been collected, so that a true flag also drops a title the XML
    // does state.
    if (*m_auto_title_deleted) m_title.reset();
  }
  if (Child(chart, "dispBlanksAs")) m_display_blanks_as = Val(chart, "dispBlanksAs");
}

// ---- Chart space ----

void FlowChartSpace::CollectChartSpace(const Node* e, DrawingContext& ctx) {
  if (e == nullptr) return;
  for (const Node* alt : Children(e, "AlternateContent")) {
    m_alternate_content = true;
    if (const Node* choice = Child(alt, "Choice")) {
      // Style numbers above 100 are brought back to the plain range: 102 becomes 2.
      if (const auto v = ValInt(choice, "style")) m_style = static_cast<Int32>(*v > 100 ? *v - 100 : *v);
    }
    // Fallback counts only while no style has been found, and the chart space's own style element
    // below only after that.
    if (!m_style) {
      if (const auto v = ValInt(Child(alt, "Fallback"), "style")) m_style = static_cast<Int32>(*v);
    }
  }
  if (!m_style) {
    if (const auto v = ValInt(e, "style")) m_style = static_cast<Int32>(*v > 100 ? *v - 100 : *v);
  }
  if (Child(e, "date1904")) m_date1904 = ChartBoolElement(e, "date1904");
  if (const Node* chart = Child(e, "chart")) {
    FlowChart c;
    c.m_style = m_style.value_or(-1);
    c.CollectChart(chart, ctx);
    m_chart = std::move(c);
  }
  if (const Node* map = Child(e, "clrMapOvr")) {
    FlowColorMap m;
    static const char* const kNames[] = {"bg1", "tx1", "bg2", "tx2", "accent1", "accent2",
                                         "accent3", "accent4", "accent5", "accent6", "hlink", "folHlink"};
    for (const char* name : kNames)
      if (const auto v = Attr(map, name)) m.m_dml_color_map[name] = *v;
    m_color_map = std::move(m);
  }
  if (const Node* sp = Child(e, "spPr")) m_shape_properties = CollectSpPr(sp, ctx);
  if (const Node* tx = Child(e, "txPr")) m_text_properties = CollectChartText(tx);
  if (const Node* us = Child(e, "userShapes")) m_user_shapes_id = Attr(us, "id");
  if (const Node* data = Child(e, "externalData")) m_external_data_id = Attr(data, "id");
}

void FlowChartSpace::CollectChartSpaceEx(const Node* e, DrawingContext& ctx) {
  if (e == nullptr) return;
  m_extended = true;
  // Collected in place: the chart types keep a pointer to the chart's plot
  // area, which a move would leave pointing at the moved-from chart.
  m_chart.emplace();
  try {
    m_chart->CollectChartEx(e, ctx);
  } catch (...) {
    // Drops the half-collected chart before passing the exception on; m_extended stays set.
    m_chart.reset();
    throw;
  }
  if (const Node* sp = Child(e, "spPr")) m_shape_properties = CollectSpPr(sp, ctx);
  if (const Node* tx = Child(e, "txPr")) m_text_properties = CollectChartText(tx);
  if (const Node* map = Child(e, "clrMapOvr")) {
    FlowColorMap m;
    static const char* const kNames[] = {"bg1", "tx1", "bg2", "tx2", "accent1", "accent2",
                                         "accent3", "accent4", "accent5", "accent6", "hlink", "folHlink"};
    for (const char* name : kNames)
      if (const auto v = Attr(map, name)) m.m_dml_color_map[name] = *v;
    m_color_map = std::move(m);
  }
}

}  // namespace OOXML
}  // namespace kyv

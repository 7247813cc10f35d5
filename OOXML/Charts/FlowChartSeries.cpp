// Series, their data sources, points, markers, labels, error bars and
// trendlines.
#include <algorithm>

#include "OOXML/Charts/ChartXmlAccess.h"
#include "OOXML/Charts/FlowChartSpace.h"

namespace kyv {
namespace OOXML {

using namespace ChartXml;

namespace {

FlowShapeProperties CollectSpPr(const Node* e, DrawingContext& ctx) {
  FlowShapeProperties p;
  CollectShapeProperties(p, e, ctx);
  return p;
}

// A body with one empty paragraph, given to labels that bring no text settings or text of their
// own.
FlowTextBody DefaultLabelText() {
  FlowTextBody body;
  body.m_paragraphs.emplace_back();
  return body;
}

// Copies the state as it is, set or unset: an empty source clears the target instead of leaving
// the old value.
template <class T>
void TakeState(std::optional<T>& into, const std::optional<T>& from) {
  into = from;
}

// Category and x-value sources take the same four kinds of data.
template <class Source>
void CollectLiteralsAndReferences(Source& source, const Node* e) {
  // The four kinds have separate members, so a source can hold more than one of them at once.
  CollectChild(source.m_number_literal, e, "numLit", &FlowNumberCache::CollectNumberCache);
  CollectChild(source.m_number_reference, e, "numRef", &FlowNumberReference::CollectNumberReference);
  CollectChild(source.m_string_literal, e, "strLit", &FlowStringCache::CollectStringCache);
  CollectChild(source.m_string_reference, e, "strRef", &FlowStringReference::CollectStringReference);
}

}  // namespace

void FlowChartSeriesText::CollectSeriesText(const Node* e) {
  if (e == nullptr) return;
  if (const Node* v = Child(e, "v")) m_literal = Text(v);
  CollectChild(m_reference, e, "strRef", &FlowStringReference::CollectStringReference);
}

void FlowCategoryDataSource::CollectCategoryData(const Node* e) {
  if (e == nullptr) return;
  CollectLiteralsAndReferences(*this, e);
  // Multi-level references share m_string_reference with plain strRef, so later steps handle one
  // string reference whichever element the file used. X values have no such form.
  CollectChild(m_string_reference, e, "multiLvlStrRef", &FlowStringReference::CollectMultiLevelReference);
}

void FlowXValueDataSource::CollectXValues(const Node* e) {
  if (e == nullptr) return;
  CollectLiteralsAndReferences(*this, e);
}

// Reads what the chart kinds have in common. Trendlines and error bars are left to
// CollectTrendlineAndErrorBars, which has to be called separately. m_data_labels may already be
// filled before this call, in which case the series' own labels are laid over it.
void FlowChartSeries::CollectSeries(const Node* e, DrawingContext& ctx) {
  if (e == nullptr) return;
  m_index = ValUInt(e, "idx").value_or(0);
  if (Child(e, "order")) m_order = ValUInt(e, "order");
  CollectChild(m_text, e, "tx", &FlowChartSeriesText::CollectSeriesText);
  if (CollectChild(m_categories, e, "cat", &FlowCategoryDataSource::CollectCategoryData)) {
    const auto& ref = m_categories->m_number_reference;
    // A number cache that states a count but holds no points, such as ptCount 5 with no pt, counts
    // as having no categories. The second flag tells this case from a series without a cat
    // element, and m_categories itself is kept so that its formula can still be resolved.
    if (ref && ref->m_cache && ref->m_cache->m_point_count && ref->m_cache->m_number_points.empty()) {
      m_categories_absent = true;
      m_empty_numeric_categories = true;
    }
  } else {
    m_categories_absent = true;
  }
  CollectChild(m_values, e, "val", &FlowNumberDataSource::CollectNumberData);
  if (const Node* sp = Child(e, "spPr")) m_shape_properties = CollectSpPr(sp, ctx);
  for (const Node* pt : Children(e, "dPt")) {
    FlowChartDataPoint p;
    p.CollectDataPoint(pt, ctx);
    m_data_points.push_back(std::move(p));
  }
  CollectOwnDataLabels(e, ctx);
  if (const Node* ext = Child(Child(e, "extLst"), "ext")) {
    CollectChild(m_data_labels_range, ext, "datalabelsRange", &FlowStringReference::CollectDataLabelsRange);
  }
}

void FlowChartSeries::CollectOwnDataLabels(const Node* e, DrawingContext& ctx) {
  const Node* d = Child(e, "dLbls");
  if (d == nullptr) return;
  // The series' labels are read into a fresh object first, so that AssignOver can tell what the
  // series itself set from what was there before. Without a dLbls element the earlier labels stay
  // untouched.
  FlowChartDataLabels own;
  own.CollectDataLabels(d, ctx);
  if (m_data_labels) {
    m_data_labels->AssignOver(own);
  } else {
    m_data_labels = std::move(own);
  }
}

void FlowChartSeries::CollectTrendlineAndErrorBars(const Node* e, DrawingContext& ctx) {
  if (const Node* t = Child(e, "trendline")) {
    // A trendline replaces an earlier one, while error bars are appended, so a second call on the
    // same series would double the bars.
    m_trendline = FlowChartTrendline();
    m_trendline->CollectTrendline(t, ctx);
  }
  for (const Node* bars : Children(e, "errBars")) {
    m_error_bars.emplace_back();
    m_error_bars.back().CollectErrorBars(bars, ctx);
  }
}

void FlowChartMarker::CollectMarker(const Node* e, DrawingContext& ctx) {
  if (e == nullptr) return;
  if (const Node* sp = Child(e, "spPr")) m_shape_properties = CollectSpPr(sp, ctx);
  if (const Node* symbol = Child(e, "symbol")) m_symbol = Attr(symbol, "val").value_or("");
  // Sizes above 255 are held at 255, so 300 becomes 255; without a readable size the member keeps
  // its value.
  if (const auto size = ValUInt(e, "size")) m_size = static_cast<double>(std::min<UInt32>(*size, 255));
}

void FlowChartDataPoint::CollectDataPoint(const Node* e, DrawingContext& ctx) {
  if (e == nullptr) return;
  if (const Node* sp = Child(e, "spPr")) m_shape_properties = CollectSpPr(sp, ctx);
  if (Child(e, "idx")) m_index = ValUInt(e, "idx");
  if (const auto v = ValUInt(e, "explosion")) m_explosion = v;
  if (const Node* m = Child(e, "marker")) {
    FlowChartMarker marker;
    marker.CollectMarker(m, ctx);
    m_marker = std::move(marker);
  }
}

namespace {

// A label separator's text: a line break written as a bare line break (or
// a carriage return and one) stays one; damage past a short text is cut.
std::string LabelSeparator(const Node* e) {
  std::string text = Text(e);
  // Cut before the line breaks are folded. The loop below writes at most one character for each
  // one read, so the result stays within 64 as well.
  if (text.size() > 64) text.resize(64);
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      out += '\n';
      // Skips the line feed of a pair, so "a\r\nb" becomes "a\nb" with one break. The length test
      // keeps a carriage return at the very end from reading past the text.
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace

// Fills a label that may already carry the text body of its group. Most members are written only
// if their element is present, so an unset one means the file was silent, not that it said false.
void FlowChartDataLabel::CollectDataLabel(const Node* e, DrawingContext& ctx) {
  if (e == nullptr) return;
  if (const auto code = Attr(Child(e, "numFmt"), "formatCode")) m_number_format = StripBackslashes(*code);
  if (Child(e, "idx")) m_index = ValUInt(e, "idx");
  if (const Node* separator = Child(e, "separator")) m_separator = LabelSeparator(separator);
  if (const Node* layout = Child(e, "layout")) {
    FlowChartManualLayout l;
    l.CollectManualLayout(layout);
    m_layout = l;
  }
  if (Child(e, "dLblPos")) m_position = Val(e, "dLblPos").value_or("");
  if (Child(e, "showLegendKey")) m_show_legend_key = ChartBoolElement(e, "showLegendKey");
  if (Child(e, "delete")) m_deleted = ChartBoolElement(e, "delete");
  if (Child(e, "showVal")) m_show_value = ChartBoolElement(e, "showVal");
  if (Child(e, "showCatName")) m_show_category_name = ChartBoolElement(e, "showCatName");
  if (Child(e, "showSerName")) m_show_series_name = ChartBoolElement(e, "showSerName");
  if (Child(e, "showPercent")) m_show_percent = ChartBoolElement(e, "showPercent");
  if (Child(e, "showBubbleSize")) m_show_bubble_size = ChartBoolElement(e, "showBubbleSize");
  if (const Node* ext = Child(Child(e, "extLst"), "ext")) {
    const Node* range = Child(ext, "showDataLabelsRange");
    // Inside an ext, a missing element means false, while an element without a val means true.
    // With no ext at all the member is left alone.
    m_show_data_labels_range = range != nullptr && AttrBool(range, "val").value_or(true);
    if (const Node* layout = Child(ext, "layout")) {
      // The extension's layout is read into the same object as the plain one above, not into a new
      // one, so the two are combined.
      if (!m_layout) m_layout = FlowChartManualLayout();
      m_layout->CollectManualLayout(layout);
    }
  }
  const Node* tx_pr = Child(e, "txPr");
  if (tx_pr != nullptr) {
    FlowTextBody body = CollectChartText(tx_pr);
    // A txPr that yields no paragraphs does not push out a body the label already has.
    if (!m_text_body || !body.m_paragraphs.empty()) {
      m_text_body = std::move(body);
    }
  }
  const Node* tx = Child(e, "tx");
  if (tx != nullptr) {
    if (const Node* rich = Child(tx, "rich")) {
      // Read after txPr, so a label's rich text wins over its text properties; m_rich records that
      // the text was written out in the label.
      m_text_body = CollectChartText(rich);
      m_rich = true;
    }
    CollectChild(m_text_reference, tx, "strRef", &FlowStringReference::CollectStringReference);
  }
  if (tx_pr == nullptr && tx == nullptr) m_text_body = DefaultLabelText();
  if (const Node* sp = Child(e, "spPr")) m_shape_properties = CollectSpPr(sp, ctx);
}

void FlowChartDataLabels::CollectDataLabels(const Node* e, DrawingContext& ctx) {
  if (e == nullptr) return;
  if (const auto code = Attr(Child(e, "numFmt"), "formatCode")) m_number_format = StripBackslashes(*code);
  if (const Node* sp = Child(e, "spPr")) m_shape_properties = CollectSpPr(sp, ctx);
  if (const Node* tx = Child(e, "txPr")) m_text_properties = CollectChartText(tx);
  if (const Node* separator = Child(e, "separator")) m_separator = LabelSeparator(separator);
  // The group stores a position code, whereas a single label keeps the token's text.
  if (Child(e, "dLblPos")) m_position = DetermineDataLabelPosition(Val(e, "dLblPos").value_or(""));
  if (Child(e, "showLegendKey")) m_show_legend_key = ChartBoolElement(e, "showLegendKey");
  if (Child(e, "delete")) m_delete = ChartBoolElement(e, "delete");
  if (Child(e, "showVal")) m_show_value = ChartBoolElement(e, "showVal");
  if (Child(e, "showCatName")) m_show_category_name = ChartBoolElement(e, "showCatName");
  if (Child(e, "showSerName")) m_show_series_name = ChartBoolElement(e, "showSerName");
  if (Child(e, "showPercent")) m_show_percent = ChartBoolElement(e, "showPercent");
  if (Child(e, "showBubbleSize")) m_show_bubble_size = ChartBoolElement(e, "showBubbleSize");
  if (const Node* ext = Child(Child(e, "extLst"), "ext")) {
    const Node* range = Child(ext, "showDataLabelsRange");
    m_show_data_labels_range = range != nullptr && AttrBool(range, "val").value_or(true);
  }
  for (const Node* d : Children(e, "dLbl")) {
    FlowChartDataLabel label;
    // Group text properties must be read before this loop, since each label starts from a copy of
    // them.
    if (m_text_properties) label.m_text_body = m_text_properties;
    label.CollectDataLabel(d, ctx);
    m_labels.push_back(std::move(label));
  }
}

// Lays a series' own labels over those already held. The single labels are replaced outright, even
// by an empty list; text and shape properties are combined; the remaining settings are taken as
// they stand.
void FlowChartDataLabels::AssignOver(const FlowChartDataLabels& own) {
  m_labels = own.m_labels;
  if (own.m_text_properties) {
    if (!m_text_properties) {
      m_text_properties = own.m_text_properties;
    } else {
      // The chart's paragraphs stay; the series' body settings win.
      m_text_properties->m_insets = own.m_text_properties->m_insets;
      m_text_properties->m_anchor = own.m_text_properties->m_anchor;
      m_text_properties->m_levels = own.m_text_properties->m_levels;
    }
  }
  if (own.m_shape_properties) {
    if (m_shape_properties) {
      m_shape_properties->Merge(*own.m_shape_properties);
    } else {
      m_shape_properties = own.m_shape_properties;
    }
  }
  // From here on, unset values are taken too: if the earlier labels had a position of 4 and the
  // series names none, the position ends up unset.
  TakeState(m_position, own.m_position);
  TakeState(m_delete, own.m_delete);
  TakeState(m_show_legend_key, own.m_show_legend_key);
  TakeState(m_show_value, own.m_show_value);
  TakeState(m_show_category_name, own.m_show_category_name);
  TakeState(m_show_series_name, own.m_show_series_name);
  TakeState(m_show_percent, own.m_show_percent);
  TakeState(m_show_bubble_size, own.m_show_bubble_size);
  TakeState(m_show_data_labels_range, own.m_show_data_labels_range);
  TakeState(m_number_format, own.m_number_format);
  TakeState(m_separator, own.m_separator);
}

void FlowChartErrorBars::CollectErrorBars(const Node* e, DrawingContext& ctx) {
  if (e == nullptr) return;
  if (const auto v = Val(e, "errDir")) m_direction = *v;
  if (const auto v = Val(e, "errBarType")) m_bar_type = *v;
  // The value type decides whether the minus and plus sources below count: ResolveSeriesReferences
  // resolves their references only for "cust".
  if (const auto v = Val(e, "errValType")) m_value_type = *v;
  if (const auto v = ValBool(e, "noEndCap")) m_no_end_cap = *v;
  if (const auto v = ValDouble(e, "val")) m_value = v;
  CollectChild(m_minus, e, "minus", &FlowNumberDataSource::CollectNumberData);
  CollectChild(m_plus, e, "plus", &FlowNumberDataSource::CollectNumberData);
  if (const Node* sp = Child(e, "spPr")) m_shape_properties = CollectSpPr(sp, ctx);
}

void FlowChartTrendline::CollectTrendline(const Node* e, DrawingContext& ctx) {
  if (e == nullptr) return;
  if (const Node* n = Child(e, "name")) m_name = Text(n);
  // The element without a val means true; without the element the member keeps its default. The
  // equation flag works the same way.
  if (const Node* r = Child(e, "dispRSqr")) m_display_r_squared = AttrBool(r, "val").value_or(true);
  if (const Node* q = Child(e, "dispEq")) m_display_equation = AttrBool(q, "val").value_or(true);
  if (Child(e, "trendlineType")) m_type = Val(e, "trendlineType");
  if (const Node* sp = Child(e, "spPr")) m_shape_properties = CollectSpPr(sp, ctx);
  if (Child(e, "backward")) m_backward = ValDouble(e, "backward");
  if (Child(e, "forward")) m_forward = ValDouble(e, "forward");
  if (Child(e, "intercept")) m_intercept = ValDouble(e, "intercept");
  // Both numbers are capped before they are narrowed to UInt8. A period of 300 becomes 255, where
  // a bare cast would wrap it to 44.
  if (const auto v = ValUInt(e, "order")) m_order = static_cast<UInt8>(std::min<UInt32>(*v, 6));
  if (const auto v = ValUInt(e, "period")) m_period = static_cast<UInt8>(std::min<UInt32>(*v, 255));
  if (const Node* label = Child(e, "trendlineLbl")) {
    // A trendline label is read as a title, and a text reference it holds is resolved later along
    // with the series' other references.
    FlowChartTitle t;
    t.CollectTitle(label, ctx);
    m_label = std::move(t);
  }
}

}  // namespace OOXML
}  // namespace kyv

/*
 * Holds the data model of a chart and works out the figures that drawing needs from it. Prepare
 * sorts the series into a draw list and a legend list, then fills maps with the value range of
 * each series and axis, the highest category index per axis and the totals of percent stacks.
 * Query methods such as CategoryCount, AxisRange and PercentTotal read those maps, so they give
 * full answers after Prepare has run. The chart owns its series and axes, while the two lists only
 * borrow pointers to the series. Copying rebuilds the parts one by one, and a clone prepares
 * itself again instead of taking over the lists.
 */
#include "Layout/FlowDocument/impl/Chart/SimpleChart.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "Common/ChartColourSeries.h"
#include "Common/DataFormatter/DataFormatter.h"
#include "Common/KeyValueSerializerBase.h"
#include "Layout/FlowDocument/PropertyKeys.h"

namespace kyv {
namespace Layout {

namespace {

// Plain RGB without alpha; BuildColourSeries makes these opaque before use.
const UInt32 kDefaultColors[8] = {0x5B9BD5, 0xED7D31, 0xFFC000, 0x4472C4, 0x70AD47, 0x0563C1, 0x954F72, 0xA5A5A5};

// A double from outside as a whole count, saturated into [0, limit].
UInt32 SaturatedCount(double v, UInt32 limit) {
  // Written as a negated test so that NaN also ends up as 0. Infinity is caught by the next line,
  // which leaves the cast with values it can hold.
  if (!(v > 0)) return 0;
  if (v >= static_cast<double>(limit)) return limit;
  return static_cast<UInt32>(std::nearbyint(v));
}

// Both stacked kinds get one common range per stack in Prepare instead of a range per series.
bool IsStacked(Int32 grouping) { return grouping == kGroupStacked || grouping == kGroupPercentStacked; }

}  // namespace

// ---- Axes ------------------------------------------------------------------------

SimpleChartAxis::SimpleChartAxis(SimpleChart*, SimpleFlowDocument* doc)
    : m_title(doc), m_label_style(DefaultChartTextStyle()) {}

// Replaces the texts of one level and drops any numeric data, since an axis set through these
// methods holds either texts or numbers. A negative level is ignored.
SimpleChartAxis& SimpleChartAxis::SetCategories(Int32 level, const std::map<Int32, std::string>& categories) {
  if (level < 0) return *this;
  // Levels are few; a level number from outside does not make millions.
  if (level > 64) level = 64;
  // Levels in between come into being empty: setting level 2 on a fresh axis creates three levels,
  // with 0 and 1 empty. Growing the vector can move the maps, so a reference obtained from
  // Categories must not be kept across this call.
  if (static_cast<size_t>(level) >= m_levels.size()) m_levels.resize(static_cast<size_t>(level) + 1);
  m_levels[static_cast<size_t>(level)] = categories;
  m_data.reset();
  return *this;
}

// Numbers the texts from 0 and replaces level 0; deeper levels stay as they were.
SimpleChartAxis& SimpleChartAxis::SetCategories(const StringRef* texts, UInt32 count) {
  std::map<Int32, std::string> m;
  for (UInt32 i = 0; i < count; ++i)
    m[static_cast<Int32>(i)].assign(texts[i].Data() != nullptr ? texts[i].Data() : "", texts[i].Size());
  return SetCategories(0, m);
}

// Merges into the numbers already held: emplace keeps the older value where an index is present.
// The array overload below starts from an empty map instead. Both clear the category levels.
SimpleChartAxis& SimpleChartAxis::SetData(const std::map<Int32, double>& data) {
  if (!m_data) m_data = std::make_unique<std::map<Int32, double>>();
  for (const auto& [k, v] : data) m_data->emplace(k, v);
  m_levels.clear();
  return *this;
}

SimpleChartAxis& SimpleChartAxis::SetData(const double* values, UInt32 count) {
  m_data = std::make_unique<std::map<Int32, double>>();
  for (UInt32 i = 0; i < count; ++i) (*m_data)[static_cast<Int32>(i)] = values[i];
  m_levels.clear();
  return *this;
}

// An unknown level yields a shared empty map, so callers can search the result without testing
// first.
const std::map<Int32, std::string>& SimpleChartAxis::Categories(Int32 level) const {
  static const std::map<Int32, std::string> kEmpty;
  if (level < 0 || static_cast<size_t>(level) >= m_levels.size()) return kEmpty;
  return m_levels[static_cast<size_t>(level)];
}

// NaN stands for "not set"; test it with isnan, because NaN compares unequal even to itself.
double SimpleChartAxis::CrossAtValue() const { return m_cross_value.value_or(std::numeric_limits<double>::quiet_NaN()); }

// The three crossing settings exclude one another, so setting one clears the other two.
SimpleChartAxis& SimpleChartAxis::SetCrossAtValue(double v) {
  m_cross_value = v;
  m_cross_max.reset();
  m_cross_min.reset();
  return *this;
}

SimpleChartAxis& SimpleChartAxis::SetCrossAtMaxValue(bool v) {
  // Passing false changes nothing; it does not take back a maximum set earlier. The setter for the
  // minimum works the same way.
  if (v) {
    m_cross_max = true;
    m_cross_value.reset();
    m_cross_min.reset();
  }
  return *this;
}

SimpleChartAxis& SimpleChartAxis::SetCrossAtMinValue(bool v) {
  if (v) {
    m_cross_min = true;
    m_cross_value.reset();
    m_cross_max.reset();
  }
  return *this;
}

SimpleChartAxis& SimpleChartAxis::SetColumnGapWidth(double v) {
  // NaN and infinity fall back to 100 and other values are held within 0 to 500, so 700 becomes
  // 500.
  m_gap = std::isfinite(v) ? std::clamp(v, 0.0, 500.0) : 100;
  return *this;
}

// The id is not copied. SimpleChartAxes::CopyFrom first creates the axis under the right id and
// then calls this.
void SimpleChartAxis::CopyFrom(const SimpleChartAxis& o) {
  CopyBordersFrom(o);
  m_properties = o.m_properties;
  m_major_grid = o.m_major_grid;
  m_minor_grid = o.m_minor_grid;
  // Order matters: SetData clears the levels, so it must run before the levels are filled.
  // SetCategories in turn drops the data.
  if (o.HasData()) SetData(*o.m_data);
  for (size_t i = 0; i < o.m_levels.size(); ++i) SetCategories(static_cast<Int32>(i), o.m_levels[i]);
  m_title.CopyFrom(o.m_title);
  m_max = o.m_max, m_min = o.m_min, m_major = o.m_major, m_minor = o.m_minor, m_display_unit = o.m_display_unit;
  m_base_time = o.m_base_time, m_major_time = o.m_major_time, m_minor_time = o.m_minor_time;
  m_format = o.m_format;
  m_tick = o.m_tick, m_minor_tick = o.m_minor_tick;
  m_between = o.m_between;
  m_cross_value = o.m_cross_value;
  m_cross_max = o.m_cross_max;
  m_cross_min = o.m_cross_min;
  m_mark_interval = o.m_mark_interval, m_label_interval = o.m_label_interval;
  m_tick_label_pos = o.m_tick_label_pos;
  m_line = o.m_line;
  m_label_style = o.m_label_style;
  m_show = o.m_show, m_time = o.m_time, m_reversed = o.m_reversed, m_multi_level = o.m_multi_level;
  m_log_base = o.m_log_base, m_gap = o.m_gap, m_overlap = o.m_overlap;
  m_is_category = o.m_is_category, m_cross_axis = o.m_cross_axis, m_title_position = o.m_title_position;
}

void SimpleChartAxis::DumpTree(KeyValueSerializerBase& w) const {
  w.Put(StringRef("Type"), StringRef("iChartAxis"));
  m_properties.DumpTree(w);
  w.StartObject(StringRef("MajorGridlinesObject"));
  m_major_grid.DumpTree(w);
  w.EndObject();
  w.StartObject(StringRef("MinorGridlinesObject"));
  m_minor_grid.DumpTree(w);
  w.EndObject();
  w.StartObject(StringRef("Data"));
  if (m_data)
    for (const auto& [k, v] : *m_data) w.Put(IntKeyText(k), v);
  w.EndObject();
  if (!m_levels.empty()) {
    w.StartObject(StringRef("Categories"));
    // The pair of keys repeats for each level, so the number written first tells which level the
    // following texts belong to.
    for (size_t i = 0; i < m_levels.size(); ++i) {
      w.Put(StringRef("Level"), static_cast<Int32>(i));
      w.StartObject(StringRef("Categories"));
      for (const auto& [k, v] : m_levels[i]) w.Put(IntKeyText(k), StringRef(v));
      w.EndObject();
    }
    w.EndObject();
  }
  w.Put(StringRef("MaxValue"), m_max);
  w.Put(StringRef("MinValue"), m_min);
  w.Put(StringRef("MajorUnit"), m_major);
  w.Put(StringRef("MinorUnit"), m_minor);
  w.Put(StringRef("DisplayUnit"), m_display_unit);
  w.Put(StringRef("BaseTimeUnit"), m_base_time);
  w.Put(StringRef("MajorTimeUnit"), m_major_time);
  w.Put(StringRef("MinorTimeUnit"), m_minor_time);
  w.Put(StringRef("FormatCode"), StringRef(m_format));
  w.Put(StringRef("TickMark"), m_tick);
  w.Put(StringRef("MinorTickMark"), m_minor_tick);
  w.Put(StringRef("AxisPosition"), AxisPosition());
  // Goes through the getter, so an axis without a crossing value writes NaN.
  w.Put(StringRef("CrossAtValue"), CrossAtValue());
  w.Put(StringRef("CrossAtMaxValue"), CrossAtMaxValue());
  w.Put(StringRef("CrossAtMinValue"), CrossAtMinValue());
  w.Put(StringRef("IntervalBetweenMarks"), m_mark_interval);
  w.Put(StringRef("IntervalBetweenLabels"), m_label_interval);
  w.Put(StringRef("TickLabelPosition"), m_tick_label_pos);
  w.StartObject(StringRef("Line"));
  m_line.DumpTree(w);
  w.EndObject();
  w.StartObject(StringRef("LabelParagraphStyle"));
  m_label_style.Serialize(w, 0);
  w.EndObject();
  w.Put(StringRef("ShowAxis"), m_show);
  w.Put(StringRef("TimeAxis"), m_time);
  w.Put(StringRef("Id"), m_id);
  w.Put(StringRef("Reversed"), m_reversed);
  w.Put(StringRef("ShowMultiLevelLabels"), m_multi_level);
  w.Put(StringRef("LogBase"), m_log_base);
  w.Put(StringRef("ColumnGapWidth"), m_gap);
  w.Put(StringRef("SeriesOverlap"), m_overlap);
  w.Put(StringRef("IsCategoryAxis"), m_is_category);
  w.Put(StringRef("CrossAxisId"), m_cross_axis);
  static const char* const kSides[4] = {"Left", "Up", "Right", "Down"};
  // Guards the table lookup: a position of 4 or more is written as "Left".
  w.Put(StringRef("TitlePosition"), StringRef(m_title_position < 4 ? kSides[m_title_position] : "Left"));
}

SimpleChartAxes::SimpleChartAxes(SimpleChart* chart, SimpleFlowDocument* doc)
    : m_chart(chart), m_doc(doc), m_style(DefaultChartTextStyle()) {}

// Returns null for an unknown id and creates nothing, unlike Axis below. The pointer is borrowed
// and stays owned by the collection.
SimpleChartAxis* SimpleChartAxes::FindAxis(Int32 id) const {
  for (const auto& a : m_axes)
    if (a->Id() == id) return a.get();
  return nullptr;
}

// Finds or creates, so asking for an unknown id adds an axis to the chart. Use FindAxis for a
// plain lookup. Axes sit behind unique_ptr, so a returned reference stays valid when further axes
// are added.
SimpleChartAxis& SimpleChartAxes::Axis(Int32 id) {
  if (SimpleChartAxis* a = FindAxis(id)) return *a;
  m_axes.push_back(std::make_unique<SimpleChartAxis>(m_chart, m_doc));
  SimpleChartAxis& a = *m_axes.back();
  a.SetId(id);
  // A new axis starts with the style held by the collection, which is how a style set on the chart
  // earlier reaches axes made later.
  a.SetTitleParagraphStyle(m_style);
  a.SetLabelParagraphStyle(m_style);
  return a;
}

std::vector<Int32> SimpleChartAxes::AxisIds() const {
  std::vector<Int32> ids;
  for (const auto& a : m_axes) ids.push_back(a->Id());
  return ids;
}

void SimpleChartAxes::CopyFrom(const SimpleChartAxes& other) {
  // Without this test ClearAxes would empty the source before it is read.
  if (&other == this) return;
  CopyBordersFrom(other);
  ClearAxes();
  // Axis creates each entry under its source id and in source order; the copy then overwrites the
  // starting style.
  for (const auto& a : other.m_axes) Axis(a->Id()).CopyFrom(*a);
  m_plot_position = other.m_plot_position;
  m_includes_axes = other.m_includes_axes;
  m_plot_fill = other.m_plot_fill;
  m_plot_border = other.m_plot_border;
}

void SimpleChartAxes::DumpTree(KeyValueSerializerBase& w) const {
  w.Put(StringRef("Type"), StringRef("iChartAxes"));
  for (const auto& a : m_axes) {
    w.StartObject(StringRef("Axis"));
    a->DumpTree(w);
    w.EndObject();
  }
  w.StartObject(StringRef("PlotAreaPosition"));
  m_plot_position.DumpTree(w);
  w.EndObject();
  w.Put(StringRef("PlotAreaPositionIncludesAxes"), m_includes_axes);
  w.StartObject(StringRef("PlotAreaFill"));
  m_plot_fill.DumpTree(w);
  w.EndObject();
  w.StartObject(StringRef("PlotAreaBorder"));
  m_plot_border.DumpTree(w);
  w.EndObject();
}

// ---- Legend ----------------------------------------------------------------------

void SimpleChartLegend::CopyFrom(const SimpleChartLegend& other) {
  CopyBordersFrom(other);
  m_position = other.m_position;
  m_show = other.m_show;
  m_legend_position = other.m_legend_position;
  m_skip = other.m_skip;
  m_style = other.m_style;
}

// Kept sorted and free of duplicates: 3, 1, 3 is stored as 1, 3. A count of 0 clears the list.
void SimpleChartLegend::SetEntriesToSkip(const UInt32* entries, UInt32 count) {
  m_skip.assign(entries, entries + count);
  std::sort(m_skip.begin(), m_skip.end());
  m_skip.erase(std::unique(m_skip.begin(), m_skip.end()), m_skip.end());
}

void SimpleChartLegend::DumpTree(KeyValueSerializerBase& w) const {
  w.Put(StringRef("Type"), StringRef("iChartLegend"));
  w.StartObject(StringRef("Position"));
  m_position.DumpTree(w);
  w.EndObject();
  w.Put(StringRef("ShowLegend"), m_show);
  w.Put(StringRef("LegendPosition"), m_legend_position);
  w.StartArray(StringRef("EntriesToSkip"));
  for (UInt32 e : m_skip) w.Put(StringRef(), e);
  w.EndArray();
  w.StartObject(StringRef("ParagraphStyle"));
  m_style.Serialize(w, 0);
  w.EndObject();
}

// ---- Chart -----------------------------------------------------------------------

SimpleChart* iContentNode::AddChart(Int32 mode, Where where) {
  iContentNode* target = GetContentNode();
  auto* chart = Make<SimpleChart>(target, m_doc);
  // A chart that the tree did not accept has no owner, so it is destroyed here and the caller gets
  // null.
  if (target->InsertChild(chart, mode, where) == nullptr) {
    SimpleFlowDocument::DestroyElement(chart);
    return nullptr;
  }
  return chart;
}

SimpleChart::SimpleChart(iContentNode* parent, SimpleFlowDocument* doc)
    : iContentElement(parent), m_doc(doc), m_axes(this, doc), m_title(doc), m_style(DefaultChartTextStyle()) {
  // Title and axes start from the same style as the chart; series receive it when they are added.
  m_title.SetParagraphStyle(m_style);
  m_axes.SetParagraphStyle(m_style);
}

SimpleChart::~SimpleChart() = default;

void SimpleChart::AddSeries(const StringRef* names, UInt32 count) {
  for (UInt32 i = 0; i < count; ++i) {
    m_series.push_back(std::make_unique<SimpleChartDataSeries>(this, names[i]));
    m_series.back()->SetParagraphStyle(m_style);
  }
}

SimpleChartDataSeries* SimpleChart::AddSeries() {
  // The name counts from 1: with two series present the next is "Series3".
  const std::string name = "Series" + std::to_string(m_series.size() + 1);
  m_series.push_back(std::make_unique<SimpleChartDataSeries>(this, StringRef(name)));
  m_series.back()->SetParagraphStyle(m_style);
  return m_series.back().get();
}

// Gives null past the end. The index follows the order of adding, not the draw order that Prepare
// sets up.
SimpleChartDataSeries* SimpleChart::Series(UInt32 index) const {
  return index < m_series.size() ? m_series[index].get() : nullptr;
}

void SimpleChart::ClearSeries() {
  // Both lists hold raw pointers into m_series, so they are emptied before the series are
  // destroyed.
  m_draw_list.clear();
  m_legend_list.clear();
  m_series.clear();
  m_prepared = false;
}

// Returns a copy, and an empty list means the default palette. Setting zero colours therefore
// brings the defaults back.
std::vector<UInt32> SimpleChart::CategoryFillColors() const {
  if (m_colors.empty()) return std::vector<UInt32>(std::begin(kDefaultColors), std::end(kDefaultColors));
  return m_colors;
}

SimpleChart& SimpleChart::SetCategoryFillColors(const UInt32* colors, UInt32 count) {
  m_colors.assign(colors, colors + count);
  return *this;
}

// Pushes the style into every part that exists now. Series and axes created later pick it up from
// m_style and from the style kept in m_axes.
SimpleChart& SimpleChart::SetParagraphStyle(const iParagraphStyle& style) {
  m_style.CopyFrom(style);
  m_legend.ParagraphStyle().CopyFrom(m_style);
  for (const auto& a : m_axes.AllAxes()) {
    a->SetLabelParagraphStyle(m_style);
    a->SetTitleParagraphStyle(m_style);
  }
  m_axes.SetParagraphStyle(m_style);
  // The title is set a fifth larger, so 10 becomes 12. Without a positive font size there is
  // nothing to scale, and the title keeps the style it has.
  if (m_style.GetFontSize() > 0) {
    SimpleParagraphStyle title(m_style);
    title.SetFontSize(m_style.GetFontSize() * 1.2);
    m_title.SetParagraphStyle(title);
  }
  for (const auto& s : m_series) s->SetParagraphStyle(m_style);
  return *this;
}

// Created on first request. Having the object is itself a setting, since CopyFrom and Serialize
// test for it; do not call this merely to look.
SimpleChartOffsetPartInfo& SimpleChart::CreateOffsetPartInfo() {
  if (!m_offset_part) m_offset_part = std::make_unique<SimpleChartOffsetPartInfo>();
  return *m_offset_part;
}

// As with the offset part, calling this switches the lines on for copying and serializing.
SimpleChartLineProperties& SimpleChart::CreateHiLowLines() {
  if (!m_hilo) m_hilo = std::make_unique<SimpleChartLineProperties>();
  return *m_hilo;
}

void SimpleChart::BuildColourSeries(FlexVector<UInt32, 0>& out, UInt32 count) const {
  // Works on a copy, so the alpha added below does not reach the stored colours: 0x5B9BD5 becomes
  // 0xFF5B9BD5 here, while m_colors keeps what was set.
  std::vector<UInt32> palette = CategoryFillColors();
  // Colours stored as plain RGB (the defaults among them) have no alpha of
  // their own: they are opaque, not invisible.
  for (UInt32& c : palette)
    if ((c >> 24) == 0) c |= 0xFF000000u;
  // The namespace prefix is needed, because the member of the same name hides the free function.
  kyv::BuildColourSeries(palette.data(), static_cast<UInt32>(palette.size()), count, out);
}

// Const because queries such as CategoryCount report through it. They can run many times for one
// drawing, so a repeated text is dropped, and the list stops at 64 entries.
void SimpleChart::AddWarning(std::string text) const {
  if (std::find(m_warnings.begin(), m_warnings.end(), text) == m_warnings.end() && m_warnings.size() < 64)
    m_warnings.push_back(std::move(text));
}

void SimpleChart::CopyFrom(const SimpleChart& o) {
  if (&o == this) return;
  CopyBordersFrom(o);
  // Comes before the series are added, since AddSeries hands m_style to each new one.
  m_style = o.m_style;
  // Also marks the chart as not prepared, so the copied content needs a Prepare before it is
  // drawn.
  ClearSeries();
  for (const auto& s : o.m_series) AddSeries()->CopyFrom(*s);
  m_axes.CopyFrom(o.m_axes);
  m_legend.CopyFrom(o.m_legend);
  m_title.CopyFrom(o.m_title);
  m_title.SetParagraphStyle(o.m_title.ParagraphStyle());
  m_series_lines = o.m_series_lines;
  m_width = o.m_width;
  m_height = o.m_height;
  m_blanks = o.m_blanks;
  m_colors = o.m_colors;
  m_hole = o.m_hole;
  m_first_slice = o.m_first_slice;
  m_padding = o.m_padding;
  m_max_walk = o.m_max_walk;
  // Created only when the source has one, so a copy does not gain an optional part by accident.
  // The connector lines are assigned separately on the next line.
  if (o.m_offset_part) CreateOffsetPartInfo().CopyFrom(*o.m_offset_part);
  if (o.m_offset_part) m_offset_part->ConnectorLines() = o.m_offset_part->ConnectorLines();
  if (o.m_hilo) CreateHiLowLines() = *o.m_hilo;
}

// Adds a new chart under the target and fills it, or returns null if the tree does not take it.
// The two unnamed parameters have no effect on a chart.
iContentElement* SimpleChart::CloneInto(iContentNode& target, UInt32, Int32 mode, Where where, Int32) const {
  SimpleChart* e = target.GetContentNode()->AddChart(mode, where);
  if (e == nullptr) return nullptr;
  e->CopyFrom(*this);
  e->m_title.SetText(StringRef(m_title.Text()));
  // Axis titles get their text one by one, matched by id, in the same way as the chart title
  // above.
  for (const auto& a : m_axes.AllAxes()) {
    if (SimpleChartAxis* copy = e->m_axes.FindAxis(a->Id())) copy->Title().SetText(StringRef(a->Title().Text()));
  }
  // The lists and maps are rebuilt, not copied, because they must point at the clone's own series.
  if (m_prepared) e->Prepare();
  // Sent last, when the copy is complete.
  if (SimpleFlowDocument* doc = e->GetDocument()) doc->NotifyElementCopied(this, e);
  return e;
}

void SimpleChart::DumpSelf(std::string& out) const {
  out += "Chart";
  DumpFlags(out);
}

void SimpleChart::WriteRecord(KeyValueSerializerBase& w, UInt32 options, SerializeContext&) const {
  w.Put(GetPropertyName(PropertyKey::kType), StringRef("Chart"));
  Serialize(w);
  WriteRecordContent(w);
  WriteElementTail(*this, w, options);
}

void SimpleChart::Serialize(KeyValueSerializerBase& w) const {
  w.StartArray(StringRef("DataSeries"));
  for (const auto& s : m_series) {
    w.StartObject(StringRef());
    s->DumpTree(w);
    w.EndObject();
  }
  w.EndArray();
  w.StartObject(StringRef("Axes"));
  m_axes.DumpTree(w);
  w.EndObject();
  w.StartObject(StringRef("Legend"));
  m_legend.DumpTree(w);
  w.EndObject();
  w.StartObject(StringRef("Title"));
  m_title.DumpTree(w);
  w.EndObject();
  w.StartObject(StringRef("SeriesLines"));
  m_series_lines.DumpTree(w);
  w.EndObject();
  w.Put(StringRef("Width"), m_width);
  w.Put(StringRef("Height"), m_height);
  w.Put(StringRef("DisplayBlanksAs"), m_blanks);
  w.StartArray(StringRef("CategoryFillColors"));
  // Writes the palette in effect, so a chart without colours of its own lists the eight defaults.
  for (UInt32 c : CategoryFillColors()) w.Put(StringRef(), c);
  w.EndArray();
  w.StartObject(StringRef("ParagraphStyle"));
  m_style.Serialize(w, 0);
  w.EndObject();
  w.Put(StringRef("HoleSize"), m_hole);
  w.Put(StringRef("FirstSliceAngle"), m_first_slice);
  w.Put(StringRef("ElementPadding"), m_padding);
  // Optional parts are left out altogether when absent, not written as empty objects.
  if (m_offset_part) {
    w.StartObject(StringRef("OffsetPartInfo"));
    m_offset_part->DumpTree(w);
    w.EndObject();
  }
  if (m_hilo) {
    w.StartObject(StringRef("HiLowLines"));
    m_hilo->DumpTree(w);
    w.EndObject();
  }
}

// Maps a series on a hidden axis to the first shown axis used by a series. If series A sits on
// hidden axis 1 and B on shown axis 2, A counts towards axis 2 and both share its range. When no
// axis is shown, all hidden ones join the axis of the first series in the draw list. An id without
// an axis is returned unchanged.
Int32 SimpleChart::ValueAxisIdFor(const SimpleChartDataSeries& series) const {
  const SimpleChartAxis* a = m_axes.FindAxis(series.ValueAxisId());
  if (a == nullptr || a->ShowAxis()) return series.ValueAxisId();
  for (const auto& s : m_series) {
    const SimpleChartAxis* b = m_axes.FindAxis(s->ValueAxisId());
    if (b != nullptr && b->ShowAxis()) return s->ValueAxisId();
  }
  return m_draw_list.empty() ? series.ValueAxisId() : m_draw_list.front()->ValueAxisId();
}

// Same rule for the domain axis. Prepare files its results under this id, so a lookup has to use
// it too, not the series' own id.
Int32 SimpleChart::DomainAxisIdFor(const SimpleChartDataSeries& series) const {
  const SimpleChartAxis* a = m_axes.FindAxis(series.DomainAxisId());
  if (a == nullptr || a->ShowAxis()) return series.DomainAxisId();
  for (const auto& s : m_series) {
    const SimpleChartAxis* b = m_axes.FindAxis(s->DomainAxisId());
    if (b != nullptr && b->ShowAxis()) return s->DomainAxisId();
  }
  return m_draw_list.empty() ? series.DomainAxisId() : m_draw_list.front()->DomainAxisId();
}

UInt32 SimpleChart::CategoryCount(Int32 axis_id) const {
  // Held in 64 bits so that adding 1 to the largest index cannot overflow.
  Int64 n = 0;
  auto it = m_axis_max_index.find(axis_id);
  if (it != m_axis_max_index.end()) {
    // Index plus one, so holes count: points at 0 and 7 make 8 categories. An axis whose series
    // are empty has -1 here and gives 0.
    n = static_cast<Int64>(it->second) + 1;
  } else if (const SimpleChartAxis* a = m_axes.FindAxis(axis_id)) {
    // Fallback for an axis that Prepare recorded no series for: the highest label index decides.
    const auto& level = a->Categories(0);
    if (!level.empty()) n = static_cast<Int64>(level.rbegin()->first) + 1;
  }
  if (n > static_cast<Int64>(m_max_walk)) {
    AddWarning("Chart axis has more than " + std::to_string(m_max_walk) + " categories; the rest is left out");
    n = m_max_walk;
  }
  return n > 0 ? static_cast<UInt32>(n) : 0;
}

// An unknown axis gives the lowest double, which drops out when the caller takes a maximum.
double SimpleChart::AxisMaximum(Int32 axis_id) const {
  auto it = m_axis_ranges.find(axis_id);
  return it != m_axis_ranges.end() ? it->second.max : -DBL_MAX;
}

// On false the two outputs are left untouched, so the result has to be checked.
bool SimpleChart::AxisRange(Int32 axis_id, double& min, double& max) const {
  auto it = m_axis_ranges.find(axis_id);
  if (it == m_axis_ranges.end()) return false;
  min = it->second.min;
  max = it->second.max;
  return true;
}

// The index is a position in the draw list, which can differ from the position that Series takes.
bool SimpleChart::SeriesRange(UInt32 draw_index, double& min, double& max) const {
  auto it = m_series_ranges.find(static_cast<Int32>(draw_index));
  if (it == m_series_ranges.end()) return false;
  min = it->second.min;
  max = it->second.max;
  return true;
}

// DBL_MAX means that no gap is known, either because the axis was not handled as a time axis or
// because it has fewer than two entries.
double SimpleChart::AxisMinGap(Int32 axis_id) const {
  auto it = m_axis_min_gaps.find(axis_id);
  return it != m_axis_min_gaps.end() ? it->second : DBL_MAX;
}

// Gives 0 for an unknown group or category, and a stored total can be 0 as well; test before
// dividing by it.
double SimpleChart::PercentTotal(Int32 group, Int32 category) const {
  auto g = m_percent_totals.find(group);
  if (g == m_percent_totals.end()) return 0;
  auto c = g->second.find(category);
  return c != g->second.end() ? c->second : 0;
}

// Takes a run of the draw list, both ends included, whose series share grouping and group index;
// Prepare guarantees this. Every series of the run receives the same range.
void SimpleChart::ComputeStackRange(size_t first, size_t last) {
  const bool percent = m_draw_list[first]->Grouping() == kGroupPercentStacked;
  const Int32 group = m_draw_list[first]->GroupIndex();
  std::vector<Int32> categories;
  for (size_t i = first; i <= last; ++i)
    for (const auto& [k, v] : m_draw_list[i]->Data()) categories.push_back(k);
  std::sort(categories.begin(), categories.end());
  categories.erase(std::unique(categories.begin(), categories.end()), categories.end());
  // A percent stack includes zero from the start. A plain stack starts inverted, so the first sums
  // replace both ends; if no category contributes, it stays inverted.
  Range range = percent ? Range{0, 0} : Range{DBL_MAX, -DBL_MAX};
  std::map<Int32, double>& totals = m_percent_totals[group];
  if (percent) totals.clear();
  for (Int32 c : categories) {
    // Per display type (columns, lines, the rest): positive and negative sums.
    double pos[3], neg[3];
    bool started[3] = {false, false, false};
    for (size_t i = first; i <= last; ++i) {
      const SimpleChartDataSeries& s = *m_draw_list[i];
      auto it = s.Data().find(c);
      if (it == s.Data().end()) continue;
      const int t = s.DisplayType() == kSeriesColumn ? 0 : s.DisplayType() == kSeriesLine ? 1 : 2;
      const double v = it->second;
      if (!started[t]) {
        // The first value seeds both sums, and a seed of the wrong sign is replaced later. For 5,
        // -2, 3 both start at 5, then neg becomes -2 and pos becomes 8. With 5 and 3 alone neg
        // stays 5, so the range of a plain stack starts at the first value, not at zero.
        pos[t] = neg[t] = v;
        started[t] = true;
      } else if (v >= 0) {
        pos[t] = pos[t] >= 0 ? pos[t] + v : v;
      } else {
        neg[t] = neg[t] <= 0 ? neg[t] + v : v;
      }
    }
    double cmax = -DBL_MAX, cmin = DBL_MAX;
    for (int t = 0; t < 3; ++t) {
      if (!started[t]) continue;
      if (percent) {
        // In a percent stack a side without values counts as zero: 5 and 3 give pos 8 and neg 0,
        // not 5, and hence a total of 8.
        pos[t] = std::max(pos[t], 0.0);
        neg[t] = std::min(neg[t], 0.0);
      }
      cmax = std::max(cmax, pos[t]);
      cmin = std::min(cmin, neg[t]);
    }
    if (cmax == -DBL_MAX) continue;
    if (percent) {
      // The total spans both signs: sums of 6 and -2 give 8, so the category reaches from -0.25 to
      // 0.75. A zero or non-finite total is recorded but does not touch the range, since dividing
      // by it gives no usable share.
      const double total = cmax - cmin;
      totals[c] = total;
      if (total == 0 || !std::isfinite(total)) continue;
      cmin /= total;
      cmax /= total;
    }
    range.min = std::min(range.min, cmin);
    range.max = std::max(range.max, cmax);
  }
  for (size_t i = first; i <= last; ++i) m_series_ranges[static_cast<Int32>(i)] = range;
}

// Turns the category texts of a time axis into numbers and sorts the series by them. A series that
// brings its own domain values is left alone.
void SimpleChart::PrepareTimeAxis(SimpleChartDataSeries& series) {
  const Int32 id = DomainAxisIdFor(series);
  // Axis creates the axis if the id is unknown, so this step can add one to the chart.
  SimpleChartAxis& axis = m_axes.Axis(id);
  if (!axis.TimeAxis() || !series.DataDomain().empty()) return;
  const auto& texts = axis.Categories(0);
  std::vector<double> xs;
  for (const auto& [k, text] : texts) {
    if (xs.size() >= m_max_walk) break;
    // A plain number is tried first; only a text that is none is read as a date and becomes its
    // day count.
    std::optional<double> v = Common::DataFormatter::ValueFromString(text);
    if (!v) {
      std::optional<Common::DataFormatter::DateTime> d = Common::DataFormatter::DateFromString(text);
      if (d) v = d->m_day_count;
    }
    if (!v || !std::isfinite(*v)) {
      // One text that cannot be read turns the time axis off for good, and the numeric test at the
      // end of Prepare then sees it as switched off.
      axis.SetTimeAxis(false);
      return;
    }
    xs.push_back(*v);
  }
  double gap = DBL_MAX;
  // Differences are taken in the order of the texts, and a step backwards counts as 0: 1, 4, 3
  // gives 3 and 0, so the gap is 0. A single entry leaves DBL_MAX.
  for (size_t i = 1; i < xs.size(); ++i) gap = std::min(gap, std::max(0.0, xs[i] - xs[i - 1]));
  m_axis_min_gaps[id] = gap;
  series.SortByDomain(xs);
}

// Rebuilds the derived data in a fixed order: lists, draw order, stack ranges, time axes, series
// ranges, axis ranges. Range maps are keyed by draw index, so the order must be final before the
// first range is stored. Run it again after changing series or axes.
void SimpleChart::Prepare() {
  m_draw_list.clear();
  m_legend_list.clear();
  for (const auto& s : m_series) {
    m_draw_list.push_back(s.get());
    if (s->ShowInLegend()) m_legend_list.push_back(s.get());
  }
  const bool side_legend = m_legend.LegendPosition() == kLegendLeft || m_legend.LegendPosition() == kLegendRight ||
                           m_legend.LegendPosition() == kLegendTopRight;
  auto order = [&](std::vector<SimpleChartDataSeries*>& list, bool legend) {
    // Filled lines come first, then columns, then the rest, so areas lie behind columns and the
    // others are drawn on top.
    auto group_of = [](const SimpleChartDataSeries* s) {
      if (s->DisplayType() == kSeriesLine && s->FillArea()) return 0;
      return s->DisplayType() == kSeriesColumn ? 1 : 2;
    };
    // Stable, so series of one kind keep the order in which they were added.
    std::stable_sort(list.begin(), list.end(),
                     [&](const SimpleChartDataSeries* a, const SimpleChartDataSeries* b) { return group_of(a) < group_of(b); });
    auto to_back = [&](const SimpleChartDataSeries* s) {
      if (s->Option() == kOptionRotated && !IsStacked(s->Grouping())) return true;
      return legend && s->Option() != kOptionRotated && IsStacked(s->Grouping()) && side_legend;
    };
    // Works on one kind at a time, so the order of the kinds set by the sort survives.
    size_t begin = 0;
    while (begin < list.size()) {
      size_t end = begin;
      while (end < list.size() && group_of(list[end]) == group_of(list[begin])) ++end;
      // Swaps the first entry that belongs at the back with the last one that does not, until the
      // two sides meet. Order within a side is not kept: with R at the back, R1 N1 R2 N2 becomes
      // N2 N1 R2 R1. If all entries agree, nothing moves.
      size_t i = begin, j = end;
      while (true) {
        while (i < j && !to_back(list[i])) ++i;
        while (j > i && to_back(list[j - 1])) --j;
        if (j <= i + 1) break;
        std::swap(list[i], list[j - 1]);
      }
      begin = end;
    }
  };
  order(m_draw_list, false);
  order(m_legend_list, true);
  m_series_ranges.clear();
  m_axis_ranges.clear();
  m_axis_max_index.clear();
  m_percent_totals.clear();
  std::vector<bool> in_stack(m_draw_list.size(), false);
  for (size_t i = 0; i < m_draw_list.size();) {
    const SimpleChartDataSeries& s = *m_draw_list[i];
    if (!IsStacked(s.Grouping())) {
      ++i;
      continue;
    }
    size_t j = i;
    // Only neighbours in the draw list form a stack; a series of another grouping or group index
    // ends the run.
    while (j + 1 < m_draw_list.size() && m_draw_list[j + 1]->Grouping() == s.Grouping() &&
           m_draw_list[j + 1]->GroupIndex() == s.GroupIndex())
      ++j;
    ComputeStackRange(i, j);
    for (size_t k = i; k <= j; ++k) in_stack[k] = true;
    i = j + 1;
  }
  // Runs ahead of the loop below, so that ranges are computed on series already sorted by time.
  for (SimpleChartDataSeries* s : m_draw_list) PrepareTimeAxis(*s);
  for (size_t i = 0; i < m_draw_list.size(); ++i) {
    SimpleChartDataSeries& s = *m_draw_list[i];
    s.ComputeRange(*this);
    // A stacked series keeps the range of its whole stack, which its own minimum and maximum would
    // otherwise overwrite.
    if (!in_stack[i]) m_series_ranges[static_cast<Int32>(i)] = {s.MinValue(), s.MaxValue()};
  }
  for (size_t i = 0; i < m_draw_list.size(); ++i) {
    SimpleChartDataSeries& s = *m_draw_list[i];
    const Range r = m_series_ranges[static_cast<Int32>(i)];
    // The first series on an axis sets the range and later ones widen it: 0 to 8 and -3 to 5 give
    // -3 to 8.
    auto [it, fresh] = m_axis_ranges.emplace(ValueAxisIdFor(s), r);
    if (!fresh) it->second = {std::min(it->second.min, r.min), std::max(it->second.max, r.max)};
    Int64 top = static_cast<Int64>(s.PointCount()) - 1;
    // Data can be sparse, so the highest key may lie beyond the point count. An empty series gives
    // -1.
    if (!s.Data().empty()) top = std::max<Int64>(top, s.Data().rbegin()->first);
    // A forward forecast needs room past the last point: with a last index of 9 and three periods
    // the axis reaches 12. The forecast is saturated first, so a huge or NaN period count cannot
    // spoil the sum.
    if (s.Trendline().GetType() != 0)
      top += SaturatedCount(s.Trendline().GetForwardForecastPeriods(), m_max_walk);
    if (top > static_cast<Int64>(m_max_walk) - 1) {
      AddWarning("Chart series has more than " + std::to_string(m_max_walk) + " categories; the rest is left out");
      top = static_cast<Int64>(m_max_walk) - 1;
    }
    auto [mi, added] = m_axis_max_index.emplace(DomainAxisIdFor(s), static_cast<Int32>(top));
    if (!added) mi->second = std::max(mi->second, static_cast<Int32>(top));
    // Bubble sizes are compared across all series. A negative size counts by its magnitude only if
    // the series displays negative markers.
    for (const auto& [k, v] : s.MarkerData())
      m_max_bubble = std::max(m_max_bubble, s.DisplayNegativeMarker() ? std::fabs(v) : v);
  }
  for (SimpleChartDataSeries* s : m_draw_list) {
    const SimpleChartAxis* axis = m_axes.FindAxis(DomainAxisIdFor(*s));
    // A missing axis counts as numeric too. Plain category axes need no value range, because the
    // highest index recorded above is enough for them.
    const bool numeric = axis == nullptr || !axis->IsCategoryAxis() || axis->TimeAxis() || axis->HasData();
    if (!numeric) continue;
    s->ComputeRange(*this);
    double lo = s->MinDomain(), hi = s->MaxDomain();
    // Points without domain values are numbered from 1: four points get 1, 2, 3, 4 and the range 1
    // to 4. With no points there is no range to add, so the series is skipped.
    if (s->DataDomain().empty()) {
      std::map<Int32, double> domain;
      const UInt32 n = std::min(s->PointCount(), m_max_walk);
      for (UInt32 k = 0; k < n; ++k) domain[static_cast<Int32>(k)] = k + 1.0;
      s->SetDataDomainRaw(std::move(domain));
      lo = 1;
      hi = n;
      if (n == 0) continue;
    }
    // An inverted range means that the series has no domain values; merging it would spoil the
    // axis.
    if (lo > hi) continue;
    // Value and domain axes share this map, so it relies on ids being unique across both kinds.
    auto [it, fresh] = m_axis_ranges.emplace(DomainAxisIdFor(*s), Range{lo, hi});
    if (!fresh) it->second = {std::min(it->second.min, lo), std::max(it->second.max, hi)};
  }
  // Set last, once all maps are filled; CloneInto reads it to decide whether the clone needs
  // preparing.
  m_prepared = true;
}

}  // namespace Layout
}  // namespace kyv

/*
 * Holds the settings of a chart's parts (fills, lines, positions, labels, borders, titles and the
 * split of a pie) and writes them out as key-value trees. Gradients are checked and normalised
 * when they are set, so the drawing code can use a stored one without testing its stops. Optional
 * settings are written only when present, which keeps "not set" apart from zero or empty. The
 * CopyFrom methods differ in what they leave alone, so a new field needs a decision in each.
 * SplitValues is the one real calculation, dividing points between a main and a secondary plot.
 */
#include "Layout/FlowDocument/impl/Chart/ChartParts.h"

#include <algorithm>
#include <cmath>

#include "Common/Color32.h"
#include "Common/KeyValueSerializerBase.h"

namespace kyv {
namespace Layout {

SimpleParagraphStyle DefaultChartTextStyle() {
  SimpleParagraphStyle s;
  s.SetFontFace(StringRef("Calibri"));
  s.SetFontSize(10);
  return s;
}

namespace {

// Returns a cleaned copy, or nothing when there are fewer than two stops; ChartPen::Fill relies on
// this when it reads the first and last stop.
std::optional<ChartGradient> UsableGradient(const ChartGradient* g) {
  if (g == nullptr || g->gradient.m_stops.size() < 2) return std::nullopt;
  ChartGradient out = *g;
  // Angles are kept in 0..360, where a box gradient can be built for them.
  out.angle = std::isfinite(out.angle) ? std::fmod(out.angle, 360.0) : 0;
  if (out.angle < 0) out.angle += 360;
  // Ordering by position puts the end colours first and last. The sort is stable because two stops
  // at one position form a hard colour change whose order matters.
  std::stable_sort(out.gradient.m_stops.begin(), out.gradient.m_stops.end(),
                   [](const GradientStop& a, const GradientStop& b) { return a.position < b.position; });
  return out;
}

void DumpGradient(KeyValueSerializerBase& w, const char* key, const ChartGradient& g) {
  w.StartObject(StringRef(key));
  // Any type other than radial is written as linear.
  w.Put(StringRef("Type"), StringRef(g.gradient.m_type == eGradientRadial ? "Radial" : "Linear"));
  w.Put(StringRef("Angle"), g.angle);
  for (const GradientStop& stop : g.gradient.m_stops) {
    w.StartObject(StringRef("Stop"));
    w.Put(StringRef("location"), stop.position);
    Color32(stop.argb).Serialize(w);
    w.EndObject();
  }
  w.EndObject();
}

}  // namespace

SimpleChartFillProperties& SimpleChartFillProperties::SetGradient(const ChartGradient* gradient) {
  // Stores a copy, so the caller keeps its own gradient. Null or an unusable gradient clears the
  // one set before.
  m_gradient = UsableGradient(gradient);
  return *this;
}

SimpleChartLineProperties& SimpleChartLineProperties::SetGradient(const ChartGradient* gradient) {
  m_gradient = UsableGradient(gradient);
  return *this;
}

void SimpleChartFillProperties::DumpTree(KeyValueSerializerBase& w) const {
  w.Put(StringRef("Type"), StringRef("iChartFillProperties"));
  w.Put(StringRef("Color"), m_color);
  if (m_gradient) DumpGradient(w, "FillGradient", *m_gradient);
}

void SimpleChartLineProperties::DumpTree(KeyValueSerializerBase& w) const {
  w.Put(StringRef("Type"), StringRef("iChartLineProperties"));
  w.Put(StringRef("Color"), m_color);
  if (m_gradient) DumpGradient(w, "LineGradient", *m_gradient);
  w.Put(StringRef("Thickness"), m_thickness);
  w.Put(StringRef("LineCapType"), m_cap);
  w.Put(StringRef("LineJoinType"), m_join);
  w.StartArray(StringRef("DashPattern"));
  for (Int32 d : m_dash) w.Put(StringRef(), d);
  w.EndArray();
}

void SimpleChartElementPosition::DumpTree(KeyValueSerializerBase& w) const {
  w.Put(StringRef("Type"), StringRef("iChartElementPosition"));
  // The names follow the index order of m_v, so the two must change together.
  static const char* const kKeys[4] = {"XPosition", "YPosition", "Width", "Height"};
  // Unset values are left out, so a reader can tell them from a position or size of 0.
  for (int i = 0; i < 4; ++i)
    if (m_v[i]) w.Put(StringRef(kKeys[i]), *m_v[i]);
}

SimpleChartDataLabel::SimpleChartDataLabel(UInt32 point, Int32 explosion)
    : m_point(point), m_style(DefaultChartTextStyle()), m_explosion(explosion) {}

// Copies everything except which point the label belongs to and that point's explosion. Assigning
// the whole object and restoring these two means that new fields are copied without a change here.
void SimpleChartDataLabel::CopyFrom(const SimpleChartDataLabel& other) {
  const UInt32 point = m_point;
  const Int32 explosion = m_explosion;
  *this = other;
  m_point = point;
  m_explosion = explosion;
}

bool SimpleChartDataLabel::ShowsAnything() const {
  // Any one of the flags is enough, including the legend key, which ComposeLabelText doesn't turn
  // into text.
  return std::any_of(std::begin(m_show), std::end(m_show), [](bool b) { return b; });
}

void SimpleChartDataLabel::DumpTree(KeyValueSerializerBase& w) const {
  w.Put(StringRef("Type"), StringRef("iChartDataLabel"));
  // The names are in the index order of m_show; a new flag needs its name at the same place and a
  // higher loop limit.
  static const char* const kShow[7] = {"ShowLegendKey",  "ShowValue",      "ShowCategoryName", "ShowSeriesName",
                                       "ShowPercentage", "ShowBubbleSize", "ShowSpecificValue"};
  for (int i = 0; i < 7; ++i) w.Put(StringRef(kShow[i]), m_show[i]);
  w.Put(StringRef("XPositionOffset"), m_offset[0]);
  w.Put(StringRef("YPositionOffset"), m_offset[1]);
  w.StartObject(StringRef("ParagraphStyle"));
  m_style.Serialize(w, 0);
  w.EndObject();
  w.StartObject(StringRef("Background"));
  m_background.DumpTree(w);
  w.EndObject();
  w.StartObject(StringRef("Border"));
  m_border.DumpTree(w);
  w.EndObject();
  w.Put(StringRef("LabelPosition"), m_position);
  w.Put(StringRef("FormatCode"), StringRef(m_format));
  w.Put(StringRef("SpecificValue"), StringRef(m_specific));
  // An unset separator is left out because it differs from an empty one: ComposeLabelText uses a
  // comma and a line break only when none is set.
  if (m_separator) w.Put(StringRef("Separator"), StringRef(*m_separator));
}

void SimpleChartOffsetPartInfo::CopyFrom(const SimpleChartOffsetPartInfo& other) {
  // Copied field by field, so a field added to the class must be added here as well.
  m_is_pie_of_pie = other.m_is_pie_of_pie;
  m_gap = other.m_gap;
  m_split_type = other.m_split_type;
  m_split_pos = other.m_split_pos;
  m_second_size = other.m_second_size;
}

void SimpleChartOffsetPartInfo::DumpTree(KeyValueSerializerBase& w) const {
  static const char* const kSplit[5] = {"eSplitTypeInvalid", "Percent", "Position", "Value", "Custom"};
  w.Put(StringRef("Type"), StringRef("iChartOffsetPartInfo"));
  w.Put(StringRef("IsPieOfPie"), m_is_pie_of_pie);
  w.Put(StringRef("GapWidth"), m_gap);
  // The split type indexes the name table; a value outside it is written as an empty string.
  w.Put(StringRef("SplitType"), StringRef(m_split_type >= 0 && m_split_type < 5 ? kSplit[m_split_type] : ""));
  w.Put(StringRef("SplitPos"), m_split_pos);
  w.Put(StringRef("SecondPieSize"), m_second_size);
}

void SimpleChartOffsetPartInfo::SplitValues(const std::map<Int32, double>& values, std::map<Int32, double>& main,
                                            std::map<Int32, double>& secondary) const {
  // Both results are emptied before the input is read, so neither may be the same map as values.
  main.clear();
  secondary.clear();
  // For the other split types every point stays in main and no aggregate slice is added.
  if (m_split_type != kSplitPercent && m_split_type != kSplitValue && m_split_type != kSplitPosition) {
    main = values;
    return;
  }
  if (m_split_type == kSplitPosition) {
    // Walks from the highest index down, so the last points move out. With indices 0 to 4 and a
    // split position of 2, points 4 and 3 become secondary, 0 to 2 stay, and the aggregate gets
    // index 5. A fractional position rounds up: 1.5 also moves two points.
    for (auto it = values.rbegin(); it != values.rend(); ++it) {
      if (static_cast<double>(secondary.size()) < m_split_pos) {
        secondary[it->first] = it->second;
      } else {
        main[it->first] = it->second;
      }
    }
  } else {
    double threshold = m_split_pos;
    if (m_split_type == kSplitPercent) {
      double sum = 0;
      for (const auto& [k, v] : values) sum += v;
      // Turns the percentage into a value: 50, 30, 15 and 5 add up to 100, so a split of 10 gives
      // the threshold 10 and only the 5 moves out.
      threshold = sum * m_split_pos / 100;
    }
    // The comparison is strict, so a value equal to the threshold stays in main.
    for (const auto& [k, v] : values) (v < threshold ? secondary : main)[k] = v;
  }
  double aggregate = 0;
  for (const auto& [k, v] : secondary) aggregate += v;
  // Starting from -1 puts the aggregate at index 0 when there are no values. It is added even when
  // nothing moved out, and is then 0.
  const Int32 last = values.empty() ? -1 : values.rbegin()->first;
  // The aggregate slice sits after the last point; an index at the top of
  // the range has nowhere to go and is left out.
  if (last < INT32_MAX) main[last + 1] = aggregate;
}

// Creates the record on first use, so parts without borders carry none. The object keeps ownership
// of the record it returns. A null source leaves the present settings, and the record itself as
// source is skipped, as there is nothing to copy.
SimpleBoxBorder& ChartElementBorders::BordersForWriting(const iBoxBorder* source) {
  if (!m_borders) m_borders = std::make_unique<SimpleBoxBorder>();
  if (source != nullptr && source != m_borders.get()) m_borders->CopyFrom(*source);
  return *m_borders;
}

void ChartElementBorders::CopyBordersFrom(const ChartElementBorders& other) {
  // When the other part has no record, the one here is kept and not cleared.
  if (other.m_borders) BordersForWriting(other.m_borders.get());
}

void ChartElementBorders::DumpBorders(KeyValueSerializerBase& w, const char* key) const {
  if (!m_borders) return;
  w.StartObject(StringRef(key));
  m_borders->SerializeProperties(w, false);
  w.EndObject();
}

// Copies the settings only; the paragraphs that hold the title's text are not touched.
void SimpleChartTitle::CopyFrom(const SimpleChartTitle& other) {
  m_position = other.m_position;
  m_show = other.m_show;
  m_justification[0] = other.m_justification[0];
  m_justification[1] = other.m_justification[1];
  m_rotation = other.m_rotation;
}

void SimpleChartTitle::DumpTree(KeyValueSerializerBase& w) const {
  w.StartObject(StringRef("Position"));
  m_position.DumpTree(w);
  w.EndObject();
  w.Put(StringRef("ShowTitle"), m_show);
  w.Put(StringRef("HorizontalJustification"), static_cast<Int32>(m_justification[0]));
  w.Put(StringRef("VerticalJustification"), static_cast<Int32>(m_justification[1]));
  if (m_rotation) w.Put(StringRef("Rotation"), *m_rotation);
}

void SimpleChartTitle::SetText(StringRef text) {
  while (FirstChild() != nullptr) DeleteChildAfter(FirstChild(), nullptr);
  // An empty text leaves the title without paragraphs, so HasContent is false afterwards.
  if (text.Size() == 0) return;
  AddParagraph()->AppendText(text);
}

std::string SimpleChartTitle::Text() const {
  std::string out;
  for (const iContentElement* e = FirstChild(); e != nullptr; e = e->GetNextSibling()) {
    if (!IsA(e, ElementKind::kParagraph)) continue;
    // The break is added only once there is text, so leading empty paragraphs vanish: "", "A" and
    // "B" give "A" and "B" on two lines. Children that aren't paragraphs are skipped, which also
    // makes the cast below valid.
    if (!out.empty()) out += '\n';
    out += static_cast<const SimpleParagraph*>(e)->GetPlainText();
  }
  return out;
}

// A shown title whose paragraphs give no text counts as having no content.
bool SimpleChartTitle::HasContent() const { return m_show && !Text().empty(); }

}  // namespace Layout
}  // namespace kyv

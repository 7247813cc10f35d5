// Reading a chart back from its flow record, and the part of the record that
// the dump leaves out. The record is read as a tree (KeyValueTree.h): each
// class takes back the keys its DumpTree writes, and values that are
// missing or of the wrong kind keep their defaults, so that a damaged record
// gives a chart with defaults instead of failing the document.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <optional>

#include "Common/KeyValueSerializerBase.h"
#include "Common/KeyValueTree.h"
#include "Layout/FlowDocument/StyleDeserializer.h"
#include "Layout/FlowDocument/impl/Chart/ChartParts.h"
#include "Layout/FlowDocument/impl/Chart/SimpleChart.h"

namespace kyv {
namespace Layout {

namespace {

using Kind = KeyValueNode::Kind;

// Gives the child under `key` only when it is an object. A child of another kind counts as absent,
// so callers need a single null test.
const KeyValueNode* Object(const KeyValueNode& n, const char* key) {
  const KeyValueNode* c = n.Find(key);
  return c != nullptr && c->kind == Kind::kObject ? c : nullptr;
}

// The same rule for arrays: null for a missing key and for a value of another kind.
const KeyValueNode* Array(const KeyValueNode& n, const char* key) {
  const KeyValueNode* c = n.Find(key);
  return c != nullptr && c->kind == Kind::kArray ? c : nullptr;
}

// The range is tested on the double before the cast, because converting an out-of-range double to
// an integer is undefined behaviour. Fractions are cut towards zero: 2.9 reads as 2, while
// 3000000000 gives the fallback.
Int32 Int(const KeyValueNode& n, const char* key, Int32 fallback) {
  const double v = n.Number(key, fallback);
  return std::isfinite(v) && v >= -2147483648.0 && v <= 2147483647.0 ? static_cast<Int32>(v) : fallback;
}

// Colours are unsigned ARGB and need a range of their own: opaque black, 0xFF000000, is
// 4278190080, which Int would turn down. Negative numbers give the fallback.
UInt32 Colour(const KeyValueNode& n, const char* key, UInt32 fallback) {
  const double v = n.Number(key, fallback);
  return std::isfinite(v) && v >= 0 && v <= 4294967295.0 ? static_cast<UInt32>(v) : fallback;
}

// Only NaN is replaced here. An infinity passes through, so a caller that needs a finite value has
// to test for it, as the title's Rotation does.
double Real(const KeyValueNode& n, const char* key, double fallback) {
  const double v = n.Number(key, fallback);
  return std::isnan(v) ? fallback : v;
}

// An integer key as the writers spell it ("-5"); false for anything else.
bool ParseIndex(const std::string& text, Int32& out) {
  // Empty text has to be refused here: strtol would consume nothing and return 0, and the end test
  // below would still hold. Eleven characters is the length of the longest Int32, "-2147483648".
  if (text.empty() || text.size() > 11) return false;
  char* end = nullptr;
  // strtol sets errno on overflow but does not clear it on success, so a value left by an earlier
  // call would make a good key fail.
  errno = 0;
  const long v = std::strtol(text.c_str(), &end, 10);
  // The end test refuses trailing characters, as in "12a". The range test matters where long has
  // 64 bits and strtol itself accepts more than an Int32 holds.
  if (errno != 0 || end != text.c_str() + text.size() || v < INT32_MIN || v > INT32_MAX) return false;
  out = static_cast<Int32>(v);
  return true;
}

// Reads an object whose keys are integers, such as point indices, into a map. A null node gives an
// empty map, entries with a bad key or a non-number are dropped one by one, and of two entries
// with the same key the later wins.
std::map<Int32, double> NumberMap(const KeyValueNode* n) {
  std::map<Int32, double> out;
  if (n == nullptr) return out;
  for (const KeyValueNode& c : n->children) {
    Int32 k = 0;
    if (c.kind == Kind::kNumber && ParseIndex(c.key, k)) out[k] = c.number;
  }
  return out;
}

// The counterpart of NumberMap for text values, used for categories and properties. It drops bad
// entries and settles repeated keys in the same way.
std::map<Int32, std::string> TextMap(const KeyValueNode* n) {
  std::map<Int32, std::string> out;
  if (n == nullptr) return out;
  for (const KeyValueNode& c : n->children) {
    Int32 k = 0;
    if (c.kind == Kind::kText && ParseIndex(c.key, k)) out[k] = c.text;
  }
  return out;
}

// Wraps the style in an object of its own under `key`, which is the shape LoadStyle expects.
void WriteStyle(KeyValueSerializerBase& w, const char* key, const SimpleParagraphStyle& style) {
  w.StartObject(StringRef(key));
  style.Serialize(w, 0);
  w.EndObject();
}

// Styles have no LoadTree: the node's children are replayed into a StyleDeserializer bound to
// `style`. A null node or another kind leaves the style untouched, so callers can pass the result
// of Object straight in.
void LoadStyle(const KeyValueNode* n, SimpleParagraphStyle& style) {
  if (n == nullptr || n->kind != Kind::kObject) return;
  StyleDeserializer reader(style, &style);
  n->ReplayChildren(reader);
}

// Works for any type with a LoadTree. When the object is missing, LoadTree is not called at all,
// so even a part whose LoadTree clears missing values stays as it was.
template <typename T>
void LoadPart(const KeyValueNode& n, const char* key, T& part) {
  if (const KeyValueNode* c = Object(n, key)) part.LoadTree(*c);
}

// A gradient as its dump gives it; null when it has fewer than two usable
// stops.
std::optional<ChartGradient> LoadGradient(const KeyValueNode* n) {
  if (n == nullptr || n->kind != Kind::kObject) return std::nullopt;
  ChartGradient g;
  // Any kind other than "Radial", a missing one included, reads as linear.
  g.gradient.m_type = n->Text("Type") == "Radial" ? eGradientRadial : eGradientLinear;
  g.angle = Real(*n, "Angle", 0);
  for (const KeyValueNode& c : n->children) {
    // Stops are repeated children with the same key "Stop", so the loop walks all children instead
    // of looking one up by name.
    if (c.key != "Stop" || c.kind != Kind::kObject) continue;
    // A stop without a usable location is dropped, since it cannot be placed. NAN as the fallback
    // lets one test cover missing and non-finite values.
    const double at = c.Number("location", NAN);
    if (!std::isfinite(at)) continue;
    // Each channel is clamped to one byte before shifting, so a bad value cannot spill into its
    // neighbour. Alpha 255, Red 16, Green 32 and Blue 48 give 0xFF102030. A missing channel counts
    // as 0, so a stop without Alpha is fully transparent.
    auto channel = [&c](const char* key) { return static_cast<UInt32>(std::clamp(Int(c, key, 0), 0, 255)); };
    const UInt32 argb = channel("Alpha") << 24 | channel("Red") << 16 | channel("Green") << 8 | channel("Blue");
    // Locations are clamped, not refused: 1.2 becomes 1. The stops stay in record order and are
    // not sorted.
    g.gradient.m_stops.push_back(GradientStop{std::clamp(at, 0.0, 1.0), argb});
  }
  if (g.gradient.m_stops.size() < 2) return std::nullopt;
  return g;
}

// Writes what ReadTitleContent takes back, into the object the caller has open. The Borders key
// appears only when the title has a border record, so its absence means there is none.
void WriteTitleContent(KeyValueSerializerBase& w, const SimpleChartTitle& title) {
  w.Put(StringRef("Text"), StringRef(title.Text()));
  WriteStyle(w, "ParagraphStyle", title.ParagraphStyle());
  if (const SimpleBoxBorder* borders = title.GetBorders()) {
    w.StartObject(StringRef("Borders"));
    borders->SerializeProperties(w, false);
    w.EndObject();
  }
}

// Text() joins paragraphs with "\n" and SetText makes one paragraph with line breaks, so a title
// of several paragraphs comes back as a single one with the same lines. EditBorders is called only
// when the record holds borders.
void ReadTitleContent(const KeyValueNode& n, SimpleChartTitle& title) {
  title.SetText(StringRef(n.Text("Text")));
  LoadStyle(Object(n, "ParagraphStyle"), title.ParagraphStyle());
  if (const KeyValueNode* borders = Object(n, "Borders")) {
    StyleDeserializer reader(title.EditBorders());
    borders->ReplayChildren(reader);
  }
}

}  // namespace

// ---- The small parts ---------------------------------------------------------------

void ChartElementBorders::LoadBorders(const KeyValueNode* n) {
  // The test comes before CreateBorders, which makes a border record when there is none. Without
  // it, a part saved without borders would come back with a border record.
  if (n == nullptr || n->kind != Kind::kObject) return;
  StyleDeserializer reader(CreateBorders());
  n->ReplayChildren(reader);
}

void SimpleChartFillProperties::LoadTree(const KeyValueNode& n) {
  m_color = Colour(n, "Color", m_color);
  // The colour keeps its value when missing, but the gradient does not: without a usable
  // "FillGradient" SetGradient gets null and removes the present one.
  const std::optional<ChartGradient> g = LoadGradient(Object(n, "FillGradient"));
  SetGradient(g ? &*g : nullptr);
}

void SimpleChartLineProperties::LoadTree(const KeyValueNode& n) {
  m_color = Colour(n, "Color", m_color);
  const std::optional<ChartGradient> g = LoadGradient(Object(n, "LineGradient"));
  SetGradient(g ? &*g : nullptr);
  m_thickness = Real(n, "Thickness", m_thickness);
  m_cap = Int(n, "LineCapType", m_cap);
  m_join = Int(n, "LineJoinType", m_join);
  // A missing DashPattern keeps the present dashes, while an empty array clears them. Entries are
  // range-checked before the cast, and bad ones are left out without dropping the rest.
  if (const KeyValueNode* dash = Array(n, "DashPattern")) {
    m_dash.clear();
    for (const KeyValueNode& d : dash->children)
      if (d.kind == Kind::kNumber && std::isfinite(d.number) && std::fabs(d.number) <= 2147483647.0)
        m_dash.push_back(static_cast<Int32>(d.number));
  }
}

// A missing value is reset here instead of kept, because "not set" differs from 0: HasXPosition
// and its siblings report it. The order of kKeys must match the indices the accessors use in m_v.
void SimpleChartElementPosition::LoadTree(const KeyValueNode& n) {
  static const char* const kKeys[4] = {"XPosition", "YPosition", "Width", "Height"};
  for (int i = 0; i < 4; ++i) {
    const KeyValueNode* v = n.Find(kKeys[i]);
    if (v != nullptr && v->kind == Kind::kNumber && std::isfinite(v->number)) {
      m_v[i] = v->number;
    } else {
      m_v[i].reset();
    }
  }
}

void SimpleChartDataLabel::LoadTree(const KeyValueNode& n) {
  // The order of the names is the index into m_show that the accessors use, so both must change
  // together.
  static const char* const kShow[7] = {"ShowLegendKey",  "ShowValue",      "ShowCategoryName", "ShowSeriesName",
                                       "ShowPercentage", "ShowBubbleSize", "ShowSpecificValue"};
  // The point index and the explosion are not read here. They can only be given to the
  // constructor, which the series does in ReadRecordContent before calling this.
  for (int i = 0; i < 7; ++i) m_show[i] = n.Bool(kShow[i], m_show[i]);
  m_offset[0] = Int(n, "XPositionOffset", m_offset[0]);
  m_offset[1] = Int(n, "YPositionOffset", m_offset[1]);
  m_offset[2] = Int(n, "LabelWidth", m_offset[2]);
  m_offset[3] = Int(n, "LabelHeight", m_offset[3]);
  LoadStyle(Object(n, "ParagraphStyle"), m_style);
  LoadPart(n, "Background", m_background);
  LoadPart(n, "Border", m_border);
  m_position = Int(n, "LabelPosition", m_position);
  m_format = n.Text("FormatCode", m_format);
  m_specific = n.Text("SpecificValue", m_specific);
  // Set only when the key is present, so that an unset separator, which stands for a comma and a
  // line break, stays distinct from one that was set to empty text.
  if (n.Find("Separator") != nullptr) m_separator = n.Text("Separator");
}

void SimpleChartOffsetPartInfo::LoadTree(const KeyValueNode& n) {
  // The position of each name is its eSplitType value, so "Percent" gives 1 and "Custom" gives 4.
  // A name outside the list matches nothing and leaves the split type as it was.
  static const char* const kSplit[5] = {"eSplitTypeInvalid", "Percent", "Position", "Value", "Custom"};
  m_is_pie_of_pie = n.Bool("IsPieOfPie", m_is_pie_of_pie);
  m_gap = Real(n, "GapWidth", m_gap);
  const std::string split = n.Text("SplitType");
  for (Int32 i = 0; i < 5; ++i)
    if (split == kSplit[i]) m_split_type = i;
  m_split_pos = Real(n, "SplitPos", m_split_pos);
  m_second_size = Real(n, "SecondPieSize", m_second_size);
  LoadPart(n, "ConnectorLines", m_connectors);
}

void SimpleChartTitle::LoadTree(const KeyValueNode& n) {
  LoadPart(n, "Position", m_position);
  m_show = n.Bool("ShowTitle", m_show);
  // Clamped before narrowing to UInt8, since a plain cast would wrap: 256 would become 0, here it
  // becomes 255.
  m_justification[0] = static_cast<UInt8>(std::clamp(Int(n, "HorizontalJustification", m_justification[0]), 0, 255));
  m_justification[1] = static_cast<UInt8>(std::clamp(Int(n, "VerticalJustification", m_justification[1]), 0, 255));
  // An unset rotation leaves the angle to the drawer, so a missing key must not turn into 0
  // degrees.
  if (n.Find("Rotation") != nullptr) {
    const double r = Real(n, "Rotation", 0);
    // fmod keeps the sign, so 450 becomes 90 and -450 becomes -90. Infinity has to be stopped
    // first, as fmod would turn it into NaN.
    if (std::isfinite(r)) m_rotation = std::fmod(r, 360.0);
  }
}

// ---- Series --------------------------------------------------------------------------

void SimpleChartErrorBars::LoadTree(const KeyValueNode& n) {
  m_vertical = n.Bool("IsVertical", m_vertical);
  m_type = Int(n, "ErrorBarsType", m_type);
  m_value_type = Int(n, "ValueType", m_value_type);
  m_value = Real(n, "Value", m_value);
  m_caps = n.Bool("ShowEndCaps", m_caps);
  LoadPart(n, "Line", m_line);
  // The custom values are replaced as a whole: without the object the map ends up empty, unlike
  // the scalar values above.
  m_minus = NumberMap(Object(n, "CustomMinusValues"));
  m_plus = NumberMap(Object(n, "CustomPlusValues"));
}

void SimpleChartDataSeriesBinning::LoadTree(const KeyValueNode& n) {
  // Fills an optional only from a finite number and otherwise leaves it alone, so a limit that was
  // never set stays unset.
  auto optional = [&n](const char* key, std::optional<double>& out) {
    const KeyValueNode* v = n.Find(key);
    if (v != nullptr && v->kind == Kind::kNumber && std::isfinite(v->number)) out = v->number;
  };
  optional("Underflow", m_underflow);
  optional("Overflow", m_overflow);
  m_closed_right = n.Bool("ClosedRight", m_closed_right);
  // -1 marks a missing count. It fails the range test, as NaN does, and m_num_bins then keeps its
  // value.
  const double bins = n.Number("NumBins", -1);
  if (bins >= 0 && bins <= 4294967295.0) m_num_bins = static_cast<UInt32>(bins);
  optional("BinSize", m_bin_size);
}

void SimpleChartTrendline::LoadTree(const KeyValueNode& n) {
  m_name = n.Text("Name", m_name);
  LoadPart(n, "Line", m_line);
  m_forward = Real(n, "ForwardForecastPeriods", m_forward);
  m_backward = Real(n, "BackwardForecastPeriods", m_backward);
  // 0 is a real intercept, so a missing or unusable value resets the optional instead of falling
  // back to a number.
  const KeyValueNode* intercept = n.Find("Intercept");
  if (intercept != nullptr && intercept->kind == Kind::kNumber && std::isfinite(intercept->number)) {
    m_intercept = intercept->number;
  } else {
    m_intercept.reset();
  }
  m_order = static_cast<UInt8>(std::clamp(Int(n, "PolylineOrder", m_order), 0, 255));
  m_period = static_cast<UInt8>(std::clamp(Int(n, "MovingAvgPeriod", m_period), 0, 255));
  if (const KeyValueNode* label = Object(n, "Label")) {
    LoadPart(*label, "Position", m_label_position);
    m_label_text = label->Text("Text", m_label_text);
  }
  m_show_r2 = n.Bool("DisplayRSqr", m_show_r2);
  m_show_equation = n.Bool("DisplayEquation", m_show_equation);
  // The equation is not read from the record. Clearing it keeps a value from before the load from
  // standing beside the new settings.
  m_equation.reset();
}

void SimpleChartProperties::DumpTree(KeyValueSerializerBase& w) const {
  // An empty set writes no "Properties" object at all. LoadTree reads that absence back as an
  // empty set.
  if (m_values.empty()) return;
  w.StartObject(StringRef("Properties"));
  for (const auto& [k, v] : m_values) w.Put(IntKeyText(k), StringRef(v));
  w.EndObject();
}

// Takes the owner's node, not the "Properties" object itself, which is why owners call it directly
// and not through LoadPart.
void SimpleChartProperties::LoadTree(const KeyValueNode& n) {
  m_values.clear();
  for (const auto& [k, v] : TextMap(Object(n, "Properties")))
    if (k >= 0 && k <= 0xFFFF) m_values[static_cast<UInt16>(k)] = v;
}

// Reads the keys of the series' dump. Labels, categories, point styles and markers come later
// through ReadRecordContent, which must run on the same series after this.
void SimpleChartDataSeries::LoadTree(const KeyValueNode& n) {
  m_properties.LoadTree(n);
  m_option = Int(n, "Option", m_option);
  SetData(NumberMap(Object(n, "Data")), 0);
  SetDataDomain(NumberMap(Object(n, "DataDomain")));
  SetMarkerData(NumberMap(Object(n, "MarkerData")));
  m_grouping = Int(n, "Grouping", m_grouping);
  m_group_index = Int(n, "GroupIndex", m_group_index);
  static const char* const kShowAll[5] = {"ShowAllDataLabels", "ShowAllDataLabelCategories", "ShowAllDataLabelSeries",
                                          "ShowAllDataLabelPercentages", "ShowAllDataLabelSpecificValues"};
  // The flags only: the labels they made are in the record's points.
  for (int i = 0; i < 5; ++i) m_show_all[i] = n.Bool(kShowAll[i], m_show_all[i]);
  m_show_in_legend = n.Bool("ShowInLegend", m_show_in_legend);
  m_display_type = Int(n, "DisplayType", m_display_type);
  m_name = n.Text("Name", m_name);
  LoadPart(n, "Fill", m_fill);
  LoadPart(n, "Line", m_line);
  m_marker_style = Int(n, "MarkerStyle", m_marker_style);
  m_marker_size = Real(n, "MarkerSize", m_marker_size);
  LoadPart(n, "MarkerFill", m_marker_fill);
  LoadPart(n, "MarkerBorder", m_marker_border);
  m_smooth = n.Bool("SmoothLine", m_smooth);
  m_format = n.Text("FormatCode", m_format);
  m_index = Int(n, "Index", m_index);
  m_negative_marker = n.Bool("DisplayNegativeMarker", m_negative_marker);
  m_explosion = Int(n, "PointExplosion", m_explosion);
  m_bubble_scale = Real(n, "BubbleScale", m_bubble_scale);
  m_bubble_area = n.Bool("BubbleSizeRepresentsArea", m_bubble_area);
  m_fill_area = n.Bool("FillArea", m_fill_area);
  m_value_axis = Int(n, "ValueAxisId", m_value_axis);
  m_domain_axis = Int(n, "DomainAxisId", m_domain_axis);
  if (const KeyValueNode* t = Object(n, "Trendline")) m_trendline->LoadTree(*t);
  // The bars are rebuilt from the array, so the old ones go first. Otherwise loading into a series
  // that has bars would add to them.
  m_error_bars.clear();
  if (const KeyValueNode* bars = Array(n, "ErrorBars")) {
    for (const KeyValueNode& b : bars->children) {
      if (b.kind != Kind::kObject) continue;
      m_error_bars.push_back(std::make_unique<SimpleChartErrorBars>());
      m_error_bars.back()->LoadTree(b);
    }
  }
  // CreateBinning is called only when the record has the object, so loading does not give a series
  // binning it was saved without.
  if (const KeyValueNode* b = Object(n, "Binning")) CreateBinning().LoadTree(*b);
}

// Writes into an object the caller has open and must stay in step with ReadRecordContent, key by
// key. The entries of the three arrays carry their map key as "Index", because an array has no
// keys of its own and the points may have gaps.
void SimpleChartDataSeries::WriteRecordContent(KeyValueSerializerBase& w) const {
  w.Put(StringRef("PointCount"), m_count);
  // The dump names the trendline's class, not its kind.
  w.Put(StringRef("TrendlineType"), m_trendline->GetType());
  w.Put(StringRef("SkipBinning"), m_skip_binning);
  WriteStyle(w, "ParagraphStyle", m_style);
  w.StartObject(StringRef("Categories"));
  for (const auto& [k, v] : m_categories) w.Put(IntKeyText(k), StringRef(v));
  w.EndObject();
  w.StartArray(StringRef("DataLabels"));
  for (const auto& [k, label] : m_labels) {
    w.StartObject(StringRef());
    w.Put(StringRef("Index"), k);
    // The map key and the label's own point index are separate values, so both are written.
    w.Put(StringRef("Point"), label.PointIndex());
    w.Put(StringRef("Explosion"), label.Explosion());
    w.Put(StringRef("LabelWidth"), label.LabelWidth());
    w.Put(StringRef("LabelHeight"), label.LabelHeight());
    // The label's dump goes into the same object as the keys above, so ReadRecordContent can hand
    // that one object to the label's LoadTree.
    label.DumpTree(w);
    w.EndObject();
  }
  w.EndArray();
  w.StartArray(StringRef("PointStyles"));
  for (const auto& [k, p] : m_point_styles) {
    w.StartObject(StringRef());
    w.Put(StringRef("Index"), k);
    w.Put(StringRef("FillSet"), p.fill_set);
    w.Put(StringRef("LineSet"), p.line_set);
    w.Put(StringRef("Explosion"), p.explosion);
    w.StartObject(StringRef("Fill"));
    p.fill.DumpTree(w);
    w.EndObject();
    w.StartObject(StringRef("Line"));
    p.line.DumpTree(w);
    w.EndObject();
    w.EndObject();
  }
  w.EndArray();
  w.StartArray(StringRef("PointMarkers"));
  for (const auto& [k, m] : m_point_markers) {
    w.StartObject(StringRef());
    w.Put(StringRef("Index"), k);
    w.Put(StringRef("FillSet"), m.fill_set);
    w.Put(StringRef("BorderSet"), m.border_set);
    w.Put(StringRef("Style"), m.style);
    w.Put(StringRef("Size"), m.size);
    w.StartObject(StringRef("Fill"));
    m.fill.DumpTree(w);
    w.EndObject();
    w.StartObject(StringRef("Border"));
    m.border.DumpTree(w);
    w.EndObject();
    w.EndObject();
  }
  w.EndArray();
}

// Second step of loading a series, after LoadTree. Labels, point styles and markers are cleared
// before they are read, so entries from before do not mix with those of the record.
void SimpleChartDataSeries::ReadRecordContent(const KeyValueNode& n) {
  const double count = n.Number("PointCount", m_count);
  // The record can raise the count but not lower it: with m_count at 5, a PointCount of 3 leaves 5
  // and one of 8 gives 8.
  if (count >= 0 && count <= 4294967295.0) m_count = std::max(m_count, static_cast<UInt32>(count));
  m_skip_binning = n.Bool("SkipBinning", m_skip_binning);
  const Int32 trend = Int(n, "TrendlineType", m_trendline->GetType());
  if (trend != m_trendline->GetType()) m_trendline->SetType(trend);
  LoadStyle(Object(n, "ParagraphStyle"), m_style);
  m_categories = TextMap(Object(n, "Categories"));
  // Reads the map key of an array entry. Returns false when it is missing or does not fit an
  // Int32, and the caller then skips the entry, as it could not tell which point it belongs to.
  auto index_of = [](const KeyValueNode& c, Int32& k) {
    const double v = c.Number("Index", NAN);
    if (!std::isfinite(v) || v < INT32_MIN || v > INT32_MAX) return false;
    k = static_cast<Int32>(v);
    return true;
  };
  m_labels.clear();
  if (const KeyValueNode* labels = Array(n, "DataLabels")) {
    for (const KeyValueNode& c : labels->children) {
      Int32 k = 0;
      if (c.kind != Kind::kObject || !index_of(c, k)) continue;
      // Without "Point" the label belongs to the point of its key. Values outside the UInt32
      // range, such as a negative key used as the fallback, become 0.
      const double point = c.Number("Point", k);
      const UInt32 p = point >= 0 && point <= 4294967295.0 ? static_cast<UInt32>(point) : 0;
      // A repeated index replaces the whole label, so the later entry starts again from the
      // defaults.
      auto [pos, ok] = m_labels.insert_or_assign(k, SimpleChartDataLabel(p, Int(c, "Explosion", 0)));
      pos->second.LoadTree(c);
    }
  }
  m_point_styles.clear();
  if (const KeyValueNode* styles = Array(n, "PointStyles")) {
    for (const KeyValueNode& c : styles->children) {
      Int32 k = 0;
      if (c.kind != Kind::kObject || !index_of(c, k)) continue;
      // Here a repeated index reuses the existing entry: the flags and the explosion are
      // overwritten, but a fill or line missing from the later entry stays from the earlier one.
      PointStyle& p = m_point_styles[k];
      p.fill_set = c.Bool("FillSet", false);
      p.line_set = c.Bool("LineSet", false);
      p.explosion = Int(c, "Explosion", -1);
      LoadPart(c, "Fill", p.fill);
      LoadPart(c, "Line", p.line);
    }
  }
  m_point_markers.clear();
  if (const KeyValueNode* markers = Array(n, "PointMarkers")) {
    for (const KeyValueNode& c : markers->children) {
      Int32 k = 0;
      if (c.kind != Kind::kObject || !index_of(c, k)) continue;
      PointMarker& m = m_point_markers[k];
      m.fill_set = c.Bool("FillSet", false);
      m.border_set = c.Bool("BorderSet", false);
      m.style = Int(c, "Style", 0);
      m.size = Real(c, "Size", 0);
      LoadPart(c, "Fill", m.fill);
      LoadPart(c, "Border", m.border);
    }
  }
}

// ---- Axes and legend -----------------------------------------------------------------

void SimpleChartAxis::LoadTree(const KeyValueNode& n) {
  m_properties.LoadTree(n);
  LoadPart(n, "MajorGridlinesObject", m_major_grid);
  LoadPart(n, "MinorGridlinesObject", m_minor_grid);
  // Data and category levels are cleared up front, so an axis whose record lacks them ends up
  // without any instead of keeping old ones.
  m_data.reset();
  m_levels.clear();
  // An empty "Data" object counts as no data: SetData is not called and m_data stays unset.
  if (const KeyValueNode* data = Object(n, "Data"); data != nullptr && !data->children.empty())
    SetData(NumberMap(data));
  if (const KeyValueNode* levels = Object(n, "Categories")) {
    // Pairs of "Level" and "Categories", in the order the dump wrote them.
    Int32 level = -1;
    for (const KeyValueNode& c : levels->children) {
      if (c.key == "Level" && c.kind == Kind::kNumber && std::isfinite(c.number)) {
        // The clamp keeps the cast defined and bounds the level a damaged record can ask for: 1000
        // reads as 64. Negative levels become -1 or 0 after the cast, and at -1 the categories
        // that follow are skipped.
        level = static_cast<Int32>(std::clamp(c.number, -1.0, 64.0));
      } else if (c.key == "Categories" && c.kind == Kind::kObject && level >= 0) {
        SetCategories(level, TextMap(&c));
      }
    }
  }
  m_max = Real(n, "MaxValue", m_max);
  m_min = Real(n, "MinValue", m_min);
  m_major = Real(n, "MajorUnit", m_major);
  m_minor = Real(n, "MinorUnit", m_minor);
  m_display_unit = Real(n, "DisplayUnit", m_display_unit);
  m_base_time = Int(n, "BaseTimeUnit", m_base_time);
  m_major_time = Int(n, "MajorTimeUnit", m_major_time);
  m_minor_time = Int(n, "MinorTimeUnit", m_minor_time);
  m_format = n.Text("FormatCode", m_format);
  m_tick = Int(n, "TickMark", m_tick);
  m_minor_tick = Int(n, "MinorTickMark", m_minor_tick);
  SetAxisPosition(Int(n, "AxisPosition", AxisPosition()));
  // At most one of the three crossing rules is set; an unset value was
  // written as NaN (or null).
  m_cross_value.reset();
  m_cross_max.reset();
  m_cross_min.reset();
  const double cross = n.Number("CrossAtValue", NAN);
  // 0 is a valid crossing value, so NaN marks the unset case, and the setter is called only for a
  // finite number.
  if (std::isfinite(cross)) SetCrossAtValue(cross);
  if (n.Bool("CrossAtMaxValue", false)) SetCrossAtMaxValue(true);
  if (n.Bool("CrossAtMinValue", false)) SetCrossAtMinValue(true);
  SetIntervalBetweenMarks(Int(n, "IntervalBetweenMarks", m_mark_interval));
  m_label_interval = Int(n, "IntervalBetweenLabels", m_label_interval);
  m_tick_label_pos = Int(n, "TickLabelPosition", m_tick_label_pos);
  LoadPart(n, "Line", m_line);
  LoadStyle(Object(n, "LabelParagraphStyle"), m_label_style);
  m_show = n.Bool("ShowAxis", m_show);
  m_time = n.Bool("TimeAxis", m_time);
  m_id = Int(n, "Id", m_id);
  m_reversed = n.Bool("Reversed", m_reversed);
  m_multi_level = n.Bool("ShowMultiLevelLabels", m_multi_level);
  m_log_base = Real(n, "LogBase", m_log_base);
  SetColumnGapWidth(Real(n, "ColumnGapWidth", m_gap));
  m_overlap = Int(n, "SeriesOverlap", m_overlap);
  m_is_category = n.Bool("IsCategoryAxis", m_is_category);
  m_cross_axis = Int(n, "CrossAxisId", m_cross_axis);
  static const char* const kSides[4] = {"Left", "Up", "Right", "Down"};
  // A missing side reads as "Left" and sets 0, whereas an unknown name matches nothing and keeps
  // the present side. The index in kSides is the stored value.
  const std::string side = n.Text("TitlePosition", "Left");
  for (UInt8 i = 0; i < 4; ++i)
    if (side == kSides[i]) m_title_position = i;
}

void SimpleChartAxes::LoadTree(const KeyValueNode& n) {
  // The axes present before go first, so the chart ends up with those of the record only.
  ClearAxes();
  for (const KeyValueNode& c : n.children) {
    if (c.key != "Axis" || c.kind != Kind::kObject) continue;
    const Int32 id = Int(c, "Id", 0);
    // A repeated id reads into the axis already made, as the setters would.
    Axis(id).LoadTree(c);
  }
  LoadPart(n, "PlotAreaPosition", m_plot_position);
  m_includes_axes = n.Bool("PlotAreaPositionIncludesAxes", m_includes_axes);
  LoadPart(n, "PlotAreaFill", m_plot_fill);
  LoadPart(n, "PlotAreaBorder", m_plot_border);
}

void SimpleChartLegend::LoadTree(const KeyValueNode& n) {
  LoadPart(n, "Position", m_position);
  m_show = n.Bool("ShowLegend", m_show);
  m_legend_position = Int(n, "LegendPosition", m_legend_position);
  // Without the array the present list stays. An empty array is passed on with a count of 0.
  if (const KeyValueNode* skip = Array(n, "EntriesToSkip")) {
    std::vector<UInt32> entries;
    for (const KeyValueNode& e : skip->children)
      if (e.kind == Kind::kNumber && e.number >= 0 && e.number <= 4294967295.0)
        entries.push_back(static_cast<UInt32>(e.number));
    SetEntriesToSkip(entries.data(), static_cast<UInt32>(entries.size()));
  }
  LoadStyle(Object(n, "ParagraphStyle"), m_style);
}

// ---- The chart -------------------------------------------------------------------------

void SimpleChart::WriteRecordContent(KeyValueSerializerBase& w) const {
  // All the extra content sits under this one key, apart from the keys of the dump, and ReadRecord
  // reads it in a second pass.
  w.StartObject(StringRef("ChartContent"));
  DumpBorders(w, "Borders");
  m_axes.DumpBorders(w, "AxesBorders");
  m_legend.DumpBorders(w, "LegendBorders");
  w.StartObject(StringRef("Title"));
  WriteTitleContent(w, m_title);
  w.EndObject();
  WriteStyle(w, "AxesParagraphStyle", m_axes.ParagraphStyle());
  w.StartArray(StringRef("AxisTitles"));
  for (const auto& a : m_axes.AllAxes()) {
    w.StartObject(StringRef());
    // The id is what ReadRecord uses to find the axis again. The title's dump and its content
    // share this object, so both readers are given the same node.
    w.Put(StringRef("Id"), a->Id());
    a->Title().DumpTree(w);
    WriteTitleContent(w, a->Title());
    a->DumpBorders(w, "AxisBorders");
    w.EndObject();
  }
  w.EndArray();
  w.StartArray(StringRef("Series"));
  // Series are written without an id and matched by position on reading, so they must come in the
  // order of m_series.
  for (const auto& s : m_series) {
    w.StartObject(StringRef());
    s->WriteRecordContent(w);
    w.EndObject();
  }
  w.EndArray();
  if (m_offset_part) {
    w.StartObject(StringRef("ConnectorLines"));
    m_offset_part->ConnectorLines().DumpTree(w);
    w.EndObject();
  }
  w.Put(StringRef("MaxCategoryWalk"), m_max_walk);
  w.EndObject();
}

// Reads in two passes. The first takes the dump's keys and creates the series and axes. The second
// takes "ChartContent" and only fills in objects that exist by then, so the passes cannot be
// swapped.
void SimpleChart::ReadRecord(const KeyValueNode& record) {
  ClearSeries();
  if (const KeyValueNode* series = Array(record, "DataSeries")) {
    for (const KeyValueNode& s : series->children)
      if (s.kind == Kind::kObject) AddSeries()->LoadTree(s);
  }
  LoadPart(record, "Axes", m_axes);
  LoadPart(record, "Legend", m_legend);
  LoadPart(record, "Title", m_title);
  LoadPart(record, "SeriesLines", m_series_lines);
  m_width = Int(record, "Width", m_width);
  m_height = Int(record, "Height", m_height);
  m_blanks = Int(record, "DisplayBlanksAs", m_blanks);
  if (const KeyValueNode* colours = Array(record, "CategoryFillColors")) {
    std::vector<UInt32> list;
    for (const KeyValueNode& c : colours->children)
      if (c.kind == Kind::kNumber && c.number >= 0 && c.number <= 4294967295.0) list.push_back(static_cast<UInt32>(c.number));
    SetCategoryFillColors(list.data(), static_cast<UInt32>(list.size()));
  }
  LoadStyle(Object(record, "ParagraphStyle"), m_style);
  m_hole = Real(record, "HoleSize", m_hole);
  m_first_slice = Real(record, "FirstSliceAngle", m_first_slice);
  m_padding = Int(record, "ElementPadding", m_padding);
  // Both optional parts are created only when the record has them. The connector lines further
  // down depend on this one.
  if (const KeyValueNode* offset = Object(record, "OffsetPartInfo")) CreateOffsetPartInfo().LoadTree(*offset);
  if (const KeyValueNode* hilo = Object(record, "HiLowLines")) CreateHiLowLines().LoadTree(*hilo);

  const KeyValueNode* content = Object(record, "ChartContent");
  // A record without this object still gives a chart, just one without the extra content.
  if (content == nullptr) return;
  LoadBorders(Object(*content, "Borders"));
  m_axes.LoadBorders(Object(*content, "AxesBorders"));
  m_legend.LoadBorders(Object(*content, "LegendBorders"));
  if (const KeyValueNode* title = Object(*content, "Title")) ReadTitleContent(*title, m_title);
  if (const KeyValueNode* style = Object(*content, "AxesParagraphStyle")) {
    // The style is loaded into a copy that starts from the present one and then handed back
    // through SetParagraphStyle.
    SimpleParagraphStyle axes = m_axes.ParagraphStyle();
    LoadStyle(style, axes);
    m_axes.SetParagraphStyle(axes);
  }
  if (const KeyValueNode* titles = Array(*content, "AxisTitles")) {
    for (const KeyValueNode& t : titles->children) {
      if (t.kind != Kind::kObject) continue;
      // Looks the axis up without creating it, so a title whose id matches no axis is ignored.
      if (SimpleChartAxis* axis = m_axes.FindAxis(Int(t, "Id", 0))) {
        axis->Title().LoadTree(t);
        ReadTitleContent(t, axis->Title());
        axis->LoadBorders(Object(t, "AxisBorders"));
      }
    }
  }
  if (const KeyValueNode* series = Array(*content, "Series")) {
    UInt32 i = 0;
    for (const KeyValueNode& s : series->children) {
      if (s.kind != Kind::kObject) continue;
      // `i` advances only for objects, and the first pass also made series only from objects, so
      // the two stay aligned. Entries beyond the last series get null from Series and are ignored.
      if (SimpleChartDataSeries* target = Series(i++)) target->ReadRecordContent(s);
    }
  }
  if (m_offset_part) LoadPart(*content, "ConnectorLines", m_offset_part->ConnectorLines());
  const double walk = content->Number("MaxCategoryWalk", m_max_walk);
  // 0 is refused as well as negative and oversized values, so the walk limit taken from a record
  // is at least 1.
  if (walk >= 1 && walk <= 4294967295.0) SetMaxCategoryWalk(static_cast<UInt32>(walk));
}

}  // namespace Layout
}  // namespace kyv

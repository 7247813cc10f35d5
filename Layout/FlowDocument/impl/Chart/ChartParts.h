#pragma once
// The small value classes a chart is built from: fills and lines, manual
// positions of chart parts, data labels, the pie-of-pie description and the
// chart and axis titles. Each copies, dumps under fixed keys and has the
// defaults the chart converter relies on.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Common/StringRef.h"
#include "Common/Types.h"
#include "Layout/FlowDocument/ContentStreamTypes.h"
#include "Layout/FlowDocument/FlowModel.h"
#include "Layout/FlowDocument/SimpleParagraphStyle.h"

namespace kyv {
class KeyValueSerializerBase;
struct KeyValueNode;
namespace Layout {

class SimpleChart;

// eDataLabelPos
enum : Int32 {
  kLabelCenter = 1,
  kLabelInsideEnd = 2,
  kLabelInsideBase = 3,
  kLabelOutsideEnd = 4,
  kLabelLeft = 5,
  kLabelTop = 6,
  kLabelRight = 7,
  kLabelBottom = 8,
  kLabelBestFit = 9,
};

// eSplitType
enum : Int32 { eSplitTypeInvalid = 0, kSplitPercent = 1, kSplitPosition = 2, kSplitValue = 3, kSplitCustom = 4 };

// Chart text defaults to Calibri at 10 points.
SimpleParagraphStyle DefaultChartTextStyle();

// A gradient of a chart fill or line: its stops and kind, laid over each
// painted box at `angle` degrees when drawn.
struct ChartGradient {
  Gradient gradient;
  double angle = 0;
};

class SimpleChartFillProperties {
public:
  void CopyFrom(const SimpleChartFillProperties& other) { *this = other; }
  void DumpTree(KeyValueSerializerBase& w) const;
  // Reads back what DumpTree wrote; missing values keep their defaults.
  void LoadTree(const KeyValueNode& n);
  UInt32 Color() const { return m_color; }
  SimpleChartFillProperties& SetColor(UInt32 argb) {
    m_color = argb;
    return *this;
  }
  // The gradient or null; setting null removes it. The gradient needs at
  // least two stops, else it is removed too.
  const ChartGradient* GetGradient() const { return m_gradient ? &*m_gradient : nullptr; }
  SimpleChartFillProperties& SetGradient(const ChartGradient* gradient);
  bool IsVisible() const { return (m_color >> 24) != 0 || m_gradient.has_value(); }

private:
  UInt32 m_color = 0;
  std::optional<ChartGradient> m_gradient;
};

class SimpleChartLineProperties {
public:
  SimpleChartLineProperties() = default;
  SimpleChartLineProperties(UInt32 color, double thickness) : m_color(color), m_thickness(thickness) {}
  void CopyFrom(const SimpleChartLineProperties& other) { *this = other; }
  void DumpTree(KeyValueSerializerBase& w) const;
  // Reads back what DumpTree wrote; missing values keep their defaults.
  void LoadTree(const KeyValueNode& n);
  UInt32 Color() const { return m_color; }
  SimpleChartLineProperties& SetColor(UInt32 argb) {
    m_color = argb;
    return *this;
  }
  double Thickness() const { return m_thickness; }
  SimpleChartLineProperties& SetThickness(double points) {
    m_thickness = points;
    return *this;
  }
  Int32 LineCapType() const { return m_cap; }
  SimpleChartLineProperties& SetLineCapType(Int32 v) {
    m_cap = v;
    return *this;
  }
  Int32 LineJoinType() const { return m_join; }
  SimpleChartLineProperties& SetLineJoinType(Int32 v) {
    m_join = v;
    return *this;
  }
  const std::vector<Int32>& DashPattern() const { return m_dash; }
  SimpleChartLineProperties& SetDashPattern(const Int32* lengths, UInt32 count) {
    m_dash.assign(lengths, lengths + count);
    return *this;
  }
  const ChartGradient* GetGradient() const { return m_gradient ? &*m_gradient : nullptr; }
  SimpleChartLineProperties& SetGradient(const ChartGradient* gradient);
  // A line draws only with some thickness and a colour that is not fully
  // transparent, or a gradient.
  bool IsVisible() const { return m_thickness > 0 && ((m_color >> 24) != 0 || m_gradient.has_value()); }

private:
  UInt32 m_color = 0;
  std::optional<ChartGradient> m_gradient;
  double m_thickness = 0;
  Int32 m_cap = 1;
  Int32 m_join = 1;
  std::vector<Int32> m_dash;
};

// A manual position or size, as fractions of the chart's width and height.
class SimpleChartElementPosition {
public:
  void CopyFrom(const SimpleChartElementPosition& other) { *this = other; }
  void DumpTree(KeyValueSerializerBase& w) const;
  // Reads back what DumpTree wrote; missing values keep their defaults.
  void LoadTree(const KeyValueNode& n);
  double XPosition() const { return m_v[0].value_or(0); }
  double YPosition() const { return m_v[1].value_or(0); }
  double Width() const { return m_v[2].value_or(0); }
  double Height() const { return m_v[3].value_or(0); }
  bool HasXPosition() const { return m_v[0].has_value(); }
  bool HasYPosition() const { return m_v[1].has_value(); }
  bool HasWidth() const { return m_v[2].has_value(); }
  bool HasHeight() const { return m_v[3].has_value(); }
  void SetXPosition(double v) { m_v[0] = v; }
  void SetYPosition(double v) { m_v[1] = v; }
  void SetWidth(double v) { m_v[2] = v; }
  void SetHeight(double v) { m_v[3] = v; }
  void ClearXPosition() { m_v[0].reset(); }
  void ClearYPosition() { m_v[1].reset(); }
  void ClearWidth() { m_v[2].reset(); }
  void ClearHeight() { m_v[3].reset(); }
  bool HasAny() const { return HasXPosition() || HasYPosition() || HasWidth() || HasHeight(); }

private:
  std::optional<double> m_v[4];
};

class SimpleChartDataLabel {
public:
  explicit SimpleChartDataLabel(UInt32 point = 0, Int32 explosion = 0);
  // Everything but the point index and the explosion.
  void CopyFrom(const SimpleChartDataLabel& other);
  void DumpTree(KeyValueSerializerBase& w) const;
  // Reads back what DumpTree wrote; missing values keep their defaults.
  void LoadTree(const KeyValueNode& n);

  bool ShowLegendKey() const { return m_show[0]; }
  bool ShowValue() const { return m_show[1]; }
  bool ShowCategoryName() const { return m_show[2]; }
  bool ShowSeriesName() const { return m_show[3]; }
  bool ShowPercentage() const { return m_show[4]; }
  bool ShowBubbleSize() const { return m_show[5]; }
  bool ShowSpecificValue() const { return m_show[6]; }
  SimpleChartDataLabel& SetShowLegendKey(bool v) { return Show(0, v); }
  SimpleChartDataLabel& SetShowValue(bool v) { return Show(1, v); }
  SimpleChartDataLabel& SetShowCategoryName(bool v) { return Show(2, v); }
  SimpleChartDataLabel& SetShowSeriesName(bool v) { return Show(3, v); }
  SimpleChartDataLabel& SetShowPercentage(bool v) { return Show(4, v); }
  SimpleChartDataLabel& SetShowBubbleSize(bool v) { return Show(5, v); }
  SimpleChartDataLabel& SetShowSpecificValue(bool v) { return Show(6, v); }
  // Whether any of the seven show flags is set.
  bool ShowsAnything() const;

  Int32 XPositionOffset() const { return m_offset[0]; }
  Int32 YPositionOffset() const { return m_offset[1]; }
  Int32 LabelWidth() const { return m_offset[2]; }
  Int32 LabelHeight() const { return m_offset[3]; }
  void SetXPositionOffset(Int32 v) { m_offset[0] = v; }
  void SetYPositionOffset(Int32 v) { m_offset[1] = v; }
  void SetLabelWidth(Int32 v) { m_offset[2] = v; }
  void SetLabelHeight(Int32 v) { m_offset[3] = v; }

  const SimpleParagraphStyle& ParagraphStyle() const { return m_style; }
  SimpleParagraphStyle& ParagraphStyle() { return m_style; }
  void SetParagraphStyle(const iParagraphStyle& style) { m_style.CopyFrom(style); }
  const SimpleChartFillProperties& Background() const { return m_background; }
  SimpleChartFillProperties& Background() { return m_background; }
  const SimpleChartLineProperties& Border() const { return m_border; }
  SimpleChartLineProperties& Border() { return m_border; }
  Int32 LabelPosition() const { return m_position; }
  void SetLabelPosition(Int32 v) { m_position = v; }
  const std::string& FormatCode() const { return m_format; }
  void SetFormatCode(StringRef code) { m_format.assign(code.Data() != nullptr ? code.Data() : "", code.Size()); }
  const std::string& SpecificValue() const { return m_specific; }
  void SetSpecificValue(StringRef v) { m_specific.assign(v.Data() != nullptr ? v.Data() : "", v.Size()); }
  // The text between the label's parts; unset: a comma and a line break.
  const std::optional<std::string>& Separator() const { return m_separator; }
  void SetSeparator(std::string separator) { m_separator = std::move(separator); }
  UInt32 PointIndex() const { return m_point; }
  Int32 Explosion() const { return m_explosion; }

private:
  SimpleChartDataLabel& Show(int i, bool v) {
    m_show[i] = v;
    return *this;
  }
  bool m_show[7] = {false, false, false, false, false, false, false};
  Int32 m_offset[4] = {0, 0, 0, 0};
  UInt32 m_point = 0;
  SimpleParagraphStyle m_style;
  std::string m_format = "#,##0.00";
  std::string m_specific;
  std::optional<std::string> m_separator;
  Int32 m_explosion = 0;
  SimpleChartFillProperties m_background;
  SimpleChartLineProperties m_border{0, 0.75};
  Int32 m_position = 0;
};

// How a pie of pie divides its series.
class SimpleChartOffsetPartInfo {
public:
  // The five values, not the connector lines.
  void CopyFrom(const SimpleChartOffsetPartInfo& other);
  void DumpTree(KeyValueSerializerBase& w) const;
  // Reads back what DumpTree wrote; missing values keep their defaults.
  void LoadTree(const KeyValueNode& n);
  bool IsPieOfPie() const { return m_is_pie_of_pie; }
  void SetIsPieOfPie(bool v) { m_is_pie_of_pie = v; }
  double GapWidth() const { return m_gap; }
  void SetGapWidth(double v) { m_gap = v; }
  Int32 SplitType() const { return m_split_type; }
  void SetSplitType(Int32 v) { m_split_type = v; }
  double SplitPos() const { return m_split_pos; }
  void SetSplitPos(double v) { m_split_pos = v; }
  double SecondPieSize() const { return m_second_size; }
  void SetSecondPieSize(double v) { m_second_size = v; }
  const SimpleChartLineProperties& ConnectorLines() const { return m_connectors; }
  SimpleChartLineProperties& ConnectorLines() { return m_connectors; }

  // Main pie (with one aggregate point after the last index, except for
  // other split types) and secondary pie.
  void SplitValues(const std::map<Int32, double>& values, std::map<Int32, double>& main,
                   std::map<Int32, double>& secondary) const;

private:
  bool m_is_pie_of_pie = true;
  double m_gap = 100;
  Int32 m_split_type = kSplitPosition;
  double m_split_pos = 4;
  double m_second_size = 100;
  SimpleChartLineProperties m_connectors{0xFF000000, 1.0};
};

// The optional border record of a chart part (the chart, its axes
// container, an axis, the legend): none until borders are asked for.
class ChartElementBorders {
public:
  ChartElementBorders() = default;
  ChartElementBorders(const ChartElementBorders& other) { CopyBordersFrom(other); }
  ChartElementBorders& operator=(const ChartElementBorders& other) {
    if (this != &other) CopyBordersFrom(other);
    return *this;
  }
  const SimpleBoxBorder* GetBorders() const { return m_borders.get(); }
  SimpleBoxBorder* GetBorders() { return m_borders.get(); }
  // Creates the record when missing and copies `source` into it when given.
  SimpleBoxBorder& BordersForWriting(const iBoxBorder* source = nullptr);
  SimpleBoxBorder& CreateBorders() { return BordersForWriting(nullptr); }
  // Copies the other part's record; a part without one leaves this part's
  // record as it is.
  void CopyBordersFrom(const ChartElementBorders& other);
  void DumpBorders(KeyValueSerializerBase& w, const char* key) const;
  void LoadBorders(const KeyValueNode* n);

private:
  std::unique_ptr<SimpleBoxBorder> m_borders;
};

// A chart or axis title: a content node whose paragraphs hold the text.
class SimpleChartTitle : public SimpleGroup {
public:
  explicit SimpleChartTitle(SimpleFlowDocument* doc) : SimpleGroup(nullptr, doc), m_style(DefaultChartTextStyle()) {}
  UInt64 ElementType() const override { return ElementKind::kGroup | (1ull << 25); }

  // Position, ShowTitle and both justifications; not the text or the style.
  void CopyFrom(const SimpleChartTitle& other);
  void DumpTree(KeyValueSerializerBase& w) const;
  // Reads back what DumpTree wrote; missing values keep their defaults.
  void LoadTree(const KeyValueNode& n);
  const SimpleChartElementPosition& Position() const { return m_position; }
  SimpleChartElementPosition& Position() { return m_position; }
  bool ShowTitle() const { return m_show; }
  void SetShowTitle(bool v) { m_show = v; }
  UInt8 HorizontalJustification() const { return m_justification[0]; }
  UInt8 VerticalJustification() const { return m_justification[1]; }
  void SetHorizontalJustification(UInt8 v) { m_justification[0] = v; }
  void SetVerticalJustification(UInt8 v) { m_justification[1] = v; }
  // Degrees counterclockwise the text is turned; unset, the drawer's
  // default for where the title stands (vertical axes turn theirs).
  const std::optional<double>& Rotation() const { return m_rotation; }
  void SetRotation(double degrees) { m_rotation = degrees; }
  const SimpleParagraphStyle& ParagraphStyle() const { return m_style; }
  SimpleParagraphStyle& ParagraphStyle() { return m_style; }
  void SetParagraphStyle(const iParagraphStyle& style) { m_style.CopyFrom(style); }

  // Replaces the content by one paragraph holding `text` ("\n" breaks lines).
  void SetText(StringRef text);
  // The text of the content, paragraphs joined by "\n".
  std::string Text() const;
  // Shown and with some text.
  bool HasContent() const;

private:
  SimpleChartElementPosition m_position;
  bool m_show = true;
  UInt8 m_justification[2] = {1, 1};
  std::optional<double> m_rotation;
  SimpleParagraphStyle m_style;
};

}  // namespace Layout
}  // namespace kyv

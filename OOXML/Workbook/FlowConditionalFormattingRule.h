#pragma once
// The conditional formats of a worksheet as collected: each formatting
// element (x:conditionalFormatting, or x14:conditionalFormatting of the
// worksheet's extension list) with its ranges and its rules, sorted by
// priority, and each rule with its formulas, format, colour scale, data bar
// or icon set. Application to the cells is FlowConditionalFormatApplier's.
#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Common/Types.h"
#include "OOXML/FlowStructsExcel/FlowStyleRecords.h"

namespace kyv {
namespace XML {
class ParserBranchBase;
}
namespace OOXML {
namespace Excel {

// One cfvo: a threshold of a colour scale, data bar or icon set.
struct FlowConditionalFormatValueObject {
  std::optional<bool> m_gte;
  std::optional<std::string> m_type;  // "num", "percent", "min", "max", "formula", "percentile", "autoMin", "autoMax"
  std::optional<double> m_value;      // val, when its whole text is a number
  std::optional<std::string> m_formula;  // val otherwise; the f child in the extension form
};

struct FlowColorScale {
  std::vector<FlowConditionalFormatValueObject> m_cfvos;
  std::vector<FlowColor> m_colors;
};

struct FlowDataBar {
  std::vector<FlowConditionalFormatValueObject> m_cfvos;  // low, high
  std::optional<FlowColor> m_color;
  std::optional<FlowColor> m_axis_color;
  std::optional<FlowColor> m_negativefillcolor;
  std::optional<FlowColor> m_border_color;
  std::optional<bool> m_gradient;
  std::optional<bool> m_show_value;
  std::string m_axis_position;  // "automatic" (or empty), "middle", "none"
  std::string m_direction;      // "rightToLeft" mirrors the bar
};

struct FlowConditionalFormatIcon {
  std::optional<std::string> m_icon_set;
  std::optional<UInt32> m_icon_id;
};

struct FlowIconSet {
  std::vector<FlowConditionalFormatValueObject> m_cfvos;
  std::vector<FlowConditionalFormatIcon> m_icons;
  std::optional<std::string> m_icon_set;
  std::optional<bool> m_show_value;
  std::optional<bool> m_percent;
  std::optional<bool> m_reverse;
  std::optional<bool> m_custom;
};

struct FlowConditionalFormattingRule {
  std::vector<std::string> m_formulas;
  std::optional<bool> m_above_average;
  std::optional<bool> m_equal_average;
  std::optional<Int32> m_std_dev;
  std::optional<bool> m_bottom;
  std::optional<UInt16> m_operator;  // enumeration value id
  std::optional<bool> m_percent;
  std::optional<UInt32> m_priority;
  std::optional<UInt32> m_rank;
  std::optional<bool> m_stop_if_true;
  std::optional<std::string> m_text;
  std::optional<UInt16> m_type;  // enumeration value id
  // The type and operator as written, for words the token table lacks.
  std::string m_type_name, m_operator_name;
  std::optional<std::string> m_time_period;
  std::optional<FlowColorScale> m_color_scale;
  std::optional<UInt32> m_dxf_id;
  const FlowDifferentialFormat* m_resolved_dxf = nullptr;  // set by ResolveStyles
  std::optional<FlowDifferentialFormat> m_dxf;             // inline, extension form
  std::optional<FlowDataBar> m_data_bar;
  std::optional<FlowIconSet> m_icon_set;
  std::string m_id;  // extension form's id, or the main form's link to it

  // Reads the common attributes; a rule without `type` throws
  // OOXMLException after the others are read.
  void CollectCommon(const XML::ParserBranchBase* rule);
  // Drops what the rule's type does not use; a "cellIs" rule without an
  // operator throws OOXMLException.
  void AfterCollect();
  // The type's schema name ("cellIs", "dataBar", ...); empty without one.
  std::string TypeName() const;
  std::string OperatorName() const;
  // The differential format the rule applies: its dxfId's, else its inline
  // one; null without either.
  const FlowDifferentialFormat* Format() const {
    return m_resolved_dxf != nullptr ? m_resolved_dxf : m_dxf ? &*m_dxf : nullptr;
  }
};

struct FlowConditionalFormatting {
  std::optional<std::string> m_sqref;
  std::vector<FlowConditionalFormattingRule> m_rules;  // by priority
};

// What the collection needs of the style-sheet readers: a colour element
// and an inline differential format.
struct ConditionalFormatReaders {
  std::function<void(const XML::ParserBranchBase*, FlowColor&)> color;
  std::function<FlowDifferentialFormat(const XML::ParserBranchBase*)> dxf;
  // The type, operator and timePeriod of every cfRule of the part in
  // document order, as the parser saw them: the schema binding keeps only
  // the enumeration words it knows. `next` counts the rules read.
  const std::vector<std::array<std::string, 3>>* raw_rules = nullptr;
  size_t* next = nullptr;
};

// One sparkline: its data formula and the cell it is drawn in (-1, -1
// without one).
struct FlowSparkline {
  std::string m_formula;
  Int32 m_row = -1, m_column = -1;  // 1-based
};

// A sparkline group of the worksheet's extension list.
struct FlowSparklineGroup {
  std::optional<FlowColor> m_color_series, m_color_negative, m_color_axis, m_color_markers, m_color_first,
      m_color_last, m_color_high, m_color_low;
  std::optional<double> m_manual_max, m_manual_min;
  double m_line_weight = 0.75;  // points
  std::string m_type = "line";  // "line", "column", "stacked"
  bool m_date_axis = false;
  std::string m_display_empty_cells_as = "zero";  // "gap", "zero", "span"
  bool m_markers = false, m_high = false, m_low = false, m_first = false, m_last = false, m_negative = false,
       m_display_x_axis = false, m_display_hidden = false;
  std::string m_min_axis_type = "individual", m_max_axis_type = "individual";  // "group", "custom"
  bool m_right_to_left = false;
  std::optional<std::string> m_date_range;
  std::vector<FlowSparkline> m_sparklines;
  Int32 m_extents[2] = {0, 0};  // largest row + 1, largest column + 1
};

// Reads one sparklineGroup element.
void CollectSparklineGroup(const XML::ParserBranchBase* group, const ConditionalFormatReaders& readers,
                           FlowSparklineGroup& out);

// A colour element of either form, from its attributes.
void ReadConditionalColor(const XML::ParserBranchBase* e, FlowColor& color);

// One formatting element, fully read (sqref, rules with their children,
// sorted by priority); bad rules are reported and left out.
FlowConditionalFormatting CollectConditionalFormatting(const XML::ParserBranchBase* formatting, bool extension,
                                                       const ConditionalFormatReaders& readers,
                                                       std::vector<std::string>& warnings);
// The extension form of data bars completes the main form's: its colours,
// axis, direction and gradient are merged into the main-form bar of the
// same range, and the extension rule is dropped.
void MergeExtensionDataBars(std::vector<FlowConditionalFormatting>& formattings, size_t first_extension);

}  // namespace Excel
}  // namespace OOXML
}  // namespace kyv

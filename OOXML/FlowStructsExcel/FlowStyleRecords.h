#pragma once
// The spreadsheet style records: colours, fills, fonts, borders and the
// differential formats that table styles point at. Plain values; every field
// a styles part may leave out is optional.
#include <optional>
#include <string>
#include <vector>

#include "Common/Types.h"
#include "OOXML/Word/FlowRunProperties.h"

namespace kyv {
namespace OOXML {
namespace Excel {

struct FlowColor {
  std::optional<UInt32> m_rgb;       // ARGB
  std::optional<double> m_tint;
  std::optional<UInt32> m_theme;     // theme colour index
  std::optional<UInt32> m_indexed;   // palette index
  std::optional<UInt32> m_auto;      // ARGB
  std::optional<UInt32> m_resolved;  // ARGB, written when resolved against theme and palette
  UInt32 m_system_color = 0;

  bool operator==(const FlowColor&) const = default;
};

struct FlowGradientStop {
  double m_position = 0;
  FlowColor m_color;

  bool operator==(const FlowGradientStop&) const = default;
};

struct FlowGradientFill {
  std::optional<double> m_degree;
  std::vector<FlowGradientStop> m_stops;

  bool operator==(const FlowGradientFill&) const = default;
};

struct FlowFill {
  FlowColor m_fg_color;
  FlowColor m_bg_color;
  std::optional<FlowGradientFill> m_gradient;
  std::optional<UInt32> m_pattern_type;  // token of the pattern name
  bool m_differential = false;           // read inside a differential format

  bool operator==(const FlowFill&) const = default;
};

struct FlowFont {
  FlowRunProperties m_run_properties;
  std::optional<UInt32> m_scheme;  // font-scheme token
  std::optional<FlowColor> m_color;

  bool operator==(const FlowFont&) const = default;
};

struct FlowBorderEdge {
  std::optional<double> m_width;  // points
  FlowColor m_color;
  UInt32 m_style = 0;  // border-style token; 0 draws no line

  bool operator==(const FlowBorderEdge&) const = default;
};

struct FlowBorder {
  static constexpr UInt32 kDiagonalUp = 0x1;
  static constexpr UInt32 kDiagonalDown = 0x2;

  std::optional<FlowBorderEdge> m_left;
  std::optional<FlowBorderEdge> m_top;
  std::optional<FlowBorderEdge> m_right;
  std::optional<FlowBorderEdge> m_bottom;
  std::optional<FlowBorderEdge> m_vertical;    // between columns
  std::optional<FlowBorderEdge> m_horizontal;  // between rows
  std::optional<FlowBorderEdge> m_diagonal;
  UInt32 m_diagonal_flags = 0;

  bool operator==(const FlowBorder&) const = default;
};

struct FlowDifferentialFormat {
  std::optional<FlowFill> m_fill;
  std::optional<FlowFont> m_font;
  std::optional<FlowBorder> m_border;
  std::string m_number_format_code = "General";

  bool operator==(const FlowDifferentialFormat&) const = default;
};

}  // namespace Excel
}  // namespace OOXML
}  // namespace kyv

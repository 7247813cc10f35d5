#pragma once
// A presentation table style as a table-styles part declares it: up to
// thirteen parts of the table and its background, each absent when not given.
#include <memory>
#include <optional>

#include "Common/StringRef.h"
#include "Common/Types.h"
#include "OOXML/Base/DrawingMLValues.h"

namespace kyv {
namespace OOXML {
namespace PPT {

struct FlowFillReference {
  std::optional<UInt32> m_index;  // into the theme's fill styles
  std::optional<FlowFillProperties> m_fill;  // carries the reference's colour

  bool operator==(const FlowFillReference&) const = default;
};

struct FlowLineReference {
  std::optional<UInt32> m_index;  // into the theme's line styles
  std::optional<FlowOutline> m_line;  // carries the reference's colour

  bool operator==(const FlowLineReference&) const = default;
};

struct FlowThemeableLine {
  std::optional<FlowOutline> m_line;
  std::optional<FlowLineReference> m_line_reference;

  bool operator==(const FlowThemeableLine&) const = default;
};

// Stored in the alphabetical order of the edge elements.
struct FlowTableCellBorders {
  std::optional<FlowThemeableLine> m_bottom;
  std::optional<FlowThemeableLine> m_inside_h;
  std::optional<FlowThemeableLine> m_inside_v;
  std::optional<FlowThemeableLine> m_left;
  std::optional<FlowThemeableLine> m_right;
  std::optional<FlowThemeableLine> m_top;

  bool operator==(const FlowTableCellBorders&) const = default;
};

struct FlowTableCellStyle {
  std::optional<FlowFillProperties> m_fill;
  std::optional<FlowTableCellBorders> m_borders;
  std::optional<FlowFillReference> m_fill_reference;

  bool operator==(const FlowTableCellStyle&) const = default;
};

struct FlowFontReference {
  FlowSolidFill m_color;
  UInt32 m_index = 0;  // font-collection token ("major", "minor")
  StringRef m_typeface;

  bool operator==(const FlowFontReference& other) const {
    return m_color == other.m_color && m_index == other.m_index && m_typeface == other.m_typeface;
  }
};

struct FlowTableTextStyle {
  std::optional<FlowFontReference> m_font_reference;
  std::optional<FlowSolidFill> m_color;
  std::optional<bool> m_bold;
  std::optional<bool> m_italic;

  bool operator==(const FlowTableTextStyle&) const = default;
};

struct FlowTableStyleItem {
  std::optional<FlowTableCellStyle> m_cell_style;
  std::optional<FlowTableTextStyle> m_text_style;

  bool operator==(const FlowTableStyleItem&) const = default;
};

struct FlowTableBackground {
  std::optional<FlowFillProperties> m_fill;
  std::optional<FlowFillReference> m_fill_reference;

  bool operator==(const FlowTableBackground&) const = default;
};

struct FlowTableStyles {
  std::shared_ptr<FlowTableStyleItem> m_whole_tbl;
  std::shared_ptr<FlowTableStyleItem> m_band1_h;
  std::shared_ptr<FlowTableStyleItem> m_band2_h;
  std::shared_ptr<FlowTableStyleItem> m_band1_v;
  std::shared_ptr<FlowTableStyleItem> m_band2_v;
  std::shared_ptr<FlowTableStyleItem> m_last_col;
  std::shared_ptr<FlowTableStyleItem> m_first_col;
  std::shared_ptr<FlowTableStyleItem> m_last_row;
  std::shared_ptr<FlowTableStyleItem> m_first_row;
  std::shared_ptr<FlowTableStyleItem> m_ne_cell;
  std::shared_ptr<FlowTableStyleItem> m_nw_cell;
  std::shared_ptr<FlowTableStyleItem> m_se_cell;
  std::shared_ptr<FlowTableStyleItem> m_sw_cell;
  std::shared_ptr<FlowTableBackground> m_tbl_bg;
};

}  // namespace PPT
}  // namespace OOXML
}  // namespace kyv

#pragma once
// The workbook's style sheet as the converter keeps it: number formats,
// fonts, fills, borders, the cell formats that combine them, the cell style
// formats they inherit from, the differential formats and the table styles.
// Cells point into the cell-format array by index.
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "Common/Types.h"
#include "OOXML/FlowStructsExcel/FlowStyleRecords.h"
#include "OOXML/FlowStructsExcel/FlowTableStyles.h"

namespace kyv {
namespace OOXML {

struct FlowNumberFormat {
  UInt32 m_id = 0;
  std::string m_code;

  bool operator==(const FlowNumberFormat&) const = default;
};

namespace Excel {

// Horizontal alignments, in the order the cell dump tests them.
enum class HorizontalAlignment : UInt8 {
  General = 0, Left, Center, Right, Fill, Justify, CenterContinuous, Distributed,
};
enum class VerticalAlignment : UInt8 { Bottom = 0, Top, Center, Justify, Distributed };

struct FlowCellAlignment {
  HorizontalAlignment m_horizontal = HorizontalAlignment::General;
  VerticalAlignment m_vertical = VerticalAlignment::Bottom;
  UInt32 m_rotation = 0;  // 0..90 up, 91..180 down (minus 90), 255 stacked
  UInt32 m_indent = 0;
  bool m_wrap = false;
  bool m_shrink = false;

  bool operator==(const FlowCellAlignment&) const = default;
};

// One cell format (an xf of cellXfs or cellStyleXfs), with indexes resolved
// into the collections of the style sheet.
struct FlowCellFormat {
  std::optional<UInt32> m_num_fmt_id;
  std::optional<UInt32> m_font_id;
  std::optional<UInt32> m_fill_id;
  std::optional<UInt32> m_border_id;
  std::optional<UInt32> m_xf_id;  // parent cell style format
  std::optional<FlowCellAlignment> m_alignment;
  // The four apply flags: whether this format's own part replaces the
  // parent style's. Absent reads as applied.
  std::optional<bool> m_apply_number_format;
  std::optional<bool> m_apply_font;
  std::optional<bool> m_apply_fill;
  std::optional<bool> m_apply_border;
  bool m_quote_prefix = false;

  bool operator==(const FlowCellFormat&) const = default;
};

// The identity of a cell format for sharing resolved formats between cells:
// every value and the four apply flags. Equal records have equal hashes; a
// hash hit is confirmed with the full record.
UInt64 CellFormatIdentityHash(const FlowCellFormat& format);

class FlowStyleSheet {
public:
  std::vector<FlowFont> m_fonts;
  std::vector<FlowFill> m_fills;
  std::vector<FlowBorder> m_borders;
  std::vector<FlowCellFormat> m_cell_formats;        // cellXfs
  std::vector<FlowCellFormat> m_cell_style_formats;  // cellStyleXfs
  std::vector<FlowDifferentialFormat> m_differential_formats;
  std::map<UInt32, FlowNumberFormat> m_number_formats;  // custom codes by id
  FlowTableStyles m_table_styles;
  std::vector<std::string> m_table_style_names;  // owns the names m_table_styles views
  std::vector<UInt32> m_indexed_colors;         // the palette override, ARGB

  // The format at the index, or null past the end.
  const FlowCellFormat* CellFormat(UInt32 index) const {
    return index < m_cell_formats.size() ? &m_cell_formats[index] : nullptr;
  }
  const FlowFont* Font(std::optional<UInt32> index) const {
    return index && *index < m_fonts.size() ? &m_fonts[*index] : nullptr;
  }
  const FlowFill* Fill(std::optional<UInt32> index) const {
    return index && *index < m_fills.size() ? &m_fills[*index] : nullptr;
  }
  const FlowBorder* Border(std::optional<UInt32> index) const {
    return index && *index < m_borders.size() ? &m_borders[*index] : nullptr;
  }
  // A cell format merged with its parent cell style format: each part the
  // format does not apply comes from the parent. A parent that lacks a part
  // counts as different, so the format keeps its own.
  FlowCellFormat Resolve(const FlowCellFormat& format) const;
};

// Shares resolved cell formats between the cells of a sheet: the first
// format with an identity is kept, later equal ones get its slot.
class FlowCellFormatMap {
public:
  // The slot of the format, adding it when no equal record is stored.
  UInt32 Intern(const FlowCellFormat& format);
  const FlowCellFormat& At(UInt32 slot) const { return m_formats[slot]; }
  size_t Size() const { return m_formats.size(); }

private:
  std::vector<FlowCellFormat> m_formats;
  std::unordered_multimap<UInt64, UInt32> m_by_hash;
};

}  // namespace Excel
}  // namespace OOXML
}  // namespace kyv

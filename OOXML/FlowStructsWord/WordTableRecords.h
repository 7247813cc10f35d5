#pragma once
// The records a Word table is read into before it becomes a flow table: one
// per table, row and cell, and the merge record of a grid position. Lengths
// are twips unless a member says otherwise.
#include <array>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Common/Types.h"
#include "Layout/FlowDocument/SimpleTable.h"
#include "OOXML/FlowStructsWord/WordParagraphRecords.h"

namespace kyv {
namespace OOXML {

using Layout::WidthSpec;
// Values a mapping did not know, each with the default it took.
using Warnings = std::vector<std::string>;

// One border as the Word border reader gives it.
struct WordBorderEntry {
  bool present = false;
  bool none = false;  // "nil" or "none"
  Int32 width = 0;    // 1/40 point
  UInt32 color = 0xFF000000;
  Int32 style = 0;    // the flow border style
  bool operator==(const WordBorderEntry&) const = default;
};

struct WordMarginEntry {
  bool present = false;
  Int32 value = 0;
  bool operator==(const WordMarginEntry&) const = default;
};

// Border indexes of the cell and table records (not the flow sides).
enum WordBorderIndex : Int32 {
  kWordBorderLeft = 0,
  kWordBorderRight = 1,
  kWordBorderTop = 2,
  kWordBorderBottom = 3,
  kWordBorderInsideH = 4,
  kWordBorderInsideV = 5,
  kWordBorderTl2br = 6,
  kWordBorderTr2bl = 7,
};
// Margin indexes: left, right, top, bottom.
enum WordMarginIndex : Int32 { kWordMarginLeft = 0, kWordMarginRight = 1, kWordMarginTop = 2, kWordMarginBottom = 3 };

struct CellProperties {
  std::optional<UInt8> vertical_alignment;  // 1 top, 2 centre, 3 bottom
  std::optional<UInt32> shading;            // ARGB
  std::optional<UInt8> text_direction;      // 0, 1 btLr, 2 horizontal, 3 tbRl
  bool no_wrap = false;
  bool hide_mark = false;
  std::array<WordMarginEntry, 4> margins{};
  std::array<WordBorderEntry, 8> borders{};

  // Every present member of `other` replaces this one's.
  void MergeFrom(const CellProperties& other);
  bool operator==(const CellProperties&) const = default;
};

// The conditional regions of a table style, as the region type numbers them.
enum ConditionalRegion : Int32 {
  kRegionNone = -1,
  kRegionFirstRow = 0,
  kRegionLastRow = 1,
  kRegionFirstCol = 2,
  kRegionLastCol = 3,
  kRegionBand1Vert = 4,
  kRegionBand2Vert = 5,
  kRegionBand1Horz = 6,
  kRegionBand2Horz = 7,
  kRegionNwCell = 8,
  kRegionNeCell = 9,
  kRegionSwCell = 10,
  kRegionSeCell = 11,
  kRegionWholeTable = 12,
  kNumConditionalRegions = 13,
};

struct TableStyleRegion {
  std::optional<CellProperties> cell;
  std::optional<FlowParagraphProperties> paragraph;
  std::optional<FlowRunProperties> run;
  bool HasAny() const { return cell.has_value() || paragraph.has_value() || run.has_value(); }
  bool HasParagraphOrRun() const { return paragraph.has_value() || run.has_value(); }
};

struct TableLook {
  bool first_row = true;
  bool last_row = false;
  bool first_column = true;
  bool last_column = false;
  bool horizontal_banding = true;
  bool vertical_banding = false;
  // Set once by UpdateTableLook from the look as the table gives it.
  bool nw_cell = false;
  bool ne_cell = false;
  bool sw_cell = false;
  bool se_cell = false;
  UInt32 row_band_size = 1;
  UInt32 column_band_size = 1;
  bool first_row_explicit = false;
};

struct TableProperties {
  WidthSpec preferred_width;
  std::array<WordMarginEntry, 4> cell_margins{};
  std::array<WordBorderEntry, 6> borders{};  // left, right, top, bottom, inside H, inside V
  std::optional<double> cell_spacing;        // points, stored doubled
  std::optional<double> indentation;         // points
  std::optional<UInt32> shading;             // ARGB, under every cell's own
  UInt8 alignment = 1;                       // 1 left, 2 centre, 3 right
  FlowParagraphProperties paragraph_defaults;
  FlowRunProperties run_defaults;
  std::array<TableStyleRegion, kNumConditionalRegions> regions{};
  bool has_conditional_formatting = false;
  TableLook look;
  bool style_has_paragraph_or_run_properties = false;
  bool fixed_layout = false;
  bool visual_bidi = false;
};

// Whether the table has cell spacing above 0.
inline bool AllowsCellSpacing(const TableProperties& props) {
  return props.cell_spacing.has_value() && *props.cell_spacing > 0;
}

struct RowProperties {
  std::shared_ptr<TableProperties> exceptions;  // w:tblPrEx applied to a copy
  bool is_last_row = false;
  bool repeated_header = false;
  bool hidden = false;
  bool cannot_split = false;
  Int32 height = 0;
  UInt32 grid_before = 0;
  Int32 width_before = 0;
  UInt32 grid_after = 0;
  Int32 width_after = 0;
  UInt16 height_rule = 0;  // token: auto unless given
  UInt8 alignment = 0;     // 0 none, 1 left, 2 centre, 3 right
};

struct CellMergeInfo {
  UInt32 span = 1;
  WidthSpec width;
  bool vmerge_restart = false;
  bool vmerge_continue = false;
  bool covered = false;
};

// Where a cell stands, for the conditional regions.
struct CellRegionContext {
  bool in_header_rows = false;
  bool is_first_cell = false;
  bool is_last_row = false;
  bool is_last_cell = false;
  UInt32 row_index = 0;
  UInt32 cell_index = 0;
  Int32 corner_region = kRegionNone;
  Int32 row_region = kRegionNone;
  Int32 column_region = kRegionNone;
};

// Table position of a floating table (w:tblpPr), or one made from a frame.
struct TablePositionRecord {
  std::optional<Int32> bottom_distance;
  std::optional<Int32> top_distance;
  std::optional<Int32> left_distance;
  std::optional<Int32> right_distance;
  std::optional<UInt16> horizontal_anchor;
  std::optional<UInt16> vertical_anchor;
  std::optional<UInt16> horizontal_alignment;
  std::optional<UInt16> vertical_alignment;
  std::optional<Int32> horizontal_offset;
  std::optional<Int32> vertical_offset;
};

}  // namespace OOXML
}  // namespace kyv

#pragma once
// The paragraph-properties record of Word paragraphs, styles and numbering
// levels: what a w:pPr says, member by member, so that later properties of
// the style chain override earlier ones; and the frame and numbering-level
// records read with it. Lengths are twips.
#include <map>
#include <optional>
#include <string>

#include "Common/Types.h"
#include "Layout/FlowDocument/Tab.h"
#include "OOXML/Word/FlowRunProperties.h"

namespace kyv {
namespace OOXML {

// w:framePr; tokens are schema token ids.
struct FrameRecord {
  std::optional<Int32> height;
  std::optional<Int32> width;
  std::optional<UInt16> wrap;
  std::optional<Int32> x;
  std::optional<Int32> y;
  std::optional<UInt16> height_rule;
  std::optional<Int32> horizontal_space;
  std::optional<Int32> vertical_space;
  std::optional<UInt16> x_align;
  std::optional<UInt16> y_align;
  std::optional<UInt16> horizontal_anchor;
  std::optional<UInt16> vertical_anchor;
  std::optional<UInt16> drop_cap;
  bool anchor_lock = false;
  bool operator==(const FrameRecord&) const = default;
};

// One paragraph border side as read: width and spacing in points.
struct ParagraphBorderEntry {
  bool present = false;
  double width = 0;
  double spacing = 0;
  UInt32 color = 0;
  UInt32 style = 0;
  bool operator==(const ParagraphBorderEntry&) const = default;
};

struct FlowParagraphProperties {
  std::optional<bool> page_break_before;
  std::optional<Int32> numbering_level;
  std::optional<Int32> numbering_id;
  std::string numbering_style_id;
  // Position in twips -> flow tab stop; kind 0 hides an inherited stop.
  std::map<Int32, Layout::Tab> tabs;
  std::optional<UInt32> shading;
  std::optional<bool> right_to_left;
  std::optional<Int32> outline_level;
  std::optional<Int32> space_before;
  std::optional<Int32> space_after;
  std::optional<Int32> space_before_lines;
  std::optional<Int32> space_after_lines;
  std::optional<bool> space_before_auto;
  std::optional<bool> space_after_auto;
  // w:line: twips for "exact" and "atLeast", a multiple for "auto".
  std::optional<UInt16> line_rule;
  std::optional<Int32> line_twips;
  std::optional<double> line_multiple;
  // Flow sides: 0 left, 1 top, 2 right, 3 bottom.
  ParagraphBorderEntry borders[4];
  std::optional<Int32> left_indent;
  std::optional<Int32> right_indent;
  std::optional<Int32> first_line_indent;  // negative: hanging
  std::optional<double> first_line_chars;
  std::optional<UInt8> alignment;  // 1 left, 2 right, 3 centre, 4 justified, 5 distributed
  std::optional<bool> keep_with_next;
  std::optional<bool> keep_lines;
  std::optional<bool> widow_control;
  std::optional<bool> adjust_right_indent;
  std::optional<bool> contextual_spacing;
  std::optional<bool> suppress_auto_hyphens;
  std::optional<bool> snap_to_grid;
  std::optional<bool> auto_space_de;
  std::optional<bool> auto_space_dn;
  std::optional<UInt8> text_direction;
  std::optional<FrameRecord> frame;
  FlowRunProperties run;

  bool IsEmpty() const;
  // Later wins: every member `other` sets replaces this one's; tab stops
  // merge by position.
  void MergeFrom(const FlowParagraphProperties& other);
};

// One w:lvl of a numbering definition.
struct NumberingLevelRecord {
  Int32 start = 0;
  UInt16 number_format = 0;  // token
  std::string custom_format;
  std::string level_text;
  UInt16 level_alignment = 0;  // token; "start" when absent
  std::optional<Int32> restart_level;
  UInt32 suffix = 9;
  bool legal_numbering = false;
  bool legacy = false;
  Int32 legacy_space = 0;
  Int32 legacy_indent = 500;
  std::optional<FlowRunProperties> run;
  std::optional<FlowParagraphProperties> paragraph;
};

}  // namespace OOXML
}  // namespace kyv

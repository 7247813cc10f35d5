#include "OOXML/FlowStructsWord/WordParagraphRecords.h"
#include "OOXML/FlowStructsWord/WordTableRecords.h"

namespace kyv {
namespace OOXML {
namespace {

template <typename T>
void Take(std::optional<T>& to, const std::optional<T>& from) {
  if (from) to = from;
}

}  // namespace

bool FlowParagraphProperties::IsEmpty() const {
  bool borders = false;
  for (const auto& b : this->borders) borders = borders || b.present;
  return !page_break_before && !numbering_level && !numbering_id && numbering_style_id.empty() && tabs.empty() &&
         !shading && !right_to_left && !outline_level && !space_before && !space_after && !space_before_lines &&
         !space_after_lines && !space_before_auto && !space_after_auto && !line_rule && !borders && !left_indent &&
         !right_indent && !first_line_indent && !first_line_chars && !alignment && !keep_with_next && !keep_lines &&
         !widow_control && !adjust_right_indent && !contextual_spacing && !suppress_auto_hyphens && !snap_to_grid &&
         !auto_space_de && !auto_space_dn && !text_direction && !frame && run.IsEmpty();
}

void FlowParagraphProperties::MergeFrom(const FlowParagraphProperties& o) {
  Take(page_break_before, o.page_break_before);
  Take(numbering_level, o.numbering_level);
  Take(numbering_id, o.numbering_id);
  if (!o.numbering_style_id.empty()) numbering_style_id = o.numbering_style_id;
  for (const auto& [pos, tab] : o.tabs) {
    tabs.erase(pos);
    tabs.emplace(pos, tab);
  }
  Take(shading, o.shading);
  Take(right_to_left, o.right_to_left);
  Take(outline_level, o.outline_level);
  Take(space_before, o.space_before);
  Take(space_after, o.space_after);
  Take(space_before_lines, o.space_before_lines);
  Take(space_after_lines, o.space_after_lines);
  Take(space_before_auto, o.space_before_auto);
  Take(space_after_auto, o.space_after_auto);
  if (o.line_rule) {
    line_rule = o.line_rule;
    line_twips = o.line_twips;
    line_multiple = o.line_multiple;
  }
  for (int i = 0; i < 4; ++i)
    if (o.borders[i].present) borders[i] = o.borders[i];
  Take(left_indent, o.left_indent);
  Take(right_indent, o.right_indent);
  Take(first_line_indent, o.first_line_indent);
  Take(first_line_chars, o.first_line_chars);
  Take(alignment, o.alignment);
  Take(keep_with_next, o.keep_with_next);
  Take(keep_lines, o.keep_lines);
  Take(widow_control, o.widow_control);
  Take(adjust_right_indent, o.adjust_right_indent);
  Take(contextual_spacing, o.contextual_spacing);
  Take(suppress_auto_hyphens, o.suppress_auto_hyphens);
  Take(snap_to_grid, o.snap_to_grid);
  Take(auto_space_de, o.auto_space_de);
  Take(auto_space_dn, o.auto_space_dn);
  Take(text_direction, o.text_direction);
  Take(frame, o.frame);
  run.MergeFrom(o.run);
}

void CellProperties::MergeFrom(const CellProperties& o) {
  Take(vertical_alignment, o.vertical_alignment);
  Take(shading, o.shading);
  Take(text_direction, o.text_direction);
  no_wrap = no_wrap || o.no_wrap;
  hide_mark = hide_mark || o.hide_mark;
  for (size_t i = 0; i < margins.size(); ++i)
    if (o.margins[i].present) margins[i] = o.margins[i];
  for (size_t i = 0; i < borders.size(); ++i)
    if (o.borders[i].present) borders[i] = o.borders[i];
}

}  // namespace OOXML
}  // namespace kyv

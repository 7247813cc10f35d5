#include "OOXML/DrawingML/DrawingMLTables.h"

#include <algorithm>

#include "Layout/FlowDocument/FlowModel.h"
#include "Layout/FlowDocument/SimpleBorder.h"
#include "Layout/FlowDocument/SimpleBoxBorder.h"
#include "Layout/FlowDocument/SimpleFloats.h"
#include "Layout/FlowDocument/SimpleTable.h"
#include "OOXML/DrawingML/DrawingContext.h"
#include "OOXML/DrawingML/DrawingMLShapes.h"
#include "OOXML/DrawingML/DrawingMLToFlow.h"
#include "OOXML/DrawingML/FlowShapeBuilder.h"
#include "OOXML/FlowStructsPowerpoint/FlowTableStyles.h"
#include "OOXML/PPTTableStyles/PresetTableStyle.h"

namespace kyv {
namespace OOXML {
namespace {

constexpr double kEmuPerFwip = 317.5;

Int32 Fwips(Int64 emu) { return RoundToInt32(static_cast<double>(emu) / kEmuPerFwip); }

// What a style part covers: the whole table, a band of rows or columns
// (its first and last row, first and last column), or one corner cell. A
// part's outer edges stand on the outside of what it covers, its inside
// edges between its cells.
enum class Region { kWhole, kRows, kColumns, kCell };

struct StylePart {
  const PPT::FlowTableStyleItem* item;
  Region region;
};

// Where a cell stands in its table.
struct CellPlace {
  size_t row, column, rows, columns;  // row and column where it starts; the table's counts
  bool first_row, last_row, first_col, last_col;
};

// The style parts that format a cell, weakest first: the whole table, the
// column bands, the row bands, the first and last column, the first and
// last row, the corner cells, each as the table's flags switch it on.
std::vector<StylePart> PartsOf(const PPT::FlowTableStyles& s, const FlowTable& t, const CellPlace& at) {
  std::vector<StylePart> out;
  const auto add = [&out](const std::shared_ptr<PPT::FlowTableStyleItem>& p, Region region) {
    if (p) out.push_back(StylePart{p.get(), region});
  };
  add(s.m_whole_tbl, Region::kWhole);
  const bool first_col = t.m_first_col && at.column == 0;
  const bool last_col = t.m_last_col && at.last_col;
  const bool header = t.m_first_row && at.row == 0;
  const bool footer = t.m_last_row && at.rows > 1 && at.last_row;
  if (t.m_band_cols && !first_col) {
    const size_t index = at.column - (t.m_first_col ? 1 : 0);
    add(index % 2 == 0 ? s.m_band1_v : s.m_band2_v, Region::kColumns);
  }
  if (t.m_band_rows && !header) {
    const size_t index = at.row - (t.m_first_row ? 1 : 0);
    add(index % 2 == 0 ? s.m_band1_h : s.m_band2_h, Region::kRows);
  }
  if (first_col) add(s.m_first_col, Region::kColumns);
  if (last_col) add(s.m_last_col, Region::kColumns);
  if (header) add(s.m_first_row, Region::kRows);
  if (footer) add(s.m_last_row, Region::kRows);
  if (header && first_col) add(s.m_nw_cell, Region::kCell);
  if (header && last_col && at.columns > 1) add(s.m_ne_cell, Region::kCell);
  if (footer && first_col) add(s.m_sw_cell, Region::kCell);
  if (footer && last_col && at.columns > 1) add(s.m_se_cell, Region::kCell);
  return out;
}

// A style fill: its own record, or the theme fill its reference names in
// the reference's colour.
std::optional<FlowFillProperties> StyleFill(const PPT::FlowTableCellStyle& cell, DrawingContext& ctx) {
  if (cell.m_fill) return cell.m_fill;
  if (cell.m_fill_reference && cell.m_fill_reference->m_index) {
    const auto& list = ctx.Theme().m_format.m_fill_styles;
    const UInt32 i = *cell.m_fill_reference->m_index;
    if (i == 0 || i - 1 >= list.size()) return std::nullopt;
    FlowFillProperties fill = list[i - 1];
    if (cell.m_fill_reference->m_fill && cell.m_fill_reference->m_fill->m_solid_fill) {
      FlowSolidFill color = *cell.m_fill_reference->m_fill->m_solid_fill;
      ResolveColor(color, ctx);
      ReplacePlaceholderColor(fill, color.GetARGB());
    }
    return fill;
  }
  return std::nullopt;
}

// A style edge: its own line, or the theme line its reference names in
// the reference's colour (the reference applied over the line).
std::optional<FlowOutline> StyleLine(const std::optional<PPT::FlowThemeableLine>& line, DrawingContext& ctx) {
  if (!line) return std::nullopt;
  std::optional<FlowOutline> out = line->m_line;
  if (const auto& ref = line->m_line_reference; ref && ref->m_index && *ref->m_index > 0) {
    const auto& list = ctx.Theme().m_format.m_line_styles;
    const UInt32 i = *ref->m_index;
    if (i - 1 < list.size()) {
      FlowOutline themed = list[i - 1];
      if (ref->m_line && ref->m_line->m_solid_fill) {
        themed.m_solid_fill = ref->m_line->m_solid_fill;
        themed.m_no_fill.reset();
        themed.m_gradient.reset();
      }
      out = std::move(themed);
    }
  }
  return out;
}

void SetBorder(Layout::SimpleTableCell& cell, Int32 side, const std::optional<FlowOutline>& line,
               DrawingContext& ctx) {
  if (!line) return;
  static const UInt8 kBit[4] = {2, 4, 8, 16};
  FlowOutline l = *line;
  ResolveColors(l, ctx);
  cell.SetCellFlags(kBit[side]);
  if (!IsLineVisible(l)) {
    cell.SetBorderHidden(side, true);
    return;
  }
  cell.SetBorderHidden(side, false);
  const UInt32 argb = l.m_solid_fill ? l.m_solid_fill->GetARGB() : 0xFF000000u;
  cell.EditBorders().GetBorder(side).SetThickness(std::max(1, RoundToInt32(l.m_width.value_or(0.75) * 40)))
      .SetColor(argb)
      .SetStyle(Layout::Single);
}

// Vertical cell text: laid out upright in a frame as wide as the cell is
// high and turned a quarter into the cell, clockwise (the first line at
// the right) or anticlockwise (at the left). The cell's anchor moves the
// lines across the cell, as it moves them down in an upright cell. The
// turned frame takes no room: the row's height is set for it.
void AddTurnedCellText(const FlowTextBody& body, bool clockwise, UInt8 anchor, Int32 width, Int32 height,
                       Layout::SimpleTableCell& cell, DrawingContext& ctx) {
  Layout::SimpleTransformAnchor* pivot = cell.AddTransformAnchor();
  Layout::SimpleFixedContentElement* frame = pivot->AddFixedContentElement();
  frame->SetFrameSide(2, height);
  const double used = TextBodyParagraphsToFlow(body, height, *frame, ctx);
  const double free = std::max(0.0, width - used);
  const double shift = anchor == 1 ? free / 2 : anchor == 2 ? free : 0;
  pivot->SetMatrix(clockwise ? Common::Matrix2D(0, 1, -1, 0, width - shift, 0)
                             : Common::Matrix2D(0, -1, 1, 0, shift, height));
}

}  // namespace

void DrawTableToFlow(const FlowDrawingObject& frame, const Common::Matrix2D& to_page, DrawingContext& ctx,
                     Layout::iContentNode& parent) {
  const FlowTable& table = *frame.m_table;
  const size_t columns = std::min<size_t>(table.m_grid.size(), 1000);
  const size_t rows = std::min<size_t>(table.m_rows.size(), 10000);
  if (columns == 0 || rows == 0) {
    // Only the frame is lost; the slide's other objects are drawn.
    ctx.Warn("Table \"" + frame.m_non_visual.m_name + "\" has no grid columns or no rows; it is left out");
    return;
  }
  const FlowTransform x = frame.m_shape_properties.m_xfrm.value_or(FlowTransform());
  const double ox = static_cast<double>(x.m_x.value_or(0)), oy = static_cast<double>(x.m_y.value_or(0));
  const double px = to_page.a * ox + to_page.c * oy + to_page.h, py = to_page.b * ox + to_page.d * oy + to_page.v;

  std::shared_ptr<const PPT::FlowTableStyles> style;
  if (!table.m_style_id.empty()) {
    // The document's own styles first, then the built-in ones.
    if (ctx.table_styles != nullptr) {
      if (auto own = ctx.table_styles->find(table.m_style_id); own != ctx.table_styles->end()) style = own->second;
    }
    if (!style) {
      if (auto preset = PPT::CreatePresetTableStyleByName(table.m_style_id)) style = preset->GetData();
      else ctx.Warn("Table style " + table.m_style_id + " is not built in; the table is drawn without it");
    }
  }

  // Each row's estimated height (the file's, or what its upright text
  // needs), for the length of turned text; and the height a row grows to
  // so that its turned text fits across its cells.
  std::vector<double> row_need(rows, 0), turned_height(rows, 0);
  for (size_t r = 0; r < rows && r < table.m_row_heights.size(); ++r)
    row_need[r] = static_cast<double>(Fwips(table.m_row_heights[r]));
  struct Spanning {
    size_t row, rows;
    double need;
  };
  std::vector<Spanning> spanning;
  for (size_t r = 0; r < rows; ++r) {
    size_t column = 0, covered = 0;
    for (const FlowTableCell& cell : table.m_rows[r]) {
      if (cell.m_h_merge || cell.m_v_merge) {
        ++column;
        continue;
      }
      column = std::max(column, covered);
      if (column >= columns) break;
      const size_t span = std::min(static_cast<size_t>(cell.m_grid_span), columns - column);
      const size_t row_span = std::min(static_cast<size_t>(cell.m_row_span), rows - r);
      Int64 span_w = 0;
      for (size_t k = column; k < column + span; ++k) span_w += table.m_grid[k];
      covered = column + span;
      ++column;
      if (!cell.m_text_body || TextFlowOf(cell.m_vertical) != TextFlow::kUpright) continue;
      const Int32 w = std::max(1, Fwips(span_w) - Fwips(cell.m_margin_left) - Fwips(cell.m_margin_right));
      const double need = EstimateTextBodyParagraphsHeight(*cell.m_text_body, w) +
                          static_cast<double>(Fwips(cell.m_margin_top) + Fwips(cell.m_margin_bottom));
      if (row_span == 1) row_need[r] = std::max(row_need[r], need);
      else spanning.push_back(Spanning{r, row_span, need});
    }
  }
  const auto span_need = [&row_need](size_t r, size_t n) {
    double h = 0;
    for (size_t k = r; k < r + n && k < row_need.size(); ++k) h += row_need[k];
    return h;
  };
  // A spanning cell taller than its rows makes its last row taller.
  for (const Spanning& c : spanning)
    if (const double excess = c.need - span_need(c.row, c.rows); excess > 0) row_need[c.row + c.rows - 1] += excess;

  Int64 total = 0;
  for (size_t c = 0; c < columns; ++c) total += table.m_grid[c];
  if (style && style->m_tbl_bg) {
    // The style's table background lies under the cells, showing where
    // they have no fill of their own or a see-through one.
    PPT::FlowTableCellStyle background;
    background.m_fill = style->m_tbl_bg->m_fill;
    background.m_fill_reference = style->m_tbl_bg->m_fill_reference;
    if (background.m_fill_reference && background.m_fill_reference->m_index) background.m_fill.reset();
    if (std::optional<FlowFillProperties> fill = StyleFill(background, ctx)) {
      Int64 height = 0;
      for (size_t r = 0; r < rows && r < table.m_row_heights.size(); ++r) height += table.m_row_heights[r];
      FlowDrawingObject box;
      box.m_kind = FlowDrawingObject::kShape;
      box.m_non_visual.m_name = frame.m_non_visual.m_name;
      FlowTransform& place = box.m_shape_properties.m_xfrm.emplace();
      place.m_x = static_cast<Int64>(std::clamp(px, -9.0e15, 9.0e15));
      place.m_y = static_cast<Int64>(std::clamp(py, -9.0e15, 9.0e15));
      place.m_cx = total, place.m_cy = std::max(height, x.m_cy.value_or(0));
      box.m_shape_properties.m_fill = *fill;
      ResolveColors(box.m_shape_properties.m_fill, ctx);
      DrawingObjectToFlow(box, parent, ctx);
    }
  }

  Layout::SimpleFloatingBox* f = parent.AddFloatingBox();
  f->SetSpaceFillingMode(Layout::SpaceFillingNone);
  f->SetXPosition(RoundToInt32(px / kEmuPerFwip));
  f->SetYPosition(RoundToInt32(py / kEmuPerFwip));
  f->SetWidth(std::max(1, Fwips(total)));
  Layout::SimpleTable* t = f->AddTable();
  t->SetNumColumns(static_cast<UInt32>(columns));
  for (size_t r = 0; r < rows; ++r) {
    Layout::SimpleTableRow* row = t->AddRow();
    // Every a:tc stands for one grid column: a cell spanning n columns is
    // followed by n - 1 merged ones. `covered` is where the last span ends,
    // for files that leave the merged cells out.
    size_t column = 0, covered = 0;
    bool skipped = false;
    for (const FlowTableCell& cell : table.m_rows[r]) {
      if (cell.m_h_merge || cell.m_v_merge) {
        ++column;
        skipped = true;
        continue;
      }
      column = std::max(column, covered);
      if (column >= columns) break;
      const size_t span = std::min(static_cast<size_t>(cell.m_grid_span), columns - column);
      const size_t row_span = std::min(static_cast<size_t>(cell.m_row_span), rows - r);
      Layout::SimpleTableCell* c =
          span > 1 || row_span > 1 || skipped
              ? row->AddCellAt(static_cast<UInt32>(column), static_cast<UInt32>(span), static_cast<UInt32>(row_span))
              : row->AddCell();
      if (c == nullptr) break;
      c->padding[0] = Fwips(cell.m_margin_left);
      c->padding[1] = Fwips(cell.m_margin_top);
      c->padding[2] = Fwips(cell.m_margin_right);
      c->padding[3] = Fwips(cell.m_margin_bottom);
      // The table style under the cell's own fill and lines.
      FlowFillProperties fill;
      std::optional<FlowOutline> sides[4];  // left, top, right, bottom
      std::optional<bool> bold, italic;
      std::optional<FlowSolidFill> text_color;
      if (style) {
        const CellPlace at{r, column, rows, columns, r == 0, r + row_span >= rows, column == 0, column + span >= columns};
        for (const StylePart& styled_part : PartsOf(*style, table, at)) {
          const PPT::FlowTableStyleItem* part = styled_part.item;
          if (const auto& text = part->m_text_style) {
            if (text->m_bold) bold = text->m_bold;
            if (text->m_italic) italic = text->m_italic;
            if (text->m_color && text->m_color->IsPresent()) text_color = text->m_color;
            else if (text->m_font_reference && text->m_font_reference->m_color.IsPresent())
              text_color = text->m_font_reference->m_color;
          }
          if (!part->m_cell_style) continue;
          if (auto f2 = StyleFill(*part->m_cell_style, ctx)) fill.Merge(*f2);
          if (const auto& b = part->m_cell_style->m_borders) {
            // A row band's left edge is the table's left side, a column
            // band's top edge the table's top; a corner cell's are its own.
            const Region g = styled_part.region;
            const bool across_outer = g == Region::kColumns || g == Region::kCell;
            const bool along_outer = g == Region::kRows || g == Region::kCell;
            const auto edge = [&](bool outer, const std::optional<PPT::FlowThemeableLine>& outside,
                                  const std::optional<PPT::FlowThemeableLine>& inside, std::optional<FlowOutline>& side) {
              if (auto l = StyleLine(outer ? outside : inside, ctx)) side = l;
            };
            edge(at.first_col || across_outer, b->m_left, b->m_inside_v, sides[0]);
            edge(at.first_row || along_outer, b->m_top, b->m_inside_h, sides[1]);
            edge(at.last_col || across_outer, b->m_right, b->m_inside_v, sides[2]);
            edge(at.last_row || along_outer, b->m_bottom, b->m_inside_h, sides[3]);
          }
        }
      }
      fill.Merge(cell.m_fill);
      if (cell.m_left) sides[0] = cell.m_left;
      if (cell.m_top) sides[1] = cell.m_top;
      if (cell.m_right) sides[2] = cell.m_right;
      if (cell.m_bottom) sides[3] = cell.m_bottom;
      ResolveColors(fill, ctx);
      if (!fill.m_no_fill.value_or(false) && fill.m_solid_fill && fill.m_solid_fill->m_resolved) {
        c->SetCellFlags(1);
        c->EditBorders().SetBackground(fill.m_solid_fill->GetARGB());
      }
      for (Int32 side = 0; side < 4; ++side) SetBorder(*c, side, sides[side], ctx);
      const FlowTextBody* body = cell.m_text_body.get();
      if (body != nullptr && body->HasText()) {
        // The table style's text formatting (a header's bold white) over
        // the inherited levels, under what the runs state themselves.
        FlowTextBody styled = *body;
        if (text_color) styled.m_font_reference_color = text_color;
        if (bold || italic || text_color) {
          FlowDmlRunProperties over;
          over.bold = bold, over.italic = italic;
          if (text_color) over.fill = text_color;
          for (FlowDmlParagraph& para : styled.m_paragraphs) {
            if (!para.default_run_properties) para.default_run_properties.emplace();
            MergeRunProperties(*para.default_run_properties, over);
          }
        }
        Int64 span_w = 0, span_h = 0;
        for (size_t k = column; k < column + span; ++k) span_w += table.m_grid[k];
        for (size_t k = r; k < r + row_span && k < table.m_row_heights.size(); ++k) span_h += table.m_row_heights[k];
        const Int32 text_w = std::max(1, Fwips(span_w) - c->padding[0] - c->padding[2]);
        const TextFlow flow = TextFlowOf(cell.m_vertical);
        if (flow == TextFlow::kTurn90 || flow == TextFlow::kTurn270) {
          // The lines run along the row's height, as tall as the row's
          // other text makes it; a row too low for the lines to fit across
          // the cell grows, a fifth at a time and to a bound.
          const double pads = static_cast<double>(c->padding[1]) + c->padding[3];
          const double rows_height = span_need(r, row_span);
          double length = std::max(1.0, rows_height - pads);
          const double longest = EstimateLongestLine(styled) * 1.1;
          for (int step = 0; step < 24 && length < longest &&
                             EstimateTextBodyParagraphsHeight(styled, RoundToInt32(length)) > text_w;
               ++step)
            length = std::min(length * 1.2, longest);
          const size_t last = r + row_span - 1;
          if (const double excess = length + pads - rows_height; excess > 0)
            turned_height[last] = std::max(turned_height[last], row_need[last] + excess);
          AddTurnedCellText(styled, flow == TextFlow::kTurn90, cell.m_anchor, text_w,
                            std::max(1, RoundToInt32(std::min(length, 4.0e6))), *c, ctx);
          covered = column + span;
          ++column;
          continue;
        }
        if (flow == TextFlow::kStacked) styled = StackLetters(styled);
        const double text_h = TextBodyParagraphsToFlow(styled, text_w, *c, ctx);
        // The flow's cells lay text out from the top: a centred or bottom
        // anchor moves it down by what the row leaves free, from an
        // estimate of the text's height. A row the text outgrows keeps it
        // at the top.
        if (cell.m_anchor != 0) {
          const double free = static_cast<double>(Fwips(span_h)) - c->padding[1] - c->padding[3] - text_h;
          if (free > 0) c->padding[1] += RoundToInt32(cell.m_anchor == 1 ? free / 2 : free);
        }
      } else {
        c->AddParagraph(0, Layout::Where(-1));
      }
      covered = column + span;
      ++column;
    }
  }
  for (size_t c = 0; c < columns; ++c)
    t->SetColumnWidth(static_cast<UInt32>(c), Layout::WidthSpec{2, static_cast<double>(table.m_grid[c]) / 12700.0});
  for (size_t r = 0; r < rows && r < table.m_row_heights.size(); ++r)
    t->SetRowHeight(static_cast<UInt32>(r),
                    std::max(Fwips(table.m_row_heights[r]), RoundToInt32(std::min(turned_height[r], 4.0e6))));
}

}  // namespace OOXML
}  // namespace kyv

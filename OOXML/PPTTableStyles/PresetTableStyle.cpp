/*
 * Builds the body of a preset table style from constant rows. A family row names a run of part
 * rows, a part row names a run of edge rows, and BuildFamily turns them into fills, borders and
 * text styles in the body shared through m_data. Colours marked in the rows pass through a colour
 * function on the way, which is how variants of one family differ. StyleColorFunction makes that
 * function from a variant's rules, and CreatePresetTableStyleByName finds a style's factory by
 * identifier.
 */
#include "OOXML/PPTTableStyles/PresetTableStyle.h"

#include <utility>

#include "OOXML/Base/EnumValueTable.h"
#include "OOXML/PPTTableStyles/PresetTableStyleData.h"

namespace kyv {
namespace OOXML {
namespace PPT {

using namespace detail;

// Compares the default colour with each rule's from colour and returns the rule's to colour on a
// match, or c unchanged. At most one rule is applied, so a replaced colour is not replaced again.
ST::SchemeColorVal ReplaceSchemeColor(const std::optional<ColorReplacementRule>& r1,
                                      const std::optional<ColorReplacementRule>& r2,
                                      const std::optional<ColorReplacementRule>& r3, bool keep_top,
                                      TableStyleElementType part,
                                      std::optional<TableStyleTableCellBorderType> edge, ST::SchemeColorVal c) {
  // An empty edge never equals top, so fill and text colours of lastRow are still replaced; the
  // exception covers the border colour alone.
  const bool excluded = keep_top && edge == TableStyleTableCellBorderType::top &&
                        part == TableStyleElementType::lastRow;
  const UInt32 code = static_cast<UInt32>(part);
  // With r1 present the function returns from this block on either path, so r2 and r3 are not
  // consulted even when r1 does not match.
  if (r1) {
    if (r1->element == static_cast<UInt32>(TableStyleElementType::allParts) && c == r1->from && !excluded) {
      return r1->to;
    }
    return c;
  }
  if (r2 && r2->element == code && c == r2->from && !excluded) return r2->to;
  if (r3 && r3->element == static_cast<UInt32>(TableStyleElementType::rowParts)) {
    const bool row_part = part == TableStyleElementType::band1H || part == TableStyleElementType::band2H ||
                          part == TableStyleElementType::lastRow || part == TableStyleElementType::firstRow;
    // A part that r2 names is closed to r3 even if r2's from colour did not match. With r2 on
    // firstRow, a firstRow colour equal to r3's from colour stays as it is, while the same colour
    // in band1H is replaced.
    if (row_part && (!r2 || r2->element != code) && c == r3->from && !excluded) return r3->to;
  }
  return c;
}

ColorFunction MakeColorFunction(std::optional<ColorReplacementRule> r1, std::optional<ColorReplacementRule> r2,
                                std::optional<ColorReplacementRule> r3, bool keep_top) {
  // The rules are captured by value, so the function can outlive the arguments it was made from.
  return [r1, r2, r3, keep_top](TableStyleElementType part, std::optional<TableStyleTableCellBorderType> edge,
                                ST::SchemeColorVal c) {
    return ReplaceSchemeColor(r1, r2, r3, keep_top, part, edge, c);
  };
}

// With no rules and keep_top off, ReplaceSchemeColor falls through to its last line and hands back
// the colour it was given.
ColorFunction IdentityColorFunction() {
  return MakeColorFunction(std::nullopt, std::nullopt, std::nullopt, false);
}

// A variant's colour function, made from its constant rules.
ColorFunction StyleColorFunction(UInt32 style) {
  // The argument is a position in kPptStyles, which is sorted by identifier, and not a family
  // number. It has to be below kPptStyleCount.
  const PptStyleRow& row = kPptStyles[style];
  const auto scheme = [](UInt32 v) { return static_cast<ST::SchemeColorVal>(v); };
  // The rule goes into the first slot with the scope allParts, the one scope that slot accepts.
  // The row's second pair is not used.
  if (row.rule_count == 1) {
    return MakeColorFunction(
        ColorReplacementRule{static_cast<UInt32>(TableStyleElementType::allParts), scheme(row.first_from),
                             scheme(row.first_to)},
        std::nullopt, std::nullopt, false);
  }
  // The first pair recolours firstRow and the second the other row parts: band1H, band2H and
  // lastRow. The last argument, keep_top, leaves the top border of lastRow in its default colour.
  if (row.rule_count == 2) {
    return MakeColorFunction(
        std::nullopt,
        ColorReplacementRule{static_cast<UInt32>(TableStyleElementType::firstRow), scheme(row.first_from),
                             scheme(row.first_to)},
        ColorReplacementRule{static_cast<UInt32>(TableStyleElementType::rowParts), scheme(row.second_from),
                             scheme(row.second_to)},
        true);
  }
  return IdentityColorFunction();
}

namespace {

// Body members by part row code: wholeTbl .. swCell; 13 is tblBg.
constexpr std::shared_ptr<FlowTableStyleItem> FlowTableStyles::*kItemMembers[] = {
    &FlowTableStyles::m_whole_tbl, &FlowTableStyles::m_band1_h,   &FlowTableStyles::m_band2_h,
    &FlowTableStyles::m_band1_v,   &FlowTableStyles::m_band2_v,   &FlowTableStyles::m_last_col,
    &FlowTableStyles::m_first_col, &FlowTableStyles::m_last_row,  &FlowTableStyles::m_first_row,
    &FlowTableStyles::m_ne_cell,   &FlowTableStyles::m_nw_cell,   &FlowTableStyles::m_se_cell,
    &FlowTableStyles::m_sw_cell,
};
// One past the last entry of kItemMembers, because the background is not a FlowTableStyleItem and
// has its own branch in BuildFamily.
constexpr UInt32 kBackgroundPart = 13;

// The colour function's code of each body member.
constexpr TableStyleElementType kPartCodes[] = {
    TableStyleElementType::wholeTbl, TableStyleElementType::band1H,  TableStyleElementType::band2H,
    TableStyleElementType::band1V,   TableStyleElementType::band2V,  TableStyleElementType::lastCol,
    TableStyleElementType::firstCol, TableStyleElementType::lastRow, TableStyleElementType::firstRow,
    TableStyleElementType::neCell,   TableStyleElementType::nwCell,  TableStyleElementType::seCell,
    TableStyleElementType::swCell,   TableStyleElementType::tblBg,
};

// Border-set places by DrawingML edge order.
constexpr std::optional<FlowThemeableLine> FlowTableCellBorders::*kEdgeMembers[] = {
    &FlowTableCellBorders::m_left,     &FlowTableCellBorders::m_right,    &FlowTableCellBorders::m_top,
    &FlowTableCellBorders::m_bottom,   &FlowTableCellBorders::m_inside_h, &FlowTableCellBorders::m_inside_v,
};

// Makes one colour from its row. The part and edge serve only the colour function; edge is empty
// for colours that do not belong to a border.
FlowSolidFill MakeColor(const PptColorRow& row, const ColorFunction& color_function, TableStyleElementType part,
                        std::optional<TableStyleTableCellBorderType> edge) {
  FlowSolidFill fill;
  switch (row.kind) {
    case PptColorKind::kNone:
      break;
    case PptColorKind::kScheme: {
      const auto scheme = static_cast<ST::SchemeColorVal>(row.value);
      // A scheme colour without the mark keeps its value in every variant of the family.
      fill.m_scheme_color = row.through_function ? color_function(part, edge, scheme) : scheme;
      break;
    }
    case PptColorKind::kSrgb:
      fill.m_srgb_color = row.value;
      break;
    case PptColorKind::kPreset:
      // For this kind the value is an index into the word list, and the word is then looked up for
      // its enum id.
      fill.m_preset_color = LookupEnumValue(kPptPresetColorWords[row.value]).id;
      break;
  }
  // The modifier is added after the colour is chosen, so a variant's replacement colour gets the
  // same modifier as the default one.
  if (row.modifier_kind != 0) fill.AddColorModifier(row.modifier_kind, row.modifier_value);
  return fill;
}

}  // namespace

PresetTableStyle::PresetTableStyle() : m_data(std::make_shared<FlowTableStyles>()) {}

PresetTableStyle::~PresetTableStyle() = default;

// Walks the family's part rows and replaces the matching members of the body; members without a
// row are left alone. The family number is used as an index unchecked, so it must be below
// kPptFamilyCount. The body is the one GetData hands out, so holders of that pointer see the
// change.
void PresetTableStyle::BuildFamily(UInt32 family, const ColorFunction& color_function) {
  FlowTableStyles& body = *m_data;
  const PptFamilyRow& rows = kPptFamilies[family];
  for (UInt32 p = rows.first_part; p < rows.first_part + rows.part_count; ++p) {
    const PptPartRow& row = kPptParts[p];
    // The rows and the colour function number the parts differently, so the code must be
    // translated. Row part 7 is the last row, which the colour function knows as 8; row part 13,
    // the background, is 1 there.
    const TableStyleElementType code = kPartCodes[row.part];

    if (row.part == kBackgroundPart) {
      auto background = std::make_shared<FlowTableBackground>();
      // An empty fill is stored as present but without content, which differs from kNone, where
      // m_fill stays unset.
      if (row.fill == PptFillKind::kEmpty) background->m_fill = FlowFillProperties();
      if (row.fill == PptFillKind::kSolid) {
        FlowFillProperties fill;
        fill.m_solid_fill = MakeColor(row.fill_color, color_function, code, std::nullopt);
        background->m_fill = std::move(fill);
      }
      if (row.has_fill_reference) {
        FlowFillReference reference;
        reference.m_index = row.fill_reference_index;
        FlowFillProperties fill;
        fill.m_solid_fill = MakeColor(row.fill_reference_color, color_function, code, std::nullopt);
        reference.m_fill = std::move(fill);
        background->m_fill_reference = std::move(reference);
      }
      body.m_tbl_bg = std::move(background);
      // Skips the item code below; kItemMembers has 13 entries, so index 13 would run past its
      // end.
      continue;
    }

    auto item = std::make_shared<FlowTableStyleItem>();
    if (row.has_text) {
      FlowTableTextStyle text;
      if (row.has_font_reference) {
        FlowFontReference font;
        font.m_color = MakeColor(row.font_color, color_function, code, std::nullopt);
        font.m_index = LookupEnumValue(kPptFontCollectionWords[row.font_index]).id;
        text.m_font_reference = std::move(font);
      }
      // No colour in the row leaves m_color unset instead of storing a colour without content.
      if (row.text_color.kind != PptColorKind::kNone) {
        text.m_color = MakeColor(row.text_color, color_function, code, std::nullopt);
      }
      // Bold is set to true or left unset; it is not stored as false.
      if (row.bold) text.m_bold = true;
      item->m_text_style = std::move(text);
    }

    FlowTableCellStyle cell;
    // Records whether borders, a fill or a fill reference was found, so that a part with none of
    // them gets no cell style at all.
    bool has_cell = false;
    if (row.has_borders) {
      FlowTableCellBorders borders;
      for (UInt32 e = row.first_edge; e < row.first_edge + row.edge_count; ++e) {
        const PptEdgeRow& edge_row = kPptEdges[e];
        // The same number serves as the colour function's edge and as the index into kEdgeMembers,
        // so the two must keep the same order.
        const auto edge = static_cast<TableStyleTableCellBorderType>(edge_row.edge);
        FlowThemeableLine line;
        // An outline with nothing set: the edge is present in the border set but has no width or
        // colour.
        if (edge_row.kind == PptEdgeKind::kEmptyLine) {
          line.m_line = FlowOutline();
        } else if (edge_row.kind == PptEdgeKind::kLine) {
          FlowOutline outline;
          outline.m_width = edge_row.width;
          outline.m_solid_fill = MakeColor(edge_row.color, color_function, code, edge);
          // Stored one higher than the index so that 0 can mean none: 1 picks the first word.
          if (edge_row.compound != 0) {
            outline.m_compound = LookupEnumValue(kPptCompoundWords[edge_row.compound - 1]).id;
          }
          line.m_line = std::move(outline);
        } else {
          // A reference edge carries an index and a colour but no width of its own.
          FlowLineReference reference;
          reference.m_index = edge_row.reference;
          FlowOutline outline;
          outline.m_solid_fill = MakeColor(edge_row.color, color_function, code, edge);
          reference.m_line = std::move(outline);
          line.m_line_reference = std::move(reference);
        }
        borders.*kEdgeMembers[edge_row.edge] = std::move(line);
      }
      cell.m_borders = std::move(borders);
      has_cell = true;
    }
    // kEmpty passes this test too and stores a fill without content; the solid colour is added for
    // kSolid alone.
    if (row.fill != PptFillKind::kNone) {
      FlowFillProperties fill;
      if (row.fill == PptFillKind::kSolid) {
        fill.m_solid_fill = MakeColor(row.fill_color, color_function, code, std::nullopt);
      }
      cell.m_fill = std::move(fill);
      has_cell = true;
    }
    if (row.has_fill_reference) {
      FlowFillReference reference;
      reference.m_index = row.fill_reference_index;
      FlowFillProperties fill;
      fill.m_solid_fill = MakeColor(row.fill_reference_color, color_function, code, std::nullopt);
      reference.m_fill = std::move(fill);
      cell.m_fill_reference = std::move(reference);
      has_cell = true;
    }
    if (has_cell) item->m_cell_style = std::move(cell);
    // Stored even when the item holds neither text nor cell style, so each row leaves a non-null
    // member behind.
    body.*kItemMembers[row.part] = std::move(item);
  }
}

// Gives a null pointer for an unknown identifier, so the caller has to test the result.
std::shared_ptr<PresetTableStyle> CreatePresetTableStyleByName(const std::string& identifier) {
  const auto& factories = PresetTableStyleFactories();
  const auto it = factories.find(identifier);
  if (it == factories.end()) return nullptr;
  return it->second();
}

}  // namespace PPT
}  // namespace OOXML
}  // namespace kyv

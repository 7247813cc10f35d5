/*
 * Expands compact catalogue rows into a complete table style. A member row names a design, and the
 * design names a run of format rows and a run of element rows. Numbers in those rows are either
 * literal or refer to one of the member's slots, which lets members share a design and differ in
 * colours or borders. Build writes the result into m_data, which the constructor allocates, and
 * appends to it, so it should run once per object.
 */
#include "OOXML/ExcelTableStyles/PresetTableStyle.h"

#include <array>

#include "OOXML/Base/EnumValueTable.h"
#include "OOXML/ExcelTableStyles/PresetTableStyleData.h"

namespace kyv {
namespace OOXML {
namespace Excel {
namespace {

using namespace detail;

constexpr const char kDefaultTableStyle[] = "TableStyleMedium9";
constexpr const char kDefaultPivotStyle[] = "PivotStyleLight16";
// Size of both token arrays. The catalogue's word indexes are used on them directly and must stay
// below it.
constexpr UInt32 kMaxWords = 32;

// The token ids of the catalogue's words, looked up once.
struct Tokens {
  UInt32 solid = 0;
  std::array<UInt32, kMaxWords> elements{};
  std::array<UInt32, kMaxWords> border_styles{};
};

const Tokens& CatalogueTokens() {
  // Filled on the first call; the language guarantees that concurrent first calls wait for a
  // single initialisation.
  static const Tokens tokens = [] {
    Tokens t;
    t.solid = LookupEnumValue("solid").id;
    for (UInt32 i = 0; i < kPresetElementWordCount && i < kMaxWords; ++i) {
      t.elements[i] = LookupEnumValue(kPresetElementWords[i]).id;
    }
    for (UInt32 i = 0; i < kPresetBorderStyleWordCount && i < kMaxWords; ++i) {
      t.border_styles[i] = LookupEnumValue(kPresetBorderStyleWords[i]).id;
    }
    return t;
  }();
  return tokens;
}

// The value of n for member m; absent when a slot holds none.
std::optional<double> Value(const PresetNum& n, const PresetMemberRow& m) {
  switch (n.src) {
    case Src::kAbsent:
      return std::nullopt;
    case Src::kLiteral:
      return n.value;
    case Src::kSlot: {
      // For a slot reference n.value is an index, not the result: a value of 2 reads m.slots[2].
      const PresetSlotValue& slot = m.slots[static_cast<UInt32>(n.value)];
      if (!slot.present) return std::nullopt;
      return slot.value;
    }
  }
  return std::nullopt;
}

FlowColor MakeColor(const PresetColorRow& row, const PresetMemberRow& m) {
  FlowColor color;
  // The theme is set only when there is one, while an absent tint is passed on as absent.
  if (const std::optional<double> theme = Value(row.theme, m)) color.m_theme = static_cast<UInt32>(*theme);
  color.m_tint = Value(row.tint, m);
  return color;
}

// Indexed by the edge number of a catalogue row: 0 is left, 3 bottom, 6 diagonal. The order must
// match the data, or edges land on the wrong side.
constexpr std::optional<FlowBorderEdge> FlowBorder::*kEdgeMembers[] = {
    &FlowBorder::m_left,     &FlowBorder::m_top,        &FlowBorder::m_right,   &FlowBorder::m_bottom,
    &FlowBorder::m_vertical, &FlowBorder::m_horizontal, &FlowBorder::m_diagonal,
};

void AddEdges(FlowBorder& border, UInt32 first, UInt32 count, const PresetMemberRow& m, const Tokens& tokens) {
  for (UInt32 i = first; i < first + count; ++i) {
    const PresetEdgeRow& row = kPresetEdges[i];
    FlowBorderEdge edge;
    const std::optional<double> style = Value(row.style, m);
    // The style value is an index into the token array. Without a style the edge is still added,
    // with style 0.
    edge.m_style = style ? tokens.border_styles[static_cast<UInt32>(*style)] : 0;
    edge.m_color = MakeColor(row.color, m);
    // A later row for the same edge replaces the earlier one.
    border.*kEdgeMembers[row.edge] = edge;
  }
}

}  // namespace

PresetTableStyle::PresetTableStyle() : m_data(std::make_shared<FlowPresetTableStyle>()) {}

PresetTableStyle::~PresetTableStyle() = default;

void PresetTableStyle::Build(UInt32 member) {
  const Tokens& tokens = CatalogueTokens();
  const PresetMemberRow& m = kPresetMembers[member];
  const PresetDesignRow& design = kPresetDesigns[m.design];
  FlowPresetTableStyle& body = *m_data;

  // Formats in dxf-id order; the array is sized once and never grows again.
  body.m_dxfs.Reserve(design.dxf_count);
  for (UInt32 i = 0; i < design.dxf_count; ++i) {
    // The loop counter becomes the format's id within this style: with first_dxf 10 and dxf_count
    // 3, rows 10 to 12 become ids 0 to 2.
    const PresetDxfRow& row = kPresetDxfs[design.first_dxf + i];
    FlowDifferentialFormat& format = body.m_dxfs.EmplaceBack();
    if (row.has_fill) {
      FlowFill fill;
      fill.m_pattern_type = tokens.solid;
      fill.m_fg_color = MakeColor(row.fill, m);
      // Both colours are the same, so the fill looks alike whichever one a reader takes.
      fill.m_bg_color = fill.m_fg_color;
      format.m_fill = std::move(fill);
    }
    if (row.has_font) {
      FlowFont font;
      if (row.bold) font.m_run_properties.SetBold(true);
      if (row.has_font_color) font.m_color = MakeColor(row.font_color, m);
      format.m_font = std::move(font);
    }
    if (row.border == BorderKind::kEdges) {
      FlowBorder border;
      AddEdges(border, row.first, row.count, m, tokens);
      format.m_border = std::move(border);
    } else if (row.border == BorderKind::kSlot) {
      FlowBorder border;
      // Here row.first is a slot index, not an edge index. If that slot holds 5, edge set 5
      // supplies the run of edge rows.
      const PresetSlotValue& slot = m.slots[row.first];
      if (slot.present) {
        const PresetEdgeSetRow& set = kPresetEdgeSets[static_cast<UInt32>(slot.value)];
        AddEdges(border, set.first, set.count, m, tokens);
      }
      // Assigned even when the slot is absent, so the format then has a border with no edges
      // rather than no border.
      format.m_border = std::move(border);
    }
  }

  body.m_table_styles.m_default_table_style = StringRef(kDefaultTableStyle);
  body.m_table_styles.m_default_pivot_style = StringRef(kDefaultPivotStyle);

  FlowTableStyle& style = body.m_table_styles.m_styles.EmplaceBack();
  style.m_name = StringRef(m.name);
  for (UInt32 i = 0; i < design.element_count; ++i) {
    const PresetElementRow& row = kPresetElements[design.first_element + i];
    const UInt32 type = tokens.elements[row.element];
    // Elements are keyed by token id, so a repeated element type would overwrite the earlier
    // entry.
    FlowTableStyleElement& element = style.m_elements[type];
    element.m_type = type;
    // The id is a position in m_dxfs as filled above; the pointer beside it stays null here.
    element.m_dxf = std::pair<UInt32, FlowDifferentialFormat*>(row.dxf, nullptr);
  }
}

// Returns null for a name without a factory. Otherwise the factory runs on each call, and nothing
// is cached here.
std::shared_ptr<PresetTableStyle> CreatePresetTableStyleByName(const std::string& name) {
  const auto& factories = PresetTableStyleFactories();
  const auto it = factories.find(name);
  if (it == factories.end()) return nullptr;
  return it->second();
}

}  // namespace Excel
}  // namespace OOXML
}  // namespace kyv

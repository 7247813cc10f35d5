// The built-in presentation table styles: each family's colour-function calls
// and body against the catalogue dump, the colour rules, and the registry.
#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "OOXML/Base/EnumValueTable.h"
#include "OOXML/ExcelTableStyles/PresetTableStyle.h"
#include "OOXML/PPTTableStyles/PresetTableStyle.h"
#include "OOXML/PPTTableStyles/PresetTableStyleClasses.h"

namespace kyv {
namespace OOXML {
namespace PPT {
namespace {

using ST::SchemeColorVal;

// Styles are held and passed as PresetTableStyle pointers, so destroying one through the base must
// reach the derived destructor.
static_assert(std::has_virtual_destructor_v<PresetTableStyle>);
static_assert(std::is_final_v<TableStyle_5C22544A_7EE6_4342_B048_85BDC9FD1C3A>);
static_assert(std::is_final_v<TableStyleBase_2D5ABB26_0587_4C30_8999_92F81FD0307C>);

// Indexed by the numeric value of SchemeColorVal with no bounds check, so the order must follow
// the enum and a new enumerator needs its name here.
const char* const kSchemeNames[] = {"bg1",     "tx1",     "bg2",     "tx2",   "accent1",  "accent2",
                                    "accent3", "accent4", "accent5", "accent6", "hlink", "folHlink",
                                    "phClr",   "dk1",     "lt1",     "dk2",   "lt2"};
// Indexed by the value of TableStyleElementType. The background comes second here, whereas
// BodyWords prints it last, so the two orders must not be mixed up.
const char* const kPartNames[] = {"wholeTbl", "tblBg",  "band1H", "band2H", "band1V", "band2V", "lastCol",
                                  "firstCol", "lastRow", "firstRow", "neCell", "nwCell", "seCell", "swCell"};
// Used in two ways: CallWords indexes it by the border enum's value, and BodyWords by the position
// in its own array of edges. Both orders have to stay the same as this one.
const char* const kEdgeNames[] = {"left", "right", "top", "bottom", "insideH", "insideV"};
// Indexed by the modifier kind stored in a fill. Slot 0 is an empty placeholder, so alpha is kind
// 1 and tint, the last entry, is kind 28.
const char* const kModifierNames[] = {"",       "alpha",  "alphaMod", "alphaOff", "blue",   "blueMod",
                                      "blueOff", "comp",  "gamma",    "gray",     "green",  "greenMod",
                                      "greenOff", "hue",  "hueMod",   "hueOff",   "inv",    "invGamma",
                                      "lum",     "lumMod", "lumOff",  "red",      "redMod", "redOff",
                                      "sat",     "satMod", "satOff",  "shade",    "tint"};

std::string Scheme(SchemeColorVal c) { return kSchemeNames[static_cast<UInt32>(c)]; }

// The first colour that is set wins, in the order scheme, sRGB, preset. Modifiers follow in stored
// order, so two fills with the same modifiers in a different order give different words. An
// accent1 fill with a tint of 20000 becomes "accent1 tint 20000".
std::string ColorWords(const FlowSolidFill& fill) {
  std::string text;
  if (fill.m_scheme_color) {
    text = Scheme(*fill.m_scheme_color);
  } else if (fill.m_srgb_color) {
    char hex[16];
    // Padded to eight digits, so the value 0xFF0000 prints as "00FF0000".
    std::snprintf(hex, sizeof hex, "%08X", static_cast<unsigned>(*fill.m_srgb_color));
    text = std::string("srgb ") + hex;
  } else if (fill.m_preset_color) {
    text = "preset " + std::string(EnumValueText(*fill.m_preset_color).text);
  } else {
    text = "no colour";
  }
  for (const auto& [kind, value] : fill.m_modifiers) {
    text += " " + std::string(kModifierNames[kind]) + " " + std::to_string(value);
  }
  return text;
}

// Without a precision, to_chars gives the shortest text that reads back as the same double and
// ignores the locale: 3.0 becomes "3" and 0.5 becomes "0.5". It adds no terminating null, hence
// the string built from the end pointer.
std::string Number(double value) {
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

std::string EdgeWords(const FlowThemeableLine& line) {
  if (line.m_line_reference) {
    const FlowLineReference& ref = *line.m_line_reference;
    return "ref " + std::to_string(ref.m_index.value_or(0)) + " " + ColorWords(*ref.m_line->m_solid_fill);
  }
  const FlowOutline& outline = *line.m_line;
  if (outline == FlowOutline()) return "empty";
  return "line " + Number(*outline.m_width) + "pt " + ColorWords(*outline.m_solid_fill) + " " +
         std::string(EnumValueText(*outline.m_compound).text);
}

// The parts of a body in body order, in the words of the catalogue dump.
std::vector<std::string> BodyWords(const FlowTableStyles& body) {
  // Holds pointers to the shared pointers, so the table copies no ownership. The background is
  // left out because it is not a FlowTableStyleItem; it is handled after the loop.
  const std::pair<const char*, const std::shared_ptr<FlowTableStyleItem>*> items[] = {
      {"wholeTbl", &body.m_whole_tbl}, {"band1H", &body.m_band1_h},   {"band2H", &body.m_band2_h},
      {"band1V", &body.m_band1_v},     {"band2V", &body.m_band2_v},   {"lastCol", &body.m_last_col},
      {"firstCol", &body.m_first_col}, {"lastRow", &body.m_last_row}, {"firstRow", &body.m_first_row},
      {"neCell", &body.m_ne_cell},     {"nwCell", &body.m_nw_cell},   {"seCell", &body.m_se_cell},
      {"swCell", &body.m_sw_cell},
  };
  std::vector<std::string> lines;
  for (const auto& [name, item] : items) {
    // A null part gives no line, while a part that exists but holds nothing still gives "part
    // band2H:", so the comparison tells the two apart.
    if (*item == nullptr) continue;
    std::vector<std::string> bits;
    if ((*item)->m_text_style) {
      const FlowTableTextStyle& text = *(*item)->m_text_style;
      std::vector<std::string> t;
      if (text.m_font_reference) {
        t.push_back("font " + std::string(EnumValueText(text.m_font_reference->m_index).text) + " " +
                    ColorWords(text.m_font_reference->m_color));
      }
      if (text.m_color) t.push_back("colour " + ColorWords(*text.m_color));
      // Bold that is unset and bold that is explicitly false both print nothing.
      if (text.m_bold.value_or(false)) t.push_back("bold");
      std::string joined;
      for (size_t i = 0; i < t.size(); ++i) joined += (i ? ", " : "") + t[i];
      bits.push_back("text(" + joined + ")");
    }
    if ((*item)->m_cell_style) {
      const FlowTableCellStyle& cell = *(*item)->m_cell_style;
      // Borders that exist with no edge set print as "borders()", unlike a cell style without
      // borders, which prints nothing for them.
      if (cell.m_borders) {
        // The positions here pick the names from kEdgeNames, so the sequence must match that
        // array.
        const std::optional<FlowThemeableLine>* edges[] = {&cell.m_borders->m_left,     &cell.m_borders->m_right,
                                                          &cell.m_borders->m_top,      &cell.m_borders->m_bottom,
                                                          &cell.m_borders->m_inside_h, &cell.m_borders->m_inside_v};
        std::string joined;
        for (int e = 0; e < 6; ++e) {
          if (!edges[e]->has_value()) continue;
          if (!joined.empty()) joined += ", ";
          joined += std::string(kEdgeNames[e]) + " " + EdgeWords(**edges[e]);
        }
        bits.push_back("borders(" + joined + ")");
      }
      if (cell.m_fill) {
        bits.push_back(cell.m_fill->m_solid_fill ? "fill(" + ColorWords(*cell.m_fill->m_solid_fill) + ")"
                                                 : "fill(empty)");
      }
      // Tested independently of the fill above, so a cell carrying both shows both.
      if (cell.m_fill_reference) {
        bits.push_back("fillref(" + std::to_string(cell.m_fill_reference->m_index.value_or(0)) + " " +
                       ColorWords(*cell.m_fill_reference->m_fill->m_solid_fill) + ")");
      }
    }
    std::string line = std::string("part ") + name + ":";
    // The first bit follows a space and later ones a semicolon, as in "part firstRow: text(bold);
    // fill(accent1)". The dump is matched as text, so spacing and punctuation count.
    for (size_t i = 0; i < bits.size(); ++i) line += (i ? "; " : " ") + bits[i];
    lines.push_back(line);
  }
  if (body.m_tbl_bg) {
    std::string line = "part tblBg:";
    std::vector<std::string> bits;
    if (body.m_tbl_bg->m_fill) {
      bits.push_back(body.m_tbl_bg->m_fill->m_solid_fill ? "fill(" + ColorWords(*body.m_tbl_bg->m_fill->m_solid_fill) + ")"
                                                         : "fill(empty)");
    }
    if (body.m_tbl_bg->m_fill_reference) {
      bits.push_back("fillref(" + std::to_string(body.m_tbl_bg->m_fill_reference->m_index.value_or(0)) + " " +
                     ColorWords(*body.m_tbl_bg->m_fill_reference->m_fill->m_solid_fill) + ")");
    }
    for (size_t i = 0; i < bits.size(); ++i) line += (i ? "; " : " ") + bits[i];
    lines.push_back(line);
  }
  return lines;
}

// One request made to the colour function while a body is built. The edge is empty when the colour
// is not for a border.
struct Call {
  TableStyleElementType part;
  std::optional<TableStyleTableCellBorderType> edge;
  SchemeColorVal color;
};

// A call for the top edge of the last row reads "call lastRow top dk1"; without an edge a dash
// takes its place, as in "call wholeTbl - dk1".
std::string CallWords(const Call& call) {
  return "call " + std::string(kPartNames[static_cast<UInt32>(call.part)]) + " " +
         (call.edge ? kEdgeNames[static_cast<UInt32>(*call.edge)] : "-") + " " + Scheme(call.color);
}

// Builds one family's body with any colour function, as its base does.
class FamilyProbe final : public PresetTableStyle {
 public:
  FamilyProbe(UInt32 family, const ColorFunction& color_function) { BuildFamily(family, color_function); }
  // The tests read only the body of a probe, so it needs no identifier.
  const char* GetName() const override { return ""; }
};

// The expected text for one family. Calls and parts are whole lines of the dump, prefix included,
// because CallWords and BodyWords produce that prefix too.
struct FamilyDump {
  std::string identifier;
  std::vector<std::string> calls;
  std::vector<std::string> parts;
};

// A family's position in the result is the number given to BuildFamily, so the order of families
// in the file matters. Lines with another prefix, and call or part lines ahead of the first
// family, are skipped. A file that cannot be opened gives an empty list, which the count check in
// the first test turns into a failure.
std::vector<FamilyDump> ReadFamilies() {
  std::ifstream in(std::string(KYV_TEST_DATA_DIR) + "/ooxml/preset-ppt-table-styles.txt");
  std::vector<FamilyDump> families;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("family ", 0) == 0) {
      // Drops the seven characters of "family ", leaving the bare identifier that the registry is
      // asked for.
      families.push_back({line.substr(7), {}, {}});
    } else if (line.rfind("call ", 0) == 0 && !families.empty()) {
      families.back().calls.push_back(line);
    } else if (line.rfind("part ", 0) == 0 && !families.empty()) {
      families.back().parts.push_back(line);
    }
  }
  return families;
}

// The catalogue lists the background right after the whole table where a
// family has one; the dump above puts it last.
std::vector<std::string> Sorted(std::vector<std::string> lines) {
  // Sorting a copy hides only the order; a missing, extra or repeated line still makes two lists
  // differ.
  std::sort(lines.begin(), lines.end());
  return lines;
}

TEST(PresetPPTTableStyleTest, EachFamilyCallsTheColourFunctionAndBuildsItsTable) {
  const std::vector<FamilyDump> families = ReadFamilies();
  ASSERT_EQ(families.size(), 15u);
  for (UInt32 f = 0; f < families.size(); ++f) {
    SCOPED_TRACE(families[f].identifier);
    std::vector<Call> calls;
    // Records each request and returns the colour unchanged, so the body shows the family's own
    // colours. It refers to the local list of calls, which therefore has to outlive the probe's
    // construction.
    const ColorFunction recorder = [&calls](TableStyleElementType part,
                                            std::optional<TableStyleTableCellBorderType> edge, SchemeColorVal c) {
      calls.push_back({part, edge, c});
      return c;
    };
    // The whole body is built inside this constructor, so the recorded calls can be read right
    // after it.
    const FamilyProbe probe(f, recorder);
    std::vector<std::string> call_words;
    for (const Call& call : calls) call_words.push_back(CallWords(call));
    // Compared without sorting: the sequence of calls is part of what is checked, unlike the
    // sequence of parts.
    EXPECT_EQ(call_words, families[f].calls);
    EXPECT_EQ(Sorted(BodyWords(*probe.GetData())), Sorted(families[f].parts));

    // The base built by its own default constructor holds the same body.
    const std::shared_ptr<PresetTableStyle> base = CreatePresetTableStyleByName(families[f].identifier);
    // Fatal, because the next line dereferences the pointer.
    ASSERT_NE(base, nullptr);
    EXPECT_EQ(BodyWords(*base->GetData()), BodyWords(*probe.GetData()));
  }
}

TEST(PresetPPTTableStyleTest, RegistryHoldsTheSeventyFourIdentifiers) {
  const auto& factories = PresetTableStyleFactories();
  EXPECT_EQ(factories.size(), 74u);
  for (const auto& [key, factory] : factories) {
    const std::shared_ptr<PresetTableStyle> style = factory();
    EXPECT_EQ(key, style->GetName());
    // Two braces around a GUID of 32 hex digits and 4 hyphens.
    EXPECT_EQ(key.size(), 38u);
    EXPECT_NE(style->GetData()->m_whole_tbl, nullptr) << key;
  }
  // Lookup is by exact text. Lower case, missing braces, a leading space, a name that is no GUID
  // and an empty name must each miss and give a null style instead of a default one.
  for (const char* name : {"{5c22544a-7ee6-4342-b048-85bdc9fd1c3a}", "5C22544A-7EE6-4342-B048-85BDC9FD1C3A",
                           " {5C22544A-7EE6-4342-B048-85BDC9FD1C3A}", "TableStyleMedium9", ""}) {
    EXPECT_EQ(factories.count(name), 0u) << name;
    EXPECT_EQ(CreatePresetTableStyleByName(name), nullptr) << name;
  }
  EXPECT_EQ(Excel::PresetTableStyleFactories().count("{5C22544A-7EE6-4342-B048-85BDC9FD1C3A}"), 0u);
  // With 74 presentation styles this pins the spreadsheet registry at 144, so adding a style to
  // either one means changing this sum.
  EXPECT_EQ(Excel::PresetTableStyleFactories().size() + factories.size(), 218u);
}

TEST(PresetPPTTableStyleTest, ColourRulesAndTheirScopes) {
  using P = TableStyleElementType;
  using E = TableStyleTableCellBorderType;
  // The cases below show the reach of each rule: this one replaces dk1 in the whole table, the
  // background and the last row's top edge alike, first_row acts on the first row, and rows on the
  // horizontal bands and the last row.
  const ColorReplacementRule every{14, SchemeColorVal::dk1, SchemeColorVal::accent1};
  const ColorReplacementRule first_row{9, SchemeColorVal::dk1, SchemeColorVal::accent2};
  const ColorReplacementRule rows{16, SchemeColorVal::dk1, SchemeColorVal::accent1};
  // Each row gives the three optional rules, the keep_top flag, the request and the wanted colour.
  // With rule 1 set the other two have no say: the first row gets accent1 even though first_row
  // offers accent2. With keep_top the last row's top edge stays dk1; without it the same request
  // gives accent1. A colour that no rule names, such as lt1, passes through unchanged.
  const struct {
    std::optional<ColorReplacementRule> r1, r2, r3;
    bool keep_top;
    P part;
    std::optional<E> edge;
    SchemeColorVal c, want;
  } cases[] = {
      {every, {}, {}, false, P::wholeTbl, {}, SchemeColorVal::dk1, SchemeColorVal::accent1},
      {every, {}, {}, false, P::tblBg, {}, SchemeColorVal::dk1, SchemeColorVal::accent1},
      {every, {}, {}, false, P::lastRow, E::top, SchemeColorVal::dk1, SchemeColorVal::accent1},
      {every, {}, {}, false, P::band1V, E::left, SchemeColorVal::lt1, SchemeColorVal::lt1},
      {every, first_row, rows, false, P::firstRow, {}, SchemeColorVal::dk1, SchemeColorVal::accent1},  // R1 alone
      {every, {}, {}, true, P::lastRow, E::top, SchemeColorVal::dk1, SchemeColorVal::dk1},
      {{}, first_row, rows, true, P::firstRow, {}, SchemeColorVal::dk1, SchemeColorVal::accent2},
      {{}, first_row, rows, true, P::firstRow, E::top, SchemeColorVal::dk1, SchemeColorVal::accent2},
      {{}, first_row, rows, true, P::band1H, {}, SchemeColorVal::dk1, SchemeColorVal::accent1},
      {{}, first_row, rows, true, P::band2H, {}, SchemeColorVal::dk1, SchemeColorVal::accent1},
      {{}, first_row, rows, true, P::lastRow, {}, SchemeColorVal::dk1, SchemeColorVal::accent1},
      {{}, first_row, rows, true, P::lastRow, E::bottom, SchemeColorVal::dk1, SchemeColorVal::accent1},
      {{}, first_row, rows, true, P::lastRow, E::top, SchemeColorVal::dk1, SchemeColorVal::dk1},
      {{}, first_row, rows, false, P::lastRow, E::top, SchemeColorVal::dk1, SchemeColorVal::accent1},
      {{}, first_row, rows, true, P::band1V, {}, SchemeColorVal::dk1, SchemeColorVal::dk1},
      {{}, first_row, rows, true, P::wholeTbl, {}, SchemeColorVal::dk1, SchemeColorVal::dk1},
      {{}, first_row, rows, true, P::firstCol, {}, SchemeColorVal::dk1, SchemeColorVal::dk1},
      {{}, first_row, rows, true, P::band1H, {}, SchemeColorVal::lt1, SchemeColorVal::lt1},
      {{}, {}, {}, false, P::firstRow, {}, SchemeColorVal::accent3, SchemeColorVal::accent3},
  };
  int n = 0;
  for (const auto& c : cases) {
    EXPECT_EQ(ReplaceSchemeColor(c.r1, c.r2, c.r3, c.keep_top, c.part, c.edge, c.c), c.want) << "case " << n;
    // Checks that the bound function gives the same answer as the direct call for the same rules.
    EXPECT_EQ(MakeColorFunction(c.r1, c.r2, c.r3, c.keep_top)(c.part, c.edge, c.c), c.want) << "case " << n;
    ++n;
  }
}

// A variant's body equals its family's body built with a function that
// replaces only its rule's colour.
TEST(PresetPPTTableStyleTest, SingleRuleVariantsChangeOnlyTheFamilyColour) {
  // Ignores part and edge, so the replacement holds throughout the body. Both colours are captured
  // by value because the returned function outlives this call.
  const auto replace = [](SchemeColorVal from, SchemeColorVal to) {
    return ColorFunction([from, to](TableStyleElementType, std::optional<TableStyleTableCellBorderType>,
                                    SchemeColorVal c) { return c == from ? to : c; });
  };
  const std::vector<FamilyDump> families = ReadFamilies();
  const auto family_of = [&families](const std::string& id) {
    for (UInt32 i = 0; i < families.size(); ++i) {
      if (families[i].identifier == id) return i;
    }
    // The suffix keeps both returns the same unsigned type, which the deduced return type of a
    // lambda requires.
    return 0u;
  };
  // Each row names a variant, the family it derives from and its one replacement. The first says
  // that building the 073A0DAA family with dk1 turned into accent1 must give the 5C22544A body.
  const struct {
    const char* variant;
    const char* base;
    SchemeColorVal from, to;
  } cases[] = {
      {"{5C22544A-7EE6-4342-B048-85BDC9FD1C3A}", "{073A0DAA-6AF3-43AB-8588-CEC1D06C72B9}", SchemeColorVal::dk1,
       SchemeColorVal::accent1},
      {"{93296810-A885-4BE3-A3E7-6D5BEEA58F35}", "{073A0DAA-6AF3-43AB-8588-CEC1D06C72B9}", SchemeColorVal::dk1,
       SchemeColorVal::accent6},
      {"{AF606853-7671-496A-8E4F-DF71F8EC918B}", "{125E5076-3810-47DD-B79F-674D7AD40C01}", SchemeColorVal::accent1,
       SchemeColorVal::accent6},
      {"{BC89EF96-8CEA-46FF-86C4-4CE0E7609802}", "{616DA210-FB5B-4158-B5E0-FEB733F419BA}", SchemeColorVal::tx1,
       SchemeColorVal::accent1},
      {"{638B1855-1B75-4FBE-930C-398BA8C253C6}", "{D113A9D2-9D6B-4929-AA2D-F23B5EE8CBE7}", SchemeColorVal::accent1,
       SchemeColorVal::accent6},
      {"{16D9F66E-5EB9-4882-86FB-DCBF35E3C3E4}", "{D7AC3CCA-C797-4891-BE02-D94E43425B78}", SchemeColorVal::dk1,
       SchemeColorVal::accent6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.variant);
    const std::shared_ptr<PresetTableStyle> variant = CreatePresetTableStyleByName(c.variant);
    ASSERT_NE(variant, nullptr);
    const FamilyProbe expected(family_of(c.base), replace(c.from, c.to));
    EXPECT_EQ(BodyWords(*variant->GetData()), BodyWords(*expected.GetData()));
    // Shows that the replaced colour really occurs in the family; otherwise the equality above
    // would hold even if the variant applied no rule.
    EXPECT_NE(BodyWords(*variant->GetData()), BodyWords(*CreatePresetTableStyleByName(c.base)->GetData()));
  }
}

// Each style mixes two accents: for the first id the header row is filled with accent2, and the
// first horizontal band and the last row with accent1.
TEST(PresetPPTTableStyleTest, RowPairVariantsPutTheEvenAccentInTheFirstRow) {
  const struct {
    const char* id;
    SchemeColorVal first, other;
  } cases[] = {
      {"{0660B408-B3CF-4A94-85FC-2B1E0A45F4A2}", SchemeColorVal::accent2, SchemeColorVal::accent1},
      {"{91EBBBCC-DAD2-459C-BE2E-F6DE35CF9A28}", SchemeColorVal::accent4, SchemeColorVal::accent3},
      {"{46F890A9-2807-4EBB-B81D-B2AA78EC7F39}", SchemeColorVal::accent6, SchemeColorVal::accent5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    const std::shared_ptr<PresetTableStyle> style = CreatePresetTableStyleByName(c.id);
    ASSERT_NE(style, nullptr);
    const FlowTableStyles& body = *style->GetData();
    // The colour is an optional compared with a plain value, so an unset colour fails the check.
    // The pointers and optionals leading to it are dereferenced unchecked and must be set.
    EXPECT_EQ(body.m_first_row->m_cell_style->m_fill->m_solid_fill->m_scheme_color, c.first);
    EXPECT_EQ(body.m_band1_h->m_cell_style->m_fill->m_solid_fill->m_scheme_color, c.other);
    EXPECT_EQ(body.m_last_row->m_cell_style->m_fill->m_solid_fill->m_scheme_color, c.other);
    // The last row's fill is replaced but its top edge is not, the same exception that keep_top
    // makes in the colour rules.
    EXPECT_EQ(body.m_last_row->m_cell_style->m_borders->m_top->m_line->m_solid_fill->m_scheme_color,
              SchemeColorVal::dk1);
    // wholeTbl and band1V are not row parts: they keep dk1.
    EXPECT_EQ(body.m_whole_tbl->m_cell_style->m_fill->m_solid_fill->m_scheme_color, SchemeColorVal::dk1);
    // A vertical band is outside the row rules, although band1H in the same style changes colour.
    EXPECT_EQ(body.m_band1_v->m_cell_style->m_fill->m_solid_fill->m_scheme_color, SchemeColorVal::dk1);
  }
}

// Looks up one identifier twice to show that each lookup builds its own body, so changing one
// style's parts cannot alter another's.
TEST(PresetPPTTableStyleTest, AbsentPartsAreNullAndConstructionsShareNothing) {
  const std::shared_ptr<PresetTableStyle> a = CreatePresetTableStyleByName("{073A0DAA-6AF3-43AB-8588-CEC1D06C72B9}");
  const std::shared_ptr<PresetTableStyle> b = CreatePresetTableStyleByName("{073A0DAA-6AF3-43AB-8588-CEC1D06C72B9}");
  const FlowTableStyles& body = *a->GetData();
  EXPECT_EQ(body.m_ne_cell, nullptr);
  EXPECT_EQ(body.m_tbl_bg, nullptr);
  ASSERT_NE(body.m_band2_h, nullptr);
  EXPECT_FALSE(body.m_band2_h->m_text_style.has_value());
  // An optional equals a plain value only when it is set, so this asks for borders that are
  // present and blank, not for absent ones.
  EXPECT_EQ(body.m_band2_h->m_cell_style->m_borders, FlowTableCellBorders());
  EXPECT_FALSE(body.m_band2_h->m_cell_style->m_fill.has_value());
  EXPECT_NE(a->GetData(), b->GetData());
  // Shared pointers compare by address, so this holds even though the contents are the same. It
  // also rules out two separate bodies that share their part objects.
  EXPECT_NE(a->GetData()->m_whole_tbl, b->GetData()->m_whole_tbl);
  const FlowSolidFill& fill = *body.m_whole_tbl->m_cell_style->m_fill->m_solid_fill;
  // The whole list is compared, so a second modifier would fail as well as a wrong tint.
  EXPECT_EQ(fill.m_modifiers, (std::vector<std::pair<UInt32, UInt32>>{{kModifierTint, 20000}}));
  EXPECT_EQ(EnumValueText(body.m_whole_tbl->m_text_style->m_font_reference->m_index).text, "minor");
  EXPECT_EQ(EnumValueText(*body.m_whole_tbl->m_text_style->m_font_reference->m_color.m_preset_color).text, "black");
  EXPECT_EQ(EnumValueText(*body.m_first_row->m_cell_style->m_borders->m_bottom->m_line->m_compound).text, "sng");
  EXPECT_EQ(body.m_first_row->m_cell_style->m_borders->m_bottom->m_line->m_width, 3.0);
}

}  // namespace
}  // namespace PPT
}  // namespace OOXML
}  // namespace kyv

// The built-in spreadsheet styles: every body against the catalogue dump, the
// registry's keys, the invariants every body keeps and the written spot values.
#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "OOXML/Base/EnumValueTable.h"
#include "OOXML/ExcelTableStyles/PresetTableStyle.h"
#include "OOXML/ExcelTableStyles/PresetTableStyleClasses.h"

namespace kyv {
namespace OOXML {
namespace Excel {
namespace {

// An element can hold a pointer into its own body's m_dxfs. A copied body would keep pointers into
// the source's formats, so bodies can only be moved.
static_assert(!std::is_copy_constructible_v<FlowPresetTableStyle>);
static_assert(std::is_nothrow_move_constructible_v<FlowPresetTableStyle>);
// Styles are handed round as PresetTableStyle, and deleting a derived object through a base
// pointer is undefined without a virtual destructor.
static_assert(std::has_virtual_destructor_v<PresetTableStyle>);
static_assert(std::is_final_v<TableStyleMedium9>);

// Word and Token go opposite ways between a numeric token and its text, so expected values can be
// written in the words of the dump.
std::string Word(UInt32 token) { return std::string(EnumValueText(token).text); }
UInt32 Token(const char* word) { return LookupEnumValue(word).id; }

std::string Number(double value) {
  char buffer[64];
  // Without a precision, to_chars writes the shortest text that reads back as the same double, so
  // 0.7999816888943144 keeps its digits and cannot pass for 0.8. That text fits easily in 64
  // bytes.
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  // to_chars writes no terminating zero, so the end has to come from result.ptr.
  return std::string(buffer, result.ptr);
}

std::string ColorText(const FlowColor& color) {
  // A colour without a theme prints "?" instead of failing on the empty optional.
  std::string text = "theme " + (color.m_theme ? std::to_string(*color.m_theme) : std::string("?"));
  // An absent tint prints nothing and a tint of zero prints "tint 0", so the dump keeps the two
  // apart.
  if (color.m_tint) text += " tint " + Number(*color.m_tint);
  return text;
}

// One line per style in the words of the catalogue dump.
std::string Dump(const PresetTableStyle& style) {
  const FlowPresetTableStyle& body = *style.GetData();
  // The name comes first and is followed by a space; the golden test cuts it off there to find the
  // style.
  std::string line = style.GetName();
  for (UInt32 i = 0; i < body.m_dxfs.Size(); ++i) {
    const FlowDifferentialFormat& format = body.m_dxfs[i];
    std::vector<std::string> bits;
    // Only the foreground colour is printed. The background is covered by the invariants test,
    // which requires it to equal the foreground. The pattern type is dereferenced, so a fill must
    // have one set.
    if (format.m_fill) bits.push_back(Word(*format.m_fill->m_pattern_type) == "solid"
                                          ? "fill solid " + ColorText(format.m_fill->m_fg_color)
                                          : "fill ?");
    if (format.m_font) {
      std::string font = "font";
      // Bold that is set to false prints like bold that is not set; the invariants test rules out
      // the first.
      if (format.m_font->m_run_properties.HasBold() && format.m_font->m_run_properties.m_bold) font += " bold";
      if (format.m_font->m_color) font += " " + ColorText(*format.m_font->m_color);
      bits.push_back(font);
    }
    // A border that is present but has no edges prints "border[]", which differs from having no
    // border. The headerRow and totalRow of PivotStyleMedium15 to 21 depend on that difference.
    if (format.m_border) {
      // The order of this list is part of the dump's text, so moving an entry would break the
      // comparison for every style with both edges. The pairs point at the optionals and copy no
      // edge.
      const std::pair<const char*, const std::optional<FlowBorderEdge>*> edges[] = {
          {"left", &format.m_border->m_left},         {"top", &format.m_border->m_top},
          {"right", &format.m_border->m_right},       {"bottom", &format.m_border->m_bottom},
          {"vertical", &format.m_border->m_vertical}, {"horizontal", &format.m_border->m_horizontal},
          {"diagonal", &format.m_border->m_diagonal},
      };
      std::string border = "border[";
      bool first = true;
      for (const auto& [name, edge] : edges) {
        if (!edge->has_value()) continue;
        if (!first) border += ", ";
        first = false;
        border += std::string(name) + " " + Word((*edge)->m_style) + " " + ColorText((*edge)->m_color);
      }
      bits.push_back(border + "]");
    }
    line += " | " + std::to_string(i) + ":";
    for (size_t b = 0; b < bits.size(); ++b) line += (b ? "; " : "") + bits[b];
  }
  // The catalogue lists elements in the order they are added, which takes the
  // formats from the last to the first.
  std::vector<std::pair<UInt32, UInt32>> elements;
  // The elements are keyed by type, which says nothing of the order they were added in. That order
  // is rebuilt from the format index, which therefore comes first in each pair and leads the sort.
  for (const auto& [type, element] : body.m_table_styles.m_styles[0].m_elements) {
    // An element without a format gets the largest index, so it sorts to the front and prints a
    // number that matches no format.
    elements.emplace_back(element.m_dxf ? element.m_dxf->first : 0xFFFFFFFFu, type);
  }
  // Sorting through reverse iterators leaves the vector in descending order: with seven formats
  // the element of format 6 is printed first and that of format 0 last.
  std::sort(elements.rbegin(), elements.rend());
  line += " | ";
  for (size_t i = 0; i < elements.size(); ++i) {
    line += (i ? ", " : "") + Word(elements[i].second) + "=" + std::to_string(elements[i].first);
  }
  return line;
}

std::vector<std::string> GoldenLines() {
  // A file that cannot be opened gives no lines and no error here; the caller has to check for an
  // empty result. The directory is a macro the build must define as a string.
  std::ifstream in(std::string(KYV_TEST_DATA_DIR) + "/ooxml/preset-table-styles.txt");
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

std::shared_ptr<PresetTableStyle> Make(const char* name) {
  std::shared_ptr<PresetTableStyle> style = CreatePresetTableStyleByName(name);
  // ADD_FAILURE records the failure but does not stop the test, so an unknown name still returns
  // null. A caller must check for that or pass a name it knows to be registered.
  if (style == nullptr) ADD_FAILURE() << name << " is not registered";
  return style;
}

// Goes from the element's word to its token, then to the element's format index and into m_dxfs.
// It uses the index and not the pointer beside it, which is null in a fresh body. The reference
// returned points into the style, so it is valid only while the caller keeps that style alive.
const FlowDifferentialFormat& Format(const PresetTableStyle& style, const char* element) {
  const FlowPresetTableStyle& body = *style.GetData();
  const auto& elements = body.m_table_styles.m_styles[0].m_elements;
  const auto it = elements.find(Token(element));
  // The order matters: the iterator may be dereferenced only after the comparison with end, and
  // the index read only once m_dxf is known to be set.
  if (it == elements.end() || !it->second.m_dxf || it->second.m_dxf->first >= body.m_dxfs.Size()) {
    ADD_FAILURE() << style.GetName() << " has no " << element;
    // A reference has to be returned even after the failure, so the first format stands in and the
    // test runs on.
    return body.m_dxfs[0];
  }
  return body.m_dxfs[it->second.m_dxf->first];
}

// With the default argument the tint stays unset, which compares unequal to a tint of 0.0.
FlowColor Theme(UInt32 theme, std::optional<double> tint = std::nullopt) {
  FlowColor color;
  color.m_theme = theme;
  color.m_tint = tint;
  return color;
}

// Width and tint stay unset, as the invariants test requires of the edges in every body.
FlowBorderEdge Edge(const char* style, UInt32 theme) {
  FlowBorderEdge edge;
  edge.m_style = Token(style);
  edge.m_color = Theme(theme);
  return edge;
}

TEST(PresetTableStyleTest, EveryBodyMatchesTheCatalogueDump) {
  const std::vector<std::string> golden = GoldenLines();
  // Without this stop a missing dump file would leave the loop below with nothing to compare.
  ASSERT_FALSE(golden.empty());
  // The loop finds names the registry lacks; the equal counts find styles the dump lacks.
  EXPECT_EQ(golden.size(), PresetTableStyleFactories().size());
  for (const std::string& line : golden) {
    // The line itself names the style to build, so the dump needs no fixed order.
    const std::string name = line.substr(0, line.find(' '));
    const std::shared_ptr<PresetTableStyle> style = Make(name.c_str());
    // Make has already recorded the failure, so the remaining lines can still be compared.
    if (style == nullptr) continue;
    EXPECT_EQ(Dump(*style), line);
  }
}

TEST(PresetTableStyleTest, EveryKeyBuildsItsOwnNamedStyle) {
  for (const auto& [key, factory] : PresetTableStyleFactories()) {
    const std::shared_ptr<PresetTableStyle> style = factory();
    ASSERT_NE(style, nullptr) << key;
    // Catches a factory registered under another style's name.
    EXPECT_EQ(key, style->GetName());
    const FlowPresetTableStyle& body = *style->GetData();
    // The two default names are the same in every body, whatever style it describes.
    EXPECT_EQ(body.m_table_styles.m_default_table_style, StringRef("TableStyleMedium9")) << key;
    EXPECT_EQ(body.m_table_styles.m_default_pivot_style, StringRef("PivotStyleLight16")) << key;
    // Stops here if the count is wrong, since the next line indexes the first style.
    ASSERT_EQ(body.m_table_styles.m_styles.Size(), 1u) << key;
    const FlowTableStyle& table = body.m_table_styles.m_styles[0];
    ASSERT_TRUE(table.m_name.has_value());
    // On two character pointers EXPECT_EQ compares addresses, so equal text in another buffer
    // would not pass.
    EXPECT_EQ(table.m_name->Data(), style->GetName()) << "the name is the literal GetName returns";
  }
}

TEST(PresetTableStyleTest, UnknownNamesAreNotFound) {
  // The names fail in different ways: a number past the end of its family or below 1, other letter
  // case, a space at either end, a leading zero, the empty name and an identifier in braces.
  // Lookup takes exact names only and trims or folds nothing.
  for (const char* name : {"TableStyleLight22", "TableStyleDark12", "PivotStyleDark29", "TableStyleMedium0",
                           "tablestylemedium9", "TABLESTYLEMEDIUM9", " TableStyleMedium9", "TableStyleMedium9 ",
                           "TableStyleMedium09", "", "{5C22544A-7EE6-4342-B048-85BDC9FD1C3A}"}) {
    EXPECT_EQ(PresetTableStyleFactories().count(name), 0u) << '"' << name << '"';
    // An unknown name gives null, not an exception or a default style.
    EXPECT_EQ(CreatePresetTableStyleByName(name), nullptr) << '"' << name << '"';
  }
}

// What every body keeps whatever its design: n elements over n formats taken
// from the last to the first, unresolved links, only solid fills with equal
// colours, fonts with bold and a colour only, edges without width.
TEST(PresetTableStyleTest, EveryBodyKeepsTheConstructionInvariants) {
  for (const auto& [key, factory] : PresetTableStyleFactories()) {
    SCOPED_TRACE(key);
    const std::shared_ptr<PresetTableStyle> style = factory();
    const FlowPresetTableStyle& body = *style->GetData();
    const FlowTableStyle& table = body.m_table_styles.m_styles[0];
    const UInt32 n = body.m_dxfs.Size();
    EXPECT_GE(n, 7u);
    EXPECT_LE(n, 13u);
    EXPECT_EQ(table.m_elements.size(), n);
    // There are as many elements as formats, each index is below n and none may come twice, so
    // together the checks show that every format belongs to exactly one element.
    std::vector<bool> used(n, false);
    for (const auto& [type, element] : table.m_elements) {
      ASSERT_TRUE(element.m_type.has_value());
      // The type is stored twice, as the key and inside the element, and the two must agree.
      EXPECT_EQ(*element.m_type, type);
      EXPECT_FALSE(Word(type).empty());
      EXPECT_FALSE(element.m_size.has_value());
      ASSERT_TRUE(element.m_dxf.has_value());
      // A fresh body links by index alone; the pointer stays null until something resolves it, as
      // the move test below does by hand.
      EXPECT_EQ(element.m_dxf->second, nullptr);
      // This has to be an ASSERT, because the index goes straight into the vector of flags.
      ASSERT_LT(element.m_dxf->first, n);
      EXPECT_FALSE(used[element.m_dxf->first]) << "each format is used once";
      used[element.m_dxf->first] = true;
    }
    for (const FlowDifferentialFormat& format : body.m_dxfs) {
      // A format with no fill, font or border would have no effect, so at least one must be
      // present.
      EXPECT_TRUE(format.m_fill || format.m_font || format.m_border);
      EXPECT_EQ(format.m_number_format_code, "General");
      if (format.m_fill) {
        EXPECT_EQ(Word(format.m_fill->m_pattern_type.value_or(0)), "solid");
        // Dump does not print the background, so this is where a differing one would show.
        EXPECT_EQ(format.m_fill->m_fg_color, format.m_fill->m_bg_color);
        EXPECT_TRUE(format.m_fill->m_fg_color.m_theme.has_value());
        EXPECT_FALSE(format.m_fill->m_gradient.has_value());
        EXPECT_FALSE(format.m_fill->m_differential);
      }
      if (format.m_font) {
        const FlowRunProperties& run = format.m_font->m_run_properties;
        // Masking out the bold bit must leave zero: no other run property in this mask may be
        // marked as set.
        EXPECT_EQ(run.m_set_mask_a & ~FlowRunProperties::kSetBold, 0u);
        EXPECT_EQ(run.m_set_mask_b, 0u);
        // Bold is either set and true or not set at all, which is why other tests may read m_bold
        // alone.
        EXPECT_EQ(run.HasBold(), run.m_bold);
        EXPECT_FALSE(format.m_font->m_scheme.has_value());
        if (format.m_font->m_color) {
          EXPECT_FALSE(format.m_font->m_color->m_tint.has_value());
        }
      }
      if (format.m_border) {
        EXPECT_FALSE(format.m_border->m_diagonal.has_value());
        EXPECT_EQ(format.m_border->m_diagonal_flags, 0u);
        // The diagonal is checked above and left out here. The list holds pointers to the
        // optionals, so an absent edge is skipped before it is dereferenced.
        for (const auto* edge : {&format.m_border->m_left, &format.m_border->m_top, &format.m_border->m_right,
                                 &format.m_border->m_bottom, &format.m_border->m_vertical,
                                 &format.m_border->m_horizontal}) {
          if (!edge->has_value()) continue;
          EXPECT_FALSE((*edge)->m_width.has_value());
          EXPECT_NE((*edge)->m_style, 0u);
          EXPECT_FALSE((*edge)->m_color.m_tint.has_value());
        }
      }
    }
  }
}

TEST(PresetTableStyleTest, TwoConstructionsShareNothing) {
  const std::shared_ptr<PresetTableStyle> a = Make("TableStyleMedium9");
  const std::shared_ptr<PresetTableStyle> b = Make("TableStyleMedium9");
  // Separate bodies are not enough, as two bodies could still share one array of formats; the next
  // line checks the arrays too.
  ASSERT_NE(a->GetData(), b->GetData());
  EXPECT_NE(a->GetData()->m_dxfs.Data(), b->GetData()->m_dxfs.Data());
  // Writing a resolved colour into one style must not show in another built from the same name.
  // The first format of TableStyleMedium9 must have a fill for this line to be valid.
  a->GetData()->m_dxfs[0].m_fill->m_fg_color.m_resolved = 0xFF00FF00u;
  EXPECT_FALSE(b->GetData()->m_dxfs[0].m_fill->m_fg_color.m_resolved.has_value());
}

TEST(PresetTableStyleTest, MovingABodyKeepsResolvedLinksValid) {
  const std::shared_ptr<PresetTableStyle> style = Make("TableStyleLight1");
  FlowPresetTableStyle& body = *style->GetData();
  for (auto& [type, element] : body.m_table_styles.m_styles[0].m_elements) {
    // Resolves the links by hand, since the factories leave them null. They now point at formats
    // inside this body's own array.
    element.m_dxf->second = &body.m_dxfs[element.m_dxf->first];
  }
  // The links survive only if the move takes over the array's storage. Moving the formats one by
  // one into a new array would leave every pointer at an old address. The style's body is moved
  // from here on and is not read again.
  const FlowPresetTableStyle moved = std::move(body);
  for (const auto& [type, element] : moved.m_table_styles.m_styles[0].m_elements) {
    EXPECT_EQ(element.m_dxf->second, &moved.m_dxfs[element.m_dxf->first]);
  }
}

// The expected values stand in the test itself, so they do not follow a change made to the dump
// file.
TEST(PresetTableStyleTest, TableStyleMedium9HeaderAndWholeTable) {
  const std::shared_ptr<PresetTableStyle> style = Make("TableStyleMedium9");
  ASSERT_EQ(style->GetData()->m_dxfs.Size(), 7u);
  const FlowDifferentialFormat& header = Format(*style, "headerRow");
  // The optionals are dereferenced below, so all three have to be present before going on.
  ASSERT_TRUE(header.m_fill && header.m_font && header.m_border);
  EXPECT_EQ(header.m_fill->m_fg_color, Theme(4));
  EXPECT_TRUE(header.m_font->m_run_properties.m_bold);
  EXPECT_EQ(header.m_font->m_color, Theme(0));
  EXPECT_EQ(header.m_border->m_bottom, Edge("thick", 0));
  EXPECT_FALSE(header.m_border->m_top || header.m_border->m_left || header.m_border->m_horizontal);

  const FlowDifferentialFormat& whole = Format(*style, "wholeTable");
  ASSERT_TRUE(whole.m_fill && whole.m_font && whole.m_border);
  // The comparison is exact. A tint rounded to 0.8 would be close enough to look the same but must
  // fail, as the next line spells out.
  EXPECT_EQ(whole.m_fill->m_fg_color.m_tint, 0.7999816888943144);
  EXPECT_NE(whole.m_fill->m_fg_color.m_tint, 0.8);
  EXPECT_EQ(whole.m_fill->m_bg_color, Theme(4, 0.7999816888943144));
  // Asks whether bold is set at all, not whether it is false.
  EXPECT_FALSE(whole.m_font->m_run_properties.HasBold());
  EXPECT_EQ(whole.m_font->m_color, Theme(1));
  EXPECT_EQ(whole.m_border->m_horizontal, Edge("thin", 0));
  EXPECT_EQ(whole.m_border->m_vertical, Edge("thin", 0));
  EXPECT_FALSE(whole.m_border->m_top || whole.m_border->m_bottom || whole.m_border->m_left ||
               whole.m_border->m_right);
}

TEST(PresetTableStyleTest, PivotStyleLight16HasElevenFormatsAndNoWholeTable) {
  const std::shared_ptr<PresetTableStyle> style = Make("PivotStyleLight16");
  const FlowPresetTableStyle& body = *style->GetData();
  ASSERT_EQ(body.m_dxfs.Size(), 11u);
  const auto& elements = body.m_table_styles.m_styles[0].m_elements;
  // Code that looks up wholeTable must be ready for a style that does not have it.
  EXPECT_EQ(elements.count(Token("wholeTable")), 0u);
  EXPECT_EQ(elements.at(Token("pageFieldValues")).m_dxf->first, 0u);
  // The header row holds the last of the eleven formats. As elements are added from the last
  // format to the first, it is added first and pageFieldValues last.
  EXPECT_EQ(elements.at(Token("headerRow")).m_dxf->first, 10u);
  const FlowDifferentialFormat& header = Format(*style, "headerRow");
  EXPECT_EQ(header.m_fill->m_fg_color, Theme(4, 0.7999816888943144));
  EXPECT_TRUE(header.m_font->m_run_properties.m_bold);
  EXPECT_EQ(header.m_font->m_color, Theme(1));
  EXPECT_EQ(header.m_border->m_bottom, Edge("thin", 4));
}

TEST(PresetTableStyleTest, Dark1AgainstDark2KeepsNoTintApartFromTintZero) {
  const std::shared_ptr<PresetTableStyle> dark1 = Make("TableStyleDark1");
  const std::shared_ptr<PresetTableStyle> dark2 = Make("TableStyleDark2");
  EXPECT_EQ(Format(*dark1, "wholeTable").m_fill->m_fg_color, Theme(1, 0.4499954222235786));
  // Takes a copy of the colour, so the checks below do not depend on a reference into the style.
  const FlowColor whole2 = Format(*dark2, "wholeTable").m_fill->m_fg_color;
  EXPECT_EQ(whole2, Theme(4));
  EXPECT_FALSE(whole2.m_tint.has_value());
  // An absent tint and a tint of 0.0 would give the same colour on screen but are different
  // values, and only the first matches the catalogue.
  EXPECT_NE(whole2, Theme(4, 0.0));
  const FlowDifferentialFormat& total2 = Format(*dark2, "totalRow");
  // A negative tint darkens the theme colour and a positive one lightens it.
  EXPECT_EQ(total2.m_fill->m_fg_color, Theme(4, -0.499984740745262));
  EXPECT_EQ(total2.m_border->m_top, Edge("medium", 0));
  EXPECT_FALSE(total2.m_border->m_bottom.has_value());
  const FlowDifferentialFormat& header1 = Format(*dark1, "headerRow");
  EXPECT_EQ(header1.m_fill->m_fg_color, Theme(1));
  EXPECT_EQ(header1.m_border->m_bottom, Edge("medium", 0));
}

TEST(PresetTableStyleTest, Medium15TakesTheSixEdgeBorderAndItsSiblingsTwo) {
  // The border is copied because the style returned by Make lives only to the end of this
  // statement; a reference would dangle on the next line.
  const FlowBorder w6 = *Format(*Make("TableStyleMedium15"), "wholeTable").m_border;
  EXPECT_EQ(w6.m_top, Edge("medium", 1));
  EXPECT_EQ(w6.m_bottom, Edge("medium", 1));
  EXPECT_EQ(w6.m_left, Edge("thin", 1));
  EXPECT_EQ(w6.m_right, Edge("thin", 1));
  EXPECT_EQ(w6.m_vertical, Edge("thin", 1));
  EXPECT_EQ(w6.m_horizontal, Edge("thin", 1));
  for (const char* name : {"TableStyleMedium16", "TableStyleMedium21"}) {
    const FlowBorder w2 = *Format(*Make(name), "wholeTable").m_border;
    EXPECT_EQ(w2.m_top, Edge("medium", 1)) << name;
    EXPECT_EQ(w2.m_bottom, Edge("medium", 1)) << name;
    // These two have only the top and bottom lines, so any of the other four edges is a failure.
    EXPECT_FALSE(w2.m_left || w2.m_right || w2.m_vertical || w2.m_horizontal) << name;
  }
}

TEST(PresetTableStyleTest, PivotStyleMedium8HasMediumColumnStripes) {
  // Medium8 and Medium9 differ in both width and theme: medium lines of theme 0 against thin lines
  // of theme 4.
  const FlowBorder stripe8 = *Format(*Make("PivotStyleMedium8"), "firstColumnStripe").m_border;
  EXPECT_EQ(stripe8.m_left, Edge("medium", 0));
  EXPECT_EQ(stripe8.m_right, Edge("medium", 0));
  const FlowBorder stripe9 = *Format(*Make("PivotStyleMedium9"), "firstColumnStripe").m_border;
  EXPECT_EQ(stripe9.m_left, Edge("thin", 4));
  EXPECT_EQ(stripe9.m_right, Edge("thin", 4));
  EXPECT_EQ(Format(*Make("PivotStyleMedium8"), "headerRow").m_fill->m_fg_color, Theme(1, 0.499984740745262));
  EXPECT_EQ(Format(*Make("PivotStyleMedium9"), "headerRow").m_fill->m_fg_color, Theme(4));
}

TEST(PresetTableStyleTest, PivotMedium15To21KeepPresentBordersWithoutEdges) {
  for (int n = 15; n <= 21; ++n) {
    const std::string name = "PivotStyleMedium" + std::to_string(n);
    const std::shared_ptr<PresetTableStyle> style = Make(name.c_str());
    for (const char* element : {"headerRow", "totalRow"}) {
      const FlowDifferentialFormat& format = Format(*style, element);
      // The border must be present yet equal to a default one. Dropping it as empty would change
      // the dump from "border[]" to no border at all.
      ASSERT_TRUE(format.m_border.has_value()) << name << " " << element;
      EXPECT_EQ(*format.m_border, FlowBorder()) << name << " " << element;
      EXPECT_EQ(format.m_fill->m_fg_color, Theme(1));
      EXPECT_FALSE(format.m_font->m_run_properties.HasBold());
    }
  }
}

TEST(PresetTableStyleTest, LightStylesFollowTheirDesigns) {
  const std::shared_ptr<PresetTableStyle> light1 = Make("TableStyleLight1");
  ASSERT_EQ(light1->GetData()->m_dxfs.Size(), 7u);
  const FlowDifferentialFormat& header = Format(*light1, "headerRow");
  // The header of this style is marked by a bold line below it or its font, never by a fill,
  // unlike that of TableStyleLight9 further down.
  EXPECT_FALSE(header.m_fill.has_value());
  EXPECT_EQ(header.m_border->m_bottom, Edge("thin", 1));
  EXPECT_EQ(Format(*light1, "firstRowStripe").m_fill->m_fg_color, Theme(0, -0.1499984740745262));
  // Only the first stripe has a format; the second has no element at all, not an empty one.
  EXPECT_EQ(light1->GetData()->m_table_styles.m_styles[0].m_elements.count(Token("secondRowStripe")), 0u);

  const std::shared_ptr<PresetTableStyle> light9 = Make("TableStyleLight9");
  ASSERT_EQ(light9->GetData()->m_dxfs.Size(), 9u);
  EXPECT_EQ(Format(*light9, "headerRow").m_fill->m_fg_color, Theme(4));
  EXPECT_EQ(Format(*light9, "headerRow").m_font->m_color, Theme(0));
  EXPECT_EQ(Format(*light9, "totalRow").m_border->m_top, Edge("double", 4));
  const FlowBorder whole = *Format(*light9, "wholeTable").m_border;
  EXPECT_TRUE(whole.m_left && whole.m_top && whole.m_right && whole.m_bottom);
  // The whole table gets an outline on four sides and no inner lines.
  EXPECT_FALSE(whole.m_vertical || whole.m_horizontal);
}


TEST(PresetTableStyleTest, RegistryHoldsEveryBuiltInName) {
  const auto& factories = PresetTableStyleFactories();
  // The families below add up to this number: 21 + 28 + 11 + 28 + 28 + 28 = 144. With each of
  // those names found once, an equal size leaves no room for an extra name.
  EXPECT_EQ(factories.size(), 144u);
  const struct {
    const char* family;
    int last;
  } families[] = {{"TableStyleLight", 21}, {"TableStyleMedium", 28}, {"TableStyleDark", 11},
                  {"PivotStyleLight", 28}, {"PivotStyleMedium", 28}, {"PivotStyleDark", 28}};
  for (const auto& family : families) {
    for (int n = 1; n <= family.last; ++n) {
      const std::string name = family.family + std::to_string(n);
      EXPECT_EQ(factories.count(name), 1u) << name;
    }
  }
}

TEST(PresetTableStyleTest, LightPivotStylesTwoEightAndNine) {
  const std::shared_ptr<PresetTableStyle> light2 = Make("PivotStyleLight2");
  // The same two elements are bold in PivotStyleLight3, so the missing bold belongs to Light2 and
  // not to the whole family.
  for (const char* element : {"secondRowSubheading", "secondSubtotalRow"}) {
    const FlowFont font = *Format(*light2, element).m_font;
    EXPECT_FALSE(font.m_run_properties.HasBold()) << element;
    EXPECT_EQ(font.m_color, Theme(4)) << element;
    EXPECT_TRUE(Format(*Make("PivotStyleLight3"), element).m_font->m_run_properties.m_bold) << element;
  }
  const std::shared_ptr<PresetTableStyle> light8 = Make("PivotStyleLight8");
  const std::shared_ptr<PresetTableStyle> light9 = Make("PivotStyleLight9");
  const auto& elements8 = light8->GetData()->m_table_styles.m_styles[0].m_elements;
  const auto& elements9 = light9->GetData()->m_table_styles.m_styles[0].m_elements;
  EXPECT_EQ(light8->GetData()->m_dxfs.Size(), 11u);
  EXPECT_EQ(light9->GetData()->m_dxfs.Size(), 12u);
  EXPECT_EQ(elements8.count(Token("thirdColumnSubheading")), 0u);
  // This is the one format Light9 has beyond Light8. It sits at index 2 and pushes up the formats
  // that follow it.
  EXPECT_EQ(elements9.at(Token("thirdColumnSubheading")).m_dxf->first, 2u);
  for (const char* element : {"secondColumnSubheading", "secondSubtotalRow", "firstSubtotalRow", "firstColumnStripe",
                              "firstRowStripe", "firstColumn", "totalRow", "headerRow", "wholeTable"}) {
    // An element at index 2 in Light8 is therefore at 3 in Light9, and so on up to the last
    // format, at 10 in one and 11 in the other.
    EXPECT_EQ(elements9.at(Token(element)).m_dxf->first, elements8.at(Token(element)).m_dxf->first + 1) << element;
  }
  const FlowBorder header9 = *Format(*light9, "headerRow").m_border;
  EXPECT_EQ(header9.m_left, Edge("medium", 4));
  EXPECT_EQ(header9.m_horizontal, Edge("thin", 0));
  EXPECT_FALSE(Format(*light9, "totalRow").m_border->m_horizontal.has_value());
}

TEST(PresetTableStyleTest, PivotStyleDark15AddsAnAccentBottomEdge) {
  const std::shared_ptr<PresetTableStyle> dark15 = Make("PivotStyleDark15");
  const std::shared_ptr<PresetTableStyle> dark16 = Make("PivotStyleDark16");
  const FlowDifferentialFormat& sub15 = Format(*dark15, "firstRowSubheading");
  ASSERT_TRUE(sub15.m_border.has_value());
  // Comparing the whole border also proves that no edge but the bottom one is set.
  EXPECT_EQ(*sub15.m_border, [] {
    FlowBorder border;
    border.m_bottom = Edge("thin", 4);
    return border;
  }());
  EXPECT_EQ(sub15.m_fill->m_fg_color, Theme(1, 0.499984740745262));
  const FlowDifferentialFormat& sub16 = Format(*dark16, "firstRowSubheading");
  // Here the border is absent altogether, not present without edges.
  EXPECT_FALSE(sub16.m_border.has_value());
  EXPECT_EQ(sub16.m_fill->m_fg_color, Theme(4, -0.249977111117893));
  EXPECT_EQ(Format(*dark16, "wholeTable").m_fill->m_fg_color, Theme(4));
}

void Retheme(FlowColor& color, UInt32 from, UInt32 to) {
  // Only the theme number changes and a tint stays as it is. An unset theme never equals from, so
  // it stays unset.
  if (color.m_theme == from) color.m_theme = to;
}

// The formats of name with every theme from turned into to.
std::vector<FlowDifferentialFormat> RethemedFormats(const char* name, UInt32 from, UInt32 to) {
  std::vector<FlowDifferentialFormat> formats;
  // The style has to be held in a variable, since the loop below walks formats that it owns.
  const std::shared_ptr<PresetTableStyle> style = Make(name);
  // Each format is taken by value, so the changes below go into the copy and leave the style as
  // built.
  for (FlowDifferentialFormat format : style->GetData()->m_dxfs) {
    if (format.m_fill) {
      Retheme(format.m_fill->m_fg_color, from, to);
      // Foreground and background start out equal, so changing only one would make the comparison
      // fail.
      Retheme(format.m_fill->m_bg_color, from, to);
    }
    if (format.m_font && format.m_font->m_color) Retheme(*format.m_font->m_color, from, to);
    if (format.m_border) {
      // Pointers are needed to change the edges in place. The diagonal is left out because no body
      // has one.
      for (auto* edge : {&format.m_border->m_left, &format.m_border->m_top, &format.m_border->m_right,
                         &format.m_border->m_bottom, &format.m_border->m_vertical, &format.m_border->m_horizontal}) {
        if (edge->has_value()) Retheme((*edge)->m_color, from, to);
      }
    }
    formats.push_back(format);
  }
  return formats;
}

// Lists which format each element uses. Equal formats alone would not show two elements with their
// formats swapped.
std::vector<std::pair<UInt32, UInt32>> ElementDxfs(const char* name) {
  std::vector<std::pair<UInt32, UInt32>> out;
  const std::shared_ptr<PresetTableStyle> style = Make(name);
  for (const auto& [type, element] : style->GetData()->m_table_styles.m_styles[0].m_elements) {
    out.emplace_back(type, element.m_dxf->first);
  }
  return out;
}

// Members of one layout differ only in the member's theme, also where the two
// members are written in different documents (Light9 beside Light10 to 14,
// Light28 beside Light23 to 27).
TEST(PresetTableStyleTest, LayoutMembersDifferOnlyInTheirTheme) {
  // Each row gives two styles and the theme that marks each of them. For the first row, every
  // theme 4 in PivotStyleLight9 becomes 5 and the result must equal PivotStyleLight10; shared
  // themes such as 0 and 1 have to match as they stand.
  const struct {
    const char* a;
    const char* b;
    UInt32 theme_a, theme_b;
  } cases[] = {
      {"PivotStyleLight9", "PivotStyleLight10", 4, 5},   {"PivotStyleLight10", "PivotStyleLight14", 5, 9},
      {"PivotStyleLight23", "PivotStyleLight26", 4, 7},  {"PivotStyleLight27", "PivotStyleLight28", 8, 9},
      {"PivotStyleDark9", "PivotStyleDark14", 4, 9},     {"TableStyleMedium2", "TableStyleMedium7", 4, 9},
      {"PivotStyleMedium2", "PivotStyleMedium4", 4, 6},  {"PivotStyleDark23", "PivotStyleDark28", 4, 9},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " " + c.b);
    // The second call turns theme_b into itself, which changes nothing and just returns that
    // style's formats as a list of the same type.
    EXPECT_EQ(RethemedFormats(c.a, c.theme_a, c.theme_b), RethemedFormats(c.b, c.theme_b, c.theme_b));
    EXPECT_EQ(ElementDxfs(c.a), ElementDxfs(c.b));
  }
}

TEST(PresetTableStyleTest, SecondCatalogueDepartures) {
  // Light28: no bold anywhere, every font sets its colour alone.
  const std::shared_ptr<PresetTableStyle> light28 = Make("PivotStyleLight28");
  for (const FlowDifferentialFormat& format : light28->GetData()->m_dxfs) {
    // Formats without a font are passed over, so the checks hold for every font there is.
    if (!format.m_font) continue;
    EXPECT_FALSE(format.m_font->m_run_properties.HasBold());
    EXPECT_EQ(format.m_font->m_color, Theme(9));
  }
  // Medium1: the two colour slots differ.
  const std::shared_ptr<PresetTableStyle> medium1 = Make("PivotStyleMedium1");
  // The inner line uses theme 0 in the body of the table but theme 1 in the header, so one shared
  // colour for both would fail here.
  EXPECT_EQ(Format(*medium1, "wholeTable").m_border->m_horizontal, Edge("thin", 0));
  EXPECT_EQ(Format(*medium1, "headerRow").m_border->m_horizontal, Edge("thin", 1));
  EXPECT_EQ(Format(*medium1, "totalRow").m_border->m_top, Edge("double", 1));
  // Dark22 has a table of its own.
  const std::shared_ptr<PresetTableStyle> dark22 = Make("PivotStyleDark22");
  EXPECT_EQ(Format(*dark22, "wholeTable").m_fill->m_fg_color, Theme(0, -0.499984740745262));
  EXPECT_EQ(Format(*dark22, "secondSubtotalRow").m_font->m_color, Theme(1));
  EXPECT_TRUE(Format(*dark22, "firstSubtotalRow").m_font->m_run_properties.m_bold);
  // The neighbouring style leaves bold unset on the same element, which shows that the formats of
  // Dark22 cannot be derived from those of Dark23 by a change of theme.
  EXPECT_FALSE(Format(*Make("PivotStyleDark23"), "firstSubtotalRow").m_font->m_run_properties.HasBold());
  // Light1's departures: grey stripes with theme-0 edges, a theme-0 inner line.
  const std::shared_ptr<PresetTableStyle> light1 = Make("PivotStyleLight1");
  const FlowDifferentialFormat& stripe = Format(*light1, "firstColumnStripe");
  EXPECT_EQ(stripe.m_fill->m_fg_color, Theme(0, -0.1499984740745262));
  // The line between the stripe's columns takes theme 0, while the top of the header below takes
  // theme 1.
  EXPECT_EQ(stripe.m_border->m_vertical, Edge("thin", 0));
  EXPECT_EQ(Format(*light1, "wholeTable").m_border->m_horizontal, Edge("thin", 0));
  EXPECT_EQ(Format(*light1, "headerRow").m_border->m_top, Edge("thin", 1));
}

}  // namespace
}  // namespace Excel
}  // namespace OOXML
}  // namespace kyv

// DrawingML colour and picture-fill readers, spreadsheet cell overflow and
// Word formula fields.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Layout/FlowDocument/SimpleConditionMarker.h"
#include "OOXML/Common/DrawingMLColorReaders.h"
#include "OOXML/Common/FormulaFields.h"
#include "OOXML/Common/SheetCellOverflow.h"
#include "OOXML/schema/SchemaIds.h"
#include "WordTestKit.h"

namespace kyv {
namespace OOXML {
namespace {

using namespace wordkit;

// Puts the DrawingML namespace declaration straight after the element name, which ends at the
// first space, slash or closing bracket: "<a:inv/>" is split before its slash. Child elements
// inherit the prefix. The string must contain one of those characters, as substr throws when none
// is found.
std::string A(const std::string& element) {
  const size_t end = element.find_first_of(" />");
  return element.substr(0, end) + " xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\"" +
         element.substr(end);
}

ColorModifier Modifier(const std::string& xml) {
  Part part(A(xml));
  return ReadColorModifier(part.Document());
}

TEST(DrawingMLColors, ColorTransformsBecomeModifiers) {
  // Each expected pair is a modifier number and its value; {0, 0} stands for an element that
  // yields no modifier. lumMod reads "75%" and "75000" alike, while tint takes only the plain
  // number here. inv needs no val, but hue without one, or alpha with an unreadable one, gives {0,
  // 0}.
  const std::pair<const char*, ColorModifier> cases[] = {
      {"<a:lumMod val=\"75000\"/>", {19, 75000}}, {"<a:lumMod val=\"75%\"/>", {19, 75000}},
      {"<a:tint val=\"50%\"/>", {0, 0}},          {"<a:tint val=\"40000\"/>", {28, 40000}},
      {"<a:inv/>", {16, 0}},                      {"<a:hue/>", {0, 0}},
      {"<a:hue val=\"600000\"/>", {13, 600000}},   {"<a:alpha val=\"x\"/>", {0, 0}},
      {"<a:srgbClr val=\"FF0000\"/>", {0, 0}},
  };
  for (const auto& [xml, expected] : cases) EXPECT_EQ(Modifier(xml), expected) << xml;
}

TEST(DrawingMLColors, ScRgbComponentsAreHeldInRange) {
  // Components are in thousandths of a percent, and the result is ARGB with full alpha. Half of
  // 255 is 127.5, which is cut to 7F and not rounded up. A missing component counts as zero, so g
  // alone gives pure green.
  const std::pair<const char*, UInt32> cases[] = {
      {"<a:scrgbClr r=\"100000\" g=\"50000\" b=\"0\"/>", 0xFFFF7F00},
      {"<a:scrgbClr g=\"100000\"/>", 0xFF00FF00},
      // Beyond 100 % and below 0 % are held at the ends, not wrapped.
      {"<a:scrgbClr r=\"150000\" g=\"-20000\" b=\"101000\"/>", 0xFFFF00FF},
  };
  for (const auto& [xml, argb] : cases) {
    Part part(A(xml));
    FlowSolidFill fill;
    ReadScRgbColor(fill, part.Document());
    EXPECT_EQ(fill.m_srgb_color, argb) << xml;
  }
  // Child transforms are collected as modifiers, and an unknown child is skipped without stopping
  // the read, so one entry remains.
  Part with(A("<a:scrgbClr r=\"0\" g=\"0\" b=\"0\"><a:lumMod val=\"50000\"/><a:bogus/></a:scrgbClr>"));
  FlowSolidFill fill;
  ReadScRgbColor(fill, with.Document());
  ASSERT_EQ(fill.m_modifiers.size(), 1u);
  EXPECT_EQ(fill.m_modifiers[0], (std::pair<UInt32, UInt32>{19, 50000}));
}

TEST(DrawingMLColors, SeriesVariationsAndPictureFills) {
  const auto mods = [](UInt32 index) {
    FlowSolidFill fill;
    ApplySeriesColorVariation(fill, index);
    return fill.m_modifiers;
  };
  using Mods = std::vector<std::pair<UInt32, UInt32>>;
  // Index 5 leaves the fill unmodified, 6 adds one modifier, 13 adds two in this order, and 54 is
  // unmodified again.
  EXPECT_EQ(mods(5), Mods{});
  EXPECT_EQ(mods(6), (Mods{{19, 60000}}));
  EXPECT_EQ(mods(13), (Mods{{19, 80000}, {20, 20000}}));
  EXPECT_EQ(mods(54), Mods{});

  // The rectangle starts with distinct values to show what the reader touches. An absent attribute
  // keeps the old value, so top stays 2; a present but unreadable one overwrites it with 0, so
  // right does not stay 3.
  RelativeRect rect{1, 2, 3, 4};
  Part left(A("<a:srcRect l=\"25000\"/>"));
  ReadRelativeRect(rect, left.Document());
  EXPECT_EQ(rect.left, 25000);
  EXPECT_EQ(rect.top, 2);
  Part bad(A("<a:srcRect r=\"abc\"/>"));
  ReadRelativeRect(rect, bad.Document());
  EXPECT_EQ(rect.right, 0);

  // Offsets come in EMU, 914400 to the inch, so tx becomes 1.0. Scales that are not given end up
  // as 1.0.
  TileInfo tile;
  Part t(A("<a:tile tx=\"914400\" algn=\"ctr\"/>"));
  ReadTileInfo(tile, t.Document());
  EXPECT_DOUBLE_EQ(tile.horizontal_scale, 1.0);
  EXPECT_DOUBLE_EQ(tile.vertical_scale, 1.0);
  EXPECT_DOUBLE_EQ(tile.horizontal_offset, 1.0);
  EXPECT_EQ(tile.alignment, UInt16{Tok::ctr});
}

// A one-row table whose columns are each 20 wide, with one flag per column telling whether that
// cell holds content. The flags and the table live in the same object, so the pointers in a
// request stay valid during the call.
struct Sheet {
  explicit Sheet(std::vector<UInt8> filled, bool rtl = false) : occupied(std::move(filled)) {
    table = doc.GetCurrentSection()->AddTable();
    table->SetRightToLeft(rtl);
    Layout::SimpleTableRow* row = table->AddRow();
    for (size_t i = 0; i < occupied.size(); ++i) {
      Layout::SimpleTableCell* cell = row->AddCell(Layout::WidthSpec{2, 20});
      // Borders 0 and 2 are the sides facing the lower and the higher column. They get a thickness
      // so that each cell starts with both sides drawn.
      cell->EditBorders().GetBorder(0).SetThickness(4);
      cell->EditBorders().GetBorder(2).SetThickness(4);
    }
    for (UInt32 x = 0; x < occupied.size(); ++x) table->SetColumnWidth(x, Layout::WidthSpec{2, 20});
  }
  // Asks for the cell in row 0. Leaving out the alignment passes an empty optional, and the
  // direction of growth then follows the table's, as the right-to-left case shows.
  std::vector<OpenedSide> Overflow(UInt32 column, double width, std::optional<UInt16> alignment = {}) {
    CellOverflowRequest r;
    r.table = table;
    r.cell = table->ConstCell(column, 0);
    r.column = column;
    r.text_width = width;
    r.alignment = alignment;
    r.occupied = &occupied;
    return OverflowCellText(r);
  }
  Layout::SimpleFlowDocument doc;
  Layout::SimpleTable* table = nullptr;
  std::vector<UInt8> occupied;
};

TEST(SheetOverflow, TextRunsIntoEmptyNeighboursAndStopsAtContent) {
  using Sides = std::vector<OpenedSide>;
  // Each pair is a column and the side opened. Text 50 wide in a column of 20 needs 30 more, so it
  // takes both empty neighbours, and each crossed boundary opens the two sides that meet there.
  EXPECT_EQ(Sheet({1, 0, 0}).Overflow(0, 50), (Sides{{0, 2}, {1, 0}, {1, 2}, {2, 0}}));
  // The filled column 2 stops the run after column 1, although 40 is still less than 50.
  EXPECT_EQ(Sheet({1, 0, 1}).Overflow(0, 50), (Sides{{0, 2}, {1, 0}}));
  // Centred text spills 15 to either side, so both neighbours open, the lower column first.
  EXPECT_EQ(Sheet({0, 1, 0}).Overflow(1, 50, Tok::center), (Sides{{1, 0}, {0, 2}, {1, 2}, {2, 0}}));
  // Right-aligned text grows towards lower columns, and column 0 has none.
  EXPECT_EQ(Sheet({1, 0}).Overflow(0, 50, Tok::right), Sides{});
  // In a right-to-left table unaligned text grows towards lower columns instead.
  EXPECT_EQ(Sheet({0, 1}, true).Overflow(1, 50), (Sides{{1, 0}, {0, 2}}));
  EXPECT_EQ(Sheet({1, 0}).Overflow(0, 15), Sides{});
}

TEST(FormulaFields, PagesPicturesAndNesting) {
  FormulaFieldContext context;
  context.page = 3;
  context.pages = 7;
  context.bookmark_pages["intro"] = 2;
  // Quoted operands hold fields or nested formulas, which are worked out before the arithmetic: 7
  // - 3 gives 4, page 2 of "intro" times 10 gives 20, and 2*3 + 1 gives 7. The number picture
  // works with or without quotes.
  const std::pair<const char*, const char*> cases[] = {
      {"\"{PAGE}\"", "3"},
      {"\"{NUMPAGES}\" - \"{PAGE}\"", "4"},
      {"1+1 \\# \"0.00\"", "2.00"},
      {"1+1 \\# 0.00", "2.00"},
      {"\"{PAGEREF} intro\" * 10", "20"},
      {"\"=2*3\" + 1", "7"},
      {"7/2", "3.5"},
  };
  for (const auto& [formula, expected] : cases) {
    std::string text = "stored";
    EXPECT_TRUE(EvaluateFormulaField(formula, context, text)) << formula;
    EXPECT_EQ(text, expected) << formula;
  }
  // A list, an unknown bookmark and plain words have no single number. The call then returns false
  // and must leave the text untouched, so that the stored result can still be shown.
  for (const char* failing : {"1,2", "\"{PAGEREF} missing\" + 1", "\"words\" + 1"}) {
    std::string text = "stored";
    EXPECT_FALSE(EvaluateFormulaField(failing, context, text)) << failing;
    EXPECT_EQ(text, "stored");
  }
  FormulaDynamicContentCallback callback("\"{PAGE}\" * 2");
  std::string text;
  EXPECT_TRUE(callback.GetText(context, text));
  EXPECT_EQ(text, "6");
}

// The callback a dynamic run asks on each laid-out page: its number, the
// counts (a count not known yet is the cached one after its placeholder)
// and the pages of reference targets (one not placed yet is its cached
// page); the bookmark numbers it was made with still count.
TEST(FormulaFields, TheCallbackEvaluatesOnTheLaidOutPage) {
  // The page record keeps only a pointer to this map, so the map has to outlive it. Target 12 is
  // placed on page 5; target 13 is not placed.
  const std::map<Int32, Int32> reference_pages{{12, 5}};
  Layout::ConditionPage page;
  page.page_number = 3;
  page.section_pages = 2;
  page.reference_pages = &reference_pages;
  const auto values = std::make_shared<FormulaBookmarkNumbers>();
  values->Set("PRICE", 4);
  // No total page count is set, so the cached 9 is used: 9 - 3 is 6. Target 12 takes its real page
  // 5 over the cached 4, while 13 falls back to 4. The name "price" finds PRICE whatever the case,
  // and 4 * 3 is shown as 12.0.
  const std::pair<const char*, const char*> cases[] = {
      {"\"{PAGE}\" * 2", "6"},
      {"\"{NUMPAGES}9\" - \"{PAGE}\"", "6"},
      {"\"{SECTIONPAGES}\" + 0", "2"},
      {"\"{PAGEREF}12\f4\" + 1", "6"},
      {"\"{PAGEREF}13\f4\" + 1", "5"},
      {"price * \"{PAGE}\" \\# \"0.0\"", "12.0"},
  };
  for (const auto& [formula, expected] : cases) {
    const auto callback = std::make_shared<FormulaDynamicContentCallback>(StringRef(formula), values);
    // Asking through the interface shows that the page version really overrides it, as the class
    // also has a GetText that takes a FormulaFieldContext.
    const Layout::iDynamicTextCallback& asked = *callback;
    std::string text = "stored";
    EXPECT_TRUE(asked.GetText(page, text)) << formula;
    EXPECT_EQ(text, expected) << formula;
  }
  // Target 13 has no placed page, so it fails both without a cached page and with one that is not
  // a number.
  for (const char* failing : {"\"{PAGE}\", 2", "\"{PAGEREF}13\" + 1", "\"{PAGEREF}13\fx\" + 1"}) {
    std::string text = "stored";
    EXPECT_FALSE(FormulaDynamicContentCallback(StringRef(failing)).GetText(page, text)) << failing;
    EXPECT_EQ(text, "stored");
  }
  // Numbers SET later do not reach a callback made before; one made after a
  // SET that left no number has none.
  const FormulaDynamicContentCallback before(StringRef("price + 1"), values);
  values->Set("PRICE", 9);
  const FormulaDynamicContentCallback nine(StringRef("price + 1"), values);
  values->Set("PRICE", std::nullopt);
  const FormulaDynamicContentCallback none(StringRef("price + 1"), values);
  std::string text;
  // All three are asked only after the last Set, yet they answer from the values at their making:
  // 4 + 1, 9 + 1 and no number.
  EXPECT_TRUE(before.GetText(page, text));
  EXPECT_EQ(text, "5");
  EXPECT_TRUE(nine.GetText(page, text));
  EXPECT_EQ(text, "10");
  text = "stored";
  EXPECT_FALSE(none.GetText(page, text));
  EXPECT_EQ(text, "stored");
}

TEST(FormulaFields, NestingPastTheCapKeepsTheStoredText) {
  // One nested operand: evaluated below the cap, left as text at it.
  double value = 0;
  // A nested operand runs one level deeper than its formula. From the cap minus 2 it runs at the
  // cap minus 1 and gives 2 + 1. From the cap minus 1 it would reach the cap, so it stays text and
  // the sum fails. At the cap even a plain "1" is refused.
  EXPECT_TRUE(EvaluateFieldFormula("\"=2\"+1", FormulaFieldContext(), value, kMaxFormulaFieldDepth - 2));
  EXPECT_DOUBLE_EQ(value, 3);
  EXPECT_FALSE(EvaluateFieldFormula("\"=2\"+1", FormulaFieldContext(), value, kMaxFormulaFieldDepth - 1));
  EXPECT_FALSE(EvaluateFieldFormula("1", FormulaFieldContext(), value, kMaxFormulaFieldDepth));
}

}  // namespace
}  // namespace OOXML
}  // namespace kyv

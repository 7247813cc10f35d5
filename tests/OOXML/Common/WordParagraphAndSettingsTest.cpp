// Word settings, paragraph properties, numbering levels and the small shared
// utilities, over parts built in the tests.
#include <gtest/gtest.h>

#include <string>

#include <cstdio>
#include <filesystem>
#include <vector>

#include <unistd.h>

#include "Common/Options/JSONOptionsBase.h"
#include "Filters/FilterWriter.h"
#include "Filters/MemoryFilter.h"
#include "Layout/FlowDocument/ConversionRunInfo.h"
#include "Layout/FlowDocument/FlowModel.h"
#include "OOXML/Word/DocxFile.h"
#include "OOXML/FlowConverterBase.h"
#include "OOXML/OfficeFileTestSupport.h"
#include "OOXML/Word/OfficeResourceDoc.h"
#include "OOXML/Options/OfficeToPDFOptions.h"
#include "OPC/Package.h"
#include "OPC/Part.h"
#include "OPC/Relationships.h"
#include "Common/Exception.h"
#include "Layout/FlowDocument/SimpleBorder.h"
#include "Layout/FlowDocument/SimpleParagraphStyle.h"
#include "OOXML/Common/OfficeUtilities.h"
#include "OOXML/Common/FlowParagraphBuilder.h"
#include "OOXML/Common/WordSettings.h"
#include "OOXML/FlowStructsWord/WordConverterState.h"
#include "WordTestKit.h"

namespace kyv {
namespace OOXML {
namespace {

using namespace wordkit;

// ---- Utilities ----

TEST(OfficeUtilities, StringToIntIsStrict) {
  EXPECT_EQ(StringToInt("42"), 42);
  EXPECT_EQ(StringToInt(" 42"), 42);
  // The prefix picks the base, as in C: 0x1A is 16 + 10 = 26, and the leading zero makes 017
  // octal, 8 + 7 = 15.
  EXPECT_EQ(StringToInt("0x1A"), 26);
  EXPECT_EQ(StringToInt("017"), 15);
  // Empty text gives zero and is not an error, unlike text with a space between digits below.
  EXPECT_EQ(StringToInt(""), 0);
  // A number that is too large is clamped to the Int32 maximum instead of wrapping.
  EXPECT_EQ(StringToInt("99999999999"), 2147483647);
  // Written out with try because the message is checked too; FAIL is reached only if nothing was
  // thrown.
  try {
    StringToInt("4 2");
    FAIL() << "no exception";
  } catch (const Common::Exception& e) {
    EXPECT_STREQ(e.GetMessage(), "Cannot convert from 4 2 to int");
  }
  // Eleven digits were clamped above, but 33 digits throw, so very long text is refused and not
  // saturated.
  EXPECT_THROW(StringToInt(std::string(33, '1')), Common::Exception);
}

TEST(OfficeUtilities, TrimAndSectionReaders) {
  std::string text = "\t  A B ";
  // The function trims its argument in place and also returns the result, so both are checked. The
  // space between the letters stays.
  EXPECT_EQ(TrimSpacesAndTabs(text), "A B");
  EXPECT_EQ(text, "A B");
  std::string spaces = "   ";
  EXPECT_EQ(TrimSpacesAndTabs(spaces), "");

  Part cols3("<w:cols xmlns:w=\"" + std::string(kW) + "\" w:num=\"3\"/>");
  SectionColumnsRecord record;
  ReadColumns(record, cols3.Document());
  EXPECT_EQ(record.number, 3);
  // A missing attribute leaves the optional empty, so it can be told apart from a space of zero.
  EXPECT_FALSE(record.space.has_value());
  EXPECT_TRUE(record.columns.empty());
  // A null element must be accepted; nothing is checked afterwards, as surviving the call is the
  // point.
  ReadColumns(record, nullptr);

  Part mar("<w:pgMar xmlns:w=\"" + std::string(kW) +
           "\" w:top=\"-720\" w:left=\"1440\" w:gutter=\"5\" w:footer=\"708\"/>");
  PageMarginsRecord margins;
  ReadPageMargins(margins, mar.Document());
  // The record keeps plain twips with their sign, so a negative top margin is not cut to zero.
  EXPECT_EQ(margins.top, -720);
  EXPECT_EQ(margins.left, 1440);
  EXPECT_EQ(margins.footer, 708);
  EXPECT_FALSE(margins.right.has_value());
}

TEST(OfficeUtilities, CellPaddingCoversHalfTheSideBorder) {
  Layout::SimpleFlowDocument doc;
  Layout::SimpleTable* t = doc.GetCurrentSection()->AddTable();
  Layout::SimpleTableRow* row = t->AddRow();
  for (Int32 width : {120, 40}) {
    Layout::SimpleTableCell* cell = row->AddCell();
    cell->padding[0] = 40;
    cell->EditBorders().GetBorder(0).SetThickness(width);
  }
  EnsureCellPaddingForBorders(*t, 0);
  // Half of 120 is 60, more than the padding of 40, so the padding grows to 60. Half of 40 is only
  // 20, so the second cell keeps its 40.
  EXPECT_EQ(t->ConstCell(0, 0)->padding[0], 60);  // 1.5 points
  EXPECT_EQ(t->ConstCell(1, 0)->padding[0], 40);
}

TEST(OfficeUtilities, TableLookKeepsCornersFromTheGivenLook) {
  TableProperties props;
  // The look asks for the first row and the last column, but only the last column has a region
  // with formatting behind it.
  props.look.first_row = true;
  props.look.last_column = true;
  props.regions[kRegionLastCol].cell = CellProperties();
  UpdateTableLook(props);
  EXPECT_FALSE(props.look.first_row);
  EXPECT_TRUE(props.look.last_column);
  // The corner needs both flags, and first_row has just been cleared. It must therefore be worked
  // out from the look as given, before flags without a region are dropped.
  EXPECT_TRUE(props.look.ne_cell);
}

// ---- Settings ----

struct Settings {
  // Runs the settings reader once over a parsed fragment. The part is a member, so the XML tree
  // stays alive as long as the state that was filled from it.
  explicit Settings(const std::string& inner) : part(WordXml("settings", inner)) {
    ApplyDocumentSettings(part.Document(), state, doc);
  }
  Part part;
  WordConverterState state;
  Layout::SimpleFlowDocument doc;
};

TEST(WordSettings, TabsHeadersAndSpacingControl) {
  // Taken from a fresh document, so the first check below says that missing settings change
  // nothing, whatever the default is.
  const double flow_default = Layout::SimpleFlowDocument().GetDefaultParagraphStyle()->GetDefaultTabStop();
  EXPECT_DOUBLE_EQ(Settings("").doc.GetDefaultParagraphStyle()->GetDefaultTabStop(), flow_default);
  // An element without a value is not the same as no element: it gives 36 points, that is 720
  // twips.
  EXPECT_DOUBLE_EQ(Settings("<w:defaultTabStop/>").doc.GetDefaultParagraphStyle()->GetDefaultTabStop(), 36);
  // 708 twips / 20 = 35.4 points.
  EXPECT_DOUBLE_EQ(Settings("<w:defaultTabStop w:val=\"708\"/>").doc.GetDefaultParagraphStyle()->GetDefaultTabStop(),
                   35.4);
  // Both spellings of off, 0 and false, must work, and an element without a value means on.
  EXPECT_FALSE(Settings("<w:evenAndOddHeaders w:val=\"0\"/>").state.odd_and_even_headers);
  EXPECT_FALSE(Settings("<w:evenAndOddHeaders w:val=\"false\"/>").state.pagination.odd_and_even_pages);
  EXPECT_TRUE(Settings("<w:evenAndOddHeaders/>").state.pagination.odd_and_even_pages);
  EXPECT_FALSE(Settings("<w:characterSpacingControl w:val=\"doNotCompress\"/>").state.pagination.compress_punctuation);
  EXPECT_TRUE(Settings("<w:characterSpacingControl w:val=\"compressPunctuation\"/>").state.pagination.compress_punctuation);
  // Twips are doubled to layout units: 357 * 2 = 714.
  EXPECT_EQ(Settings("<w:hyphenationZone w:val=\"357\"/>").state.pagination.hyphenation_zone, 714);
  EXPECT_TRUE(Settings("<w:linkStyles/>").state.load_default_template);
  // A template attached to the document takes precedence, so linkStyles no longer asks for the
  // default one.
  EXPECT_FALSE(Settings("<w:attachedTemplate r:id=\"rId1\" xmlns:r=\"r\"/><w:linkStyles/>").state.load_default_template);
  Settings mapping("<w:clrSchemeMapping w:bg1=\"light1\" w:t1=\"dark1\"/>");
  // The attribute is called t1 in the file, but the colour map is keyed by tx1.
  EXPECT_EQ(mapping.state.color_map["tx1"], "dark1");
}

TEST(WordSettings, CompatibilityModeAndSwitches) {
  Settings s("<w:compat><w:doNotVertAlignCellWithSp/><w:ulTrailSpace w:val=\"0\"/><w:alignTablesRowByRow/>"
             "<w:compatSetting w:name=\"compatibilityMode\" w:uri=\"http://schemas.microsoft.com/office/word\" "
             "w:val=\"15\"/></w:compat>");
  // A switch without a value is on, while ulTrailSpace with 0 is off.
  EXPECT_TRUE(s.state.do_not_vert_align_cell_with_sp);
  EXPECT_FALSE(s.state.pagination.underline_trailing_space);
  EXPECT_TRUE(s.state.pagination.align_tables_row_by_row);
  EXPECT_EQ(s.state.compatibility_mode, 15u);
  // There is no override entry here; mode 15 alone turns the flag on.
  EXPECT_TRUE(s.state.override_table_style_font_size);
  EXPECT_EQ(s.doc.GetCompatibilityVersion(), 15);

  // The override setting and the mode: a later entry wins.
  const auto override_flag = [](const std::string& first, const std::string& second) {
    const auto entry = [](const std::string& e) {
      const size_t eq = e.find('=');
      return "<w:compatSetting w:name=\"" + e.substr(0, eq) + "\" w:uri=\"http://schemas.microsoft.com/office/word\"" +
             (eq == std::string::npos ? std::string() : " w:val=\"" + e.substr(eq + 1) + "\"") + "/>";
    };
    return Settings("<w:compat>" + entry(first) + entry(second) + "</w:compat>").state.override_table_style_font_size;
  };
  EXPECT_FALSE(override_flag("compatibilityMode=15", "overrideTableStyleFontSizeAndJustification=0"));
  // The same two entries as above in the other order: the mode comes last and turns the flag on
  // again.
  EXPECT_TRUE(override_flag("overrideTableStyleFontSizeAndJustification=0", "compatibilityMode=15"));
  EXPECT_TRUE(override_flag("compatibilityMode=14", "overrideTableStyleFontSizeAndJustification=true"));
  // Here a missing value does not mean on, unlike the plain compatibility switches.
  EXPECT_FALSE(override_flag("compatibilityMode=14", "overrideTableStyleFontSizeAndJustification"));
  // A setting with another name must not touch the flag.
  EXPECT_FALSE(override_flag("compatibilityMode=14", "enableOpenTypeFeatures=1"));

  Settings text("<w:compat><w:compatSetting w:name=\"compatibilityMode\" w:val=\"new\"/></w:compat>");
  // A mode that is not a number leaves the numeric mode at 0 and sets no version, while its text
  // is kept.
  EXPECT_EQ(text.state.compatibility_mode, 0u);
  EXPECT_EQ(text.state.compatibility_mode_text, "new");
  EXPECT_FALSE(text.state.compatibility_version.has_value());
}

// ---- Paragraph properties ----

struct Paragraph {
  // Applies one pPr over start, the properties inherited so far, and keeps both results: props as
  // the merged record and style as what layout sees. Passing the props of one Paragraph as start
  // of another imitates a paragraph based on a style.
  explicit Paragraph(const std::string& p_pr, FlowParagraphProperties start = {}) : part(WordXml("pPr", p_pr)) {
    props = std::move(start);
    FlowParagraphBuilder(state).ApplyParagraphProperties(&style, part.Document(), props, StringRef(), false);
  }
  Part part;
  WordConverterState state;
  Layout::SimpleParagraphStyle style;
  FlowParagraphProperties props;
};

TEST(WordParagraphs, ClearTabHidesTheStylesTab) {
  Paragraph style("<w:tabs><w:tab w:val=\"left\" w:pos=\"720\" w:leader=\"dot\"/></w:tabs>");
  ASSERT_EQ(style.style.GetTabStops().Size(), 1u);
  // 720 twips * 2 = 1440 units.
  EXPECT_EQ(style.style.GetTabStops()[0].GetPosition(), 1440);
  EXPECT_EQ(style.style.GetTabStops()[0].GetFillString(), StringRef("."));
  // The inherited tab at 720 is matched by position. The clear entry removes it and must not show
  // up as a tab stop itself.
  Paragraph p("<w:tabs><w:tab w:val=\"clear\" w:pos=\"720\"/></w:tabs>", style.props);
  EXPECT_EQ(p.style.GetTabStops().Size(), 0u);
}

TEST(WordParagraphs, SpacingIndentationAndBorders) {
  Paragraph line("<w:spacing w:line=\"360\" w:before=\"120\"/>");
  // Without a line rule the value counts in 240ths of a line: 360 / 240 = 1.5.
  EXPECT_DOUBLE_EQ(*line.props.line_multiple, 1.5);
  EXPECT_DOUBLE_EQ(line.style.GetSpaceBefore(), 6);
  Paragraph exact("<w:spacing w:line=\"300\" w:lineRule=\"exact\"/>");
  // With the exact rule the same attribute is a length: 300 twips, or 15 points.
  EXPECT_EQ(exact.props.line_twips, 300);
  EXPECT_DOUBLE_EQ(exact.style.GetLineHeightExactly(), 15);

  Paragraph ind("<w:ind w:left=\"720\" w:hanging=\"360\" w:firstLine=\"720\"/>");
  // Hanging wins over firstLine when both are given, and is stored as a negative first line
  // indent.
  EXPECT_EQ(ind.props.first_line_indent, -360);
  EXPECT_EQ(ind.props.left_indent, 720);

  Paragraph thin("<w:pBdr><w:bottom w:val=\"single\" w:sz=\"1\" w:color=\"FF0000\"/></w:pBdr>");
  // Border sizes are in eighths of a point. 1 / 8 = 0.125 is below the minimum and is raised to
  // 0.25, which makes 10 layout units.
  EXPECT_DOUBLE_EQ(thin.props.borders[3].width, 0.25);
  EXPECT_EQ(thin.style.GetBorders()->GetBorder(3).GetThickness(), 10);
  EXPECT_EQ(thin.style.GetBorders()->GetBorder(3).GetColor(), 0xFFFF0000u);
  Paragraph thick("<w:pBdr><w:bottom w:val=\"single\" w:sz=\"200\" w:color=\"auto\"/></w:pBdr>");
  // 200 / 8 = 25 points is above the maximum, so the width stops at 12.
  EXPECT_DOUBLE_EQ(thick.props.borders[3].width, 12);
  // A theme colour wins over w:color (the built-in theme's accent 5).
  Paragraph themed("<w:pBdr><w:bottom w:val=\"single\" w:sz=\"4\" w:color=\"FF0000\" w:themeColor=\"accent5\"/></w:pBdr>");
  EXPECT_EQ(themed.props.borders[3].color, 0xFF5B9BD5u);
  EXPECT_EQ(themed.style.GetBorders()->GetBorder(3).GetColor(), 0xFF5B9BD5u);
}

TEST(WordParagraphs, BetweenBorderJoinsABorderedGroup) {
  const std::string bdr =
      "<w:pBdr><w:top w:val=\"single\" w:sz=\"8\" w:color=\"000000\"/><w:bottom w:val=\"single\" w:sz=\"8\" "
      "w:color=\"000000\"/><w:between w:val=\"double\" w:sz=\"4\" w:color=\"00FF00\"/></w:pBdr>";
  Part part(WordXml("pPr", bdr));
  WordConverterState state;
  FlowParagraphBuilder builder(state);
  Layout::SimpleParagraphStyle first, second;
  FlowParagraphProperties a, b;
  // The last argument tells whether the paragraphs before and after have the same borders. The
  // first paragraph of the group has such a neighbour only after it, the second only before it.
  builder.ApplyParagraphProperties(&first, part.Document(), a, StringRef(), false, {false, true});
  builder.ApplyParagraphProperties(&second, part.Document(), b, StringRef(), false, {true, false});
  // The line between the two is drawn once: the first paragraph gives up its bottom border, and
  // the second draws the between border in place of its top.
  EXPECT_EQ(first.GetBorders()->GetBorder(3).GetThickness(), 0);
  EXPECT_EQ(second.GetBorders()->GetBorder(1).GetColor(), 0xFF00FF00u);
  EXPECT_EQ(second.GetBorders()->GetBorder(1).GetStyle(), static_cast<UInt32>(Layout::Double));
}

TEST(WordParagraphs, NeighboursWithTheSameBorders) {
  const std::string bordered = "<w:p><w:pPr><w:pBdr><w:top w:val=\"single\" w:sz=\"4\"/></w:pBdr></w:pPr></w:p>";
  Part part(Body(bordered + bordered + "<w:p><w:pPr><w:pBdr><w:top w:val=\"double\" w:sz=\"4\"/></w:pBdr></w:pPr></w:p>"));
  XML::ParserBranchBase* body = part.Find("body");
  const ParagraphNeighbours first = FindParagraphNeighbours(*body->GetChildren()[0]);
  EXPECT_FALSE(first.same_borders_as_previous);
  EXPECT_TRUE(first.same_borders_as_next);
  const ParagraphNeighbours second = FindParagraphNeighbours(*body->GetChildren()[1]);
  EXPECT_TRUE(second.same_borders_as_previous);
  // The third paragraph has a double top border, so the second one ends the group.
  EXPECT_FALSE(second.same_borders_as_next);
  // With the first paragraph passed as the second argument, it no longer counts as the neighbour
  // before.
  EXPECT_FALSE(FindParagraphNeighbours(*body->GetChildren()[1], body->GetChildren()[0]).same_borders_as_previous);
}

TEST(WordParagraphs, ACursorFindsChildrenInAnyOrderAndNeighboursStayTheSame) {
  const std::string bordered = "<w:p><w:pPr><w:pBdr><w:top w:val=\"single\" w:sz=\"4\"/></w:pBdr></w:pPr></w:p>";
  Part part(Body(bordered + bordered + "<w:tbl/>" + bordered + "<w:p/>"));
  XML::ParserBranchBase* body = part.Find("body");
  const auto kids = body->GetChildren();
  ASSERT_EQ(kids.Size(), 5u);
  // Document order, backwards, and jumps about: each lookup gives the
  // child's own position and leaves the cursor there.
  SiblingCursor cursor;
  // The order covers single steps both ways, jumps to either end and a repeated index. It ends at
  // 1, which the check after the failed lookup relies on.
  for (UInt32 i : {0u, 1u, 2u, 3u, 4u, 3u, 0u, 4u, 2u, 2u, 1u}) {
    EXPECT_EQ(ChildIndex(*body, *kids[i], &cursor), static_cast<Int64>(i)) << i;
    EXPECT_EQ(cursor.parent, body);
    EXPECT_EQ(cursor.index, i);
  }
  // The cursor is optional; without one the position is found just the same.
  EXPECT_EQ(ChildIndex(*body, *kids[3], nullptr), 3);
  // Not a child: none, and the cursor stays. A cursor of another parent
  // is not used.
  EXPECT_EQ(ChildIndex(*body, *body, &cursor), -1);
  EXPECT_EQ(cursor.index, 1u);
  XML::ParserBranchBase* p_pr = part.Find("pPr");
  // The index 7 would be out of range for the five children, so using it before comparing the
  // parent would go wrong. The lookup must ignore it and then move the cursor over to body.
  SiblingCursor elsewhere{p_pr, 7};
  EXPECT_EQ(ChildIndex(*body, *kids[4], &elsewhere), 4);
  EXPECT_EQ(elsewhere.parent, body);
  // Neighbours found through a cursor are those found without one.
  SiblingCursor walk;
  for (UInt32 i = 0; i < kids.Size(); ++i) {
    const ParagraphNeighbours plain = FindParagraphNeighbours(*kids[i]);
    const ParagraphNeighbours cursored = FindParagraphNeighbours(*kids[i], nullptr, &walk);
    EXPECT_EQ(plain.same_borders_as_previous, cursored.same_borders_as_previous) << i;
    EXPECT_EQ(plain.same_borders_as_next, cursored.same_borders_as_next) << i;
  }
  // The cursor stands near the end by now, so this lookup has to go back to the start.
  EXPECT_TRUE(FindParagraphNeighbours(*kids[0], nullptr, &walk).same_borders_as_next);
  // The table before this paragraph breaks the group, although the paragraph on its other side has
  // the same borders.
  EXPECT_FALSE(FindParagraphNeighbours(*kids[3], nullptr, &walk).same_borders_as_previous);
}

TEST(WordParagraphs, AlignmentKeepsFramesAndDefaultsTrue) {
  EXPECT_EQ(Paragraph("<w:jc w:val=\"both\"/>").props.alignment, UInt8{4});
  EXPECT_EQ(Paragraph("<w:jc w:val=\"end\"/>").props.alignment, UInt8{2});
  EXPECT_EQ(Paragraph("<w:jc w:val=\"thaiDistribute\"/>").props.alignment, UInt8{5});
  Paragraph widow("<w:widowControl w:val=\"0\"/><w:suppressLineNumbers w:val=\"0\"/>");
  // With widow control off, a single line may stand alone, so the limit is 1.
  EXPECT_EQ(widow.style.GetWidowLineLimit(), 1u);
  EXPECT_FALSE(widow.style.GetShouldSkipLineNumbering());
  // Nothing in the XML mentions the grid; true is the default that is filled in.
  EXPECT_EQ(widow.props.snap_to_grid, true);
  Paragraph frame("<w:framePr w:w=\"2000\" w:y=\"100\"/>");
  ASSERT_TRUE(frame.props.frame.has_value());
  // The frame names no anchors, so it gets the page across and the margin down.
  EXPECT_EQ(frame.props.frame->horizontal_anchor, UInt16{Tok::page});
  EXPECT_EQ(frame.props.frame->vertical_anchor, UInt16{Tok::margin});
  Paragraph no_frame("", frame.props);
  // A frame is not inherited: the starting properties have one, but this pPr has no framePr, so it
  // must be gone.
  EXPECT_FALSE(no_frame.props.frame.has_value());
}

// ---- Numbering levels ----

TEST(WordNumbering, FormatsSuffixesAndRestarts) {
  // Parses a single w:lvl as the root of its own part, so all the namespaces are declared on it.
  // Part and state end with the call, and the checks use the returned record alone.
  const auto level = [](const std::string& ilvl, const std::string& inner) {
    Part with("<w:lvl xmlns:w=\"" + std::string(kW) +
              "\" xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\" "
              "xmlns:w14=\"http://schemas.microsoft.com/office/word/2010/wordml\" w:ilvl=\"" + ilvl + "\">" + inner +
              "</w:lvl>");
    WordConverterState state;
    NumberingLevelRecord record;
    FlowParagraphBuilder(state).ApplyNumberingLevel(with.Document(), record);
    return record;
  };
  NumberingLevelRecord plain = level("0", "<w:lvlText w:val=\"%1.\"/>");
  // No numFmt is given, so this is the default, as are the suffix and the alignment below.
  EXPECT_EQ(plain.number_format, UInt16{Tok::decimal});
  EXPECT_EQ(plain.level_text, "%1.");
  // The suffix is stored as a character code: 9 is the tab, 32 the space used further down, and 0
  // means nothing follows the number.
  EXPECT_EQ(plain.suffix, 9u);
  EXPECT_EQ(plain.level_alignment, UInt16{Tok::start});

  NumberingLevelRecord custom = level(
      "0", "<mc:AlternateContent><mc:Choice Requires=\"w14\"><w:numFmt w:val=\"custom\" w:format=\"001, 002, ...\"/>"
           "</mc:Choice><mc:Fallback><w:numFmt w:val=\"decimal\"/></mc:Fallback></mc:AlternateContent>");
  EXPECT_EQ(custom.number_format, UInt16{Tok::decimal});
  // The pattern is found only in the Choice branch, so that branch must have been read even though
  // the number format ends up as decimal.
  EXPECT_EQ(custom.custom_format, "001, 002, ...");

  // The level is 1, and a restart value of 3 lies above it, so the value is dropped. In the next
  // check 1 is below level 2 and is kept.
  EXPECT_FALSE(level("1", "<w:lvlRestart w:val=\"3\"/>").restart_level.has_value());
  EXPECT_EQ(level("2", "<w:lvlRestart w:val=\"1\"/>").restart_level, 1);
  EXPECT_EQ(level("0", "<w:suff w:val=\"nothing\"/>").suffix, 0u);
  EXPECT_EQ(level("0", "<w:suff w:val=\"space\"/>").suffix, 32u);
  const NumberingLevelRecord styled = level("0", "<w:pPr><w:ind w:left=\"720\" w:hanging=\"360\"/></w:pPr><w:rPr><w:b/></w:rPr>");
  ASSERT_TRUE(styled.paragraph.has_value());
  EXPECT_EQ(styled.paragraph->left_indent, 720);
  ASSERT_TRUE(styled.run.has_value());
  EXPECT_TRUE(styled.run->m_bold);
  // An empty rPr sets nothing, so no run record is made.
  EXPECT_FALSE(level("0", "<w:rPr/>").run.has_value());
}

}  // namespace
}  // namespace OOXML
}  // namespace kyv

namespace kyv {
namespace OOXML {
namespace {

TEST(WordParagraphs, AcceptedButUnmappedTokensTakeTheDefaultAndWarn) {
  Paragraph p("<w:jc w:val=\"lowKashida\"/><w:tabs><w:tab w:val=\"bar\" w:pos=\"100\"/></w:tabs>");
  // These two tokens have no exact counterpart either, but they are expected and must not produce
  // a warning.
  EXPECT_TRUE(p.state.warnings.empty());
  // A token the schema reads but the paragraph alignments do not list.
  Paragraph odd("<w:jc w:val=\"inline\"/>");
  EXPECT_EQ(odd.props.alignment, UInt8{1});
  // An unknown alignment falls back to 1 and is reported exactly once.
  EXPECT_EQ(odd.state.warnings.size(), 1u);
}

}  // namespace
}  // namespace OOXML
}  // namespace kyv

namespace kyv {
namespace OOXML {
namespace {

// A paragraph naming a division loads the web settings' divisions once,
// nested ones included; the first division of an id wins.
TEST(WordParagraphs, DivisionIdLoadsTheWebSettingsDivisions) {
  // Division 7 contains 8, which contains 9. A second 7 and a division without an id follow at the
  // top level.
  wordkit::Part web(wordkit::WordXml(
      "webSettings", "<w:divs><w:div w:id=\"7\"><w:marLeft w:val=\"0\"/><w:divsChild><w:div w:id=\"8\">"
                     "<w:divsChild><w:div w:id=\"9\"/></w:divsChild></w:div></w:divsChild></w:div>"
                     "<w:div w:id=\"7\"/><w:div/></w:divs>"));
  WordConverterState state;
  // The state only points to the tree, so web has to outlive it.
  state.web_settings = web.Document();
  wordkit::Part plain(wordkit::WordXml("pPr", "<w:jc w:val=\"left\"/>"));
  Layout::SimpleParagraphStyle style;
  FlowParagraphProperties props;
  FlowParagraphBuilder(state).ApplyParagraphProperties(&style, plain.Document(), props, StringRef(), false);
  // A paragraph without a divId must not cause the divisions to be loaded.
  EXPECT_FALSE(state.divisions_loaded);
  wordkit::Part named(wordkit::WordXml("pPr", "<w:divId w:val=\"9\"/>"));
  FlowParagraphBuilder(state).ApplyParagraphProperties(&style, named.Document(), props, StringRef(), false);
  ASSERT_TRUE(state.divisions_loaded);
  // Five div elements give three entries: the repeated 7 and the one without an id add none.
  ASSERT_EQ(state.divisions.size(), 3u);
  // Find returns the first div of the part, so this shows that the later duplicate did not replace
  // it.
  EXPECT_EQ(state.divisions["7"], web.Find("div"));
  EXPECT_NE(state.divisions["9"], nullptr);
  // Without web settings the table stays empty.
  WordConverterState bare;
  FlowParagraphBuilder(bare).ApplyParagraphProperties(&style, named.Document(), props, StringRef(), false);
  // The flag is set even when there is nothing to load, so later paragraphs do not try again.
  EXPECT_TRUE(bare.divisions_loaded);
  EXPECT_TRUE(bare.divisions.empty());
}

}  // namespace
}  // namespace OOXML
}  // namespace kyv

namespace kyv {
namespace OOXML {
namespace {

// A Word document embedding `font` (obfuscated with its key) as the
// regular face of `family`, or naming `family` without embedding it.
std::string FontPackage(const std::string& family, const std::vector<UInt8>* font) {
  constexpr const char* kKey = "{00112233-4455-6677-8899-AABBCCDDEEFF}";
  // Starts from a complete document on disk, so only the font table and the font part have to be
  // supplied here.
  DocxFile file(officetest::StreamOf(officetest::ReadFile(std::string(KYV_TEST_DATA_DIR) +
                                                          "/../OOXML/data/word_tables/grid3x3.docx")),
                nullptr);
  OPC::Part* main = file.GetMainDocumentPart();
  OPC::Part* table = main->GetRelationships()->GetPartByType(OPC::Relationships::Query::ByTypeSuffix("/fontTable"));
  std::string fonts = std::string("<w:fonts xmlns:w=\"") + wordkit::kW +
                      "\" xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
                      "<w:font w:name=\"" + family + "\">";
  if (font != nullptr) {
    // The key is applied in place, so a copy is changed and the caller can still compare against
    // its own font.
    std::vector<UInt8> bytes = *font;
    DeobfuscateFont(bytes, StringRef(kKey));  // its own inverse
    OPC::Part* part = file.GetPackage()->AddPart(StringRef("/word/fonts/font1.odttf"),
                                                 StringRef("application/vnd.openxmlformats-officedocument.obfuscatedFont"),
                                                 OPC::Package::kFail);
    part->SetBytes(bytes.data(), bytes.size());
    // The id given here must be the one that embedRegular names below, since that is the only link
    // from the font entry to its part.
    table->GetRelationships()->AddRelationshipTo(
        *part, StringRef("http://schemas.openxmlformats.org/officeDocument/2006/relationships/font"), StringRef("rIdF1"));
    fonts += std::string("<w:embedRegular r:id=\"rIdF1\" w:fontKey=\"") + kKey + "\"/>";
  }
  fonts += "</w:font></w:fonts>";
  // Replaces the whole font table, so the result names exactly one family.
  table->SetBytes(fonts.data(), fonts.size());
  Filters::MemoryFilter sink(1024, false);
  {
    Filters::FilterWriter out(sink);
    file.SavePackage(out);
    // Flushed before the sink is read, or the end of the package could be missing from the
    // returned bytes.
    out.Flush();
  }
  // The size is passed because a package contains zero bytes, at which a plain C string would end.
  return std::string(reinterpret_cast<const char*>(sink.GetBuffer()), sink.GetWrittenSize());
}

// The resource document serves the fonts a Word document embeds by family
// and style; a document that names a font it does not embed converts with
// the resource document's, and one the resource document lacks, or a
// resource document that cannot be read, leaves the fonts as they were.
TEST(OfficeResourceDoc, AWordDocumentServesItsEmbeddedFonts) {
  const std::string ttf = officetest::ReadFile("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
  if (ttf.empty()) GTEST_SKIP() << "DejaVuSans.ttf is not installed";
  const std::vector<UInt8> font(ttf.begin(), ttf.end());
  const std::string resource = FontPackage("Resource Sans", &font);
  DocxResourceDoc doc(officetest::StreamOf(resource), [](const std::string&) {});
  EXPECT_EQ(doc.GetName().ToStdString(), "DocxEmbeddedFontProvider");
  const auto regular = doc.GetResource(StringRef("Resource Sans"), false, false);
  ASSERT_NE(regular, nullptr);
  EXPECT_EQ(*regular, font);
  // Only the regular face is embedded, and it must not be offered in place of the bold one.
  EXPECT_EQ(doc.GetResource(StringRef("Resource Sans"), true, false), nullptr);
  EXPECT_EQ(doc.GetResource(StringRef("Other"), false, false), nullptr);

  const std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("resource-doc-" + std::to_string(::getpid()) + ".docx");
  {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(resource.data(), 1, resource.size(), f);
    std::fclose(f);
  }
  const std::string named = FontPackage("Resource Sans", nullptr);
  const std::string other = FontPackage("Other Sans", nullptr);
  struct Case {
    const std::string* document;
    std::string resource_path;
    const char* family;
    bool embedded;
  };
  // Only the first case finds the font. The others are a family that the resource document lacks,
  // no resource document at all, a path that does not exist, and a file that is not a Word
  // document.
  for (const Case& c : {Case{&named, path.string(), "Resource Sans", true}, Case{&other, path.string(), "Other Sans", false},
                        Case{&named, "", "Resource Sans", false},
                        Case{&named, (path.parent_path() / "absent.docx").string(), "Resource Sans", false},
                        Case{&named, "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", "Resource Sans", false}}) {
    SCOPED_TRACE(c.resource_path + " " + c.family);
    // The path goes into the JSON without escaping, so it must contain no quotes or backslashes.
    const std::string json = c.resource_path.empty() ? std::string("{}") : "{\"ResourceDocPath\": \"" + c.resource_path + "\"}";
    JSONOptionsBase set{StringRef(json)};
    const OfficeToPDFOptions options(set);
    Layout::ConversionRunInfo run_info;
    DocxFile file(officetest::StreamOf(*c.document), &options, &run_info);
    std::shared_ptr<FlowConverterBase> converter = file.CreateConverter(&run_info, 0);
    Layout::SimpleFlowDocument* flow = converter->GetFlowDoc();
    ASSERT_NE(flow, nullptr);
    EXPECT_EQ(flow->GetEmbeddedFont(StringRef(c.family), false, false) != nullptr, c.embedded);
    EXPECT_EQ(flow->GetEmbeddedFont(StringRef(c.family), true, false), nullptr);
    // A resource document that cannot be read is reported, not fatal.
    if (!c.resource_path.empty() && !c.embedded && c.document == &named) {
      bool reported = false;
      // The warning is recognised by part of its text, so changing that wording has to be followed
      // here.
      for (const std::string& w : run_info.Warnings()) reported = reported || w.find("resource document") != std::string::npos;
      EXPECT_TRUE(reported);
    }
  }
  std::filesystem::remove(path);
}

}  // namespace
}  // namespace OOXML
}  // namespace kyv

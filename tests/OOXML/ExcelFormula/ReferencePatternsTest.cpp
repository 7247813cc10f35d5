/*
 * Checks how reference texts are recognised and stored. ReadReferenceText must take a whole text
 * or refuse it, and the Show overloads here flatten the resulting record into one line for
 * comparison. SearchCellReference instead looks for the next match inside a longer text, from a
 * given position, and MatchTableReference splits table references into their items. The last test
 * checks that records can be copied, moved and filled again without sharing their parts.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "OOXML/ExcelFormula/ExcelCellReferences.h"
#include "OOXML/ExcelFormula/ReferencePatterns.h"

namespace kyv::OOXML::Excel::testing {
namespace {

std::string Show(const SingleReference& c) {
  // Each $ stands before the part it fixes, so a fixed row 2 in a free column A prints as A$2.
  return std::string(c.absolute_column ? "$" : "") + IntegerToAlphabets(c.column) + (c.absolute_row ? "$" : "") +
         std::to_string(c.row);
}

// "sheet|cells|areas|parts", cells and areas in A1 form.
std::string Show(const RangeReference& r) {
  std::string s;
  // The brackets keep a sheet with an empty name, [], apart from no sheet at all, which prints as
  // a dash.
  if (r.m_sheet) {
    s += '[';
    s += *r.m_sheet;
    s += ']';
  } else {
    s += '-';
  }
  s += '|';
  for (const SingleReference& c : r.m_single_cellrefs) {
    s += Show(c);
    s += ' ';
  }
  s += '|';
  for (const CellRect& a : r.m_areas) {
    s += Show(a.first);
    s += ':';
    s += Show(a.last);
    s += ' ';
  }
  s += '|';
  s += std::to_string(r.m_parts.size());
  return s;
}

TEST(ReferencePatterns, ReferenceTextsBecomeRecords) {
  struct Case {
    std::string text;
    // No value means that the text must be refused.
    std::optional<std::string> expected;
  };
  const std::string whole_column = std::to_string(kMaxRows);
  // In a whole-column reference the filled-in rows count as fixed, so B:D becomes B$1:D$1048576,
  // and $3:$7 likewise runs from $A to $XFD. A list in parentheses keeps one part per member and
  // also gathers their cells and areas: two members give 2 parts, a single one gives 0. When the
  // members lie on different sheets, as in the row with Other, the list has no sheet of its own.
  const Case cases[] = {
      {"A1", "-|A1 ||0"},
      {"Sheet1!$A$1", "[Sheet1]|$A$1 ||0"},
      {"'My Sheet'!$C$5", "[My Sheet]|$C$5 ||0"},
      {"'O''Brien''s'!B2:D4", "[O'Brien's]||B2:D4 |0"},
      {"Sheet1!$B$2:$B$10", "[Sheet1]||$B$2:$B$10 |0"},
      {"Sheet1!A$2:$C3", "[Sheet1]||A$2:$C3 |0"},
      {"D4:B2", "-||B2:D4 |0"},  // corners ordered
      {"Sheet2!B:D", "[Sheet2]||B$1:D$" + whole_column + " |0"},
      {"$A:$A", "-||$A$1:$A$" + whole_column + " |0"},
      {"'Q1 2024'!$3:$7", "[Q1 2024]||$A$3:$XFD$7 |0"},
      {"'a,b'!A1", "[a,b]|A1 ||0"},
      {"'a!b'!A1:B2", "[a!b]||A1:B2 |0"},
      {"Sheet1!A1:Sheet1!B2", "[Sheet1]||A1:B2 |0"},
      {"  Sheet1!$A$1  ", "[Sheet1]|$A$1 ||0"},
      {"XFD1048576", "-|XFD1048576 ||0"},
      {"(Sheet1!$A$1:$A$3,Sheet1!$C$1:$C$3)", "[Sheet1]||$A$1:$A$3 $C$1:$C$3 |2"},
      {"(Sheet1!$A$1,'Other'!B2:B3)", "-|$A$1 |B2:B3 |2"},
      {"(Sheet1!A1)", "[Sheet1]|A1 ||0"},
      // Names, formulas and bad texts are no references.
      {"Revenue", std::nullopt},
      {"Sales2024", std::nullopt},     // five letters: a name
      {"XFE1", std::nullopt},          // past the last column
      {"A1048577", std::nullopt},      // past the last row
      {"A0", std::nullopt},
      {"", std::nullopt},
      {"()", std::nullopt},
      {"Sheet1!", std::nullopt},
      {"Sheet1!A1:", std::nullopt},
      {"A1:B", std::nullopt},
      {"Sheet1!A1:Other!B2", std::nullopt},
      {"SUM(A1:B2)", std::nullopt},
      {"A1+B2", std::nullopt},
      {"(A1,Revenue)", std::nullopt},
      {"Table1[Qty]", std::nullopt},
      {"'x:y'!A1", std::nullopt},  // sheet names never hold ":"
      {"Sheet1!A1:'Sheet1'!B2", "[Sheet1]||A1:B2 |0"},
      {"'It''s'!$A:$B", "[It's]||$A$1:$B$" + whole_column + " |0"},
      {"'unclosed!A1", std::nullopt},
      {"'S'A1", std::nullopt},
      {"!A1", std::nullopt},
      {"A1:S!B2", std::nullopt},
  };
  for (const Case& c : cases) {
    const std::optional<RangeReference> ref = ReadReferenceText(c.text);
    // Comparing the verdicts first, with ASSERT, means that *c.expected below is read just when it
    // holds a text.
    ASSERT_EQ(ref.has_value(), c.expected.has_value()) << c.text;
    if (!ref) continue;
    EXPECT_EQ(Show(*ref), *c.expected) << c.text;
    EXPECT_TRUE(ref->m_solved) << c.text;
    EXPECT_EQ(ref->m_text, c.text);
    // A record with exactly one cell or area must also offer its corners through m_first and
    // m_last.
    if (ref->m_areas.size() + ref->m_single_cellrefs.size() == 1) {
      ASSERT_TRUE(ref->m_first && ref->m_last) << c.text;
    }
  }
}

// Texts that make a backtracking matcher work hard are simply no reference:
// a whole-text read stays linear, and a search that reaches the matcher's
// complexity limit finds nothing rather than throwing.
TEST(ReferencePatterns, PathologicalTextIsNoReference) {
  // The text has 60,004 characters, and its quote could seem to close at 20,000 places.
  std::string text = "'";
  for (int i = 0; i < 20000; ++i) text += "a'!";
  text += "$A$";
  EXPECT_FALSE(ReadReferenceText(text));
  EXPECT_FALSE(ReadReferenceText("(" + text + "," + text + ")"));

  // At 2,406 characters this one is short enough to be searched, so it is the matcher itself that
  // has to give up.
  std::string search = "'";
  for (int i = 0; i < 800; ++i) search += "a'!";
  search += "$A$A1";  // a cell the search never reaches
  EXPECT_FALSE(SearchCellReference(search));
  // Starting two characters before the end lands on the A of A1, which shows that the cell can be
  // found once the hard part is skipped.
  EXPECT_TRUE(SearchCellReference(search, search.size() - 2));
  // Past the longest formula a text is not searched at all.
  EXPECT_FALSE(SearchCellReference(std::string(9000, ' ') + "A1"));
}

TEST(ReferencePatterns, CellPatternGroups) {
  auto m = SearchCellReference("'My Sheet'!$C$5");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->kind, CellReferenceMatch::Kind::Cell);
  EXPECT_EQ(m->sheet, "My Sheet");
  EXPECT_TRUE(m->absolute_first && m->absolute_second);
  // The groups hold bare letters and digits. The $ signs are reported through the two flags and
  // the sheet comes without its quotes.
  EXPECT_EQ(m->first, "C");
  EXPECT_EQ(m->second, "5");
  EXPECT_FALSE(m->opens_range);

  m = SearchCellReference("B:D");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->kind, CellReferenceMatch::Kind::Columns);
  EXPECT_EQ(m->first, "B");
  EXPECT_EQ(m->second, "D");
  EXPECT_FALSE(m->sheet);

  // At the earliest position the first alternative wins, without its sheet.
  m = SearchCellReference("Sheet2!B:D");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->kind, CellReferenceMatch::Kind::Cell);
  EXPECT_EQ(m->first, "Sheet");
  EXPECT_EQ(m->second, "2");
  // The match covers the six characters of Sheet2. The search does not check that the letters form
  // a real column, so its callers have to.
  EXPECT_EQ(m->length, 6u);

  m = SearchCellReference("3:7");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->kind, CellReferenceMatch::Kind::Rows);
  EXPECT_EQ(m->first, "3");
  EXPECT_EQ(m->second, "7");

  // A1:B2 is two cell matches, the first opening the range.
  m = SearchCellReference("=A1:B2+1");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->position, 1u);
  EXPECT_TRUE(m->opens_range);
  // Going on from the end of the first match finds B2, which is how a caller walks through a
  // formula.
  m = SearchCellReference("=A1:B2+1", m->position + m->length);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->first, "B");
  EXPECT_FALSE(m->opens_range);
  EXPECT_FALSE(SearchCellReference("=1+2"));
  // A start past the end of the text finds nothing and is no error.
  EXPECT_FALSE(SearchCellReference("A1", 3));
}

TEST(ReferencePatterns, TableItemsAndWildcards) {
  auto t = MatchTableReference("Table1[[#Headers],[Qty]]");
  ASSERT_TRUE(t);
  EXPECT_EQ(t->table, "Table1");
  EXPECT_EQ(t->items, (std::vector<std::string>{"#Headers", "Qty"}));
  // Two items have one separator between them, so this list is one shorter than the items.
  EXPECT_EQ(t->separators, (std::vector<std::string>{","}));
  EXPECT_TRUE(IsSpecialTableItem(t->items[0]));
  EXPECT_FALSE(IsSpecialTableItem(t->items[1]));

  t = MatchTableReference("Table1[[Qty] : [Price]]");
  ASSERT_TRUE(t);
  EXPECT_EQ(t->items, (std::vector<std::string>{"Qty", "Price"}));
  // The blanks around the colon are not kept.
  EXPECT_EQ(t->separators, (std::vector<std::string>{":"}));

  t = MatchTableReference("Sales[Amount]");
  ASSERT_TRUE(t);
  EXPECT_EQ(t->items, (std::vector<std::string>{"Amount"}));
  EXPECT_FALSE(MatchTableReference("Sheet1!A1"));
  EXPECT_FALSE(MatchTableReference("[Qty]"));  // no table name

  for (const char* s : {"#all", "#All", "#DATA", "#Totals", "#headers"}) EXPECT_TRUE(IsSpecialTableItem(s)) << s;
  // The whole item must match, with its # sign, so neither all nor #alls passes.
  for (const char* s : {"#This Row", "all", "#alls", ""}) EXPECT_FALSE(IsSpecialTableItem(s)) << s;

  // Just the question mark changes, to a dot. The star stays as it is.
  EXPECT_EQ(ReplaceLookupWildcards("a?c"), "a.c");
  EXPECT_EQ(ReplaceLookupWildcards("??x*"), "..x*");
  EXPECT_EQ(ReplaceLookupWildcards("none"), "none");
}

TEST(ReferencePatterns, RecordConstructionCopyAndMove) {
  const RangeReference area(SingleReference(1, 1), SingleReference(3, 3));
  EXPECT_TRUE(area.m_solved);
  EXPECT_EQ(Show(*area.m_first), "A1");
  EXPECT_EQ(Show(*area.m_last), "C3");
  EXPECT_EQ(area.m_areas.size(), 1u);
  EXPECT_TRUE(area.m_single_cellrefs.empty() && area.m_parts.empty() && !area.m_sheet);

  // A union copies deeply: changing the copy's parts leaves the original.
  std::optional<RangeReference> u = ReadReferenceText("(S!A1:A2,S!C1:C2)");
  ASSERT_TRUE(u);
  RangeReference copy = *u;
  // Moves the end of C1:C2 in the copy down to row 9. The original must still end at row 2.
  copy.m_parts[1].m_areas[0].last.row = 9;
  EXPECT_EQ(u->m_parts[1].m_areas[0].last.row, 2);
  EXPECT_EQ(Show(copy.m_parts[0]), "[S]||A1:A2 |0");

  RangeReference moved = std::move(copy);
  EXPECT_EQ(moved.m_parts.size(), 2u);
  // Both members lie on sheet S, so the list itself carries that sheet.
  EXPECT_EQ(moved.m_sheet, "S");
  // NOLINTNEXTLINE(bugprone-use-after-move): the moved-from state is the point.
  EXPECT_EQ(Show(copy), "-|||0");
  // Moving must also clear the flag, the corners and the text, so that the old record does not
  // pass for a solved one.
  EXPECT_FALSE(copy.m_solved || copy.m_first || copy.m_last || !copy.m_text.empty());
  copy = moved;  // a moved-from record can be refilled
  EXPECT_EQ(copy.m_parts.size(), 2u);
}

}  // namespace
}  // namespace kyv::OOXML::Excel::testing

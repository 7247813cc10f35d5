// Word tables into flow tables: python-docx tables (whose cell texts were
// checked against LibreOffice's PDF of the same files), and small tables
// built in the tests for widths, spans, merges, grid skips, row flags, cell
// properties, conditional regions and the caps on spans from the file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Layout/FlowDocument/SimpleBorder.h"
#include "OOXML/Common/WordBorders.h"
#include "OOXML/FlowTableBuilder.h"
#include "WordTestKit.h"

namespace kyv {
namespace OOXML {
namespace {

using namespace wordkit;
using Layout::SimpleTable;
using Layout::SimpleTableRow;

// Turns the XML of a Word table into a flow table and checks the grid, spans, widths, borders and
// styles that come out. Table and Tc put together small tables as text, ReadFixture supplies the
// larger ones, and Built parses either, runs FlowTableBuilder in its constructor and keeps the
// source, the converter state and the result for the assertions. State that must differ during the
// build has to be set before it, so the repeating section test does these steps by hand. A few
// tests call the property, border and shading readers directly, without a table.
struct Built {
  // An empty styles_xml stands for a styles part with no styles in it. The whole build happens
  // here, so an exception from the builder leaves through this constructor.
  explicit Built(const std::string& xml, const std::string& styles_xml = "", UInt32 compat = 15)
      : part(xml), styles(styles_xml.empty() ? WordXml("styles", "") : styles_xml) {
    // The mode has to be in the state before Build runs, since the row flags depend on it.
    state.compatibility_mode = compat;
    table = doc.GetCurrentSection()->AddTable();
    FlowTableBuilder(state, *part.Find("tbl"), *table, styles.Document()).Build();
  }
  // Walks grid positions and not cells, so each row gives as many strings as the table has
  // columns, however few cells the row itself has.
  std::vector<std::string> Row(UInt32 y) const {
    std::vector<std::string> texts;
    for (UInt32 x = 0; x < table->NumColumns(); ++x) texts.push_back(CellText(*table, x, y));
    return texts;
  }
  // Kept after the build because the builder can add to this tree, and a test looks at the result.
  Part part;
  Part styles;
  Layout::SimpleFlowDocument doc;
  WordConverterState state;
  // Points to the table added to doc's current section, so it is of use only as long as doc lives.
  SimpleTable* table = nullptr;
};

using Rows = std::vector<std::vector<std::string>>;

Rows AllRows(const Built& b) {
  Rows rows;
  for (UInt32 y = 0; y < b.table->NumRows(); ++y) rows.push_back(b.Row(y));
  return rows;
}

// The cell texts by row and column as LibreOffice's PDF shows them
// (pdftotext -layout); a merged cell repeats over the positions it covers.
TEST(WordTableFixtures, PythonDocxTablesGiveLibreOfficesCells) {
  // "wide" covers two columns of one row and "tall" two rows of one column. In header_hidden the
  // texts jump from r1 to r3: no row is expected for r2, and the later rows move up.
  struct Case {
    const char* file;
    Rows rows;
  } cases[] = {
      {"grid3x3.document.xml", {{"r0c0", "r0c1", "r0c2"}, {"r1c0", "r1c1", "r1c2"}, {"r2c0", "r2c1", "r2c2"}}},
      {"merged.document.xml",
       {{"wide", "wide", "r0c2", "r0c3"}, {"r1c0", "r1c1", "tall", "r1c3"}, {"r2c0", "r2c1", "tall", "r2c3"}}},
      {"header_hidden.document.xml", {{"r0c0", "r0c1"}, {"r1c0", "r1c1"}, {"r3c0", "r3c1"}, {"r4c0", "r4c1"}}},
      {"widths.document.xml", {{"r0c0", "r0c1"}, {"r1c0", "r1c1"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    Built b(ReadFixture(c.file));
    EXPECT_EQ(AllRows(b), c.rows);
  }
}

TEST(WordTableFixtures, GridSpansMergesAndHeaderRowsComeThrough) {
  Built merged(ReadFixture("merged.document.xml"));
  SimpleTable& t = *merged.table;
  EXPECT_EQ(t.ConstCell(0, 0)->GetHorizontalSpan(), 2u);
  EXPECT_EQ(t.ConstCell(2, 1)->GetVerticalSpan(), 2u);
  // Both positions give the same cell object, so a vertical merge is one cell seen from two rows,
  // not two cells with equal content.
  EXPECT_EQ(t.ConstCell(2, 1), t.ConstCell(2, 2));
  // In a WidthSpec of kind 2 the value is in points; the tests below turn twentieths of a point
  // into it by dividing by 20.
  EXPECT_EQ(t.ColumnWidth(0), (WidthSpec{2, 108}));

  Built header(ReadFixture("header_hidden.document.xml"));
  // Stops the test here on a wrong row count, since the loop below dereferences rows 0 to 3.
  ASSERT_EQ(header.table->NumRows(), 4u);
  for (UInt32 y = 0; y < 4; ++y) {
    const bool repeated = header.table->Row(y)->HasRowFlag(SimpleTableRow::IsRepeatedHeader);
    EXPECT_EQ(repeated, y < 2) << y;
  }

  Built widths(ReadFixture("widths.document.xml"));
  // python-docx leaves the grid at its even split: a fixed table keeps it.
  EXPECT_FALSE(widths.table->AutoLayout());
  // 216 points are 4320 twentieths, the width of the column in the grid.
  EXPECT_EQ(widths.table->ColumnWidth(1), (WidthSpec{2, 216}));
}

// The three strings go in as they are, in the order properties, grid, rows. Table level settings
// such as w:tblStyle and w:tblLook belong in tbl_pr.
std::string Table(const std::string& tbl_pr, const std::string& grid, const std::string& rows) {
  return Body("<w:tbl><w:tblPr>" + tbl_pr + "</w:tblPr><w:tblGrid>" + grid + "</w:tblGrid>" + rows + "</w:tbl>");
}
// With an empty tc_pr the w:tcPr element is left out altogether, not written empty. The text is
// not escaped, so it must not contain markup characters such as & or <.
std::string Tc(const std::string& tc_pr, const std::string& text) {
  return "<w:tc>" + (tc_pr.empty() ? std::string() : "<w:tcPr>" + tc_pr + "</w:tcPr>") + "<w:p><w:r><w:t>" + text +
         "</w:t></w:r></w:p></w:tc>";
}

TEST(WordTableRows, CellsWithoutWidthsShareTheTableWidth) {
  Built b(Table("<w:tblW w:w=\"6000\" w:type=\"dxa\"/>", "<w:gridCol/><w:gridCol/><w:gridCol/>",
                "<w:tr>" + Tc("<w:vAlign w:val=\"top\"/>", "a") + Tc("<w:vAlign w:val=\"top\"/>", "b") +
                    Tc("<w:vAlign w:val=\"top\"/>", "c") + "</w:tr>"));
  // 6000 twentieths are 300 points, and three columns without a width of their own get 100 each.
  for (UInt32 x = 0; x < 3; ++x) EXPECT_EQ(b.table->ConstCell(x, 0)->GetPreferredWidth(), (WidthSpec{2, 100})) << x;
}

TEST(WordTableRows, LegacyHorizontalMerges) {
  // restart + two continuations: one cell spanning 3; a stray continuation
  // is an ordinary cell.
  Built b(Table("", "<w:gridCol/><w:gridCol/><w:gridCol/><w:gridCol/>",
                "<w:tr>" + Tc("<w:hMerge w:val=\"restart\"/>", "m") + Tc("<w:hMerge/>", "x") +
                    Tc("<w:hMerge w:val=\"continue\"/>", "y") + Tc("", "d") + "</w:tr>" + "<w:tr>" +
                    Tc("<w:hMerge/>", "s") + Tc("", "t") + Tc("", "u") + Tc("", "v") + "</w:tr>"));
  // The restart cell counts itself and both continuations; w:hMerge without a value is a
  // continuation too. The texts "x" and "y" of the swallowed cells are gone from the row.
  EXPECT_EQ(b.table->ConstCell(0, 0)->GetHorizontalSpan(), 3u);
  EXPECT_EQ(b.Row(0), (std::vector<std::string>{"m", "m", "m", "d"}));
  // A restart does not reach into the next row: "s" has nothing to its left to continue, so it
  // keeps its own text and position.
  EXPECT_EQ(b.Row(1), (std::vector<std::string>{"s", "t", "u", "v"}));
}

TEST(WordTableRows, LastTcPrGivesWidthSpanAndMerges) {
  Built b(Table("", "<w:gridCol w:w=\"1000\"/><w:gridCol w:w=\"1000\"/><w:gridCol w:w=\"1000\"/>",
                "<w:tr><w:tc><w:tcPr><w:tcW w:w=\"1000\" w:type=\"dxa\"/><w:shd w:val=\"clear\" w:fill=\"FF0000\"/></w:tcPr>"
                "<w:tcPr><w:gridSpan w:val=\"2\"/><w:tcW w:w=\"2000\" w:type=\"dxa\"/></w:tcPr><w:p/></w:tc>" +
                    Tc("", "z") + "</w:tr>"));
  const Layout::SimpleTableCell* cell = b.table->ConstCell(0, 0);
  EXPECT_EQ(cell->GetHorizontalSpan(), 2u);
  // 2000 twentieths from the second w:tcPr are 100 points; the first one's 1000 would have given
  // 50.
  EXPECT_EQ(b.table->MergedCellWidth(cell), (WidthSpec{2, 100}));
  ASSERT_NE(cell->GetBorders(), nullptr);
  // The fill stands only in the first w:tcPr and still arrives, so shading is not limited to the
  // last one. The alpha byte FF is added to the six digits of the file.
  EXPECT_EQ(cell->GetBorders()->GetBackground(), 0xFFFF0000u);
}

TEST(WordTableRows, GridBeforeIsOnePlaceholderOverTheSkippedColumns) {
  Built b(Table("", "<w:gridCol/><w:gridCol/><w:gridCol/>",
                "<w:tr><w:trPr><w:gridBefore w:val=\"2\"/><w:wBefore w:w=\"400\" w:type=\"dxa\"/></w:trPr>" +
                    Tc("", "a") + "</w:tr>"));
  // The placeholder takes columns 0 and 1 as a single cell, which is why the row's only real cell
  // is looked up at column 2.
  const Layout::SimpleTableCell* skip = b.table->ConstCell(0, 0);
  EXPECT_TRUE(skip->IsSpacer());
  EXPECT_EQ(skip->GetHorizontalSpan(), 2u);
  // w:wBefore is the width of the whole skip, not of each column: 400 twentieths are 20 points.
  EXPECT_EQ(b.table->MergedCellWidth(skip), (WidthSpec{2, 20}));
  EXPECT_EQ(CellText(*b.table, 2, 0), "a");
}

TEST(WordTableRows, EmptyContentControlCellMakesNoCellAndFixedLayoutGetsATcPr) {
  Built b(Table("<w:tblLayout w:type=\"fixed\"/>", "<w:gridCol/><w:gridCol/>",
                "<w:tr><w:sdt><w:sdtPr/><w:sdtContent/></w:sdt>"
                "<w:sdt><w:sdtPr/><w:sdtContent>" + Tc("", "in") + "</w:sdtContent></w:sdt>"
                "<w:tc><w:p><w:r><w:t>bare</w:t></w:r></w:p></w:tc></w:tr>"));
  // The first content control holds nothing and takes up no column, so the cell inside the second
  // one lands in column 0.
  EXPECT_EQ(b.Row(0), (std::vector<std::string>{"in", "bare"}));
  // This reads the source tree after the build. The last w:tc was written with nothing but a
  // paragraph, so the w:tcPr found as its last child was put there by the builder.
  XML::ParserBranchBase* tr = b.part.Find("tr");
  XML::ParserBranchBase* bare = tr->GetChildren()[tr->GetChildren().Size() - 1];
  EXPECT_EQ(bare->GetChildren()[bare->GetChildren().Size() - 1]->m_element_id, Name::tcPr);
}

TEST(WordTableRows, VerticalContinuationUnderARepeatedHeaderJoinsTheHeader) {
  Built b(Table("", "<w:gridCol/><w:gridCol/>",
                "<w:tr><w:trPr><w:tblHeader/></w:trPr>" + Tc("<w:vMerge w:val=\"restart\"/>", "h") + Tc("", "h2") +
                    "</w:tr><w:tr>" + Tc("<w:vMerge/>", "") + Tc("", "b") + "</w:tr><w:tr>" + Tc("", "c") +
                    Tc("", "d") + "</w:tr>"));
  // This row has no w:tblHeader itself. The w:vMerge continuation ties it to the header row above,
  // and since a merged cell cannot be split between header and body, the row takes the header
  // flags too.
  const SimpleTableRow* second = b.table->Row(1);
  EXPECT_TRUE(second->HasRowFlag(SimpleTableRow::IsHeader));
  EXPECT_TRUE(second->HasRowFlag(SimpleTableRow::IsRepeatedHeader));
  EXPECT_TRUE(second->HasRowFlag(SimpleTableRow::AttachedToNextRow));  // compatibility mode 15
  // The third row has no continuation, so the header ends before it.
  EXPECT_FALSE(b.table->Row(2)->HasRowFlag(SimpleTableRow::IsHeader));
  EXPECT_EQ(b.table->ConstCell(0, 0)->GetVerticalSpan(), 2u);
}

// Spans and skips come from the file: a huge one must neither allocate
// billions of markers nor grow the row past the grid.
// Stands in for the Word converter: a control with a w:dataBinding matches
// `count` items, and each cell records the binding rewrites in force while
// it is built.
class RepeatingItems : public iWordItemBuilder {
public:
  // Keeps a reference to the state, which must outlive this object. The same state goes to the
  // plain builder that does the real work.
  RepeatingItems(WordConverterState& state, Int32 count) : m_state(state), m_plain(state), m_count(count) {}
  // Writes the rules in force as "from>to;" before passing the item on, so the record shows what
  // applied at the moment of the build. With no rules the entry is an empty string, and it is
  // still added, which keeps entries and built items in step.
  void BuildItem(XML::ParserBranchBase& e, Layout::iContentNode& into) override {
    std::string rules;
    for (const auto& [from, to] : m_state.xpath_rules) rules += from + ">" + to + ";";
    seen.push_back(rules);
    m_plain.BuildItem(e, into);
  }
  // Looks two levels down, from the control through its properties to the binding. The inner
  // controls around each row have empty properties, so they report 0 and an empty path and are not
  // taken for bound sections.
  Int32 BindingCount(const XML::ParserBranchBase& sdt, std::string& xpath) override {
    xpath.clear();
    for (const XML::ParserBranchBase* pr : sdt.GetChildren())
      for (const XML::ParserBranchBase* c : pr->GetChildren())
        if (c->GetLocalName() == StringRef("dataBinding")) {
          // The path is fixed and does not depend on the attribute in the XML. Its last step is
          // what the expected rules are made of: "/item" gives "/item[1]>/item[2];" for the second
          // item.
          xpath = "/root[1]/items[1]/item";
          return m_count;
        }
    return 0;
  }
  // One entry for each item built, in build order.
  std::vector<std::string> seen;

private:
  WordConverterState& m_state;
  PlainWordItemBuilder m_plain;
  Int32 m_count;
};

// A repeating section bound to more items than the one it holds gets a copy
// of the item's rows for each further item, each copy's bindings pointed at
// its item; a section holding all its items, or bound to one, gets none,
// and copies past the cap are left out with a warning.
TEST(WordTableRows, RepeatingSectionsCopyTheirItemPerBoundItem) {
  // A repeated item is a content control of its own around a whole row, inside the section's
  // control.
  const std::string item = "<w:sdt><w:sdtPr/><w:sdtContent><w:tr>" + Tc("", "item") + "</w:tr></w:sdtContent></w:sdt>";
  const auto section = [](const std::string& items) {
    return "<w:sdt><w:sdtPr><w:dataBinding w:xpath=\"/ns0:root[1]/ns0:items[1]/ns0:item\"/></w:sdtPr><w:sdtContent>" +
           items + "</w:sdtContent></w:sdt>";
  };
  struct Case {
    const char* what;
    std::string items;
    Int32 count;
    Int64 cap;
    // The length also fixes the expected number of rows. An empty string means the row is built
    // from the document's own item, with no rewrite.
    std::vector<std::string> rules;  // of each row after the head row
    bool warned;
  };
  // A count of 3 with one item held needs two copies, pointed at items 2 and 3. A count of 5 would
  // need four, but the cap of 2 stops after two and warns, leaving three rows after the head.
  // Where two rows are held, both stay as they are and nothing is copied.
  const Case cases[] = {
      {"three items", item, 3, 10000, {"", "/item[1]>/item[2];", "/item[1]>/item[3];"}, false},
      {"one item", item, 1, 10000, {""}, false},
      {"all items in the document", item + item, 3, 10000, {"", ""}, false},
      {"past the cap", item, 5, 2, {"", "/item[1]>/item[2];", "/item[1]>/item[3];"}, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Part part(Table("", "<w:gridCol/>", "<w:tr>" + Tc("", "head") + "</w:tr>" + section(k.items)));
    Layout::SimpleFlowDocument doc;
    WordConverterState state;
    state.compatibility_mode = 15;
    // The cap limits the copies, not the rows in total: with 2, the original and two copies are
    // built.
    state.max_repeated_rows = k.cap;
    RepeatingItems items(state, k.count);
    // The state holds a plain pointer to this local object, so both the cap and the builder have
    // to be in place before Build, and items has to live until it returns.
    state.item_builder = &items;
    Part styles(WordXml("styles", ""));
    SimpleTable* table = doc.GetCurrentSection()->AddTable();
    FlowTableBuilder(state, *part.Find("tbl"), *table, styles.Document()).Build();
    // Checked before the loops, which index rows and rules by this count.
    ASSERT_EQ(table->NumRows(), k.rules.size() + 1);
    EXPECT_EQ(CellText(*table, 0, 0), "head");
    for (UInt32 y = 1; y < table->NumRows(); ++y) EXPECT_EQ(CellText(*table, 0, y), "item");
    // Each row has one cell and each cell one item, so the head row accounts for the first entry
    // and the rules start at index 1.
    ASSERT_EQ(items.seen.size(), k.rules.size() + 1);
    for (size_t i = 0; i < k.rules.size(); ++i) EXPECT_EQ(items.seen[i + 1], k.rules[i]) << i;
    bool warned = false;
    // Looks for a fragment of the message, so other warnings do not disturb the result and the
    // wording around it can change.
    for (const std::string& w : state.warnings) warned = warned || w.find("repeating section") != std::string::npos;
    EXPECT_EQ(warned, k.warned);
    // The rewrites must be gone once the section is done, or bindings that follow it would be
    // pointed at the last item.
    EXPECT_TRUE(state.xpath_rules.empty());
  }
}

// The column counts are upper bounds. A span of 2000000000 is cut to the three grid columns, and
// the cell after it makes four at most; a negative span must still leave a table with at least one
// column.
TEST(WordTableRows, HugeSpansAreClampedToTheGrid) {
  struct Case {
    std::string row;
    UInt32 columns;
  } cases[] = {
      {"<w:tr>" + Tc("<w:gridSpan w:val=\"2000000000\"/>", "a") + Tc("", "b") + "</w:tr>", 4},
      {"<w:tr><w:trPr><w:gridBefore w:val=\"2147483647\"/><w:gridAfter w:val=\"2147483647\"/></w:trPr>" + Tc("", "a") +
           "</w:tr>",
       1000},
      {"<w:tr>" + Tc("<w:gridSpan w:val=\"-5\"/>", "a") + "</w:tr>", 3},
  };
  for (const Case& c : cases) {
    Built b(Table("", "<w:gridCol/><w:gridCol/><w:gridCol/>", c.row));
    EXPECT_LE(b.table->NumColumns(), c.columns);
    EXPECT_GE(b.table->NumColumns(), 1u);
  }
  std::string wide = "<w:tr>";
  // The row has to hold more cells than kMaxWordGridColumns for the cap to take effect, so this
  // count must stay above that constant.
  for (int i = 0; i < 1200; ++i) wide += Tc("", "x");
  Built b(Table("", "<w:gridCol/>", wide + "</w:tr>"));
  EXPECT_EQ(b.table->NumColumns(), kMaxWordGridColumns);
  // Cells past the cap are dropped, and the state has to say so.
  EXPECT_FALSE(b.state.warnings.empty());
}

TEST(WordTableProperties, MarginsBordersIndentationAndSpacing) {
  Built b(Table("<w:tblCellMar><w:left w:w=\"0\" w:type=\"dxa\"/><w:top w:w=\"40\" w:type=\"dxa\"/></w:tblCellMar>"
                "<w:tblInd w:w=\"720\" w:type=\"dxa\"/><w:tblCellSpacing w:w=\"50\" w:type=\"dxa\"/>",
                "<w:gridCol/><w:gridCol/><w:gridCol/>",
                "<w:tr>" + Tc("<w:tcMar><w:left w:w=\"108\" w:type=\"dxa\"/></w:tcMar>", "a") +
                    Tc("<w:tcBorders><w:top w:val=\"nil\"/></w:tcBorders>", "b") +
                    Tc("<w:tcBorders><w:top w:val=\"single\" w:sz=\"0\"/></w:tcBorders>", "c") + "</w:tr>"));
  const Layout::SimpleTableCell* a = b.table->ConstCell(0, 0);
  // The cell's own left margin wins over the table's 0. Padding counts 40 to the point, so 108
  // twentieths become 216. Index 0 is left and 1 top.
  EXPECT_EQ(a->padding[0], 216);  // 5.4 points
  // The cell gives no top margin, so the table's 40 twentieths, 2 points, come through as 80.
  EXPECT_EQ(a->padding[1], 80);   // the table's top margin
  const Layout::SimpleTableCell* nil = b.table->ConstCell(1, 0);
  // "nil" hides the border explicitly, which is recorded on the cell. A single border of size 0,
  // as in the third cell, is different: it gives no border, but hides nothing either.
  EXPECT_TRUE(nil->IsBorderHidden(1));
  EXPECT_TRUE(nil->HasCellFlags(4));
  const Layout::SimpleTableCell* zero = b.table->ConstCell(2, 0);
  EXPECT_EQ(zero->OwnBorder(1), nullptr);
  EXPECT_FALSE(zero->IsBorderHidden(1));
  const Layout::SimpleTableStyle& style = b.table->TableStyle();
  // 720 twentieths are 36 points.
  EXPECT_DOUBLE_EQ(style.Indent(), 36);
  // The file's 50 twentieths are 2.5 points, and the table style holds twice that.
  EXPECT_DOUBLE_EQ(style.CellSpacing(), 5);
  ASSERT_NE(style.GetBorder(0), nullptr);  // no left border given
  // 4 units are a tenth of a point. The colour has an alpha of 1 and not 0, so it still counts as
  // a colour that is present.
  EXPECT_EQ(style.GetBorder(0)->GetThickness(), 4);
  EXPECT_EQ(style.GetBorder(0)->GetColor(), 0x01FFFFFFu);

  Built centred(Table("<w:tblInd w:w=\"720\" w:type=\"dxa\"/><w:jc w:val=\"center\"/>"
                      "<w:tblCellSpacing w:w=\"50\" w:type=\"pct\"/>",
                      "<w:gridCol/>", "<w:tr>" + Tc("", "a") + "</w:tr>"));
  // Centring drops the indentation, though w:tblInd is given before w:jc.
  EXPECT_DOUBLE_EQ(centred.table->TableStyle().Indent(), 0);
  // Spacing of type pct is not taken as a length, so the 50 has no effect.
  EXPECT_DOUBLE_EQ(centred.table->TableStyle().CellSpacing(), 0);
}

TEST(WordTableProperties, CellsWithEqualBordersShareValuesThatStayTheirsWhenOneIsEdited) {
  // Size 16 is in eighths of a point: 2 points, or 80 units of thickness. Half of that, moved the
  // other way, is the offset of -40 expected below.
  const std::string red = "<w:tcBorders><w:left w:val=\"single\" w:sz=\"16\" w:color=\"FF0000\"/></w:tcBorders>";
  const std::string green = "<w:shd w:val=\"clear\" w:fill=\"00FF00\"/>";
  Built b(Table("", "<w:gridCol/><w:gridCol/><w:gridCol/>",
                "<w:tr>" + Tc(red + green, "a") + Tc(red + green, "b") + Tc(red, "c") + "</w:tr>" +
                    "<w:tr>" + Tc(red + green, "d") + Tc("", "e") + Tc(red + green, "f") + "</w:tr>"));
  const auto* a = b.table->ConstCell(0, 0);
  const auto* d = b.table->ConstCell(0, 1);
  const auto* f = b.table->ConstCell(2, 1);
  const auto* c = b.table->ConstCell(2, 0);
  // Fetched through the non-const accessor, as it is edited later. Fetching alone must not
  // separate the values, since sharing is still expected after this.
  Layout::SimpleTableCell* other = b.table->Cell(1, 0);
  ASSERT_NE(a->GetBorders(), nullptr);
  // Each cell has what its own properties give: the border moved half its
  // width off the grid line, the fill, the flags.
  for (const Layout::SimpleTableCell* cell : {a, static_cast<const Layout::SimpleTableCell*>(other), d, f, c}) {
    ASSERT_NE(cell->GetBorders(), nullptr);
    const Layout::SimpleBorder& left = cell->GetBorders()->GetBorder(0);
    EXPECT_EQ(left.GetThickness(), 80);
    EXPECT_EQ(left.GetColor(), 0xFFFF0000u);
    EXPECT_EQ(left.GetOffset(), -40);
    EXPECT_TRUE(cell->HasCellFlags(2));
    // "c" is the one cell in the loop without a fill, so flag 1 and a non-zero alpha in the
    // background have to be missing there and nowhere else in it.
    EXPECT_EQ(cell->HasCellFlags(1), cell != c);
    EXPECT_EQ(cell->GetBorders()->GetBackground() >> 24 != 0, cell != c);
  }
  EXPECT_EQ(f->GetBorders()->GetBackground(), 0xFF00FF00u);
  // Cells with equal borders and fill hold the same values; others their own.
  EXPECT_TRUE(a->BoxBorderHandle().SharesValuesWith(other->BoxBorderHandle()));
  // Sharing also works across rows, not just between neighbours.
  EXPECT_TRUE(a->BoxBorderHandle().SharesValuesWith(f->BoxBorderHandle()));
  EXPECT_FALSE(a->BoxBorderHandle().SharesValuesWith(c->BoxBorderHandle()));
  // A cell without border or fill properties has no border object at all, so callers have to check
  // for null.
  EXPECT_EQ(b.table->ConstCell(1, 1)->GetBorders(), nullptr);
  // An edit of one of them is that cell's alone.
  other->EditBorders().GetBorder(0).SetThickness(8);
  EXPECT_EQ(other->GetBorders()->GetBorder(0).GetThickness(), 8);
  // EditBorders gives the cell values of its own before the change, so the cells that shared them
  // keep the old thickness of 80.
  EXPECT_EQ(a->GetBorders()->GetBorder(0).GetThickness(), 80);
  EXPECT_EQ(f->GetBorders()->GetBorder(0).GetThickness(), 80);
  EXPECT_FALSE(a->BoxBorderHandle().SharesValuesWith(other->BoxBorderHandle()));
}

TEST(WordTableProperties, VerticalAlignmentAndDirectionAreRecorded) {
  // The cell properties are read straight from a w:tcPr root element, with no cell or table behind
  // them.
  CellProperties props;
  Part p(WordXml("tcPr", "<w:vAlign w:val=\"center\"/><w:textDirection w:val=\"btLr\"/><w:noWrap/>"
                         "<w:hideMark w:val=\"0\"/>"));
  FlowTableBuilder::ApplyCellProperties(p.Document(), props, false, nullptr);
  EXPECT_EQ(props.vertical_alignment, UInt8{2});
  EXPECT_EQ(props.text_direction, UInt8{1});
  // An on/off element without w:val means on, while w:hideMark with "0" is present and still off.
  EXPECT_TRUE(props.no_wrap);
  EXPECT_FALSE(props.hide_mark);
}

// The header fill is red, the first band green and the second blue. No band size is given, and the
// tests count on bands of one row. The extra parts go after these, inside the same style.
std::string BandedStyle(const std::string& extra_parts) {
  const auto part = [](const char* type, const char* fill) {
    return std::string("<w:tblStylePr w:type=\"") + type + "\"><w:tcPr><w:shd w:val=\"clear\" w:fill=\"" + fill +
           "\"/></w:tcPr></w:tblStylePr>";
  };
  return WordXml("styles", std::string("<w:style w:type=\"table\" w:styleId=\"Banded\">") + part("firstRow", "FF0000") +
                               part("band1Horz", "00FF00") + part("band2Horz", "0000FF") + extra_parts + "</w:style>");
}

// Gives 0 for a missing cell and for one without borders or fill. The fills in these tests have
// alpha FF, so 0 cannot be mistaken for one of them.
UInt32 Background(const SimpleTable& t, UInt32 x, UInt32 y) {
  const Layout::SimpleTableCell* c = t.ConstCell(x, y);
  return c != nullptr && c->GetBorders() != nullptr ? c->GetBorders()->GetBackground() : 0;
}

TEST(WordTableRegions, RowBandsFollowTheHeaderRow) {
  // With the header on, row 0 is red and the bands count from row 1, so rows 1, 3 and 5 are green.
  // With it off, they count from row 0 and each colour moves up by one row.
  struct Case {
    std::string look;
    std::vector<UInt32> fills;
  } cases[] = {
      {"<w:tblLook w:firstRow=\"1\" w:noHBand=\"0\" w:noVBand=\"1\"/>",
       {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFF00FF00, 0xFF0000FF, 0xFF00FF00}},
      {"<w:tblLook w:firstRow=\"0\" w:noHBand=\"0\" w:noVBand=\"1\"/>",
       {0xFF00FF00, 0xFF0000FF, 0xFF00FF00, 0xFF0000FF, 0xFF00FF00, 0xFF0000FF}},
  };
  std::string rows;
  for (int i = 0; i < 6; ++i) rows += "<w:tr>" + Tc("", "x") + "</w:tr>";
  for (const Case& c : cases) {
    Built b(Table("<w:tblStyle w:val=\"Banded\"/>" + c.look, "<w:gridCol/>", rows), BandedStyle(""));
    for (UInt32 y = 0; y < 6; ++y) EXPECT_EQ(Background(*b.table, 0, y), c.fills[y]) << c.look << " row " << y;
  }
}

TEST(WordTableRegions, CornerCellsWinAndDisabledPartsAreIgnored) {
  const std::string nw =
      "<w:tblStylePr w:type=\"nwCell\"><w:tcPr><w:shd w:val=\"clear\" w:fill=\"123456\"/></w:tcPr></w:tblStylePr>";
  // The only row is both first and last, and cell 0,0 lies in the first row, the first column and
  // the corner. The corner's part comes before the first column's in the XML and still wins, so
  // the rank of the region decides and not the order in the file.
  Built b(Table("<w:tblStyle w:val=\"Banded\"/><w:tblLook w:firstRow=\"1\" w:lastRow=\"1\" w:firstColumn=\"1\"/>",
                "<w:gridCol/><w:gridCol/>", "<w:tr>" + Tc("", "a") + Tc("", "b") + "</w:tr>"),
          BandedStyle(nw + "<w:tblStylePr w:type=\"firstCol\"><w:tcPr><w:shd w:val=\"clear\" w:fill=\"ABCDEF\"/>"
                           "</w:tcPr></w:tblStylePr>"));
  EXPECT_EQ(Background(*b.table, 0, 0), 0xFF123456u);
  // Column 1 is outside the first column and the corner, so the header row's fill is left.
  EXPECT_EQ(Background(*b.table, 1, 0), 0xFFFF0000u);

  Built off(Table("<w:tblStyle w:val=\"Banded\"/><w:tblLook w:firstRow=\"0\" w:noHBand=\"1\"/>", "<w:gridCol/>",
                  "<w:tr>" + Tc("", "a") + "</w:tr>"),
            BandedStyle(""));
  EXPECT_EQ(Background(*off.table, 0, 0), 0u);
  // The prototype for the first row exists even when w:tblLook turns the region off; it is only
  // marked as disabled.
  EXPECT_FALSE(off.table->PositionalPrototype(Layout::FirstRowPrototype)->IsEnabled());
}

TEST(WordTableRegions, UnknownRegionTypeStopsTheTable) {
  // The part is empty, so its type alone has to cause the exception. The table names the style,
  // and the constructor of Built runs the build that throws.
  const std::string styles = WordXml(
      "styles", "<w:style w:type=\"table\" w:styleId=\"S\"><w:tblStylePr w:type=\"bogus\"/></w:style>");
  EXPECT_THROW(Built(Table("<w:tblStyle w:val=\"S\"/>", "<w:gridCol/>", "<w:tr>" + Tc("", "a") + "</w:tr>"), styles),
               Common::Exception);
}

}  // namespace
}  // namespace OOXML
}  // namespace kyv

namespace kyv {
namespace OOXML {
namespace {

TEST(WordTableRegions, HeaderParagraphsTakeTheRegionsAlignmentAndBold) {
  const std::string styles = WordXml(
      "styles", "<w:style w:type=\"table\" w:styleId=\"H\"><w:tblStylePr w:type=\"firstRow\"><w:pPr><w:jc "
                "w:val=\"center\"/></w:pPr><w:rPr><w:b/></w:rPr></w:tblStylePr></w:style>");
  Built b(Table("<w:tblStyle w:val=\"H\"/><w:tblLook w:firstRow=\"1\" w:noHBand=\"1\"/>", "<w:gridCol/>",
                "<w:tr>" + Tc("", "head") + "</w:tr><w:tr>" + Tc("", "body") + "</w:tr>"),
          styles);
  const Layout::iParagraphStyle* head = b.table->ConstCell(0, 0)->GetStyleReference().Resolve();
  ASSERT_NE(head, nullptr);
  // Justification 3 is centred, the value that the property writer turns into w:jc "center".
  EXPECT_EQ(head->GetJustification(), 3);
  EXPECT_TRUE(head->GetBold());
  // This style has no whole-table properties and bands are off, so the body cell gets no style
  // reference. Code that resolves it has to expect null.
  EXPECT_EQ(b.table->ConstCell(0, 1)->GetStyleReference().Resolve(), nullptr);
  const Layout::iParagraphStyle* proto =
      b.table->PositionalPrototype(Layout::FirstRowPrototype)->GetParagraphStyleReference().Resolve();
  ASSERT_NE(proto, nullptr);
  EXPECT_EQ(proto->GetJustification(), 3);
}

TEST(WordTableRegions, CellsOfTheSameRegionsTakeOneLayerInHandlesOfTheirOwn) {
  // A whole-table layer (space after), the header row centred and bold,
  // and the first band of rows set right: each cell's style is what its
  // regions give.
  const std::string styles = WordXml(
      "styles", "<w:style w:type=\"table\" w:styleId=\"L\"><w:tblPr><w:tblStyleRowBandSize w:val=\"1\"/></w:tblPr>"
                "<w:pPr><w:spacing w:after=\"0\"/></w:pPr>"
                "<w:tblStylePr w:type=\"firstRow\"><w:pPr><w:jc w:val=\"center\"/></w:pPr><w:rPr><w:b/></w:rPr>"
                "</w:tblStylePr><w:tblStylePr w:type=\"band1Horz\"><w:pPr><w:jc w:val=\"right\"/></w:pPr></w:tblStylePr>"
                "</w:style>");
  std::string rows;
  for (int y = 0; y < 5; ++y) rows += "<w:tr>" + Tc("", "a") + Tc("", "b") + Tc("", "c") + "</w:tr>";
  Built b(Table("<w:tblStyle w:val=\"L\"/><w:tblLook w:firstRow=\"1\" w:noHBand=\"0\" w:noVBand=\"1\"/>",
                "<w:gridCol/><w:gridCol/><w:gridCol/>", rows),
          styles);
  for (UInt32 y = 0; y < 5; ++y) {
    // The space after comes from the style's own w:pPr and has to reach all the cells, while
    // alignment and bold come from the regions. The second band has no part here, so rows 2 and 4
    // have the whole-table layer alone.
    for (UInt32 x = 0; x < 3; ++x) {
      SCOPED_TRACE(::testing::Message() << "cell " << x << "," << y);
      const Layout::iParagraphStyle* s = b.table->ConstCell(x, y)->GetStyleReference().Resolve();
      ASSERT_NE(s, nullptr);
      EXPECT_DOUBLE_EQ(s->GetSpaceAfter(), 0);
      EXPECT_EQ(s->GetJustification() == 3, y == 0);
      EXPECT_EQ(s->GetBold(), y == 0);
      // Body rows 1, 3 are the first band, 2, 4 the second.
      EXPECT_EQ(s->GetJustification() == 2, y == 1 || y == 3);
    }
  }
  // Each cell has a handle of its own: an edit of one is that cell's alone.
  Layout::SimpleTableCell* first = b.table->Cell(0, 1);
  // Cell 1,1 lies in the same row and regions as the cell edited next, so it would show the change
  // first if the two had one style object between them.
  const Layout::iParagraphStyle* other = b.table->ConstCell(1, 1)->GetStyleReference().Resolve();
  EXPECT_NE(first->GetStyleReference().Resolve(), other);
  first->GetStyleReference().Resolve()->SetSpaceAfter(7);
  EXPECT_DOUBLE_EQ(first->GetStyleReference().Resolve()->GetSpaceAfter(), 7);
  EXPECT_DOUBLE_EQ(other->GetSpaceAfter(), 0);
  // Row 3 is the same band in another row, and must be unaffected as well.
  EXPECT_DOUBLE_EQ(b.table->ConstCell(0, 3)->GetStyleReference().Resolve()->GetSpaceAfter(), 0);
  // The state names the layers apart: the header's, the bands' and the rest.
  EXPECT_EQ(b.state.table_style_layer, 0u);
  EXPECT_GE(b.state.table_style_layers, 3u);
}

// A border's w:themeColor wins over w:color when it names a theme colour,
// through the document's colour map, with tint and shade; "none", an
// unknown name or no converter state keep w:color.
TEST(WordBorderThemeColors, ThemeColourWinsOverTheRgbValue) {
  WordConverterState state;
  state.theme_colors.m_colors[0] = 0xFF112233u;  // dk1
  state.theme_colors.m_colors[1] = 0xFFEEDDCCu;  // lt1
  // Copied after the two colours are set, so both states have the same theme and differ only in
  // the map.
  WordConverterState swapped = state;
  // "text1" goes through this map and now gives the light colour EEDDCC. "dark1" names the theme
  // colour itself, so it stays 112233 even with the map changed.
  swapped.color_map["tx1"] = "light1";
  // A null state means that no theme is at hand. The accents are not set above, so their expected
  // values are the built-in ones. A tint of 99 is 153 of 255, or 60 %, and a shade of BF about 75
  // %; one that cannot be read as hex leaves the plain accent.
  const struct {
    const char* attributes;
    const WordConverterState* state;
    UInt32 color;
  } cases[] = {
      {"w:color=\"FF0000\" w:themeColor=\"accent2\"", &state, 0xFFED7D31u},
      {"w:color=\"FF0000\" w:themeColor=\"text1\"", &state, 0xFF112233u},
      {"w:color=\"FF0000\" w:themeColor=\"text1\"", &swapped, 0xFFEEDDCCu},
      {"w:color=\"FF0000\" w:themeColor=\"background1\"", &state, 0xFFEEDDCCu},
      {"w:color=\"FF0000\" w:themeColor=\"dark1\"", &swapped, 0xFF112233u},
      {"w:color=\"FF0000\" w:themeColor=\"none\"", &state, 0xFFFF0000u},
      {"w:color=\"FF0000\" w:themeColor=\"accent2\"", nullptr, 0xFFFF0000u},
      {"w:themeColor=\"hyperlink\"", &state, 0xFF0563C1u},
      // Lighter 40 % and darker 25 % of the built-in accent 1 (4472C4).
      {"w:color=\"8EAADB\" w:themeColor=\"accent1\" w:themeTint=\"99\"", &state, 0xFF8EAADBu},
      {"w:color=\"2F5496\" w:themeColor=\"accent1\" w:themeShade=\"BF\"", &state, 0xFF2F5496u},
      {"w:color=\"FF0000\" w:themeColor=\"accent1\" w:themeShade=\"zz\"", &state, 0xFF4472C4u},
  };
  for (const auto& row : cases) {
    Part part(WordXml("tcBorders", std::string("<w:top w:val=\"single\" w:sz=\"4\" ") + row.attributes + "/>"));
    const UInt32 color = ReadWordBorder(part.Find("top"), nullptr, row.state).color;
    // Tint and shade go through HSL: a step of rounding either way is fine.
    for (int shift : {0, 8, 16}) {
      // Channels are compared one by one because a step of 1 in red is 65536 in the packed value.
      // The alpha byte is not compared.
      const int got = static_cast<int>((color >> shift) & 0xFF);
      const int want = static_cast<int>((row.color >> shift) & 0xFF);
      EXPECT_NEAR(got, want, 1) << row.attributes << std::hex << " got " << color;
    }
  }
  // Shading: the theme fill wins over w:fill, a solid pattern's theme colour
  // over w:color; without a state the RGB values stand.
  const struct {
    const char* attributes;
    const WordConverterState* state;
    UInt32 color;
  } shadings[] = {
      {"w:val=\"clear\" w:fill=\"FF0000\" w:themeFill=\"accent4\"", &state, 0xFFFFC000u},
      {"w:val=\"clear\" w:fill=\"FF0000\" w:themeFill=\"accent4\"", nullptr, 0xFFFF0000u},
      {"w:val=\"solid\" w:color=\"FF0000\" w:themeColor=\"text2\" w:fill=\"00FF00\"", &state, 0xFF44546Au},
      {"w:val=\"clear\" w:fill=\"FF0000\" w:themeFill=\"none\"", &state, 0xFFFF0000u},
  };
  for (const auto& row : shadings) {
    Part part(WordXml("tcPr", std::string("<w:shd ") + row.attributes + "/>"));
    // No row here has a tint or shade, so there is no rounding and the colours must match exactly.
    EXPECT_EQ(ReadShadingColor(part.Find("shd"), row.state), row.color) << row.attributes;
  }
  // A table's borders and a cell's take the theme of the builder's state.
  Built themed(Table("<w:tblBorders><w:top w:val=\"single\" w:sz=\"8\" w:color=\"000000\" "
                     "w:themeColor=\"accent6\"/></w:tblBorders>",
                     "<w:gridCol/>",
                     "<w:tr>" + Tc("<w:tcBorders><w:bottom w:val=\"single\" w:sz=\"8\" w:color=\"000000\" "
                                   "w:themeColor=\"accent3\"/></w:tcBorders>", "a") + "</w:tr>"));
  // Index 1 is the top border and 3 the bottom one. Built leaves the theme untouched, so the
  // built-in accents 6 and 3 are expected in place of the black w:color.
  ASSERT_NE(themed.table->TableStyle().GetBorder(1), nullptr);
  EXPECT_EQ(themed.table->TableStyle().GetBorder(1)->GetColor(), 0xFF70AD47u);
  ASSERT_NE(themed.table->ConstCell(0, 0)->OwnBorder(3), nullptr);
  EXPECT_EQ(themed.table->ConstCell(0, 0)->OwnBorder(3)->GetColor(), 0xFFA5A5A5u);
}

}  // namespace
}  // namespace OOXML
}  // namespace kyv

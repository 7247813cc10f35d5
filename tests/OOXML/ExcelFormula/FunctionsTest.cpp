/*
 * Checks the formula engine from end to end: tables of formulas and expected texts go through
 * RunTable, which evaluates each formula on a small workbook and compares what Show makes of the
 * result. Cells come from Sample or a bare Workbook and are sometimes changed between two tables,
 * so the order of statements inside a test matters. The fixed clock and the diagnostic sink are
 * set outside the workbook, and the tests that change them put them back. Other tests call the
 * tokenizer, the function registry and the stored-cell reader directly, and the guard tests use
 * arguments or nesting that would run away without a bound.
 */
#include <atomic>
#include <cstring>

#include "Common/DiagnosticHooks.h"
#include "FormulaTestKit.h"
#include "OOXML/ExcelFormula/ExcelFunctions.h"
#include "OOXML/Base/OOXMLException.h"

namespace kyv::OOXML::Excel::testing {
namespace {

// A1:A5 numbers 1..5, B1:B3 texts, C column mixed, D blank.
struct Sample : Workbook {
  Sample() {
    // SingleReference takes the row first and the column second, so this fills A1 to A5 downwards.
    for (int i = 1; i <= 5; ++i) sheet1.SetCell(SingleReference(i, 1), CellValue(double(i)));
    Set("B1", "apple");
    Set("B2", "Banana");
    Set("B3", "cherry");
    Set("C1", 2.0);
    Set("C3", 4.0);   // C2 and C4 blank
    Set("C5", "12");  // a number as text
    Set("E1", ExcelError::Div0);
    // F1 and F2 are numbers held as text, like C5. SUM(F1:F2) is expected to read them and give 5,
    // while COUNT leaves such cells out.
    Set("F1", "2");
    Set("F2", "3");
    Set("G1", "x");
    Set("G2", "y");
    Set("G3", "z");
    // The second sheet reuses the addresses A1, A2 and B1 with other values, so a formula that
    // read the wrong sheet would show it: A1 is 1 here and 10 there.
    data.SetCell(At("A1"), CellValue(10.0));
    data.SetCell(At("A2"), CellValue(20.0));
    data.SetCell(At("B1"), CellValue("k"));
  }
};

void RunTable(Workbook& wb, const Case* begin, const Case* end) {
  // A mismatch is printed with its formula and the loop goes on, so one run shows the failures of
  // the whole table. In the expected texts err:3 is #DIV/0!, err:4 is #N/A, err:7 is #VALUE! and
  // err:9 is #NUM!.
  for (const Case* c = begin; c != end; ++c)
    EXPECT_EQ(Show(wb.Eval(c->formula)), c->expected) << c->formula;
}

TEST(FormulaReferences, CellsRangesSheetsAndNames) {
  Sample wb;
  wb.names.DefineName(std::nullopt, "Total", "SUM(Sheet1!A1:A5)");
  wb.names.DefineName(std::nullopt, "Rate", "0.5");
  // The first argument ties this name to the sheet with index 0, which is Sheet1, so its plain A2
  // is expected to read 2. Names given std::nullopt belong to no single sheet.
  wb.names.DefineName(0, "Local", "A2");
  // Loop refers to itself, and PingA and PingB refer to each other. Evaluation has to end with an
  // error for both kinds of cycle.
  wb.names.DefineName(std::nullopt, "Loop", "Loop+1");
  wb.names.DefineName(std::nullopt, "PingA", "PingB");
  wb.names.DefineName(std::nullopt, "PingB", "PingA*2");
  wb.names.DefineName(std::nullopt, "Cells", "Sheet1!$A$1:$A$3");
  // SUM(4:5) is 4+5 from column A plus the text 12 in C5, which makes 21. SUM(A:D) is 15 from
  // column A plus 2+4+12 from column C, which makes 33. COUNT(A:XFD) is 7, the five numbers in A
  // with C1 and C3, because numbers held as text are not counted. The blank cell D1 shows as
  // err:0.
  const Case cases[] = {
      {"A1", "1"},
      {"$A$2+a3", "5"},
      {"SUM(A1:A5)", "15"},
      {"SUM(A5:A1)", "15"},  // inverted rectangle
      {"SUM(A:A)", "15"},
      {"SUM(4:5)", "21"},  // the text 12 in C5 reads as a number
      {"SUM(A:D)", "33"},
      {"COUNT(A:XFD)", "7"},
      {"SUM(A:XFD)", "err:3"},  // E1 holds #DIV/0!, which the sum passes on
      {"'My Data'!A1+'My Data'!A2", "30"},
      {"SUM('My Data'!A:A)", "30"},
      {"Nowhere!A1", "0"},
      {"D1", "err:0"},
      {"Total", "15"},
      {"Total*Rate", "7.5"},
      {"Local", "2"},
      {"SUM(Cells)", "6"},
      {"Loop", "err:1"},
      {"PingA", "err:1"},
      {"Undefined1", "0"},
      {"ROWS(A1:C4)", "4"},
      {"COLUMNS(A1:C4)", "3"},
  };
  RunTable(wb, std::begin(cases), std::end(cases));
}

TEST(FormulaReferences, ParsesTextForms) {
  struct Ref {
    const char* text;
    bool ok;
    // First and last corner after ordering, so C3:A1 expects 1,1 to 3,3. Rejected texts carry
    // zeros here, which the loop does not read.
    int r1, c1, r2, c2;
    const char* sheet;
  };
  // The bounds are 1,048,576 rows and 16,384 columns, the last column being XFD. XFE1 and A1048577
  // are one step past them. A:C fills in rows 1 to 1048576, and 2:4 fills in columns 1 to 16384.
  const Ref refs[] = {
      {"A1", true, 1, 1, 1, 1, ""},
      {"$B$2", true, 2, 2, 2, 2, ""},
      {"A1:C3", true, 1, 1, 3, 3, ""},
      {"C3:A1", true, 1, 1, 3, 3, ""},
      {"Sheet2!A1:C3", true, 1, 1, 3, 3, "Sheet2"},
      {"A:C", true, 1, 1, 1048576, 3, ""},
      {"2:4", true, 2, 1, 4, 16384, ""},
      {"Sheet1!A:A", true, 1, 1, 1048576, 1, "Sheet1"},
      {"xfd1", true, 1, 16384, 1, 16384, ""},
      {"XFE1", false, 0, 0, 0, 0, ""},
      {"A1048577", false, 0, 0, 0, 0, ""},
      {"ABCD1", false, 0, 0, 0, 0, ""},
      {"Undefined1", false, 0, 0, 0, 0, ""},
      {"Total", false, 0, 0, 0, 0, ""},
  };
  for (const auto& r : refs) {
    RangeReference ref(r.text);
    // ASSERT stops the test at the first wrong verdict, because the checks below read through
    // m_first and m_last, which need a solved reference.
    ASSERT_EQ(ref.SolveReferenceString(), r.ok) << r.text;
    if (!r.ok) continue;
    ASSERT_TRUE(ref.m_first && ref.m_last) << r.text;
    EXPECT_EQ(ref.m_first->row, r.r1) << r.text;
    EXPECT_EQ(ref.m_first->column, r.c1) << r.text;
    EXPECT_EQ(ref.m_last->row, r.r2) << r.text;
    EXPECT_EQ(ref.m_last->column, r.c2) << r.text;
    // A reference without a sheet is compared as an empty text.
    EXPECT_EQ(ref.m_sheet.value_or(""), r.sheet) << r.text;
  }
  RangeReference abs("$B$2");
  ASSERT_TRUE(abs.SolveReferenceString());
  EXPECT_TRUE(abs.m_first->absolute_row && abs.m_first->absolute_column);
  RangeReference whole("A:XFD");
  ASSERT_TRUE(whole.SolveReferenceString());
  // The product is 2 to the power 34, or 17,179,869,184. The ull suffixes keep the expected side
  // in 64 bits too, since a plain int product would overflow.
  EXPECT_EQ(whole.CellCount(), 1048576ull * 16384ull);  // beyond 32 bits
}

TEST(FormulaReferences, StructuredTableReferences) {
  Workbook wb;
  // Header row 1, data rows 2..4, columns Item and Qty.
  wb.Set("A1", "Item");
  wb.Set("B1", "Qty");
  const char* items[] = {"pen", "ink", "pad"};
  // Row 2 gets pen and 10, row 3 ink and 20, row 4 pad and 30, so the Qty column adds up to 60.
  for (int i = 0; i < 3; ++i) {
    wb.sheet1.SetCell(SingleReference(i + 2, 1), CellValue(items[i]));
    wb.sheet1.SetCell(SingleReference(i + 2, 2), CellValue(double(10 * (i + 1))));
  }
  // The two corners include the header row. That is why #All over Item counts 4 cells while #Data
  // has 3 rows.
  wb.sheet1.AddTable("Sales", SingleReference(1, 1), SingleReference(4, 2), {"Item", "Qty"});
  const Case cases[] = {
      {"SUM(Sales[Qty])", "60"},
      {"COUNTA(Sales[[#All],[Item]])", "4"},
      {"COUNTA(Sales[#Headers])", "2"},
      {"SUM(Sales[[Item]:[Qty]])", "60"},
      {"SUM(sales[qty])", "60"},
      {"ROWS(Sales[#Data])", "3"},
      {"Sales[Nope]", "0"},
  };
  RunTable(wb, std::begin(cases), std::end(cases));
  // "@" reads the calling cell's row.
  EXPECT_EQ(Show(wb.Eval("[@Qty]*2", SingleReference(3, 2))), "40");
  // This calling cell lies in column 3, beside the two table columns, so the table is named and
  // just the row counts: row 4 holds pad. The form without a table name above is asked from row 3,
  // column 2, inside the table, where Qty is 20 and doubles to 40.
  EXPECT_EQ(Show(wb.Eval("Sales[@Item]", SingleReference(4, 3))), "\"pad\"");
}

TEST(FormulaFunctions, Aggregates) {
  Sample wb;
  // Row 2 holds A2 = 2. SUBTOTAL with code 109 leaves it out and gives 15-2 = 13, while code 9
  // still gives 15, as does a plain SUM.
  wb.sheet1.HideRow(2);
  // PERCENTILE.INC at 0.4 goes 0.4*(5-1) = 1.6 steps past the first value and lands at 2.6.
  // PERCENTILE.EXC at 0.25 takes position 0.25*(5+1) = 1.5, halfway between 1 and 2. SUMPRODUCT
  // pairs the cells as 1*3+2*4+3*5 = 26 and needs ranges of equal size. MAX(A1:C5) is 5 because
  // the text 12 in C5 takes no part, although SUM would read it. With no numbers at all SUM gives
  // 0, AVERAGE err:3 and MEDIAN err:9.
  const Case cases[] = {
      {"SUM(A1:A5)", "15"},
      {"SUM(1,2,3)", "6"},
      {"SUM(G1:G3)", "0"},  // no numbers: 0, as spreadsheets sum them
      {"SUM(D1:D3)", "0"},
      {"AVERAGE(G1:G3)", "err:3"},
      {"MEDIAN(D1:D3)", "err:9"},
      {"SUM(F1:F2)", "5"},
      {"SUM(A1,E1)", "err:3"},
      {"SUM(NA(),1)", "err:4"},
      {"AVERAGE(A1:A5)", "3"},
      {"AVERAGE(C1:C4)", "3"},  // blank cells take no part
      {"MEDIAN(4,1,3,2)", "2.5"},
      {"MEDIAN(5,1,3)", "3"},
      {"MAX(-5,-3)", "-3"},
      {"MIN(A1:A5)", "1"},
      {"MAX(A1:C5)", "5"},
      {"COUNT(A1:A5)", "5"},
      {"COUNT(1,,2)", "err:1"},
      {"COUNTA(A1:C5)", "11"},
      {"COUNTBLANK(C1:C4)", "2"},
      {"SUBTOTAL(9,A1:A5)", "15"},
      {"SUBTOTAL(109,A1:A5)", "13"},
      {"SUBTOTAL(7,A1:A5)", "1.58113883008419"},
      {"SUMPRODUCT(A1:A3,A3:A5)", "26"},
      {"SUMPRODUCT(A1:A3,A1:A2)", "err:7"},
      {"RANK(3,A1:A5)", "3"},
      {"RANK(3,A1:A5,1)", "3"},
      {"RANK(3.5,A1:A5)", "err:1"},
      {"PERCENTILE(A1:A5,0.25)", "2"},
      {"PERCENTILE.INC(A1:A5,0.4)", "2.6"},
      {"PERCENTILE.EXC(A1:A5,0.25)", "1.5"},
      {"PERCENTILE.EXC(A1:A5,0)", "err:9"},
      {"PERCENTILE(A1:A5,1.5)", "err:1"},
      {"PERCENTILE(G1:G3,0.5)", "err:9"},
  };
  RunTable(wb, std::begin(cases), std::end(cases));
}

TEST(FormulaFunctions, LogicalAndInformation) {
  Sample wb;
  // H1 is given the error's spelling as a text and H2 the error value itself. ISNA is expected to
  // answer TRUE for both.
  wb.Set("H1", "#N/A");
  wb.Set("H2", ExcelError::NA);
  // The formula text beside the value is what ISFORMULA looks for. A1 was set without one and
  // gives FALSE.
  wb.Set("H3", 1.0, "ROW()");
  // IF(0,1) has no third argument, so the false branch yields FALSE. C5 counts as text for
  // ISNUMBER, although sums read it as 12. ISFORMULA needs a reference and gives an error for the
  // plain value 5.
  const Case cases[] = {
      {"IF(1>2,\"a\",\"b\")", "\"b\""},
      {"IF(TRUE(),1,2)", "1"},
      {"IF(A1=1,A2,A3)", "2"},
      {"IF(0,1)", "FALSE"},
      {"AND(TRUE,1,A1)", "TRUE"},
      {"AND(TRUE,0)", "FALSE"},
      {"OR(FALSE,0,A2)", "TRUE"},
      {"NOT(A1)", "FALSE"},
      {"IFERROR(1/0,5)", "5"},
      {"IFERROR(NA(),5)", "5"},
      {"IFERROR(E1,7)", "7"},
      {"IFERROR(A1,7)", "1"},
      {"ISERROR(E1)", "TRUE"},
      {"ISERR(NA())", "FALSE"},  // #N/A is the one error ISERR leaves out
      {"ISNA(NA())", "TRUE"},
      {"ISNA(H1)", "TRUE"},
      {"ISNA(H2)", "TRUE"},
      {"ISERR(H2)", "FALSE"},
      {"ISNUMBER(A1)", "TRUE"},
      {"ISNUMBER(C5)", "FALSE"},
      {"ISTEXT(B1)", "TRUE"},
      {"ISNONTEXT(A1)", "TRUE"},
      {"ISLOGICAL(TRUE)", "TRUE"},
      {"ISBLANK(D1)", "TRUE"},
      {"ISBLANK(C5)", "FALSE"},
      {"ISEVEN(4)", "TRUE"},
      {"ISODD(A3)", "TRUE"},
      {"ISFORMULA(H3)", "TRUE"},
      {"ISFORMULA(A1)", "FALSE"},
      {"ISFORMULA(5)", "err:1"},
      {"N(TRUE)", "1"},
      {"N(\"x\")", "0"},
      {"CELL(\"address\",B3)", "\"$B$3\""},
      {"CELL(\"row\",B3)", "3"},
      {"CELL(\"col\",B3)", "2"},
  };
  RunTable(wb, std::begin(cases), std::end(cases));
}

// MOD takes the sign of the divisor: -7-3*floor(-7/3) = -7+9 = 2, and 7 with -3 gives 7-9 = -2.
// EVEN and ODD move away from zero, so EVEN(-1) is -2. A fractional digit count is cut, so
// ROUND(1.25,1.9) rounds to one digit and gives 1.3. PMT with rate 0 needs its own case, because
// the general formula would divide by (1+0)^n-1 = 0. The payment is then simply -1000/10 = -100.
TEST(FormulaFunctions, MathRoundingAndFinance) {
  Workbook wb;
  // Values checked with python3: round-half-away via decimal, % as floor-mod,
  // pmt = -(r*pv*(1+r)**n)/((1+r)**n-1) = -1073.6432460242795,
  // nper = log(a/(a+pv))/log(1+r) with a = pmt/r = 10.58864445942323.
  const Case cases[] = {
      {"ROUND(2.5,0)", "3"},       {"ROUND(-2.5,0)", "-3"},     {"ROUND(1234.567,-2)", "1200"},
      {"ROUND(2.675,2)", "2.68"},  {"ROUND(1.005,2)", "1"},     {"ROUND(1.25,1.9)", "1.3"},
      {"ROUNDUP(-1.21,1)", "-1.3"}, {"ROUNDDOWN(-1.29,1)", "-1.2"}, {"TRUNC(-7.9)", "-7"},
      {"TRUNC(7.98,1)", "7.9"},    {"INT(-2.5)", "-3"},         {"ABS(-4)", "4"},
      {"MOD(-7,3)", "2"},          {"MOD(7,-3)", "-2"},         {"MOD(7,3)", "1"},
      {"MOD(5,0)", "err:3"},       {"MROUND(10,3)", "9"},       {"MROUND(11,3)", "12"},
      {"MROUND(-10,-3)", "-9"},    {"MROUND(10,-3)", "err:1"},  {"MROUND(0,5)", "err:1"},
      {"EVEN(1.5)", "2"},          {"EVEN(3)", "4"},            {"EVEN(-1)", "-2"},
      {"EVEN(0)", "0"},            {"ODD(1.5)", "3"},           {"ODD(2)", "3"},
      {"ODD(-2)", "-3"},           {"ODD(0)", "-1"},            {"CEILING(2.5,1)", "3"},
      {"CEILING(-2.5,-1)", "-3"},  {"FLOOR(2.5,1)", "2"},       {"FLOOR(7,2)", "6"},
      {"PMT(0.05/12,360,200000)", "-1073.64324602428"},
      {"PMT(0,10,1000)", "-100"},  {"PMT(0.05,0,1000)", "err:1"},
      {"NPER(0.01,-100,1000)", "10.5886444594232"},
  };
  RunTable(wb, std::begin(cases), std::end(cases));
}

TEST(FormulaFunctions, TextFunctions) {
  Sample wb;
  // In UTF-8 é and ö take two bytes each, so this text has 11 characters in 13 bytes. Counting
  // bytes would spoil LEN, and LEFT or MID could cut a character in half.
  wb.Set("H1", "héllo wörld");
  // Positions in H1 count characters from 1: ö is the 8th, and FIND starting at 5 still reports
  // the l at 10, measured from the start of the text. FIND respects case and finds no L, while
  // SEARCH ignores case and takes wildcards, so w?r matches at 7. REPT("ab",20000) would be 40,000
  // characters and is refused. TEXT(0.75,"[h]:mm") turns 0.75 of a day into 18 hours. The text 50%
  // reads as 0.5, so doubling it gives 1.
  const Case cases[] = {
      {"LEN(H1)", "11"},
      {"LEFT(H1,2)", "\"hé\""},
      {"RIGHT(H1,3)", "\"rld\""},
      {"MID(H1,2,4)", "\"éllo\""},
      {"FIND(\"ö\",H1)", "8"},
      {"FIND(\"l\",H1,5)", "10"},
      {"FIND(\"L\",H1)", "err:1"},
      {"SEARCH(\"L\",H1)", "3"},
      {"SEARCH(\"w?r\",H1)", "7"},
      {"SEARCH(\"o*d\",H1)", "5"},
      {"UPPER(\"abc\")", "\"ABC\""},
      {"LOWER(B2)", "\"banana\""},
      {"TRIM(\"  a   b  \")", "\"a b\""},
      {"REPT(\"ab\",3)", "\"ababab\""},
      {"REPT(\"ab\",20000)", "err:7"},
      {"REPT(\"x\",1E+15)", "err:7"},
      {"CONCATENATE(\"a\",1)", "\"a1\""},
      {"CONCATENATE(B1,'My Data'!B1,A2)", "\"applek2\""},
      {"EXACT(\"a\",\"A\")", "FALSE"},
      {"VALUE(\"12.5\")", "12.5"},
      {"VALUE(\"Item 5\")", "err:7"},
      {"CHAR(65)", "\"A\""},
      {"CHAR(128)", "\"\xE2\x82\xAC\""},
      {"CHAR(233)", "\"\xC3\xA9\""},
      {"TEXT(1234.5,\"0.00\")", "\"1234.50\""},
      {"TEXT(\"3\",\"0.0\")", "\"3.0\""},
      {"TEXT(45005,\"yyyy-mm-dd\")", "\"2023-03-20\""},  // a date code shows a date
      {"TEXT(0.75,\"[h]:mm\")", "\"18:00\""},
      {"TEXT(45005,\"\"\"day\"\" 0\")", "\"day 45005\""},  // quoted letters are no date
      {"\"Item 5\"+1", "err:7"},
      {"\"5\"+1", "6"},
      {"\"50%\"*2", "1"},
      {"1&2", "\"12\""},
      {"TRUE&\"\"", "\"true\""},
  };
  RunTable(wb, std::begin(cases), std::end(cases));
  // A joined text may not pass 32,767 characters.
  EXPECT_EQ(Show(wb.Eval("REPT(\"a\",20000)&REPT(\"b\",20000)")), "err:7");
  // Each half has 20,000 characters and is allowed alone, but the joined 40,000 are too many. The
  // limit has to hold for the function as well as for the & operator above.
  EXPECT_EQ(Show(wb.Eval("CONCATENATE(REPT(\"a\",20000),REPT(\"b\",20000))")), "err:7");
}

// Parts outside their range carry over: month 14 of 2024 is February 2025, and day 0 of March is
// February 29. Serial 45296 is a Friday, so WEEKDAY gives 6 counting from Sunday as 1, 5 from
// Monday as 1 and 4 from Monday as 0. From January 15 to March 14 just one whole month has passed,
// though 59 days have. January 1 to 7, 2024 has five weekdays, and the holiday on the 1st leaves
// 4.
TEST(FormulaFunctions, Dates) {
  Workbook wb;
  // Pins the clock to day 45000 at 18:00, so TODAY gives 45000 and NOW keeps the fraction. Without
  // this the two expected texts could not be constants.
  SetFixedCurrentDateTime(45000.75);
  // Serials checked with python3: (date(y,m,d) - date(1899,12,30)).days.
  const Case cases[] = {
      {"DATE(2024,1,5)", "45296"},
      {"DATE(2024,14,1)", "45689"},
      {"DATE(2024,3,0)", "45351"},
      {"YEAR(45296)", "2024"},
      {"MONTH(45296)", "1"},
      {"DAY(45296)", "5"},
      {"WEEKDAY(45296)", "6"},
      {"WEEKDAY(45296,2)", "5"},
      {"WEEKDAY(45296,3)", "4"},
      {"HOUR(0.75)", "18"},
      {"MINUTE(TIME(1,2,3))", "2"},
      {"SECOND(TIME(1,2,3))", "3"},
      {"HOUR(TIME(10,59,59.9))", "10"},
      {"TIME(12,0,0)", "0.5"},
      {"EDATE(DATE(2020,2,29),1)", "43919"},   // 2020-03-29
      {"EDATE(DATE(2020,1,31),1)", "43890"},   // 2020-02-29
      {"EOMONTH(DATE(2020,1,15),1)", "43890"},
      {"DATEDIF(DATE(2020,1,31),DATE(2021,1,30),\"Y\")", "0"},
      {"DATEDIF(DATE(2020,1,31),DATE(2021,1,31),\"Y\")", "1"},
      {"DATEDIF(DATE(2020,1,15),DATE(2020,3,14),\"M\")", "1"},
      {"DATEDIF(DATE(2020,1,15),DATE(2020,3,14),\"D\")", "59"},
      {"DATEDIF(DATE(2020,3,1),DATE(2020,1,1),\"D\")", "err:9"},
      {"NETWORKDAYS(DATE(2024,1,1),DATE(2024,1,31))", "23"},
      {"NETWORKDAYS(DATE(2024,1,31),DATE(2024,1,1))", "-23"},
      {"NETWORKDAYS(DATE(2024,1,1),DATE(2024,1,7),DATE(2024,1,1))", "4"},
      {"TODAY()", "45000"},
      {"NOW()", "45000.75"},
      {"DATEVALUE(\"2024-01-05\")", "45296"},
  };
  RunTable(wb, std::begin(cases), std::end(cases));
  // The 1904 date system counts from 1904-01-01.
  wb.names.SetDate1904(true);
  // The two date systems lie 1,462 days apart, so the same day is 45296-1462 = 43834.
  EXPECT_EQ(Show(wb.Eval("DATE(2024,1,5)")), "43834");
  // Reading a serial back must use the same system. Counted from the 1900 system, 43834 would fall
  // in 2020.
  EXPECT_EQ(Show(wb.Eval("YEAR(43834)")), "2024");
  // Releases the clock again. The setting is not part of wb, so it would otherwise outlive this
  // test. RunTable uses EXPECT, so a failed row does not skip this line.
  SetFixedCurrentDateTime(std::nullopt);
}

TEST(FormulaFunctions, LookupAndReference) {
  Sample wb;
  // ROW() reports the default calling cell of Eval, row 100. INDEX with row 0 returns the whole
  // column, which sums to 15. MATCH without a third argument takes the largest value not above
  // 3.5, here the third. With 0 it needs a full match, so "ban" fails while "b*" finds Banana.
  // OFFSET(A3,-2,0,3,1) is A1:A3 and sums to 6, and a shift above row 1 is an error. Column 28 is
  // 26+2, spelled AB, and the 2 as third argument of ADDRESS fixes the row alone.
  const Case cases[] = {
      {"ROW()", "100"},
      {"ROW(B7)", "7"},
      {"COLUMN(C2)", "3"},
      {"INDEX(A1:A5,3)", "3"},
      {"INDEX(A1:C5,3,2)", "\"cherry\""},
      {"INDEX(A1:A5,-1)", "err:1"},
      {"INDEX({1,2;3,4},2,1)", "3"},
      {"SUM(INDEX(A1:C5,0,1))", "15"},
      {"MATCH(3,A1:A5,0)", "3"},
      {"MATCH(3.5,A1:A5)", "3"},
      {"MATCH(\"banana\",B1:B3,0)", "2"},
      {"MATCH(\"ban\",B1:B3,0)", "err:4"},
      {"MATCH(\"b*\",B1:B3,0)", "2"},
      {"VLOOKUP(2,A1:B5,2,FALSE)", "\"Banana\""},
      {"VLOOKUP(9,A1:B5,2,FALSE)", "err:4"},
      {"VLOOKUP(4.5,A1:A5,1)", "4"},
      {"CHOOSE(2,\"a\",\"b\",\"c\")", "\"b\""},
      {"CHOOSE(4,\"a\",\"b\",\"c\")", "err:1"},
      {"INDIRECT(\"A2\")", "2"},
      {"SUM(INDIRECT(\"A1:A\"&3))", "6"},
      {"OFFSET(A1,2,0)", "3"},
      {"SUM(OFFSET(A3,-2,0,3,1))", "6"},
      {"OFFSET(A1,-1,0)", "err:1"},
      {"ADDRESS(3,2)", "\"$B$3\""},
      {"ADDRESS(3,2,4)", "\"B3\""},
      {"ADDRESS(3,28,2)", "\"AB$3\""},
      {"ADDRESS(0,1)", "err:1"},
      {"ADDRESS(1,1,1,TRUE,\"My Data\")", "\"'My Data'!$A$1\""},
      {"IF(VLOOKUP(3,A1:B5,2,FALSE)=\"cherry\",\"yes\",\"no\")", "\"yes\""},
  };
  RunTable(wb, std::begin(cases), std::end(cases));
}

TEST(FormulaFunctions, Criteria) {
  Sample wb;
  wb.Set("H1", "2+2");
  // This text looks like a formula that would build a billion characters. As a criterion it must
  // be compared as plain text, so COUNTIF finds just the cell itself.
  wb.Set("H2", "REPT(\"x\",1E+9)");
  wb.Set("H3", 4.0);
  // SUMIF with "*a*" matches apple and Banana and adds A1+A2 = 3. The criterion "" counts blanks,
  // C2 and C4, and "<>" counts filled cells, C1, C3 and C5. SUMIFS with "<>" on B1:B5 keeps rows 2
  // and 3, where A is above 1 and B is filled, so the sum is 5. AVERAGEIF(A1:A5,">1") is 14/4 =
  // 3.5, and with no match it would divide by zero, hence err:3.
  const Case cases[] = {
      {"COUNTIF(A1:A5,\">2\")", "3"},
      {"COUNTIF(A1:A5,3)", "1"},
      {"COUNTIF(A1:A5,\"<>3\")", "4"},
      {"COUNTIF(B1:B3,\"b*\")", "1"},
      {"COUNTIF(B1:B3,\"BANANA\")", "1"},
      {"COUNTIF(C1:C4,\"\")", "2"},
      {"COUNTIF(C1:C5,\"<>\")", "3"},
      {"COUNTIF(H1:H3,\"=4\")", "1"},  // the text 2+2 is no formula
      {"COUNTIF(H1:H3,H2)", "1"},
      {"COUNTIF(E1,\">0\")", "0"},
      {"SUMIF(A1:A5,\">=3\")", "12"},
      {"SUMIF(B1:B3,\"*a*\",A1:A3)", "3"},
      {"AVERAGEIF(A1:A5,\">1\")", "3.5"},
      {"AVERAGEIF(A1:A5,\">9\")", "err:3"},
      {"COUNTIFS(A1:A5,\">1\",A1:A5,\"<5\")", "3"},
      {"SUMIFS(A1:A5,A1:A5,\">1\",B1:B5,\"<>\")", "5"},
      {"SUMIFS(A1:A5,A1:A5,\">0\",A1:A2,\">0\")", "3"},  // shorter range
      {"SUMIFS(A:A,A:A,\">2\")", "12"},
  };
  RunTable(wb, std::begin(cases), std::end(cases));
}

// The functions the LibreOffice agreement fixture cannot hold: the newer
// lookups, and the answers where spreadsheets disagree, given as the
// spreadsheet that defines the functions gives them. Serials checked with
// python3 (2024-01-01 is 45292).
TEST(FormulaFunctions, LookupsTextMathDatesAndFinanceBeyondTheFixture) {
  // Some numbers in the table can be followed by hand. NPV(0.05,1,,4) is 1/1.05 + 0 + 4/1.05^3, so
  // the empty argument still pushes the 4 to the third period. YEARFRAC is 182 days of 366.
  // TBILLPRICE is 100*(1-0.09*62/360) = 98.45. BINOM.DIST.RANGE is (4+6)/16 = 0.625. One kibyte is
  // 1024*8 = 8192 bits. Serial 45656 is Monday, December 30, 2024, and starts week 53 because
  // January 1 was a Monday as well.
  Sample wb;
  // For 3.5, XLOOKUP mode -1 falls back to 3 and mode 1 goes up to 4. Looking up 2 with A1:C5 as
  // the answer returns 2, Banana and a blank, which sum to 2. HLOOKUP over the single column A1:A5
  // finds 1 in the top row and counts rows down from there: row 3 is 3, a row past the end gives
  // err:6 and row 0 gives err:7. AGGREGATE with option 6 skips the error in E1, and with option 4
  // it passes it on.
  const Case cases[] = {
      {"XLOOKUP(\"banana\",B1:B3,G1:G3)", "\"y\""},
      {"XLOOKUP(\"kiwi\",B1:B3,A1:A3,\"none\")", "\"none\""},
      {"XLOOKUP(\"kiwi\",B1:B3,A1:A3)", "err:4"},
      {"XLOOKUP(3.5,A1:A5,G1:G5,,-1)", "\"z\""},
      {"XLOOKUP(3.5,A1:A5,A1:A5,,1)", "4"},
      {"XLOOKUP(\"b*\",B1:B3,A1:A3,,2)", "2"},
      {"XLOOKUP(\"b*\",B1:B3,A1:A3)", "err:4"},  // wildcards only when asked
      {"XLOOKUP(3,A1:A5,A1:A5,,0,-1)", "3"},
      {"SUM(XLOOKUP(2,A1:A5,A1:C5))", "2"},       // a whole row of the answer
      {"XLOOKUP(2,A1:A5,A1:A3)", "err:7"},
      {"XMATCH(4,A1:A5)", "4"},
      {"XMATCH(9,A1:A5)", "err:4"},
      {"XMATCH(9,A1:A5,-1)", "5"},
      {"HLOOKUP(1,A1:A5,3)", "3"},
      {"HLOOKUP(1,A1:A5,9)", "err:6"},
      {"HLOOKUP(1,A1:A5,0)", "err:7"},
      {"HLOOKUP(E1,A1:A5,1)", "err:3"},
      {"LOOKUP(\"y\",G1:G3)", "\"y\""},
      {"GCD(-4,6)", "err:9"},
      {"GCD(\"x\",4)", "err:7"},
      {"GCD(E1,4)", "err:3"},
      {"LCM(4,6)", "12"},
      {"FACT(-1)", "err:9"},
      {"COMBIN(3,5)", "err:9"},
      {"MODE(1,2,3)", "err:4"},
      {"TYPE(TRUE)", "4"},
      {"TYPE(A1:A3)", "64"},
      {"DOLLAR(-1234.567)", "\"($1,234.57)\""},
      {"DOLLAR(1234.567,-2)", "\"$1,200\""},
      {"RANK.EQ(7,A1:A5)", "err:4"},
      {"RANK.AVG(2,A1:A5,1)", "2"},
      {"NUMBERVALUE(\"1.234,5\",\",\",\".\")", "1234.5"},
      {"NUMBERVALUE(\"12%\")", "0.12"},
      {"WEEKNUM(45656,2)", "53"},
      {"WEEKNUM(45656,16)", "53"},
      {"MINUTE(\"12:34\")", "34"},
      {"YEAR(\"2024\")", "1905"},  // a number as text stays a serial number
      {"YEAR(\"March 5, 2024\")", "2024"},
      {"DATEVALUE(\"2/30/2024\")", "err:7"},
      {"VALUE(\"$1,234.5\")", "1234.5"},
      {"WEEKDAY(45656,11)", "1"},
      {"NPV(0.05,1,,4)", "4.40773134650686"},  // the empty argument is a period
      {"TEXTJOIN(\",\",TRUE,A1,E1)", "err:3"},
      {"CONCAT(A1:A3)", "\"123\""},
      {"IFS(E1,1)", "err:3"},
      {"IFS(1>2,1,TRUE,\"b\")", "\"b\""},
      {"IFS(\"yes\",1)", "err:7"},
      {"FIXED(1,2,\"invalid\")", "err:7"},
      {"FIXED(1000,2,\"TRUE\")", "\"1000.00\""},
      {"NORMDIST(1,0,1,\"x\")", "err:7"},
      {"SWITCH(E1,1,2)", "err:3"},
      {"ERROR.TYPE(1)", "err:4"},
      {"AVERAGEIFS(A1:A5,A1:A3,\">1\")", "err:7"},
      {"MAXIFS(A1:A5,A1:A5,\">9\")", "0"},
      {"XNPV(0.1,{-100,110},{2,1})", "err:9"},  // a date before the first
      {"IRR({1,2})", "err:9"},
      {"TIMEVALUE(\"2024-01-02 06:00\")", "0.25"},
      {"TIMEVALUE(\"noon\")", "err:7"},
      {"PROPER(\"\xC3\x89\x43OLE \xC3\xA9l\xC3\xA8ve\")", "\"\xC3\x89\x63ole \xC3\x89l\xC3\xA8ve\""},
      {"CODE(\"\xE2\x82\xAC\")", "128"},
      {"DEC2BIN(512)", "err:9"},
      {"DEC2BIN(-512)", "\"1000000000\""},
      {"ROMAN(4000)", "err:7"},
      {"WORKDAY(45292,1)", "45293"},
      {"WORKDAY(45296,1)", "45299"},  // Friday to Monday
      {"DAYS360(DATE(2024,2,29),DATE(2024,3,31))", "30"},
      {"YEARFRAC(DATE(2024,1,1),DATE(2024,7,1),1)", "0.497267759562842"},
      {"FV(0,10,-100)", "1000"},
      {"PV(0.1,1,0,-110)", "100"},
      {"NPV(0.1,110)", "100"},
      {"SUMX2MY2(A1:A2,A1)", "err:4"},
      {"GEOMEAN(-1,2)", "err:9"},
      {"NORMSINV(0)", "err:9"},
      {"NORM.S.INV(0.5)", "0"},
      {"CORREL(A1:A2,A1:A3)", "err:4"},
      {"REPLACE(\"h\xC3\xA9llo\",2,1,\"a\")", "\"hallo\""},
      {"BINOM.DIST.RANGE(4,0.5,1,2)", "0.625"},
      {"BINOM.DIST.RANGE(4,0.5,5)", "err:9"},
      {"TBILLPRICE(DATE(2008,3,31),DATE(2008,6,1),0.09)", "98.45"},
      {"TBILLEQ(DATE(2008,3,31),DATE(2008,6,1),0.0914)", "0.094151493565943"},
      {"AGGREGATE(9,6,A1:A5,E1)", "15"},
      {"AGGREGATE(9,4,A1:A5,E1)", "err:3"},
      {"AGGREGATE(20,6,A1:A5)", "err:7"},
      {"IMSUM(\"i\",\"-2i\")", "\"-i\""},
      {"IMSUB(\"1+j\",\"1\")", "\"j\""},
      {"IMPRODUCT(\"2.5e1\",\"i\")", "\"25i\""},
      {"IMREAL(\"3+x\")", "err:9"},
      {"IMDIV(\"1\",\"0\")", "err:9"},
      {"IMLN(0)", "err:9"},
      {"BESSELJ(1,-1)", "err:9"},
      {"CONVERT(2.5,\"ft\",\"sec\")", "err:4"},
      {"CONVERT(1,\"xyz\",\"m\")", "err:4"},
      {"CONVERT(1,\"lbm\",\"kg\")", "0.45359237"},
      {"CONVERT(1,\"kibyte\",\"bit\")", "8192"},
      {"CONVERT(1,\"km2\",\"m2\")", "1000000"},
      {"CONVERT(1,\"kft\",\"m\")", "err:4"},  // no prefix on a unit of feet
      {"ROUND(BESSELK(1.5,1),7)", "0.2773878"},
      // A settlement on a coupon date starts a whole period.
      {"ROUND(DURATION(DATE(2018,7,1),DATE(2048,1,1),0.08,0.09,2,1),7)", "10.9191453"},
      {"ROUND(MDURATION(DATE(2008,1,1),DATE(2016,1,1),0.08,0.09,2,1),5)", "5.73567"},
  };
  RunTable(wb, std::begin(cases), std::end(cases));
  // A database: a text condition matches the texts it begins; a record
  // found twice is #NUM! to DGET, none #VALUE!.
  wb.Set("J1", "name");
  wb.Set("K1", "qty");
  wb.Set("J2", "apple");
  wb.Set("K2", 3.0);
  wb.Set("J3", "apricot");
  wb.Set("K3", 5.0);
  wb.Set("J4", "banana");
  wb.Set("K4", 7.0);
  // M1:M2 and N1:N2 are criteria blocks: the heading names the column to test and the cell below
  // it holds the condition.
  wb.Set("M1", "name");
  wb.Set("M2", "ap");
  wb.Set("N1", "name");
  wb.Set("N2", "=apple");
  // The condition ap fits apple and apricot, so DSUM gives 3+5 = 8 and DCOUNTA 2. The leading = in
  // "=apple" asks for the whole text and leaves one record with 3. The field may be a heading or a
  // column number, and an unknown heading such as price gives err:7.
  const Case database[] = {
      {"DSUM(J1:K4,\"qty\",M1:M2)", "8"},
      {"DSUM(J1:K4,2,N1:N2)", "3"},
      {"DGET(J1:K4,\"qty\",M1:M2)", "err:9"},
      {"DGET(J1:K4,\"qty\",N1:N2)", "3"},
      {"DCOUNTA(J1:K4,\"name\",M1:M2)", "2"},
      {"DSUM(J1:K4,\"price\",M1:M2)", "err:7"},
  };
  RunTable(wb, std::begin(database), std::end(database));
  // AGGREGATE leaves hidden rows out when its option asks, and only then.
  wb.sheet1.HideRow(2);
  // Option 5 drops the hidden A2, so the sum is 15-2 = 13.
  EXPECT_EQ(Show(wb.Eval("AGGREGATE(9,5,A1:A5)")), "13");
  EXPECT_EQ(Show(wb.Eval("AGGREGATE(9,4,A1:A5)")), "15");
  // The second half must still be the full 15. Leaving out hidden rows belongs to the one
  // AGGREGATE call and must not carry over to the SUM behind it, which would give 26.
  EXPECT_EQ(Show(wb.Eval("AGGREGATE(9,5,A1:A5)+SUM(A1:A5)")), "28");
}

// Arguments that would ask for billions of steps get an error or their
// value at once.
TEST(FormulaGuards, HugeArgumentsStayBounded) {
  Workbook wb;
  // POISSON with mean 5 has practically its whole weight below 1E7, and BINOMDIST leaves out just
  // the single outcome of ten million successes, so both round to 1. In DECIMAL, 255 digits of
  // base 36 come to about 10^397, more than a double can hold. The last TEXTJOIN would have
  // 20000+1+20000 = 40,001 characters.
  const Case cases[] = {
      {"COMBIN(1E9,5E8)", "err:9"},
      {"CUMIPMT(0.1,1E15,100,1,1E15,0)", "err:9"},
      {"ROUND(POISSON(1E7,5,TRUE),9)", "1"},
      {"ROUND(BINOMDIST(9999999,1E7,0.5,TRUE),9)", "1"},
      {"DECIMAL(REPT(\"Z\",255),36)", "err:9"},
      {"FACT(1E300)", "err:9"},
      {"WORKDAY(1,1E300)", "err:9"},
      {"REPT(\"x\",1E9)&TEXTJOIN(\",\",TRUE,\"a\")", "err:7"},
      {"TEXTJOIN(\",\",TRUE,REPT(\"a\",20000),REPT(\"b\",20000))", "err:7"},
  };
  RunTable(wb, std::begin(cases), std::end(cases));
}

TEST(FormulaFunctions, SumifsCacheIsPerSheetAndCell) {
  Workbook wb;
  MemoryCellValuesProvider other("Other");
  // Indexes 0 and 1 are already taken by the Workbook constructor.
  wb.names.AddSheet(2, &other);
  wb.Set("A1", 1.0);
  other.SetCell(SingleReference(1, 1), CellValue(100.0));
  // Both solvers get the very same text, and its ranges name no sheet. A sum remembered by the
  // text alone could hand the 1 of Sheet1 to the other sheet, where the answer is 100.
  const std::string f = "SUMIFS(A1:A2,A1:A2,\">0\")";
  FormulaSolverImpl s1(&wb.sheet1, &wb.names, f);
  FormulaSolverImpl s2(&other, &wb.names, f);
  EXPECT_EQ(Show(s1.SolveFormula()), "1");
  EXPECT_EQ(Show(s2.SolveFormula()), "100");
  // One chain evaluating the same call twice reuses its sum.
  EXPECT_EQ(Show(s1.SolveFormula("SUMIFS(A1:A2,A1:A2,\">0\")+SUMIFS(A1:A2,A1:A2,\">0\")")), "2");
}

// Counts the reports and keeps a copy of the newest message, so the test can read it after the
// call that reported it has returned.
struct CountingSink : Common::iDiagnosticSink {
  const char* GetTypeName() const override { return "CountingSink"; }
  std::atomic<int> reports{0};
  std::string last;
  void Report(Int32, const char* message, const char*) override {
    ++reports;
    last = message;
  }
};

TEST(FormulaFunctions, RegistryAndUnsupportedNames) {
  EXPECT_TRUE(CreateFunction("SUM"));
  // The _xlfn. prefix is accepted in upper or lower case, both when a function is created and in
  // CheckName.
  EXPECT_TRUE(CreateFunction("_XLFN.SUM"));
  EXPECT_TRUE(CreateFunction("SUM")->CheckName("_xlfn.sum"));
  // A name the registry does not know gives an empty pointer. A name it knows but cannot evaluate,
  // such as AMORDEGRC below, throws instead, so callers have to handle both outcomes.
  EXPECT_FALSE(CreateFunction("FOOBAR"));
  EXPECT_FALSE(CreateFunction("_xlfn.FORECAST.ETS"));
  try {
    CreateFunction("AMORDEGRC");
    // FAIL leaves the test at once. Reaching it means that the call above returned normally.
    FAIL() << "no exception";
  } catch (const OOXMLException& e) {
    // The message spells the name in lower case, although it was asked for in capitals.
    EXPECT_STREQ(e.GetMessage(), "The 'amordegrc' function is not currently supported");
  }
  // This pins the number of registered functions, so adding or removing one means changing it here
  // too.
  EXPECT_EQ(ImplementedFunctionNames().size(), 442u);

  RefPtr<CountingSink> sink(new CountingSink);
  // The earlier sink is kept so that it can be put back at the end. Otherwise reports from later
  // tests would still come to this one.
  auto previous = Common::SetDiagnosticSink(sink);
  Workbook wb;
  EXPECT_EQ(Show(wb.Eval("AMORLINC(4,6)")), "err:1");
  EXPECT_EQ(Show(wb.Eval("1+AMORLINC(4,6)")), "err:1");
  // Two formulas in two separate solvers use the name, yet one report is expected. Inside a
  // formula the missing function shows as err:1, and the exception does not reach the caller.
  EXPECT_EQ(sink->reports.load(), 1);
  EXPECT_EQ(sink->last, "The 'amorlinc' function is not currently supported");
  Common::SetDiagnosticSink(previous);
}

TEST(FormulaCells, RowCellsAndStoredValues) {
  Workbook wb;
  StoredCell row{"", "7", "7", "ROW()*2", true};
  // The cell sits in row 4, so its formula gives 4*2 = 8 and the stored 7 is not used.
  EXPECT_EQ(Show(FormulaResult(GetCellValueReal(row, SingleReference(4, 1), &wb.sheet1, &wb.names))), "8");
  // The call also writes to the cell it is given: the empty type has become that of a number.
  EXPECT_EQ(row.type, "n");
  // A ROW() cell that reads itself is a cycle, not a stack overflow.
  wb.Set("A5", 1.0, "ROW()+A5");
  // A5 in the sheet holds the same formula as this cell, so evaluating it for row 5 leads straight
  // back to A5.
  StoredCell self{"", "1", "1", "ROW()+A5", true};
  EXPECT_EQ(Show(FormulaResult(GetCellValueReal(self, SingleReference(5, 1), &wb.sheet1, &wb.names))), "err:1");
  // An empty type with a number as text reads as a number, and with no text as a blank cell. Type
  // n with an unreadable text falls back to 0, booleans may be written as digits or words, and an
  // unknown error text becomes err:1.
  const struct {
    const char* type;
    const char* text;
    const char* shown;
  } stored[] = {
      {"", "2.5", "2.5"},          {"n", "x", "0"},        {"b", "1", "TRUE"},
      {"b", "false", "FALSE"},     {"e", "#N/A", "err:4"}, {"e", "#BOGUS", "err:1"},
      {"s", "hello", "\"hello\""}, {"d", "45296", "date:45296"}, {"", "", "err:0"},
  };
  for (const auto& s : stored) {
    StoredCell c{s.type, s.text, s.text, "", false};
    // These cells have no formula, so they must be readable with no sheet and no names at hand.
    EXPECT_EQ(Show(FormulaResult(GetCellValueReal(c, SingleReference(1, 1), nullptr, nullptr))), s.shown)
        << s.type << " " << s.text;
  }
}

TEST(FormulaTokens, Classification) {
  // Writes each token as type.subtype:text and a space, so a whole token list can be compared as
  // one string.
  auto kinds = [](const std::string& f) {
    std::string out;
    for (auto& t : TokenizeFormula(f)) {
      out += std::to_string(t->GetType()) + "." + std::to_string(t->GetSubType()) + ":" +
             t->GetStringValue() + " ";
    }
    return out;
  };
  // Without a leading = the text is not a formula and yields no tokens.
  EXPECT_EQ(kinds("1"), "");
  EXPECT_EQ(kinds("=1E+5"), "0.4:1E+5 ");
  // One digit before the E makes a single number, as in the line above. With two digits the text
  // splits into 10E, a plus operator and 5.
  EXPECT_EQ(kinds("=10E+5"), "0.7:10E 5.8:+ 0.4:5 ");
  EXPECT_EQ(kinds("=-A1"), "4.0:- 0.7:A1 ");
  // A leading plus is dropped, while the leading minus above stays as a token of its own.
  EXPECT_EQ(kinds("=+5"), "0.4:5 ");
  EXPECT_EQ(kinds("=SUM(A1, B1)"), "1.1:SUM 0.7:A1 3.0:, 0.7:B1 1.2:SUM ");
  // The blank between two ranges is itself an operator, and its token text is that blank, which
  // explains the two spaces after 5.10:.
  EXPECT_EQ(kinds("=A1:A3 B2:C2"), "0.7:A1:A3 5.10:  0.7:B2:C2 ");
  EXPECT_EQ(kinds("=Table1[[#Headers],[Col]]"), "0.7:Table1[[#Headers],[Col]] ");
  EXPECT_EQ(kinds("=#N/A"), "0.6:#N/A ");
  EXPECT_EQ(kinds("='My Sheet'!A1"), "0.7:My Sheet!A1 ");
  // A leading @ leaves no token. A call gives one token where it opens, 1.1, and one where it
  // closes, 1.2, both with the function's name.
  EXPECT_EQ(kinds("=@SUM(1)"), "1.1:SUM 0.4:1 1.2:SUM ");
}

}  // namespace
}  // namespace kyv::OOXML::Excel::testing

namespace kyv::OOXML::Excel::testing {
namespace {

TEST(FormulaGuards, DeepNamesCallsAndSheetsStayBounded) {
  Workbook wb;
  // A chain of 200 names ends in a value; evaluation stops at the depth cap.
  for (int i = 0; i < 200; ++i)
    wb.names.DefineName(std::nullopt, "Step_" + std::to_string(i),
                        i == 199 ? "1" : "Step_" + std::to_string(i + 1));
  EXPECT_EQ(Show(wb.Eval("Step_0")), "err:1");
  // From Step_150 to Step_199 there are 50 names, which must still work, while the 200 from Step_0
  // must not. The depth cap therefore has to stay between those two lengths.
  EXPECT_EQ(Show(wb.Eval("Step_150")), "1");
  // Ten thousand nested calls give an error, not a stack overflow.
  std::string f;
  for (int i = 0; i < 10000; ++i) f += "SUM(";
  f += "1";
  for (int i = 0; i < 10000; ++i) f += ")";
  EXPECT_EQ(Show(wb.Eval(f)), "err:1");
  // Ordinary nesting still has to work after the refused formula: the inner calls give 1, and 1+1
  // is 2.
  EXPECT_EQ(Show(wb.Eval("SUM(SUM(SUM(1)))+1")), "2");
  // A failing inner call leaves the outer call's stacks as they were (found
  // by the fuzzer: the outer argument walk once grew without bound).
  EXPECT_EQ(Show(wb.Eval("DATEDIF(DATE(2020,1,)1T,ODAY(),\"M\")")), "err:1");
  // DATE lacks its third argument here. The outer SUM must still get at its own second argument,
  // so 5 is expected.
  EXPECT_EQ(Show(wb.Eval("SUM(DATE(1,2),5)")), "5");
  // Ten thousand open parentheses are handled without recursion.
  EXPECT_EQ(Show(wb.Eval(std::string(10000, '(') + "1")), "1");
}

}  // namespace
}  // namespace kyv::OOXML::Excel::testing

/*
 * Runs formula tokens through FormulaPelmorMapping::mapFormula and compares the text it returns
 * and its failure flag. Fixture supplies the workbook that sheet and name indexes point into, and
 * the small builders below it each make one token. Token lists are in postfix order, operands
 * ahead of their operator, so A1, B1, 2, *, + reads as A1+B1*2. Later cases start from raw formula
 * bytes, which ParseFormulaTokens turns into tokens before the same mapping. Column letters, sheet
 * quoting and number text are also checked directly, without a token list.
 */
#include "office_b2x/Spreadsheet/SpreadsheetMLMapping/FormulaPelmorMapping.h"

#include <gtest/gtest.h>

#include "office_b2x/Spreadsheet/SpreadsheetMLMapping/ExcelContext.h"
#include "office_b2x/Spreadsheet/XlsFileFormat/BiffRecord.h"
#include "office_b2x/Spreadsheet/XlsFileFormat/DataContainer/WorkBookData.h"

namespace kyv::b2xtranslator::SpreadsheetMLMapping {
namespace {

using namespace Spreadsheet::XlsFileFormat;
using Ptg::AbstractPtg;
using Ptg::PtgKind;
using Ptg::PtgStack;

// A workbook of two sheets ("Data" and "My 'Sheet"), a deleted-sheet entry
// and the built-in print area name.
struct Fixture {
  DataContainer::WorkBookData book{0};
  ExcelContext context;
  Fixture() {
    for (const char* name : {"Data", "My 'Sheet"}) {
      auto s = std::make_shared<DataContainer::WorkSheetData>();
      s->name = name;
      book.sheets.push_back(s);
    }
    DataContainer::SupBookData self;
    self.self = true;
    book.supBooks.push_back(self);
    // Ref3d tokens pick these entries by position, so the order matters. Entry 0 gives Data, 1 the
    // quoted sheet, 2 with its -1 bounds gives #REF!, and 3 spans both sheets. An index past the
    // end, such as 9, is expected to give #REF! too.
    book.externSheets = {{0, 0, 0}, {0, 1, 1}, {0, -1, -1}, {0, 0, 1}};
    DataContainer::DefinedNameData area;
    area.name = std::string(1, '\x06');
    area.builtIn = true;
    // Name tokens count from one: this entry is nameIndex 1 and Rate is 2, while 0 is used below
    // as a failing index.
    book.definedNames.push_back(area);
    DataContainer::DefinedNameData rate;
    rate.name = "Rate";
    book.definedNames.push_back(rate);
    // The context holds the address of this object's own book, so a copied Fixture would go on
    // pointing at the first one's workbook.
    context.m_workBook = &book;
  }
  // Row and col are the zero-based cell the formula sits in; they matter for RefN tokens, which
  // are offsets from that cell.
  std::string Map(const PtgStack& t, UInt32 row = 0, UInt32 col = 0, bool* failed = nullptr) {
    return FormulaPelmorMapping::mapFormula(t, &context, row, col, false, failed);
  }
};

// Makes a one-cell reference with equal first and last bounds; callers widen rwLast or colLast to
// get an area. A relative flag leaves out the $ sign, so false for both gives $A$1.
AbstractPtg Ref(UInt16 rw, UInt16 col, bool rwRel = true, bool colRel = true, PtgKind kind = PtgKind::Ref) {
  AbstractPtg t;
  t.kind = kind;
  t.rwFirst = t.rwLast = rw;
  t.colFirst = t.colLast = col;
  t.rwFirstRel = t.rwLastRel = rwRel;
  t.colFirstRel = t.colLastRel = colRel;
  return t;
}
// The text is printed as it stands, so string operands must bring their own quotes, already
// doubled inside.
AbstractPtg Op(PtgKind kind, const char* text = "") {
  AbstractPtg t;
  t.kind = kind;
  t.text = text;
  return t;
}
// The argument count in cparams counts for FuncVar only. A plain Func has a fixed count: Func(261)
// leaves cparams at 0 and still takes A1 as its argument.
AbstractPtg Func(UInt16 iftab, PtgKind kind = PtgKind::Func, UInt8 cparams = 0) {
  AbstractPtg t;
  t.kind = kind;
  t.iftab = iftab;
  t.cparams = cparams;
  return t;
}
AbstractPtg Ref3d(UInt16 ixti, UInt16 rw, UInt16 col) {
  AbstractPtg t = Ref(rw, col, false, false, PtgKind::Ref3d);
  t.ixti = ixti;
  return t;
}

TEST(FormulaPelmorMappingTest, TokenTables) {
  Fixture f;
  AbstractPtg two = Op(PtgKind::Int, "2");
  AbstractPtg name = Op(PtgKind::Name);
  name.nameIndex = 1;
  AbstractPtg rate = Op(PtgKind::Name);
  rate.nameIndex = 2;
  AbstractPtg area3d = Ref3d(3, 0, 0);
  area3d.kind = PtgKind::Area3d;
  // Rows 0 to 0xFFFF cover the full height of the sheet, so the row numbers drop out and the text
  // is $A:$B.
  area3d.rwLast = 0xFFFF;
  area3d.colLast = 1;
  AbstractPtg wholeCol = Ref(0, 2, false, false, PtgKind::Area);
  wholeCol.rwLast = 0xFFFF;
  const struct {
    PtgStack tokens;
    const char* text;
  } cases[] = {
      {{Ref(0, 0), Ref(0, 1), two, Op(PtgKind::Binary, "*"), Op(PtgKind::Binary, "+")}, "A1+B1*2"},
      {{Ref(0, 0), Ref(0, 1), Op(PtgKind::Binary, "+"), Op(PtgKind::Paren), two, Op(PtgKind::Binary, "*")},
       "(A1+B1)*2"},
      {{Ref(0, 0, false, false)}, "$A$1"},
      {{Ref(0, 0)}, "A1"},
      {{Ref(0, 0), Ref(0, 1), Ref(0, 2), Func(4, PtgKind::FuncVar, 3)}, "SUM(A1,B1,C1)"},
      {{Func(74)}, "NOW()"},
      {{Ref(0, 0), Func(261)}, "ERROR.TYPE(A1)"},
      {{Ref3d(1, 0, 0)}, "'My ''Sheet'!$A$1"},
      {{Ref3d(0, 4, 2)}, "Data!$C$5"},
      {{Ref3d(2, 0, 0)}, "#REF!"},
      {{Ref3d(9, 0, 0)}, "#REF!"},
      {{area3d}, "'Data:My ''Sheet'!$A:$B"},
      {{wholeCol}, "$C:$C"},
      {{name}, "_xlnm.Print_Area"},
      {{rate, two, Op(PtgKind::Binary, "*")}, "Rate*2"},
      {{Ref(0, 0), Op(PtgKind::MissArg, " "), two, Func(1, PtgKind::FuncVar, 3)}, "IF(A1, ,2)"},
      {{Op(PtgKind::Str, "\"a\"\"b\""), Op(PtgKind::Uminus, "-"), Op(PtgKind::Percent, "%")}, "-\"a\"\"b\"%"},
      {{Ref(0, 0), Op(PtgKind::AttrSum)}, "SUM(A1)"},
      // A function outside the short tables keeps all its arguments.
      {{Op(PtgKind::Str, "\"a\""), Op(PtgKind::Str, "\"b\""), Func(336, PtgKind::FuncVar, 2)},
       "CONCATENATE(\"a\",\"b\")"},
  };
  for (const auto& c : cases) {
    // Starts as true, so the check below passes only if mapFormula itself clears the flag.
    bool failed = true;
    EXPECT_EQ(f.Map(c.tokens, 0, 0, &failed), c.text);
    EXPECT_FALSE(failed) << c.text;
  }
}

TEST(FormulaPelmorMappingTest, RelativeReferencesOfSharedFormulasWrap) {
  Fixture f;
  // Column 255 is an offset here. From column 0 it lands on IV; from column 1 the sum 256 wraps
  // round to column 0, which is A.
  AbstractPtg n = Ref(0, 255, true, true, PtgKind::RefN);
  EXPECT_EQ(f.Map({n}, 0, 0), "IV1");
  EXPECT_EQ(f.Map({n}, 0, 1), "A1");
  AbstractPtg up = Ref(0xFFFF, 0, true, false, PtgKind::RefN);  // one row up, column A absolute
  // Row 4 plus 0xFFFF is 65539, which wraps at 65536 to row 3, printed as 4.
  EXPECT_EQ(f.Map({up}, 4, 3), "$A4");
}

TEST(FormulaPelmorMappingTest, FailuresGiveTheEmptyTextAndSayso) {
  Fixture f;
  AbstractPtg badName = Op(PtgKind::Name);
  badName.nameIndex = 0;
  const PtgStack cases[] = {
      {},
      {Ref(0, 0), Func(27)},            // ROUND with one argument
      {Func(9999 % 32768)},             // an index without a function
      {Op(PtgKind::Binary, "+")},       // an operator without operands
      {badName},
  };
  for (const auto& c : cases) {
    // Starts as false, the opposite of the success cases, so that mapFormula must set it.
    bool failed = false;
    EXPECT_EQ(f.Map(c, 0, 0, &failed), "");
    EXPECT_TRUE(failed);
  }
}

TEST(FormulaPelmorMappingTest, ColumnLettersAndSheetNames) {
  // Indexes count from zero. One letter covers 0 to 25 and two letters the next 676, so ZZ is 26 +
  // 676 - 1 = 701 and AAA follows at 702.
  const std::pair<UInt32, const char*> cols[] = {{0, "A"}, {25, "Z"}, {26, "AA"}, {255, "IV"}, {701, "ZZ"},
                                                 {702, "AAA"}, {16383, "XFD"}};
  for (const auto& [c, text] : cols) EXPECT_EQ(ColumnLetters(c), text);
  const std::pair<const char*, const char*> names[] = {
      {"Data", "Data"}, {"My Sheet", "'My Sheet'"}, {"It's", "'It''s'"}, {"A1", "'A1'"}, {"2020", "'2020'"},
      {"Sheet_1.x", "Sheet_1.x"}, {"", "''"}};
  for (const auto& [n, text] : names) EXPECT_EQ(QuoteSheetName(n), text);
}

// Formula bytes as the reader parses them.
TEST(FormulaPelmorMappingTest, ParsedTokensOfRecordBytes) {
  Fixture f;
  // In a reference token the row comes first, low byte first, so 0x01 0x00 is row 1, printed as 2.
  // The top bits of the last byte are flags: 0x80 makes the row relative and 0x40 the column.
  // Hence 0xC0 gives C2, 0x40 gives C$2 and 0x00 gives $C$2.
  const struct {
    std::vector<UInt8> bytes;
    const char* text;
  } cases[] = {
      {{0x24, 0x01, 0x00, 0x02, 0xC0, 0x1E, 0x03, 0x00, 0x05}, "C2*3"},
      {{0x24, 0x01, 0x00, 0x02, 0x00}, "$C$2"},
      {{0x24, 0x01, 0x00, 0x02, 0x40}, "C$2"},
      {{0x1F, 0, 0, 0, 0, 0, 0, 0xF8, 0x3F, 0x1D, 0x01, 0x03}, "1.5+TRUE"},
      {{0x1C, 0x2A}, "#N/A"},
      {{0x3A, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00}, "'My ''Sheet'!$A$1"},
      {{0x19, 0x40, 0x00, 0x01, 0x1E, 0x01, 0x00}, "1"},
      // A constant array {1,"x"} after the tokens.
      {{0x60, 0, 0, 0, 0, 0, 0, 0, 0x01, 0x00, 0x00, 0x01, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F, 0x02, 0x01, 0x00, 0x00, 'x'},
       "{1,\"x\"}"},
  };
  for (const auto& c : cases) {
    // Tokens followed by their extra data; the count covers the tokens only.
    UInt16 cce = static_cast<UInt16>(c.bytes.size());
    // The array token is its code and seven more bytes; the array's size and values come after
    // those eight.
    if (c.bytes[0] == 0x60) cce = 8;
    BiffRecord r(c.bytes.data(), static_cast<UInt32>(c.bytes.size()), 0x0006, 0);
    const PtgStack tokens = Ptg::ParseFormulaTokens(r, cce);
    EXPECT_EQ(f.Map(tokens), c.text);
  }
  // A token cut by the end of the body and an unknown token.
  for (const std::vector<UInt8>& bad : {std::vector<UInt8>{0x24, 0x01}, std::vector<UInt8>{0xFF}}) {
    BiffRecord r(bad.data(), static_cast<UInt32>(bad.size()), 0x0006, 0);
    EXPECT_THROW(Ptg::ParseFormulaTokens(r, static_cast<UInt16>(bad.size())), ExtractorException);
  }
}

TEST(FormulaPelmorMappingTest, NumberTexts) {
  // Numbers keep at most 15 significant digits, so a third ends after fifteen 3s. 1e-308 lies
  // below the smallest normal double and becomes 0.
  const std::pair<double, const char*> cases[] = {{3.0, "3"}, {0.1, "0.1"}, {1e20, "1e+20"}, {-2.5, "-2.5"},
                                                  {1e-308, "0"}, {123456789012345678.0, "1.23456789012346e+17"},
                                                  {1.0 / 3, "0.333333333333333"}};
  for (const auto& [v, text] : cases) EXPECT_EQ(Ptg::NumberToText(v), text);
}

}  // namespace
}  // namespace kyv::b2xtranslator::SpreadsheetMLMapping

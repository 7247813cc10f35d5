// Lookup and reference functions, and array constants.
#include <cmath>

#include "OOXML/ExcelFormula/ExcelCellReferences.h"
#include "OOXML/ExcelFormula/FunctionSupport.h"

namespace kyv {
namespace OOXML {
namespace Excel {

namespace {

// Prints the address that OFFSET, INDEX and GridLine wrap in a RangeReference. Equal corners give
// one address and not a span: with sheet S, corners (2,3) and (4,3) print as S!C2:C4, while (2,3)
// twice prints as S!C2.
std::string RangeText(const std::optional<std::string>& sheet, const SingleReference& a,
                      const SingleReference& b) {
  std::string s;
  if (sheet && !sheet->empty()) s = *sheet + "!";
  SingleReference x = a, y = b;
  // The flags are cleared on the copies, so the printed address carries no absolute marks whatever
  // the corners held.
  x.absolute_row = x.absolute_column = y.absolute_row = y.absolute_column = false;
  s += x.ToAddressText();
  if (!(a == b)) {
    s += ':';
    s += y.ToAddressText();
  }
  return s;
}

// The value compared by the lookups: a reference reads its first cell.
CellValue LookupValue(const FormulaResult& a, FormulaSolverImpl& caller) {
  FormulaResult v = a;
  // A range has to be solved before the kind tests below, since it holds just its address text
  // until then.
  if (v.IsRange()) v = caller.SolveRange(std::get<6>(v.m_value).m_text, false);
  // A name is looked up as its own text; it is not resolved to what it stands for.
  if (v.IsName()) return CellValue(std::get<7>(v.m_value).text);
  return FormulaResultToCellValue(v);
}

// Exact match: texts whole and case-blind, with wildcards; numbers equal.
bool ExactMatch(const CellValue& want, const CellValue& have) {
  if (want.Kind() == 0 && have.Kind() == 0) {
    const std::string& w = std::get<0>(want.m_value);
    // Wildcards count in the wanted text alone; the same characters in a cell are plain text.
    if (HasWildcard(w)) return WildcardMatch(w, std::get<0>(have.m_value), true);
    return TextEqualsNoCase(w, std::get<0>(have.m_value));
  }
  // Kind 4 carries an ExcelError, so a cell in error never matches, and neither does a wanted
  // value of that kind.
  if (want.Kind() == 4 || have.Kind() == 4) return false;
  auto c = CompareCellValues(want, have);
  // An empty comparison result means the two values can't be ordered against each other, which
  // counts as no match.
  return c && *c == 0;
}

// Tells whether two values may be ordered against each other. Kind 2, which carries a serial
// number, is folded into kind 1, so serials and plain numbers compare; text and numbers do not.
bool SameFamily(const CellValue& a, const CellValue& b) {
  auto fam = [](const CellValue& v) { return v.Kind() == 2 ? 1 : static_cast<int>(v.Kind()); };
  return fam(a) == fam(b);
}

// Position (0-based) of the match in a line of values, or nothing.
std::optional<Int32> MatchIn(const CellValue& want, Int32 count,
                             const std::function<CellValue(Int32)>& at, int type) {
  // Type 0 needs no order in the line and returns the first of several equal values.
  if (type == 0) {
    for (Int32 i = 0; i < count; ++i)
      if (ExactMatch(want, at(i))) return i;
    return std::nullopt;
  }
  // The ordered modes rely on a sorted line: ascending for a positive type, descending for a
  // negative one. With 10, 20, 30 and 25 wanted, type 1 moves best to 0, then 1, and stops at 30,
  // giving 1. Among equal values the last one wins, because best keeps moving while the comparison
  // allows it.
  std::optional<Int32> best;
  for (Int32 i = 0; i < count; ++i) {
    CellValue v = at(i);
    // Values of another family are stepped over without ending the scan, so a text heading above a
    // column of numbers does no harm.
    if (!SameFamily(want, v)) continue;
    auto c = CompareCellValues(v, want);
    if (!c) continue;
    if (type > 0) {
      if (*c <= 0) best = i;
      else break;
    } else {
      if (*c >= 0) best = i;
      else break;
    }
  }
  // Stays empty when the first comparable value already lies past the wanted one.
  return best;
}

}  // namespace

KYV_EXCEL_FUNCTION(ROW, "row") {
  KYV_ARG_CHECK(args.size() <= 1);
  if (args.empty() || args[0].IsEmpty()) {
    // With no argument the answer is the row of the cell being calculated, so a formula solved
    // without a cell has none to give.
    if (!caller.m_ref) return Err();
    return FormulaResult(static_cast<double>(caller.m_ref->row));
  }
  auto r = RangeArg(args[0], caller);
  if (!r || !r->m_first) return Err();
  // Rows count from 1 and the first corner decides: ROW(B3:C9) is 3.
  return FormulaResult(static_cast<double>(r->m_first->row));
}

KYV_EXCEL_FUNCTION(COLUMN, "column") {
  KYV_ARG_CHECK(args.size() <= 1);
  if (args.empty() || args[0].IsEmpty()) {
    if (!caller.m_ref) return Err();
    // The column is a number counted from 1, so a formula in column C gets 3.
    return FormulaResult(static_cast<double>(caller.m_ref->column));
  }
  auto r = RangeArg(args[0], caller);
  if (!r || !r->m_first) return Err();
  return FormulaResult(static_cast<double>(r->m_first->column));
}

KYV_EXCEL_FUNCTION(ROWS, "rows") {
  KYV_ARG_CHECK(args.size() == 1);
  // The count is taken from the grid and not from the corners of a reference, so whatever GridOf
  // can lay out as a grid has a size here.
  auto g = GridOf(args[0], caller, false);
  if (!g) return Err();
  return FormulaResult(static_cast<double>(g->rows));
}

KYV_EXCEL_FUNCTION(COLUMNS, "columns") {
  KYV_ARG_CHECK(args.size() == 1);
  auto g = GridOf(args[0], caller, false);
  if (!g) return Err();
  return FormulaResult(static_cast<double>(g->cols));
}

// Builds one row of an array constant. The values go to row 1, columns 1 upward; ARRAY later gives
// the row its real number.
KYV_EXCEL_FUNCTION(ARRAYROW, "arrayrow") {
  CellValueContainer c;
  for (size_t j = 0; j < args.size(); ++j) {
    FormulaResult v = args[j];
    // A container holds values, not references, so a range is solved to its value before it is
    // stored.
    if (v.IsRange()) v = caller.SolveRange(std::get<6>(v.m_value).m_text, false);
    c.AddValue(SingleReference(1, static_cast<Int32>(j + 1)), FormulaResultToCellValue(v));
  }
  return FormulaResult(std::move(c));
}

// Stacks the containers made by ARRAYROW: ARRAY(ARRAYROW(1,2),ARRAYROW(3,4)) keeps each column and
// replaces the row by the argument's position, so 3 lands in row 2, column 1.
KYV_EXCEL_FUNCTION(ARRAY, "array") {
  CellValueContainer c;
  for (size_t i = 0; i < args.size(); ++i) {
    // A skipped argument still uses up its row number, so the rows after it do not move up.
    if (!args[i].IsContainer()) continue;
    for (auto& p : std::get<5>(args[i].m_value).Values())
      c.AddValue(SingleReference(static_cast<Int32>(i + 1), p.first.column), p.second);
  }
  return FormulaResult(std::move(c));
}

KYV_EXCEL_FUNCTION(CHOOSE, "choose") {
  KYV_ARG_CHECK(args.size() >= 2);
  auto i = ToNumber(args[0], caller);
  if (!i) return Err();
  Int64 k = static_cast<Int64>(std::trunc(*i));
  // Argument 0 is the index itself, so the choices run from 1 to size - 1. CHOOSE(2.9,"a","b")
  // cuts the index to 2 and gives "b".
  if (k < 1 || k >= static_cast<Int64>(args.size())) return Err();
  // The chosen argument is handed back as it came, so a chosen range stays a range for the
  // function around it.
  return args[static_cast<size_t>(k)];
}

KYV_EXCEL_FUNCTION(INDIRECT, "indirect") {
  KYV_ARG_CHECK(args.size() == 1 || args.size() == 2);
  auto t = ToText(args[0], caller);
  if (!t || t->empty()) return Err();
  RangeReference probe(*t);
  // The text must either parse as a reference or be something the solver can resolve; failing
  // both, it is an error here and not later when the reference is read.
  if (!probe.SolveReferenceString() && !caller.SolveRange2(*t)) return Err();
  // A new reference is built from the text because the probe has already been through solving. The
  // answer is a reference, not the values of its cells.
  return FormulaResult(RangeReference(*t));
}

// Offsets are signed; a result outside the sheet is an error.
KYV_EXCEL_FUNCTION(OFFSET, "offset") {
  KYV_ARG_CHECK(args.size() >= 3 && args.size() <= 5);
  auto r = RangeArg(args[0], caller);
  if (!r || !r->m_first) return Err();
  auto dr = ToNumber(args[1], caller);
  auto dc = ToNumber(args[2], caller);
  // Written as "not below" so that NaN is refused too. The bound also keeps the casts to Int64 and
  // the sums below far from overflow.
  if (!dr || !dc || !(std::fabs(*dr) < 2e6) || !(std::fabs(*dc) < 2e6)) return Err();
  SingleReference first = *r->m_first;
  // A reference to a single cell has no last corner, so the first one serves as both.
  SingleReference last = r->m_last ? *r->m_last : first;
  // Height and width default to those of the reference given; an argument left empty keeps the
  // default.
  Int64 h = last.row - first.row + 1, w = last.column - first.column + 1;
  if (args.size() > 3 && !args[3].IsEmpty()) {
    auto v = ToNumber(args[3], caller);
    if (!v || !(std::fabs(*v) < 2e6)) return Err();
    h = static_cast<Int64>(std::trunc(*v));
  }
  if (args.size() > 4 && !args[4].IsEmpty()) {
    auto v = ToNumber(args[4], caller);
    if (!v || !(std::fabs(*v) < 2e6)) return Err();
    w = static_cast<Int64>(std::trunc(*v));
  }
  // A size of zero or less is refused, which also guarantees that r2 >= r1 and c2 >= c1 below.
  if (h < 1 || w < 1) return Err();
  // OFFSET(B2:C3,1,2) moves the corner from (2,2) to (3,4); with the height and width of 2 kept,
  // the far corner is (4,5), so the result is D3:E4.
  Int64 r1 = first.row + static_cast<Int64>(std::trunc(*dr));
  Int64 c1 = first.column + static_cast<Int64>(std::trunc(*dc));
  Int64 r2 = r1 + h - 1, c2 = c1 + w - 1;
  // The limits are tested while the values are still Int64, so the casts to Int32 below can't cut
  // anything off.
  if (r1 < 1 || c1 < 1 || r2 > kMaxRows || c2 > kMaxColumns) return Err();
  return FormulaResult(RangeReference(RangeText(
      r->m_sheet, SingleReference(static_cast<Int32>(r1), static_cast<Int32>(c1)),
      SingleReference(static_cast<Int32>(r2), static_cast<Int32>(c2)))));
}

KYV_EXCEL_FUNCTION(INDEX, "index") {
  KYV_ARG_CHECK(args.size() >= 2 && args.size() <= 3);
  auto g = GridOf(args[0], caller, false);
  if (!g) return Err();
  auto rn = ToNumber(args[1], caller);
  if (!rn) return Err();
  Int64 row = static_cast<Int64>(std::trunc(*rn));
  // With two arguments the number is a column if the grid has one row, so INDEX(A1:D1,3) means C1;
  // on other grids it is a row of the first column.
  Int64 col = 0;
  if (args.size() == 3) {
    auto cn = ToNumber(args[2], caller);
    if (!cn) return Err();
    col = static_cast<Int64>(std::trunc(*cn));
  } else if (g->rows == 1) {
    col = row;
    row = 1;
  } else {
    col = 1;
  }
  if (row < 0 || col < 0) return Err();
  // A position past the range refers to no cell of it.
  if (row > g->rows || col > g->cols) return Err(ExcelError::Ref);
  // Zero in one position asks for the whole line in that direction; zero in both is refused.
  if (row == 0 && col == 0) return Err();
  // A grid that was not read from a sheet has no addresses to refer to, so a single value is
  // returned and a whole line is an error.
  if (!g->provider) {
    if (row == 0 || col == 0) return Err();
    return FormulaResult(g->Get(static_cast<Int32>(row - 1), static_cast<Int32>(col - 1)));
  }
  // For a sheet grid the answer is a reference. INDEX(B2:D5,0,2) has row 0 and col 2, so a is
  // (2,3) and b takes the last row, (5,3), giving C2:C5.
  SingleReference a(g->first.row + static_cast<Int32>(row ? row - 1 : 0),
                    g->first.column + static_cast<Int32>(col ? col - 1 : 0));
  SingleReference b(row ? a.row : g->last.row, col ? a.column : g->last.column);
  std::optional<std::string> sheet = g->sheet;
  // When the grid comes from another sheet but carries no sheet text, the name has to be added;
  // otherwise the address would be read on the caller's own sheet.
  if ((!sheet || sheet->empty()) && g->provider != caller.m_data)
    sheet = std::string(g->provider->GetSheetName());
  return FormulaResult(RangeReference(RangeText(sheet, a, b)));
}

KYV_EXCEL_FUNCTION(MATCH, "match") {
  KYV_ARG_CHECK(args.size() == 2 || args.size() == 3);
  CellValue want = LookupValue(args[0], caller);
  // An error in the wanted value ends the call before any search. The other values of kind 4 go on
  // to the search.
  if (want.Kind() == 4 && IsErrorCode(std::get<4>(want.m_value))) return Err();
  auto g = GridOf(args[1], caller);
  // The range searched must be a single row or a single column, since the result is one position.
  if (!g || (g->rows != 1 && g->cols != 1)) return Err();
  int type = 1;
  if (args.size() == 3) {
    auto t = ToNumber(args[2], caller);
    if (!t) return Err();
    // Only the sign of the type counts, so 5 works as 1 and -0.5 as -1.
    type = *t > 0 ? 1 : (*t < 0 ? -1 : 0);
  }
  bool vertical = g->cols == 1;
  Int32 n = vertical ? g->rows : g->cols;
  // Hides the direction of the line, so MatchIn needs just an index.
  auto at = [&](Int32 i) { return vertical ? g->Get(i, 0) : g->Get(0, i); };
  auto pos = MatchIn(want, n, at, type);
  if (!pos) return Err(ExcelError::NA);
  // MatchIn counts from 0, the result from 1.
  return FormulaResult(static_cast<double>(*pos + 1));
}

KYV_EXCEL_FUNCTION(VLOOKUP, "vlookup") {
  KYV_ARG_CHECK(args.size() == 3 || args.size() == 4);
  CellValue want = LookupValue(args[0], caller);
  if (want.Kind() == 4 && IsErrorCode(std::get<4>(want.m_value))) return Err();
  auto g = GridOf(args[1], caller);
  if (!g) return Err();
  auto cn = ToNumber(args[2], caller);
  if (!cn) return Err();
  Int64 col = static_cast<Int64>(std::trunc(*cn));
  if (col < 1 || col > g->cols) return Err();
  // Leaving the fourth argument out means an approximate match, but giving it empty, as in
  // VLOOKUP(x,t,2,), means an exact one.
  bool approx = true;
  if (args.size() == 4 && !args[3].IsEmpty()) {
    auto b = ToBool(args[3], caller);
    if (!b) return Err();
    approx = *b;
  } else if (args.size() == 4) {
    approx = false;
  }
  // The first column is searched; an approximate match needs it in ascending order, as MatchIn
  // stops at the first larger value.
  auto pos = MatchIn(want, g->rows, [&](Int32 i) { return g->Get(i, 0); }, approx ? 1 : 0);
  if (!pos) return Err(ExcelError::NA);
  return FormulaResult(g->Get(*pos, static_cast<Int32>(col - 1)));
}

KYV_EXCEL_FUNCTION(ADDRESS, "address") {
  KYV_ARG_CHECK(args.size() >= 2 && args.size() <= 5);
  auto r = ToNumber(args[0], caller);
  auto c = ToNumber(args[1], caller);
  if (!r || !c) return Err();
  Int64 row = static_cast<Int64>(std::trunc(*r)), col = static_cast<Int64>(std::trunc(*c));
  if (row < 1 || col < 1 || row > kMaxRows || col > kMaxColumns) return Err();
  Int64 abs = 1;
  if (args.size() > 2 && !args[2].IsEmpty()) {
    auto a = ToNumber(args[2], caller);
    if (!a) return Err();
    abs = static_cast<Int64>(*a);
  }
  // 1 fixes both row and column, 2 the row alone, 3 the column alone, 4 neither.
  if (abs < 1 || abs > 4) return Err();
  bool a1 = true;
  // A value that doesn't read as a logical falls back to the A1 style and is no error.
  if (args.size() > 3 && !args[3].IsEmpty()) a1 = ToBool(args[3], caller).value_or(true);
  std::string text;
  if (args.size() > 4) {
    auto s = ToText(args[4], caller);
    if (!s) return Err();
    if (!s->empty()) {
      // The sheet name is quoted as soon as it holds anything but letters, digits and underscores:
      // My Sheet becomes 'My Sheet'!, Data_1 stays Data_1!.
      bool plain = true;
      for (char ch : *s)
        if (!std::isalnum(static_cast<unsigned char>(ch)) && ch != '_') plain = false;
      if (!plain) text += '\'';
      text += *s;
      text += plain ? "!" : "'!";
    }
  }
  bool abs_row = abs == 1 || abs == 2, abs_col = abs == 1 || abs == 3;
  if (a1) {
    text += SingleReference(static_cast<Int32>(row), static_cast<Int32>(col), abs_row, abs_col)
                .ToAddressText();
  } else {
    // In the R1C1 style a relative part is put in brackets: ADDRESS(2,3,2,FALSE) gives R2C[3]. The
    // numbers are those passed in, not distances from the calling cell.
    auto part = [](char letter, Int64 v, bool absolute) {
      std::string p(1, letter);
      if (!absolute) p += '[';
      p += std::to_string(v);
      if (!absolute) p += ']';
      return p;
    };
    text += part('R', row, abs_row);
    text += part('C', col, abs_col);
  }
  return FormulaResult(text);
}

namespace {
// A lookup value; an error in it is the call's value.
CellValue WantedValue(const FormulaResult& a, FormulaSolverImpl& caller) {
  CellValue want = LookupValue(a, caller);
  if (want.Kind() == 4 && IsErrorCode(std::get<4>(want.m_value))) {
    // Specific codes are thrown so that they become the result of the call, unlike in MATCH and
    // VLOOKUP, which answer Err(). Generic is kept apart and goes through the failing argument
    // check.
    if (std::get<4>(want.m_value) != ExcelError::Generic) throw ArgumentError(std::get<4>(want.m_value));
    KYV_ARG_CHECK(false);
  }
  return want;
}

// The range of one row or one column of a grid read from a sheet, or the
// value of its one cell.
FormulaResult GridLine(const Grid& g, Int32 index, bool row, FormulaSolverImpl& caller) {
  // The length of the line to return; a line of one cell is answered by its value, so it also
  // works for grids with no sheet behind them.
  const Int32 across = row ? g.cols : g.rows;
  if (across == 1) return FormulaResult(row ? g.Get(index, 0) : g.Get(0, index));
  // A longer line can be returned just as a reference, which a grid without a provider can't
  // supply.
  if (!g.provider) return Err(ExcelError::Value);
  // For the grid B2:D5, index 1 with row set gives the corners (3,2) and (3,4), that is B3:D3.
  SingleReference a = row ? SingleReference(g.first.row + index, g.first.column)
                          : SingleReference(g.first.row, g.first.column + index);
  SingleReference b = row ? SingleReference(a.row, g.last.column) : SingleReference(g.last.row, a.column);
  std::optional<std::string> sheet = g.sheet;
  if ((!sheet || sheet->empty()) && g.provider != caller.m_data) sheet = std::string(g.provider->GetSheetName());
  return FormulaResult(RangeReference(RangeText(sheet, a, b)));
}

// The position of the match by the modes of the newer lookups: 0 exact,
// -1 exact or the next smaller, 1 exact or the next larger, 2 wildcards;
// searched from the last value first when reverse is set.
std::optional<Int32> FindByMode(const CellValue& want, Int32 count, const std::function<CellValue(Int32)>& at,
                                int mode, bool reverse) {
  // No order is assumed, so the whole line may be read while the nearest value so far is kept.
  // With 25 wanted in 10, 30, 20, mode -1 ends at index 2 (the 20) and mode 1 at index 1 (the 30).
  std::optional<Int32> best;
  CellValue best_value;
  for (Int32 k = 0; k < count; ++k) {
    const Int32 i = reverse ? count - 1 - k : k;
    const CellValue v = at(i);
    // Wildcards work in mode 2 alone; in the other modes an asterisk in the wanted text stands for
    // itself.
    if (mode == 2) {
      if (ExactMatch(want, v)) return i;
      continue;
    }
    if (want.Kind() == 0 && v.Kind() == 0) {
      // An exact hit returns at once, even if a near value was noted earlier.
      if (TextEqualsNoCase(std::get<0>(want.m_value), std::get<0>(v.m_value))) return i;
    } else if (want.Kind() != 4 && v.Kind() != 4) {
      auto c = CompareCellValues(want, v);
      if (c && *c == 0) return i;
    }
    if (mode == 0 || !SameFamily(want, v)) continue;
    auto c = CompareCellValues(v, want);
    // Keeps just the values strictly below the wanted one in mode -1, or strictly above it in mode
    // 1.
    if (!c || (mode == -1 ? *c >= 0 : *c <= 0)) continue;
    std::optional<int> than_best = best ? CompareCellValues(v, best_value) : std::nullopt;
    // A candidate replaces the best one only if it is strictly nearer, so among equal near values
    // the first met in the search direction stays.
    if (!best || (than_best && (mode == -1 ? *than_best > 0 : *than_best < 0))) {
      best = i;
      best_value = v;
    }
  }
  return best;
}

// Reads an optional mode: left out or empty gives the fallback, and a fraction is cut, so 1.9 is
// 1.
int ModeArg(const Args& args, size_t i, int fallback, FormulaSolverImpl& caller) {
  if (args.size() <= i || args[i].IsEmpty()) return fallback;
  return static_cast<int>(std::trunc(NumberArg(args, i, caller)));
}
}  // namespace

// The row index counts down the table; a row outside it is #VALUE! below
// 1 and #REF! past the last.
KYV_EXCEL_FUNCTION(HLOOKUP, "hlookup") {
  KYV_ARG_CHECK(args.size() == 3 || args.size() == 4);
  CellValue want = WantedValue(args[0], caller);
  auto g = GridOf(args[1], caller);
  if (!g) return Err();
  // Kept as a double until it has passed both range tests; only then is it cast to an index.
  const double rn = std::trunc(NumberArg(args, 2, caller));
  if (rn < 1) return Err(ExcelError::Value);
  if (rn > g->rows) return Err(ExcelError::Ref);
  bool approx = true;
  if (args.size() == 4) {
    // The same rule as in VLOOKUP: an empty fourth argument asks for an exact match, a missing one
    // for an approximate match.
    if (args[3].IsEmpty()) {
      approx = false;
    } else {
      auto b = ToBool(args[3], caller);
      if (!b) return Err();
      approx = *b;
    }
  }
  auto pos = MatchIn(want, g->cols, [&](Int32 i) { return g->Get(0, i); }, approx ? 1 : 0);
  if (!pos) return Err(ExcelError::NA);
  return FormulaResult(g->Get(static_cast<Int32>(rn - 1), *pos));
}

// The vector form searches one line and answers from the same place of
// another; the array form searches the longer side's first line and
// answers from its last.
KYV_EXCEL_FUNCTION(LOOKUP, "lookup") {
  KYV_ARG_CHECK(args.size() == 2 || args.size() == 3);
  CellValue want = WantedValue(args[0], caller);
  auto g = GridOf(args[1], caller);
  if (!g || g->rows < 1 || g->cols < 1) return Err();
  // A square table counts as tall, so its first column is searched.
  const bool across = g->cols > g->rows;
  const Int32 n = across ? g->cols : g->rows;
  auto at = [&](Int32 i) { return across ? g->Get(0, i) : g->Get(i, 0); };
  // The search is always the ascending one, so the line must be sorted for a dependable answer.
  auto pos = MatchIn(want, n, at, 1);
  if (!pos) return Err(ExcelError::NA);
  // With three rows and two columns the search runs down column 0 and the answer comes from column
  // 1. A single line answers from itself.
  if (args.size() == 2)
    return FormulaResult(across ? g->Get(g->rows - 1, *pos) : g->Get(*pos, g->cols - 1));
  auto result = GridOf(args[2], caller, false);
  if (!result) return Err();
  // The result line may run in the other direction than the one searched; its own shape decides
  // how the position is applied.
  return FormulaResult(result->rows == 1 ? result->Get(0, *pos) : result->Get(*pos, 0));
}

// Exact by default; the value given for no match, or #N/A.
KYV_EXCEL_FUNCTION(XLOOKUP, "xlookup") {
  KYV_ARG_CHECK(args.size() >= 3 && args.size() <= 6);
  CellValue want = WantedValue(args[0], caller);
  auto g = GridOf(args[1], caller);
  auto result = GridOf(args[2], caller);
  if (!g || !result) return Err();
  if (g->rows != 1 && g->cols != 1) return Err(ExcelError::Value);
  const int mode = ModeArg(args, 4, 0, caller);
  const int search = ModeArg(args, 5, 1, caller);
  // Search modes 2 and -2 are accepted and scan the line one by one like 1 and -1; further down
  // only the sign is used.
  if (mode < -1 || mode > 2 || search == 0 || search < -2 || search > 2) return Err(ExcelError::Value);
  const bool vertical = g->cols == 1;
  const Int32 n = vertical ? g->rows : g->cols;
  // The result must be as long as the searched line in the same direction; its other side may be
  // wider.
  if ((vertical ? result->rows : result->cols) != n) return Err(ExcelError::Value);
  auto at = [&](Int32 i) { return vertical ? g->Get(i, 0) : g->Get(0, i); };
  auto pos = FindByMode(want, n, at, mode, search < 0);
  if (!pos) {
    // The replacement is handed back as given and takes precedence over #N/A.
    if (args.size() >= 4 && !args[3].IsEmpty()) return args[3];
    return Err(ExcelError::NA);
  }
  // A hit in a column returns the result's whole row, and a hit in a row its whole column.
  return GridLine(*result, *pos, vertical, caller);
}

KYV_EXCEL_FUNCTION(XMATCH, "xmatch") {
  KYV_ARG_CHECK(args.size() >= 2 && args.size() <= 4);
  CellValue want = WantedValue(args[0], caller);
  auto g = GridOf(args[1], caller);
  if (!g) return Err();
  // The rules for shape and modes are those of XLOOKUP, with the modes one place after the
  // searched range.
  if (g->rows != 1 && g->cols != 1) return Err(ExcelError::Value);
  const int mode = ModeArg(args, 2, 0, caller);
  const int search = ModeArg(args, 3, 1, caller);
  if (mode < -1 || mode > 2 || search == 0 || search < -2 || search > 2) return Err(ExcelError::Value);
  const bool vertical = g->cols == 1;
  const Int32 n = vertical ? g->rows : g->cols;
  auto pos = FindByMode(want, n, [&](Int32 i) { return vertical ? g->Get(i, 0) : g->Get(0, i); }, mode, search < 0);
  if (!pos) return Err(ExcelError::NA);
  return FormulaResult(static_cast<double>(*pos + 1));
}

// The number of areas in a reference: a union counts each of its parts.
KYV_EXCEL_FUNCTION(AREAS, "areas") {
  KYV_ARG_CHECK(args.size() == 1);
  // A plain range or a name is one area if it resolves, and #REF! if it does not.
  if (args[0].IsRange() || args[0].IsName()) return RangeArg(args[0], caller) ? FormulaResult(1.0) : Err(ExcelError::Ref);
  if (args[0].IsContainer()) {
    const auto& c = std::get<5>(args[0].m_value);
    double n = 0;
    // A union arrives as a container that remembers its references: one with a single cell and one
    // area adds up to 2.
    for (const auto& ref : c.m_ranges) n += static_cast<double>(ref.m_single_cellrefs.size() + ref.m_areas.size());
    // A container that holds no references falls through to #VALUE!.
    if (n > 0) return FormulaResult(n);
  }
  return Err(ExcelError::Value);
}

// Ties each function class to its lower-case name, the same text that the class was defined with
// above.
void RegisterLookupFunctions(FunctionRegistry& r) {
  KYV_REGISTER(r, ROW, "row");
  KYV_REGISTER(r, COLUMN, "column");
  KYV_REGISTER(r, ROWS, "rows");
  KYV_REGISTER(r, COLUMNS, "columns");
  KYV_REGISTER(r, ARRAY, "array");
  KYV_REGISTER(r, ARRAYROW, "arrayrow");
  KYV_REGISTER(r, CHOOSE, "choose");
  KYV_REGISTER(r, INDIRECT, "indirect");
  KYV_REGISTER(r, OFFSET, "offset");
  KYV_REGISTER(r, INDEX, "index");
  KYV_REGISTER(r, MATCH, "match");
  KYV_REGISTER(r, VLOOKUP, "vlookup");
  KYV_REGISTER(r, ADDRESS, "address");
  KYV_REGISTER(r, HLOOKUP, "hlookup");
  KYV_REGISTER(r, LOOKUP, "lookup");
  KYV_REGISTER(r, XLOOKUP, "xlookup");
  KYV_REGISTER(r, XMATCH, "xmatch");
  KYV_REGISTER(r, AREAS, "areas");
}

}  // namespace Excel
}  // namespace OOXML
}  // namespace kyv

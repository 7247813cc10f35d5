// Logical and information functions.
#include <cmath>

#include "OOXML/ExcelFormula/ExcelCellReferences.h"
#include "OOXML/ExcelFormula/FunctionSupport.h"

namespace kyv {
namespace OOXML {
namespace Excel {

namespace {

// One value of an argument: a reference reads its cell (or first cell).
FormulaResult Resolved(const FormulaResult& r, FormulaSolverImpl& caller) {
  // A reference result carries only its text (index 6), so its values have to be fetched from the
  // solver. Passing false asks for values, where ISFORMULA and FORMULATEXT pass true to get
  // formulas. The answer can still be a container, so callers that need one value go through
  // Single instead.
  if (r.IsRange()) return caller.SolveRange(std::get<6>(r.m_value).m_text, false);
  return r;
}

// Cuts an argument down to one value for functions that work on a scalar: a container gives its
// first value, and one without a first value becomes Err(). Errors are returned like other values,
// so each caller decides whether to pass them on or test them.
FormulaResult Single(const FormulaResult& r, FormulaSolverImpl& caller) {
  FormulaResult v = Resolved(r, caller);
  if (v.IsContainer()) {
    auto first = std::get<5>(v.m_value).FirstValue();
    return first ? FormulaResult(*first) : Err();
  }
  return v;
}

// AND and OR: booleans of every value; texts in cells are skipped. The
// first error value met is the call's value, as spreadsheets pass it on.
std::optional<std::vector<bool>> Booleans(const Args& args, FormulaSolverImpl& caller) {
  // The result has three outcomes the callers tell apart: nullopt when a value could not be used,
  // an empty list when nothing counted, and otherwise the booleans in the order they were met.
  std::vector<bool> out;
  bool failed = false;
  // Set only for a specific error code. A Generic one sets failed alone, so the call ends in
  // nullopt rather than in a throw.
  std::optional<ExcelError> error;
  for (const auto& a : args) {
    ForEachValue(a, caller, [&](const CellValue& v, bool from_cells) {
      switch (v.Kind()) {
        // Zero is false and any other number is true, so 0.5 and -2 both count as true. Dates are
        // judged the same way by their serial.
        case 1: out.push_back(std::get<1>(v.m_value) != 0); break;
        case 2: out.push_back(std::get<2>(v.m_value).m_serial != 0); break;
        case 3: out.push_back(std::get<3>(v.m_value)); break;
        case 0:
          // Text given directly must read true or false in any letter case, or the whole call
          // fails. Text from cells is passed over: cells holding 1, "x" and TRUE give just {true,
          // true}.
          if (!from_cells) {
            const std::string& s = std::get<0>(v.m_value);
            if (TextEqualsNoCase(s, "true")) out.push_back(true);
            else if (TextEqualsNoCase(s, "false")) out.push_back(false);
            else failed = true;
          }
          break;
        default:
          // Kind 4 also covers the empty value, which is not an error. Given directly it counts as
          // false; coming from a cell it is skipped.
          if (IsErrorCode(std::get<4>(v.m_value))) {
            failed = true;
            if (std::get<4>(v.m_value) != ExcelError::Generic) error = std::get<4>(v.m_value);
          }
          else if (!from_cells) out.push_back(false);
          break;
      }
      return !failed;
    });
    // Has to come before the failed test, because a specific error sets both flags and returning
    // nullopt first would lose its code.
    if (error) throw ArgumentError(*error);
    if (failed) return std::nullopt;
  }
  return out;
}

}  // namespace

KYV_EXCEL_FUNCTION(BOOLEAN_TRUE, "true") { return FormulaResult(true); }
KYV_EXCEL_FUNCTION(BOOLEAN_FALSE, "false") { return FormulaResult(false); }
KYV_EXCEL_FUNCTION(NA, "na") { return Err(ExcelError::NA); }

// The chosen branch is handed back as it stands in args, without Resolved, so a branch that is a
// reference stays a reference. Only the condition is reduced to one value.
KYV_EXCEL_FUNCTION(IF, "if") {
  KYV_ARG_CHECK(args.size() >= 1 && args.size() <= 3);
  FormulaResult c = Single(args[0], caller);
  // Checked ahead of ToBool so the condition's own error code reaches the caller.
  if (c.IsError()) return c;
  auto b = ToBool(c, caller);
  if (!b) return Err();
  // A branch left out and a branch left empty differ: IF(TRUE) gives TRUE, while an empty second
  // argument gives 0. The false side follows the same rule, with FALSE when there is no third
  // argument.
  if (*b) return args.size() >= 2 ? (args[1].IsEmpty() ? FormulaResult(0.0) : args[1]) : FormulaResult(true);
  if (args.size() >= 3) return args[2].IsEmpty() ? FormulaResult(0.0) : args[2];
  return FormulaResult(false);
}

// The booleans are all gathered before the scan, so an early false does not hide a later error:
// AND(FALSE, NA()) raises #N/A. With nothing to count, such as a range of texts only, the result
// is Err() and not true.
KYV_EXCEL_FUNCTION(AND, "and") {
  KYV_ARG_CHECK(args.size() >= 1);
  auto v = Booleans(args, caller);
  if (!v || v->empty()) return Err();
  for (bool b : *v)
    if (!b) return FormulaResult(false);
  return FormulaResult(true);
}

// Works like AND, including the order: OR(TRUE, "x") is Err(), because the direct text fails in
// Booleans before the true value is looked at.
KYV_EXCEL_FUNCTION(OR, "or") {
  KYV_ARG_CHECK(args.size() >= 1);
  auto v = Booleans(args, caller);
  if (!v || v->empty()) return Err();
  for (bool b : *v)
    if (b) return FormulaResult(true);
  return FormulaResult(false);
}

KYV_EXCEL_FUNCTION(NOT, "not") {
  KYV_ARG_CHECK(args.size() == 1);
  FormulaResult c = Single(args[0], caller);
  if (c.IsError()) return c;
  auto b = ToBool(c, caller);
  if (!b) return Err();
  return FormulaResult(!*b);
}

KYV_EXCEL_FUNCTION(IFERROR, "iferror") {
  KYV_ARG_CHECK(args.size() == 2);
  // Uses Resolved and not Single, so a range that yields a container comes back whole instead of
  // being cut to its first value.
  FormulaResult v = Resolved(args[0], caller);
  if (v.IsError()) return args[1];
  return v;
}

// The second argument stands in only for #N/A; other errors pass through.
KYV_EXCEL_FUNCTION(IFNA, "ifna") {
  KYV_ARG_CHECK(args.size() == 2);
  FormulaResult v = Single(args[0], caller);
  if (v.Kind() == 4 && std::get<4>(v.m_value) == ExcelError::NA) return args[1].IsEmpty() ? FormulaResult(0.0) : args[1];
  // Only the first value is tested for #N/A, but the argument is resolved again here so that a
  // container is returned whole.
  return Resolved(args[0], caller);
}

namespace {
// Shared body of the IS tests. Errors are passed to the test instead of being returned, since a
// test must answer true or false for them too. The test is a plain function pointer, so the
// lambdas given here cannot capture anything.
FormulaResult KindTest(const Args& args, FormulaSolverImpl& caller,
                       bool (*test)(const FormulaResult&)) {
  KYV_ARG_CHECK(args.size() == 1);
  return FormulaResult(test(Single(args[0], caller)));
}
// Gives Empty for anything that is not of kind 4, so comparing the result with a real error code
// is simply false for numbers, texts and the like.
ExcelError CodeOf(const FormulaResult& r) {
  return r.Kind() == 4 ? std::get<4>(r.m_value) : ExcelError::Empty;
}
}  // namespace

KYV_EXCEL_FUNCTION(ISERROR, "iserror") {
  return KindTest(args, caller, [](const FormulaResult& r) { return r.IsError(); });
}
KYV_EXCEL_FUNCTION(ISERR, "iserr") {
  return KindTest(args, caller, [](const FormulaResult& r) {
    // IsError is needed as well as the code test: for a plain number CodeOf gives Empty, which
    // also differs from NA.
    return r.IsError() && CodeOf(r) != ExcelError::NA;
  });
}
KYV_EXCEL_FUNCTION(ISNA, "isna") {
  return KindTest(args, caller, [](const FormulaResult& r) {
    // Text that is exactly "#N/A", in capitals, counts as well as the error value.
    return CodeOf(r) == ExcelError::NA || (r.IsString() && std::get<0>(r.m_value) == "#N/A");
  });
}
KYV_EXCEL_FUNCTION(ISNUMBER, "isnumber") {
  // Kind 2, a date held as a serial, is a number here too.
  return KindTest(args, caller,
                  [](const FormulaResult& r) { return r.Kind() == 1 || r.Kind() == 2; });
}
KYV_EXCEL_FUNCTION(ISTEXT, "istext") {
  return KindTest(args, caller, [](const FormulaResult& r) { return r.IsString(); });
}
KYV_EXCEL_FUNCTION(ISNONTEXT, "isnontext") {
  // The plain opposite of ISTEXT, so errors and blanks answer true.
  return KindTest(args, caller, [](const FormulaResult& r) { return !r.IsString(); });
}
KYV_EXCEL_FUNCTION(ISLOGICAL, "islogical") {
  return KindTest(args, caller, [](const FormulaResult& r) { return r.IsBool(); });
}
KYV_EXCEL_FUNCTION(ISBLANK, "isblank") {
  return KindTest(args, caller, [](const FormulaResult& r) { return r.IsEmpty(); });
}

namespace {
FormulaResult Parity(const Args& args, FormulaSolverImpl& caller, bool want_even) {
  KYV_ARG_CHECK(args.size() == 1);
  FormulaResult v = Single(args[0], caller);
  if (v.IsError()) return v;
  auto d = ToNumber(v, caller);
  // Written as a negated "less than" so that NaN, for which every comparison is false, is refused
  // too. The bound also keeps the cast below within the range of Int64.
  if (!d || !(std::fabs(*d) < 9e15)) return Err();
  // The fraction is dropped toward zero, so -2.7 is tested as -2 and is even. Comparing the
  // remainder with 0 also suits negatives: -3 % 2 is -1, which is not 0, so -3 is odd.
  Int64 i = static_cast<Int64>(std::trunc(*d));
  return FormulaResult((i % 2 == 0) == want_even);
}
}  // namespace

KYV_EXCEL_FUNCTION(ISEVEN, "iseven") { return Parity(args, caller, true); }
KYV_EXCEL_FUNCTION(ISODD, "isodd") { return Parity(args, caller, false); }

KYV_EXCEL_FUNCTION(ISFORMULA, "isformula") {
  KYV_ARG_CHECK(args.size() == 1);
  // The argument is checked unresolved, because resolving it would replace the reference by its
  // value and lose the way to the formula.
  if (!args[0].IsRange()) return Err();
  FormulaResult f = caller.SolveRange(std::get<6>(args[0].m_value).m_text, true);
  if (f.IsString()) return FormulaResult(!std::get<0>(f.m_value).empty());
  if (f.IsContainer()) {
    CellValueContainer c = std::get<5>(f.m_value);
    // For several cells the answer stays a container, with a transform that maps each formula text
    // to true when it is not empty.
    c.m_transform = [](const SingleReference&, const CellValue& v) {
      return CellValue(v.Kind() == 0 && !std::get<0>(v.m_value).empty());
    };
    return FormulaResult(std::move(c));
  }
  return FormulaResult(false);
}

KYV_EXCEL_FUNCTION(N, "n") {
  KYV_ARG_CHECK(args.size() == 1);
  FormulaResult v = Single(args[0], caller);
  switch (v.Kind()) {
    case 1: return v;
    case 2: return FormulaResult(std::get<2>(v.m_value).m_serial);
    case 3: return FormulaResult(std::get<3>(v.m_value) ? 1.0 : 0.0);
    // Real errors pass through, while the empty value, also kind 4, becomes 0. Text ends at 0 as
    // well, through the default.
    case 4: return v.IsError() ? v : FormulaResult(0.0);
    default: return FormulaResult(0.0);
  }
}

// CELL(info, reference): the position facts of a cell.
KYV_EXCEL_FUNCTION(CELL, "cell") {
  KYV_ARG_CHECK(args.size() >= 1 && args.size() <= 2);
  std::string info = ToLowerUtf8(TextArg(args, 0, caller));
  // Without a second argument the facts are those of the caller's own cell, which may be unset;
  // the call then ends in Err().
  std::optional<SingleReference> cell = caller.m_ref;
  if (args.size() == 2) {
    auto r = RangeArg(args[1], caller);
    if (!r || !r->m_first) return Err();
    cell = *r->m_first;
  }
  if (!cell) return Err();
  if (info == "row") return FormulaResult(static_cast<double>(cell->row));
  if (info == "col") return FormulaResult(static_cast<double>(cell->column));
  if (info == "address") {
    SingleReference a = *cell;
    // Both parts are marked absolute on a copy, so B3 is reported as $B$3.
    a.absolute_row = a.absolute_column = true;
    return FormulaResult(a.ToAddressText());
  }
  if (info == "contents") {
    if (!caller.m_data) return Err();
    return FormulaResult(caller.m_data->GetCellValue(*cell, false));
  }
  if (info == "type") {
    if (!caller.m_data) return Err();
    CellValue v = caller.m_data->GetCellValue(*cell, false);
    // Blank is tested first, since it would otherwise fall under "v", which takes everything that
    // is not text, errors included.
    if (v.Kind() == 4 && std::get<4>(v.m_value) == ExcelError::Empty) return FormulaResult("b");
    return FormulaResult(v.Kind() == 0 ? "l" : "v");
  }
  if (info == "protect") return FormulaResult(0.0);
  return Err();
}

// The value after the first true condition; none true is #N/A.
KYV_EXCEL_FUNCTION(IFS, "ifs") {
  KYV_ARG_CHECK(args.size() >= 2 && args.size() % 2 == 0);
  for (size_t i = 0; i + 1 < args.size(); i += 2) {
    FormulaResult c = Single(args[i], caller);
    // Conditions are examined in order and only up to the first true one, so an error in a later
    // condition has no effect: IFS(TRUE, 1, NA(), 2) gives 1.
    if (c.IsError()) return c;
    // FlagArg reads from an argument list, so the single resolved value is wrapped in a list of
    // one.
    Args condition{c};
    if (FlagArg(condition, 0, false, caller)) return args[i + 1].IsEmpty() ? FormulaResult(0.0) : args[i + 1];
  }
  return Err(ExcelError::NA);
}

// The result paired with the first value equal to the expression, else the
// default (an odd last argument), else #N/A.
KYV_EXCEL_FUNCTION(SWITCH, "switch") {
  KYV_ARG_CHECK(args.size() >= 3);
  FormulaResult e = Single(args[0], caller);
  if (e.IsError()) return e;
  size_t i = 1;
  // Runs over whole value and result pairs and leaves i at an unpaired last argument, if there is
  // one. With four arguments it stops at i = 3, the default; with five it stops at i = 5, past the
  // end, and the result is #N/A.
  for (; i + 1 < args.size(); i += 2) {
    FormulaResult v = Single(args[i], caller);
    if (v.IsError()) return v;
    FormulaResult same = ResultEquals(e, v);
    // A comparison that does not come back as a boolean counts as no match.
    if (same.IsBool() && std::get<3>(same.m_value)) return args[i + 1].IsEmpty() ? FormulaResult(0.0) : args[i + 1];
  }
  if (i < args.size()) return args[i].IsEmpty() ? FormulaResult(0.0) : args[i];
  return Err(ExcelError::NA);
}

// True when an odd number of the values are true.
KYV_EXCEL_FUNCTION(XOR, "xor") {
  KYV_ARG_CHECK(args.size() >= 1);
  auto v = Booleans(args, caller);
  if (!v) return Err();
  // Unlike AND and OR, an empty list has its own result here, #VALUE!, apart from the Err() of a
  // failed argument.
  if (v->empty()) return Err(ExcelError::Value);
  bool odd = false;
  // Each true value flips the flag: three of them leave it true, two leave it false.
  for (bool b : *v) odd ^= b;
  return FormulaResult(odd);
}

// 1 number (and blank), 2 text, 4 logical, 16 error, 64 array.
KYV_EXCEL_FUNCTION(TYPE, "type") {
  KYV_ARG_CHECK(args.size() == 1);
  // Single would hide the difference between one cell and many, so the container is kept and its
  // values are counted below. A container with no values also reports 64.
  FormulaResult v = Resolved(args[0], caller);
  if (v.IsContainer()) {
    // A reference to one cell is that cell's value.
    const auto values = std::get<5>(v.m_value).Values();
    if (values.size() != 1) return FormulaResult(64.0);
    v = FormulaResult(values[0].second);
  }
  // Stands before the general error test so that a Generic code gives Err() instead of 16.
  if (v.Kind() == 4 && CodeOf(v) == ExcelError::Generic) return Err();
  if (v.IsError()) return FormulaResult(16.0);
  if (v.IsString() || v.IsName()) return FormulaResult(2.0);
  if (v.IsBool()) return FormulaResult(4.0);
  return FormulaResult(1.0);
}

// The number of an error value; any other value is #N/A.
KYV_EXCEL_FUNCTION(ERROR_TYPE, "error.type") {
  KYV_ARG_CHECK(args.size() == 1);
  FormulaResult v = Single(args[0], caller);
  // CodeOf turns a value that is no error into Empty, which has no case of its own and so ends in
  // the default with #N/A.
  switch (CodeOf(v)) {
    case ExcelError::Null: return FormulaResult(1.0);
    case ExcelError::Div0: return FormulaResult(2.0);
    case ExcelError::Value: return FormulaResult(3.0);
    case ExcelError::Ref: return FormulaResult(4.0);
    case ExcelError::Name: return FormulaResult(5.0);
    case ExcelError::Num: return FormulaResult(6.0);
    case ExcelError::NA: return FormulaResult(7.0);
    case ExcelError::Spill: return FormulaResult(9.0);
    case ExcelError::Calc: return FormulaResult(14.0);
    case ExcelError::Generic: return Err();
    default: return Err(ExcelError::NA);
  }
}

KYV_EXCEL_FUNCTION(ISREF, "isref") {
  KYV_ARG_CHECK(args.size() == 1);
  // Looks at the argument unresolved, as a resolved reference would be just a value. A name counts
  // only if RangeArg can turn it into a range; a container counts if it still carries ranges.
  if (args[0].IsRange() || args[0].IsName()) return FormulaResult(RangeArg(args[0], caller).has_value());
  if (args[0].IsContainer()) return FormulaResult(!std::get<5>(args[0].m_value).m_ranges.empty());
  return FormulaResult(false);
}

namespace {
// The place (from 1) of a sheet in the workbook's order.
std::optional<double> SheetNumber(const FlowCellValuesProvider* sheet, FormulaSolverImpl& caller) {
  // Sheets are matched by the identity of their provider object, not by name. The first sheet, at
  // index 0, is number 1.
  if (!caller.m_names || !sheet) return std::nullopt;
  const auto& sheets = caller.m_names->Sheets();
  for (size_t i = 0; i < sheets.size(); ++i)
    if (sheets[i].second == sheet) return static_cast<double>(i + 1);
  return std::nullopt;
}
}  // namespace

// The number of this sheet, of the sheet a reference is on, or of the
// sheet a text names.
KYV_EXCEL_FUNCTION(SHEET, "sheet") {
  KYV_ARG_CHECK(args.size() <= 1);
  const FlowCellValuesProvider* sheet = caller.m_data;
  if (args.size() == 1 && !args[0].IsEmpty()) {
    if (args[0].IsRange() || args[0].IsName()) {
      auto r = RangeArg(args[0], caller);
      if (!r) return Err(ExcelError::Ref);
      // A reference that brings no provider of its own is taken to be on the current sheet.
      sheet = r->m_provider ? r->m_provider : caller.m_data;
    } else {
      const std::string name = TextArg(args, 0, caller);
      sheet = caller.m_names ? caller.m_names->FindSheetProvider(name) : nullptr;
      if (!sheet) return Err(ExcelError::NA);
    }
  }
  auto n = SheetNumber(sheet, caller);
  if (!n) return Err();
  return FormulaResult(*n);
}

KYV_EXCEL_FUNCTION(SHEETS, "sheets") {
  KYV_ARG_CHECK(args.size() <= 1);
  if (!caller.m_names) return Err();
  if (args.size() == 1 && !args[0].IsEmpty()) {
    if (!args[0].IsRange()) return Err(ExcelError::Value);
    // The reference text is parsed again here because a span of sheets shows only in its sheet
    // part, as in Jan:Mar!A1. Without a colon there, the answer is 1.
    RangeReference ref(std::get<6>(args[0].m_value).m_text);
    ref.m_sheet_context = caller.m_data;
    if (ref.SolveReferenceString() && ref.m_sheet && ref.m_sheet->find(':') != std::string::npos)
      return FormulaResult(static_cast<double>(caller.m_names->SheetSpan(*ref.m_sheet).size()));
    return FormulaResult(1.0);
  }
  return FormulaResult(static_cast<double>(caller.m_names->Sheets().size()));
}

// The formula of the referenced cell as text, or #N/A for a cell without one.
KYV_EXCEL_FUNCTION(FORMULATEXT, "formulatext") {
  KYV_ARG_CHECK(args.size() == 1);
  if (!args[0].IsRange()) return Err(ExcelError::NA);
  FormulaResult f = caller.SolveRange(std::get<6>(args[0].m_value).m_text, true);
  if (f.IsContainer()) {
    auto first = std::get<5>(f.m_value).FirstValue();
    // No first value becomes empty text, which the check below turns into #N/A just like a cell
    // without a formula.
    f = first ? FormulaResult(*first) : FormulaResult(std::string());
  }
  // The empty check also guards text[0] further down.
  if (!f.IsString() || std::get<0>(f.m_value).empty()) return Err(ExcelError::NA);
  const std::string& text = std::get<0>(f.m_value);
  // The equals sign is added only when it is absent, so SUM(A1) and =SUM(A1) both come out as
  // =SUM(A1).
  return FormulaResult(text[0] == '=' ? text : "=" + text);
}

// Enters the functions above into the registry under lower-case names, the same ones given at
// their definitions. A function added to this file needs its own line here, or this call leaves it
// out of r.
void RegisterLogicalFunctions(FunctionRegistry& r) {
  KYV_REGISTER(r, BOOLEAN_TRUE, "true");
  KYV_REGISTER(r, BOOLEAN_FALSE, "false");
  KYV_REGISTER(r, NA, "na");
  KYV_REGISTER(r, IF, "if");
  KYV_REGISTER(r, AND, "and");
  KYV_REGISTER(r, OR, "or");
  KYV_REGISTER(r, NOT, "not");
  KYV_REGISTER(r, IFERROR, "iferror");
  KYV_REGISTER(r, IFNA, "ifna");
  KYV_REGISTER(r, ISERROR, "iserror");
  KYV_REGISTER(r, ISERR, "iserr");
  KYV_REGISTER(r, ISNA, "isna");
  KYV_REGISTER(r, ISNUMBER, "isnumber");
  KYV_REGISTER(r, ISTEXT, "istext");
  KYV_REGISTER(r, ISNONTEXT, "isnontext");
  KYV_REGISTER(r, ISLOGICAL, "islogical");
  KYV_REGISTER(r, ISBLANK, "isblank");
  KYV_REGISTER(r, ISEVEN, "iseven");
  KYV_REGISTER(r, ISODD, "isodd");
  KYV_REGISTER(r, ISFORMULA, "isformula");
  KYV_REGISTER(r, N, "n");
  KYV_REGISTER(r, CELL, "cell");
  KYV_REGISTER(r, IFS, "ifs");
  KYV_REGISTER(r, SWITCH, "switch");
  KYV_REGISTER(r, XOR, "xor");
  KYV_REGISTER(r, TYPE, "type");
  KYV_REGISTER(r, ERROR_TYPE, "error.type");
  KYV_REGISTER(r, ISREF, "isref");
  KYV_REGISTER(r, SHEET, "sheet");
  KYV_REGISTER(r, SHEETS, "sheets");
  KYV_REGISTER(r, FORMULATEXT, "formulatext");
}

}  // namespace Excel
}  // namespace OOXML
}  // namespace kyv

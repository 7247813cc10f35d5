/*
 * Turns the parsed tokens of a formula into its text by running them in postfix order over a stack
 * of text fragments. mapFormula hands the tokens to Convert, where operands push text, operators
 * and functions rewrite the topmost entries, and the top entry left at the end is the result. A
 * token that cannot be written goes to Fail, and mapFormula turns the exception into an empty text
 * and a flag. Names and sheet references are looked up through the context's workbook, which must
 * be set before a call, even for a formula without names.
 */
#include "office_b2x/Spreadsheet/SpreadsheetMLMapping/FormulaPelmorMapping.h"

#include <cctype>
#include <vector>

#include "StructuredStorage/Common/b2x_exception.h"
#include "office_b2x/Spreadsheet/SpreadsheetMLMapping/ExcelContext.h"
#include "office_b2x/Spreadsheet/XlsFileFormat/DataContainer/WorkBookData.h"
#include "office_b2x/Spreadsheet/XlsFileFormat/Ptg/FtabValues.h"

namespace kyv::b2xtranslator::SpreadsheetMLMapping {

using namespace Spreadsheet::XlsFileFormat;
using Ptg::PtgKind;

namespace {
constexpr const char kFile[] = "office_b2x/Spreadsheet/SpreadsheetMLMapping/FormulaPelmorMapping";

// Does not return, so code after a check can rely on the tested condition.
[[noreturn]] void Fail(const char* condition) {
  throw b2x_exception(condition, __LINE__, kFile,
                      "kyv::b2xtranslator::SpreadsheetMLMapping::FormulaPelmorMapping::mapFormula",
                      "The formula cannot be written.", 2);
}

// Built-in names by their one-character code.
const char* BuiltInName(unsigned char code) {
  // The position in the table is the code, so the order must stay: code 6 gives Print_Area. Codes
  // from 14 up give null, and the caller then writes the stored name.
  static const char* const kNames[] = {"Consolidate_Area", "Auto_Open", "Auto_Close", "Extract", "Database",
                                       "Criteria", "Print_Area", "Print_Titles", "Recorder", "Data_Form",
                                       "Auto_Activate", "Auto_Deactivate", "Sheet_Title", "_FilterDatabase"};
  return code < sizeof kNames / sizeof kNames[0] ? kNames[code] : nullptr;
}

// True for one to three letters followed by digits alone: "AB12" and "Q1" match, "Sheet1" (five
// letters), "ABC" and "A1B" do not. QuoteSheetName uses it to quote sheet names that would
// otherwise read as a cell.
bool LooksLikeCellReference(const std::string& s) {
  size_t i = 0;
  while (i < s.size() && std::isalpha(static_cast<unsigned char>(s[i]))) ++i;
  if (i == 0 || i > 3 || i == s.size()) return false;
  size_t j = i;
  while (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j]))) ++j;
  return j == s.size();
}

// Takes zero-based positions and marks the absolute parts with a dollar sign: column 1 relative,
// row 2 absolute gives "B$3".
std::string CellText(UInt32 col, bool colRel, UInt32 row, bool rowRel) {
  std::string s;
  if (!colRel) s += '$';
  s += ColumnLetters(col);
  if (!rowRel) s += '$';
  s += std::to_string(row + 1);
  return s;
}

// An area; whole columns and whole rows of the 65,536 x 256 grid are written
// A:A and 1:1, so they keep meaning the whole column in the larger grid.
std::string AreaText(UInt32 r1, UInt32 c1, bool r1Rel, bool c1Rel, UInt32 r2, UInt32 c2, bool r2Rel, bool c2Rel) {
  std::string s;
  // Columns are tested before rows, so the full grid comes out as A:IV rather than 1:65536. The
  // row flags have no place in this form and are dropped.
  if (r1 == 0 && r2 == 0xFFFF) {
    if (!c1Rel) s += '$';
    s += ColumnLetters(c1);
    s += ':';
    if (!c2Rel) s += '$';
    s += ColumnLetters(c2);
    return s;
  }
  if (c1 == 0 && c2 == 0xFF) {
    if (!r1Rel) s += '$';
    s += std::to_string(r1 + 1);
    s += ':';
    if (!r2Rel) s += '$';
    s += std::to_string(r2 + 1);
    return s;
  }
  s = CellText(c1, c1Rel, r1, r1Rel);
  s += ':';
  s += CellText(c2, c2Rel, r2, r2Rel);
  return s;
}

// A relative column is an offset in the low byte that wraps within 256 columns, so 0xFF acts as
// -1: base 5 gives 260, then 4. The single subtraction is enough while the base is below 256.
UInt32 RelColumn(UInt16 col, bool rel, UInt32 base) {
  if (!rel) return col;
  UInt32 c = base + (col & 0xFF);
  if (c >= 256) c -= 256;
  return c;
}

// A relative row is a signed 16-bit offset that wraps at both ends of the 65,536 rows: 0xFFFE is
// -2, so base 0 gives 65534.
UInt32 RelRow(UInt16 rw, bool rel, UInt32 base) {
  if (!rel) return rw;
  Int64 r = static_cast<Int64>(base) + static_cast<Int16>(rw);
  if (r < 0) r += 65536;
  if (r >= 65536) r -= 65536;
  return static_cast<UInt32>(r);
}

// Gives the sheet part of a reference with its closing "!". When the lookup clears *ok the text is
// empty, so callers must test the flag before using it.
std::string SheetPrefix(ExcelContext* ctx, UInt16 ixti, bool* ok) {
  const std::string sheet = ctx->m_workBook->GetIXTIString(ixti, ok);
  if (!*ok) return {};
  // A sheet range is quoted as a whole.
  const auto colon = sheet.find(':');
  if (colon != std::string::npos && sheet[0] != '[') {
    const std::string a = sheet.substr(0, colon), b = sheet.substr(colon + 1);
    // Jan:Mar stays bare, while one name in need of quotes puts them around the whole range: 'Jan
    // 1:Mar'!. The colon itself makes QuoteSheetName quote the joined text.
    if (QuoteSheetName(a) == a && QuoteSheetName(b) == b) return sheet + "!";
    std::string quoted = QuoteSheetName(sheet);
    quoted += '!';
    return quoted;
  }
  // An external book's number stays outside the quotes of a plain name.
  if (!sheet.empty() && sheet[0] == '[') {
    const auto close = sheet.find(']');
    if (close != std::string::npos) {
      const std::string rest = sheet.substr(close + 1);
      // [1]Data! stays as it is, but a name with a space falls through to the quoting below, which
      // takes in the bracket too: '[1]My Data'!.
      if (!rest.empty() && QuoteSheetName(rest) == rest) return sheet + "!";
    }
  }
  std::string quoted = QuoteSheetName(sheet);
  quoted += '!';
  return quoted;
}

// Removes the top count entries and returns them comma-separated in the order they were pushed:
// with A1, 2, 3 on the stack, a count of 2 returns "2,3" and leaves A1. A count of 0 gives an
// empty list, as a call without arguments needs.
std::string Join(std::vector<std::string>& stack, size_t count) {
  if (stack.size() < count) Fail("stack.size() >= count");
  std::string out;
  for (size_t i = stack.size() - count; i < stack.size(); ++i) {
    if (i != stack.size() - count) out += ',';
    out += stack[i];
  }
  stack.resize(stack.size() - count);
  return out;
}

// The tokens 1, 2, +, parenthesis, 3, * become "(1+2)*3". Parentheses come only from their own
// token; none are added for precedence, so that token must not be skipped.
std::string Convert(const Ptg::PtgStack& tokens, ExcelContext* ctx, UInt32 baseRow, UInt32 baseCol, bool printTitles) {
  if (tokens.empty()) Fail("opStack.empty()");
  std::vector<std::string> st;
  const DataContainer::WorkBookData& book = *ctx->m_workBook;
  for (const auto& t : tokens) {
    switch (t.kind) {
      case PtgKind::Int: case PtgKind::Num: case PtgKind::Bool: case PtgKind::MissArg: case PtgKind::Err:
      case PtgKind::RefErr: case PtgKind::AreaErr: case PtgKind::Str: case PtgKind::Array:
        st.push_back(t.text);
        break;
      case PtgKind::Ref:
        st.push_back(CellText(t.colFirst, t.colFirstRel, t.rwFirst, t.rwFirstRel));
        break;
      case PtgKind::RefN:
        st.push_back(CellText(RelColumn(t.colFirst, t.colFirstRel, baseCol), t.colFirstRel,
                              RelRow(t.rwFirst, t.rwFirstRel, baseRow), t.rwFirstRel));
        break;
      case PtgKind::Area:
        st.push_back(AreaText(t.rwFirst, t.colFirst, t.rwFirstRel, t.colFirstRel, t.rwLast, t.colLast, t.rwLastRel,
                              t.colLastRel));
        break;
      case PtgKind::AreaN:
        st.push_back(AreaText(RelRow(t.rwFirst, t.rwFirstRel, baseRow), RelColumn(t.colFirst, t.colFirstRel, baseCol),
                              t.rwFirstRel, t.colFirstRel, RelRow(t.rwLast, t.rwLastRel, baseRow),
                              RelColumn(t.colLast, t.colLastRel, baseCol), t.rwLastRel, t.colLastRel));
        break;
      case PtgKind::Ref3d: case PtgKind::Area3d: case PtgKind::RefErr3d: case PtgKind::AreaErr3d: {
        bool ok = false;
        const std::string prefix = SheetPrefix(ctx, t.ixti, &ok);
        if (!ok) {
          // An unresolved sheet becomes an error operand instead of a failure, so the rest of the
          // formula is still written.
          st.push_back("#REF!");
          break;
        }
        if (t.kind == PtgKind::Ref3d)
          st.push_back(prefix + CellText(t.colFirst, t.colFirstRel, t.rwFirst, t.rwFirstRel));
        else if (t.kind == PtgKind::Area3d)
          st.push_back(prefix + AreaText(t.rwFirst, t.colFirst, t.rwFirstRel, t.colFirstRel, t.rwLast, t.colLast,
                                         t.rwLastRel, t.colLastRel));
        else
          st.push_back(prefix + t.text);
        break;
      }
      case PtgKind::Binary: {
        if (st.size() < 2) Fail("stack.size() >= 2");
        // The right operand was pushed last and must come off first; the left one is then extended
        // in place, so A1, B1, - gives A1-B1.
        std::string right = std::move(st.back());
        st.pop_back();
        st.back() += t.text;
        st.back() += right;
        break;
      }
      case PtgKind::Uplus: case PtgKind::Uminus:
        if (st.empty()) Fail("!stack.empty()");
        st.back().insert(0, t.text);
        break;
      case PtgKind::Percent:
        if (st.empty()) Fail("!stack.empty()");
        st.back() += t.text;
        break;
      case PtgKind::Paren:
        if (st.empty()) Fail("!stack.empty()");
        st.back().insert(0, 1, '(');
        st.back() += ')';
        break;
      case PtgKind::AttrSum:
        if (st.empty()) Fail("!stack.empty()");
        st.back().insert(0, "SUM(");
        st.back() += ')';
        break;
      // These tokens leave no text, and the stack must stay untouched for the operators that
      // follow.
      case PtgKind::Attr: case PtgKind::AttrSpace: case PtgKind::MemArea: case PtgKind::MemErr:
      case PtgKind::MemNoMem: case PtgKind::MemFunc:
        break;
      case PtgKind::Name: {
        // Name indexes count from 1, so 0 is refused before the subtraction below.
        if (t.nameIndex < 1 || t.nameIndex > book.definedNames.size()) Fail("name index");
        const auto& n = book.definedNames[t.nameIndex - 1];
        // A built-in name is stored as a single character holding its code: code 6 is written
        // _xlnm.Print_Area.
        if (n.builtIn && n.name.size() == 1 && BuiltInName(static_cast<unsigned char>(n.name[0])))
          st.push_back(std::string("_xlnm.") + BuiltInName(static_cast<unsigned char>(n.name[0])));
        else
          st.push_back(n.name);
        break;
      }
      case PtgKind::NameX: {
        // The path runs from the sheet index to its book and then to the name in that book; each
        // index comes from the file and is checked before use.
        if (t.ixti >= book.externSheets.size()) Fail("ixti");
        const auto& x = book.externSheets[t.ixti];
        if (x.iSupBook >= book.supBooks.size()) Fail("iSupBook");
        const auto& sb = book.supBooks[x.iSupBook];
        if (sb.self) {
          if (t.nameIndex < 1 || t.nameIndex > book.definedNames.size()) Fail("name index");
          st.push_back(book.definedNames[t.nameIndex - 1].name);
        } else {
          if (t.nameIndex < 1 || t.nameIndex > sb.externNames.size()) Fail("extern name index");
          const std::string& name = sb.externNames[t.nameIndex - 1];
          std::string text;
          // A name from another book carries the book's number, as in [2]!Rate; an add-in's name
          // is written bare.
          if (!sb.addIn) {
            text += '[';
            text += std::to_string(sb.number);
            text += "]!";
          }
          text += name;
          st.push_back(std::move(text));
        }
        break;
      }
      case PtgKind::Exp:
        // A shared or array formula stands alone in its cell, where the
        // worksheet writes it; anywhere else it is no formula.
        Fail("PtgExp alone");
      case PtgKind::Func: {
        const Ptg::FtabEntry* f = Ptg::FindFtab(t.iftab);
        if (!f) Fail("FtabValues");
        // The token has no argument count of its own, so the function table's minimum serves as
        // the fixed count.
        const std::string args = Join(st, static_cast<size_t>(f->minArgs));
        std::string call = f->name;
        call += '(';
        call += args;
        call += ')';
        st.push_back(std::move(call));
        break;
      }
      case PtgKind::FuncVar: {
        if (t.fCeFunc) Fail("fCeFunc");
        // The count here includes the name itself: with 3, two arguments are joined and the entry
        // beneath them becomes the name, so MyFn, 1, 2 gives MyFn(1,2).
        if (t.iftab == 255) {
          // A function named by the token below its arguments.
          if (t.cparams < 1) Fail("cparams");
          const std::string args = Join(st, t.cparams - 1u);
          if (st.empty()) Fail("function name");
          st.back() += '(';
          st.back() += args;
          st.back() += ')';
          break;
        }
        const Ptg::FtabEntry* f = Ptg::FindFtab(t.iftab);
        if (!f) Fail("FtabValues");
        const std::string args = Join(st, t.cparams);
        std::string call = f->name;
        call += '(';
        call += args;
        call += ')';
        st.push_back(std::move(call));
        break;
      }
      case PtgKind::Tbl:
        Fail("data table");
    }
  }
  (void)printTitles;
  // Tokens that push nothing, such as a space token alone, give an empty text without counting as
  // a failure.
  if (st.empty()) return {};
  return st.back();
}
}  // namespace

std::string ColumnLetters(UInt32 col) {
  std::string s;
  // Widened before adding 1, so the largest column value does not wrap to 0 and yield no letters.
  UInt64 n = static_cast<UInt64>(col) + 1;
  while (n > 0) {
    // The letters are digits from 1 to 26 with no zero, hence the 1 taken off before each
    // division: column 702 starts as 703 and passes through 27 and 1, giving AAA.
    const UInt64 rem = (n - 1) % 26;
    s.insert(s.begin(), static_cast<char>('A' + rem));
    n = (n - 1) / 26;
  }
  return s;
}

std::string CellReference(UInt32 row, UInt32 col) {
  std::string s = ColumnLetters(col);
  s += std::to_string(row + 1);
  return s;
}

std::string QuoteSheetName(const std::string& name) {
  // An empty name, a leading digit or the look of a cell reference calls for quotes, as does a
  // character below that is not a letter, digit, underscore, dot or non-ASCII byte. O'Neil becomes
  // 'O''Neil'.
  bool plain = !name.empty() && !std::isdigit(static_cast<unsigned char>(name[0])) && !LooksLikeCellReference(name);
  for (char c : name) {
    const auto u = static_cast<unsigned char>(c);
    if (!(std::isalnum(u) || c == '_' || c == '.' || u >= 0x80)) plain = false;
  }
  // These would read as logical values in a formula.
  if (name == "TRUE" || name == "FALSE") plain = false;
  if (plain) return name;
  std::string out(1, '\'');
  for (char c : name) {
    if (c == '\'') out += '\'';
    out += c;
  }
  out += '\'';
  return out;
}

std::string FormulaPelmorMapping::mapFormula(const Ptg::PtgStack& tokens, ExcelContext* context, UInt32 baseRow,
                                             UInt32 baseColumn, bool printTitles, bool* failed) {
  // Cleared first, so a flag left set by an earlier call does not outlive a success. The flag
  // alone tells a failure from a formula whose text is empty.
  if (failed) *failed = false;
  try {
    return Convert(tokens, context, baseRow, baseColumn, printTitles);
  } catch (const Common::Exception&) {
    if (failed) *failed = true;
    return {};
  } catch (const std::exception&) {
    if (failed) *failed = true;
    return {};
  }
}

}  // namespace kyv::b2xtranslator::SpreadsheetMLMapping

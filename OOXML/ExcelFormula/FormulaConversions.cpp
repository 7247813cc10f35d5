/*
 * Converts formula results between kinds and compares them. Each visitor switches on the result's
 * kind and answers nullopt when the value has no form in the wanted type; a range is first read
 * through the solver and then converted again, while a container mostly stands for its first
 * value. Comparisons settle operand errors first, then bring an empty operand to the other side's
 * type, then compare values. An array on the left of "=" or an ordering operator is compared cell
 * by cell through the same functions.
 */
#include "OOXML/ExcelFormula/FormulaConversions.h"

#include <cmath>

#include "Common/NumberFormat.h"
#include "Common/StringRef.h"
#include "Common/UnicodeUtils.h"
#include "Common/WildcardRegex.h"
#include "OOXML/ExcelFormula/FormulaSolver.h"
#include "OOXML/Base/OOXMLException.h"

namespace kyv {
namespace OOXML {
namespace Excel {

namespace {

const char* const kSource = "OOXML/ExcelFormula/FormulaSolver";

// Empty texts and those of 512 bytes or more are refused before the number reader sees them.
bool ParseWhole(const std::string& s, double& out) {
  if (s.empty() || s.size() >= 512) return false;
  return StringRef(s.data(), static_cast<UInt32>(s.size())).ToDouble(&out);
}

std::string Trimmed(const std::string& s) {
  size_t a = 0, b = s.size();
  while (a < b && (s[a] == ' ' || s[a] == '\t')) ++a;
  while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t')) --b;
  return s.substr(a, b - a);
}

// Maps case one code point at a time. ASCII bytes skip the decoder, and mapped characters are
// encoded anew, so the result may differ from the input in byte length.
template <class F>
std::string MapCase(const std::string& s, F f) {
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    unsigned char b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      out += static_cast<char>(f(b));
      ++i;
      continue;
    }
    UInt32 cp = 0, used = 0;
    Uni::CodePoint_from_UTF8(s.data() + i, static_cast<UInt32>(s.size() - i), &cp, &used);
    // A byte that can't be decoded is copied unchanged and the scan moves on by one, so malformed
    // text keeps its bytes and the loop still ends.
    if (used == 0 || cp == 0xFFFD) {
      out += s[i];
      ++i;
      continue;
    }
    UInt32 m = f(cp);
    if (m < 0x80) {
      out += static_cast<char>(m);
    } else {
      char buf[4];
      UInt32 w = 0;
      Uni::CodePoint_to_UTF8_Multi(m, buf, 4, &w);
      out.append(buf, w);
    }
    i += used;
  }
  return out;
}

}  // namespace

std::string ToLowerUtf8(const std::string& s) { return MapCase(s, Uni::ToLower); }
std::string ToUpperUtf8(const std::string& s) { return MapCase(s, Uni::ToUpper); }

namespace {
// Splits text into code points so that wildcards count characters rather than bytes. An
// undecodable byte becomes an entry of its own, which keeps the loop advancing.
std::vector<UInt32> CodePoints(const std::string& s, bool lower) {
  std::vector<UInt32> out;
  size_t i = 0;
  while (i < s.size()) {
    UInt32 cp = 0, used = 0;
    Uni::CodePoint_from_UTF8(s.data() + i, static_cast<UInt32>(s.size() - i), &cp, &used);
    if (used == 0) {
      cp = static_cast<unsigned char>(s[i]);
      used = 1;
    }
    out.push_back(lower ? Uni::ToLower(cp) : cp);
    i += used;
  }
  return out;
}
}  // namespace

bool HasWildcard(const std::string& pattern) {
  return pattern.find_first_of("*?~") != std::string::npos;
}

// Works in two stages: escapes are first folded into pairs of character and literal flag, then the
// pairs are matched against the text. Case is ignored by lowering both sides before either stage.
bool WildcardMatch(const std::string& pattern, const std::string& text, bool ignore_case) {
  std::vector<UInt32> p = CodePoints(pattern, ignore_case);
  std::vector<UInt32> t = CodePoints(text, ignore_case);
  // Literal flags after "~" escapes.
  std::vector<std::pair<UInt32, bool>> pat;
  for (size_t i = 0; i < p.size(); ++i) {
    // "~*" becomes one literal '*'. A "~" at the very end has nothing to escape and stands for
    // itself.
    if (p[i] == '~' && i + 1 < p.size()) {
      pat.emplace_back(p[++i], true);
    } else {
      pat.emplace_back(p[i], false);
    }
  }
  // Greedy glob with one backtrack point: linear in practice, never exponential.
  size_t pi = 0, ti = 0, star = std::string::npos, mark = 0;
  while (ti < t.size()) {
    // The star is tested before plain equality, so a '*' in the text can't use up an unescaped
    // star of the pattern. The star first takes no characters; star and mark remember where to
    // resume.
    if (pi < pat.size() && !pat[pi].second && pat[pi].first == '*') {
      star = pi++;
      mark = ti;
    } else if (pi < pat.size() &&
               ((!pat[pi].second && pat[pi].first == '?') || pat[pi].first == t[ti])) {
      ++pi;
      ++ti;
    } else if (star != std::string::npos) {
      // On a mismatch the latest star takes one more character and matching restarts behind it.
      // For "a*c" on "abcc" the star takes "b", matches the first "c", finds text left over, then
      // takes "bc" and matches the last "c". Earlier stars need no second try, since the latest
      // can take whatever they would have.
      pi = star + 1;
      ti = ++mark;
    } else {
      return false;
    }
  }
  while (pi < pat.size() && !pat[pi].second && pat[pi].first == '*') ++pi;
  // The text is used up here; trailing stars may match nothing, but other pattern characters left
  // over mean failure.
  return pi == pat.size();
}

bool TextEqualsNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  return StringRef(a).EqualsNoCase(StringRef(b));
}

// Tries the forms in a fixed order: clock time, percentage, plain number, date. A text with a
// colon is decided as a clock time and never reaches the later forms. Blank text gives nullopt,
// not 0.
std::optional<double> TextToNumber(const std::string& raw) {
  std::string s = Trimmed(raw);
  if (s.empty()) return std::nullopt;
  double d = 0;
  if (s.find(':') != std::string::npos) {
    // h:m or h:m:s is a time of day, a fraction of a day as spreadsheets
    // read "12:30"; every piece must be a whole number.
    std::vector<std::string> parts;
    size_t start = 0;
    // The loop runs one step past the last character so that the final piece is stored too.
    for (size_t i = 0; i <= s.size(); ++i)
      if (i == s.size() || s[i] == ':') {
        parts.push_back(s.substr(start, i - start));
        start = i + 1;
      }
    if (parts.size() != 2 && parts.size() != 3) return std::nullopt;
    double total = 0;
    for (const auto& p : parts) {
      double v = 0;
      if (!ParseWhole(Trimmed(p), v) || v < 0) return std::nullopt;
      // Each piece moves the earlier ones up by a factor of 60. "12:30" gives 12, then 750
      // minutes, then 45000 seconds below, and 45000 / 86400 is about 0.5208 of a day. Hours have
      // no upper bound: "25:00" gives about 1.0417.
      total = total * 60 + std::trunc(v);
    }
    if (parts.size() == 2) total *= 60;
    return total / 86400;
  }
  bool percent = false;
  // The sign may stand on either side, so "%50" and "50%" both give 0.5. A sign alone leaves an
  // empty text, which ends as nullopt.
  if (s.front() == '%') {
    percent = true;
    s = Trimmed(s.substr(1));
  } else if (s.back() == '%') {
    percent = true;
    s = Trimmed(s.substr(0, s.size() - 1));
  }
  // Only a plain decimal number reads whole; hexadecimal, "inf" and "nan"
  // forms are texts in a spreadsheet.
  bool plain = !s.empty();
  for (char c : s)
    if (!(std::isdigit(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '+' ||
          c == 'e' || c == 'E'))
      plain = false;
  if (plain && ParseWhole(s, d)) return percent ? d / 100 : d;
  // A percentage that isn't a plain number stops here, so "%" is never combined with a date.
  if (percent) return std::nullopt;
  // An exception from the date reader means only that the text isn't a date; it must not escape,
  // since callers expect nullopt for unreadable text.
  try {
    auto dt = Common::DataFormatter::DateFromString(s);
    if (dt && dt->m_date != DateTime::kNotADate) return dt->m_serial;
  } catch (...) {
  }
  return std::nullopt;
}

// NaN and the infinities are named here, so only finite values reach the formatter.
std::string NumberToText(double x) {
  if (std::isnan(x)) return "nan";
  if (std::isinf(x)) return x > 0 ? "inf" : "-inf";
  return FormatDouble(x, -1);
}

std::string DateToText(const DateTime& d) {
  if (d.m_date == DateTime::kNotADate) return "not-a-date-time";
  static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  char buf[48];
  int m = static_cast<int>(d.m_month);
  // Keeps the index into the month table within its twelve entries.
  if (m < 1 || m > 12) m = 1;
  std::snprintf(buf, sizeof buf, "%d-%s-%02d", static_cast<int>(d.m_year), months[m - 1],
                static_cast<int>(d.m_day));
  return buf;
}

// Results other than ranges pass through even with a null caller; a range needs the solver and
// throws without one. Visitors test the answer with IsRange again before converting it, so a range
// that stays a range yields nullopt instead of endless recursion.
FormulaResult ResolveRange(const FormulaResult& r, FormulaSolverImpl* caller) {
  if (!r.IsRange()) return r;
  if (!caller)
    throw OOXMLException("m_caller", __LINE__, kSource, "kyv::OOXML::Excel::ResolveRange",
                         "m_caller");
  return caller->SolveRange(std::get<6>(r.m_value).m_text, false);
}

std::optional<bool> FormulaResultBoolVisitor::Convert(const CellValue& v) const {
  return Convert(FormulaResult(v));
}

// The kinds are 0 text, 1 number, 2 date, 3 boolean, 4 error or cell state, 5 container, 6 range
// and 7 wildcard text. Text is true only when it spells "true" in any case; other text, "1"
// included, is false and not nullopt.
std::optional<bool> FormulaResultBoolVisitor::Convert(const FormulaResult& r) const {
  switch (r.Kind()) {
    case 0: return TextEqualsNoCase(std::get<0>(r.m_value), "true");
    case 1: return std::get<1>(r.m_value) != 0;
    case 2: return std::get<2>(r.m_value).m_serial != 0;
    case 3: return std::get<3>(r.m_value);
    case 4:
      if (std::get<4>(r.m_value) == ExcelError::Empty) return false;
      return std::nullopt;
    case 5: {
      auto v = std::get<5>(r.m_value).FirstValue();
      if (!v) return std::nullopt;
      return Convert(*v);
    }
    case 6: {
      // A range is judged by its number, so what counts is whether the value it refers to converts
      // to something other than zero.
      auto d = FormulaResultDoubleVisitor{m_caller}.Convert(r);
      if (!d) return std::nullopt;
      return *d != 0;
    }
    default: return !std::get<7>(r.m_value).text.empty();
  }
}

std::optional<double> FormulaResultDoubleVisitor::Convert(const CellValue& v) const {
  return Convert(FormulaResult(v));
}

// Empty text and an empty cell both count as 0, while text that can't be read as a number gives
// nullopt. Callers can thus tell a blank from a value unfit for arithmetic.
std::optional<double> FormulaResultDoubleVisitor::Convert(const FormulaResult& r) const {
  switch (r.Kind()) {
    case 0: {
      const std::string& s = std::get<0>(r.m_value);
      if (s.empty()) return 0.0;
      return TextToNumber(s);
    }
    case 1: return std::get<1>(r.m_value);
    case 2: return std::get<2>(r.m_value).m_serial;
    case 3: return std::get<3>(r.m_value) ? 1.0 : 0.0;
    case 4:
      if (std::get<4>(r.m_value) == ExcelError::Empty) return 0.0;
      return std::nullopt;
    case 5: {
      auto v = std::get<5>(r.m_value).FirstValue();
      if (!v) return std::nullopt;
      return Convert(*v);
    }
    case 6: {
      FormulaResult v = ResolveRange(r, m_caller);
      if (v.IsRange()) return std::nullopt;
      return Convert(v);
    }
    default: {
      const std::string& s = std::get<7>(r.m_value).text;
      if (s.empty()) return 0.0;
      return TextToNumber(s);
    }
  }
}

std::optional<std::string> FormulaResultStringVisitor::Convert(const CellValue& v) const {
  return Convert(FormulaResult(v));
}

// Errors give nullopt, an empty cell gives empty text. A container needs a caller to be set, or
// the answer is nullopt.
std::optional<std::string> FormulaResultStringVisitor::Convert(const FormulaResult& r) const {
  switch (r.Kind()) {
    case 0: return std::get<0>(r.m_value);
    case 1: return NumberToText(std::get<1>(r.m_value));
    case 2: return DateToText(std::get<2>(r.m_value));
    case 3: return std::string(std::get<3>(r.m_value) ? "true" : "false");
    case 4:
      if (std::get<4>(r.m_value) == ExcelError::Empty) return std::string();
      return std::nullopt;
    case 5: {
      if (!m_caller) return std::nullopt;
      auto v = std::get<5>(r.m_value).FirstValue();
      if (!v) return std::nullopt;
      return Convert(*v);
    }
    case 6: {
      // By default a range gives its reference text, such as "A1:B2"; only with m_resolve_ranges
      // set is it read and its value converted.
      if (!m_resolve_ranges) return std::get<6>(r.m_value).m_text;
      FormulaResult v = ResolveRange(r, m_caller);
      if (v.IsRange()) return std::nullopt;
      return Convert(v);
    }
    default: return std::get<7>(r.m_value).text;
  }
}

// Texts, ranges and wildcard texts are handed to the solver as reference text. The caller check
// comes before each use of the pointer and throws, so a missing solver isn't mistaken for a value
// that is no reference.
std::optional<RangeReference> FormulaResultRangeReferenceVisitor::Convert(
    const FormulaResult& r) const {
  auto need = [&]() {
    if (!m_caller)
      throw OOXMLException("m_caller", __LINE__, kSource,
                           "kyv::OOXML::Excel::FormulaResultRangeReferenceVisitor", "m_caller");
  };
  switch (r.Kind()) {
    case 0: need(); return m_caller->SolveRange2(std::get<0>(r.m_value));
    case 6: need(); return m_caller->SolveRange2(std::get<6>(r.m_value).m_text);
    case 7: need(); return m_caller->SolveRange2(std::get<7>(r.m_value).text);
    case 5: need(); return std::nullopt;
    default: return std::nullopt;
  }
}

CellValue FormulaResultCellValueVisitor::Convert(const FormulaResult& r) const {
  return FormulaResultToCellValue(r);
}

// Flattens a result into a list: a single value gives one entry, a container one entry per visited
// cell. A lone error gives nullopt, but errors inside a container are kept as entries for the
// receiver to handle. A lone empty value becomes 0.
std::optional<std::vector<FormulaResult>> FormulaResultsVisitor::Convert(
    const FormulaResult& r) const {
  std::vector<FormulaResult> out;
  switch (r.Kind()) {
    case 0: out.push_back(r); break;
    // Wildcard text is stored as plain text, so its pattern meaning ends here.
    case 7: out.emplace_back(std::get<7>(r.m_value).text); break;
    case 1:
    case 2:
    case 3: out.push_back(r); break;
    case 4:
      if (std::get<4>(r.m_value) != ExcelError::Empty) return std::nullopt;
      out.emplace_back(0.0);
      break;
    case 5:
      std::get<5>(r.m_value).ForEach([&](const SingleReference&, const CellValue& v) {
        out.emplace_back(v);
        return true;
      });
      break;
    case 6: {
      FormulaResult v = ResolveRange(r, m_caller);
      if (v.IsRange()) return std::nullopt;
      return Convert(v);
    }
  }
  return out;
}

namespace {

FormulaResult ZeroOf(const FormulaResult& like) {
  return FormulaResult::FromKind(static_cast<Int32>(like.Kind()));
}

// Hidden and NoCell share kind 4 with the errors but describe a cell's state; the comparisons turn
// them into the Generic error.
bool IsState(const FormulaResult& r) {
  if (r.Kind() != 4) return false;
  ExcelError e = std::get<4>(r.m_value);
  return e == ExcelError::Hidden || e == ExcelError::NoCell;
}

// Equality of two operands without arrays on the left; nullopt: error.
std::optional<bool> EqualScalar(FormulaResult l, FormulaResult r) {
  // An empty operand takes on the other side's kind, since differing kinds compare as unequal
  // further down. Two empties are compared as texts.
  if (l.IsEmpty()) {
    if (IsState(r)) return std::nullopt;
    l = r.IsEmpty() ? FormulaResult(std::string()) : ZeroOf(r);
  }
  if (r.IsEmpty()) {
    if (IsState(l)) return std::nullopt;
    r = ZeroOf(l);
  }
  // Number and date are the one pair of different kinds compared by value, using the date's
  // serial: the number 2 equals a date whose serial is 2.
  bool numeric = (l.Kind() == 1 && r.Kind() == 2) || (l.Kind() == 2 && r.Kind() == 1);
  if (numeric) {
    auto a = FormulaResultDoubleVisitor{}.Convert(l);
    auto b = FormulaResultDoubleVisitor{}.Convert(r);
    if (!a || !b) return std::nullopt;
    return *a == *b;
  }
  if (l.IsError() || r.IsError()) return std::nullopt;
  // A wildcard pattern works only on the right of a text. This must precede the kind check, which
  // would answer false for kinds 0 and 7.
  if (l.Kind() == 0 && r.Kind() == 7) {
    const std::string& pat = std::get<7>(r.m_value).text;
    Common::WildcardRegex re(StringRef(pat), false, true);
    return re.Matches(StringRef(std::get<0>(l.m_value)));
  }
  // No text is converted to a number here, so 1 and "1" are unequal.
  if (l.Kind() != r.Kind()) return false;
  switch (l.Kind()) {
    case 0: return TextEqualsNoCase(std::get<0>(l.m_value), std::get<0>(r.m_value));
    case 1: return std::get<1>(l.m_value) == std::get<1>(r.m_value);
    case 2: return std::get<2>(l.m_value).m_serial == std::get<2>(r.m_value).m_serial;
    case 3: return std::get<3>(l.m_value) == std::get<3>(r.m_value);
    case 4: return std::get<4>(l.m_value) == std::get<4>(r.m_value);
    case 7:
      throw OOXMLException("false", 1267, kSource, "kyv::OOXML::Excel::FormulaResult::operator ==",
                           "false");
    default: return std::nullopt;
  }
}

// Compares each cell of the left array with the same right operand and stores the outcome at the
// cell's own position, so the result keeps the array's layout. A comparison that ends in an error
// is stored as false.
template <class F>
FormulaResult ArrayCompare(const CellValueContainer& a, const FormulaResult& other, F cmp) {
  CellValueContainer out(a.m_exclude_hidden, a.m_read_formulas);
  a.ForEach([&](const SingleReference& p, const CellValue& v) {
    FormulaResult c = cmp(FormulaResult(v), other);
    auto b = FormulaResultBoolVisitor{}.Convert(c);
    out.AddValue(p, CellValue(b.value_or(false)));
    return true;
  });
  return FormulaResult(std::move(out));
}

}  // namespace

// The left array is handled before the error checks, so an error inside it affects only its own
// cell. Outside arrays the left error wins over the right one.
FormulaResult ResultEquals(const FormulaResult& l, const FormulaResult& r) {
  if (l.IsContainer())
    return ArrayCompare(std::get<5>(l.m_value), r, ResultEquals);
  if (l.IsError()) return l;
  if (r.IsError()) return r;
  auto e = EqualScalar(l, r);
  if (!e) return FormulaResult(ExcelError::Generic);
  return FormulaResult(*e);
}

FormulaResult ResultNotEquals(const FormulaResult& l, const FormulaResult& r) {
  if (l.IsContainer()) return FormulaResult(true);
  if (l.IsError()) return l;
  if (r.IsError()) return r;
  auto e = EqualScalar(l, r);
  if (!e) return FormulaResult(ExcelError::Generic);
  return FormulaResult(!*e);
}

// Types are ranked first and values compared only within one rank, so 999 sorts before "1" and any
// text before FALSE. Dates share the numbers' rank and compare by serial.
std::optional<int> CompareCellValues(const CellValue& a0, const CellValue& b0) {
  auto rank = [](const CellValue& v) {
    switch (v.Kind()) {
      case 1:
      case 2: return 0;
      case 0: return 1;
      case 3: return 2;
      default: return 3;
    }
  };
  CellValue a = a0, b = b0;
  auto is_empty = [](const CellValue& v) {
    return v.Kind() == 4 && std::get<4>(v.m_value) == ExcelError::Empty;
  };
  if (is_empty(a) && is_empty(b)) return 0;
  // An empty cell becomes the neutral value of the other side's type: it equals 0, "" and FALSE,
  // and sorts before "a". Beside an error it becomes 0, and the rank check below still answers
  // nullopt.
  if (is_empty(a)) {
    a = b.Kind() == 0 ? CellValue(std::string()) : b.Kind() == 3 ? CellValue(false) : CellValue(0.0);
  }
  if (is_empty(b)) {
    b = a.Kind() == 0 ? CellValue(std::string()) : a.Kind() == 3 ? CellValue(false) : CellValue(0.0);
  }
  int ra = rank(a), rb = rank(b);
  if (ra == 3 || rb == 3) return std::nullopt;
  if (ra != rb) return ra < rb ? -1 : 1;
  if (ra == 0) {
    double x = a.Kind() == 1 ? std::get<1>(a.m_value) : std::get<2>(a.m_value).m_serial;
    double y = b.Kind() == 1 ? std::get<1>(b.m_value) : std::get<2>(b.m_value).m_serial;
    return x < y ? -1 : (x > y ? 1 : 0);
  }
  if (ra == 2) {
    bool x = std::get<3>(a.m_value), y = std::get<3>(b.m_value);
    return x == y ? 0 : (x ? 1 : -1);
  }
  // Both texts are lowered and then compared by bytes, which for UTF-8 is code point order and not
  // a language's alphabetical order.
  std::string x = ToLowerUtf8(std::get<0>(a.m_value));
  std::string y = ToLowerUtf8(std::get<0>(b.m_value));
  int c = x.compare(y);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// Reduces the four operators to one three-way order and then tests its sign. An operator other
// than "<", "<=" and ">" is taken as ">=".
FormulaResult ResultCompare(const FormulaResult& l, const FormulaResult& r, const std::string& op) {
  auto test = [&](int c) {
    if (op == "<") return c < 0;
    if (op == "<=") return c <= 0;
    if (op == ">") return c > 0;
    return c >= 0;
  };
  if (l.IsContainer()) {
    // Each cell goes back through this function with the same operator; cells aren't containers,
    // so the recursion is one level deep.
    return ArrayCompare(std::get<5>(l.m_value), r, [&](const FormulaResult& a, const FormulaResult& b) {
      return ResultCompare(a, b, op);
    });
  }
  // An operand's error is the comparison's, as a spreadsheet shows it.
  if (l.IsError()) return l;
  if (r.IsError()) return r;
  // Only the left side may be an array; one on the right gives the Generic error.
  if (IsState(l) || IsState(r) || r.IsContainer()) return FormulaResult(ExcelError::Generic);
  auto c = CompareCellValues(FormulaResultToCellValue(l), FormulaResultToCellValue(r));
  if (!c) return FormulaResult(ExcelError::Generic);
  return FormulaResult(test(*c));
}

}  // namespace Excel
}  // namespace OOXML
}  // namespace kyv

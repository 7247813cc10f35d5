// Text functions. Positions and lengths count characters, not bytes.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

#include "Common/NumberFormat.h"
#include "Common/StringRef.h"
#include "Common/UnicodeUtils.h"
#include "OOXML/ExcelFormula/FunctionSupport.h"

namespace kyv {
namespace OOXML {
namespace Excel {

namespace {

// Byte offsets of each character start, plus the end.
std::vector<size_t> CharStarts(const std::string& s) {
  std::vector<size_t> out;
  size_t i = 0;
  while (i < s.size()) {
    out.push_back(i);
    unsigned char c = static_cast<unsigned char>(s[i]);
    // The lead byte gives the length: 0xE2 >> 4 is 14, so three bytes. A byte that fits no pattern
    // counts as one character, so the loop still moves forward on malformed text.
    size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
    // A sequence cut off by the end of the text stops at the end, so the offsets stay in ascending
    // order.
    i = std::min(s.size(), i + n);
  }
  // The end offset lets character i span entry i to entry i + 1. "aé" gives 0, 1, 3, and the empty
  // text gives just 0.
  out.push_back(s.size());
  return out;
}

// The end entry is present even for the empty text, so the subtraction cannot go below zero.
size_t CharCount(const std::string& s) { return CharStarts(s).size() - 1; }

// Takes count characters from the zero-based character first, cutting whatever runs past the end.
// For "héllo", 1, 2 the offsets are 0, 1, 3, 4, 5, 6, so bytes 1 to 3 come back as "él".
std::string CharSub(const std::string& s, size_t first, size_t count) {
  auto st = CharStarts(s);
  size_t n = st.size() - 1;
  if (first >= n) return std::string();
  // The count is limited to n before the addition, so a huge count cannot wrap around.
  size_t last = std::min(n, first + std::min(count, n));
  return s.substr(st[first], st[last] - st[first]);
}

// A count or position argument as a whole number, or nothing.
std::optional<Int64> WholeArg(const Args& args, size_t i, FormulaSolverImpl& caller) {
  auto d = ToNumber(args[i], caller);
  // The bound also turns away infinities and keeps the cast to Int64 in range.
  if (!d || std::isnan(*d) || std::fabs(*d) > 1e15) return std::nullopt;
  // Fractions are cut toward zero: 2.9 becomes 2, and -0.5 becomes 0, which then passes the
  // callers' tests for negative counts.
  return static_cast<Int64>(std::trunc(*d));
}

std::string Utf8(UInt32 cp) {
  char buf[4];
  if (cp < 0x80) return std::string(1, static_cast<char>(cp));
  UInt32 w = 0;
  Uni::CodePoint_to_UTF8_Multi(cp, buf, 4, &w);
  return std::string(buf, w);
}

}  // namespace

KYV_EXCEL_FUNCTION(LEN, "len") {
  KYV_ARG_CHECK(args.size() == 1);
  auto s = ToText(args[0], caller);
  // An argument that holds an error gets the chance to raise that error itself; if this returns,
  // the general error below is the answer.
  if (!s) ThrowIfErrorArgument(args[0], caller);
  if (!s) return Err();
  return FormulaResult(static_cast<double>(CharCount(*s)));
}

KYV_EXCEL_FUNCTION(LEFT, "left") {
  KYV_ARG_CHECK(args.size() == 1 || args.size() == 2);
  auto s = ToText(args[0], caller);
  if (!s) return Err();
  // With no count given, one character is taken.
  Int64 n = 1;
  if (args.size() == 2) {
    auto w = WholeArg(args, 1, caller);
    if (!w || *w < 0) return Err();
    n = *w;
  }
  return FormulaResult(CharSub(*s, 0, static_cast<size_t>(n)));
}

KYV_EXCEL_FUNCTION(RIGHT, "right") {
  KYV_ARG_CHECK(args.size() == 1 || args.size() == 2);
  auto s = ToText(args[0], caller);
  if (!s) return Err();
  Int64 n = 1;
  if (args.size() == 2) {
    auto w = WholeArg(args, 1, caller);
    if (!w || *w < 0) return Err();
    n = *w;
  }
  size_t len = CharCount(*s);
  // Limiting the count to the length keeps len - take from wrapping: "abc" with 5 takes 3
  // characters from index 0.
  size_t take = std::min(len, static_cast<size_t>(n));
  return FormulaResult(CharSub(*s, len - take, take));
}

KYV_EXCEL_FUNCTION(MID, "mid") {
  KYV_ARG_CHECK(args.size() == 3);
  auto s = ToText(args[0], caller);
  auto p = WholeArg(args, 1, caller);
  auto n = WholeArg(args, 2, caller);
  // Positions start at 1, so this test must come before the subtraction below, where 0 would turn
  // into a huge index. A start past the end is no error; CharSub answers it with the empty text.
  if (!s || !p || !n || *p < 1 || *n < 0) return Err();
  return FormulaResult(CharSub(*s, static_cast<size_t>(*p - 1), static_cast<size_t>(*n)));
}

namespace {
// FIND (case-sensitive, literal) and SEARCH (case ignored, wildcards):
// the character position of the first match at or after start.
FormulaResult Locate(const Args& args, FormulaSolverImpl& caller, bool search) {
  KYV_ARG_CHECK(args.size() == 2 || args.size() == 3);
  auto needle = ToText(args[0], caller);
  auto hay = ToText(args[1], caller);
  if (!needle || !hay) return Err();
  Int64 start = 1;
  if (args.size() == 3) {
    auto w = WholeArg(args, 2, caller);
    if (!w) return Err();
    start = *w;
  }
  // The offsets serve both ways: from the start position to a byte, and from a found byte back to
  // a character position.
  auto st = CharStarts(*hay);
  size_t n = st.size() - 1;
  // A start one past the last character is allowed, which matters for an empty needle: in "abc" it
  // is found at 4, while a start of 5 is an error.
  if (start < 1 || static_cast<size_t>(start) > n + 1) return Err();
  if (needle->empty()) return FormulaResult(static_cast<double>(start));
  if (!search) {
    // The search runs over bytes, starting at the byte where the start character begins.
    size_t pos = hay->find(*needle, st[start - 1]);
    if (pos == std::string::npos) return Err();
    // The offsets are sorted, so a binary search turns the byte position into a character index.
    // Finding "a" in "éa" gives byte 2, offsets 0, 2, 3, index 1 and so the result 2.
    size_t idx = std::lower_bound(st.begin(), st.end(), pos) - st.begin();
    return FormulaResult(static_cast<double>(idx + 1));
  }
  bool wild = HasWildcard(*needle);
  std::string lh = ToLowerUtf8(*hay), ln = ToLowerUtf8(*needle);
  if (!wild) {
    // Lower-casing may change byte lengths; compare character by character.
    for (size_t i = static_cast<size_t>(start - 1); i < n; ++i) {
      std::string tail = hay->substr(st[i]);
      std::string lt = ToLowerUtf8(tail);
      // Only the first ln.size() bytes are compared, so the tail has to begin with the needle; a
      // tail shorter than the needle compares unequal.
      if (lt.compare(0, ln.size(), ln) == 0) return FormulaResult(static_cast<double>(i + 1));
    }
    return Err();
  }
  // Each start position is tried once; a prefix match is enough.
  std::string pattern = *needle + "*";
  // Each tail is matched from its own first character, so i + 1 is the position in the original
  // text. For "b?" in "abcd" the pattern "b?*" fails on "abcd" and matches "bcd", giving 2.
  for (size_t i = static_cast<size_t>(start - 1); i < n; ++i) {
    if (WildcardMatch(pattern, hay->substr(st[i]), true))
      return FormulaResult(static_cast<double>(i + 1));
    // A leading "*" matches from the first position or nowhere.
    if ((*needle)[0] == '*') break;
  }
  return Err();
}
}  // namespace

KYV_EXCEL_FUNCTION(FIND, "find") { return Locate(args, caller, false); }
KYV_EXCEL_FUNCTION(SEARCH, "search") { return Locate(args, caller, true); }

// The result's length is checked before anything is allocated.
KYV_EXCEL_FUNCTION(REPT, "rept") {
  KYV_ARG_CHECK(args.size() == 2);
  auto s = ToText(args[0], caller);
  auto n = WholeArg(args, 1, caller);
  if (!s || !n || *n < 0) return Err();
  // This also keeps the division below from dividing by zero.
  if (s->empty() || *n == 0) return FormulaResult(std::string());
  // Dividing the limit, instead of multiplying size by count, avoids an overflow that could slip
  // under the limit.
  if (static_cast<UInt64>(*n) > kMaxTextLength / s->size()) return Err(ExcelError::Value);
  std::string out;
  out.reserve(s->size() * static_cast<size_t>(*n));
  for (Int64 i = 0; i < *n; ++i) out += *s;
  return FormulaResult(std::move(out));
}

KYV_EXCEL_FUNCTION(CONCATENATE, "concatenate") {
  KYV_ARG_CHECK(args.size() >= 1);
  std::string out;
  for (const auto& a : args) {
    // Works on a copy, so a reference can be replaced by its value while the argument list stays
    // as it is.
    FormulaResult v = a;
    if (v.IsRange()) v = caller.SolveRange(std::get<6>(v.m_value).m_text, false);
    // Arguments are taken from left to right, so the first error met is the result and later
    // arguments are not resolved.
    if (v.IsError()) return v;
    auto s = FormulaResultStringVisitor{&caller, true}.Convert(v);
    if (!s) return Err();
    if (out.size() + s->size() > kMaxTextLength) return Err(ExcelError::Value);
    out += *s;
  }
  return FormulaResult(std::move(out));
}

namespace {
// An argument as text, a reference read as its cell; an error is the call's.
std::string CellTextArg(const Args& args, size_t i, FormulaSolverImpl& caller) {
  // Failures leave by exception, unlike ToText, whose empty result the caller has to test.
  // Functions that read arguments through here can use the text at once.
  KYV_ARG_CHECK(i < args.size());
  FormulaResult v = args[i];
  if (v.IsRange()) v = caller.SolveRange(std::get<6>(v.m_value).m_text, false);
  if (v.IsError()) throw ArgumentError(std::get<4>(v.m_value));
  auto s = FormulaResultStringVisitor{&caller, true}.Convert(v);
  KYV_ARG_CHECK(s.has_value());
  return *s;
}
}  // namespace

// Every occurrence of the old text, or only the n-th when n is given; an
// empty old text changes nothing.
KYV_EXCEL_FUNCTION(SUBSTITUTE, "substitute") {
  KYV_ARG_CHECK(args.size() == 3 || args.size() == 4);
  const std::string text = CellTextArg(args, 0, caller);
  const std::string from = CellTextArg(args, 1, caller);
  const std::string to = CellTextArg(args, 2, caller);
  // Zero stands for every occurrence. A given n cannot be mistaken for it, since values below 1
  // are turned away.
  double which = 0;
  if (args.size() == 4) {
    which = std::trunc(NumberArg(args, 3, caller));
    // Written as a negation so that NaN fails too. The fraction is already cut, so 0.5 has become
    // 0 and is an error.
    if (!(which >= 1)) return Err(ExcelError::Value);
  }
  // An empty search text would be found at every position without moving pos, and the loop would
  // not end.
  if (from.empty()) return FormulaResult(text);
  std::string out;
  size_t pos = 0;
  double seen = 0;
  // The search goes on after the matched source text, so matches do not overlap and inserted text
  // is not searched again: "aaa" with "aa" to "b" gives "ba".
  for (size_t at; (at = text.find(from, pos)) != std::string::npos; pos = at + from.size()) {
    ++seen;
    out.append(text, pos, at - pos);
    // Occurrences other than the chosen one are written back unchanged: "aXaXa" with "X" to "Y"
    // and n = 2 gives "aXaYa".
    out += which == 0 || seen == which ? to : from;
    if (out.size() > kMaxTextLength) return Err(ExcelError::Value);
  }
  // The rest after the last match can still push the result over the limit, hence the second
  // length test.
  out.append(text, pos, std::string::npos);
  if (out.size() > kMaxTextLength) return Err(ExcelError::Value);
  return FormulaResult(std::move(out));
}

// A text stays itself, an error passes on, any other value is the empty text.
KYV_EXCEL_FUNCTION(T, "t") {
  KYV_ARG_CHECK(args.size() == 1);
  FormulaResult v = args[0].IsRange() ? ResolveRange(args[0], &caller) : args[0];
  // Of several values only the first counts; a container with none gives the empty text.
  if (v.IsContainer()) {
    auto first = std::get<5>(v.m_value).FirstValue();
    v = first ? FormulaResult(*first) : FormulaResult(std::string());
  }
  if (v.Kind() == 0 || v.IsError()) return v;
  return FormulaResult(std::string());
}

KYV_EXCEL_FUNCTION(UPPER, "upper") {
  KYV_ARG_CHECK(args.size() == 1);
  auto s = ToText(args[0], caller);
  if (!s) return Err();
  return FormulaResult(ToUpperUtf8(*s));
}

KYV_EXCEL_FUNCTION(LOWER, "lower") {
  KYV_ARG_CHECK(args.size() == 1);
  auto s = ToText(args[0], caller);
  if (!s) return Err();
  return FormulaResult(ToLowerUtf8(*s));
}

// Leading and trailing spaces go, and inner runs become one space.
KYV_EXCEL_FUNCTION(TRIM, "trim") {
  KYV_ARG_CHECK(args.size() == 1);
  auto s = ToText(args[0], caller);
  if (!s) return Err();
  std::string out;
  // Set while a run of spaces waits for a following character. A run at the end finds none and is
  // dropped: "  a   b " gives "a b".
  bool pending = false;
  for (char c : *s) {
    if (c == ' ') {
      // Before any output there is nothing to separate, so leading spaces leave no trace. Other
      // white space, such as a tab, is kept as ordinary text.
      pending = !out.empty();
      continue;
    }
    if (pending) out += ' ';
    pending = false;
    out += c;
  }
  return FormulaResult(std::move(out));
}

KYV_EXCEL_FUNCTION(EXACT, "exact") {
  KYV_ARG_CHECK(args.size() == 2);
  auto a = ToText(args[0], caller);
  auto b = ToText(args[1], caller);
  if (!a || !b) return Err();
  // Compares the bytes, so case counts, and so does a different Unicode spelling of the same
  // accented letter.
  return FormulaResult(*a == *b);
}

KYV_EXCEL_FUNCTION(VALUE, "value") {
  KYV_ARG_CHECK(args.size() == 1);
  FormulaResult v = args[0];
  if (v.IsRange()) v = caller.SolveRange(std::get<6>(v.m_value).m_text, false);
  // A number is returned as it is, without a round trip through text.
  if (v.IsDouble()) return v;
  auto s = ToText(v, caller);
  if (!s) return Err();
  if (auto d = TextToNumber(*s)) return FormulaResult(*d);
  // A number with a currency sign or group separators, or a date or time.
  std::string plain;
  // The characters are dropped wherever they stand: "$1,234.50" becomes "1234.50".
  for (char c : *s)
    if (c != ',' && c != '$' && c != ' ') plain += c;
  // A second attempt makes sense only if something was removed and something is left.
  if (!plain.empty() && plain != *s)
    if (auto d = TextToNumber(plain)) return FormulaResult(*d);
  // The offset is subtracted to express the serial in the date system of the calling workbook;
  // TEXT adds it back before formatting.
  if (auto serial = SerialFromText(*s)) return FormulaResult(*serial - DateSystemOffset(caller));
  return Err(ExcelError::Value);
}

// Code page 1252 for 128 to 159; Latin-1 above.
KYV_EXCEL_FUNCTION(CHAR, "char") {
  KYV_ARG_CHECK(args.size() == 1);
  auto n = WholeArg(args, 0, caller);
  if (!n || *n < 1 || *n > 255) return Err(ExcelError::Value);
  static const UInt16 cp1252[32] = {
      0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
      0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
      0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
  UInt32 cp = static_cast<UInt32>(*n);
  // Only these 32 codes differ from Unicode: 128 becomes U+20AC, while 65 or 233 are already their
  // own code points.
  if (cp >= 128 && cp < 160) cp = cp1252[cp - 128];
  return FormulaResult(Utf8(cp));
}

namespace {
// Whether a format code shows dates or times: a day, month, year, hour or
// second outside quotes, escapes and brackets, or an elapsed [h], [m], [s].
bool IsDateCode(const std::string& code) {
  bool quoted = false;
  for (size_t i = 0; i < code.size(); ++i) {
    const char c = code[i];
    if (quoted) {
      // Everything up to the closing quote is literal, so the letters in "days" between quotes do
      // not make a date code.
      quoted = c != '"';
      continue;
    }
    if (c == '"') {
      quoted = true;
    } else if (c == '\\' || c == '_' || c == '*') {
      ++i;  // a literal, a spacing or a fill
    } else if (c == '[') {
      const size_t close = code.find(']', i);
      // A bracket that is never closed ends the scan, and the code counts as a number format.
      if (close == std::string::npos) return false;
      const char first = close > i + 1 ? static_cast<char>(std::tolower(static_cast<unsigned char>(code[i + 1]))) : 0;
      if (first == 'h' || first == 'm' || first == 's') return true;
      // Jumps over the whole bracket, so the "d" in [Red] is not taken for a day.
      i = close;
    } else if (std::strchr("DdMmYyHhSs", c) != nullptr) {
      return true;
    }
  }
  return false;
}
}  // namespace

KYV_EXCEL_FUNCTION(TEXT, "text") {
  KYV_ARG_CHECK(args.size() == 2);
  FormulaResult v = args[0];
  if (v.IsRange()) v = caller.SolveRange(std::get<6>(v.m_value).m_text, false);
  if (v.IsError()) ThrowIfErrorArgument(v, caller);
  auto fmt = ToText(args[1], caller);
  if (!fmt) return Err();
  // Stays empty when the value is not a number and cannot be read as one.
  std::optional<double> d;
  if (v.IsDouble() || v.Kind() == 2 || v.IsBool() || v.IsEmpty())
    d = ToNumber(v, caller);
  else if (v.IsString())
    d = TextToNumber(std::get<0>(v.m_value));
  // Text that is no number is returned unchanged and the format is not applied; the text "12" was
  // parsed above and is formatted.
  if (!d) {
    auto s = ToText(v, caller);
    if (!s) return Err();
    return FormulaResult(*s);
  }
  // A date or time code formats the number as a serial date.
  const bool date = IsDateCode(*fmt);
  // An exception from the formatter becomes an error value here, so it does not escape into the
  // evaluation.
  try {
    Common::DataFormatter f;
    // The date offset is added only for date codes; for other formats the number must not shift.
    return FormulaResult(f.Format(*d + (date ? DateSystemOffset(caller) : 0), date ? 2 : 1, *fmt).m_value);
  } catch (...) {
    return Err(ExcelError::Value);
  }
}

KYV_EXCEL_FUNCTION(HYPERLINK, "hyperlink") {
  KYV_ARG_CHECK(args.size() == 1 || args.size() == 2);
  // The result is what the cell shows: the second argument if there is one, otherwise the first.
  // The value keeps its type, and errors pass through.
  FormulaResult v = args.size() == 2 ? args[1] : args[0];
  if (v.IsRange()) v = caller.SolveRange(std::get<6>(v.m_value).m_text, false);
  return v;
}

namespace {
// Every value of the arguments as text, ranges cell by cell in order; blank
// cells give the empty text. An error value is the call's.
std::vector<std::string> TextsOf(const Args& args, size_t from, FormulaSolverImpl& caller) {
  std::vector<std::string> out;
  for (size_t i = from; i < args.size(); ++i) {
    ForEachValue(args[i], caller, [&](const CellValue& v, bool) {
      // Kind 4 covers both real error codes and blanks, so the code itself has to be tested.
      if (v.Kind() == 4) {
        const ExcelError e = std::get<4>(v.m_value);
        if (IsErrorCode(e)) {
          if (e != ExcelError::Generic) throw ArgumentError(e);
          KYV_ARG_CHECK(false);
        }
        // A blank still adds an entry, which lets TEXTJOIN decide whether to skip it.
        out.emplace_back();
        return true;
      }
      auto s = FormulaResultStringVisitor{&caller, true}.Convert(FormulaResult(v));
      KYV_ARG_CHECK(s.has_value());
      out.push_back(*s);
      return true;
    });
  }
  return out;
}

// Delimiters are chosen by the number of parts already written, so a skipped part uses none up.
// Parts "a", "", "b", "c" with "-" and "+", skipping empties, give "a-b+c".
FormulaResult Joined(const std::vector<std::string>& parts, const std::vector<std::string>& delimiters,
                     bool skip_empty) {
  std::string out;
  size_t joined = 0;
  for (const std::string& part : parts) {
    if (skip_empty && part.empty()) continue;
    // The test for no delimiters also protects the remainder from a zero divisor; CONCAT passes an
    // empty list.
    if (joined > 0 && !delimiters.empty()) out += delimiters[(joined - 1) % delimiters.size()];
    out += part;
    ++joined;
    if (out.size() > kMaxTextLength) return Err(ExcelError::Value);
  }
  return FormulaResult(std::move(out));
}

// A quick filter on the first byte: bytes from 0xC0 up can open a multi-byte character. PROPER
// then checks whether the character really has two cases.
bool IsLetterStart(unsigned char c) { return std::isalpha(c) || c >= 0xC0; }
}  // namespace

KYV_EXCEL_FUNCTION(CONCAT, "concat") {
  KYV_ARG_CHECK(args.size() >= 1);
  return Joined(TextsOf(args, 0, caller), {}, false);
}

// The delimiters (one text or a range of them) are used in turn.
KYV_EXCEL_FUNCTION(TEXTJOIN, "textjoin") {
  KYV_ARG_CHECK(args.size() >= 3);
  // TextsOf reads from an index to the end of its list, so the delimiter argument needs a list of
  // its own.
  Args first{args[0]};
  const std::vector<std::string> delimiters = TextsOf(first, 0, caller);
  const bool skip = FlagArg(args, 1, false, caller);
  return Joined(TextsOf(args, 2, caller), delimiters, skip);
}

// A letter after anything but a letter is upper case, every other letter
// lower case.
KYV_EXCEL_FUNCTION(PROPER, "proper") {
  KYV_ARG_CHECK(args.size() == 1);
  const std::string s = CellTextArg(args, 0, caller);
  auto starts = CharStarts(s);
  std::string out;
  bool after_letter = false;
  for (size_t i = 0; i + 1 < starts.size(); ++i) {
    const std::string ch = s.substr(starts[i], starts[i + 1] - starts[i]);
    // Only characters whose upper and lower forms differ are letters here. Digits, apostrophes and
    // caseless scripts therefore start a new word: "it's 2nd" gives "It'S 2Nd".
    const bool letter = IsLetterStart(static_cast<unsigned char>(ch[0])) && ToUpperUtf8(ch) != ToLowerUtf8(ch);
    out += letter ? (after_letter ? ToLowerUtf8(ch) : ToUpperUtf8(ch)) : ch;
    after_letter = letter;
  }
  return FormulaResult(std::move(out));
}

namespace {
// Entry i belongs to code 128 + i. The values must match the table in CHAR, or CODE would no
// longer undo CHAR for these codes.
const UInt16 kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// The code point of the text's first character.
std::optional<UInt32> FirstCodePoint(const std::string& s) {
  if (s.empty()) return std::nullopt;
  const unsigned char c = static_cast<unsigned char>(s[0]);
  size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
  // A sequence cut short is read as its first byte alone, which avoids reading past the end.
  if (n > s.size()) n = 1;
  if (n == 1) return c;
  // The mask keeps the payload bits of the lead byte: 0x1F for two bytes, 0x0F for three, 0x07 for
  // four.
  UInt32 cp = c & (0x7F >> n);
  // Each following byte adds six bits: E2 82 AC gives 0x2, then 0x82, then 0x20AC.
  for (size_t i = 1; i < n; ++i) cp = (cp << 6) | (static_cast<unsigned char>(s[i]) & 0x3F);
  return cp;
}
}  // namespace

// The code of the first character in code page 1252; a character that code
// page lacks is "?" (63).
KYV_EXCEL_FUNCTION(CODE, "code") {
  KYV_ARG_CHECK(args.size() == 1);
  auto cp = FirstCodePoint(CellTextArg(args, 0, caller));
  if (!cp) return Err(ExcelError::Value);
  // In these ranges the code page and Unicode agree, so the code point is the answer; the rest
  // needs the table.
  if (*cp < 128 || (*cp >= 160 && *cp < 256)) return FormulaResult(static_cast<double>(*cp));
  for (UInt32 i = 0; i < 32; ++i)
    if (kCp1252High[i] == *cp) return FormulaResult(static_cast<double>(128 + i));
  return FormulaResult(63.0);
}

KYV_EXCEL_FUNCTION(UNICODE, "unicode") {
  KYV_ARG_CHECK(args.size() == 1);
  auto cp = FirstCodePoint(CellTextArg(args, 0, caller));
  if (!cp) return Err(ExcelError::Value);
  return FormulaResult(static_cast<double>(*cp));
}

KYV_EXCEL_FUNCTION(UNICHAR, "unichar") {
  KYV_ARG_CHECK(args.size() == 1);
  const double n = std::trunc(NumberArg(args, 0, caller));
  // The test runs on the double, before the cast, so NaN and huge values never reach it.
  // Surrogates are refused because they are not characters and have no valid UTF-8 form.
  if (!(n >= 1 && n <= 0x10FFFF) || (n >= 0xD800 && n <= 0xDFFF)) return Err(ExcelError::Value);
  return FormulaResult(Utf8(static_cast<UInt32>(n)));
}

// The control characters 0 to 31 go.
KYV_EXCEL_FUNCTION(CLEAN, "clean") {
  KYV_ARG_CHECK(args.size() == 1);
  std::string s = CellTextArg(args, 0, caller);
  // Without the unsigned cast, bytes from 0x80 up could be negative where char is signed, and
  // would be removed from the middle of multi-byte characters.
  s.erase(std::remove_if(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 32; }), s.end());
  return FormulaResult(std::move(s));
}

// Characters from a position are replaced by a new text.
KYV_EXCEL_FUNCTION(REPLACE, "replace") {
  KYV_ARG_CHECK(args.size() == 4);
  const std::string s = CellTextArg(args, 0, caller);
  const double start = std::trunc(NumberArg(args, 1, caller));
  const double count = std::trunc(NumberArg(args, 2, caller));
  const std::string with = CellTextArg(args, 3, caller);
  if (!(start >= 1) || !(count >= 0)) return Err(ExcelError::Value);
  const size_t n = CharCount(s);
  // Limits are applied as doubles before the casts, so huge arguments fit. A start past the end
  // becomes n, and the new text is appended.
  const size_t from = static_cast<size_t>(std::min(start - 1, static_cast<double>(n)));
  const size_t take = static_cast<size_t>(std::min(count, static_cast<double>(n - from)));
  // For "abcdef", 3, 2, "X" both from and take are 2, giving "ab" + "X" + "ef".
  std::string out = CharSub(s, 0, from) + with + CharSub(s, from + take, n);
  if (out.size() > kMaxTextLength) return Err(ExcelError::Value);
  return FormulaResult(std::move(out));
}

namespace {
// A number rounded to the decimals and written with the format's grouping.
FormulaResult FormattedNumber(double x, double decimals, bool group, const std::string& prefix, bool parenthesise) {
  // Refuses NaN as well, and keeps the cast and the power of ten below in range.
  if (!(std::fabs(decimals) < 128)) return Err(ExcelError::Value);
  const Int64 d = static_cast<Int64>(std::trunc(decimals));
  // The format rounds to its decimals; places left of the point are
  // rounded here.
  double r = x;
  if (d < 0) {
    const double scale = std::pow(10.0, static_cast<double>(-d));
    // With -2 decimals, 1250 becomes 12.5, rounds to 13 and ends as 1300.
    r = RoundHalfAwayFromZero(x / scale) * scale;
  }
  if (!std::isfinite(r)) return Err(ExcelError::Num);
  std::string body = "0";
  if (group) body = "#,##0";
  // At most 30 decimal places are written, however many are asked for.
  if (d > 0) body += "." + std::string(static_cast<size_t>(std::min<Int64>(d, 30)), '0');
  const std::string pattern = prefix + body;
  // Negative numbers get a section of their own, which has to carry its sign or parentheses
  // itself. FIXED with two decimals and grouping uses #,##0.00;-#,##0.00.
  const std::string negative = parenthesise ? "(" + pattern + ")" : "-" + pattern;
  try {
    Common::DataFormatter f;
    return FormulaResult(f.Format(r, 1, pattern + ";" + negative).m_value);
  } catch (...) {
    return Err(ExcelError::Value);
  }
}
}  // namespace

KYV_EXCEL_FUNCTION(FIXED, "fixed") {
  KYV_ARG_CHECK(args.size() >= 1 && args.size() <= 3);
  const double x = NumberArg(args, 0, caller);
  // A blank argument counts as omitted and gives two decimals, not zero.
  const double decimals = args.size() > 1 && !args[1].IsEmpty() ? NumberArg(args, 1, caller) : 2;
  // The third argument asks for no separators, so it is inverted to give the grouping flag.
  return FormattedNumber(x, decimals, !FlagArg(args, 2, false, caller), "", false);
}

KYV_EXCEL_FUNCTION(DOLLAR, "dollar") {
  KYV_ARG_CHECK(args.size() >= 1 && args.size() <= 2);
  const double x = NumberArg(args, 0, caller);
  const double decimals = args.size() > 1 && !args[1].IsEmpty() ? NumberArg(args, 1, caller) : 2;
  // The quotes make the dollar sign a literal in the format code; -1234.5 comes out as
  // ($1,234.50).
  return FormattedNumber(x, decimals, true, "\"$\"", true);
}

// A text read with the given decimal and group separators.
KYV_EXCEL_FUNCTION(NUMBERVALUE, "numbervalue") {
  KYV_ARG_CHECK(args.size() >= 1 && args.size() <= 3);
  std::string s = CellTextArg(args, 0, caller);
  std::string dec = args.size() > 1 ? CellTextArg(args, 1, caller) : ".";
  std::string grp = args.size() > 2 ? CellTextArg(args, 2, caller) : ",";
  if (dec.empty() || grp.empty()) return Err(ExcelError::Value);
  const char d = dec[0], g = grp[0];
  // With equal separators a character could not be told apart as decimal or group mark.
  if (d == g) return Err(ExcelError::Value);
  std::string plain;
  bool seen_decimal = false;
  for (char c : s) {
    if (c == ' ' || c == '\t') continue;
    if (c == d) {
      if (seen_decimal) return Err(ExcelError::Value);
      seen_decimal = true;
      plain += '.';
    } else if (c == g) {
      // Group separators are dropped, but only before the decimal one. With "," as decimal and "."
      // as group, "1.234,5" becomes "1234.5" and "1,2.3" is an error.
      if (seen_decimal) return Err(ExcelError::Value);
    } else {
      plain += c;
    }
  }
  // Empty text, or text of spaces alone, counts as zero and not as an error.
  if (plain.empty()) return FormulaResult(0.0);
  size_t percents = 0;
  // Each trailing percent sign divides by 100 once, so "50%%" gives 0.005.
  while (!plain.empty() && plain.back() == '%') {
    plain.pop_back();
    ++percents;
  }
  auto v = TextToNumber(plain);
  if (!v) return Err(ExcelError::Value);
  double x = *v;
  for (size_t i = 0; i < percents; ++i) x /= 100;
  return FormulaResult(x);
}

// Every byte but letters, digits and "-_.~" as %XX of its UTF-8 form.
KYV_EXCEL_FUNCTION(ENCODEURL, "encodeurl") {
  KYV_ARG_CHECK(args.size() == 1);
  const std::string s = CellTextArg(args, 0, caller);
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char ch : s) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += ch;
    } else {
      out += '%';
      // The high four bits come first, then the low four: "é" is the bytes C3 A9 and becomes
      // %C3%A9.
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
    // One byte can grow to three, so the limit is tested on the output as it grows.
    if (out.size() > kMaxTextLength) return Err(ExcelError::Value);
  }
  return FormulaResult(std::move(out));
}

// Enters the functions above under the same lower-case names as in their definitions. A new
// function needs its own line here to be in the registry.
void RegisterTextFunctions(FunctionRegistry& r) {
  KYV_REGISTER(r, LEN, "len");
  KYV_REGISTER(r, LEFT, "left");
  KYV_REGISTER(r, RIGHT, "right");
  KYV_REGISTER(r, MID, "mid");
  KYV_REGISTER(r, FIND, "find");
  KYV_REGISTER(r, SEARCH, "search");
  KYV_REGISTER(r, REPT, "rept");
  KYV_REGISTER(r, CONCATENATE, "concatenate");
  KYV_REGISTER(r, UPPER, "upper");
  KYV_REGISTER(r, T, "t");
  KYV_REGISTER(r, SUBSTITUTE, "substitute");
  KYV_REGISTER(r, LOWER, "lower");
  KYV_REGISTER(r, TRIM, "trim");
  KYV_REGISTER(r, EXACT, "exact");
  KYV_REGISTER(r, VALUE, "value");
  KYV_REGISTER(r, CHAR, "char");
  KYV_REGISTER(r, TEXT, "text");
  KYV_REGISTER(r, HYPERLINK, "hyperlink");
  KYV_REGISTER(r, CONCAT, "concat");
  KYV_REGISTER(r, TEXTJOIN, "textjoin");
  KYV_REGISTER(r, PROPER, "proper");
  KYV_REGISTER(r, CODE, "code");
  KYV_REGISTER(r, UNICODE, "unicode");
  KYV_REGISTER(r, UNICHAR, "unichar");
  KYV_REGISTER(r, CLEAN, "clean");
  KYV_REGISTER(r, REPLACE, "replace");
  KYV_REGISTER(r, FIXED, "fixed");
  KYV_REGISTER(r, DOLLAR, "dollar");
  KYV_REGISTER(r, NUMBERVALUE, "numbervalue");
  KYV_REGISTER(r, ENCODEURL, "encodeurl");
}

}  // namespace Excel
}  // namespace OOXML
}  // namespace kyv

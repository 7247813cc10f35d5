// Text functions. Positions and lengths count characters, not bytes.
#include <cmath>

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
    size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
    i = std::min(s.size(), i + n);
  }
  out.push_back(s.size());
  return out;
}

size_t CharCount(const std::string& s) { return CharStarts(s).size() - 1; }

std::string CharSub(const std::string& s, size_t first, size_t count) {
  auto st = CharStarts(s);
  size_t n = st.size() - 1;
  if (first >= n) return std::string();
  size_t last = std::min(n, first + std::min(count, n));
  return s.substr(st[first], st[last] - st[first]);
}

// A count or position argument as a whole number, or nothing.
std::optional<Int64> WholeArg(const Args& args, size_t i, FormulaSolverImpl& caller) {
  auto d = ToNumber(args[i], caller);
  if (!d || std::isnan(*d) || std::fabs(*d) > 1e15) return std::nullopt;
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
  if (!s) ThrowIfErrorArgument(args[0], caller);
  if (!s) return Err();
  return FormulaResult(static_cast<double>(CharCount(*s)));
}

KYV_EXCEL_FUNCTION(LEFT, "left") {
  KYV_ARG_CHECK(args.size() == 1 || args.size() == 2);
  auto s = ToText(args[0], caller);
  if (!s) return Err();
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
  size_t take = std::min(len, static_cast<size_t>(n));
  return FormulaResult(CharSub(*s, len - take, take));
}

KYV_EXCEL_FUNCTION(MID, "mid") {
  KYV_ARG_CHECK(args.size() == 3);
  auto s = ToText(args[0], caller);
  auto p = WholeArg(args, 1, caller);
  auto n = WholeArg(args, 2, caller);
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
  auto st = CharStarts(*hay);
  size_t n = st.size() - 1;
  if (start < 1 || static_cast<size_t>(start) > n + 1) return Err();
  if (needle->empty()) return FormulaResult(static_cast<double>(start));
  if (!search) {
    size_t pos = hay->find(*needle, st[start - 1]);
    if (pos == std::string::npos) return Err();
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
      if (lt.compare(0, ln.size(), ln) == 0) return FormulaResult(static_cast<double>(i + 1));
    }
    return Err();
  }
  // Each start position is tried once; a prefix match is enough.
  std::string pattern = *needle + "*";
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
  if (s->empty() || *n == 0) return FormulaResult(std::string());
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
    FormulaResult v = a;
    if (v.IsRange()) v = caller.SolveRange(std::get<6>(v.m_value).m_text, false);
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
  double which = 0;
  if (args.size() == 4) {
    which = std::trunc(NumberArg(args, 3, caller));
    if (!(which >= 1)) return Err(ExcelError::Value);
  }
  if (from.empty()) return FormulaResult(text);
  std::string out;
  size_t pos = 0;
  double seen = 0;
  for (size_t at; (at = text.find(from, pos)) != std::string::npos; pos = at + from.size()) {
    ++seen;
    out.append(text, pos, at - pos);
    out += which == 0 || seen == which ? to : from;
    if (out.size() > kMaxTextLength) return Err(ExcelError::Value);
  }
  out.append(text, pos, std::string::npos);
  if (out.size() > kMaxTextLength) return Err(ExcelError::Value);
  return FormulaResult(std::move(out));
}

// A text stays itself, an error passes on, any other value is the empty text.
KYV_EXCEL_FUNCTION(T, "t") {
  KYV_ARG_CHECK(args.size() == 1);
  FormulaResult v = args[0].IsRange() ? ResolveRange(args[0], &caller) : args[0];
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
  bool pending = false;
  for (char c : *s) {
    if (c == ' ') {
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
  return FormulaResult(*a == *b);
}

KYV_EXCEL_FUNCTION(VALUE, "value") {
  KYV_ARG_CHECK(args.size() == 1);
  FormulaResult v = args[0];
  if (v.IsRange()) v = caller.SolveRange(std::get<6>(v.m_value).m_text, false);
  if (v.IsDouble()) return v;
  auto s = ToText(v, caller);
  if (!s) return Err();
  auto d = TextToNumber(*s);
  if (!d) return Err(ExcelError::Value);
  return FormulaResult(*d);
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
  if (cp >= 128 && cp < 160) cp = cp1252[cp - 128];
  return FormulaResult(Utf8(cp));
}

KYV_EXCEL_FUNCTION(TEXT, "text") {
  KYV_ARG_CHECK(args.size() == 2);
  FormulaResult v = args[0];
  if (v.IsRange()) v = caller.SolveRange(std::get<6>(v.m_value).m_text, false);
  if (v.IsError()) ThrowIfErrorArgument(v, caller);
  auto fmt = ToText(args[1], caller);
  if (!fmt) return Err();
  std::optional<double> d;
  if (v.IsDouble() || v.Kind() == 2 || v.IsBool() || v.IsEmpty())
    d = ToNumber(v, caller);
  else if (v.IsString())
    d = TextToNumber(std::get<0>(v.m_value));
  if (!d) {
    auto s = ToText(v, caller);
    if (!s) return Err();
    return FormulaResult(*s);
  }
  try {
    Common::DataFormatter f;
    return FormulaResult(f.Format(*d, 1, *fmt).m_value);
  } catch (...) {
    return Err(ExcelError::Value);
  }
}

KYV_EXCEL_FUNCTION(HYPERLINK, "hyperlink") {
  KYV_ARG_CHECK(args.size() == 1 || args.size() == 2);
  FormulaResult v = args.size() == 2 ? args[1] : args[0];
  if (v.IsRange()) v = caller.SolveRange(std::get<6>(v.m_value).m_text, false);
  return v;
}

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
}

}  // namespace Excel
}  // namespace OOXML
}  // namespace kyv

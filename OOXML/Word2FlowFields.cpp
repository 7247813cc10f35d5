/*
 * Turns Word field codes such as PAGE or DATE into page-number runs or text in the flow model. The
 * converter's events keep a stack of open fields: a begin pushes, a separator moves the innermost
 * field from code to result and decides whether its cached text is held back, and an end pops the
 * field and emits the computed result or the held-back text. A code is split into tokens, of which
 * the first gives the type and the rest become arguments and switches. Begins past the nesting
 * limit are only counted, so that ends still pair up.
 */
#include "OOXML/Word2FlowFields.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <optional>

#include "Common/DataFormatter/DataFormatter.h"
#include "Common/Exception.h"
#include "Layout/FlowDocument/FlowModel.h"
#include "Layout/FlowDocument/ListNumberFormat.h"
#include "OOXML/Word2FlowConverter.h"

namespace kyv {
namespace OOXML {

namespace {

bool IsFieldSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// The quote at `i`: its length in bytes and its kind ('"' for the plain and
// typographic double quotes, '\'' for the apostrophe); 0 when none.
size_t QuoteAt(const char* s, size_t n, size_t i, char& kind) {
  if (s[i] == '"' || s[i] == '\'') {
    kind = s[i];
    return 1;
  }
  // The typographic quotes are three bytes in UTF-8, E2 80 9C and E2 80 9D. Both report the plain
  // kind, so a straight quote may close a typographic one. The bound comes first to keep the reads
  // inside the text.
  if (i + 2 < n && static_cast<UChar>(s[i]) == 0xE2 && static_cast<UChar>(s[i + 1]) == 0x80 &&
      (static_cast<UChar>(s[i + 2]) == 0x9C || static_cast<UChar>(s[i + 2]) == 0x9D)) {
    kind = '"';
    return 3;
  }
  return 0;
}

std::string AsciiUpper(const std::string& s) {
  std::string out = s;
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

}  // namespace

// Walks the code once as a state machine, taking a quote whole and anything else byte by byte.
// Spans are byte offsets that leave the quotes out: REF "a b" \h gives REF, a b and \h with spans
// 0-3, 5-8 and 10-12. Tokens and spans grow together, so one index serves both.
FieldTokens TokenizeFieldCode(StringRef code) {
  enum State { kStart, kPlain, kAfterOpen, kQuoted, kAfterClose };
  FieldTokens out;
  const char* s = code.Data() != nullptr ? code.Data() : "";
  const size_t n = code.Size();
  State state = kStart;
  char open_kind = 0;
  size_t token_start = 0;
  const auto emit = [&](size_t end) {
    out.tokens.emplace_back(s + token_start, end - token_start);
    out.spans.emplace_back(token_start, end);
  };
  for (size_t i = 0; i < n;) {
    char kind = 0;
    const size_t qlen = QuoteAt(s, n, i, kind);
    if (IsFieldSpace(s[i])) {
      if (state == kPlain) {
        emit(i);
        state = kStart;
      } else if (state == kAfterOpen) {
        token_start = i;
        state = kQuoted;
      } else if (state == kAfterClose) {
        state = kStart;
      }
      ++i;
    } else if (qlen > 0) {
      switch (state) {
        case kPlain:
          emit(i);
          [[fallthrough]];
        case kStart:
          open_kind = kind;
          state = kAfterOpen;
          break;
        // Right after an opening quote, one of the same kind closes an empty token, so "" still
        // counts as an argument. One of the other kind is the first character of the quoted text.
        case kAfterOpen:
          if (kind == open_kind) {
            token_start = i;
            emit(i);
            state = kAfterClose;
          } else {
            token_start = i;
            state = kQuoted;
          }
          break;
        case kQuoted:
          if (kind == open_kind) {
            emit(i);
            state = kAfterClose;
          }
          break;
        case kAfterClose:
          break;
      }
      i += qlen;
    } else {
      if (state == kStart || state == kAfterClose) {
        token_start = i;
        state = kPlain;
      } else if (state == kAfterOpen) {
        token_start = i;
        state = kQuoted;
      }
      ++i;
    }
  }
  if (state == kPlain || state == kQuoted) emit(n);
  if (state == kAfterOpen) {
    token_start = n;
    emit(n);
  }
  out.inside_quotes = state == kQuoted || state == kAfterOpen;
  return out;
}

FieldType GetFieldType(StringRef first_token) {
  std::string t(first_token.Data() != nullptr ? first_token.Data() : "", first_token.Size());
  if (!t.empty() && t[0] == '\\') t.erase(0, 1);
  if (!t.empty() && t[0] == '=') return kFormulaField;
  // A keyword's position is its FieldType value, PAGE being 0 and DATE 20, so the order has to
  // follow the enum; an entry added in the middle would shift those after it.
  static const char* const kKeywords[] = {
      "PAGE", "NUMPAGES", "FORMCHECKBOX", "PAGEREF", "IF", "DISPLAYBARCODE", "REF", "MACROBUTTON",
      "ASK", "SET", "HYPERLINK", "FORMDROPDOWN", "TOC", "SECTIONPAGES", "TC", "SEQ",
      "",  // formulas start with "="
      "LISTNUM", "STYLEREF", "EQ", "DATE", "DOCPROPERTY", "SYMBOL", "GOTOBUTTON"};
  const std::string upper = AsciiUpper(t);
  if (upper.empty()) return kUnknownField;
  for (Int32 i = 0; i < static_cast<Int32>(sizeof(kKeywords) / sizeof(kKeywords[0])); ++i)
    if (upper == kKeywords[i]) return static_cast<FieldType>(i);
  return kUnknownField;
}

FieldInstruction ParseFieldInstruction(StringRef code) {
  FieldInstruction f;
  const FieldTokens tk = TokenizeFieldCode(code);
  if (tk.tokens.empty()) return f;
  f.m_name = tk.tokens[0];
  f.m_type = GetFieldType(StringRef(f.m_name));
  // This many arguments are kept apart, and further ones are joined to the last: MACROBUTTON Run
  // Click here now gives Run and "Click here now". The limit is never 0, so back() below has an
  // element to extend.
  const size_t limit = f.m_type == kRefField ? 1 : f.m_type == kMacroButtonField ? 2 : 255;
  const char* s = code.Data();
  std::string pending;
  bool pending_is_format = false;
  size_t last_arg_start = 0;
  size_t last_switch_start = 0;
  for (size_t i = 1; i < tk.tokens.size(); ++i) {
    const std::string& token = tk.tokens[i];
    if (token.size() >= 2 && token[0] == '\\') {
      f.m_switches[token].clear();
      pending = token;
      pending_is_format = token == "\\*";
      // The switch map holds one value per switch, so a second \* overwrites the first. The word
      // list keeps both: PAGE \* roman \* MERGEFORMAT leaves roman and MERGEFORMAT.
      if (pending_is_format) f.m_format_words.emplace_back();
      last_switch_start = tk.spans[i].first;
    } else if (pending.empty()) {
      if (f.m_arguments.size() < limit) {
        f.m_arguments.push_back(token);
        last_arg_start = tk.spans[i].first;
      } else {
        // At the limit the last argument runs on to the end of this token,
        // quotes and spaces included.
        const size_t from = std::max(last_arg_start, last_switch_start);
        if (s != nullptr) f.m_arguments.back().assign(s + from, tk.spans[i].second - from);
      }
    } else {
      f.m_switches[pending] = token;
      if (pending_is_format && !f.m_format_words.empty()) f.m_format_words.back() = token;
    }
    // These words end the wait for a switch value, so a plain token after them is an argument
    // again instead of replacing the value.
    if (token.find("MERGEFORMAT") != std::string::npos || token.find("CHARFORMAT") != std::string::npos) {
      pending.clear();
      pending_is_format = false;
    }
  }
  return f;
}

// Formats date_text, or the current local time when it is empty, by the given picture. The value
// is a day count plus the fraction of the day: 06:00 adds 21600 / 86400.0 = 0.25. Text that does
// not parse gives nullopt, as does a Common::Exception from the formatter.
std::optional<std::string> FormatFieldDate(const std::string& picture, const std::string& date_text) {
  double serial = 0;
  if (!date_text.empty()) {
    const std::optional<Common::DataFormatter::DateTime> d = Common::DataFormatter::ISODateTimeFromString(date_text);
    if (!d) return std::nullopt;
    serial = d->m_day_count + (d->m_hours * 3600 + d->m_minutes * 60 + d->m_seconds) / 86400.0;
  } else {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (localtime_r(&now, &local) == nullptr) return std::nullopt;
    try {
      const Common::DataFormatter::DateTime day(
          Common::CalendarDate{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday});
      serial = day.m_day_count + (local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec) / 86400.0;
    } catch (const Common::Exception&) {
      return std::nullopt;
    }
  }
  try {
    Common::DataFormatter formatter;
    return formatter.Format(serial, 2, picture).m_value;
  } catch (const Common::Exception&) {
    return std::nullopt;
  }
}

// The last recognised word wins, and others such as MERGEFORMAT change nothing. Case matters for
// numerals: Roman gives upper case, roman lower case. The result is 0 when no word matches.
UInt8 FieldNumberFormat(const FieldInstruction& field) {
  UInt8 format = 0;
  for (const std::string& w : field.m_format_words) {
    if (w == "Roman" || w == "ROMAN") format = Layout::UpperRoman;
    else if (w == "roman") format = Layout::LowerRoman;
    else if (w == "ALPHABETIC") format = Layout::UpperLetter;
    else if (w == "alphabetic") format = Layout::LowerLetter;
    else if (AsciiUpper(w) == "ARABIC") format = Layout::Decimal;
  }
  return format;
}

// ---- The converter's field events ----

bool Word2FlowConverter::FieldShowsText() const {
  // Text shows only if each open field is past its separator and none is being replaced; with no
  // open field it shows.
  if (m_field_overflow > 0) return false;
  for (const OpenField& f : m_fields)
    if (!f.in_result || f.replaced) return false;
  return true;
}

void Word2FlowConverter::OnFieldBegin(bool locked) {
  if (m_field_overflow > 0 || m_fields.size() >= static_cast<size_t>(kMaxWordNesting)) {
    if (m_field_overflow == 0) Warn("Fields nested too deeply are skipped");
    ++m_field_overflow;
    return;
  }
  m_fields.emplace_back();
  m_fields.back().locked = locked;
}

void Word2FlowConverter::OnFieldSeparate(Layout::SimpleParagraph&) {
  if (m_field_overflow > 0 || m_fields.empty()) return;
  OpenField& f = m_fields.back();
  f.in_result = true;
  // Only a field whose content reaches the page is computed: one inside
  // another field's code is part of that code.
  bool outer_shown = true;
  for (size_t i = 0; i + 1 < m_fields.size(); ++i)
    if (!m_fields[i].in_result || m_fields[i].replaced) outer_shown = false;
  if (!outer_shown) return;
  f.replaced = ComputesResult(StringRef(f.code), f.locked);
}

void Word2FlowConverter::OnFieldEnd(Layout::SimpleParagraph& para) {
  if (m_field_overflow > 0) {
    --m_field_overflow;
    return;
  }
  if (m_fields.empty()) return;
  // The field leaves the stack before FieldShowsText is asked, so that the answer concerns the
  // enclosing fields alone; its own replaced flag would otherwise hide its result.
  OpenField f = std::move(m_fields.back());
  m_fields.pop_back();
  // Without a separator there is no cached result; a page field still
  // shows its number.
  const bool no_separator = !f.in_result;
  if (!FieldShowsText()) return;
  if ((f.replaced || no_separator) && ComputesResult(StringRef(f.code), f.locked) &&
      EmitFieldResult(para, StringRef(f.code), StringRef(f.cached), f.props))
    return;
  // Nothing was computed after all: the cached result, held back, shows.
  if (f.replaced) EmitText(para, f.props, StringRef(f.cached));
}

// Page numbers and counts are computed even in a locked field, whereas a locked date or time keeps
// its cached text.
bool Word2FlowConverter::ComputesResult(StringRef code, bool locked) {
  const FieldTokens tokens = TokenizeFieldCode(code);
  if (tokens.tokens.empty()) return false;
  switch (GetFieldType(StringRef(tokens.tokens[0]))) {
    case kPageField:
    case kNumPagesField:
    case kSectionPagesField:
      return true;
    case kDateField:
      return !locked;
    default:
      // TIME has no entry of its own in the keyword table.
      return !locked && tokens.tokens[0] == "TIME";
  }
}

// Expects a code that ComputesResult accepted, which is why the default branch can take a type
// other than DATE to be TIME. Returns false, after a warning, only when the date cannot be
// formatted, and OnFieldEnd then falls back on held-back cached text.
bool Word2FlowConverter::EmitFieldResult(Layout::SimpleParagraph& para, StringRef code, StringRef cached,
                                         const FlowRunProperties& props) {
  const FieldInstruction field = ParseFieldInstruction(code);
  Layout::DynamicContentType kind;
  switch (field.m_type) {
    case kPageField: kind = Layout::PageNum; break;
    case kNumPagesField: kind = Layout::TotalNumPages; break;
    case kSectionPagesField: kind = Layout::SectionTotalNumPages; break;
    default: {
      const bool time = field.m_type != kDateField;
      const std::string* picture = field.Switch("\\@");
      const std::optional<std::string> text =
          FormatFieldDate(picture != nullptr ? *picture : std::string(time ? "h:mm AM/PM" : "mm/dd/yyyy"),
                          GetConversionDateText());
      if (!text) {
        Warn("Date is not formatted correctly");
        return false;
      }
      EmitText(para, props, StringRef(*text));
      return true;
    }
  }
  Layout::SimpleDynamicTextRun* run = para.AddDynamicTextRun(kind);
  run->SetNumberFormat(FieldNumberFormat(field));
  if (kind != Layout::PageNum) {
    SetUsesTotalPages();
    // The cached count stands in while the layout does not know the total.
    std::string fallback(cached.Data() != nullptr ? cached.Data() : "", cached.Size());
    // Leading blanks of the cached count are dropped, so " 12" becomes "12".
    size_t start = 0;
    while (start < fallback.size() && IsFieldSpace(fallback[start])) ++start;
    run->SetText(StringRef(fallback.substr(start)));
  }
  return true;
}

}  // namespace OOXML
}  // namespace kyv

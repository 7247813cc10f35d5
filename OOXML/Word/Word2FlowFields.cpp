/*
 * Turns Word field codes into flow-document content: a code is cut into tokens, parsed into a
 * name, arguments and switches, and then computed at once, handed to the layout as a dynamic run
 * or per-page condition, or left at its cached result. Begin, separate and end events drive this
 * over the m_fields stack; the separate event decides whether the cached result is held back, and
 * the end event emits what takes its place. A field inside another's code adds its text, or a
 * placeholder such as {PAGE}, to that outer code. Counters and bookmark values live on between
 * fields, so fields must arrive in document order. Tables of contents are noted on the way and
 * built by a later walk over the body.
 */
#include "OOXML/Word/Word2FlowFields.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <optional>
#include <set>
#include <vector>

#include "Common/DataFormatter/DataFormatter.h"
#include "Common/Exception.h"
#include "Common/Saturate.h"
#include "Common/UString.h"
#include "Layout/FlowDocument/FlowModel.h"
#include "Layout/FlowDocument/ListNumberFormat.h"
#include "Layout/FlowDocument/SimpleFloats.h"
#include "Layout/FlowDocument/iContentHandler.h"
#include "OOXML/DrawingML/DrawingMLShapes.h"
#include "OOXML/Base/OOXMLMathException.h"
#include "XMLParserGen/ParserBranchBase.h"
#include "Layout/FlowDocument/TextUtf8.h"
#include "OOXML/Common/FormulaFields.h"
#include "OOXML/Word/DocxFile.h"
#include "OOXML/Word/FlowRunBuilder.h"
#include "Layout/FlowDocument/StyleManager.h"
#include "OOXML/Options/OfficeToPDFOptions.h"
#include "OOXML/Word/Word2FlowConverter.h"
#include "OPC/CoreProperties.h"
#include "OPC/Package.h"

namespace kyv {
namespace OOXML {

namespace {

// Unlike std::isspace this does not depend on the locale, and it accepts bytes above 0x7F, which
// are negative where char is signed.
bool IsFieldSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// The quote at `i`: its length in bytes and its kind ('"' for the plain and
// typographic double quotes, '\'' for the apostrophe); 0 when none.
size_t QuoteAt(const char* s, size_t n, size_t i, char& kind) {
  if (s[i] == '"' || s[i] == '\'') {
    kind = s[i];
    return 1;
  }
  // The two typographic marks are three bytes long in UTF-8; the test i + 2 < n keeps a sequence
  // cut off at the end of the code from being read past it.
  if (i + 2 < n && static_cast<UChar>(s[i]) == 0xE2 && static_cast<UChar>(s[i + 1]) == 0x80 &&
      (static_cast<UChar>(s[i + 2]) == 0x9C || static_cast<UChar>(s[i + 2]) == 0x9D)) {
    // Both typographic marks report the plain double quote, so a token opened with one kind of
    // double quote may be closed with any other.
    kind = '"';
    return 3;
  }
  return 0;
}

// Folds a to z only, so the bytes of multi-byte UTF-8 characters pass through unchanged. Names
// that serve as map keys therefore match regardless of case for ASCII letters, but not for
// accented ones.
std::string AsciiUpper(const std::string& s) {
  std::string out = s;
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

}  // namespace

// Writes a target id as link text: 12 gives "@12". Ordinary addresses travel in the same
// m_link_target string, and the leading "@" marks the ones that mean a place in this document.
std::string ReferenceKey(Int32 id) {
  std::string key(1, '@');
  key += std::to_string(id);
  return key;
}

// One pass of a small state machine. Each token comes with its byte range in the code, quotes left
// out, so that callers can also take text as written. For IF "a b" x the tokens are IF, a b and x
// with the ranges 0-2, 4-7 and 9-10. A backslash is an ordinary character here; its meaning is
// left to ParseFieldInstruction.
FieldTokens TokenizeFieldCode(StringRef code) {
  // kAfterOpen is the point just behind an opening quote, before it is known whether the token is
  // empty; kAfterClose is the point just behind a closing one, where a new plain token may start
  // without a space between.
  enum State { kStart, kPlain, kAfterOpen, kQuoted, kAfterClose };
  FieldTokens out;
  const char* s = code.Data() != nullptr ? code.Data() : "";
  const size_t n = code.Size();
  State state = kStart;
  char open_kind = 0;
  size_t token_start = 0;
  // Takes the token from token_start to end, so each state change that begins a token must set
  // token_start first.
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
        // A space directly behind an opening quote belongs to the token, so leading blanks inside
        // quotes are kept.
        token_start = i;
        state = kQuoted;
      } else if (state == kAfterClose) {
        state = kStart;
      }
      ++i;
    } else if (qlen > 0) {
      switch (state) {
        case kPlain:
          // A quote ends a plain token even without a space: ab"c d" gives ab and c d. The
          // fall-through then opens the quoted one.
          emit(i);
          [[fallthrough]];
        case kStart:
          open_kind = kind;
          state = kAfterOpen;
          break;
        case kAfterOpen:
          // Two quotes of one kind in a row make an empty token. It must be emitted, since
          // positions count: an IF with an empty true text still has its false text as the sixth
          // token.
          if (kind == open_kind) {
            token_start = i;
            emit(i);
            state = kAfterClose;
          } else {
            // A mark of the other kind is text, so an apostrophe may open a text in double quotes.
            token_start = i;
            state = kQuoted;
          }
          break;
        case kQuoted:
          // Only the kind that opened the token closes it; the other kind stays in the text.
          if (kind == open_kind) {
            emit(i);
            state = kAfterClose;
          }
          break;
        case kAfterClose:
          // A quote directly behind a closing one opens nothing and is passed over.
          break;
      }
      // A typographic mark is stepped over whole; advancing by one byte would leave its last two
      // bytes to start a token of their own.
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
  // A quoted token that is not closed runs to the end of the code.
  if (state == kPlain || state == kQuoted) emit(n);
  // A code that ends just behind an opening quote still gives a last, empty token, with an empty
  // range at the end.
  if (state == kAfterOpen) {
    token_start = n;
    emit(n);
  }
  // NestedFieldText asks this of the unfinished outer code: text added within an open quote needs
  // no quotes of its own, and adding them would close the outer one.
  out.inside_quotes = state == kQuoted || state == kAfterOpen;
  return out;
}

// The position of the keyword in the table is the value of the enumerator, so table and enum must
// change together. One leading backslash is dropped, and a leading "=" decides before the lookup,
// so =SUM(A1) is a formula although its first token is no keyword.
FieldType GetFieldType(StringRef first_token) {
  std::string t(first_token.Data() != nullptr ? first_token.Data() : "", first_token.Size());
  if (!t.empty() && t[0] == '\\') t.erase(0, 1);
  if (!t.empty() && t[0] == '=') return kFormulaField;
  static const char* const kKeywords[] = {
      "PAGE", "NUMPAGES", "FORMCHECKBOX", "PAGEREF", "IF", "DISPLAYBARCODE", "REF", "MACROBUTTON",
      "ASK", "SET", "HYPERLINK", "FORMDROPDOWN", "TOC", "SECTIONPAGES", "TC", "SEQ",
      "",  // formulas start with "="
      "LISTNUM", "STYLEREF", "EQ", "DATE", "DOCPROPERTY", "SYMBOL", "GOTOBUTTON"};
  const std::string upper = AsciiUpper(t);
  // Empty text has to leave here, or it would match the empty entry that holds the formula's place
  // in the table.
  if (upper.empty()) return kUnknownField;
  for (Int32 i = 0; i < static_cast<Int32>(sizeof(kKeywords) / sizeof(kKeywords[0])); ++i)
    if (upper == kKeywords[i]) return static_cast<FieldType>(i);
  return kUnknownField;
}

FieldInstruction ParseFieldInstruction(StringRef code) { return ParseFieldInstruction(code, TokenizeFieldCode(code)); }

// The tokens must come from this same code, as their ranges index into it. The first token is the
// name; a token of two bytes or more that begins with a backslash opens a switch, and what follows
// belongs to that switch until the next one. SEQ Fig \* ARABIC \r 3 gives the argument Fig and the
// switches \* with ARABIC and \r with 3.
FieldInstruction ParseFieldInstruction(StringRef code, const FieldTokens& tk) {
  FieldInstruction f;
  if (tk.tokens.empty()) return f;
  f.m_name = tk.tokens[0];
  f.m_type = GetFieldType(StringRef(f.m_name));
  // REF takes one argument and MACROBUTTON two; further words join the last argument instead of
  // counting as new ones.
  const size_t limit = f.m_type == kRefField ? 1 : f.m_type == kMacroButtonField ? 2 : 255;
  const char* s = code.Data();
  std::string pending;
  bool pending_is_format = false;
  size_t last_arg_start = 0;
  size_t last_switch_start = 0;
  for (size_t i = 1; i < tk.tokens.size(); ++i) {
    const std::string& token = tk.tokens[i];
    if (token.size() >= 2 && token[0] == '\\') {
      // Entered with an empty value at once, so that a switch without a value, such as \h, is
      // still found. A switch given twice loses its first value.
      f.m_switches[token].clear();
      pending = token;
      pending_is_format = token == "\\*";
      // Each \* gets its own slot here, while the switch map keeps just the last one. With \*
      // roman \* MERGEFORMAT the word roman survives only in this list, which is where
      // FieldNumberFormat reads it.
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
        // Taken from the code by range rather than joined from tokens: REF a b has the single
        // argument "a b", with the spacing of the source. Starting at the later of the two
        // positions keeps the text from reaching back over a switch.
        if (s != nullptr) f.m_arguments.back().assign(s + from, tk.spans[i].second - from);
      }
    } else {
      // The switch stays open, so of several tokens after it the last one is its value.
      f.m_switches[pending] = token;
      if (pending_is_format && !f.m_format_words.empty()) f.m_format_words.back() = token;
    }
    // These two words end the switch, so a token behind them counts as an argument again.
    if (token.find("MERGEFORMAT") != std::string::npos || token.find("CHARFORMAT") != std::string::npos) {
      pending.clear();
      pending_is_format = false;
    }
  }
  return f;
}

// Formats a date text, or the local clock when that text is empty, by a picture such as
// mm/dd/yyyy. Returns nothing when the text is no ISO date or the picture cannot be used; the
// cached result of the field is then what shows.
std::optional<std::string> FormatFieldDate(const std::string& picture, const std::string& date_text) {
  double serial = 0;
  if (!date_text.empty()) {
    const std::optional<Common::DataFormatter::DateTime> d = Common::DataFormatter::ISODateTimeFromString(date_text);
    if (!d) return std::nullopt;
    // The whole part counts days and the fraction is the time of day: 18:00:00 adds 64800 / 86400
    // = 0.75.
    serial = d->m_day_count + (d->m_hours * 3600 + d->m_minutes * 60 + d->m_seconds) / 86400.0;
  } else {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (localtime_r(&now, &local) == nullptr) return std::nullopt;
    try {
      // tm counts years from 1900 and months from 0, so June 2024 arrives as 124 and 5.
      const Common::DataFormatter::DateTime day(
          Common::CalendarDate{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday});
      serial = day.m_day_count + (local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec) / 86400.0;
    } catch (const Common::Exception&) {
      return std::nullopt;
    }
  }
  // An exception from the formatter becomes an empty result here, so one bad picture does not stop
  // the conversion.
  try {
    Common::DataFormatter formatter;
    return formatter.Format(serial, 2, picture).m_value;
  } catch (const Common::Exception&) {
    return std::nullopt;
  }
}

// The last word that names a number format wins, and words such as MERGEFORMAT leave the choice
// alone. 0 means that none was named. For Roman and alphabetic numbers the case of the word picks
// the case of the number, so these words are compared exactly; ARABIC is accepted in any case.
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

// Lower-cases a style name and puts the English word for a localised first word: "Titre 1" gives
// "heading 1". A first word in none of the lists stays as it is, folded, so English names pass
// through.
std::string NormaliseHeadingStyleName(const std::string& name) {
  const std::string folded = UString(name, TextEncoding::kUTF8).ToLower().ConvertToUtf8();
  const size_t space = folded.find(' ');
  const std::string first = folded.substr(0, space);
  const std::string rest = space == std::string::npos ? std::string() : folded.substr(space + 1);
  // The entries are compared with the folded word, so a new one must be given in lower case. A
  // literal is split where a hex escape is followed by a letter from a to f, because the escape
  // would otherwise take that letter as a further digit.
  static const std::vector<std::string> kHeading = {
      "t\xC3\xADtulo", "titre", "\xC3\xBC" "berschrift", "titolo", "\xD0\xB7\xD0\xB0\xD0\xB3\xD0\xBE\xD0\xBB\xD0\xBE\xD0\xB2\xD0\xBE\xD0\xBA",
      "\xE6\xA0\x87\xE9\xA2\x98", "\xE6\xA8\x99\xE9\xA1\x8C", "\xE8\xA6\x8B\xE5\x87\xBA\xE3\x81\x97",
      "\xD8\xA7\xD9\x84\xD8\xB9\xD9\x86\xD9\x88\xD8\xA7\xD9\x86", "kop", "\xD7\x9B\xD7\x95\xD7\xAA\xD7\xA8\xD7\xAA"};
  static const std::vector<std::string> kTitle = {
      "t\xC3\xADtulo", "titre", "titel", "titolo", "\xD0\xBD\xD0\xB0\xD0\xB7\xD0\xB2\xD0\xB0\xD0\xBD\xD0\xB8\xD0\xB5",
      "\xE6\xB8\xB8\xE6\x88\x8F", "\xE6\xA8\x99\xE9\xA1\x8C", "\xD8\xA7\xD9\x84\xD8\xB9\xD9\x86\xD9\x88\xD8\xA7\xD9\x86",
      "\xD0\xBD\xD0\xB0\xD0\xB7\xD0\xB2\xD0\xB0"};
  static const std::vector<std::string> kSubtitle = {
      "subt\xC3\xADtulo", "sous-titre", "untertitel", "sottotitolo",
      "\xD0\xBF\xD0\xBE\xD0\xB4\xD0\xB7\xD0\xB0\xD0\xB3\xD0\xBE\xD0\xBB\xD0\xBE\xD0\xB2\xD0\xBE\xD0\xBA",
      "\xE5\x89\xAF\xE6\xA0\x87\xE9\xA2\x98", "\xE5\x89\xAF\xE6\xA8\x99\xE9\xA1\x8C", "\xE5\x89\xAF\xE9\xA1\x8C",
      "ondertitel", "\xD0\xBF\xD1\x96\xD0\xB4\xD0\xB7\xD0\xB0\xD0\xB3\xD0\xBE\xD0\xBB\xD0\xBE\xD0\xB2\xD0\xBE\xD0\xBA"};
  std::string word = first;
  // The order decides for words in more than one list: titre and titolo stand in the first two,
  // and are read as headings.
  for (const auto& [set, replacement] : {std::pair{&kHeading, "heading"}, std::pair{&kTitle, "title"},
                                         std::pair{&kSubtitle, "subtitle"}}) {
    if (std::find(set->begin(), set->end(), first) != set->end()) {
      word = replacement;
      break;
    }
  }
  return rest.empty() ? word : word + " " + rest;
}

// ---- Page placeholders and per-page conditions ----

namespace {

// Reads a whole decimal number with blanks around it allowed. On failure out keeps its value,
// which ResolvePagePlaceholder relies on when it sets its own substitute.
bool ParseInt(const std::string& text, Int32& out) {
  size_t i = 0;
  while (i < text.size() && IsFieldSpace(text[i])) ++i;
  size_t end = text.size();
  while (end > i && IsFieldSpace(text[end - 1])) --end;
  // Eleven characters are enough for -2147483648, and such a short text cannot overflow long long;
  // the range test below then works on the true value.
  if (i == end || end - i > 11) return false;
  char* stop = nullptr;
  const std::string digits = text.substr(i, end - i);
  const long long v = std::strtoll(digits.c_str(), &stop, 10);
  if (stop == nullptr || *stop != 0 || v < INT32_MIN || v > INT32_MAX) return false;
  out = static_cast<Int32>(v);
  return true;
}

// With position 0 rfind can match at the start only, so the rest of the text is not searched.
bool StartsWithText(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

}  // namespace

// Gives the number an operand stands for on this page: the live value of a placeholder, or the
// value of a plain integer. Returns false for other text, and EvaluateOnPage then compares the
// operands as strings.
bool ResolvePagePlaceholder(StringRef text_ref, const Layout::ConditionPage& page, Int32& number) {
  const std::string text = text_ref.ToStdString();
  if (text == "{PAGE}") {
    number = page.page_number;
    return true;
  }
  // prefix is the length of the placeholder in bytes; a cached count may follow it. A known value
  // of 0 or less means that the layout has not counted yet, so {NUMPAGES}12 gives 12 until it has.
  const auto count = [&](size_t prefix, Int32 known) {
    if (known > 0) {
      number = known;
      return true;
    }
    // With no cached count either, the largest Int32 stands in: a test whether the page equals the
    // total then fails, and a test whether it is below the total holds.
    if (!ParseInt(text.substr(prefix), number)) number = 2147483647;
    return true;
  };
  if (StartsWithText(text, "{NUMPAGES}")) return count(10, page.total_pages);
  if (StartsWithText(text, "{SECTIONPAGES}")) return count(14, page.section_pages);
  // The text behind this placeholder is the target id, a form feed and the cached page:
  // {PAGEREF}7\f3 is target 7, last seen on page 3.
  if (StartsWithText(text, "{PAGEREF}")) {
    const std::string rest = text.substr(9);
    const size_t ff = rest.find('\f');
    Int32 id = 0;
    // The page found by the layout comes first. The map may be null, or may lack the target while
    // its page is still unknown.
    if (ParseInt(rest.substr(0, ff), id) && page.reference_pages != nullptr) {
      auto it = page.reference_pages->find(id);
      if (it != page.reference_pages->end()) {
        number = it->second;
        return true;
      }
    }
    // Without a usable cached page the operand is no number, and the caller falls back to
    // comparing text.
    return ff != std::string::npos && ParseInt(rest.substr(ff + 1), number);
  }
  return ParseInt(text, number);
}

// EvaluateOnPage answers false for any other operator, so PerPageCondition and DecidesIfNow ask
// here before they take on an IF.
bool IfConditionCallback::KnownOperator(const std::string& op) {
  return op == "=" || op == "<>" || op == "<" || op == ">" || op == "<=" || op == ">=";
}

// Both sides must be numbers for a numeric comparison: 10 is greater than 9, but "10" against "9a"
// is compared as text and comes out smaller.
bool IfConditionCallback::EvaluateOnPage(const Layout::ConditionPage& page) const {
  Int32 a = 0, b = 0;
  int order = 0;
  if (ResolvePagePlaceholder(StringRef(m_left), page, a) && ResolvePagePlaceholder(StringRef(m_right), page, b)) {
    order = a < b ? -1 : a > b ? 1 : 0;
  } else {
    // Byte order, so the comparison of text is case-sensitive.
    const int c = m_left.compare(m_right);
    order = c < 0 ? -1 : c > 0 ? 1 : 0;
  }
  if (m_op == "=") return order == 0;
  if (m_op == "<>") return order != 0;
  if (m_op == "<") return order < 0;
  if (m_op == ">") return order > 0;
  if (m_op == "<=") return order <= 0;
  if (m_op == ">=") return order >= 0;
  return false;
}

// ---- The converter's field events ----

Int32 Word2FlowConverter::GetReferenceTarget(const std::string& name) {
  // Whoever names a bookmark first creates its id, be it a link or the bookmark itself, and later
  // mentions find the same id. This is what lets a link precede its bookmark.
  const std::string key = AsciiUpper(name);
  auto it = m_reference_targets.find(key);
  if (it != m_reference_targets.end()) return it->second;
  const Int32 id = m_flowdoc->NewReferenceTarget();
  m_reference_targets.emplace(key, id);
  // A write-back names the bookmark again in links it writes anew.
  m_linkback->NoteAnchor(id, name);
  return id;
}

// Ties a bookmark to the paragraph it stands in. A name that was already used by a link or page
// reference gets the id handed out then.
void Word2FlowConverter::AttachBookmark(const XML::ParserBranchBase& bookmark, Layout::SimpleParagraph& para) {
  const std::optional<std::string> name = AttributeText(&bookmark, "name");
  // The authoring program's last-edit mark is no target.
  if (!name || name->empty() || *name == "_GoBack") return;
  const Int32 id = GetReferenceTarget(*name);
  para.AddReferenceTarget(id);
  // Records that the bookmark itself has been met, not just mentioned. EmitFieldResult reads this
  // to choose between "above" and "below".
  m_placed_targets.insert(id);
}

// Text reaches the page only if each open field is in its result part and none of them has its
// cached result held back. With no field open the answer is true.
bool Word2FlowConverter::FieldShowsText() const {
  if (m_field_overflow > 0) return false;
  for (const FlowFieldState& f : m_fields)
    if (!f.in_result || f.replaced) return false;
  return true;
}

namespace {

// A page field nested in a code stands there as its placeholder.
bool HasPagePlaceholder(const std::string& code) {
  for (const char* p : {"{PAGE}", "{NUMPAGES}", "{SECTIONPAGES}", "{PAGEREF}"})
    if (code.find(p) != std::string::npos) return true;
  return false;
}

bool IsFormula(const FieldTokens& tokens) {
  return !tokens.tokens.empty() && GetFieldType(StringRef(tokens.tokens[0])) == kFormulaField;
}

}  // namespace

void Word2FlowConverter::OnFieldBegin(bool locked, const XML::ParserBranchBase* form_data) {
  // Past the nesting limit begins are merely counted, and OnFieldEnd counts them down again.
  // Without the count the end of a skipped field would close one that is still on the stack.
  if (m_field_overflow > 0 || m_fields.size() >= static_cast<size_t>(kMaxWordNesting)) {
    if (m_field_overflow == 0) Warn("Fields nested too deeply are skipped");
    ++m_field_overflow;
    return;
  }
  // Marks the outer field, not the new one: its code will hold text computed from an inner field,
  // so it may differ from the code that its cached result was made from.
  if (!m_fields.empty() && !m_fields.back().in_result) m_fields.back().nested_in_code = true;
  m_fields.emplace_back();
  m_fields.back().locked = locked;
  // Kept as a bare pointer and read in OnFieldEnd, so the parsed form data must live until the
  // field closes.
  m_fields.back().form_data = form_data;
}

// Runs after the code is complete and before the cached result arrives. That is the last moment to
// hold the result back, to list the field as a table to rebuild, or to turn the result into the
// text of a link.
void Word2FlowConverter::OnFieldSeparate(Layout::SimpleParagraph& para) {
  if (m_field_overflow > 0 || m_fields.empty()) return;
  FlowFieldState& f = m_fields.back();
  // Set before the return below, so that a field beginning in this result is not taken for a part
  // of the code, even when the result itself is not shown.
  f.in_result = true;
  // Only a field whose content reaches the page is computed: one inside
  // another field's code is part of that code.
  bool outer_shown = true;
  for (size_t i = 0; i + 1 < m_fields.size(); ++i)
    if (!m_fields[i].in_result || m_fields[i].replaced) outer_shown = false;
  if (!outer_shown) return;
  // Fields nested in the code added their computed text to it; only page
  // numbers, which the layout learns, keep the field at its cached result,
  // unless it is a formula, which the layout computes on each page.
  const FieldTokens tokens = TokenizeFieldCode(StringRef(f.code));
  const bool code_known = !f.nested_in_code || !HasPagePlaceholder(f.code) || IsFormula(tokens);
  // OnFieldEnd applies the same tests again to choose what to emit, so a change here needs one
  // there. Where nothing can be computed in the end, the held-back text is still shown.
  f.replaced = (code_known && ComputesResult(tokens, f.locked)) || PerPageCondition(tokens) != nullptr ||
               (f.nested_in_code && DecidesIfNow(tokens));
  // Each rebuilt table may list every heading: a document of many tables
  // keeps the cached ones past the first few.
  if (!f.nested_in_code && !f.replaced && !m_toc_open && m_tocs.size() < kMaxRebuiltTables &&
      UpdatesTableOfContents() && InMainStory()) {
    if (!tokens.tokens.empty() && GetFieldType(StringRef(tokens.tokens[0])) == kTocField) {
      f.replaced = true;
      f.rebuilt_toc = true;
      // While this is set, a table of contents inside the result of this one is not listed for
      // rebuilding a second time. OnFieldEnd clears it.
      m_toc_open = true;
      // The paragraph in which the field begins is remembered as the place where the new table
      // goes in.
      m_tocs.push_back(TocToRebuild{f.code, &para, {}});
      SetUsesTotalPages();
    }
  }
  if (!f.nested_in_code && !f.replaced) {
    const FieldInstruction field = ParseFieldInstruction(StringRef(f.code), tokens);
    const std::string* location = field.Switch("\\l");
    const bool has_location = location != nullptr && !location->empty();
    std::string target;
    // An address and a \l location are joined: HYPERLINK "page.html" \l "part" leads to
    // page.html#part. With \l alone the link stays within the document.
    if (field.m_type == kHyperlinkField && field.m_arguments.size() == 1 && !field.m_arguments[0].empty()) {
      target = field.m_arguments[0];
      if (has_location) target += "#" + *location;
    } else if (field.m_type == kHyperlinkField && has_location) {
      // A link within the document leads to its bookmark.
      target = ReferenceKey(GetReferenceTarget(*location));
    } else if (field.m_type == kRefField && field.m_arguments.size() == 1 && !field.m_arguments[0].empty()) {
      target = ReferenceKey(GetReferenceTarget(field.m_arguments[0]));
    }
    if (!target.empty()) {
      // The cached result becomes the link's text.
      f.saved_link = m_link_target;
      f.link_set = true;
      m_link_target = target;
    }
  }
}

// Closes the innermost field. Its outcome is one of four: text for the code of the outer field,
// freshly computed content, the cached result that was held back, or nothing because the cached
// result has already been shown.
void Word2FlowConverter::OnFieldEnd(Layout::SimpleParagraph& para) {
  if (m_field_overflow > 0) {
    --m_field_overflow;
    return;
  }
  if (m_fields.empty()) return;
  // Popped before anything else, so that m_fields.back() is the outer field from here on.
  // FieldShowsText and NestedFieldText count on that.
  FlowFieldState f = std::move(m_fields.back());
  m_fields.pop_back();
  // Done ahead of the other returns, so the link ends with its field whichever way the method is
  // left.
  if (f.link_set) m_link_target = f.saved_link;
  if (f.rebuilt_toc) {
    m_toc_open = false;
    return;
  }
  // Without a separator there is no cached result; a page field still
  // shows its number.
  const bool no_separator = !f.in_result;
  if (!m_fields.empty() && !m_fields.back().in_result) {
    // A field in another's code is part of that code: page fields as
    // placeholders the layout resolves, the others as their cached result.
    std::string& outer = m_fields.back().code;
    // The code of the outer field is cut off at kMaxFieldCode; without the cap, nested fields
    // could make it grow with each level.
    if (outer.size() < kMaxFieldCode) outer.append(NestedFieldText(f.code, f.cached), 0, kMaxFieldCode - outer.size());
    return;
  }
  // Inside a field that is replaced itself nothing may be emitted, and no counter may move.
  if (!FieldShowsText()) return;
  // Stands before the next return because TC fields often have no separator, and because a SEQ
  // field whose cached number was shown still marks a caption.
  if (!f.nested_in_code && UpdatesTableOfContents() && InMainStory()) RecordTocEntry(para, f.code);
  // The cached result has already gone to the page as ordinary text. A field without a separator
  // has none and goes on to be computed.
  if (!f.replaced && !no_separator) return;
  const FieldTokens tokens = TokenizeFieldCode(StringRef(f.code));
  if (std::shared_ptr<IfConditionCallback> condition = PerPageCondition(tokens)) {
    EmitPageCondition(para, tokens, std::move(condition), f.props);
    return;
  }
  // An IF is decided anew only when fields nested in its code have supplied text; one whose code
  // stands as it was written keeps its saved result.
  if (f.nested_in_code && DecidesIfNow(tokens)) {
    // The constructor takes the operator first, then the operands. For IF 3 > 2 yes no the
    // operator is tokens[2], the operands are tokens[1] and tokens[3], and the texts are tokens[4]
    // and tokens[5].
    const bool holds = IfConditionCallback(tokens.tokens[2], tokens.tokens[1], tokens.tokens[3]).Evaluate();
    // A sixth token that is a switch is no false text.
    const bool has_false = tokens.tokens.size() >= 6 && !(tokens.tokens[5].size() >= 2 && tokens.tokens[5][0] == '\\');
    // If the condition fails and there is no false text, nothing is emitted, not even the cached
    // result.
    if (holds) EmitBranchText(para, tokens.tokens[4], f.props);
    else if (has_false) EmitBranchText(para, tokens.tokens[5], f.props);
    return;
  }
  const bool code_known = !f.nested_in_code || !HasPagePlaceholder(f.code) || IsFormula(tokens);
  if (code_known && ComputesResult(tokens, f.locked)) {
    const FieldInstruction field = ParseFieldInstruction(StringRef(f.code), tokens);
    // Both methods return false when they have nothing to offer. A drop-down without its list
    // passes through the two of them and ends at the cached result below.
    if (EmitFormField(para, field, f.code, tokens, f.props, f.form_data)) return;
    if (EmitFieldResult(para, field, tokens, StringRef(f.code), StringRef(f.cached), f.props)) return;
  }
  // Nothing was computed after all: the cached result, held back, shows.
  if (f.replaced) EmitText(para, f.props, StringRef(f.cached));
}

// Gives the text that a finished inner field adds to the code around it. It has to run after the
// inner field is popped, as it looks at m_fields.back() for an open quote. A PAGE field outside
// quotes becomes "{PAGE}" with the quotes, inside them just {PAGE}.
std::string Word2FlowConverter::NestedFieldText(const std::string& code, const std::string& cached) {
  const FieldTokens tokens = TokenizeFieldCode(StringRef(code));
  const FieldInstruction field = ParseFieldInstruction(StringRef(code), tokens);
  std::string trimmed = cached;
  // For a text of blanks alone find_first_not_of gives npos; the minimum turns that into the full
  // length, and all of it goes.
  trimmed.erase(0, std::min(trimmed.size(), trimmed.find_first_not_of(" \t\n\v\f\r")));
  std::string text;
  switch (field.m_type) {
    case kPageField: text = "{PAGE}"; break;
    case kNumPagesField: text = "{NUMPAGES}" + trimmed; break;
    case kSectionPagesField: text = "{SECTIONPAGES}" + trimmed; break;
    case kPageRefField:
      if (field.m_arguments.empty()) return cached;
      // With target 7 and the cached page 3 this is {PAGEREF}7\f3, the form that
      // ResolvePagePlaceholder and EmitBranchText take apart. The form feed separates two numbers
      // that would otherwise run together.
      text = "{PAGEREF}" + std::to_string(GetReferenceTarget(field.m_arguments[0])) + "\f" + trimmed;
      break;
    default: {
      // A field computed now adds its text; the others their cached result.
      if (!ComputesResult(tokens, false)) return cached;
      std::optional<std::string> computed = ComputedFieldText(field, code);
      if (!computed) return cached;
      // A text without blanks and quotes is already a single token and can stand bare.
      if (computed->empty() || computed->find_first_of(" \t\"") == std::string::npos) return *computed;
      // Quoted, so that it stays one token of the code around it.
      std::string quoted;
      // A double quote within the value would end the token early, so it becomes an apostrophe.
      for (char ch : *computed) quoted += ch == '"' ? '\'' : ch;
      return TokenizeFieldCode(StringRef(m_fields.back().code)).inside_quotes ? quoted : "\"" + quoted + "\"";
    }
  }
  // The condition or branch asks what only counting passes learn.
  if (field.m_type != kPageField) SetUsesTotalPages();
  // Quoted, so that the placeholder stays one token of the code around it.
  const std::string& outer = m_fields.back().code;
  return TokenizeFieldCode(StringRef(outer)).inside_quotes ? text : "\"" + text + "\"";
}

// Returns the condition for the layout to test on each page, or null if this is no such field. In
// a header or footer an IF with a known operator waits for the page even without page numbers in
// it.
std::shared_ptr<IfConditionCallback> Word2FlowConverter::PerPageCondition(const FieldTokens& tokens) const {
  // IF, left, operator, right and the true text at least.
  if (tokens.tokens.size() < 5 || GetFieldType(StringRef(tokens.tokens[0])) != kIfField) return nullptr;
  if (!IfConditionCallback::KnownOperator(tokens.tokens[2])) return nullptr;
  // In the body only a condition on page numbers waits for the page.
  if (!m_shared_ctx.m_in_header_footer && !HasPagePlaceholder(tokens.tokens[1]) && !HasPagePlaceholder(tokens.tokens[3]))
    return nullptr;
  return std::make_shared<IfConditionCallback>(tokens.tokens[2], tokens.tokens[1], tokens.tokens[3]);
}

// Covers the IF fields of the body that PerPageCondition turns down because their operands hold no
// page number. The two therefore do not both accept one field.
bool Word2FlowConverter::DecidesIfNow(const FieldTokens& tokens) const {
  if (m_shared_ctx.m_in_header_footer) return false;
  if (tokens.tokens.size() < 5 || GetFieldType(StringRef(tokens.tokens[0])) != kIfField) return false;
  // Text compared with wildcards keeps the saved result.
  return IfConditionCallback::KnownOperator(tokens.tokens[2]) && !HasPagePlaceholder(tokens.tokens[1]) &&
         !HasPagePlaceholder(tokens.tokens[3]) && tokens.tokens[3].find_first_of("*?") == std::string::npos;
}

// Each round emits the text up to the nearest placeholder and then a run for the placeholder
// itself. The text {PAGE} of {NUMPAGES}12 gives a page run, the text " of " and a run for the
// total that shows 12 until the total is known.
void Word2FlowConverter::EmitBranchText(Layout::SimpleParagraph& para, const std::string& text,
                                        const FlowRunProperties& props) {
  // Page fields nested in a branch came in as placeholders: they become
  // page-number runs again.
  static const std::pair<const char*, Layout::DynamicContentType> kPlaceholders[] = {
      {"{PAGE}", Layout::PageNum},
      {"{NUMPAGES}", Layout::TotalNumPages},
      {"{SECTIONPAGES}", Layout::SectionTotalNumPages},
      {"{PAGEREF}", Layout::ReferencePageNum}};
  size_t from = 0;
  while (from < text.size()) {
    size_t at = std::string::npos;
    const std::pair<const char*, Layout::DynamicContentType>* found = nullptr;
    for (const auto& p : kPlaceholders) {
      const size_t i = text.find(p.first, from);
      // The earliest match wins, whatever its place in the table. The closing brace belongs to
      // each key, so {PAGE} is not found within {PAGEREF}.
      if (i != std::string::npos && (at == std::string::npos || i < at)) {
        at = i;
        found = &p;
      }
    }
    if (found == nullptr) {
      EmitText(para, props, StringRef(text.substr(from)));
      return;
    }
    if (at > from) EmitText(para, props, StringRef(text.substr(from, at - from)));
    size_t end = at + std::strlen(found->first);
    std::string key;
    if (found->second == Layout::ReferencePageNum) {
      const size_t id_end = text.find_first_not_of("0123456789", end);
      // The digits behind {PAGEREF} are the target id. They are rebuilt as a key such as "@7", in
      // the form ReferenceKey writes, and the form feed behind them is skipped.
      key = "@" + text.substr(end, (id_end == std::string::npos ? text.size() : id_end) - end);
      end = id_end == std::string::npos ? text.size() : id_end;
      if (end < text.size() && text[end] == '\f') ++end;
    }
    // The cached number that follows stands in while the layout does not
    // know the value.
    const size_t digits_end = found->second == Layout::PageNum ? end : text.find_first_not_of("0123456789", end);
    const std::string fallback = text.substr(end, (digits_end == std::string::npos ? text.size() : digits_end) - end);
    Layout::SimpleDynamicTextRun* run = para.AddDynamicTextRun(found->second);
    Layout::StyleRef<Layout::iTextStyle> style =
        m_flowdoc->GetStyleManager().CreateTextStyle(*static_cast<const Layout::iTextStyle*>(para.GetParagraphStyle()));
    // Applied to a style newly made from the paragraph's, so the look of the field does not spread
    // to the paragraph.
    FlowRunBuilder::ApplyToStyle(props, *style.Resolve(), StringRef("1"));
    run->GetTextStyleRef() = style;
    run->SetText(StringRef(fallback));
    if (!key.empty()) run->SetLinkTarget(StringRef(key));
    // The methods here clear m_last_run whenever they add a run, a marker or a drawing to the
    // paragraph themselves; code that adds another kind of content has to do the same.
    m_last_run = nullptr;
    from = digits_end == std::string::npos ? text.size() : digits_end;
  }
}

// Puts both texts into the paragraph and lets the layout choose between them page by page. A
// header that repeats on many pages can show a different text on each.
void Word2FlowConverter::EmitPageCondition(Layout::SimpleParagraph& para, const FieldTokens& tokens,
                                           std::shared_ptr<IfConditionCallback> condition,
                                           const FlowRunProperties& props) {
  // Marker 0 opens the choice and carries the condition, marker 1 starts the text for a false
  // condition, and marker 2 closes it. The closing marker is added even without a false text.
  para.AddConditionMarker(0, std::move(condition));
  m_last_run = nullptr;
  EmitBranchText(para, tokens.tokens[4], props);
  // A sixth token that is a switch is no false text.
  if (tokens.tokens.size() >= 6 && !(tokens.tokens[5].size() >= 2 && tokens.tokens[5][0] == '\\')) {
    para.AddConditionMarker(1, nullptr);
    m_last_run = nullptr;
    EmitBranchText(para, tokens.tokens[5], props);
  }
  para.AddConditionMarker(2, nullptr);
  m_last_run = nullptr;
}

// Answers from the code alone, because OnFieldSeparate asks before the cached result has been
// read. True is no promise: EmitFieldResult may still decline, as it does for STYLEREF outside
// headers and footers, and the cached text then shows. The lock is honoured just by the cases that
// test it; page numbers are renewed regardless.
bool Word2FlowConverter::ComputesResult(const FieldTokens& tokens, bool locked) const {
  if (tokens.tokens.empty()) return false;
  switch (GetFieldType(StringRef(tokens.tokens[0]))) {
    case kPageField:
    case kNumPagesField:
    case kSectionPagesField:
    case kStyleRefField:
      return true;
    case kPageRefField:
      // Without a bookmark name the cached result stays.
      return tokens.tokens.size() >= 2 && !tokens.tokens[1].empty();
    case kFormCheckboxField:
    case kFormDropdownField:
    case kMacroButtonField:
    case kGoToButtonField:
    case kDisplayBarcodeField:
    case kEqField:
      return true;
    case kAskField:
    case kSetField:
      // They show nothing, whatever result was saved.
      return true;
    case kRefField:
      // True only if a SET or ASK before this point gave the bookmark a value. Other REF fields
      // keep their cached text, which OnFieldSeparate may turn into a link.
      return tokens.tokens.size() >= 2 && m_bookmark_values.count(AsciiUpper(tokens.tokens[1])) != 0;
    case kDateField:
    case kSeqField:
    case kFormulaField:
    case kDocPropertyField:
    case kSymbolField:
    case kListNumField:
      return !locked;
    default: {
      // TIME and the core-property keywords have no entry of their own in
      // the keyword table.
      const std::string upper = AsciiUpper(tokens.tokens[0]);
      return !locked && (upper == "TIME" || upper == "AUTHOR" || upper == "TITLE" || upper == "SUBJECT");
    }
  }
}

namespace {

// A core property by the names fields use; empty when unknown or unset.
std::string CorePropertyValue(OfficeFileBase& file, const std::string& name) {
  OPC::Package* package = file.GetPackage();
  OPC::CoreProperties* core = package != nullptr ? package->GetCoreProperties() : nullptr;
  if (core == nullptr) return std::string();
  const std::string upper = AsciiUpper(name);
  if (upper == "AUTHOR" || upper == "CREATOR") return core->GetCreator().ToStdString();
  if (upper == "TITLE") return core->GetTitle().ToStdString();
  if (upper == "SUBJECT") return core->GetSubject().ToStdString();
  // This line and the name CREATOR are reached through DOCPROPERTY; ComputesResult does not accept
  // them as field names of their own.
  if (upper == "COMMENTS" || upper == "DESCRIPTION") return core->GetDescription().ToStdString();
  return std::string();
}

// A decimal or "0x" hexadecimal character code; 0 when the text is none.
UInt32 SymbolCode(const std::string& text) {
  // 65 and 0x41 both give 65. The prefix is stepped over by hand, and the base is chosen to match.
  if (text.empty() || text.size() > 12) return 0;
  char* end = nullptr;
  const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  const unsigned long v = std::strtoul(text.c_str() + (hex ? 2 : 0), &end, hex ? 16 : 10);
  // Surrogates and values above 0x10FFFF have no UTF-8 form, so they count as no code, just like
  // text with anything left over behind the number.
  if (end == nullptr || *end != 0 || v == 0 || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return 0;
  return static_cast<UInt32>(v);
}

}  // namespace

std::shared_ptr<FormulaBookmarkNumbers> Word2FlowConverter::NewBookmarkNumbers() {
  return std::make_shared<FormulaBookmarkNumbers>();
}

// The result has three meanings: text to show, an empty text for a field that was computed and
// shows nothing, and no value for "keep the cached result". The call also moves counters and
// stores bookmark values, so it must run once for each field.
std::optional<std::string> Word2FlowConverter::ComputedFieldText(const FieldInstruction& field, const std::string& code) {
  const std::string upper = AsciiUpper(field.m_name);
  switch (field.m_type) {
    case kSeqField: {
      if (field.m_arguments.empty()) return std::nullopt;
      // A name met for the first time starts at 0, so its first field shows 1. Names are folded,
      // so Figure and FIGURE share one counter.
      Int32& counter = m_sequence_counters[AsciiUpper(field.m_arguments[0])];
      if (const std::string* reset = field.Switch("\\r"); reset != nullptr && !reset->empty()) {
        // The value of \r must be a number as a whole. With \r 5 this field is 5, and the next one
        // without switches 6.
        char* end = nullptr;
        const long v = std::strtol(reset->c_str(), &end, 10);
        if (end == nullptr || *end != 0) return std::nullopt;
        counter = static_cast<Int32>(std::clamp<long>(v, -1000000000L, 1000000000L));
      } else if (field.Switch("\\c") == nullptr && counter < 1000000000) {
        // \c repeats the current number, so it does not reach this line. The limit of 1000000000
        // keeps the increment clear of overflow.
        ++counter;
      }
      // A hidden number has been counted all the same, so the test comes after the counter has
      // moved.
      if (field.Switch("\\h") != nullptr) return std::string();
      const UInt8 format = FieldNumberFormat(field);
      return Layout::FormatListNumber(counter, format != 0 ? format : 1, StringRef());
    }
    case kFormulaField: {
      size_t at = code.find('=');
      if (at == std::string::npos) return std::nullopt;
      std::string text;
      FormulaFieldContext context;
      context.bookmark_values = m_bookmark_numbers.get();
      context.bookmark_version = m_bookmark_numbers->Version();
      if (!EvaluateFormulaField(code.substr(at + 1), context, text)) return std::nullopt;
      return text;
    }
    case kSymbolField: {
      if (field.m_arguments.empty()) return std::nullopt;
      const UInt32 ch = SymbolCode(field.m_arguments[0]);
      if (ch == 0) return std::nullopt;
      std::string text;
      Layout::Utf8Append(text, ch);
      return text;
    }
    case kSetField:
    case kAskField: {
      // Both leave nothing on the page. SET gives its bookmark the text
      // after the name; ASK, which cannot ask, its default answer.
      if (field.m_arguments.empty()) return std::string();
      std::optional<std::string> value;
      if (field.m_type == kSetField) {
        std::string joined;
        // The words after the bookmark name are joined by single spaces: SET x a b stores "a b".
        for (size_t i = 1; i < field.m_arguments.size(); ++i) joined += (i > 1 ? " " : "") + field.m_arguments[i];
        value = joined;
      } else if (const std::string* answer = field.Switch("\\d")) {
        // Without \d an ASK field has no value to give, and the bookmark stays as it was.
        value = *answer;
      }
      // Values are capped like field codes, so values built from other
      // values cannot grow from one SET to the next.
      if (value && m_bookmark_values.size() < 10000) {
        const std::string name = AsciiUpper(field.m_arguments[0]);
        std::string& kept = m_bookmark_values[name];
        kept = value->substr(0, kMaxFieldCode);
        double number = 0;
        // Text that reads as a number is also kept as one, for formulas that name the bookmark.
        // The call is made for other text too, then without a number, so that the two tables are
        // set together.
        m_bookmark_numbers->Set(name, StringRef(kept).ToDouble(&number) ? std::optional<double>(number) : std::nullopt);
      }
      return std::string();
    }
    case kRefField: {
      if (field.m_arguments.empty()) return std::nullopt;
      auto it = m_bookmark_values.find(AsciiUpper(field.m_arguments[0]));
      if (it == m_bookmark_values.end()) return std::nullopt;
      return it->second;
    }
    case kListNumField:
      return ListNumText(field);
    case kDateField:
    case kUnknownField:
      // TIME is not in the keyword table and arrives as an unknown field, hence the test by name.
      if (field.m_type == kDateField || upper == "TIME") {
        const std::string* picture = field.Switch("\\@");
        const std::optional<std::string> text =
            FormatFieldDate(picture != nullptr ? *picture : std::string(field.m_type == kDateField ? "mm/dd/yyyy" : "h:mm AM/PM"),
                            GetConversionDateText());
        if (!text) Warn("Date is not formatted correctly");
        return text;
      }
      // AUTHOR, TITLE and SUBJECT are unknown fields as well; they fall through to the lookup of
      // document properties.
      [[fallthrough]];
    default: {
      const std::string name = field.m_type == kDocPropertyField
                                   ? (field.m_arguments.empty() ? std::string() : field.m_arguments[0])
                                   : upper;
      const std::string value = CorePropertyValue(m_file, name);
      // A property that is unset or blank counts as not computed, which leaves the cached result
      // in place.
      if (value.empty()) return std::nullopt;
      return value;
    }
  }
}

// Two numberings run side by side. LegalDefault keeps one counter for each level and prints them
// all; any other list prints a single running number in a form that depends on the level. Four
// LegalDefault fields at the levels 1, 2, 2 and 1 give 1., 1.1., 1.2. and 2. when nothing came
// before.
std::string Word2FlowConverter::ListNumText(const FieldInstruction& field) {
  const std::string name = field.m_arguments.empty() ? std::string("NumberDefault") : field.m_arguments[0];
  // Leaves out alone when the text is missing or not a number as a whole.
  const auto number_of = [](const std::string* text, Int32& out) {
    if (text == nullptr || text->empty()) return false;
    char* end = nullptr;
    const long v = std::strtol(text->c_str(), &end, 10);
    if (end == nullptr || *end != 0) return false;
    out = static_cast<Int32>(std::clamp<long>(v, -1000000000L, 1000000000L));
    return true;
  };
  Int32 level = 1, start = 0;
  // The level indexes tables of nine rows further down, so it must end up between 1 and 9.
  if (number_of(field.Switch("\\l"), level)) level = std::clamp<Int32>(level, 1, 9);
  else level = 1;
  const bool has_start = number_of(field.Switch("\\s"), start);
  const auto decimal = [](Int32 v) { return std::to_string(v); };
  if (name == "LegalDefault") {
    std::vector<Int32> counters = m_listnum_levels;
    const size_t at = static_cast<size_t>(level - 1);
    // The level is used for the first time: levels above it that were skipped count as 1, so a
    // first field at level 3 gives 1.1.1.
    if (counters.size() <= at) {
      while (counters.size() < at) counters.push_back(1);
      counters.push_back(has_start ? start : 1);
    } else {
      // An explicit start wins. Otherwise, after a plain number and with no deeper level open, the
      // count goes on from that plain number: when the last plain one was 3, this one is 4. In the
      // remaining case the level's own counter moves on by one.
      Int32& c = counters[at];
      if (has_start) c = start;
      else if (!m_listnum_legal && counters.size() <= 1) c = m_listnum_plain + 1;
      else if (c < 1000000000) c = c + 1;
      // Deeper levels are dropped, so they start again at 1 below the new number.
      counters.resize(at + 1);
    }
    m_listnum_levels = counters;
    std::string text;
    for (Int32 c : counters) text += decimal(c) + ".";
    // The last counter is shared with the plain lists: after 2.1. the next plain number is 2.
    m_listnum_plain = counters.back();
    m_listnum_legal = true;
    return text;
  }
  // The start value if one is given, otherwise one more than the last number of either kind. The
  // count begins at 1 when that number is 0 or has reached the limit.
  const Int32 number = has_start ? start : m_listnum_plain != 0 && m_listnum_plain < 1000000000 ? m_listnum_plain + 1 : 1;
  m_listnum_plain = number;
  m_listnum_legal = false;
  // A start value may be zero or negative, for which there are no letters or Roman numerals; such
  // numbers are written in digits.
  const auto letters = [&](UInt8 format) {
    return number > 0 ? Layout::FormatListNumber(number, format, StringRef()) : decimal(number);
  };
  // Levels 1 to 9 and deeper; the default list's column, then any other's.
  struct Form {
    const char* open;
    UInt8 format;  // 0 decimal
    const char* close;
  };
  static const Form kDefault[] = {{"", 0, ")"},   {"", Layout::LowerLetter, ")"}, {"", Layout::LowerRoman, ")"},
                                  {"(", 0, ")"},  {"(", Layout::LowerLetter, ")"}, {"(", Layout::LowerRoman, ")"},
                                  {"", 0, "."},   {"", Layout::LowerLetter, "."}, {"", Layout::LowerRoman, "."}};
  static const Form kOther[] = {{"", Layout::UpperRoman, "."},  {"", Layout::UpperLetter, "."}, {"", 0, "."},
                                {"", Layout::LowerLetter, ")"}, {"(", 0, ")"},                  {"(", Layout::LowerLetter, ")"},
                                {"(", Layout::LowerRoman, ")"}, {"(", Layout::LowerLetter, ")"}, {"(", Layout::LowerRoman, ")"}};
  // At level 2 the number 3 is "c)" in NumberDefault and "C." in any other list.
  const Form& f = (name == "NumberDefault" ? kDefault : kOther)[level - 1];
  return std::string(f.open) + (f.format == 0 ? decimal(number) : letters(f.format)) + f.close;
}

// Returns false when there is no value, which makes the caller show the cached result. An empty
// value is a success, and the field then leaves no trace.
bool Word2FlowConverter::EmitComputedText(Layout::SimpleParagraph& para, const FieldInstruction& field,
                                          const std::string& code, const FlowRunProperties& props) {
  const std::optional<std::string> text = ComputedFieldText(field, code);
  if (!text) return false;
  // Changed on a copy, so the font of a SYMBOL field applies to its one character and not to the
  // text around it.
  FlowRunProperties look = props;
  if (field.m_type == kSymbolField) {
    if (const std::string* font = field.Switch("\\f"); font != nullptr && !font->empty()) {
      look.m_ascii_font = look.m_high_ansi_font = *font;
      look.m_set_mask_b |= FlowRunProperties::kSetAsciiFont | FlowRunProperties::kSetHighAnsiFont;
    }
  }
  EmitText(para, look, StringRef(*text));
  return true;
}

// Page numbers, running heads and formulas over page numbers become a dynamic run that the layout
// fills in; other fields are computed to plain text. On false nothing has been added, so the
// caller can show the cached result instead.
bool Word2FlowConverter::EmitFieldResult(Layout::SimpleParagraph& para, const FieldInstruction& field,
                                         const FieldTokens& tokens, StringRef code, StringRef cached,
                                         const FlowRunProperties& props) {
  Layout::DynamicContentType kind;
  switch (field.m_type) {
    case kPageField: kind = Layout::PageNum; break;
    case kNumPagesField: kind = Layout::TotalNumPages; break;
    case kSectionPagesField: kind = Layout::SectionTotalNumPages; break;
    case kPageRefField: kind = Layout::ReferencePageNum; break;
    case kStyleRefField:
      // The running heads' field: elsewhere its cached text stays.
      if (!m_shared_ctx.m_in_header_footer) return false;
      kind = Layout::eStyleRef;
      break;
    case kFormulaField:
      // A formula over page numbers is computed on each page it lands on;
      // the stored result shows where it does not evaluate.
      if (const std::string text = code.ToStdString(); HasPagePlaceholder(text) && text.find('=') != std::string::npos) {
        kind = Layout::Callback;
        break;
      }
      [[fallthrough]];
    default:
      return EmitComputedText(para, field, std::string(code.Data() != nullptr ? code.Data() : "", code.Size()), props);
  }
  // Applies only if a PAGE field was emitted earlier in this same paragraph and its run is still
  // there. A total that stands on its own is shown even with the option set.
  if (kind == Layout::TotalNumPages && GetOptions() != nullptr && GetOptions()->GetHideTotalNumberOfPages() &&
      m_last_page_para == &para && m_last_page_run != nullptr && para.IndexOf(m_last_page_run) >= 0) {
    // "Page 3 of 10" loses its "of 10": what follows the page number goes
    // with the total.
    while (para.LastChild() != nullptr && para.LastChild() != m_last_page_run) para.RemoveChild(para.LastChild());
    m_last_run = nullptr;
    return true;
  }
  std::string fallback(cached.Data() != nullptr ? cached.Data() : "", cached.Size());
  {
    size_t start = 0;
    while (start < fallback.size() && IsFieldSpace(fallback[start])) ++start;
    fallback.erase(0, start);
  }
  // "\p" tells where the bookmark stands from the reference: "above" or
  // "below" on its own page (by document order), "on page N" elsewhere.
  const bool relative = kind == Layout::ReferencePageNum && field.Switch("\\p") != nullptr;
  if (relative) {
    // The cached result reads "on page 3" or "above": only a number in it
    // stands in for the page.
    const size_t last = fallback.find_last_of(" \t");
    // "on page 3" is cut to its last word, 3. "above" has no digit and is emptied by the next
    // line, so it cannot show up behind "on page".
    fallback = last == std::string::npos ? fallback : fallback.substr(last + 1);
    if (fallback.find_first_of("0123456789") == std::string::npos) fallback.clear();
    const std::string& name = field.m_arguments.empty() ? std::string() : field.m_arguments[0];
    const Int32 target = GetReferenceTarget(name);
    // The condition asks whether the bookmark lies on the page of the reference itself. If so, the
    // single word is shown; otherwise "on page" and the dynamic run added further down. The
    // closing marker follows only after that run, in the branch for page references.
    para.AddConditionMarker(0, std::make_shared<IfConditionCallback>(
                                   "=", "{PAGE}", "{PAGEREF}" + std::to_string(target) + "\f" + fallback));
    m_last_run = nullptr;
    // A bookmark not met so far can only come later in the document, so "below" is right for it.
    EmitText(para, props, StringRef(m_placed_targets.count(target) != 0 ? "above" : "below"));
    para.AddConditionMarker(1, nullptr);
    m_last_run = nullptr;
    EmitText(para, props, StringRef("on page "));
    m_last_run = nullptr;
  }
  Layout::SimpleDynamicTextRun* run = para.AddDynamicTextRun(kind);
  run->SetNumberFormat(FieldNumberFormat(field));
  // The number keeps the look of the cached result (a bold page number).
  Layout::StyleRef<Layout::iTextStyle> style =
      m_flowdoc->GetStyleManager().CreateTextStyle(*static_cast<const Layout::iTextStyle*>(para.GetParagraphStyle()));
  FlowRunBuilder::ApplyToStyle(props, *style.Resolve(), StringRef("1"));
  run->GetTextStyleRef() = style;
  m_last_run = nullptr;
  if (kind == Layout::PageNum) {
    // Remembered so that a total number of pages later in the same paragraph can be dropped
    // together with the words before it.
    m_last_page_para = &para;
    m_last_page_run = run;
  } else if (kind == Layout::ReferencePageNum) {
    // Counting passes learn the pages the bookmarks land on.
    SetUsesTotalPages();
    const std::string& name = field.m_arguments.empty() ? std::string() : field.m_arguments[0];
    // The key tells the layout whose page to print; whether the number can also be clicked depends
    // on \h alone.
    run->SetLinkTarget(StringRef(ReferenceKey(GetReferenceTarget(name))));
    run->SetLinked(field.Switch("\\h") != nullptr);
    run->SetText(StringRef(fallback));
    if (relative) para.AddConditionMarker(2, nullptr);
  } else if (kind == Layout::eStyleRef) {
    // Counting passes learn which heading each page starts with.
    SetUsesTotalPages();
    // The layout reads the style's last text from "name \f cached".
    std::string text = StyleIdForName(field.m_arguments.empty() ? std::string() : field.m_arguments[0]);
    text += '\f';
    text += fallback;
    bool switched = false;
    // In a simple field, \n or \p as the third token is passed to the layout as a third part of
    // the text, and \l is then ignored: style, form feed, cached text, form feed, switch.
    if (m_shared_ctx.m_in_simple_field) {
      if (tokens.tokens.size() >= 3 && (tokens.tokens[2] == "\\n" || tokens.tokens[2] == "\\p")) {
        text += '\f';
        text += tokens.tokens[2];
        switched = true;
      }
    }
    if (!switched && field.Switch("\\l") != nullptr) {
      // The page's last paragraph of the style rather than its first.
      text += "\f\\l";
    }
    run->SetText(StringRef(text));
  } else if (kind == Layout::Callback) {
    SetUsesTotalPages();
    const std::string text = code.ToStdString();
    // The layout evaluates what stands behind the first "=", page by page. The callback is given
    // the shared table of bookmark numbers, not a copy of its values.
    run->SetCallback(std::make_shared<FormulaDynamicContentCallback>(StringRef(text.substr(text.find('=') + 1)),
                                                                     m_bookmark_numbers));
    run->SetText(StringRef(fallback));
  } else {
    SetUsesTotalPages();
    // The cached count stands in while the layout does not know the total.
    run->SetText(StringRef(fallback));
  }
  return true;
}

}  // namespace OOXML
}  // namespace kyv

namespace kyv {
namespace OOXML {

namespace {

std::optional<std::string> ValOf(const XML::ParserBranchBase* e) {
  if (e == nullptr) return std::nullopt;
  return AttributeText(e, "val");
}

// A missing element means off, but an element without a value means on, which is how the format
// writes a plain "yes".
bool OnOffOf(const XML::ParserBranchBase* e) {
  if (e == nullptr) return false;
  const std::optional<std::string> v = ValOf(e);
  return !v || *v == "1" || *v == "true" || *v == "on";
}

// A DISPLAYBARCODE colour switch: hexadecimal digits, red in the low byte,
// with or without a leading "0x".
std::optional<UInt32> BarcodeColor(const std::string* text) {
  if (text == nullptr) return std::nullopt;
  size_t i = text->find_first_not_of(' ');
  if (i == std::string::npos) return std::nullopt;
  if (text->size() > i + 2 && (*text)[i] == '0' && ((*text)[i + 1] == 'x' || (*text)[i + 1] == 'X')) i += 2;
  UInt32 value = 0;
  size_t digits = 0;
  for (; i < text->size(); ++i, ++digits) {
    const char c = (*text)[i];
    const int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    // A character that is no hexadecimal digit, or a ninth digit, makes the whole colour invalid;
    // the switch is then ignored instead of giving a wrong colour.
    if (d < 0 || digits >= 8) return std::nullopt;
    value = (value << 4) | static_cast<UInt32>(d);
  }
  // The bytes change places: 0x0000FF has 255 in its low byte, which is red, and comes out as the
  // opaque 0xFFFF0000. Bits above the third byte are dropped.
  const UInt32 r = value & 0xFF, g = (value >> 8) & 0xFF, b = (value >> 16) & 0xFF;
  return 0xFF000000u | (r << 16) | (g << 8) | b;
}

}  // namespace

// Starts from the members' initial values and overwrites what the switches name. An argument that
// cannot be read leaves its member alone, except for \s, which then falls to the lowest scale.
FlowBarcodeSwitches::FlowBarcodeSwitches(const std::map<std::string, std::string>& switches) {
  // Leading digits are enough, so "12pt" gives 12; text without a number gives no value.
  const auto number = [](const std::string& text) -> std::optional<Int64> {
    const char* start = text.c_str();
    char* end = nullptr;
    // strtoll sets errno on overflow but does not clear it, so an old error would otherwise be
    // taken for one of this call.
    errno = 0;
    const long long v = std::strtoll(start, &end, 10);
    if (end == start) return std::nullopt;
    return errno == ERANGE ? (v < 0 ? std::numeric_limits<Int32>::min() : std::numeric_limits<Int32>::max())
                           : static_cast<Int64>(v);
  };
  for (const auto& [name, argument] : switches) {
    if (name.size() < 2 || name[0] != '\\') continue;
    // Only the first character behind the backslash counts, in either case. The cast matters
    // because toupper is undefined for negative values.
    const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(name[1])));
    const std::string upper = AsciiUpper(argument);
    const char first = upper.empty() ? '\0' : upper[0];
    switch (letter) {
      case 'B':
        if (auto c = BarcodeColor(&argument)) background = *c;
        break;
      case 'F':
        if (auto c = BarcodeColor(&argument)) foreground = *c;
        break;
      case 'C':
        if (upper == "STD") case_style = 0;
        else if (upper == "EXT") case_style = 1;
        else if (upper == "ADD") case_style = 2;
        break;
      case 'D':
        flag_d = true;
        break;
      case 'X':
        flag_x = true;
        break;
      case 'T':
        flag_t = true;
        break;
      case 'H':
        if (auto v = number(argument)) height = Common::ClampToInt32(*v);
        break;
      case 'P':
        if (upper == "STD") postal_code_style = 0;
        else if (upper == "SUP2") postal_code_style = 1;
        else if (upper == "SUP5") postal_code_style = 2;
        else if (upper == "CASE") postal_code_style = 3;
        break;
      case 'Q':
        if (first == '1' || first == 'L') error_correction = 0;
        else if (first == '2' || first == 'M') error_correction = 1;
        else if (first == '3' || first == 'Q') error_correction = 2;
        else if (first == '4' || first == 'H') error_correction = 3;
        break;
      case 'R':
        // Counts quarter turns; EmitFormField multiplies by 90.
        if (first >= '0' && first <= '3') rotation = static_cast<UInt8>(first - '0');
        break;
      case 'S':
        // Held between 10 and 1000 percent. A missing or unreadable value counts as 0 and so ends
        // at 10.
        scaling_percent = static_cast<UInt16>(std::clamp<Int64>(number(argument).value_or(0), 10, 1000));
        break;
      default:
        break;
    }
  }
}

// True means that the field is dealt with, even when nothing was drawn; false sends the caller on
// to EmitFieldResult and, in the end, to the cached result.
bool Word2FlowConverter::EmitFormField(Layout::SimpleParagraph& para, const FieldInstruction& field,
                                       const std::string& code, const FieldTokens& tokens,
                                       const FlowRunProperties& props,
                                       const XML::ParserBranchBase* form_data) {
  switch (field.m_type) {
    case kFormCheckboxField: {
      const XML::ParserBranchBase* box = FindChild(form_data, "checkBox");
      // Without a check box in the form data the field shows nothing.
      if (box == nullptr) return true;
      const XML::ParserBranchBase* checked = FindChild(box, "checked");
      // The state the user left wins over the default of the form, even when it says "off".
      const bool on = checked != nullptr ? OnOffOf(checked) : OnOffOf(FindChild(box, "default"));
      double size = props.HasA(FlowRunProperties::kSetFontSize) ? props.m_font_size : para.GetParagraphStyle()->GetFontSize();
      // An explicit size is given in half-points, so 24 means 12 points. It replaces the font
      // size; zero, negative or unreadable values do not.
      if (const std::optional<std::string> half = ValOf(FindChild(box, "size")))
        if (const long v = std::strtol(half->c_str(), nullptr, 10); v > 0) size = std::min(v, 3276L) / 2.0;
      size *= 1.1;
      // Lengths here are fortieths of a point. A 12-point size grows to 13.2 points and gives a
      // side of 528.
      const Int32 side = static_cast<Int32>(std::lround(std::clamp(size, 1.0, 1000.0) * 40));
      // An automatic colour (flag 1) is black.
      const UInt32 color = props.HasA(FlowRunProperties::kSetColor) && props.m_color.m_flag == 0
                               ? (props.m_color.m_argb | 0xFF000000u)
                               : 0xFF000000u;
      Layout::SimpleFixedContentElement* e = para.AddFixedContentElement();
      e->SetFrameSide(2, side);
      e->SetFrameSide(3, side);
      Layout::iContentHandler& sink = e->GetContentSink();
      // A 0.7-point frame, crossed when checked; the pen ends where it began.
      sink.SetLineWidth(28);
      sink.SetStrokeColor(color);
      sink.SetFillColor(0);
      // The steps are relative to the pen, which the four lines bring back to the corner where it
      // began.
      sink.MoveBy(0, 0);
      sink.LineBy(side, 0);
      sink.LineBy(0, side);
      sink.LineBy(-side, 0);
      sink.LineBy(0, -side);
      sink.ClosePath();
      if (on) {
        // The cross runs from (0, 0) to (side, side), jumps to (side, 0), runs to (0, side) and
        // returns to (0, 0).
        sink.MoveBy(0, 0);
        sink.LineBy(side, side);
        sink.MoveBy(0, -side);
        sink.LineBy(-side, side);
        sink.MoveBy(0, -side);
      }
      m_last_run = nullptr;
      return true;
    }
    case kFormDropdownField: {
      const XML::ParserBranchBase* list = FindChild(form_data, "ddList");
      // Without a list the cached result is all there is to show.
      if (list == nullptr) return false;
      std::vector<std::string> entries;
      // The choice is an index, so an entry without a value keeps its place as an empty text;
      // leaving it out would shift the ones behind it.
      for (const XML::ParserBranchBase* c : list->GetChildren())
        if (c->GetLocalName() == StringRef("listEntry") && entries.size() < 10000) entries.push_back(ValOf(c).value_or(""));
      // The user's choice comes first, then the default of the form, then the first entry.
      std::optional<std::string> index = ValOf(FindChild(list, "result"));
      if (!index) index = ValOf(FindChild(list, "default"));
      const long i = index ? std::strtol(index->c_str(), nullptr, 10) : 0;
      // An index outside the list falls back to the cached result.
      if (i < 0 || static_cast<size_t>(i) >= entries.size()) return false;
      EmitText(para, props, StringRef(entries[static_cast<size_t>(i)]));
      return true;
    }
    case kMacroButtonField:
    case kGoToButtonField: {
      // The button shows what follows its macro or bookmark name, as
      // written.
      if (tokens.tokens.size() < 3) return true;
      std::string display;
      if (tokens.tokens.size() == 3) {
        display = tokens.tokens[2];
      } else {
        // Several words are taken from the code as one range, so their spacing stays: MACROBUTTON
        // Run Click here shows "Click here".
        display = code.substr(tokens.spans[2].first, tokens.spans.back().second - tokens.spans[2].first);
      }
      // A nested PAGEREF shows its cached page.
      if (display.rfind("{PAGEREF}", 0) == 0 || display.rfind("\"{PAGEREF}", 0) == 0) {
        // The cached page stands behind the form feed: {PAGEREF}7\f3 shows 3, and without a form
        // feed nothing is shown.
        const size_t ff = display.find('\f');
        display = ff == std::string::npos ? std::string() : display.substr(ff + 1);
        if (!display.empty() && display.back() == '"') display.pop_back();
      }
      // A GOTOBUTTON jumps to its bookmark.
      const std::string saved = m_link_target;
      if (field.m_type == kGoToButtonField) m_link_target = ReferenceKey(GetReferenceTarget(tokens.tokens[1]));
      EmitText(para, props, StringRef(display));
      m_link_target = saved;
      m_last_run = nullptr;
      return true;
    }
    case kEqField: {
      // Read from the raw code, because equations have a grammar of their own: parentheses and
      // commas group, and the tokens would have lost the spacing.
      std::string rest = code;
      size_t start = rest.find_first_not_of(' ');
      if (start == std::string::npos) return true;
      rest = rest.substr(start);
      if (rest.size() >= 2 && AsciiUpper(rest.substr(0, 2)) == "EQ") rest = rest.substr(2);
      // Marks where the equation begins. If it fails halfway, everything added behind this element
      // is taken out again, and m_last_run is cleared because it may point at a removed run.
      Layout::iContentElement* last = para.LastChild();
      m_math.StartEquation();
      try {
        EmitEquation(para, ParseEquationCode(StringRef(rest)), props, 0);
      } catch (const OOXMLMathException& e) {
        Warn(std::string("An equation is left out: ") + e.GetMessage());
        while (para.LastChild() != nullptr && para.LastChild() != last) para.RemoveChild(para.LastChild());
        m_last_run = nullptr;
      }
      // Also true after a failure, so an equation that was left out is not replaced by its cached
      // result.
      return true;
    }
    case kDisplayBarcodeField: {
      // Other kinds of barcode are accepted and draw nothing.
      if (field.m_arguments.size() < 2 || AsciiUpper(field.m_arguments[1]) != "QR") return true;
      const FlowBarcodeSwitches switches(field.m_switches);
      const double scale = switches.scaling_percent;
      const double ecc = switches.error_correction;
      const double rotation = switches.rotation * 90.0;
      const Int32 modules = Layout::QRCodeSize(StringRef(field.m_arguments[0]), ecc, 4);
      if (modules <= 0) {
        Warn("A QR code's text is too long for a symbol; the barcode is left out");
        return true;
      }
      Layout::SimpleImage* image = para.AddImage();
      image->SetQRCode(StringRef(field.m_arguments[0]));
      image->SetECCLevel(ecc);
      image->SetBorders(4);
      image->SetQRRotation(rotation);
      image->SetQRForeground(switches.foreground);
      image->SetQRBackground(switches.background);
      // Three units for each module, scaled: 29 modules at 100 percent give 87, at 200 percent
      // 174.
      const double side = modules * 3.0 * scale / 100;
      image->SetWidth(side);
      image->SetHeight(side);
      m_last_run = nullptr;
      return true;
    }
    default:
      return false;
  }
}

}  // namespace OOXML
}  // namespace kyv

namespace kyv {
namespace OOXML {

// Splits EQ code into items in reading order: pieces of plain text, and commands with their
// options and arguments. Each argument is parsed by the same function one level deeper. a\f(1,2)b
// gives the text a, the command f with the arguments 1 and 2, and the text b. Nesting past the
// limit throws, which EmitFormField turns into a warning.
std::vector<EquationItem> ParseEquationCode(StringRef code_ref, Int32 depth) {
  if (depth > kMaxEquationDepth)
    throw OOXMLMathException("depth <= kMaxEquationDepth", __LINE__, "OOXML/Word2FlowFields", __func__,
                             "Equation nested too deeply.");
  const std::string code(code_ref.Data() != nullptr ? code_ref.Data() : "", code_ref.Size());
  std::vector<EquationItem> out;
  // A command that has been named and still waits for its parentheses. While it is set, characters
  // other than a backslash and "(" are skipped.
  std::optional<EquationItem> pending;
  size_t i = 0;
  while (i < code.size()) {
    const char c = code[i];
    if (c == '\\' && i + 1 < code.size()) {
      // The search starts one character late, so the one right behind the backslash always belongs
      // to the token. This is how \b\lc\((x) names "(" as an option and not as the start of the
      // arguments.
      size_t end = code.find_first_of("\\( ", i + 2);
      if (end == std::string::npos) end = code.size();
      std::string token = code.substr(i + 1, end - i - 1);
      while (!token.empty() && token.back() == ' ') token.pop_back();
      if (!token.empty()) {
        // The first token names the command and the later ones are its options, of which 64 are
        // kept.
        if (!pending) {
          pending.emplace();
          pending->command = true;
          pending->name = token;
        } else if (pending->options.size() < 64) {
          pending->options.push_back(token);
        }
      }
      i = end;
    } else if (c == '(' && pending) {
      // Depth of the parentheses from the command's own. Only commas at depth 1 separate
      // arguments; deeper ones belong to inner commands and are found when the argument is parsed.
      Int32 level = 0;
      size_t start = i + 1;
      size_t j = i;
      bool closed = false;
      for (; j < code.size(); ++j) {
        if (code[j] == '(') {
          ++level;
        } else if (code[j] == ')') {
          if (--level == 0) {
            closed = true;
            break;
          }
        } else if (code[j] == ',' && level == 1) {
          pending->arguments.push_back(ParseEquationCode(StringRef(code.substr(start, j - start)), depth + 1));
          start = j + 1;
        }
      }
      if (closed) {
        // The last argument has no comma behind it, so it is added here. Empty parentheses
        // therefore give one empty argument, not none.
        pending->arguments.push_back(ParseEquationCode(StringRef(code.substr(start, j - start)), depth + 1));
        i = j + 1;
      } else {
        // Without a closing parenthesis the rest of the code is used up; arguments already ended
        // by a comma are kept.
        i = code.size();
      }
      out.push_back(std::move(*pending));
      pending.reset();
    } else if (!pending) {
      size_t end = code.find('\\', i);
      if (end == std::string::npos) end = code.size();
      EquationItem text;
      text.text = code.substr(i, end - i);
      out.push_back(std::move(text));
      i = end;
    } else {
      ++i;
    }
  }
  // A command that met no parentheses before the end is still pending here and is dropped.
  return out;
}

// Gives 0 for empty text, which GrowableDelimiter refuses; a missing bracket is then set as plain
// text, which is empty too.
UInt32 FirstCodePoint(const std::string& text) {
  UInt32 at = 0;
  return text.empty() ? 0 : Layout::Utf8Next(StringRef(text), at);
}

namespace {

// Brackets the math stacks draw when they grow.
bool GrowableDelimiter(UInt32 c) {
  switch (c) {
    case '(': case ')': case '[': case ']': case '{': case '}': case '|': case '<': case '>':
      return true;
    default:
      return false;
  }
}

// Whether EQ items set anything taller than their line.
bool EquationHoldsStack(const std::vector<EquationItem>& items, Int32 depth) {
  if (depth > kMaxEquationDepth) return false;
  for (const EquationItem& item : items) {
    if (!item.command || item.name.empty()) continue;
    // Setting bit 0x20 folds an ASCII letter to lower case. These four letters are the commands
    // EmitEquation hands to BuildMathStack; any other command is tall only if one of its arguments
    // is.
    const char c = static_cast<char>(item.name[0] | 0x20);
    if (c == 'f' || c == 'a' || c == 'r' || c == 'x') return true;
    for (const std::vector<EquationItem>& a : item.arguments)
      if (EquationHoldsStack(a, depth + 1)) return true;
  }
  return false;
}

}  // namespace

// The stacks of an equation are the math builder's.
using MathCell = FlowMathParagraphBuilder::MathCell;
using MathDecoration = FlowMathParagraphBuilder::MathDecoration;

// Text goes straight into the paragraph, and arguments come back through this method one level
// deeper, in normal, raised or lowered type. What has to be stacked, framed or drawn to size goes
// to m_math. An exception may leave half an equation behind, which the caller removes.
void Word2FlowConverter::EmitEquation(Layout::SimpleParagraph& para, const std::vector<EquationItem>& items,
                                      const FlowRunProperties& props, Int32 depth) {
  if (depth > kMaxEquationDepth)
    throw OOXMLMathException("depth <= kMaxEquationDepth", __LINE__, "OOXML/Word2FlowFields", __func__,
                             "Equation nested too deeply.");
  FlowRunProperties raised = props, lowered = props;
  raised.m_superscript = true, raised.m_subscript = false;
  lowered.m_subscript = true, lowered.m_superscript = false;
  // Both bits are set in both copies, so the flag that is off counts as given as well. An index
  // within a superscript thereby becomes a plain subscript instead of both at once.
  raised.m_set_mask_a |= FlowRunProperties::kSetSuperscript | FlowRunProperties::kSetSubscript;
  lowered.m_set_mask_a |= FlowRunProperties::kSetSuperscript | FlowRunProperties::kSetSubscript;
  const auto text = [&](const std::string& t, const FlowRunProperties& p) {
    if (!t.empty()) EmitText(para, p, StringRef(t));
  };
  const auto arg = [&](const std::vector<EquationItem>& a, const FlowRunProperties& p) { EmitEquation(para, a, p, depth + 1); };
  // Compares by prefix and without regard to case, so "ba" also finds the numbered option ba10.
  const auto has = [](const EquationItem& item, const char* option) {
    for (const std::string& o : item.options)
      if (AsciiUpper(o).rfind(AsciiUpper(option), 0) == 0) return true;
    return false;
  };
  // The value of a numbered option ("co3", "hs2"), or `fallback`.
  const auto option_number = [](const EquationItem& item, const char* option, long fallback) {
    // co3 gives 3. An option with the right name but no clean number behind it is passed over, and
    // the search goes on to the next.
    const size_t n = std::strlen(option);
    for (const std::string& o : item.options) {
      if (o.size() <= n || AsciiUpper(o.substr(0, n)) != AsciiUpper(option)) continue;
      char* end = nullptr;
      const long v = std::strtol(o.c_str() + n, &end, 10);
      if (end != nullptr && *end == 0) return v;
    }
    return fallback;
  };
  for (const EquationItem& item : items) {
    if (!item.command) {
      text(item.text, props);
      continue;
    }
    const auto& args = item.arguments;
    // Only the first letter of the name decides, in either case.
    switch (item.name.empty() ? 0 : (item.name[0] | 0x20)) {
      case 'a': {
        // An array: the arguments row by row in "co" columns (one by
        // default), centred unless "al" or "ar" says otherwise.
        if (args.empty()) break;
        const long asked = option_number(item, "co", 1);
        // Also keeps the division below from meeting zero. The exception drops the whole equation,
        // not just this array.
        if (asked < 1 || asked > 255)
          throw OOXMLMathException("1 <= co <= 255", __LINE__, "OOXML/Word2FlowFields", __func__,
                                   "Too many math rows or columns.");
        const size_t columns = static_cast<size_t>(asked);
        std::vector<std::vector<MathCell>> rows;
        for (size_t k = 0; k < args.size(); ++k) {
          // Five arguments in two columns make rows of 2, 2 and 1, so the last row may be short.
          if (k % columns == 0) rows.emplace_back();
          // The cell points at the argument instead of copying it, so the items must stay alive
          // while the rows are used.
          rows.back().push_back(MathCell{nullptr, std::string(), 1.0, &args[k]});
        }
        m_math.BuildMathStack(rows, false, has(item, "al"), para, props, depth);
        break;
      }
      case 'l':
      case 'o':
        for (size_t k = 0; k < args.size(); ++k) {
          // The arguments of l are joined by commas, those of o by blanks: \l(a,b) sets a,b.
          if (k > 0) text(item.name[0] == 'l' || item.name[0] == 'L' ? "," : " ", props);
          arg(args[k], props);
        }
        break;
      case 'b':
        if (args.size() == 1) {
          std::string open = "(", close = ")";
          // Each of these options is followed by another one that holds its character, hence the
          // bound k + 1. \b\bc\[(x) sets [x].
          for (size_t k = 0; k + 1 < item.options.size(); ++k) {
            const std::string o = AsciiUpper(item.options[k]);
            const std::string& ch = item.options[k + 1];
            if (o == "LC") open = ch;
            else if (o == "RC") close = ch;
            else if (o == "BC") {
              open = ch;
              // An opening bracket gets its partner; any other character, such as a bar, stands on
              // both sides.
              close = ch == "(" ? ")" : ch == "<" ? ">" : ch == "[" ? "]" : ch == "{" ? "}" : ch;
            }
          }
          // Around a stack the brackets grow to its height.
          const UInt32 open_code = FirstCodePoint(open), close_code = FirstCodePoint(close);
          // All three must hold: something tall inside, and two brackets that can be drawn to
          // size. Otherwise the brackets are set as text at normal height.
          if (EquationHoldsStack(args[0], 0) && GrowableDelimiter(open_code) && GrowableDelimiter(close_code)) {
            MathDecoration grown;
            grown.open = open_code;
            grown.close = close_code;
            m_math.BuildMathStack({{MathCell{nullptr, std::string(), 1.0, &args[0]}}}, false, false, para, props, depth, -1, &grown);
          } else {
            text(open, props);
            arg(args[0], props);
            text(close, props);
          }
        }
        break;
      case 'f':
        // The numerator over the denominator, a bar between.
        if (args.size() == 2)
          m_math.BuildMathStack({{MathCell{nullptr, std::string(), 1.0, &args[0]}}, {MathCell{nullptr, std::string(), 1.0, &args[1]}}},
                         true, false, para, props, depth);
        break;
      case 'i':
        // The arguments are the lower limit, the upper limit and the body, set in that order.
        // Behind \fc and \vc the next option is the symbol itself, and the extra step over it
        // keeps it from being read as an option.
        if (args.size() == 3) {
          std::string symbol = "\xE2\x88\xAB";
          for (size_t k = 0; k < item.options.size(); ++k) {
            const std::string o = AsciiUpper(item.options[k]);
            if (o == "SU") symbol = "\xE2\x88\x91";
            else if (o == "PR") symbol = "\xE2\x88\x8F";
            else if ((o == "FC" || o == "VC") && k + 1 < item.options.size()) symbol = item.options[++k];
          }
          text(symbol, props);
          arg(args[0], lowered);
          arg(args[1], raised);
          arg(args[2], props);
        }
        break;
      case 'r':
        // The radical sign drawn to the radicand, its index raised before.
        if (args.size() == 1 || args.size() == 2) {
          // With two arguments the first is the index; the radicand is the last one in both forms.
          if (args.size() == 2) arg(args[0], raised);
          MathDecoration sign;
          sign.radical = true;
          const std::vector<EquationItem>& radicand = args.back();
          m_math.BuildMathStack({{MathCell{nullptr, std::string(), 1.0, &radicand}}}, false, false, para, props, depth,
                         EquationHoldsStack(radicand, 0) ? -1 : 0, &sign);
        }
        break;
      case 's':
        // Several arguments are set side by side with blanks between. A single one is raised,
        // unless "do" is given without "up".
        if (args.size() >= 2) {
          for (size_t k = 0; k < args.size(); ++k) {
            if (k > 0) text(" ", props);
            arg(args[k], props);
          }
        } else if (args.size() == 1) {
          arg(args[0], has(item, "do") && !has(item, "up") ? lowered : raised);
        }
        break;
      case 'd': {
        // A displacement: an empty gap "fo" points forward (less "ba"
        // points back), its bottom ruled with "li". A step back has no room
        // to take and sets nothing.
        const long points = std::clamp(option_number(item, "fo", 0) - option_number(item, "ba", 0), -1584L, 1584L);
        if (points <= 0) break;
        // Fortieths of a point: fo10 with ba4 leaves 6 points, a width of 240.
        const Int32 width = static_cast<Int32>(points * 40);
        Layout::SimpleFixedContentElement* gap = para.AddFixedContentElement();
        m_last_run = nullptr;
        // A quarter-point line standing on the baseline.
        gap->SetFrameSide(2, width);
        gap->SetFrameSide(3, 10);
        gap->SetBaselineDepth(0);
        if (has(item, "li")) {
          Layout::iContentHandler& sink = gap->GetContentSink();
          sink.SetFillColor(0);
          sink.SetLineWidth(10);
          sink.SetStrokeColor(0xFF000000u);
          // The line lies at half the height of 10 units, so its thickness fills the element
          // exactly. The last step takes the pen back to the start.
          sink.MoveBy(0, 5);
          sink.LineBy(width, 0);
          sink.MoveBy(-width, -5);
        }
        break;
      }
      case 'x':
        // A box: the sides the options name ("to", "bo", "le", "ri"), or
        // all four.
        if (args.size() == 1) {
          MathDecoration box;
          // One bit for each side: top 1, bottom 2, left 4, right 8. \x\to\bo(a) gives 3, and with
          // no side named all four make 15.
          box.frame = static_cast<UInt8>((has(item, "to") ? 1 : 0) | (has(item, "bo") ? 2 : 0) | (has(item, "le") ? 4 : 0) |
                                         (has(item, "ri") ? 8 : 0));
          if (box.frame == 0) box.frame = 15;
          m_math.BuildMathStack({{MathCell{nullptr, std::string(), 1.0, &args[0]}}}, false, false, para, props, depth,
                         EquationHoldsStack(args[0], 0) ? -1 : 0, &box);
        }
        break;
      default:
        break;
    }
  }
}

}  // namespace OOXML
}  // namespace kyv

namespace kyv {
namespace OOXML {

// Builds the paragraphs of the table, one for each entry: the text, then the separator or a tab,
// then a run that the layout fills with the page of the target. All the choices were made in
// RebuildTablesOfContents; the entries are just written out here.
void TOCCallback::CreateContent(Layout::SimpleGroup& group) {
  for (const Entry& item : m_entries) {
    Layout::SimpleParagraph* entry = group.AddParagraph(item.style);
    if (entry == nullptr) break;
    // Kept tabs and breaks become signals between the text's pieces.
    const std::string& text = item.text;
    size_t from = 0;
    // The bound includes the size itself, so text that ends in a tab gets one more round with an
    // empty piece, which adds nothing and ends the loop.
    while (from <= text.size()) {
      // npos is the largest value, so the minimum is the nearer of the two characters, or npos
      // when there is neither.
      const size_t stop = std::min(text.find('\t', from), text.find('\n', from));
      const std::string piece = text.substr(from, stop == std::string::npos ? std::string::npos : stop - from);
      if (!piece.empty()) {
        if (m_links) entry->AddHyperLinkTextRun(StringRef(piece), StringRef(item.key));
        else entry->AddTextRun(StringRef(piece));
      }
      if (stop == std::string::npos) break;
      entry->AddSignal(text[stop] == '\t' ? Layout::SignalTab : Layout::SignalNewLine);
      from = stop + 1;
    }
    if (!item.page) continue;
    if (!item.separator.empty()) entry->AddTextRun(StringRef(item.separator));
    else entry->AddSignal(Layout::SignalTab);
    Layout::SimpleDynamicTextRun* page = entry->AddDynamicTextRun(Layout::ReferencePageNum);
    page->SetLinkTarget(StringRef(item.key));
    page->SetLinked(m_links);
  }
}

// Asked both when a table is marked for rebuilding and when entries are recorded. The answer must
// stay the same during a conversion, or a rebuilt table would lack the entries that were passed
// before.
bool Word2FlowConverter::UpdatesTableOfContents() const {
  return GetConversionMode() == 1 || (GetOptions() != nullptr && GetOptions()->GetBool("UpdateTableOfContents", false));
}

namespace {

// "m-n" or "m" as a range of outline levels counted from 1.
bool LevelRange(const std::string* text, Int32& low, Int32& high) {
  // "2-4" gives 2 and 4, "3" gives 3 twice. Outside 1 to 9, or with the ends the wrong way round,
  // it fails and leaves low and high alone, so callers set their defaults first.
  if (text == nullptr || text->empty()) return false;
  char* end = nullptr;
  const long a = std::strtol(text->c_str(), &end, 10);
  long b = a;
  if (end != nullptr && *end == '-') b = std::strtol(end + 1, nullptr, 10);
  if (a < 1 || b < a || b > 9) return false;
  low = static_cast<Int32>(a);
  high = static_cast<Int32>(b);
  return true;
}

}  // namespace

// Notes captions and TC entries under the paragraph they stand in, for RebuildTablesOfContents to
// find when its walk reaches that paragraph. Fields of other kinds are ignored.
void Word2FlowConverter::RecordTocEntry(Layout::SimpleParagraph& para, const std::string& code) {
  const FieldInstruction field = ParseFieldInstruction(StringRef(code));
  if (field.m_type == kSeqField && field.m_arguments.size() == 1 && !field.m_arguments[0].empty()) {
    CaptionEntry& caption = m_captions[&para];
    // 0 means that the paragraph has no target yet. A caption with several SEQ fields is one entry
    // and gets one target.
    if (caption.target == 0) {
      caption.target = m_flowdoc->NewReferenceTarget();
      para.AddReferenceTarget(caption.target);
      SetUsesTotalPages();
    }
    // The names are folded, as the table folds the name of the sequence it asks for.
    if (caption.sequences.size() < 16) caption.sequences.push_back(AsciiUpper(field.m_arguments[0]));
    return;
  }
  if (field.m_type != kTcField || field.m_arguments.size() != 1 || field.m_arguments[0].empty()) return;
  std::vector<TocEntry>& entries = m_tc_entries[&para];
  if (entries.size() >= 1000) return;
  TocEntry entry;
  entry.text = field.m_arguments[0];
  // Kept between 1 and 9; text that is no number counts as 0 and so becomes 1.
  if (const std::string* level = field.Switch("\\l"); level != nullptr && !level->empty())
    entry.level = static_cast<Int32>(std::clamp(std::strtol(level->c_str(), nullptr, 10), 1L, 9L));
  if (const std::string* type = field.Switch("\\f")) entry.type = *type;
  // Each TC entry has a target of its own, even if several stand in one paragraph.
  entry.target = m_flowdoc->NewReferenceTarget();
  para.AddReferenceTarget(entry.target);
  entries.push_back(std::move(entry));
  SetUsesTotalPages();
}

// Runs over the tables noted by OnFieldSeparate. For each it reads the switches, walks the body
// for headings, captions and TC entries in document order, gives each source a target, and puts a
// TOCCallback where the cached table stood. The emptied paragraphs of that table are removed last.
void Word2FlowConverter::RebuildTablesOfContents() {
  std::vector<TocToRebuild> tocs;
  tocs.swap(m_tocs);
  m_toc_open = false;
  for (TocToRebuild& toc : tocs) {
    // The new table goes in next to its first paragraph, so one that has lost its parent leaves no
    // place for it.
    Layout::iContentNode* container = toc.first != nullptr ? toc.first->GetParent() : nullptr;
    if (container == nullptr) continue;
    const FieldInstruction field = ParseFieldInstruction(StringRef(toc.code));
    const bool links = field.Switch("\\h") != nullptr;
    // "\w" keeps the tabs of a heading's text and "\x" its line breaks;
    // "\u" lists paragraphs by the outline level they were given
    // themselves; "\p" puts its text between entry and page in place of
    // the tab. ("\z" hides the pages only on screen; print keeps them.)
    const bool keep_tabs = field.Switch("\\w") != nullptr;
    const bool keep_breaks = field.Switch("\\x") != nullptr;
    const bool own_levels = field.Switch("\\u") != nullptr;
    const std::string* separator = field.Switch("\\p");
    // Sources: "\f" or "\l" take TC entries only; otherwise the headings
    // of the outline range and the styles of "\t", and every TC entry.
    const std::string* type_filter = field.Switch("\\f");
    const bool tc_only = type_filter != nullptr || field.Switch("\\l") != nullptr;
    // "\c" or "\a" make a table of the captions of one sequence.
    const std::string* sequence = field.Switch("\\c") != nullptr ? field.Switch("\\c") : field.Switch("\\a");
    const std::string sequence_name = sequence != nullptr ? AsciiUpper(*sequence) : std::string();
    // "\n" leaves out page numbers (of the levels in its range, if given).
    Int32 bare_low = 1, bare_high = 9;
    const bool bare = field.Switch("\\n") != nullptr;
    // A \n without a valid range leaves the defaults 1 to 9, so the page numbers of all levels are
    // left out.
    if (bare) LevelRange(field.Switch("\\n"), bare_low, bare_high);
    Int32 tc_low = 1, tc_high = 9;
    LevelRange(field.Switch("\\l"), tc_low, tc_high);
    Int32 low = 1, high = 9;
    std::map<std::string, Int32> listed;
    if (const std::string* styles = field.Switch("\\t"); styles != nullptr && !styles->empty()) {
      // Style names and levels alternate: "Titre 1,2;Note,3" becomes four items and two pairs. A
      // name at the end without a level is ignored.
      std::vector<std::string> items(1);
      for (char ch : *styles) {
        if (ch == ',' || ch == ';') items.emplace_back();
        else items.back() += ch;
      }
      for (size_t k = 0; k + 1 < items.size(); k += 2) {
        std::string name = items[k];
        const size_t a = name.find_first_not_of(' '), b = name.find_last_not_of(' ');
        name = a == std::string::npos ? std::string() : name.substr(a, b - a + 1);
        const long level = std::strtol(items[k + 1].c_str(), nullptr, 10);
        if (!name.empty() && level >= 1 && level <= 9)
          listed[StyleIdForName(NormaliseHeadingStyleName(name))] = static_cast<Int32>(level);
      }
    }
    if (const std::string* range = field.Switch("\\o")) {
      if (!LevelRange(range, low, high)) continue;
    } else if (!listed.empty()) {
      // Every level of 1 or more is now outside the range, so only a listed style can still give
      // one.
      high = 0;  // only the listed styles
    }
    // The headings in document order, outside the table itself.
    std::set<const Layout::iContentElement*> own(toc.paragraphs.begin(), toc.paragraphs.end());
    // One line of the table before its text is cleaned. For a heading, text and target stay unset
    // here and are taken from the paragraph later.
    struct Source {
      Layout::SimpleParagraph* paragraph = nullptr;  // a heading, or null for a TC entry
      std::string text;
      Int32 level = 1;
      Int32 target = 0;
    };
    std::vector<Source> headings;
    // The walk keeps its own stack instead of recursing, with the depth of each element beside it.
    std::vector<std::pair<Layout::iContentElement*, Int32>> todo;
    Layout::SimpleGroup* body = m_flowdoc->GetBody();
    if (body == nullptr) continue;
    todo.emplace_back(body, 0);
    while (!todo.empty() && headings.size() < 10000) {
      auto [e, depth] = todo.back();
      todo.pop_back();
      // A hidden element is left out with everything in it.
      if (e->IsHidden()) continue;
      if (Layout::IsA(e, Layout::ElementKind::kParagraph)) {
        auto* p = static_cast<Layout::SimpleParagraph*>(e);
        if (own.count(p) != 0) continue;
        // A table of captions takes nothing but captions, hence the continue below that skips
        // headings and TC entries. An empty sequence name accepts any sequence.
        if (sequence != nullptr) {
          auto caption = m_captions.find(p);
          if (caption != m_captions.end() &&
              (sequence_name.empty() || std::find(caption->second.sequences.begin(), caption->second.sequences.end(),
                                                  sequence_name) != caption->second.sequences.end()))
            headings.push_back(Source{nullptr, p->GetPlainText(), 1, caption->second.target});
          continue;
        }
        const Layout::iParagraphStyle* ps = p->GetParagraphStyle();
        // Outline levels of styles count from 0 and those of the table from 1; 0 stands for "not
        // in the table".
        Int32 level = ps != nullptr ? ps->GetOutlineLevel() + 1 : 0;
        if (auto own_level = m_own_outline_levels.find(p); own_level != m_own_outline_levels.end())
          level = (own_levels ? own_level->second.first : own_level->second.second) + 1;
        if (ps != nullptr) {
          // A style listed with \t wins over the outline range and brings its own level; any other
          // level outside the range is set to 0.
          auto it = listed.find(ps->GetName().ToStdString());
          if (it != listed.end()) level = it->second;
          else if (level < low || level > high) level = 0;
        }
        if (!tc_only && level >= 1) headings.push_back(Source{p, std::string(), level, 0});
        auto tc = m_tc_entries.find(p);
        // Comes after the heading test, so the TC entries of a heading follow the heading itself.
        if (tc != m_tc_entries.end()) {
          for (const TocEntry& entry : tc->second) {
            if (type_filter != nullptr && !type_filter->empty() && entry.type != *type_filter) continue;
            if (entry.level < tc_low || entry.level > tc_high) continue;
            headings.push_back(Source{nullptr, entry.text, entry.level, entry.target});
          }
        }
        continue;
      }
      Layout::iContentNode* node = e->AsContentNode();
      if (node == nullptr || depth >= kMaxWordNesting) continue;
      std::vector<Layout::iContentElement*> kids;
      for (Layout::iContentElement* c = node->FirstChild(); c != nullptr; c = c->GetNextSibling()) kids.push_back(c);
      // The stack hands out the last element first, so the children go on in reverse; this is what
      // keeps the entries in document order.
      for (auto it = kids.rbegin(); it != kids.rend(); ++it) todo.emplace_back(*it, depth + 1);
    }
    // Each entry: the heading's text, a tab and the page it lands on.
    std::map<Int32, Layout::StyleRef<Layout::iParagraphStyle>> entry_styles;
    std::vector<TOCCallback::Entry> entries;
    for (const Source& source : headings) {
      std::string text = source.paragraph != nullptr ? source.paragraph->GetPlainText() : source.text;
      // Control characters would break the entry's line, so they become blanks, apart from the
      // tabs and breaks the switches keep. Without the cast, UTF-8 bytes would be negative where
      // char is signed and be wiped as well.
      for (char& ch : text)
        if (static_cast<unsigned char>(ch) < 0x20 && !(ch == '\t' && keep_tabs) && !(ch == '\n' && keep_breaks)) ch = ' ';
      const size_t a = text.find_first_not_of(' '), b = text.find_last_not_of(' ');
      text = a == std::string::npos ? std::string() : text.substr(a, b - a + 1);
      // A heading without visible text gets no entry, and no target is made for it.
      if (text.empty()) continue;
      const Int32 level = source.level;
      Int32 target = source.target;
      if (source.paragraph != nullptr) {
        // A heading's own table-of-contents bookmark is the entry's target
        // when the document is to be written back: the entries' page
        // references name it as the authoring program's did.
        target = 0;
        for (const Int32 id : source.paragraph->GetReferenceTargets())
          if (m_linkback->AnchorName(id).rfind("_Toc", 0) == 0) {
            target = id;
            break;
          }
        if (target == 0) {
          target = m_flowdoc->NewReferenceTarget();
          source.paragraph->AddReferenceTarget(target);
        }
      }
      const std::string key = ReferenceKey(target);
      // The style of a level is made once and shared by the entries of that level in this table.
      Layout::StyleRef<Layout::iParagraphStyle>& style = entry_styles[level];
      if (style.IsEmpty()) {
        const std::string style_id = StyleIdForName("toc " + std::to_string(level));
        const bool own_style = HasParagraphStyle(style_id);
        // Prefers the document's own style for the level, and otherwise starts from that of the
        // paragraph in which the table began.
        style = own_style ? FlowParagraphStyle(StringRef(style_id)) : toc.first->GetStyleReference();
        if (!own_style && level > 1 && style.Resolve() != nullptr) {
          // Lower levels step in by 11 points each, as the authoring
          // program's own entry styles do.
          style = m_flowdoc->GetStyleManager().CreateParagraphStyle(*style.Resolve());
          // Level 3 moves in by 22 points. The step is set on the new style just made, so the
          // paragraph it was taken from does not move.
          style.Resolve()->SetStartIndent(style.Resolve()->GetStartIndent() + 11.0 * (level - 1));
        }
        if (const Layout::iParagraphStyle* ps = style.Resolve(); ps != nullptr && ps->GetTabStops().Size() == 0) {
          // Without tab stops of its own the page number stands at the
          // right margin, after a dotted leader.
          const Int64 width = static_cast<Int64>(m_page_geometry.width_twips) - m_page_geometry.margins_twips[0] -
                              m_page_geometry.margins_twips[2];
          if (width > 0) {
            style = m_flowdoc->GetStyleManager().CreateParagraphStyle(*ps);
            // Twips are twentieths of a point and tab positions fortieths, hence the factor 2: a
            // width of 9360 twips puts the tab at 18720.
            style.Resolve()->AddTabStop(Layout::Tab(2, static_cast<Int32>(std::min<Int64>(width * 2, 0x7FFFFFF)),
                                                    StringRef(".")));
          }
        }
      }
      TOCCallback::Entry item;
      item.style = style;
      item.text = std::move(text);
      item.key = key;
      // Off only when \n is given and the level lies in its range; the entry then ends with its
      // text, without separator or tab.
      item.page = !(bare && level >= bare_low && level <= bare_high);
      if (separator != nullptr) item.separator = *separator;
      entries.push_back(std::move(item));
    }
    // Placed by reference to the first paragraph of the old table, so this has to come before the
    // clean-up that may remove it.
    if (!entries.empty())
      container->AddDynamicContentElement(std::make_shared<TOCCallback>(std::move(entries), links), 1,
                                          Layout::Where(toc.first));
    // The cached table's paragraphs were left empty, the one the field
    // began in too unless it holds more; a paragraph that is a target
    // stays.
    toc.paragraphs.push_back(toc.first);
    for (Layout::SimpleParagraph* p : toc.paragraphs)
      if (p->FirstChild() == nullptr && p->GetReferenceTargets().empty() && p->GetParent() != nullptr)
        p->GetParent()->RemoveChild(p);
  }
}

}  // namespace OOXML
}  // namespace kyv

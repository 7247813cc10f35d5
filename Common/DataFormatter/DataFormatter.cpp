/*
 * Formats numbers, dates and texts by spreadsheet format codes. Format tries a short path for
 * common number codes, then the table of remembered results, then Run, which compiles a code once
 * into a list of actions and replays it for each value. The actions share two stacks: the bottom
 * entry of the variable stack holds the input and the growing result, and the return stack hands
 * values from one action to the next. The first section to reach MakeResult marks the bottom entry
 * done, and later actions then return at once. Stacks and tables belong to the object, so
 * concurrent calls on one formatter need outside locking.
 */
#include "Common/DataFormatter/DataFormatter.h"

#include <cmath>

#include "Common/DataFormatter/FormatActions.h"
#include "Common/DataFormatter/NumberText.h"
#include "Common/Exception.h"
#include "Common/NumberFormat.h"

namespace kyv {
namespace Common {

// The condition's text is passed through "%s", so a percent sign in it is not read as a
// conversion. The do-while makes the macro a single statement.
#define KYV_DF_REQUIRE(cond, function)                                                        \
  do {                                                                                        \
    if (!(cond)) throw Exception(#cond, __LINE__, "Common/DataFormatter", function, "%s", #cond); \
  } while (false)

namespace {

// Literal codes of many hundred literals make quadratic placeholder text
// ("[$$$...]"); no real code comes near this.
constexpr UInt32 kMaxLiterals = 1024;

// Bounds of the result table: entries before it is emptied, and the longest
// key and result kept (long texts are rare and would only fill memory).
constexpr size_t kMaxResults = 16384;
// Limits the variable parts that Format adds up, not the finished key with its type, tag and
// lengths.
constexpr size_t kMaxResultKey = 256;
constexpr size_t kMaxResultText = 512;

// The key of a result: the kind, a tag for how the value came (the bits of a
// number or its text), the locale name and the code, each after its length,
// then the value.
std::string ResultKey(Int32 valueType, char tag, const std::string& localeName,
                      const std::string& formatCode, const char* value, size_t valueSize) {
  // The lengths keep neighbours apart: locale "a" with code "bc" and locale "ab" with code "c"
  // would otherwise give the same bytes. The value comes last and needs no length.
  std::string key;
  key.reserve(24 + localeName.size() + formatCode.size() + valueSize);
  key.append(reinterpret_cast<const char*>(&valueType), sizeof valueType);
  key += tag;
  for (const std::string* part : {&localeName, &formatCode}) {
    const UInt64 size = part->size();
    key.append(reinterpret_cast<const char*>(&size), sizeof size);
    key += *part;
  }
  key.append(value, valueSize);
  return key;
}

// Group 1 is a quoted text, 2 an escaped character, 3 a "_x" spacing and 4 a "*x" fill. The lead
// byte decides how many bytes follow, so an escaped three-byte UTF-8 character such as the euro
// sign is taken whole.
const boost::regex& LiteralExpression() {
  static const boost::regex re(
      "\"([^\"]*)\"|\\\\([\\x00-\\x7F]|[\\xC0-\\xDF].|[\\xE0-\\xEF]..|[\\xF0-\\xF7]...)|"
      "(_(?:[\\x00-\\x7F]|[\\xC0-\\xDF].|[\\xE0-\\xEF]..|[\\xF0-\\xF7]...))|"
      "(\\*(?:[\\x00-\\x7F]|[\\xC0-\\xDF].|[\\xE0-\\xEF]..|[\\xF0-\\xF7]...))");
  return re;
}

const boost::regex& ColourSectionExpression() {
  static const boost::regex re("\\[(Red|Green|White|Blue|Magenta|Yellow|Cyan|Black)]",
                               boost::regex::perl | boost::regex::icase);
  return re;
}

// Matches brackets except those that hold just dollars or a run of one of the letters d, h, m, s.
// "[>=100]" and "[$-409]" match and are removed, while the placeholder "[$$]" and the elapsed-time
// code "[hh]" are left.
const boost::regex& BracketCleanupExpression() {
  static const boost::regex re("(\\[((?!((\\$*?)|(d*?)|(h*?)|(m*?)|(s*?))]).*?)])");
  return re;
}

const boost::regex& GeneralExpression() {
  static const boost::regex re("General", boost::regex::perl | boost::regex::icase);
  return re;
}

// A single one of these letters makes a section a date. That works because literals are
// placeholders and colours are stripped by the time it is tested: the "d" of "[Red]0" would
// otherwise count.
const boost::regex& DateKindExpression() {
  static const boost::regex re("h|m|s|y|d", boost::regex::perl | boost::regex::icase);
  return re;
}

const boost::regex& NumberKindExpression() {
  static const boost::regex re("#|\\?|0");
  return re;
}

// The colour words in the order they are tried, with their ARGB values.
struct ColourWord {
  boost::regex re;
  UInt32 argb;
};
const std::vector<ColourWord>& ColourWords() {
  static const std::vector<ColourWord> words = [] {
    const std::pair<const char*, UInt32> table[] = {
        {"red", 0xFFFF0000u},     {"green", 0xFF00FF00u},  {"white", 0xFFFFFFFFu},
        {"blue", 0xFF0000FFu},    {"magenta", 0xFFFF00FFu}, {"yellow", 0xFFFFFF00u},
        {"cyan", 0xFF00FFFFu},    {"black", 0xFF000000u}};
    std::vector<ColourWord> out;
    for (const auto& [word, argb] : table)
      out.push_back({boost::regex(word, boost::regex::perl | boost::regex::icase), argb});
    return out;
  }();
  return words;
}

// Comparison operators of explicit section conditions.
enum class Comparison { Less, LessEqual, Greater, GreaterEqual, Equal, NotEqual };

Code Bind(void (*action)(DataFormatter&)) { return Code(action); }

// A section's program and condition, shared by every run of the code.
struct SharedSection {
  // Owned through a shared_ptr by the action that Push returns, so the pointers set in stack
  // entries hold as long as the compiled code does.
  Codes codes;
  std::optional<Code> condition;
};

// Turns a prepared entry into an action that pushes a copy of it on each run. An entry with a
// sub-program is split: the light part is copied, the program is only pointed at.
Code Push(DataFormatter::FuncVariables prepared) {
  if (prepared.m_codes) {
    // The entry's sub-program stays with the compiled code and the entry
    // points at it: copying it into every run cost most of a cached code's
    // formatting time.
    auto shared = std::make_shared<const SharedSection>(
        SharedSection{std::move(*prepared.m_codes), std::move(prepared.m_condition)});
    // An optional that was moved from still counts as filled, so it is emptied here. Otherwise
    // FinalSectionCode would find an m_codes with nothing useful in it.
    prepared.m_codes.reset();
    prepared.m_condition.reset();
    return [prepared = std::move(prepared), shared = std::move(shared)](DataFormatter& object) {
      PushVariables(object, prepared);
      DataFormatter::FuncVariables& entry = object.m_variable_stack.back();
      // Set on the pushed copy, not on the prepared entry. A null condition pointer means the
      // section applies without a test.
      entry.mp_program = &shared->codes;
      entry.mp_program_condition = shared->condition ? &*shared->condition : nullptr;
    };
  }
  return [prepared = std::move(prepared)](DataFormatter& object) { PushVariables(object, prepared); };
}

DataFormatter::FuncVariables WithStr1(std::string text) {
  DataFormatter::FuncVariables v;
  v.m_str1 = std::move(text);
  return v;
}

// Condition of a section with an explicit "[op number]": the value, a number
// or a date's serial, must compare true.
Code MakeExplicitCondition(Comparison op, double limit) {
  return [=](DataFormatter& object) {
    if (IsResultFinal(object)) return;
    KYV_DF_REQUIRE(object.m_variable_stack.size() >= 1, "kyv::Common::ExplicitCondition");
    const auto& bottom = object.m_variable_stack.front();
    // Stays false for other kinds of value and for text that does not read as a number, so such a
    // value moves on to the next section.
    bool result = false;
    double x = 0;
    // A condition tests the value whatever the section shows: "[=0]?" in
    // front of time sections catches a zero time too.
    if ((bottom.m_type == 1 || bottom.m_type == 2) && ReadsAsNumber(bottom.m_input, &x)) {
      switch (op) {
        case Comparison::Less: result = x < limit; break;
        case Comparison::LessEqual: result = x <= limit; break;
        case Comparison::Greater: result = x > limit; break;
        case Comparison::GreaterEqual: result = x >= limit; break;
        case Comparison::Equal: result = x == limit; break;
        case Comparison::NotEqual: result = x != limit; break;
      }
    }
    ReturnValue rv;
    rv.m_bool = result;
    object.m_return_stack.push(rv);
  };
}

}  // namespace

// ------------------------------------------------------------------ helpers

std::string EscapeRegex(const std::string& text) {
  // A separator "." becomes "\.", which matches a point in the expressions built from it and not
  // just any character.
  static const std::string special = "$'()*+.?[]^{|}";
  std::string out;
  out.reserve(text.size() * 2);
  for (char c : text) {
    if (special.find(c) != std::string::npos) out += '\\';
    out += c;
  }
  return out;
}

const DataFormatter::SeparatorExpressions& GetExpressions(const DataFormatter& object) {
  const auto& e = *object.m_expressions;
  // A failure to build the expressions is stored by RebuildExpressions and raised here, when a
  // code is compiled. Setting an odd separator therefore does not throw by itself.
  if (!e.error.empty())
    throw Exception("regular expression", __LINE__, "Common/DataFormatter",
                    "kyv::Common::GetExpressions", "%s", e.error.c_str());
  return e;
}

bool ReadsAsNumber(const std::string& text, double* out) {
  // An empty text reads as zero, so it meets a condition such as ">= 0".
  if (text.empty()) {
    *out = 0;
    return true;
  }
  return StringRef(text).ToDouble(out);
}

// The actions ask this first, which lets Run play the whole list without a jump out of it. An
// unset m_done counts as not final.
bool IsResultFinal(const DataFormatter& object) {
  return !object.m_variable_stack.empty() && object.m_variable_stack.front().m_done &&
         *object.m_variable_stack.front().m_done;
}

void ResolveLiterals(std::string& text, const FlexVector<std::string, 0>& literals) {
  static const boost::regex re("\\[(?:(\\$*?)|(.*?))\\]");
  // Most of the cost is in the expression, so texts without a bracket skip it.
  if (text.find('[') == std::string::npos) return;
  text = ReplaceAll(text, re, [&](const boost::smatch& m) -> std::string {
    if (m[1].matched && m[1].length() > 0) {
      const auto n = static_cast<UInt64>(m[1].length());
      // A run of n dollars names literal n - 1: "[$$]" is the second one. A run longer than the
      // list gives a plain "$", and brackets with other contents stay as they are.
      return n <= literals.Size() ? literals[static_cast<Int32>(n - 1)] : std::string("$");
    }
    return m.str(0);
  });
}

// ---------------------------------------------------------------- formatter

DataFormatter::DataFormatter()
    : m_decimal_separator("."),
      m_thousands_separator(","),
      m_days{"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"},
      m_days_short{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"},
      m_months{"January", "February", "March",     "April",   "May",      "June",
               "July",    "August",   "September", "October", "November", "December"},
      m_months_short{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"} {
  // GetExpressions dereferences m_expressions, so the set must exist before the first code is
  // compiled.
  RebuildExpressions();
}

DataFormatter::~DataFormatter() = default;

void DataFormatter::RebuildExpressions() {
  // Remembered texts were written with the old separators and would be wrong under new ones.
  m_results.clear();
  m_decimal_separator_regex = EscapeRegex(m_decimal_separator);
  m_thousands_separator_regex = EscapeRegex(m_thousands_separator);
  // Built as a new object and swapped in at the end, so a holder of the old set keeps it
  // unchanged.
  auto e = std::make_shared<SeparatorExpressions>();
  const std::string& dec = m_decimal_separator_regex;
  try {
    e->condition = boost::regex("\\[(>=|<=|<>|>|<|=)(-?(?:[0-9]|" + dec + ")+?)]");
    // Finds thousands separators that stand between two digit placeholders.
    e->grouping = boost::regex("(0|#|\\?)((?:" + m_thousands_separator_regex + ")+?)(0|#|\\?)");
    // Splits "0.00E+00" into "0", "00" and "00"; the middle group is unmatched when there is no
    // decimal separator.
    e->exponent = boost::regex("(.*?)(?:" + dec + "(.*?))?e(?:\\+|\\-)(.*)",
                               boost::regex::perl | boost::regex::icase);
    e->decimal_any = boost::regex("(.*?)" + dec + "(.*)");
    // This and the next expression tell a separator after a letter, as in an abbreviation, from
    // one after a digit place. CompileNumberSection chooses between them.
    e->decimal_after_letter = boost::regex("(.*?[[:alpha:]])" + dec + "(.*)");
    e->decimal_after_other = boost::regex("(.*?[^[:alpha:]])" + dec + "(.*)");
  } catch (const std::exception& ex) {
    e->error = ex.what();
  }
  m_expressions = std::move(e);
}

void DataFormatter::SetLocaleData(StringRef decimal_separator, StringRef thousands_separator,
                                  const MonthDayNames& month_day_names) {
  m_decimal_separator = decimal_separator.ToStdString();
  m_thousands_separator = thousands_separator.ToStdString();
  RebuildExpressions();
  const char* fn = "kyv::Common::DataFormatter::SetLocaleData";
  // Compared with the arrays in place, which start out with 12 months and 7 days. As only equal
  // sizes are accepted, these counts last for the life of the object.
  if (m_months.size() != month_day_names.m_months.size())
    throw Exception("m_months.size() == month_day_names.m_months.size()", __LINE__,
                    "Common/DataFormatter", fn, "Mismatch in size of month name arrays");
  m_months = month_day_names.m_months;
  if (m_months_short.size() != month_day_names.m_months_short.size())
    throw Exception("m_months_short.size() == month_day_names.m_months_short.size()", __LINE__,
                    "Common/DataFormatter", fn, "Mismatch in size of short month name arrays");
  m_months_short = month_day_names.m_months_short;
  if (m_days.size() != month_day_names.m_days.size())
    throw Exception("m_days.size() == month_day_names.m_days.size()", __LINE__,
                    "Common/DataFormatter", fn, "Mismatch in size of day name arrays");
  m_days = month_day_names.m_days;
  if (m_days_short.size() != month_day_names.m_days_short.size())
    throw Exception("m_days_short.size() == month_day_names.m_days_short.size()", __LINE__,
                    "Common/DataFormatter", fn, "Mismatch in size of short day name arrays");
  m_days_short = month_day_names.m_days_short;
}

// Returns false to hand the value to the general path, and fills out only on success. Whatever it
// accepts must come out just as Run would write it, because callers cannot tell which path was
// taken. The negated comparisons also turn NaN away.
bool DataFormatter::FormatPlainNumber(double value, Int32 valueType, const std::string& formatCode,
                                      FormatResult& out) const {
  // Only what the general path gives in the same digits: positive numbers
  // well inside 15 significant digits. Zero, negative numbers and anything
  // larger take the general path.
  if (valueType != 1 || !(value > 0) || !(value < 1e9)) return false;
  // Other separators change how the code itself reads.
  if (m_decimal_separator != "." || m_thousands_separator != ",") return false;
  int decimals = 0;
  bool grouping = false;
  bool percent = false;
  // A quoted dollar before the number, as currency columns are written.
  const bool dollar = formatCode.size() > 3 && formatCode.compare(0, 3, "\"$\"") == 0;
  const std::string code = dollar ? formatCode.substr(3) : formatCode;
  // After a quoted dollar just the two grouped codes are taken; "\"$\"0" goes the general way.
  if (dollar && code != "#,##0" && code != "#,##0.00") return false;
  if (code == "0") {
  } else if (code == "0.00") {
    decimals = 2;
  } else if (code == "#,##0") {
    grouping = true;
  } else if (code == "#,##0.00") {
    decimals = 2, grouping = true;
  } else if (code == "0%") {
    percent = true;
  } else if (code == "0.00%") {
    decimals = 2, percent = true;
  } else {
    return false;
  }
  // The program reads the number's 15-digit text, and a percentage the text
  // of that over 0.01.
  std::string text = FormatDouble(value, -1);
  double x = 0;
  if (!TryStringToDouble(StringRef(text), &x, -1)) return false;
  if (percent) {
    // Divides by the same 0.01 that CompileNumberSection gives to DivideNByFactor. Multiplying by
    // 100 could land on a neighbouring double and change the last digit.
    text = FormatDouble(x / 0.01, -1);
    if (!TryStringToDouble(StringRef(text), &x, -1) || !(x < 1e11)) return false;
  }
  std::string digits;
  std::string fraction;
  if (decimals == 0) {
    const double rounded = RoundHalfAwayFromZero(x);
    // A number that rounds to zero, such as 0.4 under "0", is left to the general path.
    if (!(rounded > 0)) return false;
    digits = FormatDouble(rounded, -1);
  } else {
    if (!TryStringToDouble(StringRef(text), &x, decimals) || !(x > 0)) return false;
    const std::string fixed = FormatFixed(x, static_cast<UInt64>(decimals)).text;
    const size_t point = fixed.find('.');
    // Takes the text apart only if it has exactly the expected number of decimals; any other shape
    // falls back to the general path.
    if (point == std::string::npos || fixed.size() != point + 1 + static_cast<size_t>(decimals)) return false;
    digits = fixed.substr(0, point);
    fraction = fixed.substr(point + 1);
  }
  // A sign or an exponent would be cut up by the grouping below, so anything but digits falls
  // back. Grouping then inserts from the right: 1234567 becomes 1,234567 only after 1234,567,
  // giving 1,234,567.
  for (char c : digits)
    if (c < '0' || c > '9') return false;
  // A zero integer part still shows its one "0" placeholder.
  if (grouping)
    for (Int64 p = static_cast<Int64>(digits.size()) - 3; p > 0; p -= 3)
      digits.insert(static_cast<size_t>(p), m_thousands_separator);
  if (decimals > 0) {
    digits += m_decimal_separator;
    digits += fraction;
  }
  if (percent) digits += '%';
  if (dollar) digits.insert(0, 1, '$');
  out.m_value = std::move(digits);
  // The general path resolves the quoted dollar in the pattern too, so the quotes are gone here as
  // well: "$#,##0".
  out.m_pattern = dollar ? "$" + code : formatCode;
  out.m_color.reset();
  return true;
}

FormatResult DataFormatter::Format(double value, Int32 valueType, std::string formatCode) {
  // A call with a text value may have left a locale name behind; this overload works without one,
  // and its key holds an empty name.
  m_locale_name.clear();
  {
    FormatResult plain;
    // Returned without use of the stacks or the result table.
    if (FormatPlainNumber(value, valueType, formatCode, plain)) return plain;
  }
  // Keyed by the number's bits: the same number gives the same text, and the
  // text of the number need not be made again.
  std::string key;
  if (formatCode.size() <= kMaxResultKey) {
    // The tag 'd' keeps raw number bits apart from texts, which are stored under 's'.
    key = ResultKey(valueType, 'd', std::string(), formatCode, reinterpret_cast<const char*>(&value),
                    sizeof value);
  }
  // The pointer leads into m_results, so the result is copied out before anything can change the
  // table.
  if (!key.empty())
    if (const FormatResult* known = Remembered(key)) return *known;
  FormatResult result = Run(FormatDouble(value, -1), valueType, formatCode);
  // Reached only when Run did not throw, so failures are not remembered.
  if (!key.empty()) Remember(std::move(key), result);
  return result;
}

FormatResult DataFormatter::Format(std::string valueText, Int32 valueType, std::string formatCode,
                                   std::string localeName) {
  m_locale_name = std::move(localeName);
  std::string key;
  // The value counts here too, as a text can be of any length. The key has to be built before
  // valueText is moved into Run.
  if (m_locale_name.size() + formatCode.size() + valueText.size() <= kMaxResultKey) {
    key = ResultKey(valueType, 's', m_locale_name, formatCode, valueText.data(), valueText.size());
    if (const FormatResult* known = Remembered(key)) return *known;
  }
  FormatResult result = Run(std::move(valueText), valueType, formatCode);
  if (!key.empty()) Remember(std::move(key), result);
  return result;
}

const FormatResult* DataFormatter::Remembered(const std::string& key) const {
  const auto found = m_results.find(key);
  return found == m_results.end() ? nullptr : &found->second;
}

void DataFormatter::Remember(std::string key, const FormatResult& result) {
  if (result.m_value.size() + result.m_pattern.size() > kMaxResultText) return;
  // The table is emptied as a whole, because it keeps no record of which entries were used last.
  if (m_results.size() >= kMaxResults) m_results.clear();
  m_results.emplace(std::move(key), result);
}

FormatResult DataFormatter::Run(std::string valueText, Int32 valueType, const std::string& formatCode) {
  const StringRef code(formatCode);
  // For these kinds a code that is nothing but "General" or "@" returns the text untouched, with
  // no pattern and no colour. Inside a longer code the same words are handled by CompileSection.
  if ((valueType == 1 || valueType == 5) && (code.EqualsNoCase("General") || code.EqualsNoCase("@")))
    return FormatResult{std::move(valueText), std::string(), std::nullopt};

  // Emptied in place: a new stack would allocate its blocks again per value.
  while (!m_return_stack.empty()) m_return_stack.pop();
  // Entries can be left over from a run that threw. They must go, because the actions take front()
  // for the entry of the current value.
  m_variable_stack.clear();
  if (formatCode.empty()) return FormatResult{std::move(valueText), std::string(), std::nullopt};

  try {
    auto found = m_compiled.find(formatCode);
    if (found == m_compiled.end()) {
      // The entry is stored only once compiled, so a code that fails to
      // compile fails again on the next call instead of formatting to "".
      CompiledFormat compiled;
      Compile(formatCode, compiled);
      found = m_compiled.emplace(formatCode, std::move(compiled)).first;
    }
    const CompiledFormat& program = found->second;

    FuncVariables bottom;
    bottom.m_input = std::move(valueText);
    bottom.m_type = valueType;
    // The entry carries the literals along so that MakeResult can put them back in place of the
    // placeholders.
    bottom.m_literals = program.m_literals;
    PushVariables(*this, bottom);
    // The list is played to its end; once a section has fixed the result, the remaining actions do
    // nothing.
    for (const Code& action : program.m_codes) action(*this);
  } catch (const Exception&) {
    // The library's own exceptions leave unchanged; the handler below wraps the others.
    throw;
  } catch (const std::exception& e) {
    // Errors of the regular-expression library (a hostile code that exceeds
    // its complexity limit among them) leave as the library's own exception.
    throw Exception("DataFormatter::Format", __LINE__, "Common/DataFormatter",
                    "kyv::Common::DataFormatter::Format", "%s", e.what());
  }

  // If no section's condition held, these fields are still as the entry was created.
  const FuncVariables& bottom = m_variable_stack.front();
  return FormatResult{bottom.m_value, bottom.m_pattern, bottom.m_color};
}

// Works in three steps: literals out, split at semicolons, compile each section. "0\"
// kg\";[Red]-0" turns into "0[$];[Red]-0" with the literal " kg", and then into two sections. A
// semicolon inside quotes cannot split the code, since it is already out of the text.
void DataFormatter::Compile(const std::string& formatCode, CompiledFormat& compiled) {
  // Quoted texts, escaped characters, spacing and fills become numbered
  // placeholders first, so nothing inside them is read as code.
  std::string dollars;
  std::string protectedCode =
      ReplaceAll(formatCode, LiteralExpression(), [&](const boost::smatch& m) -> std::string {
        std::string literal;
        if (m[1].matched) {
          literal = m.str(1);
        } else if (m[2].matched) {
          literal = m.str(2);
        } else if (m[3].matched) {
          // A spacing code such as "_)" becomes one blank, whatever character it names.
          literal = " ";
        } else {
          // A fill such as "*-" is dropped and uses up no number.
          return std::string();
        }
        if (compiled.m_literals.Size() >= kMaxLiterals)
          throw Exception("m_literals.Size() < kMaxLiterals", __LINE__, "Common/DataFormatter",
                          "kyv::Common::DataFormatter::Compile", "Too many literals in format code");
        compiled.m_literals.PushBack(std::move(literal));
        // Grows by one dollar per literal, so the length of a placeholder is the literal's
        // position counted from 1. The currency pass below goes on with the same string, which
        // keeps the two in step.
        dollars += '$';
        return "[" + dollars + "]";
      });

  // A currency code such as "[$€-407]" shows its symbol: it becomes a literal
  // like a quoted text, while the bare locale code "[$-409]" is dropped later
  // with the other bracketed codes.
  static const boost::regex currency("\\[\\$(?:([^\\]\\-]+)-[0-9A-Fa-f]+|([^\\]\\-\\$][^\\]]*))\\]");
  // Group 1 is a symbol in front of a locale code, group 2 a symbol alone. Group 2 may not begin
  // with a dollar, so the placeholders made above, such as "[$$]", are not taken for currencies.
  protectedCode = ReplaceAll(protectedCode, currency, [&](const boost::smatch& m) -> std::string {
    if (compiled.m_literals.Size() >= kMaxLiterals)
      throw Exception("m_literals.Size() < kMaxLiterals", __LINE__, "Common/DataFormatter",
                      "kyv::Common::DataFormatter::Compile", "Too many literals in format code");
    compiled.m_literals.PushBack(m[1].matched ? m.str(1) : m.str(2));
    dollars += '$';
    return "[" + dollars + "]";
  });

  std::vector<std::string> sections;
  size_t start = 0;
  // At most four sections are kept; text after a fourth semicolon is dropped. "0;" has an empty
  // second section, which gives negative numbers an empty text.
  while (sections.size() < 4) {
    const size_t semi = protectedCode.find(';', start);
    if (semi == std::string::npos) {
      sections.push_back(protectedCode.substr(start));
      break;
    }
    sections.push_back(protectedCode.substr(start, semi - start));
    start = semi + 1;
  }

  const auto& expressions = GetExpressions(*this);
  bool hasConditions = false;
  // One condition anywhere changes the whole code: the default conditions by position are then off
  // for every section.
  for (const std::string& section : sections)
    if (Found(section, expressions.condition)) hasConditions = true;

  // Sections with a condition of their own are tried first: in "h:mm;;[=0]"
  // a zero shows by the third section, whatever the first makes of it.
  std::vector<Codes> plain;
  for (size_t i = 0; i < sections.size(); ++i) {
    Codes codes = CompileSection(sections[i], static_cast<Int64>(i),
                                 static_cast<Int64>(sections.size()), hasConditions);
    // In "h:mm;;[=0]" the third section goes straight into the program, and the first two wait in
    // plain, keeping their order.
    if (hasConditions && !Found(sections[i], expressions.condition)) plain.push_back(std::move(codes));
    else compiled.m_codes.Append(codes.begin(), codes.end());
  }
  for (const Codes& codes : plain) compiled.m_codes.Append(codes.begin(), codes.end());
}

// Returns just two actions: one pushes the section's program with its condition, the other,
// FinalSectionCode, tests the condition and runs the program. The steps below depend on their
// order, since each strips or tests what the earlier ones left of the section text.
Codes DataFormatter::CompileSection(const std::string& sectionText, Int64 index, Int64 count,
                                    bool codeHasConditions) {
  std::string section = sectionText;
  const auto& expressions = GetExpressions(*this);
  Codes s;

  // 1. An explicit condition such as "[>=100]" restricts the section; once a
  // code has one, sections without one take whatever the others leave.
  std::optional<Comparison> comparison;
  double limit = 0;
  boost::smatch cm;
  if (boost::regex_search(section, cm, expressions.condition)) {
    std::string number = cm.str(2);
    // Brings a limit written with the locale's separator into the form with a point: "1,5" becomes
    // "1.5".
    if (m_decimal_separator != ".") {
      std::string converted;
      for (size_t p = 0; p < number.size();) {
        if (number.compare(p, m_decimal_separator.size(), m_decimal_separator) == 0) {
          converted += '.';
          p += m_decimal_separator.size();
        } else {
          converted += number[p++];
        }
      }
      number = converted;
    }
    // If the limit does not read as a number, comparison stays empty and the section gets whatever
    // condition its kind sets in step 6.
    if (StringRef(number).ToDouble(&limit)) {
      const std::string op = cm.str(1);
      comparison = op == "<"    ? Comparison::Less
                   : op == "<=" ? Comparison::LessEqual
                   : op == ">"  ? Comparison::Greater
                   : op == ">=" ? Comparison::GreaterEqual
                   : op == "="  ? Comparison::Equal
                                : Comparison::NotEqual;
    }
  }

  // 2. Default conditions of the usual positive;negative;zero;text layout.
  std::optional<Code> condition;
  bool negative = false;
  if (!comparison && !codeHasConditions) {
    // With three or more sections zero has its own, so the first takes positive numbers. With two,
    // the first takes zero as well.
    if (index == 0 && (count == 3 || count == 4)) {
      condition = Bind(&Condition1);
    } else if (index == 0 && count == 2) {
      condition = Bind(&Condition2);
    } else if (index == 1) {
      condition = Bind(&Condition3);
      // The second section writes its own minus sign or brackets, so its number is shown without
      // sign: -5 under "0;(0)" gives (5).
      negative = true;
    } else if (index == 2) {
      // Tests just the kind of value. Positive and negative numbers have been caught by the first
      // two sections, so zero is what is left.
      condition = Bind(&Condition4);
    }
  }

  // 3. Colour.
  boost::smatch colour;
  // The first colour code found is used, but all of them are cut from the text.
  if (boost::regex_search(section, colour, ColourSectionExpression())) {
    s.PushBack(Push(WithStr1(colour.str(1))));
    s.PushBack(Bind(&AssignResultColor));
    section = boost::regex_replace(section, ColourSectionExpression(), "");
  }

  // 4. Other bracketed codes (conditions, currency and locale codes) go;
  // literal placeholders and elapsed-time codes stay.
  section = boost::regex_replace(section, BracketCleanupExpression(), "");

  // 5. The section text itself is the result until a kind renders the value.
  s.PushBack(Push(WithStr1(section)));
  // A section without any kind, such as a lone literal, is complete with this. The pattern stays
  // when a later action replaces the value.
  s.PushBack(Bind(&AssignResultValueAndPattrern));

  // 6. Kind.
  if (Found(section, GeneralExpression())) {
    // The first kind that matches decides, so a section with both "General" and "@" is handled as
    // general.
    Codes general = CompileGeneralSection(section);
    s.Append(general.begin(), general.end());
  } else if (section.find('@') != std::string::npos) {
    Codes text = CompileTextSection(section);
    s.Append(text.begin(), text.end());
  } else if (Found(section, DateKindExpression())) {
    // Replaces a default condition from step 2, because Condition1 to Condition4 accept only
    // values of kind 1 and a date is of kind 2.
    condition = Bind(&Condition6);
    Codes date = CompileDateSection(section);
    s.Append(date.begin(), date.end());
  } else if (Found(section, NumberKindExpression())) {
    // Keeps a condition by sign if there is one; a single section such as "0" just asks for a
    // number.
    if (!condition) condition = Bind(&Condition4);
    Codes number = CompileNumberSection(section, negative);
    s.Append(number.begin(), number.end());
  }
  // Comes after the kinds so that it overrides them: "[=0]h:mm" tests the value itself and not
  // whether it is a date.
  if (comparison) condition = MakeExplicitCondition(*comparison, limit);

  // 7. The first section that reaches this fixes the result.
  s.PushBack(Bind(&MakeResult));

  FuncVariables entry;
  entry.m_codes = std::move(s);
  if (condition) entry.m_condition = std::move(*condition);
  Codes result;
  result.PushBack(Push(std::move(entry)));
  result.PushBack(Bind(&FinalSectionCode));
  return result;
}

Codes DataFormatter::CompileGeneralSection(const std::string& section) {
  // Numbers and dates alike show as their plain decimal text in place of the
  // word, so "[Red]General" keeps 1234.5 and 0.001 as they are.
  Codes codes;
  // The scheme used by the section kinds: push the text, let one action take it off and leave a
  // string on the return stack, then store that string with AssignResultValue.
  codes.PushBack(Push(WithStr1(section)));
  codes.PushBack(Bind(&FormatGeneralValue));
  codes.PushBack(Bind(&AssignResultValue));
  return codes;
}

Codes DataFormatter::CompileTextSection(std::string section) {
  Codes codes;
  codes.PushBack(Push(WithStr1(std::move(section))));
  codes.PushBack(Bind(&ReplaceText));
  codes.PushBack(Bind(&AssignResultValue));
  return codes;
}

Codes DataFormatter::CompileDateSection(std::string section) {
  Codes codes;
  codes.PushBack(Push(WithStr1(std::move(section))));
  codes.PushBack(Bind(&FormatAsDateTimeNormal));
  codes.PushBack(Bind(&AssignResultValue));
  return codes;
}

// Builds an inner program p and wraps it into a stack entry run by FinalNumberCode. The pattern is
// tried as exponential, then as a fraction, then as decimal, and is otherwise taken as an integer.
// absolute is set for the second section of a code without conditions.
Codes DataFormatter::CompileNumberSection(std::string pattern, bool absolute) {
  const auto& expressions = GetExpressions(*this);
  Codes p;
  // A section that keeps the sign shows it in front of everything it
  // writes, literals included, as spreadsheets do ("-$2", "-000-02").
  p.PushBack(Bind(absolute ? &AbsN : &TakeSign));

  boost::smatch m;
  // Must come before the decimal split, as the mantissa may hold a decimal separator. "0.00E+00"
  // gives m_str1 "0", m_str2 "00" and m_str3 "00", with the counts 1 and 2.
  if (boost::regex_search(pattern, m, expressions.exponent)) {
    // Percent does not scale exponential sections.
    std::string a = m.str(1);
    std::string b = m[2].matched ? m.str(2) : std::string();
    Int64 k = static_cast<Int64>(CountDigitPlaceholders(a));
    // A mantissa without placeholder counts as one, so the scaling loops
    // always move by a power of ten.
    if (a.empty()) a = "#";
    if (k == 0) k = 1;
    FuncVariables v;
    v.m_int1 = k;
    v.m_int2 = static_cast<Int64>(CountDigitPlaceholders(b));
    v.m_str1 = a;
    v.m_str2 = b;
    v.m_str3 = m.str(3);
    p.PushBack(Push(std::move(v)));
    p.PushBack(Bind(&FormatAsNumberExponential));
    p.PushBack(Bind(&AssignResultValue));
  } else {
    // A quoted percent sign is a placeholder by now, so it does not scale the number. The sign
    // stays in the pattern and is shown.
    if (pattern.find('%') != std::string::npos) {
      FuncVariables v;
      v.m_double = 0.01;
      p.PushBack(Push(std::move(v)));
      p.PushBack(Bind(&DivideNByFactor));
    }
    // Commas after the last digit place scale by a thousand each, wherever
    // the decimal point is: "#,##0,K" shows 1021000 as 1,021K and
    // "0.0,,\"M\"" shows 1234567 as 1.2M.
    {
      double factor = 1;
      pattern = StripScalingCommas(pattern, &factor);
      // Without scaling commas the factor is still 1 and no division is added.
      if (factor != 1) {
        FuncVariables v;
        v.m_double = factor;
        p.PushBack(Push(std::move(v)));
        p.PushBack(Bind(&DivideNByFactor));
      }
    }
    static const boost::regex fraction("(.*?[?#0])\\/([#?0-9].*)");
    // The part in front of the slash is split at its first space: "# ?/?" gives "#", " ?" and "?".
    // With no space the whole part belongs to the numerator and the integer pattern is empty.
    if (boost::regex_search(pattern, m, fraction)) {
      const std::string a = m.str(1);
      const size_t space = a.find(' ');
      const size_t s = space == std::string::npos ? 0 : space;
      FuncVariables v;
      v.m_str1 = a.substr(0, s);
      v.m_str2 = a.substr(s);
      v.m_str3 = m.str(2);
      p.PushBack(Push(std::move(v)));
      p.PushBack(Bind(&FormatAsNumberFractial));
      p.PushBack(Bind(&AssignResultValue));
    } else {
      boost::smatch decimal;
      const bool any = boost::regex_search(pattern, decimal, expressions.decimal_any);
      // In "Nr. 0.0" the first point follows a letter, so the split moves to the second: "Nr. 0"
      // and "0". If no separator follows a non-letter, as in "Nr. 0", the pattern counts as an
      // integer one.
      bool use = any && !Found(pattern, expressions.decimal_after_letter);
      if (!use) use = boost::regex_search(pattern, decimal, expressions.decimal_after_other);
      if (use) {
        std::string integerPattern = decimal.str(1);
        const std::string fractionPattern = decimal.str(2);
        // ".00" has nothing in front of the point and is treated as "0.00".
        if (integerPattern.empty()) integerPattern = "0";
        double factor = 1;
        // Catches commas right before the decimal separator, which the strip above leaves alone
        // because digit places follow: "0,.0" becomes "0" with factor 1000.
        integerPattern = StripScalingCommas(integerPattern, &factor);
        if (factor != 1) {
          FuncVariables v;
          v.m_double = factor;
          p.PushBack(Push(std::move(v)));
          p.PushBack(Bind(&DivideNByFactor));
        }
        FuncVariables v;
        v.m_int1 = static_cast<Int64>(CountDigitPlaceholders(fractionPattern));
        v.m_str1 = integerPattern;
        v.m_str2 = fractionPattern;
        p.PushBack(Push(std::move(v)));
        p.PushBack(Bind(&FormatAsNumberDecimal));
        p.PushBack(Bind(&AssignResultValue));
      } else {
        p.PushBack(Push(WithStr1(pattern)));
        p.PushBack(Bind(&RoundNAndAssignResultValue));
      }
    }
  }

  // Partner of TakeSign at the start, under the same flag. It has to follow the action that stores
  // the value, so that the sign lands in front of the finished text.
  if (!absolute) p.PushBack(Bind(&PutSignInFront));

  Codes codes;
  // FinalNumberCode expects a flag on the return stack. It takes off the one Condition5 pushes and
  // runs the program whatever the flag says.
  codes.PushBack(Bind(&Condition5));
  FuncVariables entry;
  entry.m_codes = std::move(p);
  codes.PushBack(Push(std::move(entry)));
  codes.PushBack(Bind(&FinalNumberCode));
  return codes;
}

// Multiplies into *factor, so the caller sets it to 1 beforehand. "#,##0,K" returns "#,##0K" and
// 1000; in "#,##0" digit places follow the comma, so nothing changes.
std::string StripScalingCommas(const std::string& pattern, double* factor) {
  static const boost::regex re("(0|#|\\?)(,+)([^0?#]*)$");
  boost::smatch m;
  if (!boost::regex_search(pattern, m, re)) return pattern;
  for (Int64 i = 0; i < m.length(static_cast<int>(2)); ++i) *factor *= 1000;
  return pattern.substr(0, static_cast<size_t>(m.position(static_cast<int>(2)))) + m.str(3) +
         pattern.substr(static_cast<size_t>(m.position(static_cast<int>(0)) + m.length(static_cast<int>(0))));
}

// ------------------------------------------------------------------ actions

void PushVariables(DataFormatter& object, const DataFormatter::FuncVariables& prepared) {
  // Pushes a copy, which leaves the prepared entry inside the compiled code untouched for the next
  // run.
  object.m_variable_stack.push_back(prepared);
}

namespace {

void PushBool(DataFormatter& object, bool value) {
  ReturnValue rv;
  rv.m_bool = value;
  object.m_return_stack.push(std::move(rv));
}

void PushString(DataFormatter& object, std::string value) {
  ReturnValue rv;
  rv.m_string = std::move(value);
  object.m_return_stack.push(std::move(rv));
}

// Conditions 1 to 3: a number of kind 1 whose text reads wholly as a number.
template <typename Test>
void NumberCondition(DataFormatter& object, Test test) {
  // Nothing is pushed once the result is final. That is fine because the actions that would read
  // the flag return early too.
  if (IsResultFinal(object)) return;
  KYV_DF_REQUIRE(object.m_variable_stack.size() >= 1, "kyv::Common::Condition");
  const auto& bottom = object.m_variable_stack.front();
  double x = 0;
  // The order matters: test sees x only after the text was read as a number. Any other value
  // counts as a failed condition.
  PushBool(object, bottom.m_type == 1 && ReadsAsNumber(bottom.m_input, &x) && test(x));
}

void RunCodes(DataFormatter& object, const Codes& codes) {
  for (const Code& action : codes) action(object);
}

}  // namespace

void Condition1(DataFormatter& object) { NumberCondition(object, [](double x) { return x > 0; }); }
void Condition2(DataFormatter& object) { NumberCondition(object, [](double x) { return x >= 0; }); }
void Condition3(DataFormatter& object) { NumberCondition(object, [](double x) { return x < 0; }); }

void Condition4(DataFormatter& object) {
  if (IsResultFinal(object)) return;
  KYV_DF_REQUIRE(object.m_variable_stack.size() >= 1, "kyv::Common::Condition4");
  PushBool(object, object.m_variable_stack.front().m_type == 1);
}

void Condition5(DataFormatter& object) {
  if (IsResultFinal(object)) return;
  if (!object.m_variable_stack.empty()) StringToDouble(object.m_variable_stack.front().m_input);
  PushBool(object, false);
}

void Condition6(DataFormatter& object) {
  if (IsResultFinal(object)) return;
  KYV_DF_REQUIRE(object.m_variable_stack.size() >= 1, "kyv::Common::Condition6");
  PushBool(object, object.m_variable_stack.front().m_type == 2);
}

// Tests the section's condition while its entry is still on the stack, then removes the entry and
// runs the program if the test passed. A failed test leaves the bottom entry alone for the next
// section.
void FinalSectionCode(DataFormatter& object) {
  if (IsResultFinal(object)) return;
  KYV_DF_REQUIRE(object.m_variable_stack.size() > 1 &&
                     (object.m_variable_stack.back().mp_program || object.m_variable_stack.back().m_codes),
                 "kyv::Common::FinalSectionCode");
  // The entry is popped before the sub-program runs: a program of its own is
  // taken out of it, a shared one outlives it.
  DataFormatter::FuncVariables& entry = object.m_variable_stack.back();
  Codes owned;
  const Codes* program = entry.mp_program;
  std::optional<Code> owned_condition;
  const Code* condition = entry.mp_program_condition;
  if (program == nullptr) {
    // Moved out, because the program would otherwise be destroyed with the entry while it runs.
    owned = std::move(*entry.m_codes);
    program = &owned;
    if (entry.m_condition) condition = &owned_condition.emplace(*entry.m_condition);
  }
  if (condition != nullptr) {
    (*condition)(object);
    KYV_DF_REQUIRE(!object.m_return_stack.empty() && object.m_return_stack.top().m_bool,
                   "kyv::Common::FinalSectionCode");
    object.m_variable_stack.pop_back();
    // The flag stays on the return stack. AssignResultValue reads a string pushed above it, and
    // Run empties the stack before the next value.
    if (*object.m_return_stack.top().m_bool) RunCodes(object, *program);
  } else {
    object.m_variable_stack.pop_back();
    RunCodes(object, *program);
  }
}

// Unlike FinalSectionCode it also takes the flag off, so the stacks are back as they were before
// the number program starts.
void FinalNumberCode(DataFormatter& object) {
  if (IsResultFinal(object)) return;
  KYV_DF_REQUIRE(!object.m_return_stack.empty() && object.m_return_stack.top().m_bool &&
                     object.m_variable_stack.size() > 1 &&
                     (object.m_variable_stack.back().mp_program || object.m_variable_stack.back().m_codes),
                 "kyv::Common::FinalNumberCode");
  Codes owned;
  const Codes* program = object.m_variable_stack.back().mp_program;
  if (program == nullptr) {
    owned = std::move(*object.m_variable_stack.back().m_codes);
    program = &owned;
  }
  object.m_variable_stack.pop_back();
  object.m_return_stack.pop();
  RunCodes(object, *program);
}

void AssignResultColor(DataFormatter& object) {
  if (IsResultFinal(object)) return;
  KYV_DF_REQUIRE(object.m_variable_stack.size() > 1, "kyv::Common::AssignResultColor");
  const std::string text = object.m_variable_stack.back().m_str1.value_or(std::string());
  for (const ColourWord& word : ColourWords()) {
    // Writes to the bottom entry. This action is part of the section's program, so the colour of a
    // section whose condition failed is not set.
    if (Found(text, word.re)) object.m_variable_stack.front().m_color = word.argb;
  }
  object.m_variable_stack.pop_back();
}

void AssignResultValue(DataFormatter& object) {
  if (IsResultFinal(object)) return;
  KYV_DF_REQUIRE(!object.m_return_stack.empty() && object.m_return_stack.top().m_string &&
                     object.m_variable_stack.size() >= 1,
                 "kyv::Common::AssignResultValue");
  // Replaces the section text stored earlier and leaves the pattern as it is.
  object.m_variable_stack.front().m_value = *object.m_return_stack.top().m_string;
  object.m_return_stack.pop();
}

void AssignResultValueAndPattrern(DataFormatter& object) {
  if (IsResultFinal(object)) return;
  KYV_DF_REQUIRE(object.m_variable_stack.size() > 1 && object.m_variable_stack.back().m_str1,
                 "kyv::Common::AssignResultValueAndPattrern");
  auto& bottom = object.m_variable_stack.front();
  bottom.m_value = *object.m_variable_stack.back().m_str1;
  bottom.m_pattern = *object.m_variable_stack.back().m_str1;
  object.m_variable_stack.pop_back();
}

void ReplaceText(DataFormatter& object) {
  if (IsResultFinal(object)) return;
  KYV_DF_REQUIRE(object.m_variable_stack.size() > 1 && object.m_variable_stack.back().m_str1,
                 "kyv::Common::ReplaceText");
  const std::string& section = *object.m_variable_stack.back().m_str1;
  const std::string& input = object.m_variable_stack.front().m_input;
  std::string out;
  // Each "@" takes the input, so "@-@" with "ab" gives "ab-ab". An "@" inside the input is copied
  // and not replaced again.
  for (char c : section) {
    if (c == '@')
      out += input;
    else
      out += c;
  }
  // section refers into this entry, so the text has to be finished before the pop.
  object.m_variable_stack.pop_back();
  PushString(object, std::move(out));
}

void FormatGeneralValue(DataFormatter& object) {
  if (IsResultFinal(object)) return;
  KYV_DF_REQUIRE(object.m_variable_stack.size() > 1 && object.m_variable_stack.back().m_str1,
                 "kyv::Common::FormatGeneralValue");
  const std::string& input = object.m_variable_stack.front().m_input;
  double x = 0;
  // A number is written again in its plain decimal form; anything that does not read as one is
  // used as it stands.
  const std::string text = TryStringToDouble(input, &x, -1) ? FormatDouble(x, -1) : input;
  std::string out = ReplaceAll(*object.m_variable_stack.back().m_str1, GeneralExpression(),
                               [&](const boost::smatch&) { return text; });
  object.m_variable_stack.pop_back();
  PushString(object, std::move(out));
}

void MakeResult(DataFormatter& object) {
  if (IsResultFinal(object)) return;
  // Holds only if each action of the section took off what it pushed, so an unbalanced program
  // shows up here.
  KYV_DF_REQUIRE(object.m_variable_stack.size() == 1, "kyv::Common::MakeResult");
  auto& bottom = object.m_variable_stack.front();
  // Literals return only now, after the renderers are done, so digits or letters in them were not
  // taken for placeholders.
  ResolveLiterals(bottom.m_value, bottom.m_literals);
  ResolveLiterals(bottom.m_pattern, bottom.m_literals);
  // From here on IsResultFinal is true, and the sections that follow can no longer change the
  // value, pattern or colour.
  bottom.m_done = true;
}

}  // namespace Common
}  // namespace kyv

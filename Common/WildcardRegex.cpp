/*
 * Translates '?' and '*' wildcards into a Boost regular expression. The constructor builds the
 * expression text character by character and compiles it; Matches tests a whole string, and
 * ToWildcard works backwards from the kept text. A default-constructed object has no expression,
 * so it matches nothing.
 */
#include "Common/WildcardRegex.h"

#include <boost/regex.hpp>
#include <cstring>

#include "Common/StackBackedString.h"

namespace kyv {
namespace Common {

struct WildcardRegex::Impl {
  boost::regex expression;
  std::string text;
};

WildcardRegex::WildcardRegex(StringRef pattern, bool space_mode, bool case_sensitive) {
  static const char kSpecial[] = "?*.$^{[(|)\\+";
  StackBackedString<128, char> out;
  for (char c : pattern) {
    // strchr also finds the terminating NUL of kSpecial, so a NUL in the pattern is tested first
    // and copied as it is.
    if (c == '\0' || !std::strchr(kSpecial, c)) {
      char one[1] = {c};
      out.Append(StringRef(one, 1));
    } else if (c == '?') {
      out.Append(space_mode ? StringRef(" ") : StringRef("."));
    } else if (c == '*') {
      out.Append(space_mode ? StringRef(" *") : StringRef(".*"));
    } else {
      // A backslash makes the character literal: "a.b*" becomes "a\.b.*".
      char escaped[2] = {'\\', c};
      out.Append(StringRef(escaped, 2));
    }
  }
  auto impl = std::make_shared<Impl>();
  impl->text = out.ToStdString();
  boost::regex::flag_type flags = boost::regex::perl;
  if (!case_sensitive) flags |= boost::regex::icase;
  impl->expression.assign(impl->text, flags);
  m_impl = std::move(impl);
}

bool WildcardRegex::Matches(StringRef text) const {
  if (!m_impl) return false;
  try {
    return boost::regex_match(text.begin(), text.end(), m_impl->expression, boost::match_any);
  } catch (const std::exception&) {
    return false;  // the engine's complexity limit: treat as no match
  }
}

std::string WildcardRegex::ToWildcard() const {
  if (!m_impl) return std::string();
  static const boost::regex any_run("\\.\\*");
  static const boost::regex any_one("(?<!\\\\)\\.");
  static const boost::regex escaped("\\\\([.$^{[(|)+\\\\])");
  // Runs go first, or the '.' of ".*" would turn into '?'. "a\.b.*" becomes "a\.b*", the
  // lookbehind spares the escaped dot, and unescaping gives "a.b*".
  std::string text = boost::regex_replace(m_impl->text, any_run, "*");
  text = boost::regex_replace(text, any_one, "?");
  return boost::regex_replace(text, escaped, "$1");
}

}  // namespace Common
}  // namespace kyv

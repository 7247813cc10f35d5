/*
 * Cuts tokens off the front of m_rest, a view that shrinks while the bytes stay untouched. The
 * constructor calls Next once, so a token is current from the start; Next records whether Advance
 * found one, and Advance drops the separator behind each token through SkipSeparators.
 */
#include "Common/TokenIterator.h"

#include "Common/Exception.h"

namespace kyv {
namespace Common {

TokenIterator::TokenIterator(const char* text, UInt32 text_length, const char* separator,
                             UInt32 separator_length, const char* trim, UInt32 trim_length,
                             UInt32 flags)
    : TokenIterator(StringRef(text, text_length), StringRef(separator, separator_length),
                    StringRef(trim, trim_length), flags) {}

TokenIterator::TokenIterator(StringRef text, StringRef separator, StringRef trim, UInt32 flags)
    : m_rest(text.TrimLeft(trim)), m_separator(separator), m_trim(trim), m_flags(flags) {
  // An empty separator would match everywhere without advancing.
  if (m_separator.IsEmpty()) {
    KYV_THROW("!separator.IsEmpty()", "The token separator must not be empty");
  }
  // Runs after the left trim, so separators behind leading trim characters still count as leading.
  if ((m_flags & kSkipLeadingSeparators) != 0 && m_rest.StartsWith(m_separator)) {
    SkipSeparators();
  }
  Next();
}

bool TokenIterator::Next() {
  m_has_token = Advance();
  return m_has_token;
}

bool TokenIterator::Advance() {
  const UInt32 pos = m_rest.Find(m_separator);
  if (pos == StringRef::npos) {
    if (m_rest.IsEmpty()) {
      m_token = StringRef();
      m_rest = StringRef();
      return false;
    }
    m_token = m_rest.Trim(m_trim);
    m_rest = StringRef();
    return true;
  }
  // With "," and no collapsing, "a,,b" gives "a", an empty token and "b"; with collapsing, just
  // "a" and "b".
  m_token = StringRef(m_rest.Data(), pos).Trim(m_trim);
  m_rest.RemovePrefix(pos);
  SkipSeparators();
  return true;
}

// The rest starts with a separator: drops it, and the whole run of them when
// runs collapse.
void TokenIterator::SkipSeparators() {
  const UInt32 length = m_separator.Size();
  m_rest.RemovePrefix(length);
  if ((m_flags & kCollapseSeparators) != 0) {
    while (m_rest.StartsWith(m_separator)) m_rest.RemovePrefix(length);
  }
}

}  // namespace Common
}  // namespace kyv

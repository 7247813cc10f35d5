#pragma once
// Splits a byte text into tokens at a separator string without copying: each
// token is a view into the caller's text, which must outlive the iterator.
// Characters of a trim set are removed from both ends of every token.
//
//   for (TokenIterator it(text, "\n", "\r", 0); it.HasToken(); it.Next()) {
//     Use(it.Token());
//   }
//
// An empty text gives no token; a text that ends with the separator gives no
// empty last token.
#include "Common/StringRef.h"
#include "Common/Types.h"

namespace kyv {
namespace Common {

class TokenIterator {
public:
  // A run of consecutive separators counts as one.
  static constexpr UInt32 kCollapseSeparators = 1;
  // Separators at the very start of the text are skipped (one, or all of them
  // together with kCollapseSeparators).
  static constexpr UInt32 kSkipLeadingSeparators = 2;

  // The first token is current after construction. The separator must not be
  // empty.
  TokenIterator(const char* text, UInt32 text_length, const char* separator,
                UInt32 separator_length, const char* trim, UInt32 trim_length, UInt32 flags);
  TokenIterator(StringRef text, StringRef separator, StringRef trim, UInt32 flags = 0);

  // Makes the next token current; false when the text is exhausted, and the
  // token is then empty.
  bool Next();

  // The current token (empty before the first and after the last).
  StringRef Token() const noexcept { return m_token; }
  // Whether the last step produced a token; tells an empty token between two
  // separators from the end of the text.
  bool HasToken() const noexcept { return m_has_token; }
  // The text not yet consumed.
  StringRef Rest() const noexcept { return m_rest; }

private:
  bool Advance();
  void SkipSeparators();

  StringRef m_token;
  StringRef m_rest;
  StringRef m_separator;
  StringRef m_trim;
  UInt32 m_flags;
  bool m_has_token = false;
};

}  // namespace Common
}  // namespace kyv

/*
 * Walks the UTF-8 form of the name with a token iterator and converts each non-empty token back to
 * a UString.
 */
#include "Common/SplitDottedName.h"

#include <string>

#include "Common/TokenIterator.h"

namespace kyv {

std::vector<UString> SplitDottedName(const UString& text) {
  std::vector<UString> pieces;
  // Held in a named local because the iterator reads it through a view.
  const std::string utf8 = text.ConvertToUtf8();
  Common::TokenIterator it(StringRef(utf8), StringRef("."), StringRef(),
                           Common::TokenIterator::kCollapseSeparators |
                               Common::TokenIterator::kSkipLeadingSeparators);
  for (; it.HasToken(); it.Next()) {
    if (it.Token().size() > 0) pieces.emplace_back(it.Token());
  }
  return pieces;
}

}  // namespace kyv

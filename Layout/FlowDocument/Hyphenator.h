#pragma once
// Dictionary hyphenation of one language over the Liang hyphenator: English
// uses the built-in British patterns, other languages a hyph-utf8 pattern
// file "hyph-<language>.tex" found in the resource folders.
#include <memory>
#include <string>
#include <vector>

#include "Common/StringRef.h"
#include "Common/Types.h"

namespace kyv {
namespace Qestra {
struct yzvHyphenDict;
}
namespace Layout {

class Hyphenator {
public:
  ~Hyphenator();
  Hyphenator(const Hyphenator&) = delete;
  Hyphenator& operator=(const Hyphenator&) = delete;

  // The hyphenator of a language tag ("en-GB", "de"), shared per
  // two-letter key; null for a language without patterns.
  static std::shared_ptr<Hyphenator> Get(StringRef language);

  // One flag per code point of the UTF-8 word: a hyphen may follow it.
  // No point leaves fewer letters before or after it than the language's
  // minimums (two and two, three after in English).
  std::vector<bool> Hyphenate(StringRef word) const;
  const Qestra::yzvHyphenDict* Dictionary() const { return m_dict; }

private:
  Hyphenator(Qestra::yzvHyphenDict* dict, UInt32 min_before, UInt32 min_after)
      : m_dict(dict), m_min_before(min_before), m_min_after(min_after) {}
  Qestra::yzvHyphenDict* m_dict;
  UInt32 m_min_before;
  UInt32 m_min_after;
};

}  // namespace Layout
}  // namespace kyv

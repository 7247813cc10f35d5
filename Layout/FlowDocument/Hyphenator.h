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
  std::vector<bool> Hyphenate(StringRef word) const;
  const Qestra::yzvHyphenDict* Dictionary() const { return m_dict; }

private:
  explicit Hyphenator(Qestra::yzvHyphenDict* dict) : m_dict(dict) {}
  Qestra::yzvHyphenDict* m_dict;
};

}  // namespace Layout
}  // namespace kyv

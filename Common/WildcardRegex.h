#pragma once
#include <memory>
#include <string>

#include "Common/StringRef.h"

namespace kyv {
namespace Common {

// A '?' and '*' pattern compiled once into a regular expression and matched
// against whole strings.
class WildcardRegex {
public:
  WildcardRegex() = default;
  // space_mode: '?' stands for one space and '*' for any run of spaces.
  WildcardRegex(StringRef pattern, bool space_mode, bool case_sensitive);

  bool Matches(StringRef text) const;
  // The pattern read back from the expression; empty when there is none.
  std::string ToWildcard() const;

private:
  struct Impl;
  std::shared_ptr<const Impl> m_impl;  // copies share the compiled expression
};

}  // namespace Common
}  // namespace kyv

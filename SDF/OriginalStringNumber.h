#pragma once
#include <memory>

#include "SDF/Number.h"

namespace kyv {
namespace SDF {

// A number that keeps its source text as parsed, for writers that reproduce
// numbers byte for byte. Everywhere else it behaves as a plain Number.
class OriginalStringNumber : public Number {
public:
  OriginalStringNumber(double value, const char* text, UInt32 length);

  StringRef GetOriginalText() const noexcept { return StringRef(m_text.get(), m_length); }

private:
  std::unique_ptr<char[]> m_text;
  UInt32 m_length;
};

}  // namespace SDF
}  // namespace kyv

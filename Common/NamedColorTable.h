#pragma once
// The rows of the CSS named-colour table: a lower-case ASCII name and its
// colour as an ARGB word. Read through LookupNamedColor (Common/CSSColor.h).
#include "Common/Types.h"

namespace kyv {
namespace Common {

struct NamedColor {
  const char* name;
  UInt32 argb;
};

inline constexpr UInt32 kNamedColorCount = 148;
extern const NamedColor kNamedColors[kNamedColorCount];

}  // namespace Common
}  // namespace kyv

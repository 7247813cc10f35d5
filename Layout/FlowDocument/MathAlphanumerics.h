#pragma once
// Text of the mathematical text classes (3 serif, 4 sans-serif, 5
// monospace, 6 double-struck, 7 fraktur, 8 script) drawn with the Unicode
// Mathematical Alphanumeric Symbols, and the collection of the characters
// each font variant must be prepared for.
#include <functional>
#include <map>
#include <string>

#include "Common/StringRef.h"
#include "FontSupport/CharacterSet.h"

namespace kyv {
namespace Layout {

class iTextStyle;
class iParagraphStyle;

// Character kinds: 0 ASCII letter, 1 ASCII digit, 2 Greek, 3 other.
Int32 MathCharacterKind(UInt32 cp);
UInt32 MapMathLetter(UInt32 cp, const iTextStyle& style);
UInt32 MapMathCharacter(UInt32 cp, Int32 kind, const iTextStyle& style);
std::string ToMathAlphanumerics(StringRef text, const iTextStyle& style);

// Symbols and pictographs that go to a symbol font when the face lacks them.
bool IsSymbolOrPictograph(UInt32 cp);

// Registers the characters that a style's own face cannot show under its
// variant keys: the plain key, "_SYM" for symbols and pictographs, and
// mathematical text whole under "_MATH".
class TextStyleCharCollector {
public:
  // The coverage of the style's face, or null without a face.
  using CoverageLookup = std::function<const CharacterSet*(const iTextStyle&)>;
  explicit TextStyleCharCollector(CoverageLookup lookup) : m_lookup(std::move(lookup)) {}

  void AddText(StringRef text, const iTextStyle& style, const iParagraphStyle* paragraph);
  // Key: family + "_B" + "_I", then "_MATH" (kind 0 of mathematical text)
  // or "_SYM" (kind 2).
  static std::string MakeFontUseKey(const iTextStyle& style, Int32 kind);
  const std::map<std::string, CharacterSet>& Records() const { return m_records; }

private:
  void Register(const std::string& key, StringRef text);
  CoverageLookup m_lookup;
  std::map<std::string, CharacterSet> m_records;
};

}  // namespace Layout
}  // namespace kyv

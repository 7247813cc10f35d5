#pragma once
// The declarations of a CSS-like style string ("font: bold 10pt Arial;
// color:#FF0000"), as free-text annotations and rich text carry them: name and
// value pairs, the font shorthand expanded into font-size, font-style,
// font-weight and font-family.
#include <map>
#include <string>

#include "Common/CSSColor.h"
#include "Common/StringRef.h"

namespace kyv {
namespace Common {

class StyleDeclarations {
public:
  StyleDeclarations() = default;
  // Cuts the text at ';'; in each declaration the first ':' splits name from
  // value, both with leading white space removed (trailing white space stays).
  // A declaration without ':' is its own name and value.
  explicit StyleDeclarations(StringRef style);

  // Stores one declaration; a later one of the same name replaces the value.
  // "font" is expanded; a font-family quoted in apostrophes loses them; an
  // empty name stores nothing.
  void SetProperty(StringRef name, StringRef value);

  // The "color" declaration, without its trailing white space, read as a
  // colour; invalid when there is none.
  ParsedColor GetColor() const;

  // The stored value, or null.
  const std::string* Find(StringRef name) const;

  const std::map<std::string, std::string>& Properties() const noexcept { return m_properties; }
  const std::string& Source() const noexcept { return m_source; }

private:
  void SetFont(StringRef value);

  std::map<std::string, std::string> m_properties;
  std::string m_source;
};

}  // namespace Common
}  // namespace kyv

#pragma once
#include <string>
#include <vector>

#include "Common/StringRef.h"
#include "Common/Types.h"
#include "FontSupport/CharacterSet.h"
#include "FontSupport/FreeTypeFace.h"  // SymbolMappedRange

// Web-font style sheets: the @font-face rules a web-font server describes
// its font files with, read by fixed keywords rather than tokenised, and
// scored against a font request.
namespace kyv::FontSupport {

class FontDescription;

// One @font-face rule; its texts are views into the sheet's text.
class CSSFont {
public:
  StringRef m_comment;
  StringRef m_local;
  StringRef m_family;
  StringRef m_style;
  StringRef m_url;
  Int32 m_weight = 500;
  Int32 m_format = 0;
  StringRef m_body;

  // Reads the next rule and moves the cursor past it.
  bool Parse(StringRef& cursor, bool prefer_brotli);
  // The first source of the wanted format code in the body.
  bool FindSource(StringRef body, Int32 wanted);
  // m_format from the first "format(" value of the text; unchanged for a
  // missing or unknown one.
  bool ParseFormat(StringRef source);
  // 0 to 1: how well the rule answers the request.
  double Score(const FontDescription& request) const;
};

// A parsed style sheet of the web-font provider's cache.
class StyleSheetEntry {
public:
  std::string m_text;
  std::vector<CSSFont> m_rules;
  CharacterSet m_unicodeRanges;
  std::vector<SymbolMappedRange> m_symbolRanges;
  bool m_preferBrotli = false;
  bool m_failed = false;

  StyleSheetEntry() = default;
  // The rules view m_text: a copy would view another's text.
  StyleSheetEntry(const StyleSheetEntry&) = delete;
  StyleSheetEntry& operator=(const StyleSheetEntry&) = delete;

  // True when at least one rule was read.
  bool Parse(StringRef text);
  // The rule that answers the request best (the first of equal scores), or
  // null without rules.
  const CSSFont* Best(const FontDescription& request) const;
};

}  // namespace kyv::FontSupport

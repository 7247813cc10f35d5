#pragma once
// Theme colours and fonts by reference: the document's colour-scheme
// mapping, the script of a language tag, the typeface a theme font slot or
// a DrawingML reference such as "+mn-lt" stands for, and the Word document's
// table of eight theme font slots. Typefaces are views into the parsed theme
// or into constant strings.
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Common/StringRef.h"

namespace kyv {
namespace OOXML {

struct StringRefLess {
  bool operator()(StringRef a, StringRef b) const { return a.ToStringView() < b.ToStringView(); }
};

// Scheme colour name ("tx1", "accent1", ...) to scheme index value ("dark1", ...).
using ColorMap = std::map<std::string, std::string>;

// Sets the entries named by the attributes present (name, value) of a
// colour-scheme mapping element; "t1" fills "tx1", "hyperlink" "hlink".
void ApplyColorSchemeMapping(ColorMap& map, const std::vector<std::pair<std::string, std::string>>& attributes);

struct ThemeFontCollection {
  StringRef latin;
  StringRef east_asian;
  StringRef complex_script;
  // Four-letter script code to typeface; a later entry for a script wins.
  std::map<StringRef, StringRef, StringRefLess> scripts;
};

struct ThemeFontScheme {
  ThemeFontCollection major;
  ThemeFontCollection minor;
};

// The four-letter script of a language tag ("ja-JP" is "Jpan"), or empty.
StringRef GetScriptForLanguage(StringRef language);
// The typeface of a slot ("minorEastAsia", ...) for a language; never empty.
StringRef ResolveThemeFont(const ThemeFontScheme& scheme, StringRef slot, StringRef language);
// A DrawingML typeface: "+mn-lt" and its kin resolved, anything else as given.
StringRef ResolveThemeFontName(const ThemeFontScheme& scheme, StringRef typeface, StringRef language);

// The Word document's eight theme font slots, from the settings' theme font
// languages (each absent one leaves the default: en-US, zh-CN, ar-SA).
using ThemeFontTable = std::map<StringRef, StringRef, StringRefLess>;
ThemeFontTable BuildThemeFontTable(const ThemeFontScheme& scheme, std::optional<StringRef> latin_language,
                                   std::optional<StringRef> east_asian_language,
                                   std::optional<StringRef> complex_script_language);

}  // namespace OOXML
}  // namespace kyv

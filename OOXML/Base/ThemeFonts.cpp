/*
 * Resolves theme font slots and references to typefaces, and stores colour mappings. A DrawingML
 * reference becomes a slot name, the language becomes a script, and the script picks a typeface
 * from the major or minor collection, with fallbacks when it has none. The constant lookup tables
 * are built on first use and then only read. Returned names are views, so whatever backs the
 * scheme's strings must outlive them.
 */
#include "OOXML/Base/ThemeFonts.h"

#include <string_view>
#include <unordered_map>

namespace kyv {
namespace OOXML {

namespace {

using Lookup = std::unordered_map<std::string_view, std::string_view>;

// Keys are matched exactly, including case. A tag with a region is listed only where its script
// differs from that of the bare language, as "zh-TW" does from "zh".
const Lookup& Scripts() {
  static const Lookup table = {
      {"am", "Ethi"},  {"ti", "Ethi"},  {"ar", "Arab"},    {"fa", "Arab"},    {"pa-PK", "Arab"}, {"ur", "Arab"},
      {"bn", "Beng"},  {"bho", "Deva"}, {"hi", "Deva"},    {"ks", "Deva"},    {"mr", "Deva"},    {"bo", "Tibt"},
      {"dz", "Tibt"},  {"chr", "Cher"}, {"de", "Latn"},    {"en", "Latn"},    {"es", "Latn"},    {"fr", "Latn"},
      {"id", "Latn"},  {"it", "Latn"},  {"pl", "Latn"},    {"pt", "Latn"},    {"tr", "Latn"},    {"yo", "Latn"},
      {"dv", "Thaa"},  {"el", "Grec"},  {"gu", "Gujr"},    {"he", "Hebr"},    {"hy", "Armn"},    {"ii", "Yiii"},
      {"iu", "Cans"},  {"ja", "Jpan"},  {"ka", "Geor"},    {"km", "Khmr"},    {"kn", "Knda"},    {"ko", "Hang"},
      {"lis", "Lisu"}, {"lo", "Laoo"},  {"ml", "Mlym"},    {"mn", "Mong"},    {"my", "Mymr"},    {"or", "Orya"},
      {"pa", "Guru"},  {"sd", "Guru"},  {"ru", "Cyrl"},    {"sat", "Olck"},   {"si", "Sinh"},    {"srb", "Sora"},
      {"syr", "Syrc"}, {"ta", "Taml"},  {"tdd", "Tale"},   {"te", "Telu"},    {"th", "Thai"},    {"ug", "Uigh"},
      {"vi", "Viet"},  {"zh", "Hans"},  {"zh-HK", "Hant"}, {"zh-MO", "Hant"}, {"zh-TW", "Hant"},
  };
  return table;
}

// Localised typefaces of East Asian themes and the names font matching knows.
const Lookup& LocalisedNames() {
  // Names are compared byte for byte, so a typeface spelled differently passes through unchanged.
  static const Lookup table = {
      {"\xEF\xBC\xAD\xEF\xBC\xB3 \xEF\xBC\xB0\xE3\x82\xB4\xE3\x82\xB7\xE3\x83\x83\xE3\x82\xAF", "MS PGothic"},
      {"\xEB\xA7\x91\xEC\x9D\x80 \xEA\xB3\xA0\xEB\x94\x95", "Malgun Gothic"},
      {"\xE5\xAE\x8B\xE4\xBD\x93", "SimSun"},
      {"\xE6\x96\xB0\xE7\xB4\xB0\xE6\x98\x8E\xE9\xAB\x94", "PMingLiU"},
      {"\xE7\xAD\x89\xE7\xBA\xBF", "DengXian"},
      {"\xE7\xAD\x89\xE7\xBA\xBF Light", "DengXian Light"},
  };
  return table;
}

const Lookup& References() {
  static const Lookup table = {
      {"+mn-lt", "minorAscii"},    {"+mj-lt", "majorAscii"}, {"+mn-ea", "minorEastAsia"},
      {"+mj-ea", "majorEastAsia"}, {"+mn-cs", "minorBidi"},  {"+mj-cs", "majorBidi"},
  };
  return table;
}

StringRef View(std::string_view s) { return StringRef(s); }

}  // namespace

// Entries without a matching attribute keep their old value, so a partial mapping can be laid over
// an earlier one. If a name occurs twice, the later value wins. Unknown names such as "accent7"
// are ignored.
void ApplyColorSchemeMapping(ColorMap& map, const std::vector<std::pair<std::string, std::string>>& attributes) {
  for (const auto& [name, value] : attributes) {
    if (name == "t1") {
      map["tx1"] = value;
    } else if (name == "t2") {
      map["tx2"] = value;
    } else if (name == "followedHyperlink") {
      map["folHlink"] = value;
    } else if (name == "hyperlink") {
      map["hlink"] = value;
    } else if (name == "bg1" || name == "bg2" ||
               (name.size() == 7 && name.compare(0, 6, "accent") == 0 && name[6] >= '1' && name[6] <= '6')) {
      map[name] = value;
    }
  }
}

StringRef GetScriptForLanguage(StringRef language) {
  const Lookup& table = Scripts();
  // The full tag goes first so that regional exceptions win: "pa-PK" gives "Arab", while "pa-IN"
  // misses here and falls back to "pa", which gives "Guru".
  auto it = table.find(language.ToStringView());
  if (it != table.end()) return View(it->second);
  const std::string_view tag = language.ToStringView();
  const size_t dash = tag.find('-');
  // Without a dash there is no shorter tag to try, so an unknown or empty language ends here with
  // an empty script.
  if (dash == std::string_view::npos) return {};
  it = table.find(tag.substr(0, dash));
  return it != table.end() ? View(it->second) : StringRef();
}

StringRef ResolveThemeFont(const ThemeFontScheme& scheme, StringRef slot, StringRef language) {
  // Any slot that does not start with "minor" takes the major collection.
  const bool minor = slot.StartsWith(StringRef("minor"));
  const ThemeFontCollection& c = minor ? scheme.minor : scheme.major;
  if (language.IsEmpty()) language = StringRef("en-US");
  const StringRef script = GetScriptForLanguage(language);
  auto found = script.IsEmpty() ? c.scripts.end() : c.scripts.find(script);
  // A script listed with an empty typeface is treated like one not listed. The slot's ending
  // matters only in this fallback: "minorEastAsia" with "ja-JP" first looks for "Jpan", then takes
  // the East Asian face, then the Latin one, then Arial.
  if (found == c.scripts.end() || found->second.IsEmpty()) {
    if (slot.EndsWith(StringRef("EastAsia")) && !c.east_asian.IsEmpty()) return c.east_asian;
    if (slot.EndsWith(StringRef("Bidi")) && !c.complex_script.IsEmpty()) return c.complex_script;
    if (!c.latin.IsEmpty()) return c.latin;
    return StringRef("Arial");
  }
  // Only typefaces found by script are translated; the fallback faces above are returned as the
  // theme spells them.
  auto local = LocalisedNames().find(found->second.ToStringView());
  return local != LocalisedNames().end() ? View(local->second) : found->second;
}

StringRef ResolveThemeFontName(const ThemeFontScheme& scheme, StringRef typeface, StringRef language) {
  auto it = References().find(typeface.ToStringView());
  // Ordinary typeface names leave here untouched, so callers can pass any typeface without
  // checking for a reference first.
  if (it == References().end()) return typeface;
  return ResolveThemeFont(scheme, View(it->second), language);
}

ThemeFontTable BuildThemeFontTable(const ThemeFontScheme& scheme, std::optional<StringRef> latin_language,
                                   std::optional<StringRef> east_asian_language,
                                   std::optional<StringRef> complex_script_language) {
  // value_or replaces only an absent language. One that is present but empty stays empty and is
  // handled in the loop below.
  const StringRef latin = latin_language.value_or(StringRef("en-US"));
  const StringRef east_asian = east_asian_language.value_or(StringRef("zh-CN"));
  const StringRef complex_script = complex_script_language.value_or(StringRef("ar-SA"));
  const std::pair<const char*, StringRef> slots[] = {
      {"minorAscii", latin},           {"majorAscii", latin},           {"minorHAnsi", latin},
      {"majorHAnsi", latin},           {"minorEastAsia", east_asian},   {"majorEastAsia", east_asian},
      {"minorBidi", complex_script},   {"majorBidi", complex_script},
  };
  ThemeFontTable table;
  for (const auto& [slot, language] : slots) {
    // An empty language must be caught here, because ResolveThemeFont would read it as en-US. The
    // keys view string literals, so they remain valid after this function returns.
    table[StringRef(slot)] = language.IsEmpty() ? StringRef("Times New Roman") : ResolveThemeFont(scheme, slot, language);
  }
  return table;
}

}  // namespace OOXML
}  // namespace kyv

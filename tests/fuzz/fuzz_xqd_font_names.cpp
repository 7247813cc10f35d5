// Font names through the editing engine's name routines: splitting with
// and without the strip, family names, style words and verdicts, weight
// words and the substitution lookup. Nothing may crash or read past a name.
#include <cstddef>
#include <cstdint>
#include <string>

#include "Qestra/xqd/xqd.h"
#include "Qestra/xqd/xqfont.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kyv::Qestra;
  if (size > 4096) return 0;
  // The bytes up to the first zero are the name; what follows overrides the family.
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const size_t split = bytes.find('\0');
  const std::string name = bytes.substr(0, split);
  const std::string family_override = split == std::string::npos ? std::string() : bytes.substr(split + 1);
  xqdInit();
  for (bool strip : {false, true}) {
    std::string full, family;
    xqFontSplitName(nullptr, &full, name.c_str(), &family, strip, family_override.c_str());
    xqFontSplitName(nullptr, &full, name.c_str(), &family, strip, nullptr);
  }
  std::string family = xqFontFamilyName(nullptr, name.c_str());
  xqFontStripWeightWord(family);
  xqFontNameFlags(name.c_str());
  xqFontStyleOf(name.c_str(), nullptr);
  xqFontIsBoldWide(nullptr, nullptr, name.c_str());
  xqFontNameIsBoldItalicStyle(name.c_str(), nullptr);
  xqFontNamesMatch(name.c_str(), family_override.c_str());
  xqFontNameIsSymbolic(name.c_str());
  xqFontSkipSubsetTag(name.c_str());
  xqSubstitutedName(name.c_str());
  return 0;
}

/*
 * Lowercases the family name, works out a style offset from 0 to 3 and adds it to the base of the
 * first family group that matches: 0, 4 or 8. The serif test runs first, so a name that fits two
 * groups counts as serif.
 */
#include "PDF/Font/StandardFamily.h"

#include <string>

#include "FontSupport/FontDescription.h"

namespace kyv {
namespace PDF {

Int32 Base14TypeFromFamily(const FontSupport::FontDescription& desc) {
  const StringRef name = desc.GetName();
  std::string f(name.Data() != nullptr ? name.Data() : "", name.Size());
  for (char& c : f)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  auto has = [&](const char* s) { return f.find(s) != std::string::npos; };
  auto ends = [&](const std::string& s) {
    return f.size() >= s.size() && f.compare(f.size() - s.size(), s.size(), s) == 0;
  };
  // Style offsets within a family: plain, bold, italic, bold italic.
  const bool bold = desc.HasStyleFlags(6);
  const bool italic = desc.IsItalic();
  const Int32 style = bold && italic ? 3 : bold ? 1 : italic ? 2 : 0;
  // "Sans Serif", "sans-serif" and "SansSerif" are the sans families.
  const bool sans_serif = has("sans serif") || has("sans-serif") || has("sansserif");
  // "ms sans serif" contains "serif" too; without the sans_serif exclusion it would end here.
  if (has("times") || f == "georgia" || f == "garamond" || f == "cambria" || has("alatino") ||
      (has("serif") && !sans_serif))
    return style;
  if (has("helvetica") || has("arial") || f == "calibri" || (has("akzidenz") && has("grotes")) || sans_serif ||
      ends(" sans"))
    return 4 + style;
  // Only these two exact names match: bold italic "courier new" gives 8 + 3 = 11, "courier std"
  // gives 14.
  if (f == "courier" || f == "courier new") return 8 + style;
  return 14;
}

}  // namespace PDF
}  // namespace kyv

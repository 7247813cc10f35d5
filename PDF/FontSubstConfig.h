#pragma once
#include <memory>
#include <vector>

#include "Common/UString.h"

namespace kyv {
namespace PDF {

struct XmlElement;

// Reads the font-substitution entries of a "fonts" element: `siblings[first]`
// and every following sibling (their children are not read). For each one
// named "subst" (compared lower-cased) the first "name" or "collection"
// attribute fixes the entry; each later "file" attribute registers that file
// as the substitute of the font name, or of the collection "identity",
// "japan1", "japan2", "gb1", "cns1" or "korea1" (others are ignored). Throws
// the file layer's error for a file that cannot be opened; entries
// registered before stay.
void ReadFontSubstConfig(const std::vector<std::unique_ptr<XmlElement>>& siblings, size_t first);

// Makes the font file at `path` (UTF-8) the substitute of the font `name`.
// Throws when the file cannot be opened.
void RegisterSubstituteFont(const std::string& name, const std::string& path);
// The substitute file of `name`; empty when none is registered.
std::string GetSubstituteFontFile(const std::string& name);
// Forgets every font-name substitute (library termination).
void ClearSubstituteFonts();

}  // namespace PDF
}  // namespace kyv

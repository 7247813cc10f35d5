#pragma once
#include <memory>
#include <vector>

#include <string>

#include "Common/Types.h"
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
void ReadFontConfig(const std::vector<std::unique_ptr<XmlElement>>& siblings, size_t first);

// A font name in parts: without a subset tag, the base before the first
// comma (else the first hyphen) and the style word after it; bold when the
// style word has "Bold", "Black" or "Demi", italic when "Italic" or
// "Oblique".
struct FontNameParts {
  std::string base;
  std::string style;
  bool bold = false;
  bool italic = false;
};
FontNameParts SplitFontName(const std::string& name);

// A PDF font name as substitution looks families up: without a subset
// tag, cut before its style words when they say bold or italic (the flags
// are only ever set), only letters, digits and '_' (a letter after dropped
// characters capitalised), at most 31 bytes, without an "MS" or "PSMT"
// ending; Trebuchet names become "TrebuchetMS". `style` gets the text after
// the first comma, else after the first hyphen.
void NormalizeFontName(std::string& name, std::string& style, bool& bold, bool& italic);

// Registers the font file at `path` (UTF-8) for the font `name`: every face
// of the file under its family and style ("Regular", "Bold", "Italic",
// "BoldItalic"; a later file takes a style over), and `name` itself, when not
// yet known, under the face whose family and style match it best. A path
// that does not open is tried again joined to the library's resource folder.
// Throws when neither opens; false (nothing registered) when the file holds
// no face FreeType reads.
bool RegisterSubstFontFile(const std::string& name, const std::string& path);
// The same, for callers that need no answer.
void RegisterSubstituteFont(const std::string& name, const std::string& path);
// The configured face of a PDF font's name: the whole name, else its base
// name, taking the entry of its style (or, by its bold and italic flags,
// BoldItalic, then Italic, then Bold), else the first entry.
bool FindConfiguredFont(const std::string& name, std::string& path, Int32& index);
// The file of FindConfiguredFont; empty when none is configured.
std::string GetSubstituteFontFile(const std::string& name);
// Forgets every font-name substitute (library termination).
void ClearSubstituteFonts();

}  // namespace PDF
}  // namespace kyv

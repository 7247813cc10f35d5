#pragma once
// From a text style to a font face: the style's font request, symbol-font
// names, the scored list of fallback families and the cascade of searches
// over the pagination context's font libraries.
//
// A library list names the providers a search step leaves out (compared
// with each provider's GetName()): the first step leaves out the box
// library, the second asks it alone (the lookup cache's "missing while the
// box library was excluded" state lets it), unless the family lost a style
// suffix, when everything but the web provider is asked again.
#include <memory>
#include <string>
#include <vector>

#include "Common/StringRef.h"
#include "FontSupport/FontRequest.h"

namespace kyv {
namespace FT {
class FreeTypeFace;
}
namespace Layout {

class iTextStyle;
class PaginationContextCore;

using LibraryList = std::vector<StringRef>;

namespace FontLookup {

// The request for a style. Bold and italic are left out for the
// mathematical text classes 3 to 8; without `noPreference`, with a context
// and outside text class 1 the script preference of the style's locale is
// applied; a "zh" locale sets the Chinese variant (14 for -HK, -TW and
// -MO, else 13).
FontSupport::FontRequest MakeFontRequest(const iTextStyle& style, const PaginationContextCore* context,
                                         bool noPreference);
// The language code the style's locale prefers (0 for none).
Int32 ScriptPreference(StringRef locale);
bool IsSymbolFont(StringRef family);
// The serif or fixed-pitch style bit that a family's name implies ("Book
// Antiqua", "Lucida Console"); 0 for sans, symbol and unknown names.
UInt16 FamilyClassFlags(StringRef family);
// Cuts " italic" and then " bold" (case ignored) from the family and sets
// the flags; true when anything was cut.
bool StripStyleSuffixes(FontSupport::FontRequest& request);
// The fallback families, most similar first.
std::vector<std::string> FallbackList(StringRef family);
bool Contains(const LibraryList& list, StringRef name);

// The search cascade. The face found becomes the context's current face at
// the style's size (points); null when nothing serves the request.
std::shared_ptr<FT::FreeTypeFace> SearchLibraries(PaginationContextCore& context, FontSupport::FontRequest request,
                                                  double points, const LibraryList& libraries);
// The lookup of a style whose own face was not found: symbol fonts in the
// packed libraries, then the fallback families.
std::shared_ptr<FT::FreeTypeFace> FaceForStyle(PaginationContextCore& context, const iTextStyle& style);
// Tries each family in turn with the style's other properties.
std::shared_ptr<FT::FreeTypeFace> FamilySearch(PaginationContextCore& context, const iTextStyle& style,
                                               const std::vector<std::string>& families, Int32 preference,
                                               const LibraryList& libraries);

// Font sizes from outside, in 1/64 point, saturated to what FreeType takes.
UInt32 SizeTo64(double points);

}  // namespace FontLookup
}  // namespace Layout
}  // namespace kyv

#pragma once
// Choosing the installed face that stands in for a font without a usable
// program: the standard fonts cover the Latin repertoire they carry, and
// text that needs more is served by the installed font that the substitution
// ranking (name, italic, weight and coverage over the faces fontconfig lists)
// puts first.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Common/Types.h"

namespace kyv {
namespace FontSupport {
class FontDescription;
}
namespace FT {
class FreeTypeFace;
class FreeTypeLibrary;
}  // namespace FT
namespace PDF {

// What is known of the font to be replaced.
struct SubstituteRequest {
  std::string name;      // BaseFont (or descriptor FontName), subset tag allowed
  UInt32 flags = 0;      // descriptor Flags
  double weight = 0;     // descriptor FontWeight; 0 when absent
  std::string ordering;  // CIDSystemInfo Ordering of a CID font; empty otherwise
};

// An installed face chosen for a request.
struct SubstituteFace {
  std::string path;
  UInt32 index = 0;
  std::string family;  // family and style, for reports
  bool covers_all = false;
};

// True when every code point is in the Latin repertoire of the standard
// fonts (printable ASCII, Latin-1 and the common punctuation and ligatures).
bool InStandardRepertoire(const std::vector<UInt32>& code_points);

// The installed face that best serves the request and the code points;
// empty when fontconfig knows none that covers any of them. Results are
// kept per request for the life of the process.
std::optional<SubstituteFace> ChooseSystemFace(const SubstituteRequest& request,
                                               const std::vector<UInt32>& code_points);

// The installed face that best serves a description (family, weight, style,
// language) and the code points; empty when fontconfig knows none. Kept per
// description and code points for the life of the process, so one request
// gets one face.
std::optional<SubstituteFace> ChooseDescribedFace(const FontSupport::FontDescription& desc,
                                                  const std::vector<UInt32>& code_points);

// Opens a chosen face through the process-wide library; null when it cannot
// be opened.
std::shared_ptr<FT::FreeTypeFace> OpenSubstituteFace(const std::shared_ptr<FT::FreeTypeLibrary>& library,
                                                     const std::string& path, UInt32 index);

}  // namespace PDF
}  // namespace kyv

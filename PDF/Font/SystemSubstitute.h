#pragma once
// Choosing the installed face that stands in for a font without a usable
// program: the standard fonts cover the Latin repertoire they carry, and
// text that needs more is served by the installed font that the substitution
// ranking (name, italic, weight and coverage over the faces fontconfig lists)
// puts first.
#include <map>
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

// The choices made above are also kept across runs in a small file, valid
// while every file and folder they depend on (fontconfig's configuration
// files and font folders, the user's configuration places, the program)
// keeps its time and size and the environment that points fontconfig
// elsewhere is unchanged. RASTAVO_SUBSTITUTE_CACHE names the file (empty:
// none); else it lies in the user's cache folder. Empty when there is none.
std::string SubstituteStorePath();
// The 32 hex digits a choice's key is stored under.
std::string SubstituteKeyDigest(const std::string& key);
// Reads the store; false (and no choices) when it is missing, damaged or no
// longer valid. A choice without a face is held as an empty optional.
bool ReadSubstituteStore(const std::string& path, std::map<std::string, std::optional<SubstituteFace>>& choices);
// An input and its time and size when it was read.
struct StampedInput {
  std::string path;
  std::string stamp;
};
// The present times and sizes of `inputs`. Stamps taken before the choices
// are made keep a change made meanwhile from passing as unchanged.
std::vector<StampedInput> StampSubstituteInputs(const std::vector<std::string>& inputs);
// Writes the store with the stamps given.
bool WriteSubstituteStore(const std::string& path, const std::vector<StampedInput>& inputs,
                          const std::map<std::string, std::optional<SubstituteFace>>& choices);
// Writes the store with the present times and sizes of `inputs`.
bool WriteSubstituteStore(const std::string& path, const std::vector<std::string>& inputs,
                          const std::map<std::string, std::optional<SubstituteFace>>& choices);

// Writes the choices made since the store was last written, if any: they
// otherwise wait for the next batch or the end of the process, which a
// killed run never reaches.
void SaveSubstituteChoices();

// Opens a chosen face through the process-wide library; null when it cannot
// be opened.
std::shared_ptr<FT::FreeTypeFace> OpenSubstituteFace(const std::shared_ptr<FT::FreeTypeLibrary>& library,
                                                     const std::string& path, UInt32 index);

}  // namespace PDF
}  // namespace kyv

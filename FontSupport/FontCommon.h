#pragma once
#include "Common/Types.h"
#include "FontSupport/FontDataCache.h"

struct FT_FaceRec_;

namespace kyv {
namespace FontSupport {

// Cuts one font out of a TrueType collection (".ttc") into a stand-alone
// TrueType file in `out`. With a font name (UTF-8; a leading "@" of vertical
// names is ignored) the font is chosen by its name records (ids 3, 4, 6 of
// platform 3, encodings 1 and 10; a trailing "Regular" and blanks and hyphens
// do not matter, case does); without one (null) the font at `index`. Throws
// the common exception on malformed data or when no font is chosen. Members
// with CFF outlines ("OTTO") are passed over unless `cff_outlines` asks for
// them, and then they alone are taken.
void ExtractTtfFromTtc(const UInt8* ttc_data, UInt32 ttc_size, FontData& out, const char* font_name,
                       Int32 index, bool cff_outlines = false);

// Character-map kinds of ChooseTrueTypeCMap.
enum TrueTypeCMapKind : Int32 {
  kCMapUcs4 = 0,        // (3, 10)
  kCMapSymbol = 1,      // (3, 0)
  kCMapUnicodeBmp = 2,  // (3, 1)
  kCMapWansung = 3,     // (3, 5)
  kCMapShiftJis = 4,    // (3, 2)
  kCMapMacRoman = 5,    // (1, 0)
  kCMapUnicode = 6,     // (0, any)
  kCMapPrc = 7,         // (3, 3)
  kCMapBig5 = 8,        // (3, 4)
  kCMapNone = 9,
};

// The index of the face's preferred character map, and its kind.
Int32 ChooseTrueTypeCMap(FT_FaceRec_* face, Int32& kind);

}  // namespace FontSupport
}  // namespace kyv

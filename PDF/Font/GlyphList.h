#pragma once
#include <string>

#include "Common/Types.h"

namespace kyv {
namespace PDF {

// One glyph-name entry; the generated tables are sorted by name (byte order).
struct GlyphListEntry {
  const char* name;
  UInt32 unicode;
};

// Generated at build time from the Adobe Glyph List and the ZapfDingbats list.
extern const GlyphListEntry gl_adobe_glyph_list[];
extern const Int32 gl_adobe_glyph_list_size;
extern const GlyphListEntry gl_zapf_dingbats_list[];
extern const Int32 gl_zapf_dingbats_list_size;

// The Unicode value of a glyph name: the Adobe Glyph List (or, with
// `zapf_dingbats`, the ZapfDingbats list first), then the uniXXXX, uXXXX[XX]
// forms, with any suffix after a period dropped. 0 when the name says nothing.
UInt32 GlyphNameToUnicode(const char* name, bool zapf_dingbats = false);

// A glyph name for a Unicode value: the list's name when it has one, else
// "uniXXXX" (or "uXXXXXX" above the BMP).
std::string UnicodeToGlyphName(UInt32 unicode);

}  // namespace PDF
}  // namespace kyv

#pragma once
// Fonts made from TrueType programs for content the library writes: simple
// TrueType fonts (one-byte codes) and Type 0 fonts with a CIDFontType2
// descendant (Identity-H), embedded or not, shared per document through the
// registry of created fonts.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Common/Types.h"
#include "PDF/Font.h"

struct FT_FaceRec_;

namespace kyv {
class UString;
namespace FontSupport {
class FontData;
}
namespace SDF {
class Obj;
class SDFDoc;
}  // namespace SDF
namespace PDF {
namespace Fnt {

// CID modes of CID font creation.
enum CIDMode : Int32 {
  // Character codes are UTF-16 units; a CIDToGIDMap stream finds glyphs.
  UnicodeCIDs = 0,
  // Character codes are glyph indices (/CIDToGIDMap /Identity).
  GlyphIndexCIDs = 1,
  // Glyph indices of a program with CFF outlines, whose CIDs are its glyph
  // indices: a CIDFontType0 over /FontFile3 /OpenType.
  CFFGlyphIndexCIDs = 2,
};

// The descendant of a glyph-index font that waits for its subset has no /W
// but this entry (true): the save's subsetting writes the widths of the
// glyphs used, and until then the font's widths are its program's advances.
// A whole face's widths are thousands of objects made and freed in every
// document for the few glyphs a document uses.
constexpr const char* kProgramWidthsKey = "__kyvWidthsFromProgram";

// Gives `cid_font` (a descendant waiting as kProgramWidthsKey says) the /W
// of every glyph of the TrueType `program` and drops the entry: for a font
// that keeps its whole program after all. False when the program cannot be
// read, and then nothing changes.
bool WriteProgramWidths(SDF::Obj* cid_font, const UInt8* program, UInt32 size);

// The font name of a face: its PostScript name, else its family without
// spaces, else "TimesNewRoman".
std::string CreatedFontName(FT_FaceRec_* face);

// The registry key of a face's program: name, style, then the path or the
// size and CRC-32 of the first 1,024 bytes, then the mode when not negative.
std::string CreatedFontKey(FT_FaceRec_* face, const std::string& name, const UString* font_path,
                           const UInt8* data, UInt32 size, Int32 mode);

// True when `key` is registered (`font_dict` receives the registered
// dictionary); false after registering a new empty indirect dictionary under
// it, returned through `font_dict`.
bool FindOrRegisterCreatedFont(SDF::SDFDoc& doc, const std::string& key, SDF::Obj** font_dict);

// The advance of glyph 0 in 1/1000 em; 1000 when it cannot be read.
Int32 GetDefaultCIDWidth(FT_FaceRec_* face);

// The 131,072-byte map from the UTF-16 unit 0..65535 to glyph index (two
// bytes each, high first) through the face's selected character map; a
// (3,0) symbol map (cmap_kind 1) also tries the unit at 0xF000, 0xF100 and
// 0xF200. Each unit with a glyph adds (unit, width) to `widths` when given.
std::string WriteCIDToGIDMap(FT_FaceRec_* face, Int32 cmap_kind,
                             std::vector<std::pair<UInt32, Int32>>* widths);

// A simple TrueType font from the bytes of a TrueType program (a collection
// gives its first member). With `subset_later` the program is stored
// uncompressed and marked for the save's subsetting.
Font CreateTrueTypeFont(SDF::SDFDoc& doc, const UInt8* data, Int32 size, bool embed, bool subset_later);

// A Type 0 font with a CIDFontType2 descendant from a program in memory or,
// when `font_path` is given, in a file.
// `shared`, when given, holds `data` whole: a program waiting for its subset
// is then held by the document instead of copied into it.
Font CreateCIDTrueTypeFontHelper(SDF::SDFDoc& doc, const UString* font_path, const UInt8* data,
                                 UInt32 size, bool embed, bool subset_later, UInt32 mode,
                                 const std::shared_ptr<FontSupport::FontData>& shared = nullptr);

// True when the program (or the collection's member `face_index`) holds
// CFF outlines: an OpenType font of sfnt version "OTTO".
bool HasCFFOutlines(const UInt8* data, UInt32 size, UInt32 face_index);

// Descriptor entries read from a face: /Type, /FontName `name`, /Ascent,
// /Descent and /FontBBox in 1/1000 em, /ItalicAngle and /Flags. The caller
// holds the FreeType lock.
void FillFaceDescriptor(SDF::Obj* fd, FT_FaceRec_* face, const std::string& name);

}  // namespace Fnt
}  // namespace PDF
}  // namespace kyv

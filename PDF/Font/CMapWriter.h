#pragma once
// CMap texts written into fonts the library creates: the ToUnicode maps of
// created CID fonts, the one-byte identity encoding, and the merge of
// code-to-text pairs collected while content was written into an existing
// ToUnicode map.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Common/Types.h"

struct FT_FaceRec_;

namespace kyv {
namespace SDF {
class Obj;
class SDFDoc;
}  // namespace SDF
namespace PDF {

class CMap;
class Font;

// "<" then four upper-case hex digits per UTF-16 unit, then ">".
void WriteUTF16Hex(std::string& out, const Unicode* units, size_t count);
// A code point as UTF-16 hex: a supplementary one as its surrogate pair.
void WriteCodePointHex(std::string& out, UInt32 code_point);
// A code of 1 to 4 bytes, big-endian; a 4-byte code is a code point written
// as its surrogate pair.
void WriteCodeHex(std::string& out, UInt32 code, UInt8 length);

// The identity ToUnicode of Unicode CID fonts (415 bytes).
extern const char kIdentityUCSCMap[];
// The one-byte identity encoding CMap (718 bytes).
extern const char kOneByteIdentityCMap[];

// The ToUnicode text of a glyph-index CID font: each glyph the face's
// selected character map reaches, with the smallest code that reaches it
// (ligatures and presentation forms expanded). The caller holds the
// FreeType lock. `read`, when given, receives what CMap::Parse makes of the
// text, made from the entries directly; null when the text is one that
// only its parse says (a name the text would split, more entries than one
// block is read for).
std::string BuildGlyphToUnicodeCMap(FT_FaceRec_* face, const std::string& font_name,
                                    std::shared_ptr<const CMap>* read = nullptr);

// A new indirect stream of `text`, Flate-compressed at `level` (-1: the
// default level).
SDF::Obj* CreateCompressedStream(SDF::SDFDoc& doc, const std::string& text, Int32 level = -1);

// The ToUnicode of a regenerated font: one code-space range per run of codes
// of equal length and the text of every code the font maps, from the code
// map (code to byte length, 4 meaning the code is a code point written as
// UTF-16). `has_long_codes` is set when the last run's codes are 3 or 4
// bytes long. A new indirect stream, Flate-compressed.
// A code the font maps to no text takes its text from `supplement` (may
// be null), the font's ToUnicode supplement, found by the code's CID.
SDF::Obj* WriteGeneratedToUnicode(SDF::SDFDoc& doc, const std::map<UInt32, UInt8>& codes, const Font& font,
                                  bool* has_long_codes, SDF::Obj* supplement = nullptr);

// The Unicode-to-CID encoding of a regenerated font whose codes are code
// points: `code_points[cid]` (entry 0 unused) shows as CID cid; from
// `threshold` on the code points are supplementary (four-byte codes).
// Blocks of at most 100 entries never mix two- and four-byte codes. A new
// indirect stream, Flate-compressed.
SDF::Obj* WriteUnicodeToCIDCMap(SDF::SDFDoc& doc, const std::vector<UInt32>& code_points, UInt32 threshold);
std::string UnicodeToCIDCMapText(const std::vector<UInt32>& code_points, UInt32 threshold);

// Merges a ToUnicode supplement (CID names to code points or text) into the
// first bfchar block of a ToUnicode stream; nothing unless the first is a
// stream and the second a dictionary, or when the block's count is unreadable.
void MergeToUnicodeSupplement(SDF::Obj* to_unicode, SDF::Obj* supplement);

}  // namespace PDF
}  // namespace kyv

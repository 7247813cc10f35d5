#pragma once
#include <cstdint>

// Paragraph settings of text lines: the dictionary the paragraph end holds,
// its numbers (kept to three decimals), names and alignment codes.
namespace kyv::SDF {
class Obj;
}

namespace kyv::Qestra {

struct XQTextLine;
struct XQTextVisual;

// Alignment codes ('L', 'C', 'R', 'F', 'A', 'f') and their "TextAlign"
// names are the style table's (xqAlignAttributeName); 'A', 'F' and 'f'
// count as justified.
bool xqAlignIsJustified(char code);

// The paragraph's dictionary, with the character holding it.
SDF::Obj* xqTLParaGetDict(XQTextLine* line, XQTextVisual** holder);
float xqTLParaGetNumber(XQTextLine* line, const char* key);
// The same number read from a paragraph's dictionary (looked up through
// its parents); 0 when it holds none.
float xqTLParaDictNumber(SDF::Obj* dict, const char* key);
const char* xqTLParaGetName(XQTextLine* line, const char* key);
char xqTLParaGetAlign(XQTextLine* line);
// The alignment code ('L', 'F', 'C', 'R', ...) of a /TextAlign name; 0 for none.
char xqTLAlignCodeOfName(const char* name);
// 0, or 3 when the paragraph has no dictionary.
int xqTLParaSetNumber(XQTextLine* line, const char* key, float value);
int xqTLParaSetName(XQTextLine* line, const char* key, const char* name);
// As the two above, for a caller that knows the paragraph's last line
// (xqTLParaLastLine of `line`): a pass over a long paragraph's lines
// walks to its end once.
int xqTLParaSetNumberEnding(XQTextLine* line, XQTextLine* last, const char* key, float value);
int xqTLParaSetNameEnding(XQTextLine* line, XQTextLine* last, const char* key, const char* name);
int xqTLSetTextAlign(XQTextLine* line, char code);
float xqTLLeadingResolve(float size, const char* mode, float leading);
// Gives the line's paragraph a paragraph end holding dict (a new one when
// null) when it has none; the dictionary in use.
SDF::Obj* xqTLSetParaDict(XQTextLine* line, SDF::Obj* dict);
// Records the paragraph's font by name ("FontName", saved) and by handle
// ("Font", a handle of this session, never saved) with its size.
int xqTLParaCaptureFont(XQTextLine* line);

// The entry of any kind, looking through "Parent"; null without one.
SDF::Obj* xqTLParaGetEntry(XQTextLine* line, const char* key);
// Sets the entry unless it already holds the value: a shared style is
// first derived into the paragraph's own dictionary, and unless the key is
// "EditCount" the paragraph and the next are marked for layout. 0, or 3
// without a paragraph dictionary.
int xqTLParaSetEntry(XQTextLine* line, const char* key, SDF::Obj* value);
// The leading mode and value as stored ("Auto" 1.2 without a mode); in a
// vertically justified chain, "Auto" and the factor the fit applies.
void xqTLParaGetLeadingSpec(XQTextLine* line, const char** mode, float* value);
// The leading as a distance; *exact says whether it is a fixed one. A
// mode with no value takes the paragraph before's.
float xqTLParaGetLeading(XQTextLine* line, int* exact);
// The leading distance, at least the line's size unless it is exact.
float xqTLLineHeight(XQTextLine* line);
// "SpaceAfter", scaled by the galley's "LeadingAdjust" while it fits automatically.
float xqTLParaGetSpaceAfter(XQTextLine* line);
// Widens the paragraph's squeeze limits to the ratios (0 or absent read
// as 1); limits never narrow.
int xqTLParaWidenSqueeze(XQTextLine* line, float minChar, float maxChar, float minWord, float maxWord);
// An exact leading becomes a factor of the line's size (in the galley's
// text scale), and the other way round; 1 when converted.
int xqTLParaLeadingToAuto(XQTextLine* line);
int xqTLParaLeadingToExactly(XQTextLine* line);

}  // namespace kyv::Qestra

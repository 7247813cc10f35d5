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
const char* xqTLParaGetName(XQTextLine* line, const char* key);
char xqTLParaGetAlign(XQTextLine* line);
// 0, or 3 when the paragraph has no dictionary.
int xqTLParaSetNumber(XQTextLine* line, const char* key, float value);
int xqTLParaSetName(XQTextLine* line, const char* key, const char* name);
int xqTLSetTextAlign(XQTextLine* line, char code);
float xqTLLeadingResolve(float size, const char* mode, float leading);
// Gives the line's paragraph a paragraph end holding dict (a new one when
// null) when it has none; the dictionary in use.
SDF::Obj* xqTLSetParaDict(XQTextLine* line, SDF::Obj* dict);
// Records the paragraph's font by name ("FontName", saved) and by handle
// ("Font", a handle of this session, never saved) with its size.
int xqTLParaCaptureFont(XQTextLine* line);

}  // namespace kyv::Qestra

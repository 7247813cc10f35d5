#pragma once
#include <cstdint>
#include <string>

#include "Qestra/global/WideChar.h"

// Small questions about a line's characters and ends, its text in other
// forms, position walks that pass line ends and soft hyphens, and which
// annotations are text notes.
namespace kyv::SDF {
class Obj;
}

namespace kyv::Qestra {

struct XQPage;
struct XQRect;
struct XQTextLine;
struct XQTextVisual;

// The character's Unicode value (0 read as the synthetic space); 0 for no
// line or an index outside it.
uint32_t xqTLUnicodeAt(XQTextLine* line, int index);
// The character's Unicode form (free()): a raw or control character's own
// code, else the values its font gives its code. Null for an index outside
// the line.
ichar* xqTLGetUnicharStr(XQTextLine* line, int index);
// The line's text in UTF-8 (free()); "(NULL)" for no line.
char* xqTLGetText(XQTextLine* line);
// The characters a glyph stands for, in UTF-8 (a ligature's several).
std::string xqTLCharUtf8(const XQTextVisual* c);
// The first run of characters that are not spaces (free()); null for no
// line.
ichar* xqTLGetFirstWord(XQTextLine* line);
// The character at the index (clamped to the last) is a paragraph end, or
// a soft hyphen; false for an empty line.
bool xqTLIsLineFeedAt(XQTextLine* line, int index);
bool xqTLIsSoftHyphenAt(XQTextLine* line, int index);
bool xqTLEndsSoftHyphen(XQTextLine* line);
// Passing spaces back from the end (not to the first character), the line
// ends with "-" or a soft hyphen.
bool xqTLEndsHyphen(XQTextLine* line);
// Some line from this one up to, not including, the chain's last ends
// with a forced break.
bool xqTLChainHasBreak(XQTextLine* line);
// The next (previous) position as xqTLNextPos (xqTLPrevPos) gives it,
// passing paragraph ends, forced breaks and soft hyphens.
bool xqTLNextTextPos(XQTextLine** line, int* index);
bool xqTLPrevTextPos(XQTextLine** line, int* index);
// A "Text" annotation; one that is a note ("Name" absent or one of the
// note icons).
bool xqTLIsTextAnnot(SDF::Obj* annot);
bool xqTLIsTextNoteAnnot(SDF::Obj* annot);

// What to draw again for the line (content space): its galley's frame, its
// box, every character's box and the boxes it had since the last call,
// which then start again from its present box. 1, or 0 for no line.
int xqTLGetExtent(XQTextLine* line, XQRect* out);
// Marks the first line of the line's paragraph changed.
void xqTLMarkParaChanged(XQTextLine* line);

// The boolean "TextPlus" of the document's stored galley with the id; 0
// when it has none, for id 0 or without a page.
int xqTLGalleyIsTextPlus(XQPage* page, int id);

}  // namespace kyv::Qestra

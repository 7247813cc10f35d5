#pragma once
#include <cstdint>
#include <string>

#include "Qestra/xqd/xqvisual.h"

// Glyph lists of text objects: per glyph its position and advance, its
// glyph and character identifiers and flags, as shaped text gives them.
// A list is an array from the page's pool with each node linked to the
// next; it is never changed in place, so that a copied record or an undo
// record that shares it stays right.
namespace kyv::Qestra {

struct XQPage;
struct XQString;
struct XQTextLine;
struct XQTextVisual;

struct XQGlyphNode {
  float x, y;    // position
  float dx, dy;  // advance
  uint8_t flags;
  uint16_t gid;  // glyph identifier
  uint16_t cid;  // character identifier
  XQGlyphNode* next;
};

// Gives the object a new list, a copy of nodes[0..n) (their links are
// made anew); n 0 takes the list away. One undo step, or part of the edit
// under way. 0, 24 for a bad argument, or 4.
int xqTextSetGlyphList(XQPage* page, XQTextVisual* t, const XQGlyphNode* nodes, int n);
XQGlyphNode* xqTextGlyphList(const XQTextVisual* t);
// The node at the index; null past the end or before the start.
XQGlyphNode* xqTextGlyphAt(const XQTextVisual* t, int index);
// The sum of the advances from the node to the list's end.
XQPoint xqTextGlyphListAdvance(const XQGlyphNode* first);
// "[cid:%04x gid:%04x, x:%d y:%d dx:%d dy:%d] " per node while the text
// stays under 512 bytes; a text of the caller's own.
std::string xqTextGlyphListDump(const XQGlyphNode* first);
// The object's list is let go (its nodes stay in the pool while an undo
// record may hold them).
void xqTextGlyphListFree(XQTextVisual* t);
// Lets go the lists of every character of the line's paragraph; the next
// paragraph's first line, or null.
XQTextLine* xqParaGlyphListsFree(XQTextLine* line);
// For a one-glyph object whose list has one node: the node's character
// identifier becomes the glyph's code, its flags are added to *flags, and
// the glyph run is the answer. Null otherwise (*flags 0).
XQString* xqTextGlyphSingle(XQTextVisual* t, uint8_t* flags);
float xqTextGlyphFirstY(const XQTextVisual* t);
XQPoint xqGlyphNodePos(const XQGlyphNode* node);

}  // namespace kyv::Qestra

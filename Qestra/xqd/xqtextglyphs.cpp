/*
 * Sets, reads, sums, prints and clears the glyph lists of text objects. A list is one block from
 * the page's object chain, so it can be indexed as an array or followed through `next`. Functions
 * that take the object rely on glyphList and glyphCount changing together; those that take a node
 * follow the links and stop after kMaxGlyphs, so a looped chain still ends.
 */
#include "Qestra/xqd/xqtextglyphs.h"

#include <cmath>
#include <cstdio>

#include "Qestra/global/ErrorRecord.h"
#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqstring.h"
#include "Qestra/xqd/xqtline.h"
#include "Qestra/xqd/xqtlundo.h"
#include "Qestra/xqd/xqvisual.h"

namespace kyv::Qestra {
namespace {

constexpr int kMaxLines = 100000;
// More glyphs than one text object can show.
constexpr int kMaxGlyphs = 1 << 20;

}  // namespace

int xqTextSetGlyphList(XQPage* page, XQTextVisual* t, const XQGlyphNode* nodes, int n) {
  if (!page || !t || n < 0 || n > kMaxGlyphs || (n > 0 && !nodes)) {
    YZV_REPORT(24, "A glyph list of %d glyphs cannot be set", n);
    return 24;
  }
  // Kept for undo first: a list that cannot be kept is not changed.
  if (const int status = xqTLUndoSaveGlyphs(xqPageGetDoc(page), t, page)) return status;
  // Comes after the undo save, so that taking a list away can be undone as well.
  if (n == 0) {
    xqTextGlyphListFree(t);
    return 0;
  }
  auto* list = static_cast<XQGlyphNode*>(
      xqChainAlloc(xqPageGetObjectChain(page), sizeof(XQGlyphNode) * size_t(n), __FILE__, __LINE__));
  if (!list) return yzvErrorGet() ? yzvErrorGet() : 4;
  for (int i = 0; i < n; ++i) {
    list[i] = nodes[i];
    // The links copied from the caller's nodes would point into the caller's memory. For n = 3
    // they become 0 to 1, 1 to 2, and 2 to null.
    list[i].next = i + 1 < n ? &list[i + 1] : nullptr;
  }
  t->glyphList = list;
  t->glyphCount = n;
  return 0;
}

XQGlyphNode* xqTextGlyphList(const XQTextVisual* t) { return t && t->glyphCount > 0 ? t->glyphList : nullptr; }

XQGlyphNode* xqTextGlyphAt(const XQTextVisual* t, int index) {
  if (!t || !t->glyphList || index < 0 || index >= t->glyphCount) return nullptr;
  return &t->glyphList[index];
}

XQPoint xqTextGlyphListAdvance(const XQGlyphNode* first) {
  // Summed in double, so that rounding does not build up over a long list as it would in float.
  double x = 0, y = 0;
  int walked = 0;
  for (const XQGlyphNode* n = first; n && walked < kMaxGlyphs; n = n->next, ++walked) {
    x += n->dx;
    y += n->dy;
  }
  return XQPoint{float(x), float(y)};
}

std::string xqTextGlyphListDump(const XQGlyphNode* first) {
  std::string out;
  int walked = 0;
  for (const XQGlyphNode* n = first; n && walked < kMaxGlyphs; n = n->next, ++walked) {
    // Converting a NaN or a float beyond int's range is undefined, so such values print as 0; 12.7
    // prints as 12.
    auto whole = [](float v) { return std::isfinite(v) && std::fabs(v) < 2e9f ? int(v) : 0; };
    char one[128];
    const int len = std::snprintf(one, sizeof one, "[cid:%04x gid:%04x, x:%d y:%d dx:%d dy:%d] ", unsigned(n->cid),
                                  unsigned(n->gid), whole(n->x), whole(n->y), whole(n->dx), whole(n->dy));
    // Entries go in whole or not at all: with 480 bytes written, one of 40 would make 520 and ends
    // the dump.
    if (len <= 0 || out.size() + size_t(len) >= 512) break;
    out.append(one, size_t(len));
  }
  return out;
}

void xqTextGlyphListFree(XQTextVisual* t) {
  if (!t) return;
  t->glyphList = nullptr;
  t->glyphCount = 0;
}

XQTextLine* xqParaGlyphListsFree(XQTextLine* line) {
  int walked = 0;
  for (XQTextLine* l = line; l && walked < kMaxLines; l = l->next, ++walked) {
    for (int i = 0; i < l->count; ++i) xqTextGlyphListFree(l->chars[i]);
    // Tested after the line's own characters are cleared, so the paragraph's last line is
    // included.
    if (xqTLEndsPara(l)) return l->next;
  }
  return nullptr;
}

XQString* xqTextGlyphSingle(XQTextVisual* t, uint8_t* flags) {
  if (!t || t->glyphCount != 1 || !t->glyphList || !t->string || t->string->length != 1) {
    if (flags) *flags = 0;
    return nullptr;
  }
  const XQGlyphNode& node = t->glyphList[0];
  t->string->chars[0].code = node.cid;
  // Flags are merged into what *flags holds, so the caller must initialise it. The string returned
  // is still the object's own, now with its code changed.
  if (flags) *flags = uint8_t(*flags | node.flags);
  return t->string;
}

float xqTextGlyphFirstY(const XQTextVisual* t) {
  const XQGlyphNode* n = xqTextGlyphList(t);
  return n ? n->y : 0.0f;
}

XQPoint xqGlyphNodePos(const XQGlyphNode* node) { return node ? XQPoint{node->x, node->y} : XQPoint{0, 0}; }

}  // namespace kyv::Qestra

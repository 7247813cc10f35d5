#pragma once
// The character predicates of xqtline.h (xqTLCharCode, xqTLIsSpaceChar,
// xqTLIsControlChar, xqTLIsPrintingChar) as inline functions, for the few
// files that ask them of every character of every line. xqtline.cpp's own
// functions are made of these, so both give the same answers. Other files
// call the out-of-line functions and need not see the font.
#include <cstdint>

#include "Qestra/xqd/YzvFont.h"
#include "Qestra/xqd/xqtext.h"
#include "Qestra/xqd/xqtline.h"
#include "Qestra/xqd/xqvisual.h"

namespace kyv::Qestra::tlchar {

inline bool IsControl(const XQTextVisual* c) { return c && c->font && c->font->isEditControl; }

// The first of a run's characters that is a glyph, not a gap.
inline const XQChar* FirstGlyph(const XQTextVisual* c) {
  if (!c || !c->string) return nullptr;
  for (int32_t i = 0; i < c->string->length; ++i) {
    if (!xqTextIsGapChar(c->string->chars[i])) return &c->string->chars[i];
  }
  return nullptr;
}

inline uint32_t CharCode(const XQTextVisual* c) {
  if (!c || !c->string || c->string->length <= 0) return 0;
  // A line's character mostly holds one glyph: its first, looked at alone.
  const XQChar* g = c->string->chars;
  if (xqTextIsGapChar(*g)) g = FirstGlyph(c);
  if (!g) return 0;
  uint32_t value = g->ch;
  if (c->font && !c->font->isEditControl && !(c->flags & kXQTextUnicode)) {
    // Every pass over a line asks this of each character: the values the
    // glyph or its font already hold are read here, as the full lookup
    // would read them first.
    // A subset numbers its glyphs from 1: codes below 32 have a cache of
    // their own, and a space its known mapping.
    const PDF::YzvFont* font = c->font;
    const uint16_t ch = g->ch;
    if (g->attributes) {
      value = g->attributes;
    } else {
      // Codes from 256 on (the undefined character among them) have no
      // cache; a space maps to itself when the font says so.
      uint32_t cached = 0;
      if (ch >= 32 && ch < 256) {
        cached = font->unicodeCache[ch];
        if (!cached && ch == 32 && font->spaceMapsToSpace == 1) cached = 32;
      } else if (ch > 0 && ch < 32) {
        // A low code without its glyph that the font maps to U+0020 alone
        // (a subset's space) reads as a space: known once, then asked of
        // every space of every line.
        const int32_t state = font->codeState[ch];
        if (state == 1) cached = font->lowUnicodeCache[ch];
        else if (state == 0 && font->lowMapsToSpace[ch] == 1) cached = 32;
      }
      value = cached ? cached : xqTextUnicodeAt(c, int(g - c->string->chars));
    }
  }
  return value == 0 ? kXQCharSyntheticSpace : value;
}

inline bool IsSpace(const XQTextVisual* c) {
  const uint32_t code = CharCode(c);
  return code == 32 || code == kXQCharSyntheticSpace;
}

inline bool IsPrinting(const XQTextVisual* c) {
  if (!c || IsControl(c)) return false;
  const uint32_t u = CharCode(c);
  return u > 32 && u != kXQCharSyntheticSpace;
}

}  // namespace kyv::Qestra::tlchar

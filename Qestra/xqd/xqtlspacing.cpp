/*
 * Works out how far a character must shift when its spacing changes, by comparing the spacing
 * wanted (its own plus the natural spacing a fit has added) with the spacing its position was last
 * placed with. Own brings a character's own spacing to page units, and the functions below combine
 * it with the saved and held amounts kept on the character. A change must be preceded by
 * xqTLHoldSpacing and, once the character is moved, followed by xqTLSpacingPlaced. Leading and
 * paragraph adjustments are instead kept as numbers in the galley's dictionary.
 */
#include "Qestra/xqd/xqtlspacing.h"

#include <cmath>

#include "Qestra/global/ErrorRecord.h"
#include "Qestra/xqd/xqobj-tovalis.h"
#include "Qestra/xqd/xqtlgalley.h"
#include "Qestra/xqd/xqtline.h"
#include "Qestra/xqd/xqvisual.h"

namespace kyv::Qestra {
namespace {

constexpr int kMaxLines = 100000;

// A control character other than a synthetic space has no spacing of its
// own: only a fit's natural spacing moves it. The spacing is the text's
// own (unscaled text space): on the page it is scaled as the glyphs are,
// by the horizontal scale and the matrix, which the character's matrix
// holds with its size.
float Scale(const XQTextVisual* c) {
  // A size near zero counts as 1, which keeps the division below finite. With size 12 and matrix
  // (6, 0) the scale is 0.5, so a character spacing of 2 takes 1 page unit.
  const float tfs = std::fabs(c->fontSize) < 0.0005f ? 1.0f : c->fontSize;
  const float scale = std::hypot(c->matrix[0], c->matrix[1]) / std::fabs(tfs);
  return std::isfinite(scale) && scale > 0 ? scale : 1.0f;
}

void Own(const XQTextVisual* c, float* cs, float* ws) {
  const bool control = xqTLIsControlChar(c) && xqTLCharCode(c) != kXQCharSyntheticSpace;
  const float page = Scale(c);
  *cs = control ? 0 : c->charSpacing * page;
  *ws = control ? 0 : c->wordSpacing * page;
}

SDF::Obj* GalleyDict(XQTextLine* line) {
  XQGalley* g = line ? xqTLGalleyOfLine(xqTLFirstOfChain(line)) : nullptr;
  return g ? xqTLGalleyGetDict(g) : nullptr;
}

float ReadAdjust(XQTextLine* line, const char* key) {
  SDF::Obj* dict = GalleyDict(line);
  SDF::Obj* v = dict && xqObjIsKind(dict, 1) ? xqDictFind(dict, key) : nullptr;
  // A missing key, a value of another kind and a non-finite number all read as 0, the same as no
  // adjustment.
  if (!v || !xqObjIsKind(v, 5)) return 0;
  const double d = xqObjGetDouble(v);
  return std::isfinite(d) ? float(d) : 0.0f;
}

int WriteAdjust(XQTextLine* line, const char* key, float value) {
  // Tested before the dictionary is looked up, so a bad value is reported even for a galley that
  // has none.
  if (!std::isfinite(value)) {
    YZV_REPORT(24, "The %s value is not a finite number", key);
    return 24;
  }
  SDF::Obj* dict = GalleyDict(line);
  if (!dict || !xqObjIsKind(dict, 1)) return 0;
  xqDictPutNumber(dict, key, value);
  XQTextLine* first = xqTLFirstOfChain(line);
  first->changed = 1;
  first->reflowLast = 1;
  return 0;
}

}  // namespace

void xqTLHoldSpacing(XQTextVisual* c) {
  if (!c || c->spacingHeld) return;
  float cs = 0, ws = 0;
  Own(c, &cs, &ws);
  c->heldCharSpacing = cs + c->savedCharSpacing;
  c->heldWordSpacing = ws + c->savedWordSpacing;
  c->spacingHeld = 1;
}

void xqTLSpacingOf(const XQTextVisual* c, bool space, float* wanted, float* held) {
  float cs = 0, ws = 0;
  Own(c, &cs, &ws);
  // With own spacing 0.2 and 0.12 added by a fit, wanted is 0.32 and held 0.2: the character moves
  // by 0.12. Once that is placed and the fit taken off, the difference is -0.12.
  float w = cs + c->savedCharSpacing;
  // Until a change is held, the place holds the character's own spacing.
  float h = c->spacingHeld ? c->heldCharSpacing : cs;
  if (space) {
    w += ws + c->savedWordSpacing;
    h += c->spacingHeld ? c->heldWordSpacing : ws;
  }
  *wanted = w;
  *held = h;
}

bool xqTLSpacingPending(const XQTextVisual* c) {
  if (!c) return false;
  // With no record the place holds the own spacing, so only the added amounts can differ. The
  // tolerance absorbs float residue left when a trial is added and taken off.
  if (!c->spacingHeld) return std::fabs(c->savedCharSpacing) > 1e-5f || std::fabs(c->savedWordSpacing) > 1e-5f;
  float cs = 0, ws = 0;
  Own(c, &cs, &ws);
  return std::fabs(cs + c->savedCharSpacing - c->heldCharSpacing) > 1e-5f ||
         std::fabs(ws + c->savedWordSpacing - c->heldWordSpacing) > 1e-5f;
}

void xqTLSpacingPlaced(XQTextVisual* c) {
  if (!c || (!c->spacingHeld && !xqTLSpacingPending(c))) return;
  float cs = 0, ws = 0;
  Own(c, &cs, &ws);
  c->heldCharSpacing = cs + c->savedCharSpacing;
  c->heldWordSpacing = ws + c->savedWordSpacing;
  c->spacingHeld = 1;
}

void xqTLAddSpacing(XQTextLine* line, float wordDelta, float charDelta) {
  if (!line || !std::isfinite(wordDelta) || !std::isfinite(charDelta)) return;
  int walked = 0;
  for (XQTextLine* l = line; l && walked < kMaxLines; l = l->next, ++walked) {
    for (int i = 0; i < l->count; ++i) {
      XQTextVisual* c = l->chars[i];
      // Must come before the sums change: a record made afterwards would already include the new
      // amounts, and no difference would be left to move by.
      xqTLHoldSpacing(c);
      const float size = c->size > 0 ? c->size : std::fabs(c->fontSize);
      // At size 12 a charDelta of 25 adds 0.3. Calls accumulate, so a negative delta takes an
      // earlier one off.
      c->savedCharSpacing += size * charDelta / 1000;
      c->savedWordSpacing += size * wordDelta / 1000;
    }
    l->changed = 1;
    l->reflowLast = 1;
  }
}

float xqTLOwnCharSpacing(const XQTextVisual* c) {
  if (!c) return 0;
  float cs = 0, ws = 0;
  Own(c, &cs, &ws);
  return cs;
}

float xqTLSpacingScale(const XQTextVisual* c) { return c ? Scale(c) : 1.0f; }

float xqTLOwnWordSpacing(const XQTextVisual* c) {
  if (!c) return 0;
  float cs = 0, ws = 0;
  Own(c, &cs, &ws);
  return ws;
}

float xqTLGetLeadingAdjust(XQTextLine* line) { return ReadAdjust(line, "LeadingAdjust"); }
float xqTLGetParaAdjust(XQTextLine* line) { return ReadAdjust(line, "ParaAdjust"); }
int xqTLSetLeadingAdjust(XQTextLine* line, float value) { return WriteAdjust(line, "LeadingAdjust", value); }
int xqTLSetParaAdjust(XQTextLine* line, float value) { return WriteAdjust(line, "ParaAdjust", value); }

}  // namespace kyv::Qestra

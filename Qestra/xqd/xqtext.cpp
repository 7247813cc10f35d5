// Operations on engine text objects: splits, character deletion, explosion
// into single characters, Unicode text, classification and paint colours.
#include "Qestra/xqd/xqobj-tovalis.h"
#include "Qestra/xqd/xqtext.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "Qestra/global/Chain.h"
#include "Qestra/xqd/xqvisual.h"
#include "Qestra/global/ErrorRecord.h"
#include "Qestra/xqd/YzvFont.h"
#include "Qestra/xqd/xqcolourarray.h"
#include "Qestra/xqd/xqdoc.h"
#include "Qestra/xqd/xqfont.h"
#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqrectbounds.h"
#include "Qestra/xqd/xqtlshape.h"
#include "Qestra/xqd/xqvertical.h"

namespace kyv::Qestra {
namespace {

void IncludeQuad(XQRect& r, const XQPoint quad[4]) {
  for (int i = 0; i < 4; ++i) {
    r.top = std::max(r.top, quad[i].y);
    r.bottom = std::min(r.bottom, quad[i].y);
    r.left = std::min(r.left, quad[i].x);
    r.right = std::max(r.right, quad[i].x);
  }
}

int CountOf(const XQTextVisual* t) { return t && t->string ? t->string->length : 0; }

bool PropsNumber(const XQTextVisual* t, const char* key, double* value = nullptr) {
  SDF::Obj* v = t && t->props && xqObjIsKind(t->props, 1) ? xqDictFind(t->props, key) : nullptr;
  if (!v || !xqObjIsKind(v, 5)) return false;
  if (value) *value = xqObjGetDouble(v);
  return true;
}

uint32_t FirstChar(const XQTextVisual* t) { return CountOf(t) > 0 ? t->string->chars[0].ch : 0; }

}  // namespace

XQTextVisual* xqTextCopy(XQTextVisual* text, XQPage* page) {
  if (!text || !page) return text;
  yzvChain* pool = xqPageGetObjectChain(page);
  auto* copy = static_cast<XQTextVisual*>(xqChainCopy(pool, text, sizeof(XQTextVisual)));
  if (!copy) return text;
  if (text->string) {
    copy->string = xqStringFromChars(pool, text->string->chars, text->string->length);
    if (!copy->string) return text;
  }
  copy->header.next = copy->header.prev = copy->header.group = nullptr;
  return copy;
}

XQString* xqTextStringTail(yzvChain* memory, XQString* string, int index) {
  if (!string || index < 0 || index > string->length) return nullptr;
  int from = index;
  if (from < string->length && xqTextIsGapChar(string->chars[from])) ++from;
  XQString* tail = xqStringFromChars(memory, string->chars + from, string->length - from);
  if (tail) string->length = index;
  return tail;
}

int xqTextSplit(XQPage* page, XQTextVisual* t, int index) {
  const int count = CountOf(t);
  if (!t || !page || index <= 0 || index >= count) return 0;  // "*** Bogus split text?"
  yzvChain* pool = xqPageGetObjectChain(page);
  XQTextVisual* copy = xqTextCopy(t, page);
  if (copy == t) return yzvErrorGet() ? yzvErrorGet() : 4;
  const XQChar old_last = t->string->chars[count - 1];
  XQString* tail = xqTextStringTail(pool, t->string, index);
  if (!tail) return yzvErrorGet() ? yzvErrorGet() : 4;
  copy->string = tail;
  if (t->pieceElements) {
    // The tail's characters keep their elements; it stands where its first was read.
    copy->pieceElements = tail->length > 0 ? xqTextElementsFrom(t, count - tail->length) : nullptr;
    if (copy->pieceElements && t->header.contentIndex >= 0) {
      copy->header.contentIndex = copy->header.orderIndex = copy->pieceElements[0];
    }
  }
  t->nextRange = copy->nextRange = nullptr;
  // The head's right-hand corners move back to its new last character's end.
  const XQChar& new_last = t->string->chars[t->string->length - 1];
  const float dx = old_last.x1 - new_last.x1, dy = old_last.y1 - new_last.y1;
  t->header.quad[2].x -= dx;
  t->header.quad[2].y -= dy;
  t->header.quad[3].x -= dx;
  t->header.quad[3].y -= dy;
  // The head's box shrinks to its own glyphs, as the tail's is made from its.
  t->header.bbox = XQRect{t->header.quad[0].y, t->header.quad[0].x, t->header.quad[0].y, t->header.quad[0].x};
  IncludeQuad(t->header.bbox, t->header.quad);
  t->matrix[4] = t->string->chars[0].x0;
  t->matrix[5] = t->string->chars[0].y0;
  if (tail->length > 0) {
    const float sx = tail->chars[0].x0 - t->string->chars[0].x0, sy = tail->chars[0].y0 - t->string->chars[0].y0;
    copy->header.quad[0].x += sx;
    copy->header.quad[0].y += sy;
    copy->header.quad[1].x += sx;
    copy->header.quad[1].y += sy;
    copy->matrix[4] = tail->chars[0].x0;
    copy->matrix[5] = tail->chars[0].y0;
  }
  copy->header.bbox = XQRect{copy->header.quad[0].y, copy->header.quad[0].x, copy->header.quad[0].y,
                             copy->header.quad[0].x};
  IncludeQuad(copy->header.bbox, copy->header.quad);
  std::memcpy(t->rangeQuad, t->header.quad, sizeof(t->rangeQuad));
  std::memcpy(copy->rangeQuad, copy->header.quad, sizeof(copy->rangeQuad));
  xqVisInsertAfter(page, &t->header, &copy->header);
  xqPageNextSerial(page);
  return 0;
}

int xqTextSplitAtGaps(XQPage* page) {
  std::vector<XQTextVisual*> texts;
  for (XQVisual* v = xqPageHead(page) ? xqPageHead(page)->next : nullptr; v; v = xqVisNextInOrder(v)) {
    if (v->type == XQ_VIS_TEXT) texts.push_back(reinterpret_cast<XQTextVisual*>(v));
  }
  for (XQTextVisual* t : texts) {
    for (XQTextVisual* part = t; part;) {
      const int n = CountOf(part);
      int at = -1;
      for (int i = 0; i < n && at < 0; ++i) {
        if (part->string->chars[i].ch == 0xFFFC) at = i;
      }
      if (at < 0) break;
      if (at == 0 || at == n - 1) {
        // At an end it separates nothing: it stays as an empty character.
        part->string->chars[at].ch = kXQEmptyChar;
        break;
      }
      const int status = xqTextSplit(page, part, at);
      if (status) return status;
      part = reinterpret_cast<XQTextVisual*>(part->header.next);
    }
  }
  return 0;
}

int xqTextDeleteChar(XQPage* page, XQTextVisual* t, int index, XQTextVisual** current, int* current_index) {
  const int n = CountOf(t);
  if (!t || index < 0 || index >= n) return 0;
  XQChar* c = t->string->chars;
  if (n == 1) {
    t->string->length = 0;
  } else if (index == n - 1) {
    const float dx = c[n - 1].x1 - c[n - 2].x1, dy = c[n - 1].y1 - c[n - 2].y1;
    t->header.quad[2].x -= dx;
    t->header.quad[2].y -= dy;
    t->header.quad[3].x -= dx;
    t->header.quad[3].y -= dy;
    --t->string->length;
  } else if (index == 0) {
    const float dx = c[1].x0 - c[0].x0, dy = c[1].y0 - c[0].y0;
    t->header.quad[0].x += dx;
    t->header.quad[0].y += dy;
    t->header.quad[1].x += dx;
    t->header.quad[1].y += dy;
    t->matrix[4] += dx;
    t->matrix[5] += dy;
    std::memmove(c, c + 1, sizeof(XQChar) * size_t(n - 1));
    --t->string->length;
  } else {
    const int status = xqTextSplit(page, t, index);
    if (status) return status;
    auto* part = reinterpret_cast<XQTextVisual*>(t->header.next);
    xqTextDeleteChar(page, part, 0, nullptr, nullptr);
    if (current && *current == t && current_index && *current_index > index) {
      *current = part;
      *current_index -= index + 1;
    }
  }
  xqPageNextSerial(page);
  return 0;
}

XQTextVisual** xqTextExplode(yzvChain* memory, XQTextVisual* t, int* count) {
  if (count) *count = 0;
  if (!t || !memory) return nullptr;
  const int n = CountOf(t);
  auto** out = static_cast<XQTextVisual**>(std::malloc(sizeof(XQTextVisual*) * size_t(std::max(n, 1))));
  if (!out) {
    YZV_REPORT(4, "xqTextExplode");
    return nullptr;
  }
  const int made = xqTextExplodeInto(memory, t, out);
  if (count) *count = made;
  return out;
}

// ---- Glyph layouts kept for reuse ----

namespace {

// All that laying out one glyph reads besides the glyph itself, its place
// and its spacing, bit for bit. A glyph's start, end and left corners owe
// nothing to the spacing; only where its right corners stand does (the
// layout adds the spacing to the advance and takes it off again), and that
// is worked out for each glyph from its own spacing. So a justified page,
// whose lines each have their own word or character spacing, shares one
// kept layout of each glyph over all its lines.
struct GlyphLayoutKey {
  const void* font;
  const void* fontDict;
  float a, b, c, d;
  float fontSize;
  float m0, depth, height;
  uint8_t unicode;
  uint8_t spare[7];
};

// One glyph laid out at the origin: its start and end, then its quad's four
// corners, those of its right edge for the spacing last asked for;
// and the advance as the layout sums it (the font's matrix times the
// width), which another spacing is put on to place the right edge anew.
struct GlyphLayoutAtOrigin {
  float v[12];
  // The quad's bounds at the origin (top, left, bottom, right): moved to a
  // place, the bounds of the moved quad to the bit, as an extreme of sums
  // with one number is that number plus the extreme (the sums of finite
  // numbers with a place other than zero are never a zero of the other sign).
  float bounds[4];
  float advance;
  uint32_t spacing;  // the bits of the spacing the right edge is for
  uint16_t code;
  bool usable;     // all finite, and the right edge comes out as the layout's
  uint32_t stamp;  // known while it is its slot's stamp
};

struct GlyphLayoutSlot {
  GlyphLayoutKey key;
  uint64_t hash = 0;  // of the key: most slots looked at are told apart by it
  // A document may show more styles than there are slots: a slot given to
  // another style forgets its glyphs, the high ones too, by a new stamp,
  // not by clearing them.
  uint32_t stamp = 0;
  GlyphLayoutAtOrigin low[256];  // by character, below 256
  std::unordered_map<uint32_t, GlyphLayoutAtOrigin> high;  // by character and code
};

// What marking a glyph's undefined character gives, by its code below 256,
// for one font and mode: the character it came with and the one it leaves.
struct GlyphFlagSlot {
  const void* font = nullptr;
  int mode = 0;
  uint16_t before[256];
  uint16_t after[256];
  bool known[256];
};

thread_local XQGlyphLayoutReuse::Memo* g_glyph_reuse = nullptr;

GlyphLayoutKey KeyOf(const XQTextVisual* part, const XQMatrix& m, const XQTextLayoutShared& g) {
  GlyphLayoutKey k;
  std::memset(static_cast<void*>(&k), 0, sizeof k);
  k.font = part->font;
  k.fontDict = part->fontDict;
  k.a = m.a;
  k.b = m.b;
  k.c = m.c;
  k.d = m.d;
  k.fontSize = part->fontSize;
  k.m0 = g.m0;
  k.depth = g.d;
  k.height = g.height;
  k.unicode = g.unicode ? 1 : 0;
  return k;
}

uint64_t HashOf(const GlyphLayoutKey& key) {
  uint64_t words[sizeof key / sizeof(uint64_t)];
  static_assert(sizeof key % sizeof(uint64_t) == 0);
  std::memcpy(words, &key, sizeof key);
  uint64_t h = 0x9E3779B97F4A7C15ull;
  for (uint64_t w : words) h = (h ^ w) * 0xff51afd7ed558ccdull;
  return h ^ (h >> 29);
}

// As the layout grows a run's bounds by a quad (min and max alone: exact).
void GrowBoundsAsLaidOut(XQRect& r, const XQPoint quad[4]) {
  xqRectGrowByQuad(r, quad, r.top == 0 && r.left == 0 && r.bottom == 0 && r.right == 0);
}

bool UsablePlace(float v) { return std::isfinite(v) && v != 0; }

// The point through the matrix, as the layout takes it.
inline XQPoint Through(const XQMatrix& m, float x, float y) {
  return XQPoint{m.a * x + m.c * y + m.e, m.b * x + m.d * y + m.f};
}

// The spacing the layout puts after the one glyph of `part`.
float SpacingOf(const XQTextVisual* part, const XQChar& c) {
  float s = part->charSpacing;
  if (c.ch == 32 || c.ch == kXQUndefinedChar) s += part->wordSpacing;
  return s;
}

uint32_t BitsOf(float v) {
  uint32_t u;
  std::memcpy(&u, &v, sizeof u);
  return u;
}

// Where the layout puts the right edge of the one glyph of `part` (its last
// two corners) on `m`, from the advance it sums: the glyph's spacing `s` is
// added to the advance and taken off again, each step as the layout takes it.
void RightCorners(const XQTextVisual* part, float s, float advance, float depth, float height, const XQMatrix& m,
                  XQPoint* top, XQPoint* foot) {
  auto offset = [part](float sum) { return part->fontSize != 0 ? sum / part->fontSize : sum; };
  float spacing = 0;
  spacing += s;
  const float end_x = advance + offset(spacing);
  const float quad_x = end_x - offset(s);
  *top = Through(m, quad_x, height);
  *foot = Through(m, quad_x, depth);
}

}  // namespace

struct XQGlyphLayoutReuse::Memo {
  std::vector<std::unique_ptr<GlyphLayoutSlot>> slots;
  size_t nextEvicted = 0;
  GlyphLayoutSlot* last = nullptr;
  std::vector<std::unique_ptr<GlyphFlagSlot>> flagSlots;
  size_t nextFlagEvicted = 0;
  GlyphFlagSlot* lastFlags = nullptr;
  // What the layout reads of the last run's font, for a run neither raised
  // nor with a dictionary of its own: the runs of a line come one after
  // another in one font. Kept for one page, while its fonts stay as they are.
  struct LastShared {
    bool known = false;
    const void* font = nullptr;
    bool unicode = false;
    XQTextLayoutShared value;
  } lastShared;

  // xqTextLayoutShared of the first piece of a run on `m`.
  XQTextLayoutShared SharedFor(const XQTextVisual* part, const XQMatrix& m) {
    // A raised piece's layout reads its matrix and size as well, one with
    // a dictionary the dictionary's keys.
    if (std::fabs(part->rise) > 0.0005f || part->props) return xqTextLayoutShared(part, m);
    const bool unicode = (part->flags & kXQTextUnicode) != 0;
    LastShared& l = lastShared;
    if (!l.known || l.font != part->font || l.unicode != unicode) {
      l.value = xqTextLayoutShared(part, m);
      l.font = part->font;
      l.unicode = unicode;
      l.known = true;
    }
    return l.value;
  }

  GlyphFlagSlot* FlagsFor(const void* font, int mode) {
    if (lastFlags && lastFlags->font == font && lastFlags->mode == mode) return lastFlags;
    for (auto& s : flagSlots) {
      if (s->font == font && s->mode == mode) return lastFlags = s.get();
    }
    constexpr size_t kSlots = 16;
    GlyphFlagSlot* slot;
    if (flagSlots.size() < kSlots) {
      flagSlots.push_back(std::make_unique<GlyphFlagSlot>());
      slot = flagSlots.back().get();
    } else {
      slot = flagSlots[nextFlagEvicted].get();
      nextFlagEvicted = (nextFlagEvicted + 1) % kSlots;
    }
    std::fill(std::begin(slot->known), std::end(slot->known), false);
    slot->font = font;
    slot->mode = mode;
    return lastFlags = slot;
  }

  static void Forget(GlyphLayoutSlot* slot) {
    if (++slot->stamp == 0) {
      for (GlyphLayoutAtOrigin& e : slot->low) e.stamp = 0;
      slot->high.clear();
      slot->stamp = 1;
    }
  }

  GlyphLayoutSlot* SlotFor(const GlyphLayoutKey& key) {
    if (last && std::memcmp(&last->key, &key, sizeof key) == 0) return last;
    const uint64_t hash = HashOf(key);
    for (auto& s : slots) {
      if (s->hash == hash && std::memcmp(&s->key, &key, sizeof key) == 0) return last = s.get();
    }
    // A document shows a few dozen styles: that many slots, the oldest given up.
    constexpr size_t kSlots = 64;
    GlyphLayoutSlot* slot;
    if (slots.size() < kSlots) {
      // Made without zeroing its glyphs' figures: only their stamps are read
      // before a layout fills them.
      slots.push_back(std::unique_ptr<GlyphLayoutSlot>(new GlyphLayoutSlot));
      slot = slots.back().get();
      for (GlyphLayoutAtOrigin& e : slot->low) e.stamp = 0;
    } else {
      slot = slots[nextEvicted].get();
      nextEvicted = (nextEvicted + 1) % kSlots;
    }
    Forget(slot);
    slot->key = key;
    slot->hash = hash;
    return last = slot;
  }

  // A new page: the layouts of Unicode runs are made anew for it (their
  // codes are looked up by value, an answer the font may come to give
  // otherwise); those of coded runs stand for the whole document.
  void BeginPage() {
    lastShared.known = false;
    for (auto& s : slots) {
      if (s->key.unicode) Forget(s.get());
    }
  }
};

namespace {

// The memo kept from one page of a document to the next on this thread,
// and the document it is kept for: its fonts stay with it until it is
// freed, and its instance identifier tells it from a later one at the
// same address.
struct KeptGlyphLayouts {
  const XQDoc* doc = nullptr;
  char instance[kXQInstanceIdLength + 1] = {};
  std::unique_ptr<XQGlyphLayoutReuse::Memo> memo;
};

thread_local KeptGlyphLayouts g_kept_layouts;

}  // namespace

XQGlyphLayoutReuse::XQGlyphLayoutReuse() {
  if (g_glyph_reuse) return;
  m_memo = std::make_unique<Memo>();
  g_glyph_reuse = m_memo.get();
  m_in_charge = true;
}

XQGlyphLayoutReuse::XQGlyphLayoutReuse(const XQDoc* doc) {
  if (g_glyph_reuse) return;
  const char* instance = xqDocGetInstanceId(doc);
  // Without an identifier the document cannot be told from a later one at
  // its address: its memo lasts for this page alone.
  if (!doc || std::strlen(instance) != size_t(kXQInstanceIdLength)) {
    m_memo = std::make_unique<Memo>();
    g_glyph_reuse = m_memo.get();
    m_in_charge = true;
    return;
  }
  KeptGlyphLayouts& kept = g_kept_layouts;
  if (kept.memo && kept.doc == doc && std::strcmp(kept.instance, instance) == 0) {
    kept.memo->BeginPage();
  } else {
    kept.memo = std::make_unique<Memo>();
    kept.doc = doc;
    std::memcpy(kept.instance, instance, sizeof kept.instance);
  }
  g_glyph_reuse = kept.memo.get();
  m_in_charge = true;
}

XQGlyphLayoutReuse::~XQGlyphLayoutReuse() {
  if (m_in_charge) g_glyph_reuse = nullptr;
}

namespace {

// The glyph's layout at the origin, made by the one layout the first time
// it is asked for; null when it cannot stand for the glyph elsewhere.
GlyphLayoutAtOrigin* LayoutAtOrigin(GlyphLayoutSlot* slot, const XQTextVisual* part, const XQMatrix& m,
                                          const XQTextLayoutShared& g) {
  const XQChar& c = part->string->chars[0];
  GlyphLayoutAtOrigin* entry;
  if (c.ch < 256) {
    entry = &slot->low[c.ch];
    // Another code shown as the same character is laid out where it stands.
    if (entry->stamp == slot->stamp) return entry->usable && entry->code == c.code ? entry : nullptr;
  } else {
    // Kept for a whole document, a slot's high glyphs are bounded: a file
    // of many thousand codes starts the slot's table afresh now and then.
    constexpr size_t kMaxHighGlyphs = 2048;
    const uint32_t key = uint32_t(c.ch) << 16 | c.code;
    auto found = slot->high.find(key);
    if (found == slot->high.end()) {
      if (slot->high.size() >= kMaxHighGlyphs) slot->high.clear();
      found = slot->high.emplace(key, GlyphLayoutAtOrigin{}).first;
    }
    entry = &found->second;
    if (entry->stamp == slot->stamp) return entry->usable ? entry : nullptr;
  }
  XQTextVisual probe;
  std::memcpy(static_cast<void*>(&probe), part, sizeof probe);
  XQString one;
  std::memset(static_cast<void*>(&one), 0, sizeof one);
  one.owner = 1;
  one.length = one.capacity = 1;
  one.chars[0] = c;
  probe.string = &one;
  XQMatrix origin = m;
  origin.e = origin.f = 0;
  xqTextLayoutWith(&probe, origin, g);
  // The advance as the layout sums it, from the width it looks up.
  const int32_t code = g.unicode ? xqFontCodeForUnicode(part->font, c.ch) : int32_t(c.ch);
  float advance = 0;
  advance += xqFontAdvance(part->font, code, nullptr);
  advance = g.m0 * advance;
  const XQChar& p = one.chars[0];
  const float v[12] = {p.x0,
                       p.y0,
                       p.x1,
                       p.y1,
                       probe.header.quad[0].x,
                       probe.header.quad[0].y,
                       probe.header.quad[1].x,
                       probe.header.quad[1].y,
                       probe.header.quad[2].x,
                       probe.header.quad[2].y,
                       probe.header.quad[3].x,
                       probe.header.quad[3].y};
  std::memcpy(entry->v, v, sizeof v);
  const XQRect at_origin_bounds = xqBoundsOf<XQRect>(probe.header.quad);
  entry->bounds[0] = at_origin_bounds.top;
  entry->bounds[1] = at_origin_bounds.left;
  entry->bounds[2] = at_origin_bounds.bottom;
  entry->bounds[3] = at_origin_bounds.right;
  entry->advance = advance;
  const float s = SpacingOf(part, c);
  entry->spacing = BitsOf(s);
  entry->code = c.code;
  // Not a number or beyond the floats: laid out where it stands, always.
  // Nor where the right edge worked out from the advance is not the
  // layout's own, to the bit (it is: the check keeps it so).
  XQMatrix at_origin = m;
  at_origin.e = at_origin.f = 0;
  XQPoint right[2];
  RightCorners(part, s, advance, g.d, g.height, at_origin, &right[0], &right[1]);
  entry->usable = std::all_of(std::begin(v), std::end(v), [](float x) { return std::isfinite(x); }) &&
                  std::isfinite(advance) && std::memcmp(right, &probe.header.quad[2], sizeof right) == 0 &&
                  std::isfinite(right[0].x) && std::isfinite(right[0].y) && std::isfinite(right[1].x) &&
                  std::isfinite(right[1].y);
  // Known only once whole: a memo kept from page to page never holds an
  // entry half made.
  entry->stamp = slot->stamp;
  return entry->usable ? entry : nullptr;
}

// xqFontFlagUndefined of a one-glyph string, its answer for a code met
// before with the same character taken again.
void FlagUndefined(GlyphFlagSlot* slot, PDF::YzvFont* font, XQString* one, int mode) {
  XQChar& c = one->chars[0];
  if (!slot || c.code >= 256) {
    xqFontFlagUndefined(font, one, mode);
    return;
  }
  const uint16_t code = c.code;
  if (slot->known[code] && slot->before[code] == c.ch) {
    c.ch = slot->after[code];
    return;
  }
  const uint16_t before = c.ch;
  xqFontFlagUndefined(font, one, mode);
  slot->known[code] = true;
  slot->before[code] = before;
  slot->after[code] = c.ch;
}

// The entry's right edge and bounds at the origin made for the spacing `s`:
// text spaced line by line (a character spacing that justifies each line)
// asks a glyph again and again with the spacing of its line. Added to a
// place, they are what RightCorners gives there, to the bit: its last step
// adds the place's e or f to a sum that at the origin adds 0, which changes
// no sum but a zero's sign, and a zero plus a place other than zero is the
// place whatever its sign. Left as it was where any comes out not finite.
void KeepSpacing(GlyphLayoutAtOrigin& o, const XQTextVisual* part, float s, const XQMatrix& m,
                 const XQTextLayoutShared& g) {
  XQMatrix at_origin = m;
  at_origin.e = at_origin.f = 0;
  XQPoint quad[4] = {{o.v[4], o.v[5]}, {o.v[6], o.v[7]}, {}, {}};
  RightCorners(part, s, o.advance, g.d, g.height, at_origin, &quad[2], &quad[3]);
  for (int i = 2; i < 4; ++i) {
    if (!std::isfinite(quad[i].x) || !std::isfinite(quad[i].y)) return;
  }
  const XQRect bounds = xqBoundsOf<XQRect>(quad);
  o.v[8] = quad[2].x;
  o.v[9] = quad[2].y;
  o.v[10] = quad[3].x;
  o.v[11] = quad[3].y;
  o.bounds[0] = bounds.top;
  o.bounds[1] = bounds.left;
  o.bounds[2] = bounds.bottom;
  o.bounds[3] = bounds.right;
  o.spacing = BitsOf(s);
}

// The glyph as the layout places it on `m` (at its place e, f): its layout
// at the origin with the place added, which is the layout's own last step,
// and its right edge worked out anew for a spacing other than the kept one's
// (which the entry then keeps, for the next glyph of its spacing).
void PlaceFromOrigin(XQTextVisual* part, GlyphLayoutAtOrigin& o, const XQMatrix& m,
                     const XQTextLayoutShared& g, bool own_bounds) {
  const float e = m.e, f = m.f;
  XQChar& c = part->string->chars[0];
#if defined(__SSE2__)
  // The common case four lanes at a time: each lane's sum is the one the
  // steps below make.
  if (BitsOf(SpacingOf(part, c)) == o.spacing) {
    static_assert(offsetof(XQChar, y1) == offsetof(XQChar, x0) + 3 * sizeof(float));
    static_assert(sizeof(XQRect) == 4 * sizeof(float) && offsetof(XQRect, left) == sizeof(float));
    const __m128 place = _mm_set_ps(f, e, f, e);  // lanes e, f, e, f
    _mm_storeu_ps(&c.x0, _mm_add_ps(_mm_loadu_ps(&o.v[0]), place));
    const __m128 left_corners = _mm_add_ps(_mm_loadu_ps(&o.v[4]), place);
    const __m128 right_corners = _mm_add_ps(_mm_loadu_ps(&o.v[8]), place);
    _mm_storeu_ps(&part->rangeQuad[0].x, left_corners);
    _mm_storeu_ps(&part->rangeQuad[2].x, right_corners);
    _mm_storeu_ps(&part->header.quad[0].x, left_corners);
    _mm_storeu_ps(&part->header.quad[2].x, right_corners);
    if (own_bounds) {
      // Lanes top, left, bottom, right: f, e, f, e.
      const __m128 shift = _mm_set_ps(e, f, e, f);
      _mm_storeu_ps(&part->header.bbox.top, _mm_add_ps(_mm_loadu_ps(o.bounds), shift));
    } else {
      GrowBoundsAsLaidOut(part->header.bbox, part->header.quad);
    }
    return;
  }
#endif
  c.x0 = o.v[0] + e;
  c.y0 = o.v[1] + f;
  c.x1 = o.v[2] + e;
  c.y1 = o.v[3] + f;
  XQPoint quad[4];
  const float s = SpacingOf(part, c);
  if (BitsOf(s) == o.spacing) {
    for (int i = 0; i < 4; ++i) quad[i] = XQPoint{o.v[4 + 2 * i] + e, o.v[5 + 2 * i] + f};
  } else {
    quad[0] = XQPoint{o.v[4] + e, o.v[5] + f};
    quad[1] = XQPoint{o.v[6] + e, o.v[7] + f};
    RightCorners(part, s, o.advance, g.d, g.height, m, &quad[2], &quad[3]);
    KeepSpacing(o, part, s, m, g);
  }
  std::memcpy(part->rangeQuad, quad, sizeof(quad));
  std::memcpy(part->header.quad, quad, sizeof(quad));
  if (own_bounds) part->header.bbox = xqBoundsOf<XQRect>(quad);
  else GrowBoundsAsLaidOut(part->header.bbox, quad);
}

// The glyphs cut from a run joined of several strings each stand for the
// string they were read from, its element (up to the elements' end mark).
[[gnu::noinline]] void GiveElements(const XQTextVisual* t, XQTextVisual** parts, int made) {
  const int32_t* elements = t->header.contentIndex >= 0 ? t->pieceElements : nullptr;
  if (made == CountOf(t)) {
    // No gap characters: glyph k is character k.
    for (int k = 0; k < made; ++k) {
      if (elements && elements[k] == kXQPiecesEnd) elements = nullptr;
      parts[k]->pieceElements = nullptr;
      if (elements) parts[k]->header.contentIndex = parts[k]->header.orderIndex = elements[k];
    }
    return;
  }
  for (int i = 0, k = 0; i < CountOf(t) && k < made; ++i) {
    if (elements && elements[i] == kXQPiecesEnd) elements = nullptr;
    if (xqTextIsGapChar(t->string->chars[i])) continue;
    XQTextVisual* part = parts[k++];
    part->pieceElements = nullptr;
    if (elements) part->header.contentIndex = part->header.orderIndex = elements[i];
  }
}

}  // namespace

int xqTextExplodeInto(yzvChain* memory, XQTextVisual* t, XQTextVisual** out, bool own_bounds) {
  if (!t || !memory || !out) return 0;
  const int n = CountOf(t);
  int glyphs = 0;
  for (int i = 0; i < n; ++i) glyphs += xqTextIsGapChar(t->string->chars[i]) ? 0 : 1;
  const int32_t kept_flags = t->flags;
  const uint8_t kept_breaks = t->lineBreaks;
  const bool unicode = xqTextIsUnicode(t);
  if (!unicode) t->flags = 0;
  t->lineBreaks = 0;
  // Each glyph's object and its one-character string are one piece, and
  // the pieces are cut from the chain a few dozen at a time: a long run
  // costs a cut of the chain every few dozen glyphs, not one per glyph.
  // The string goes just before its object, next to the fields a walk
  // reads with it at the object's head.
  const size_t string_bytes = offsetof(XQString, chars) + sizeof(XQChar);
  const size_t string_room = (string_bytes + alignof(XQTextVisual) - 1) & ~(alignof(XQTextVisual) - 1);
  const size_t piece_bytes = (string_room + sizeof(XQTextVisual) + alignof(XQTextVisual) - 1) &
                             ~(alignof(XQTextVisual) - 1);
  constexpr int kPiecesPerCut = 32;
  GlyphFlagSlot* flags = g_glyph_reuse ? g_glyph_reuse->FlagsFor(t->font, unicode ? 1 : 0) : nullptr;
  const bool raised = std::fabs(t->rise) > 0.0005f && t->fontSize != 0;
  XQMatrix running = xqMatrixFromArray(t->matrix);
  int made = 0;
  unsigned char* block = nullptr;
  int block_left = 0;
  for (int i = 0; i < n; ++i) {
    const XQChar& c = t->string->chars[i];
    if (xqTextIsGapChar(c)) continue;
    if (block_left == 0) {
      const int cut = std::min(kPiecesPerCut, glyphs - made);
      block = static_cast<unsigned char*>(xqChainAlloc(memory, piece_bytes * size_t(cut), __FILE__, __LINE__));
      if (!block) break;
      block_left = cut;
    }
    unsigned char* piece = block;
    block += piece_bytes;
    --block_left;
    auto* part = reinterpret_cast<XQTextVisual*>(piece + string_room);
    std::memcpy(static_cast<void*>(part), t, sizeof(XQTextVisual));
    part->header.next = part->header.prev = part->header.group = nullptr;
    auto* string = reinterpret_cast<XQString*>(piece);
    std::memset(static_cast<void*>(string), 0, string_bytes);
    string->owner = 1;
    string->length = 1;
    string->capacity = 1;
    string->chars[0] = c;
    part->string = string;
    FlagUndefined(flags, t->font, string, unicode ? 1 : 0);
    out[made++] = part;
  }
  if (t->pieceElements) GiveElements(t, out, made);
  // Laid out once every glyph is flagged: the flags reach the font's caches
  // that the layout reads.
  if (raised) {
    for (int i = 0; i < made; ++i) out[i]->rise = t->rise / t->fontSize;
  }
  // Each piece's matrix stands on the baseline, its glyph raised off it by
  // the rise up the text's own upright: taken off the page's y alone, the
  // raised number of a note turned a quarter stood off its line both ways.
  const float lift_x = raised ? t->rise * running.c / t->fontSize : 0.0f;
  const float lift_y = raised ? t->rise * running.d / t->fontSize : 0.0f;
  XQTextLayoutShared shared;
  if (made > 0 && t->font) {
    shared = g_glyph_reuse ? g_glyph_reuse->SharedFor(out[0], running) : xqTextLayoutShared(out[0], running);
  }
  // A column's pieces keep the places down the column the import gave
  // them, each with the box a glyph shown alone gets, not a layout across.
  // Text whose font is known to write across, for its dictionary, is
  // asked nothing more.
  const bool across = !t->fontDict || (t->font && t->font->verticalAsked == t->fontDict && t->font->verticalMode == 0);
  const bool column = made > 0 && !across && xqTextIsColumn(t);
  GlyphLayoutSlot* reuse = nullptr;
  // A tab's width is its own, not its glyph's: laid out where it stands.
  if (g_glyph_reuse && made > 0 && t->font && !raised && !shared.risen && !shared.editControl && !shared.tabLeader &&
      !column) {
    reuse = g_glyph_reuse->SlotFor(KeyOf(out[0], running, shared));
  }
  for (int i = 0; i < made; ++i) {
    XQTextVisual* part = out[i];
    running.e = part->string->chars[0].x0;
    running.f = part->string->chars[0].y0;
    if (raised) {
      running.e -= lift_x;
      running.f -= lift_y;
    }
    part->matrix[0] = running.a;
    part->matrix[1] = running.b;
    part->matrix[2] = running.c;
    part->matrix[3] = running.d;
    part->matrix[4] = running.e;
    part->matrix[5] = running.f;
    if (column) {
      XQPoint quad[4];
      if (xqTextColumnGlyphQuad(part, quad)) {
        std::memcpy(part->rangeQuad, quad, sizeof(quad));
        std::memcpy(part->header.quad, quad, sizeof(quad));
        if (own_bounds) part->header.bbox = xqBoundsOf<XQRect>(quad);
        else GrowBoundsAsLaidOut(part->header.bbox, quad);
        continue;
      }
    }
    if (reuse && UsablePlace(running.e) && UsablePlace(running.f)) {
      if (GlyphLayoutAtOrigin* o = LayoutAtOrigin(reuse, part, running, shared)) {
        PlaceFromOrigin(part, *o, running, shared, own_bounds);
        continue;
      }
    }
    if (t->font) {
      // Where the layout leaves the pen is not read: the next glyph starts
      // afresh at its own place.
      XQMatrix glyph = running;
      xqTextLayoutWith(part, glyph, shared);
    }
    if (own_bounds) part->header.bbox = xqBoundsOf<XQRect>(part->header.quad);
  }
  t->flags = kept_flags;
  t->lineBreaks = kept_breaks;
  if (made > 0) {
    out[0]->flags = kept_flags;
    out[0]->lineBreaks = kept_breaks;
  }
  // Each glyph of a run read under a galley's held-line clip is held so.
  for (int i = 1; i < made && (kept_flags & kXQTextHeldByGalley); ++i) out[i]->flags |= kXQTextHeldByGalley;
  return made;
}

int xqTextSplitAtPoint(XQPage* page, XQTextVisual* t, const XQRect& point) {
  for (XQTextVisual* part = t; part; part = part->nextRange) {
    const int n = CountOf(part);
    for (int i = 0; i < n; ++i) {
      const XQChar& c = part->string->chars[i];
      const float mx = (c.x0 + c.x1) / 2, my = c.y0;
      if (mx < point.left || mx > point.right || my < point.bottom || my > point.top) continue;
      if (i == 0) return 0;
      XQTextVisual* copy = xqTextCopy(part, page);
      if (copy == part) return yzvErrorGet() ? yzvErrorGet() : 4;
      XQString* tail = xqTextStringTail(xqPageGetObjectChain(page), part->string, i);
      if (!tail) return yzvErrorGet() ? yzvErrorGet() : 4;
      copy->string = tail;
      if (part->pieceElements) {
        copy->pieceElements = tail->length > 0 ? xqTextElementsFrom(part, n - tail->length) : nullptr;
        if (copy->pieceElements && part->header.contentIndex >= 0) {
          copy->header.contentIndex = copy->header.orderIndex = copy->pieceElements[0];
        }
      }
      copy->rangeStart = uint16_t(part->rangeStart + i);
      copy->nextRange = part->nextRange;
      part->nextRange = copy;
      XQMatrix m = xqMatrixFromArray(part->matrix);
      xqTextLayout(part, m);
      xqMatrixToArray(m, copy->matrix);
      xqTextLayout(copy, m);
      std::memcpy(part->rangeQuad, part->header.quad, sizeof(part->rangeQuad));
      return 0;
    }
  }
  return 0;
}

int xqTextSplitByRect(XQPage* page, XQTextVisual* t, const XQRect& rect) {
  if (!t || !t->string) return 0;
  const int32_t count = t->string->length;
  const XQRect bounds = t->header.bbox;
  XQPoint quad[4];
  std::memcpy(quad, t->header.quad, sizeof(quad));
  int status = xqTextSplitAtPoint(page, t, rect);
  if (status) return status;
  // The second split is the rectangle's right edge: from there to the
  // object's own right.
  XQRect second = rect;
  second.left = rect.right;
  second.right = bounds.right;
  status = xqTextSplitAtPoint(page, t, second);
  if (status) return status;
  // The head keeps its whole text; the parts describe the ranges.
  t->string->length = count;
  t->header.bbox = bounds;
  std::memcpy(t->header.quad, quad, sizeof(quad));
  return 0;
}

namespace {

std::vector<XQTextVisual*> PageTexts(XQPage* page) {
  std::vector<XQTextVisual*> texts;
  for (XQVisual* v = xqPageHead(page) ? xqPageHead(page)->next : nullptr; v; v = xqVisNextInOrder(v)) {
    if (v->type == XQ_VIS_TEXT) texts.push_back(reinterpret_cast<XQTextVisual*>(v));
  }
  return texts;
}

bool IsSpaceValue(uint32_t v) { return v == 0x20 || v == 0xA0 || v == 0x09 || (v >= 0x2000 && v <= 0x200B) || v == 0x3000; }

}  // namespace

int xqTextSplitLeadingSpaces(XQPage* page) {
  for (XQTextVisual* t : PageTexts(page)) {
    const int n = CountOf(t);
    int spaces = 0;
    while (spaces < n && IsSpaceValue(xqTextUnicodeAt(t, spaces))) ++spaces;
    if (spaces > 0 && spaces < n) {
      const int status = xqTextSplit(page, t, spaces);
      if (status) return status;
    }
  }
  return 0;
}

int xqTextSplitAtSpaces(XQPage* page, XQTextVisual* t) {
  for (XQTextVisual* part = t; part;) {
    const int n = CountOf(part);
    int at = -1;
    for (int i = 1; i < n - 1 && at < 0; ++i) {
      if (xqTextUnicodeAt(part, i) <= 32) at = i;
    }
    if (at < 0) break;
    const int status = xqTextSplit(page, part, at);
    if (status) return status;
    part = reinterpret_cast<XQTextVisual*>(part->header.next);
  }
  return 0;
}

int xqTextRangeCount(const XQTextVisual* t) {
  int n = 0;
  for (const XQTextVisual* part = t; part; part = part->nextRange) ++n;
  return n;
}

XQTextVisual* xqTextRangeAt(XQTextVisual* t, int n) {
  XQTextVisual* part = t;
  for (int i = 0; part && i < n; ++i) part = part->nextRange;
  return n >= 0 ? part : nullptr;
}

const XQPoint* xqTextRangeQuad(XQTextVisual* t, int n) {
  XQTextVisual* part = xqTextRangeAt(t, n);
  if (!part) return nullptr;
  return part->nextRange ? part->rangeQuad : part->header.quad;
}

XQString* xqTextRangeString(XQTextVisual* t, int n) {
  XQTextVisual* part = xqTextRangeAt(t, n);
  if (!part || !t->string) return nullptr;
  const int from = part->rangeStart;
  const int to = part->nextRange ? part->nextRange->rangeStart : t->string->length;
  if (from >= to || from < 0 || to > t->string->length) return nullptr;
  return xqStringFromChars(nullptr, t->string->chars + from, to - from);
}

float xqTextGapToNext(const XQTextVisual* t, const XQTextVisual* next) {
  if (CountOf(t) == 0 || CountOf(next) == 0) return 0;
  const XQChar& last = t->string->chars[t->string->length - 1];
  const XQChar& first = next->string->chars[0];
  return std::hypot(first.x0 - last.x1, first.y0 - last.y1);
}

// ---- Reading ----

XQString* xqTextUnicode(const XQTextVisual* t) {
  if (!t || !t->string) return nullptr;
  XQString* out;
  if ((t->flags & kXQTextUnicode) || xqFontIsEditControl(t->font) || !t->font) {
    out = static_cast<XQString*>(std::calloc(1, sizeof(XQString) + sizeof(XQChar) * size_t(std::max(t->string->length, 1))));
    if (!out) {
      YZV_REPORT(4, "xqTextUnicode");
      return nullptr;
    }
    out->capacity = std::max(t->string->length, 1);
    out->length = t->string->length;
    std::memcpy(out->chars, t->string->chars, sizeof(XQChar) * size_t(t->string->length));
  } else {
    out = xqFontStringToUnicode(t->font, t->string);
    if (!out) return nullptr;
    std::u16string together;
    if (t->actualText && xqLamAlefSignsText(t, &together)) {
      // Lam-alef's glyph reads as its letters with the signs between them,
      // the signs drawn beside it as nothing of their own.
      const int32_t n = int32_t(together.size());
      auto* whole = static_cast<XQString*>(std::calloc(1, sizeof(XQString) + sizeof(XQChar) * size_t(std::max(n, 1))));
      if (!whole) {
        xqStringFree(out);
        YZV_REPORT(4, "xqTextUnicode");
        return nullptr;
      }
      whole->capacity = std::max(n, 1);
      whole->length = n;
      for (int32_t k = 0; k < n; ++k) {
        whole->chars[k] = t->string->chars[0];
        whole->chars[k].ch = together[size_t(k)];
      }
      xqStringFree(out);
      out = whole;
    }
  }
  for (int32_t i = 0; i < out->length; ++i) {
    if (out->chars[i].ch < 32) out->chars[i].ch = 32;
  }
  return out;
}

uint32_t xqTextUnicodeAt(const XQTextVisual* t, int index) {
  if (!t || index < 0 || index >= CountOf(t)) return 0;
  const XQChar& c = t->string->chars[index];
  if (xqTextIsUnicode(t)) return c.ch;
  if (c.attributes) return c.attributes;
  // A code the font already mapped needs no string of its own: the lines
  // ask for every character's value again and again.
  if (t->font && !t->font->isEditControl && c.ch >= 32 && c.ch != kXQUndefinedChar) {
    if (const uint32_t cached = t->font->CachedUnicode(c.ch)) return cached;
    // A space is never cached with the other codes; one that maps to U+0020
    // reads as a space whether its glyph is there or not.
    if (c.ch == 32) {
      if (t->font->spaceMapsToSpace < 0) {
        UInt32 values[10];
        t->font->spaceMapsToSpace = t->font->MapToUnicode(32, values, 10) == 1 && values[0] == 0x20 ? 1 : 0;
      }
      if (t->font->spaceMapsToSpace) return 32;
    }
  }
  // Codes below 32 are never cached with the others; with their glyph there
  // their value is the mapping's alone.
  const bool low = t->font && !t->font->isEditControl && c.ch > 0 && c.ch < 32;
  if (low && t->font->CodeState(c.ch) == 1 && t->font->lowUnicodeCache[c.ch]) return t->font->lowUnicodeCache[c.ch];
  // A missing glyph stays missing: a code of one that maps to U+0020 alone
  // reads as a space, as the mapping below would say each time.
  if (low && t->font->CodeState(c.ch) == 0) {
    int8_t& known = t->font->lowMapsToSpace[c.ch];
    if (known == 0) {
      UInt32 values[10];
      known = t->font->MapToUnicode(c.ch, values, 10) == 1 && values[0] == 0x20 ? 1 : 2;
    }
    if (known == 1) return 32;
  }
  ichar text[kXQMaxCodeUnits];
  const int n = xqFontCodeToUnicodeUnits(t->font, c.ch, 0, text);
  uint32_t v = n > 0 ? text[0] : 0;
  // A pair of halves is one character beyond the basic plane.
  if (v >= 0xD800 && v <= 0xDBFF && n > 1 && text[1] >= 0xDC00 && text[1] <= 0xDFFF)
    v = 0x10000 + ((v - 0xD800) << 10) + (uint32_t(text[1]) - 0xDC00);
  if (low && v > 0 && t->font->CodeState(c.ch) == 1) t->font->lowUnicodeCache[c.ch] = v;
  return v;
}

uint32_t xqTextCharAt(const XQTextVisual* t, int index) {
  return t && index >= 0 && index < CountOf(t) ? t->string->chars[index].ch : 0;
}

int xqTextRenderMode(const XQTextVisual* t) { return t ? t->render & 0x0F : 0; }

void xqTextSetRenderMode(XQTextVisual* t, int mode) {
  if (t) t->render = uint8_t((t->render & 0x10) | (mode & 0x0F));
}

bool xqTextIsFillMode(const XQTextVisual* t) {
  if (!t) return false;
  const int m = xqTextRenderMode(t);
  return xqGetBlackText() || m == 0 || m == 2 || m == 4 || m == 6;
}

bool xqTextIsStrokeMode(const XQTextVisual* t) {
  const int m = xqTextRenderMode(t);
  return t && (m == 1 || m == 2 || m == 6);
}

float xqTextLineWidth(const XQTextVisual* t) { return xqTextIsStrokeMode(t) ? t->lineWidth : 0.0f; }

float xqTextAngle(const XQTextVisual* t) {
  return t ? float(std::atan2(t->matrix[1], t->matrix[0]) * 180.0 / 3.14159265358979323846) : 0.0f;
}

float xqTextScalePercent(const XQTextVisual* t) {
  if (!t) return 100;
  const float h = std::hypot(t->matrix[0], t->matrix[1]);
  const float v = std::hypot(t->matrix[2], t->matrix[3]);
  return v != 0 ? h / v * 100.0f : 100.0f;
}

const XQColour* xqTextPaintColour(const XQTextVisual* t) {
  if (!t) return nullptr;
  const int m = xqTextRenderMode(t);
  if ((t->render & 0x08) || m == 1 || m == 5) return xqTextColourGet(&t->stroke);
  return xqTextColourGet(&t->fill);
}

bool xqTextIsTabLeader(const XQTextVisual* t) {
  if (!t) return false;
  if (xqFontIsEditControl(t->font) && FirstChar(t) == 9) return true;
  if (PropsNumber(t, "TabLeader")) return true;
  return (t->flags & kXQTextTabLeader) && t->tabWidth > 0;
}

bool xqTextIsTab(const XQTextVisual* t) {
  if (!t) return false;
  return (xqFontIsEditControl(t->font) && FirstChar(t) == 9) || PropsNumber(t, "TabLeader");
}

bool xqTextIsSoftHyphen(const XQTextVisual* t) {
  SDF::Obj* dict = t ? t->header.dict : nullptr;
  SDF::Obj* v = dict && xqObjIsKind(dict, 1) ? xqDictFind(dict, "SoftHyphen") : nullptr;
  return v && xqObjIsKind(v, 5) && xqObjGetDouble(v) != 0;
}

bool xqTextIsLineBreak(const XQTextVisual* t) {
  return t && xqFontIsEditControl(t->font) && (FirstChar(t) == 10 || FirstChar(t) == 13);
}

bool xqTextIsNewline(const XQTextVisual* t) { return t && xqFontIsEditControl(t->font) && FirstChar(t) == 10; }

bool xqTextIsUndefined(const XQTextVisual* t) { return t && CountOf(t) > 0 && FirstChar(t) == kXQUndefinedChar; }

bool xqTextAllMissing(const XQTextVisual* t) {
  if (!t) return false;
  if (!t->string) return true;
  for (int32_t i = 0; i < t->string->length; ++i) {
    if (xqFontCheckGlyph(t->font, t->string->chars[i].code, false) != 73) return false;
  }
  return true;
}

bool xqTextIsUnicode(const XQTextVisual* t) {
  return t && (t->flags & kXQTextUnicode) && !xqFontIsEditControl(t->font);
}

bool xqTextIsSelected(const XQTextVisual* t) { return t && (t->flags & kXQTextSelected); }

bool xqTextSetSelected(XQPage* page, XQTextVisual* t, bool on) {
  if (!t) return false;
  const int32_t flags = on ? (t->flags | kXQTextSelected) : (t->flags & ~kXQTextSelected);
  const uint8_t render = !on && xqTextRenderMode(t) == 3 ? uint8_t(t->render & 0x10) : t->render;
  const bool changed = flags != t->flags || render != t->render;
  t->flags = flags;
  t->render = render;
  if (changed) xqPageNextSerial(page);
  return changed;
}

bool xqNearlyEqual(float a, float b) { return std::fabs(a - b) <= 0.1f; }

int xqTextLevelDiffers(const XQTextVisual* a, const XQTextVisual* b) {
  if (!a || !b) return 1;
  return std::fabs(a->levelValue - b->levelValue) >= 0.0005f ? 1 : 0;
}

float xqTextTypicalGap(XQTextVisual* const* objects, int n) {
  std::vector<std::pair<float, int>> counts;
  auto add = [&](float d) {
    for (auto& [value, count] : counts) {
      if (std::fabs(value - d) <= 0.3f) ++count;
    }
    counts.emplace_back(d, 1);
  };
  const XQChar* previous = nullptr;
  for (int k = 0; k < n; ++k) {
    XQString* u = xqTextUnicode(objects[k]);
    if (!u) continue;
    for (int32_t i = 0; i < u->length; ++i) {
      const XQChar& c = u->chars[i];
      if (previous) add(std::hypot(c.x0 - previous->x1, c.y0 - previous->y1));
      previous = &objects[k]->string->chars[i < objects[k]->string->length ? i : objects[k]->string->length - 1];
    }
    xqStringFree(u);
  }
  int best = 1;
  float answer = 0;
  for (const auto& [value, count] : counts) {
    if (count > best) {
      best = count;
      answer = value;
    }
  }
  return answer;
}

PDF::YzvFont* xqTextFont(const XQTextVisual* t) { return t ? t->font : nullptr; }

const float* xqTextMatrix(const XQTextVisual* t) {
  static const float kZero[6] = {0, 0, 0, 0, 0, 0};
  return t ? t->matrix : kZero;
}

float xqTextSize(const XQTextVisual* t) { return t ? t->size : 0.0f; }

float xqTextRise(const XQTextVisual* t) { return t ? t->rise : 0.0f; }

XQString* xqTextStringCopy(const XQTextVisual* t) {
  if (!t || !t->string) return nullptr;
  return xqStringFromChars(nullptr, t->string->chars, t->string->length);
}

int xqTextRangeStarts(XQTextVisual* t, uint16_t* starts, int n) {
  int k = 0;
  // A chain from the file's edits is short; the bound keeps a damaged
  // (cyclic) chain from running on.
  for (XQTextVisual* part = t; part && k < n && k < 65536; part = part->nextRange) starts[k++] = part->rangeStart;
  return k;
}

bool xqTextCharQuad(XQTextVisual* t, int index, XQPoint quad[4]) {
  if (!t || !quad || index < 0 || index >= CountOf(t)) return false;
  yzvChain* temp = yzvChainBlockCreate(32 * 1024);
  if (!temp) return false;
  int count = 0;
  XQTextVisual** parts = xqTextExplode(temp, t, &count);
  const bool found = parts && index < count;
  if (found) std::memcpy(quad, parts[index]->header.quad, sizeof(XQPoint) * 4);
  std::free(parts);
  yzvChainFreeAll(temp, __FILE__, __LINE__);
  return found;
}

bool xqTextSetScalePercent(XQTextVisual* t, float percent) {
  if (!t || !std::isfinite(percent) || percent <= 0) return false;
  float* m = t->matrix;
  const float v = std::hypot(m[2], m[3]);
  const float h = std::hypot(m[0], m[1]);
  const float wanted = v * percent / 100.0f;
  if (h > 0) {
    m[0] *= wanted / h;
    m[1] *= wanted / h;
  } else {
    // No horizontal direction to keep: the one at right angles to the
    // vertical axis.
    const float len = v > 0 ? v : 1.0f;
    m[0] = wanted * m[3] / len;
    m[1] = -wanted * m[2] / len;
  }
  t->hScale = percent;
  return true;
}

bool xqTextHasTabWidth(const XQTextVisual* t) {
  return t && (((t->flags & kXQTextTabLeader) && t->tabWidth > 0) || (t->flags & kXQTextTab));
}

bool xqTextHasFid(const XQTextVisual* t) { return PropsNumber(t, "FID"); }

bool xqTextHasTabLeaderKey(const XQTextVisual* t) { return PropsNumber(t, "TabLeader"); }

int xqTextClearSelection(XQPage* page) {
  int changed = 0;
  for (XQVisual* v = page ? xqPageFirstVisual(page) : nullptr; v; v = xqVisNextInOrder(v)) {
    if (v->type != XQ_VIS_TEXT) continue;
    auto* t = reinterpret_cast<XQTextVisual*>(v);
    if (xqTextIsSelected(t) && xqTextSetSelected(page, t, false)) ++changed;
  }
  return changed;
}

void xqTextSetLineFlag(XQTextVisual* t, bool on) {
  if (t) t->flags = on ? (t->flags | kXQTextLineFlag) : (t->flags & ~kXQTextLineFlag);
}

void xqTextNoteFirstChar(XQTextVisual* t) {
  if (!t || !t->font || CountOf(t) == 0) return;
  const uint32_t u = xqTextUnicodeAt(t, 0);
  if (u > 0 && u <= 0xFFFF) t->font->AddUsedChar(uint16_t(u));
}

PDF::YzvFont* xqFontForCharValue(XQDoc* doc, PDF::YzvFont* font, uint16_t ch) {
  const ichar text[2] = {ichar(ch), 0};
  return xqFontForWideText(doc, "", font, text);
}

uint8_t xqTextAuxA(const XQTextVisual* t) { return t ? t->auxByteA : 0; }
uint8_t xqTextAuxB(const XQTextVisual* t) { return t ? t->auxByteB : 0; }
void xqTextSetAuxA(XQTextVisual* t, uint8_t value) {
  if (t) t->auxByteA = value;
}
void xqTextSetAuxB(XQTextVisual* t, uint8_t value) {
  if (t) t->auxByteB = value;
}
uint8_t xqTextLineBreaks(const XQTextVisual* t) { return t ? t->lineBreaks : 0; }
void xqTextSetLineBreaks(XQTextVisual* t, uint8_t value) {
  if (t) t->lineBreaks = value;
}

int32_t xqTextGalleyNumber(XQDoc* doc, const XQVisual* v) {
  if (!v || v->type != XQ_VIS_TEXT || !xqGalleyMode(doc)) return 0;
  return reinterpret_cast<const XQTextVisual*>(v)->galleyNumber;
}

void* xqTextGalleyRef(XQDoc* doc, const XQVisual* v) {
  if (!v || v->type != XQ_VIS_TEXT || !xqGalleyMode(doc)) return nullptr;
  return reinterpret_cast<const XQTextVisual*>(v)->galleyRef;
}

void xqTextSetGalleyNumber(XQVisual* v, int32_t number) {
  if (v && v->type == XQ_VIS_TEXT) reinterpret_cast<XQTextVisual*>(v)->galleyNumber = number;
}

bool xqTextHasGalleyRef(const XQVisual* v) {
  return v && v->type == XQ_VIS_TEXT && reinterpret_cast<const XQTextVisual*>(v)->galleyRef != nullptr;
}

}  // namespace kyv::Qestra

namespace kyv::Qestra {

ichar* xqTextUnicodeWide(const XQVisual* v) {
  if (!v || v->type != XQ_VIS_TEXT) return nullptr;
  const auto* t = reinterpret_cast<const XQTextVisual*>(v);
  XQString* u = xqTextUnicode(t);
  const int32_t n = u ? u->length : 0;
  auto* out = static_cast<ichar*>(std::calloc(size_t(n) + 1, sizeof(ichar)));
  if (!out) {
    xqStringFree(u);
    YZV_REPORT(4, "xqTextUnicodeWide");
    return nullptr;
  }
  int32_t k = 0;
  for (int32_t i = 0; i < n; ++i) {
    // Word-gap characters are the engine's own; they are no text.
    if (xqTextIsGapChar(u->chars[i])) continue;
    out[k++] = u->chars[i].ch == kXQUndefinedChar ? ichar(0x20) : ichar(u->chars[i].ch);
  }
  out[k] = 0;
  xqStringFree(u);
  return out;
}

}  // namespace kyv::Qestra

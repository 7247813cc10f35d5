// Synthetic bold: finding a glyph's overprinted copies, merging them into
// one marked glyph, and the offsets its copies are drawn at again.
#include "Qestra/xqd/xqtlbold.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <set>
#include <vector>

#include "Qestra/global/Chain.h"
#include "Qestra/global/ErrorRecord.h"
#include "Qestra/global/Progress.h"
#include "Qestra/xqd/xqcolourarray.h"
#include "Qestra/xqd/xqd.h"
#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqstring.h"

namespace kyv::Qestra {
namespace {

// Walks stop here: a page holds far fewer objects.
constexpr int kMaxWalk = 1000000;
constexpr float kPi = 3.14159265358979f;

XQRect BoxOf(const XQPoint quad[4]) {
  XQRect r{quad[0].y, quad[0].x, quad[0].y, quad[0].x};
  for (int i = 1; i < 4; ++i) {
    r.top = std::max(r.top, quad[i].y);
    r.bottom = std::min(r.bottom, quad[i].y);
    r.left = std::min(r.left, quad[i].x);
    r.right = std::max(r.right, quad[i].x);
  }
  return r;
}

float Area(const XQRect& r) { return std::max(0.0f, r.right - r.left) * std::max(0.0f, r.top - r.bottom); }

XQRect Intersection(const XQRect& a, const XQRect& b) {
  return XQRect{std::min(a.top, b.top), std::max(a.left, b.left), std::max(a.bottom, b.bottom),
                std::min(a.right, b.right)};
}

bool Meets(const XQRect& a, const XQRect& b, bool strictly) {
  const XQRect i = Intersection(a, b);
  return strictly ? i.right > i.left && i.top > i.bottom : i.right >= i.left && i.top >= i.bottom;
}

bool InForm(const XQVisual* v) {
  for (const XQVisual* g = v->group; g; g = g->group) {
    if (g->type == XQ_VIS_GROUP && reinterpret_cast<const XQGroupVisual*>(g)->kind == kXQGroupForm) return true;
  }
  return false;
}

// A text object detection looks at: shown, outside forms, with glyphs.
bool Usable(const XQVisual* v) {
  if (!v || v->type != XQ_VIS_TEXT || v->ignored || v->hidden || InForm(v)) return false;
  const auto* t = reinterpret_cast<const XQTextVisual*>(v);
  return t->string && t->string->length > 0;
}

int Count(const XQTextVisual* t) { return t && t->string ? t->string->length : 0; }

bool SameColour(const XQColour* a, const XQColour* b) {
  if (!a || !b) return a == b;
  if (a->type != b->type || a->count != b->count) return false;
  for (int i = 0; i < std::min<int>(a->count, 4); ++i) {
    if (std::fabs(a->c[i] - b->c[i]) > 0.0005f) return false;
  }
  return true;
}

bool SameLook(const XQTextVisual* a, const XQTextVisual* b) {
  return a->font == b->font && std::fabs(a->fontSize - b->fontSize) < 0.0005f &&
         (a->render & 0x0F) == (b->render & 0x0F) && SameColour(xqTextColourGet(&a->fill), xqTextColourGet(&b->fill)) &&
         SameColour(xqTextColourGet(&a->stroke), xqTextColourGet(&b->stroke));
}

bool HasCode(const XQTextVisual* t, uint16_t code) {
  for (int i = 0; i < Count(t); ++i) {
    if (t->string->chars[i].code == code) return true;
  }
  return false;
}

float AngleOf(const XQTextVisual* t) { return std::atan2(t->matrix[1], t->matrix[0]) * 180.0f / kPi; }

// The quad turned by -degrees about the origin, as a box.
XQRect Upright(const XQPoint quad[4], float degrees) {
  const float r = -degrees * kPi / 180.0f, c = std::cos(r), s = std::sin(r);
  XQPoint turned[4];
  for (int i = 0; i < 4; ++i) turned[i] = XQPoint{quad[i].x * c - quad[i].y * s, quad[i].x * s + quad[i].y * c};
  return BoxOf(turned);
}

// Whether a painted object other than text lies between the two in the
// page's order: a copy drawn after a path over the first is no copy.
bool PaintBetween(XQTextVisual* a, XQTextVisual* b) {
  for (int pass = 0; pass < 2; ++pass) {
    XQVisual* from = pass ? &b->header : &a->header;
    XQVisual* to = pass ? &a->header : &b->header;
    bool paint = false;
    int walked = 0;
    for (XQVisual* v = xqVisNextInOrder(from); v && walked < kMaxWalk; v = xqVisNextInOrder(v), ++walked) {
      if (v == to) return paint;
      if (v->type == XQ_VIS_PATH || v->type == XQ_VIS_IMAGE || v->type == XQ_VIS_INLINE_IMAGE) paint = true;
    }
  }
  return true;  // not in one chain: no copy
}

// Splits glyph `index` of t into an object of its own; that object, or
// null when a split failed.
XQTextVisual* SplitOut(XQPage* page, XQTextVisual* t, int index) {
  XQTextVisual* glyph = t;
  if (index > 0) {
    if (xqTextSplit(page, t, index) != 0) return nullptr;
    glyph = reinterpret_cast<XQTextVisual*>(t->header.next);  // the tail, from the glyph on
  }
  if (!glyph || glyph->header.type != XQ_VIS_TEXT) return nullptr;
  if (Count(glyph) > 1 && xqTextSplit(page, glyph, 1) != 0) return nullptr;
  return Count(glyph) == 1 ? glyph : nullptr;
}

// Marks the object and every other text of its element for writing from
// the records: the element goes as a whole.
void MarkElement(XQPage* page, XQTextVisual* t, std::set<int32_t>& elements) {
  xqPageMarkModified(page, &t->header);
  if (t->header.contentIndex >= 0) elements.insert(t->header.contentIndex);
}

}  // namespace

XQBoldCopy* xqTLBoldListNext(XQBoldCopy* list, XQBoldCopy* entry, int count) {
  if (!list || !entry) return entry;
  XQBoldCopy* best = entry;
  for (int i = 0; i < count; ++i) {
    XQBoldCopy* e = list + i;
    if (e == entry || e->object != entry->object || e->index <= entry->index) continue;
    if (best == entry || e->index > best->index) best = e;
  }
  return best;
}

int xqTLFindBoldCopies(XQPage* page, XQTextVisual* object, XQBoldCopy* list, yzvChain* pool) {
  if (!page || !object || !list || !pool) return 0;
  XQBoldCopy& first = list[0];
  if (first.object != object || first.index < 0 || first.index >= Count(object)) return 0;
  const uint16_t code = object->string->chars[first.index].code;
  // The examined glyph's quad, from the object cut into glyphs.
  {
    int n = 0;
    XQTextVisual** parts = xqTextExplode(pool, object, &n);
    if (!parts) return 1;
    const bool whole = n == Count(object);
    if (whole) std::memcpy(first.quad, parts[first.index]->header.quad, sizeof(first.quad));
    std::free(parts);
    if (!whole) return 1;
  }
  const XQRect glyph_box = BoxOf(first.quad);
  const float angle = AngleOf(object);
  if (!(Area(Upright(first.quad, angle)) > 0)) return 1;
  int count = 1;
  XQTextVisual* examined = object;
  int walked = 0;
  for (XQVisual* v = xqPageFirstVisual(page); v && walked < kMaxWalk; v = xqVisNextInOrder(v), ++walked) {
    if (v == &examined->header || !Usable(v)) continue;
    auto* r = reinterpret_cast<XQTextVisual*>(v);
    if (!Meets(BoxOf(r->header.quad), glyph_box, false) || !SameLook(r, examined) || !HasCode(r, code)) continue;
    if (!first.split) {
      // The glyph stands alone before a copy is taken for it.
      XQTextVisual* alone = SplitOut(page, examined, first.index);
      if (!alone) return count;
      first.object = examined = alone;
      first.index = 0;
      first.split = 1;
    }
    if (PaintBetween(examined, r)) continue;
    int n = 0;
    XQTextVisual** parts = xqTextExplode(pool, r, &n);
    if (!parts) continue;
    if (n == Count(r)) {
      for (int i = 0; i < n; ++i) {
        XQTextVisual* piece = parts[i];
        if (piece->string->chars[0].code != code) continue;
        const float piece_angle = AngleOf(piece);
        if (std::fabs(piece_angle - angle) > 0.1f) continue;
        // A copy covers the examined glyph, or a copy found before it: a
        // narrow glyph drawn three times 0.3 apart has its third copy
        // less than three quarters over the first.
        const XQRect b = Upright(piece->header.quad, piece_angle);
        bool covers = false;
        for (int k = 0; k < count && !covers; ++k) {
          const XQRect a = Upright(list[k].quad, piece_angle);
          covers = Meets(a, b, true) && Area(Intersection(a, b)) > 0.75f * Area(a);
        }
        if (!covers) continue;
        XQBoldCopy& e = list[count++];
        e.object = r;
        e.index = i;
        std::memcpy(e.quad, piece->header.quad, sizeof(e.quad));
        e.split = 1;
        if (count >= kXQBoldMaxCopies) {
          std::free(parts);
          return count;
        }
      }
    }
    std::free(parts);
  }
  return count;
}

void xqTLMergeBoldCopies(XQPage* page, XQBoldCopy* list, int count) {
  if (!page || !list || count < 1 || !list[0].object) return;
  std::set<int32_t> elements;
  // The copies go, each object's from its highest index down, so that the
  // indexes still to come stay valid.
  for (int i = 1; i < count; ++i) {
    XQBoldCopy* e = list + i;
    if (!e->object) continue;
    XQTextVisual* object = e->object;
    for (;;) {
      XQBoldCopy* top = e;
      for (XQBoldCopy* next = xqTLBoldListNext(list, top, count); next != top; next = xqTLBoldListNext(list, top, count)) {
        top = next;
      }
      MarkElement(page, object, elements);
      if (Count(object) == 1) {
        object->string->length = 0;  // deleted once detection ends
      } else if (top->index < Count(object)) {
        xqTextDeleteChar(page, object, top->index, nullptr, nullptr);
        if (auto* tail = reinterpret_cast<XQTextVisual*>(object->header.next);
            tail && tail->header.type == XQ_VIS_TEXT && tail->header.contentIndex == object->header.contentIndex) {
          MarkElement(page, tail, elements);
        }
      }
      top->object = nullptr;
      if (top == e) break;
    }
  }
  XQTextVisual* kept = list[0].object;
  if (Count(kept) > 1) {
    const int j = list[0].index;
    kept = j > 0 ? SplitOut(page, kept, j) : (xqTextSplit(page, kept, 1) == 0 ? kept : nullptr);
  }
  if (!kept) return;
  kept->syntheticBold = 1;
  MarkElement(page, kept, elements);
  // The rest of each element changed is written from its records too.
  if (!elements.empty()) {
    int walked = 0;
    for (XQVisual* v = xqPageFirstVisual(page); v && walked < kMaxWalk; v = xqVisNextInOrder(v), ++walked) {
      if (v->type == XQ_VIS_TEXT && elements.count(v->contentIndex)) xqPageMarkModified(page, v);
    }
  }
}

int xqTLDetectSyntheticBold(XQPage* page) {
  if (!page || !xqGetDetectSyntheticBold()) return 0;
  std::vector<XQTextVisual*> texts;
  int walked = 0;
  for (XQVisual* v = xqPageFirstVisual(page); v && walked < kMaxWalk; v = xqVisNextInOrder(v), ++walked) {
    if (Usable(v)) texts.push_back(reinterpret_cast<XQTextVisual*>(v));
  }
  if (walked == 0) return 0;
  auto* progress = static_cast<YzvProgress*>(xqGetProgress());
  if (progress) yzvProgressCheckpoint(progress, 1, "%s", "Searching for synthetic bold sequences...");
  yzvChain* pool = yzvChainBlockCreate(8192);
  if (!pool) return 0;
  const XQRect crop = xqPageGetCropBox(page);
  const XQRect within{crop.top + 0.1f, crop.left - 0.1f, crop.bottom - 0.1f, crop.right + 0.1f};
  std::vector<XQBoldCopy> list(kXQBoldMaxCopies);
  int sequences = 0, counted = 0;
  walked = 0;
  for (XQVisual* v = xqPageFirstVisual(page); v && walked < kMaxWalk; v = xqVisNextInOrder(v), ++walked) {
    if (!Usable(v)) continue;
    ++counted;
    if (progress && counted > 1000 && counted % 10 == 0 &&
        (yzvProgressCheckpoint(progress, 1, "Detecting bold text...%d", counted) == 31 || progress->cancelled)) {
      break;
    }
    auto* t = reinterpret_cast<XQTextVisual*>(v);
    const XQRect box = BoxOf(t->header.quad);
    const float area = Area(box);
    if (!(area > 0) || box.left < within.left || box.right > within.right || box.bottom < within.bottom ||
        box.top > within.top) {
      continue;
    }
    bool overprinted = false;
    for (XQTextVisual* u : texts) {
      if (u == t || !Usable(&u->header)) continue;
      const XQRect other = BoxOf(u->header.quad);
      if (Meets(box, other, true) && Area(Intersection(box, other)) > 0.9f * area) {
        overprinted = true;
        break;
      }
    }
    if (!overprinted) continue;
    for (int i = 0; i < Count(t); ++i) {
      std::fill(list.begin(), list.end(), XQBoldCopy{});
      list[0].object = t;
      list[0].index = i;
      const int found = xqTLFindBoldCopies(page, t, list.data(), pool);
      if (found > 1) {
        xqTLMergeBoldCopies(page, list.data(), found);
        ++sequences;
        // The walk goes on from the glyph kept: the rest of t follows it.
        if (list[0].object) v = &list[0].object->header;
        break;
      }
      // A split without copies leaves the glyph alone: go on after it.
      if (list[0].split && list[0].object) {
        v = &list[0].object->header;
        break;
      }
    }
  }
  yzvChainFreeAll(pool, __FILE__, __LINE__);
  // Objects whose glyphs all went are deleted.
  std::vector<XQVisual*> empty;
  walked = 0;
  for (XQVisual* v = xqPageFirstVisual(page); v && walked < kMaxWalk; v = xqVisNextInOrder(v), ++walked) {
    if (v->type == XQ_VIS_TEXT && Count(reinterpret_cast<XQTextVisual*>(v)) == 0 && !InForm(v)) empty.push_back(v);
  }
  for (XQVisual* v : empty) xqPageDeleteObject(page, v);
  if (sequences > 0 && progress) yzvProgressCheckpoint(progress, 1, "Identified %d synthetic bold sequences", sequences);
  return sequences > 0 ? 1 : 0;
}

XQPoint xqTLBoldOffset(const XQTextVisual* c, int which) {
  if (!c) return XQPoint{0, 0};
  const float size = c->fontSize > 0 ? c->fontSize : c->size;
  const float d = (which ? 1.0f : -1.0f) * size / 50.0f;
  const float len = std::hypot(c->matrix[0], c->matrix[1]);
  if (!(len > 0) || !std::isfinite(len)) return XQPoint{d, 0};
  return XQPoint{d * c->matrix[0] / len, d * c->matrix[1] / len};
}

XQTextVisual* xqTLMakeOffsetCopy(XQPage* page, XQTextVisual* c, float dx, float dy) {
  if (!page || !c || !std::isfinite(dx) || !std::isfinite(dy)) return nullptr;
  XQTextVisual* copy = xqTextCopy(c, page);
  if (!copy || copy == c) return nullptr;
  copy->matrix[4] += dx;
  copy->matrix[5] += dy;
  for (int i = 0; copy->string && i < copy->string->length; ++i) {
    copy->string->chars[i].x0 += dx;
    copy->string->chars[i].y0 += dy;
    copy->string->chars[i].x1 += dx;
    copy->string->chars[i].y1 += dy;
  }
  for (XQPoint& p : copy->header.quad) {
    p.x += dx;
    p.y += dy;
  }
  copy->header.bbox = BoxOf(copy->header.quad);
  copy->syntheticBold = 0;
  return copy;
}

}  // namespace kyv::Qestra

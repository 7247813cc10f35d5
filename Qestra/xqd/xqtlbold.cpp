// Synthetic bold: finding a glyph's overprinted copies, merging them into
// one marked glyph, and the offsets its copies are drawn at again.
#include "Qestra/xqd/xqtlbold.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "Qestra/global/Chain.h"
#include "Qestra/global/ErrorRecord.h"
#include "Qestra/global/Progress.h"
#include "Qestra/xqd/xqcolourarray.h"
#include "Qestra/xqd/xqd.h"
#include "Qestra/xqd/xqgroup.h"
#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqrectbounds.h"
#include "Qestra/xqd/xqstring.h"
#include "Qestra/xqd/xqtlgalley.h"
#include "Qestra/xqd/xqtlgalleyquery.h"
#include "Qestra/xqd/xqtline.h"
#include "Qestra/xqd/xqtlselect.h"

namespace kyv::Qestra {
namespace {

// Walks stop here: a page holds far fewer objects.
constexpr int kMaxWalk = 1000000;
constexpr float kPi = 3.14159265358979f;

XQRect BoxOf(const XQPoint quad[4]) {
  return xqBoundsOf<XQRect>(std::span<const XQPoint, 4>(quad, 4));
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

// Pairs of text objects this thread's last detection compared.
thread_local int64_t g_comparisons = 0;

bool Finite(const XQRect& r) {
  return std::isfinite(r.top) && std::isfinite(r.left) && std::isfinite(r.bottom) && std::isfinite(r.right);
}

// The page's text objects (outside forms) in a grid of cells over their
// boxes, so that a glyph is compared only with the objects near it; their
// order, and the number of painted objects before each, stand in for walks
// of the page. Pieces split off an object are taken in after it.
class TextIndex {
public:
  explicit TextIndex(XQPage* page) {
    int paint = 0, walked = 0;
    for (XQVisual* v = xqPageFirstVisual(page); v && walked < kMaxWalk; v = xqVisNextInOrder(v), ++walked) {
      if (v->type == XQ_VIS_PATH || v->type == XQ_VIS_IMAGE || v->type == XQ_VIS_INLINE_IMAGE) ++paint;
      if (v->type != XQ_VIS_TEXT || InForm(v)) continue;
      Entry e;
      e.t = reinterpret_cast<XQTextVisual*>(v);
      e.box = BoxOf(v->quad);
      e.paint = paint;
      e.order = int64_t(walked) << 32;
      entries_.push_back(e);
    }
    // Cells twice the typical smaller side of a box: a line of text spans
    // a row of a few dozen cells, a glyph one to four.
    std::vector<float> sides;
    bool any = false;
    for (const Entry& e : entries_) {
      if (!Finite(e.box)) continue;
      sides.push_back(std::min(e.box.right - e.box.left, e.box.top - e.box.bottom));
      if (!any || e.box.left < origin_x_) origin_x_ = e.box.left;
      if (!any || e.box.bottom < origin_y_) origin_y_ = e.box.bottom;
      far_ = std::max({far_, e.box.right, e.box.top});
      any = true;
    }
    if (!sides.empty()) {
      std::nth_element(sides.begin(), sides.begin() + sides.size() / 2, sides.end());
      cell_ = 2 * sides[sides.size() / 2];
    }
    const float extent = std::max(far_ - origin_x_, far_ - origin_y_);
    cell_ = std::max({cell_, extent / float(kMaxCellIndex), 1e-3f});
    if (!std::isfinite(cell_)) cell_ = 1e30f;
    stamp_.assign(entries_.size(), 0);
    for (size_t i = 0; i < entries_.size(); ++i) Place(int(i));
  }

  // The objects whose boxes, as taken in, meet box, in page order.
  void Query(const XQRect& box, std::vector<int>& out) {
    out.clear();
    if (!Finite(box)) return;
    ++query_;
    auto take = [&](int id) {
      if (stamp_[size_t(id)] == query_) return;
      stamp_[size_t(id)] = query_;
      ++g_comparisons;
      if (Meets(entries_[size_t(id)].box, box, false)) out.push_back(id);
    };
    int x0, y0, x1, y1;
    Cells(box, x0, y0, x1, y1);
    for (int level = 0; level < kLevels; ++level) {
      const auto& grid = grids_[size_t(level)];
      if (grid.empty()) continue;
      const int shift = kLevelShift * level;
      const int lx0 = x0 >> shift, lx1 = x1 >> shift, ly0 = y0 >> shift, ly1 = y1 >> shift;
      // A query wider than the level's filled cells walks those instead.
      if (int64_t(lx1 - lx0 + 1) * (ly1 - ly0 + 1) > int64_t(grid.size())) {
        for (const auto& [key, ids] : grid) {
          const int cx = int(key >> 32), cy = int(uint32_t(key));
          if (cx < lx0 || cx > lx1 || cy < ly0 || cy > ly1) continue;
          for (int id : ids) take(id);
        }
        continue;
      }
      for (int cx = lx0; cx <= lx1; ++cx) {
        for (int cy = ly0; cy <= ly1; ++cy) {
          auto found = grid.find(Key(cx, cy));
          if (found == grid.end()) continue;
          for (int id : found->second) take(id);
        }
      }
    }
    std::sort(out.begin(), out.end(), [&](int a, int b) { return entries_[size_t(a)].order < entries_[size_t(b)].order; });
  }

  XQTextVisual* Object(int id) const { return entries_[size_t(id)].t; }

  // Takes in the new text objects that follow t: the pieces a split left.
  void AdoptAfter(XQTextVisual* t) {
    auto at = ids_.find(t);
    if (at == ids_.end()) return;
    const Entry from = entries_[size_t(at->second)];
    int64_t order = from.order;
    for (XQVisual* v = t->header.next; v && v->type == XQ_VIS_TEXT && !ids_.count(reinterpret_cast<XQTextVisual*>(v));
         v = v->next) {
      Entry e;
      e.t = reinterpret_cast<XQTextVisual*>(v);
      e.box = BoxOf(v->quad);
      e.paint = from.paint;
      e.order = order = std::max(order, from.order) + (++pieces_);
      entries_.push_back(e);
      stamp_.push_back(0);
      Place(int(entries_.size() - 1));
    }
  }

  // Whether a painted object lies between the two in the page's order;
  // true for an object not taken in.
  bool PaintBetween(XQTextVisual* a, XQTextVisual* b) const {
    auto ia = ids_.find(a), ib = ids_.find(b);
    if (ia == ids_.end() || ib == ids_.end()) return true;
    return entries_[size_t(ia->second)].paint != entries_[size_t(ib->second)].paint;
  }

  // The text objects of one content element.
  const std::vector<XQTextVisual*>* OfElement(int32_t index) const {
    auto found = elements_.find(index);
    return found == elements_.end() ? nullptr : &found->second;
  }

private:
  static constexpr int kMaxCellIndex = 1 << 20;
  // A box over more cells than this (a line far longer than most) goes to
  // a coarser grid, each level's cells 16 times wider than the one below,
  // so that long boxes are met only by queries near them.
  static constexpr int64_t kMaxCellsPerEntry = 256;
  static constexpr int kLevelShift = 4;
  static constexpr int kLevels = 6;  // the top level's cells cover every index
  static_assert((kMaxCellIndex >> (kLevelShift * (kLevels - 1))) <= 1);
  struct Entry {
    XQTextVisual* t = nullptr;
    XQRect box{};
    int paint = 0;
    int64_t order = 0;
  };
  static uint64_t Key(int cx, int cy) { return (uint64_t(uint32_t(cx)) << 32) | uint32_t(cy); }
  int CellOf(float v, float origin) const {
    const float c = std::floor((v - origin) / cell_);
    return c <= 0 ? 0 : c >= float(kMaxCellIndex) ? kMaxCellIndex : int(c);
  }
  void Cells(const XQRect& r, int& x0, int& y0, int& x1, int& y1) const {
    x0 = CellOf(r.left, origin_x_);
    x1 = CellOf(r.right, origin_x_);
    y0 = CellOf(r.bottom, origin_y_);
    y1 = CellOf(r.top, origin_y_);
  }
  void Place(int id) {
    Entry& e = entries_[size_t(id)];
    ids_.emplace(e.t, id);
    if (e.t->header.contentIndex >= 0) elements_[e.t->header.contentIndex].push_back(e.t);
    if (!Finite(e.box)) return;
    int x0, y0, x1, y1;
    Cells(e.box, x0, y0, x1, y1);
    int level = 0;
    while (level + 1 < kLevels && int64_t(x1 - x0 + 1) * (y1 - y0 + 1) > kMaxCellsPerEntry) {
      ++level;
      x0 >>= kLevelShift;
      x1 >>= kLevelShift;
      y0 >>= kLevelShift;
      y1 >>= kLevelShift;
    }
    auto& grid = grids_[size_t(level)];
    for (int cx = x0; cx <= x1; ++cx) {
      for (int cy = y0; cy <= y1; ++cy) grid[Key(cx, cy)].push_back(id);
    }
  }

  std::vector<Entry> entries_;
  std::vector<uint32_t> stamp_;
  uint32_t query_ = 0;
  int64_t pieces_ = 0;
  std::array<std::unordered_map<uint64_t, std::vector<int>>, kLevels> grids_;
  std::unordered_map<const XQTextVisual*, int> ids_;
  std::unordered_map<int32_t, std::vector<XQTextVisual*>> elements_;
  float origin_x_ = 0, origin_y_ = 0, far_ = 0, cell_ = 0;
};

// The quad of glyph `index` of t as the object cut into glyphs gives it;
// false for a gap character. Only that glyph is cut out, so that a long
// object costs no more than a short one.
// What it cuts from the pool is given back when it returns: a page with
// many overprinted glyphs asks this of each candidate, and the pool would
// otherwise grow with every question.
bool GlyphQuad(yzvChain* pool, XQTextVisual* t, int index, XQPoint quad[4]) {
  if (index < 0 || index >= Count(t) || xqTextIsGapChar(t->string->chars[index])) return false;
  void* start = yzvChainAllocr(pool, 0, __FILE__, __LINE__);
  auto* one = static_cast<XQTextVisual*>(xqChainCopy(pool, t, sizeof(XQTextVisual)));
  bool found = false;
  if (one) {
    one->header.next = one->header.prev = one->header.group = nullptr;
    one->string = xqStringFromChars(pool, t->string->chars + index, 1);
  }
  if (one && one->string) {
    int n = 0;
    XQTextVisual** parts = xqTextExplode(pool, one, &n);
    found = parts && n == 1;
    if (found) std::memcpy(quad, parts[0]->header.quad, sizeof(XQPoint) * 4);
    std::free(parts);
  }
  if (start) yzvChainSetMark(pool, start);
  return found;
}

int FindCopies(XQPage* page, XQTextVisual* object, XQBoldCopy* list, yzvChain* pool, TextIndex& index) {
  XQBoldCopy& first = list[0];
  if (first.object != object || first.index < 0 || first.index >= Count(object)) return 0;
  const uint16_t code = object->string->chars[first.index].code;
  if (!GlyphQuad(pool, object, first.index, first.quad)) return 1;
  const XQRect glyph_box = BoxOf(first.quad);
  const float angle = AngleOf(object);
  if (!(Area(Upright(first.quad, angle)) > 0)) return 1;
  XQTextVisual* examined = object;
  // The glyphs of the same code near the examined one, in page order.
  struct Piece {
    XQTextVisual* object;
    int index;
    XQPoint quad[4];
  };
  std::vector<Piece> pieces;
  std::vector<int> near;
  index.Query(glyph_box, near);
  for (int id : near) {
    XQTextVisual* r = index.Object(id);
    if (r == examined || !Usable(&r->header)) continue;
    if (!Meets(BoxOf(r->header.quad), glyph_box, false) || !SameLook(r, examined) || !HasCode(r, code)) continue;
    if (!first.split) {
      // The glyph stands alone before a copy is taken for it.
      XQTextVisual* whole = examined;
      XQTextVisual* alone = SplitOut(page, examined, first.index);
      index.AdoptAfter(whole);
      if (!alone) return 1;
      first.object = examined = alone;
      first.index = 0;
      first.split = 1;
      if (r == examined) continue;
    }
    if (index.PaintBetween(examined, r)) continue;
    // Glyphs of one code in one object share their shape: the first one's
    // box, moved to another's origin and widened by its own size, is where
    // that one can be; only those near the examined glyph are cut out.
    XQRect shape{};
    float reach = 0;
    bool have_shape = false;
    for (int i = 0; i < Count(r) && pieces.size() < size_t(kMaxWalk); ++i) {
      const XQChar& c = r->string->chars[i];
      if (c.code != code) continue;
      Piece piece{r, i, {}};
      if (!have_shape) {
        if (!GlyphQuad(pool, r, i, piece.quad)) continue;
        shape = BoxOf(piece.quad);
        shape = XQRect{shape.top - c.y0, shape.left - c.x0, shape.bottom - c.y0, shape.right - c.x0};
        reach = std::max(shape.right - shape.left, shape.top - shape.bottom);
        have_shape = std::isfinite(reach);
        if (Meets(BoxOf(piece.quad), glyph_box, false)) pieces.push_back(piece);
        continue;
      }
      const XQRect likely{shape.top + c.y0 + reach, shape.left + c.x0 - reach, shape.bottom + c.y0 - reach,
                          shape.right + c.x0 + reach};
      ++g_comparisons;
      if (!Meets(likely, glyph_box, false) || !GlyphQuad(pool, r, i, piece.quad)) continue;
      pieces.push_back(piece);
    }
  }
  // A copy covers the examined glyph, or a copy found before it: a narrow
  // glyph drawn three times 0.3 apart has its third copy less than three
  // quarters over the first. Passes go on while they find copies, so that
  // the result does not hang on the order copies are drawn in.
  int count = 1;
  std::vector<uint8_t> taken(pieces.size(), 0);
  for (bool grew = true; grew && count < kXQBoldMaxCopies;) {
    grew = false;
    for (size_t p = 0; p < pieces.size() && count < kXQBoldMaxCopies; ++p) {
      if (taken[p]) continue;
      const Piece& piece = pieces[p];
      const float piece_angle = AngleOf(piece.object);
      if (std::fabs(piece_angle - angle) > 0.1f) {
        taken[p] = 1;
        continue;
      }
      const XQRect b = Upright(piece.quad, piece_angle);
      bool covers = false;
      for (int k = 0; k < count && !covers; ++k) {
        ++g_comparisons;
        const XQRect a = Upright(list[k].quad, piece_angle);
        covers = Meets(a, b, true) && Area(Intersection(a, b)) > 0.75f * Area(a);
      }
      if (!covers) continue;
      taken[p] = 1;
      grew = true;
      XQBoldCopy& e = list[count++];
      e.object = piece.object;
      e.index = piece.index;
      std::memcpy(e.quad, piece.quad, sizeof(e.quad));
      e.split = 1;
    }
  }
  return count;
}

void MergeCopies(XQPage* page, XQBoldCopy* list, int count, TextIndex& index) {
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
        index.AdoptAfter(object);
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
    XQTextVisual* whole = kept;
    kept = j > 0 ? SplitOut(page, kept, j) : (xqTextSplit(page, kept, 1) == 0 ? kept : nullptr);
    index.AdoptAfter(whole);
    list[0].object = kept;
    list[0].index = 0;
  }
  if (!kept) return;
  kept->syntheticBold = 1;
  MarkElement(page, kept, elements);
  // The rest of each element changed is written from its records too.
  for (int32_t element : elements) {
    if (const std::vector<XQTextVisual*>* texts = index.OfElement(element)) {
      for (XQTextVisual* t : *texts) xqPageMarkModified(page, &t->header);
    }
  }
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
  TextIndex index(page);
  return FindCopies(page, object, list, pool, index);
}

void xqTLMergeBoldCopies(XQPage* page, XQBoldCopy* list, int count) {
  if (!page || !list || count < 1 || !list[0].object) return;
  TextIndex index(page);
  MergeCopies(page, list, count, index);
}

int64_t xqTLBoldComparisons() { return g_comparisons; }

int xqTLDetectSyntheticBold(XQPage* page) {
  g_comparisons = 0;
  if (!page || !xqGetDetectSyntheticBold()) return 0;
  if (!xqPageFirstVisual(page)) return 0;
  auto* progress = static_cast<YzvProgress*>(xqGetProgress());
  if (progress) yzvProgressCheckpoint(progress, 1, "%s", "Searching for synthetic bold sequences...");
  yzvChain* pool = yzvChainBlockCreate(8192);
  if (!pool) return 0;
  TextIndex index(page);
  const XQRect crop = xqPageGetCropBox(page);
  const XQRect within{crop.top + 0.1f, crop.left - 0.1f, crop.bottom - 0.1f, crop.right + 0.1f};
  std::vector<XQBoldCopy> list(kXQBoldMaxCopies);
  std::vector<int> near;
  int sequences = 0, counted = 0;
  int walked = 0;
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
    index.Query(box, near);
    for (int id : near) {
      XQTextVisual* u = index.Object(id);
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
      const int found = FindCopies(page, t, list.data(), pool, index);
      if (found > 1) {
        MergeCopies(page, list.data(), found, index);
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
  // The size shown: text written with "1 Tf" and a 12-point matrix (as
  // the engine writes it) reads back with a font size of 1.
  const float size = xqTLCharShownSize(c);
  const float d = (which ? 1.0f : -1.0f) * size / 50.0f;
  const float len = std::hypot(c->matrix[0], c->matrix[1]);
  if (!(len > 0) || !std::isfinite(len)) return XQPoint{d, 0};
  return XQPoint{d * c->matrix[0] / len, d * c->matrix[1] / len};
}

namespace {

// The unit vector of the text's baseline in the page.
XQPoint BaselineOf(const XQTextVisual* c) {
  const float len = std::hypot(c->matrix[0], c->matrix[1]);
  if (!(len > 0) || !std::isfinite(len)) return XQPoint{1, 0};
  return XQPoint{c->matrix[0] / len, c->matrix[1] / len};
}

// The first glyph that is no gap, or null.
const XQChar* FirstGlyph(const XQTextVisual* t) {
  for (int32_t i = 0; i < Count(t); ++i) {
    if (!xqTextIsGapChar(t->string->chars[i])) return &t->string->chars[i];
  }
  return nullptr;
}

// Whether the copy draws the glyph's codes, one for one.
bool SameCodes(const XQTextVisual* glyph, const XQTextVisual* copy) {
  if (Count(glyph) != Count(copy)) return false;
  for (int32_t i = 0; i < Count(glyph); ++i) {
    if (glyph->string->chars[i].code != copy->string->chars[i].code) return false;
  }
  return true;
}

// The offset of copy from glyph along glyph's baseline, in thousandths of
// its shown size; false for a copy with other codes or out of a byte's
// reach. Across the baseline a copy of the word list stands within a
// tenth of the size: that share is not kept.
bool CopyOffset(const XQTextVisual* glyph, const XQTextVisual* copy, int* thousandths) {
  if (!SameCodes(glyph, copy)) return false;
  const XQChar* a = FirstGlyph(glyph);
  const XQChar* b = FirstGlyph(copy);
  const float size = xqTLCharShownSize(glyph);
  if (!a || !b || !(size > 0)) return false;
  const XQPoint along = BaselineOf(glyph);
  const float d = ((b->x0 - a->x0) * along.x + (b->y0 - a->y0) * along.y) / size * 1000.0f;
  if (!std::isfinite(d) || std::fabs(d) > 127.0f) return false;
  *thousandths = int(std::lround(d));
  return true;
}

// A colour as the screen shows it, each of red, green and blue in 256
// steps, from its components as the word list reads them; -1 for none.
int32_t ShownRgb(const XQColour* c) {
  if (!c) return -1;
  float rgb[3] = {0, 0, 0};
  if (c->count == 1) {
    rgb[0] = rgb[1] = rgb[2] = c->c[0];
  } else if (c->count == 3) {
    std::copy(c->c, c->c + 3, rgb);
  } else if (c->count == 4) {
    for (int i = 0; i < 3; ++i) rgb[i] = (1 - std::clamp(c->c[i], 0.0f, 1.0f)) * (1 - std::clamp(c->c[3], 0.0f, 1.0f));
  } else {
    return -1;
  }
  int32_t out = 0;
  for (float x : rgb) out = (out << 8) | int32_t(std::clamp(std::isfinite(x) ? x : 0.0f, 0.0f, 1.0f) * 255 + 0.5f);
  return out;
}

// Two colours of one kind that show alike: a black of several inks over
// a black of one (a copy the word list took for one with its glyph) is
// drawn again in the glyph's black.
bool ShowsAlike(const XQColour* a, const XQColour* b) {
  if (SameColour(a, b)) return true;
  if (!a || !b || a->type != b->type || a->count != b->count) return false;
  const int32_t x = ShownRgb(a);
  return x >= 0 && x == ShownRgb(b);
}

// The look of a copy drawn again as its glyph's: font, size and render
// mode its own, its colours showing as the glyph's do.
bool SameLookShown(const XQTextVisual* a, const XQTextVisual* b) {
  return a->font == b->font && std::fabs(a->fontSize - b->fontSize) < 0.0005f &&
         (a->render & 0x0F) == (b->render & 0x0F) && ShowsAlike(xqTextColourGet(&a->fill), xqTextColourGet(&b->fill)) &&
         ShowsAlike(xqTextColourGet(&a->stroke), xqTextColourGet(&b->stroke));
}

// Whether copy follows glyph in the page's order with nothing painted
// between them: text drawn again over a panel that hides the first (a
// knockout) shows where the second is, no copy of the first. Far apart,
// the two are taken for no copy either.
bool FollowsUnpainted(XQTextVisual* glyph, const XQTextVisual* copy) {
  constexpr int kMaxSteps = 4096;
  int steps = 0;
  for (XQVisual* v = xqVisNextInOrder(&glyph->header); v && steps < kMaxSteps; v = xqVisNextInOrder(v), ++steps) {
    if (v == &copy->header) return true;
    if (v->type == XQ_VIS_PATH || v->type == XQ_VIS_IMAGE || v->type == XQ_VIS_INLINE_IMAGE) return false;
  }
  return false;
}

// Whether `copy`, drawn before the glyph with nothing painted between, is
// the glyph's shadow (or the darker copy under embossed text): its codes,
// font, size and mode, another fill, a little off the glyph (within an
// eighth of its size both along its baseline and across it). Its offsets
// in thousandths of the shown size.
bool ShadowOffsets(XQTextVisual* glyph, XQTextVisual* copy, float* along, float* across) {
  if (copy->font != glyph->font || std::fabs(copy->fontSize - glyph->fontSize) >= 0.0005f ||
      (copy->render & 0x0F) != (glyph->render & 0x0F) || (glyph->render & 7) != 0 ||
      copy->fontDict != glyph->fontDict) {
    return false;
  }
  const XQColour* mine = xqTextColourGet(&glyph->fill);
  const XQColour* theirs = xqTextColourGet(&copy->fill);
  if (!mine || !theirs || ShowsAlike(mine, theirs)) return false;
  if (!SameCodes(glyph, copy)) return false;
  const XQChar* a = FirstGlyph(glyph);
  const XQChar* b = FirstGlyph(copy);
  const float size = xqTLCharShownSize(glyph);
  if (!a || !b || !(size > 0)) return false;
  const XQPoint u = BaselineOf(glyph);
  const float dx = b->x0 - a->x0, dy = b->y0 - a->y0;
  const float d_along = (dx * u.x + dy * u.y) / size * 1000.0f;
  const float d_across = (-dx * u.y + dy * u.x) / size * 1000.0f;
  if (!std::isfinite(d_along) || !std::isfinite(d_across) || std::fabs(d_along) > 127.0f ||
      std::fabs(d_across) > 127.0f) {
    return false;
  }
  if (!FollowsUnpainted(copy, glyph)) return false;
  *along = d_along;
  *across = d_across;
  return true;
}

}  // namespace

int xqTLMarkOverprinted(XQTextVisual* glyph, XQTextVisual** copies, int count, XQPage* page) {
  // Text of an ActualText span keeps its glyphs as read: the span is
  // written again only over the glyphs it was read with.
  if (!glyph || !copies || count <= 0 || glyph->syntheticBold || xqTLHasShadow(glyph) ||
      glyph->header.contentIndex < 0 || !Count(glyph) || InForm(&glyph->header) || glyph->actualText) {
    return 0;
  }
  int taken = 0, first = 0, bold = 0;
  bool one_offset = true, shadow = false;
  for (int i = 0; i < count; ++i) {
    XQTextVisual* copy = copies[i];
    int offset = 0;
    if (!copy || copy == glyph || copy->header.contentIndex < 0 || InForm(&copy->header) || copy->actualText) continue;
    float along = 0, across = 0;
    // One shadow a glyph stands for; it is drawn before the glyph.
    if (!shadow && page && copy->header.contentIndex < glyph->header.contentIndex &&
        ShadowOffsets(glyph, copy, &along, &across)) {
      auto* made = static_cast<XQTextShadow*>(
          xqChainAlloc(xqPageGetObjectChain(page), sizeof(XQTextShadow), __FILE__, __LINE__));
      if (made) {
        shadow = true;
        *made = XQTextShadow{copy->fill, along, across};
        glyph->shadow = made;
        std::swap(copies[taken++], copies[i]);
        continue;
      }
    }
    if (!SameLookShown(glyph, copy) || copy->fontDict != glyph->fontDict || !CopyOffset(glyph, copy, &offset) ||
        !FollowsUnpainted(glyph, copy)) {
      continue;
    }
    ++bold;
    if (bold == 1) first = offset;
    // Copies a thousandth apart are drawn as one.
    one_offset = one_offset && std::abs(offset - first) <= 1;
    std::swap(copies[taken++], copies[i]);
  }
  if (taken == 0) return 0;
  if (bold == 0) {
    // A shadow alone: the glyph is no bolder for it.
  } else if (one_offset) {
    glyph->syntheticBold = kXQBoldTwin;
    glyph->auxByteB = uint8_t(int8_t(first));
  } else {
    glyph->syntheticBold = 1;
  }
  return taken;
}

bool xqTLIsShadowOf(XQTextVisual* glyph, XQTextVisual* copy) {
  float along = 0, across = 0;
  return glyph && copy && copy != glyph && glyph->header.contentIndex >= 0 && copy->header.contentIndex >= 0 &&
         copy->header.contentIndex < glyph->header.contentIndex && Count(glyph) && !InForm(&glyph->header) &&
         !InForm(&copy->header) && !glyph->actualText && !copy->actualText &&
         ShadowOffsets(glyph, copy, &along, &across);
}

void xqTLUnmarkOverprinted(XQTextVisual* glyph) {
  if (!glyph) return;
  glyph->syntheticBold = 0;
  glyph->auxByteB = 0;
  glyph->shadow = nullptr;
}

bool xqTLHasShadow(const XQTextVisual* c) { return c && c->shadow; }

XQPoint xqTLShadowOffset(const XQTextVisual* c) {
  if (!xqTLHasShadow(c)) return XQPoint{0, 0};
  const float size = xqTLCharShownSize(c);
  const float along = c->shadow->along * size / 1000.0f, across = c->shadow->across * size / 1000.0f;
  const XQPoint u = BaselineOf(c);
  return XQPoint{along * u.x - across * u.y, along * u.y + across * u.x};
}

XQPoint xqTLTwinOffset(const XQTextVisual* c) {
  if (!c) return XQPoint{0, 0};
  const float d = float(int8_t(c->auxByteB)) * xqTLCharShownSize(c) / 1000.0f;
  const XQPoint along = BaselineOf(c);
  return XQPoint{d * along.x, d * along.y};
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

namespace {

// A glyph's start and code, as a copy and the text it copies are matched.
struct GlyphStart {
  float x, y;
  uint32_t code;
  bool operator<(const GlyphStart& o) const { return x < o.x; }
};

// A copy noted over a text object: the copy's own first glyph, by which an
// object since made at its address is told from it (and a copy moved from
// the copy as drawn), and the object's glyphs when the copy was noted.
struct UntiedCopy {
  const XQTextVisual* copy;
  GlyphStart first;
  std::vector<GlyphStart> kept;
  std::string text;
  // The copy is a glyph of a line of its own, which the word list read
  // without it (a space stands in its place): it belongs there, not with
  // the text it lies over.
  bool fillsGap = false;
};

struct UntiedCopies {
  std::vector<UntiedCopy> list;
};

// Each is looked at after an edit of its page.
constexpr size_t kMaxUntiedCopies = 65536;

bool FirstGlyphStart(const XQTextVisual* t, GlyphStart* out) {
  for (int i = 0; i < Count(t); ++i) {
    const XQChar& g = t->string->chars[i];
    if (xqTextIsGapChar(g)) continue;
    *out = {g.x0, g.y0, g.code};
    return true;
  }
  return false;
}

void AddGlyphStarts(const XQTextVisual* t, std::vector<GlyphStart>& out) {
  for (int i = 0; i < Count(t); ++i) {
    const XQChar& g = t->string->chars[i];
    if (!xqTextIsGapChar(g)) out.push_back({g.x0, g.y0, g.code});
  }
}

constexpr float kSamePlace = 0.05f;

bool SameStart(const GlyphStart& a, const GlyphStart& b) {
  return a.code == b.code && std::fabs(a.x - b.x) <= kSamePlace && std::fabs(a.y - b.y) <= kSamePlace;
}

// Among glyph starts ordered by x.
bool StartAmong(const std::vector<GlyphStart>& sorted, const GlyphStart& g) {
  auto it = std::lower_bound(sorted.begin(), sorted.end(), GlyphStart{g.x - kSamePlace, 0, 0});
  for (; it != sorted.end() && it->x <= g.x + kSamePlace; ++it) {
    if (SameStart(*it, g)) return true;
  }
  return false;
}

// The place a copy takes in a line that was read without it.
GlyphStart GapAt(const GlyphStart& first) { return {first.x, first.y, kXQCharSyntheticSpace}; }

// The glyph starts of a box's lines (`gaps`: the starts of the spaces
// made in the reading, not typed, instead), appended unordered.
void AddBoxStarts(XQGalley* g, bool gaps, std::vector<GlyphStart>& out, bool hidden = false) {
  int lines = 0;
  for (XQTextLine* l = g->firstLine; l && xqTLGalleyHasLine(g, l) && lines < kXQMaxGalleyLines;
       l = l->next, ++lines) {
    for (int i = 0; i < l->count; ++i) {
      const XQTextVisual* c = l->chars[i];
      if (!c || (c->header.hidden && !hidden) || xqTLIsControlChar(c) != gaps) continue;
      if (!gaps) {
        AddGlyphStarts(c, out);
        continue;
      }
      GlyphStart at{};
      if (FirstGlyphStart(c, &at) && at.code == kXQCharSyntheticSpace) out.push_back(at);
    }
  }
}

// Where the lines of the page's boxes start their spaces made in the
// reading, ordered by x.
std::vector<GlyphStart> LineGapStarts(XQPage* page) {
  std::vector<GlyphStart> gaps;
  for (XQVisual* gv : xqPageGetGalleys(page)) {
    if (XQGalley* g = xqTLGalleyOf(gv)) AddBoxStarts(g, true, gaps);
  }
  std::sort(gaps.begin(), gaps.end());
  return gaps;
}

}  // namespace

void xqPageNoteUntiedCopy(XQPage* page, const XQTextVisual* glyph, const XQTextVisual* copy, const std::string& text) {
  std::shared_ptr<void>* slot = page ? xqPageUntiedCopies(page) : nullptr;
  if (!slot || !glyph || !copy || copy == glyph) return;
  // A copy that clips only, or is drawn invisible, shows nothing where it
  // stays.
  if ((copy->render & 7) == 3 || (copy->render & 7) == 7) return;
  GlyphStart first{};
  if (!FirstGlyphStart(copy, &first)) return;
  if (!*slot) *slot = std::make_shared<UntiedCopies>();
  auto& list = static_cast<UntiedCopies*>(slot->get())->list;
  if (list.size() >= kMaxUntiedCopies) return;
  UntiedCopy noted{copy, first, {}, text};
  AddGlyphStarts(glyph, noted.kept);
  if (noted.kept.empty()) return;
  list.push_back(std::move(noted));
}

void xqPageSettleUntiedCopies(XQPage* page) {
  if (!xqPageHasUntiedCopies(page)) return;
  const std::vector<GlyphStart> gaps = LineGapStarts(page);
  if (gaps.empty()) return;
  for (UntiedCopy& c : static_cast<UntiedCopies*>(xqPageUntiedCopies(page)->get())->list) {
    c.fillsGap = StartAmong(gaps, GapAt(c.first));
  }
}

std::vector<XQTextVisual*> xqPageUntiedCopiesOf(XQPage* page, XQGalley* g, bool hidden) {
  if (!g || !xqPageHasUntiedCopies(page)) return {};
  auto& list = static_cast<UntiedCopies*>(xqPageUntiedCopies(page)->get())->list;
  std::vector<GlyphStart> glyphs, gaps;
  AddBoxStarts(g, false, glyphs, hidden);
  AddBoxStarts(g, true, gaps, hidden);
  std::sort(glyphs.begin(), glyphs.end());
  std::sort(gaps.begin(), gaps.end());
  std::unordered_map<const XQTextVisual*, size_t> noted;
  noted.reserve(list.size());
  for (size_t i = 0; i < list.size(); ++i) noted.emplace(list[i].copy, i);
  std::vector<XQTextVisual*> copies;
  int walked = 0;
  for (XQVisual* v = xqPageFirstVisual(page); v && walked < kMaxWalk; v = xqVisNextInOrder(v), ++walked) {
    if (v->type != XQ_VIS_TEXT || bool(v->hidden) != hidden) continue;
    auto* t = reinterpret_cast<XQTextVisual*>(v);
    const auto at = noted.find(t);
    if (at == noted.end()) continue;
    const UntiedCopy& c = list[at->second];
    GlyphStart first{};
    if (!FirstGlyphStart(t, &first) || !SameStart(first, c.first)) continue;
    const bool ours = c.fillsGap ? StartAmong(gaps, GapAt(c.first))
                                 : std::all_of(c.kept.begin(), c.kept.end(),
                                               [&](const GlyphStart& k) { return StartAmong(glyphs, k); });
    if (ours) copies.push_back(t);
  }
  return copies;
}

namespace {

GlyphStart MovedStart(const GlyphStart& g, const XQMatrix& m) {
  const XQPoint p = xqMatrixApply(m, g.x, g.y);
  return {p.x, p.y, g.code};
}

}  // namespace

std::vector<XQTextVisual*> xqPageUntiedCopiesToFollow(XQPage* page, XQGalley* g,
                                                      const std::vector<XQTextVisual*>& copies, const XQMatrix& m) {
  if (!g || copies.empty() || !xqPageHasUntiedCopies(page)) return {};
  const auto& list = static_cast<UntiedCopies*>(xqPageUntiedCopies(page)->get())->list;
  std::vector<GlyphStart> glyphs, gaps;
  AddBoxStarts(g, false, glyphs);
  AddBoxStarts(g, true, gaps);
  std::sort(glyphs.begin(), glyphs.end());
  std::sort(gaps.begin(), gaps.end());
  std::unordered_map<const XQTextVisual*, const UntiedCopy*> noted;
  noted.reserve(list.size());
  for (const UntiedCopy& c : list) noted.emplace(c.copy, &c);
  std::vector<XQTextVisual*> out;
  for (XQTextVisual* t : copies) {
    const auto found = noted.find(t);
    GlyphStart first{};
    if (found == noted.end() || !FirstGlyphStart(t, &first) || !SameStart(first, found->second->first)) continue;
    const UntiedCopy* at = found->second;
    const bool moved = at->fillsGap ? StartAmong(gaps, GapAt(MovedStart(at->first, m)))
                                    : std::all_of(at->kept.begin(), at->kept.end(), [&](const GlyphStart& k) {
                                        return StartAmong(glyphs, MovedStart(k, m));
                                      });
    if (moved) out.push_back(t);
  }
  return out;
}

void xqPageUntiedCopiesMoved(XQPage* page, const std::vector<XQTextVisual*>& moved, const XQMatrix& m) {
  if (moved.empty() || !xqPageHasUntiedCopies(page)) return;
  const std::unordered_set<const XQTextVisual*> along(moved.begin(), moved.end());
  for (UntiedCopy& c : static_cast<UntiedCopies*>(xqPageUntiedCopies(page)->get())->list) {
    if (!along.count(c.copy)) continue;
    // Where the copy's own first glyph stands now, as the move put it.
    GlyphStart first{};
    c.first = FirstGlyphStart(c.copy, &first) ? first : MovedStart(c.first, m);
    for (GlyphStart& k : c.kept) k = MovedStart(k, m);
  }
}

bool xqPageHasUntiedCopies(XQPage* page) {
  std::shared_ptr<void>* slot = page ? xqPageUntiedCopies(page) : nullptr;
  return slot && *slot && !static_cast<UntiedCopies*>(slot->get())->list.empty();
}

std::string xqPageUntiedCopiesLeft(XQPage* page) {
  if (!xqPageHasUntiedCopies(page)) return {};
  auto& list = static_cast<UntiedCopies*>(xqPageUntiedCopies(page)->get())->list;
  std::unordered_map<const XQTextVisual*, size_t> noted;
  noted.reserve(list.size());
  for (size_t i = 0; i < list.size(); ++i) noted.emplace(list[i].copy, i);
  // Which copies still stand as they were drawn, and where the page's
  // other text starts its glyphs now: its objects and its boxes' lines.
  // A copy hidden with its box shows nothing, and is watched again once
  // shown with it.
  std::vector<char> standing(list.size(), 0), hidden(list.size(), 0);
  std::vector<GlyphStart> shown;
  int walked = 0;
  for (XQVisual* v = xqPageFirstVisual(page); v && walked < kMaxWalk; v = xqVisNextInOrder(v), ++walked) {
    if (v->type != XQ_VIS_TEXT) continue;
    const auto* t = reinterpret_cast<const XQTextVisual*>(v);
    if (v->hidden) {
      if (const auto at = noted.find(t); at != noted.end()) hidden[at->second] = 1;
      continue;
    }
    if (const auto at = noted.find(t); at != noted.end()) {
      const UntiedCopy& c = list[at->second];
      GlyphStart first{};
      if (FirstGlyphStart(t, &first) && SameStart(first, c.first)) {
        standing[at->second] = 1;
        continue;
      }
    }
    AddGlyphStarts(t, shown);
  }
  const bool any_gap = std::any_of(list.begin(), list.end(), [](const UntiedCopy& c) { return c.fillsGap; });
  for (XQVisual* gv : xqPageGetGalleys(page)) {
    XQGalley* g = xqTLGalleyOf(gv);
    if (!g) continue;
    int lines = 0;
    for (XQTextLine* l = g->firstLine; l && xqTLGalleyHasLine(g, l) && lines < kXQMaxGalleyLines;
         l = l->next, ++lines) {
      for (int i = 0; i < l->count; ++i) {
        const XQTextVisual* c = l->chars[i];
        if (c && !xqTLIsControlChar(c) && !c->header.hidden) AddGlyphStarts(c, shown);
      }
    }
  }
  std::sort(shown.begin(), shown.end());
  const std::vector<GlyphStart> gaps = any_gap ? LineGapStarts(page) : std::vector<GlyphStart>{};
  size_t left = 0;
  std::vector<std::string> texts;  // the first few texts left, each once
  bool more = false;
  std::vector<UntiedCopy> kept;
  for (size_t i = 0; i < list.size(); ++i) {
    // One gone (an edit took it out with its text) is no longer watched.
    if (!standing[i]) {
      if (hidden[i]) kept.push_back(std::move(list[i]));
      continue;
    }
    UntiedCopy& c = list[i];
    // A copy read out of a line of its own goes with that line: it is left
    // when the place it takes there moved, wherever the text it lies over
    // went.
    const bool behind =
        c.fillsGap ? !StartAmong(gaps, GapAt(c.first))
                   : std::any_of(c.kept.begin(), c.kept.end(), [&](const GlyphStart& g) { return !StartAmong(shown, g); });
    if (!behind) {
      kept.push_back(std::move(c));
      continue;
    }
    ++left;
    if (c.text.empty() || std::find(texts.begin(), texts.end(), c.text) != texts.end()) continue;
    if (texts.size() < 3) {
      texts.push_back(c.text);
    } else {
      more = true;
    }
  }
  list = std::move(kept);
  if (!left) return {};
  std::string named;
  for (const std::string& t : texts) named += (named.empty() ? "\"" : ", \"") + t + "\"";
  if (more) named += ", ...";
  const bool one = left == 1;
  return "Left behind: " + std::to_string(left) + (one ? " copy" : " copies") + " of text drawn twice on page " +
         std::to_string(xqPageGetIndex(page) + 1) + (named.empty() ? "" : " (" + named + ")") + ", which now " +
         (one ? "prints at its" : "print at their") + " old place";
}


namespace {

// The starts of the galley's glyphs as they stand, ordered by x.
std::vector<XQBoxGlyphStart> BoxGlyphStarts(XQGalley* g) {
  std::vector<XQBoxGlyphStart> out;
  int walked = 0;
  for (XQTextLine* l = g->firstLine; l && xqTLGalleyHasLine(g, l) && walked < kXQMaxGalleyLines; l = l->next, ++walked) {
    for (int i = 0; i < l->count; ++i) {
      const XQTextVisual* c = l->chars[i];
      const XQChar* glyph = xqTLIsControlChar(c) ? nullptr : FirstGlyph(c);
      if (!glyph) continue;
      out.push_back({glyph->x0, glyph->y0, std::fabs(c->fontSize), c->font, glyph->code, walked});
    }
  }
  std::sort(out.begin(), out.end());
  return out;
}

// The glyph among those ordered by x that starts where `at` does, or null.
const XQBoxGlyphStart* BoxGlyphFound(const std::vector<XQBoxGlyphStart>& glyphs, const XQBoxGlyphStart& at) {
  constexpr float kNear = 0.05f;
  auto it = std::lower_bound(glyphs.begin(), glyphs.end(), XQBoxGlyphStart{at.x - kNear, 0, 0, nullptr, 0});
  for (; it != glyphs.end() && it->x <= at.x + kNear; ++it) {
    if (std::fabs(it->y - at.y) <= kNear && it->code == at.code && it->font == at.font &&
        std::fabs(it->size - at.size) <= 0.001f * at.size) {
      return &*it;
    }
  }
  return nullptr;
}

bool BoxGlyphAmong(const std::vector<XQBoxGlyphStart>& glyphs, const XQBoxGlyphStart& at) {
  return BoxGlyphFound(glyphs, at) != nullptr;
}

constexpr int kMaxCopyWalk = 200000;

// Text of no galley under a clip, or that is a clip itself: the copies a
// file draws of a line's text in the pieces of a knockout, each cut to a
// sliver, and text used to clip what is painted after it.
void ClippedText(XQVisual* first, bool clipped, std::vector<XQTextVisual*>& out, int depth, int& walked) {
  if (depth > 64) return;
  for (XQVisual* v = first; v && walked < kMaxCopyWalk; v = v->next, ++walked) {
    if (v->hidden || xqTLGalleyOf(v)) continue;
    if (v->type == XQ_VIS_GROUP) {
      const int kind = xqGroupGetKind(v);
      ClippedText(xqGroupFirstChild(v), clipped || kind == kXQGroupClip || kind == kXQGroupSelect, out, depth + 1,
                  walked);
    } else if (v->type == XQ_VIS_TEXT) {
      auto* t = reinterpret_cast<XQTextVisual*>(v);
      if (clipped || (t->render & 7) >= 4) out.push_back(t);
    }
  }
}

// Some such text lies within the galley's frame.
bool ClippedTextIn(XQGalley* g, int32_t page_number, XQClippedTextBoxes& cache) {
  XQPage* page = xqTLGalleyPage(g);
  if (!page) return false;
  if (cache.page != page || cache.number != page_number) {
    std::vector<XQTextVisual*> texts;
    int walked = 0;
    ClippedText(xqPageFirstVisual(page), false, texts, 0, walked);
    cache.page = page;
    cache.number = page_number;
    cache.boxes.clear();
    for (const XQTextVisual* t : texts) cache.boxes.push_back(xqRectNormalised(t->header.bbox));
  }
  const XQRect f = xqRectNormalised(g->group.header.bbox);
  for (const XQRect& r : cache.boxes) {
    if (r.left <= f.right && r.right >= f.left && r.bottom <= f.top && r.top >= f.bottom) return true;
  }
  return false;
}

}  // namespace

std::vector<XQBoxGlyphStart> xqTLGlyphStartsCopiesMayLieAt(XQGalley* g, int32_t page_number,
                                                           XQClippedTextBoxes& cache) {
  if (!g || !xqGetDeleteTextClips() || !ClippedTextIn(g, page_number, cache)) return {};
  return BoxGlyphStarts(g);
}

std::vector<XQVisual*> xqTLCopiesLeftBehind(XQGalley* g, const std::vector<XQBoxGlyphStart>& was) {
  std::vector<XQVisual*> gone;
  XQPage* page = g ? xqTLGalleyPage(g) : nullptr;
  if (!page || was.empty() || !xqGetDeleteTextClips()) return gone;
  const std::vector<XQBoxGlyphStart> now = BoxGlyphStarts(g);
  std::vector<XQBoxGlyphStart> left;  // old starts no glyph of the galley stands at now
  for (const XQBoxGlyphStart& at : was) {
    if (!BoxGlyphAmong(now, at)) left.push_back(at);
  }
  if (left.empty()) return gone;
  std::sort(left.begin(), left.end());
  std::vector<XQTextVisual*> texts;
  int walked = 0;
  ClippedText(xqPageFirstVisual(page), false, texts, 0, walked);
  struct Copy {
    XQTextVisual* text;
    int line;  // of the galley, as it stood
    bool behind;
  };
  std::vector<Copy> copies;
  std::vector<std::pair<const XQVisual*, int>> lines_left;  // by clip and line
  for (XQTextVisual* c : texts) {
    if (!c->string || c->string->length <= 0) continue;
    // A copy starts where a glyph of the galley started; it is left behind
    // once any glyph it copies has gone from where it stood.
    const float size = std::fabs(c->fontSize);
    const XQChar* first = FirstGlyph(c);
    const XQBoxGlyphStart* over = first ? BoxGlyphFound(was, {first->x0, first->y0, size, c->font, first->code}) : nullptr;
    if (!over) continue;
    bool behind = false;
    for (int32_t k = 0; k < c->string->length && !behind; ++k) {
      const XQChar& q = c->string->chars[k];
      behind = !xqTextIsGapChar(q) && BoxGlyphAmong(left, {q.x0, q.y0, size, c->font, q.code});
    }
    copies.push_back({c, over->line, behind});
    if (behind) lines_left.emplace_back(c->header.group, over->line);
  }
  std::sort(lines_left.begin(), lines_left.end());
  lines_left.erase(std::unique(lines_left.begin(), lines_left.end()), lines_left.end());
  for (const Copy& copy : copies) {
    // A line drawn again in pieces (a kerned string) under one clip is one
    // drawing: the pieces over glyphs that stayed go with those left, or
    // the line printed twice where they stand and once beside them.
    const std::pair<const XQVisual*, int> drawing{copy.text->header.group, copy.line};
    if (!copy.behind && !std::binary_search(lines_left.begin(), lines_left.end(), drawing)) continue;
    XQTextVisual* c = copy.text;
    XQVisual* group = c->header.group;
    const bool clip_text = (c->render & 7) >= 4;
    if (clip_text && group && xqGroupGetKind(group) == kXQGroupSelect && xqGroupFirstChild(group) == &c->header) {
      gone.push_back(group);
    } else {
      gone.push_back(&c->header);
    }
  }
  return gone;
}

}  // namespace kyv::Qestra

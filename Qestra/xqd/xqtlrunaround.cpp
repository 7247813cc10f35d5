// Run-around profiles of galleys: bands of insets that keep text clear of
// the page's run-around objects.
#include "Qestra/xqd/xqtlrunaround.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <vector>

#include "Qestra/global/Chain.h"
#include "Qestra/global/ErrorRecord.h"
#include "Qestra/xqd/xqd.h"
#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqtledit.h"
#include "Qestra/xqd/xqtlgalley.h"
#include "Qestra/xqd/xqtline.h"
#include "Qestra/xqd/xqtlstyle.h"
#include "Qestra/xqd/xqvisual.h"
#include "SDF/Obj.h"

namespace kyv::Qestra {
namespace {

// Walks stop here: a galley holds far fewer lines, a page far fewer objects.
constexpr int kMaxWalk = 1000000;
// A profile never needs more bands than this (a galley 50,000 font sizes tall).
constexpr int32_t kMaxBands = 100000;

XQPage* PageOf(XQGalley* g) {
  return g && g->firstLine ? g->firstLine->page : nullptr;
}

// The font size most of the galley's characters have; 1 without any.
float CommonSize(XQGalley* g) {
  std::map<int, int> counts;  // by tenths of a point
  int walked = 0;
  for (XQTextLine* l = g->firstLine; l && l->galley == &g->group.header && walked < kMaxWalk; l = l->next, ++walked) {
    for (int i = 0; i < l->count; ++i) {
      const float size = l->chars[i]->size;
      if (size > 0 && std::isfinite(size) && !xqTLIsControlChar(l->chars[i])) ++counts[int(std::lround(size * 10))];
    }
  }
  int best = 0, tally = 0;
  for (const auto& [size, n] : counts) {
    if (n > tally) {
      best = size;
      tally = n;
    }
  }
  return best > 0 ? float(best) / 10.0f : 1.0f;
}

double DictNumber(const XQVisual* v, const char* key, double fallback) {
  SDF::Obj* d = v && v->dict && v->dict->IsDict() ? v->dict->FindObj(key) : nullptr;
  return d && d->IsNumber() && std::isfinite(d->GetNumber()) ? d->GetNumber() : fallback;
}

bool Meets(const XQRect& a, const XQRect& b) {
  return std::min(a.right, b.right) >= std::max(a.left, b.left) && std::min(a.top, b.top) >= std::max(a.bottom, b.bottom);
}

// The part of the galley's scanline [g, h] left to text beside an
// object's [m, l]; false when the object does not take from it.
bool Side(double g, double h, double m, double l, double* from, double* to) {
  if (h < m || g > l) return false;  // no overlap
  if (g < m && h > l) {
    // Inside: text goes to the wider side.
    if (m - g > h - l) {
      *from = g;
      *to = m;
    } else {
      *from = l;
      *to = h;
    }
    return true;
  }
  if (m <= g && l >= h) {
    *from = g;  // the object covers the whole band: its insets stay
    *to = h;
    return true;
  }
  if (m <= g) {
    *from = std::max(g, l);
    *to = h;
  } else {
    *from = g;
    *to = std::min(h, m);
  }
  return true;
}

}  // namespace

bool xqGalleyHasProfile(const XQGalley* galley) { return galley && galley->runaroundProfile && galley->runaroundCount > 0; }

int xqPageComputeGalleyRunaround(XQGalley* galley, XQVisual* object, const XQRect& region, float offset) {
  XQPage* page = PageOf(galley);
  if (!galley || !page) return 0;
  const XQRect box = galley->group.header.bbox;
  const double height = double(box.top) - double(box.bottom);
  const double unit = CommonSize(galley);
  const double bands = height / unit * 2;
  if (!(bands >= 1) || !std::isfinite(bands)) {
    galley->runaroundProfile = nullptr;
    galley->runaroundCount = 0;
    return 0;
  }
  int32_t n = int32_t(std::min<double>(bands, kMaxBands));
  auto* entries = static_cast<XQRunaroundEntry*>(galley->runaroundProfile);
  if (!entries || galley->runaroundCount <= 0) {
    entries = static_cast<XQRunaroundEntry*>(
        xqChainAlloc(xqPageGetObjectChain(page), sizeof(XQRunaroundEntry) * size_t(n), __FILE__, __LINE__));
    if (!entries) return yzvErrorGet() ? yzvErrorGet() : 4;
    std::memset(static_cast<void*>(entries), 0, sizeof(XQRunaroundEntry) * size_t(n));
    galley->runaroundProfile = entries;
    galley->runaroundCount = n;
  } else if (galley->runaroundCount < n) {
    YZV_REPORT(1, "Profile too small for galley");
    return 1;
  } else {
    n = galley->runaroundCount;
  }
  const double m = double(region.left) - offset, l = double(region.right) + offset;
  const double bottom = double(region.bottom) - offset, top = double(region.top) + offset;
  for (int32_t i = 0; i < n; ++i) {
    XQRunaroundEntry& e = entries[i];
    e.t = double(i) / double(n);
    const double y = double(box.bottom) + e.t * height;
    if (y < bottom || y > top) continue;  // the scanline misses the object
    double from = 0, to = 0;
    if (!Side(box.left, box.right, m, l, &from, &to)) continue;
    const double left = from - box.left, right = double(box.right) - to;
    if (left > e.leftInset) e.leftInset = left;
    if (right > e.rightInset) e.rightInset = right;
    if (left > 0 || right > 0) e.owner = object;
  }
  return 0;
}

int xqGalleyComputeRunaround(XQGalley* galley, float min_gap) {
  (void)min_gap;  // lowering each object's offset to the free gap is not done
  XQPage* page = PageOf(galley);
  if (!page || !xqGetDoRunaround()) return 0;
  std::memcpy(galley->quadBeforeReflow, galley->group.header.quad, sizeof(galley->quadBeforeReflow));
  galley->runaroundProfile = nullptr;
  galley->runaroundCount = 0;
  const XQRect box = galley->group.header.bbox;
  const float unit = CommonSize(galley);
  std::vector<XQRect> taken;
  int walked = 0;
  for (XQVisual* v = xqPageFirstVisual(page); v && walked < kMaxWalk; v = xqVisNextInOrder(v), ++walked) {
    if (v->type != XQ_VIS_IMAGE && v->type != XQ_VIS_INLINE_IMAGE) continue;
    if (v->hidden || v->ignored || !Meets(v->bbox, box) || DictNumber(v, "Runaround", 1) == 0) continue;
    // An image inside one taken already changes nothing.
    bool inside = false;
    for (const XQRect& r : taken) {
      inside = inside || (v->bbox.left >= r.left - 0.1f && v->bbox.right <= r.right + 0.1f &&
                          v->bbox.bottom >= r.bottom - 0.1f && v->bbox.top <= r.top + 0.1f);
    }
    if (inside) continue;
    // Smaller than two square font sizes: too small to run around.
    const float area = (v->bbox.right - v->bbox.left) * (v->bbox.top - v->bbox.bottom);
    if (2 * unit * unit > area) continue;
    taken.push_back(v->bbox);
    const int status = xqPageComputeGalleyRunaround(galley, v, v->bbox, float(DictNumber(v, "Offset", unit)));
    if (status) return status;
  }
  // Every line is laid out again inside its interval.
  walked = 0;
  for (XQTextLine* l = galley->firstLine; l && l->galley == &galley->group.header && walked < kMaxWalk;
       l = l->next, ++walked) {
    l->changed = 1;
    l->edited = 1;
  }
  return 0;
}

void xqGalleyDropProfile(XQGalley* galley, int recompute) {
  if (!galley) return;
  if (recompute) {
    xqGalleyComputeRunaround(galley, 10);
  } else {
    galley->runaroundProfile = nullptr;  // in the page's object memory
    galley->runaroundCount = 0;
  }
  int walked = 0;
  for (XQTextLine* l = galley->firstLine; l && l->galley == &galley->group.header && walked < kMaxWalk;
       l = l->next, ++walked) {
    l->changed = 1;
  }
}

int xqTLRunaroundIntervalAt(XQGalley* galley, float bottom, float top, float* x0, float* x1, float* left_inset,
                            float* right_inset) {
  if (!xqGalleyHasProfile(galley)) return 0;
  const XQRect box = galley->group.header.bbox;
  const double height = double(box.top) - double(box.bottom);
  if (!(height > 0)) return 0;
  double w = (double(bottom) - box.bottom) / height, o = (double(top) - box.bottom) / height;
  o = std::min(o, 1.0);
  if (o < w) w = 0;
  const auto* entries = static_cast<const XQRunaroundEntry*>(galley->runaroundProfile);
  const int32_t n = galley->runaroundCount;
  double left = 0, right = 0;
  for (int32_t i = std::max<int32_t>(0, int32_t(double(n) * std::max(w, 0.0))); i < n; ++i) {
    if (entries[i].t > o) break;
    left = std::max(left, entries[i].leftInset);
    right = std::max(right, entries[i].rightInset);
  }
  if (left == 0 && right == 0) return 0;
  if (left_inset) *left_inset = float(left);
  if (right_inset) *right_inset = float(right);
  if (x0) *x0 = float(box.left + left);
  if (x1) *x1 = float(box.right - right);
  return 1;
}

int xqTLRunaroundInterval(XQTextLine* line, float* x0, float* x1, float* left_inset, float* right_inset) {
  XQGalley* g = line ? xqTLGalleyOfLine(line) : nullptr;
  if (!g || line->count == 0) return 0;
  float bottom = line->chars[0]->header.bbox.bottom, top = line->chars[0]->header.bbox.top;
  for (int i = 1; i < line->count; ++i) {
    bottom = std::min(bottom, line->chars[i]->header.bbox.bottom);
    top = std::max(top, line->chars[i]->header.bbox.top);
  }
  return xqTLRunaroundIntervalAt(g, bottom, top, x0, x1, left_inset, right_inset);
}

int xqTLComputeRunaround(XQTextLine* line, float baseline) {
  if (!line || !xqGetDoRunaround() || xqPageGetQuadrant(line->page) != 0) return 0;
  float x0 = 0, x1 = 0;
  int found = 0;
  if (line->count > 0) {
    float bottom = line->chars[0]->header.bbox.bottom, top = line->chars[0]->header.bbox.top;
    for (int i = 1; i < line->count; ++i) {
      bottom = std::min(bottom, line->chars[i]->header.bbox.bottom);
      top = std::max(top, line->chars[i]->header.bbox.top);
    }
    // The line's extent moved to the new baseline.
    const float dy = std::fabs(baseline - line->baseline) > 1 ? baseline - line->baseline : 0.0f;
    found = xqTLRunaroundIntervalAt(xqTLGalleyOfLine(line), bottom + dy, top + dy, &x0, &x1, nullptr, nullptr);
  }
  if (!found) {
    if (line->ownLimits) line->changed = 1;
    line->ownLimits = 0;
    return 0;
  }
  if (x0 >= x1) return 0;
  line->startX = x0;
  line->endX = x1;
  if (x1 - x0 < 5) return 0;
  if (!line->ownLimits) line->changed = 1;
  line->ownLimits = 1;
  return 1;
}

int xqPageApplyRunaround(XQPage* page, float min_gap) {
  auto* list = page ? xqPageGalleyList(page) : nullptr;
  if (!list) return 0;
  for (XQVisual* v : *list) {
    XQGalley* g = xqTLGalleyOf(v);
    if (!g || g->removed || !g->firstLine) continue;
    if (const int status = xqGalleyComputeRunaround(g, min_gap)) return status;
    if (!xqGalleyHasProfile(g)) continue;
    int walked = 0;
    for (XQTextLine* l = g->firstLine; l && l->galley == &g->group.header && walked < kMaxWalk; ++walked) {
      // One paragraph: its lines with a left inset only.
      XQTextLine* first = l;
      int left_only = 0;
      for (; l && l->galley == &g->group.header && walked < kMaxWalk; l = l->next, ++walked) {
        float left = 0, right = 0;
        if (xqTLRunaroundInterval(l, nullptr, nullptr, &left, &right) && left > 0 && right == 0) ++left_only;
        if (xqTLEndsPara(l)) {
          l = l->next;
          break;
        }
      }
      SDF::Obj* style = xqTLParaGetDict(first, nullptr);
      SDF::Obj* indent = style && style->IsDict() ? style->FindObj("StartIndent") : nullptr;
      if (left_only > 1 && indent && indent->IsNumber() && indent->GetNumber() > 0) {
        style->PutNumber("StartIndent", 0);
        xqTLComputeTextAlign(first);
      }
    }
  }
  return 0;
}

}  // namespace kyv::Qestra

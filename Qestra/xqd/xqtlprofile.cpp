#include "Qestra/xqd/xqtlprofile.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

#include "Qestra/global/ErrorRecord.h"
#include "Qestra/xqd/xqfpath.h"
#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqtlgalley.h"
#include "Qestra/xqd/xqvisual.h"

namespace kyv::Qestra {
namespace {

// The profiles' points, owned here: a galley only points at its entry, so
// that a galley freed without a word leaves nothing behind to free.
std::map<const XQGalley*, std::vector<XQPoint>>& profiles() {
  thread_local std::map<const XQGalley*, std::vector<XQPoint>> all;
  return all;
}

constexpr int kMaxObstacles = 10000;

bool overlaps(const XQRect& a, const XQRect& b) {
  const float atop = std::max(a.top, a.bottom), abot = std::min(a.top, a.bottom);
  const float btop = std::max(b.top, b.bottom), bbot = std::min(b.top, b.bottom);
  return std::min(a.right, b.right) > std::max(a.left, b.left) && std::min(atop, btop) > std::max(abot, bbot);
}

void pushCorners(std::vector<XQPoint>* out, const XQRect& r, float gap) {
  const float top = std::max(r.top, r.bottom) + gap, bottom = std::min(r.top, r.bottom) - gap;
  const float left = r.left - gap, right = r.right + gap;
  out->push_back({left, top});
  out->push_back({right, top});
  out->push_back({right, bottom});
  out->push_back({left, bottom});
}

bool isObstacle(const XQVisual* v) {
  if (v->hidden || v->ignored) return false;
  if (v->type == XQ_VIS_IMAGE || v->type == XQ_VIS_INLINE_IMAGE) return true;
  if (v->type != XQ_VIS_PATH) return false;
  // A path that only clips or ends unpainted shows nothing to flow around.
  const int op = xqPathGetPaintOp(v);
  return op == 1 || op == 3 || op == 5 || op == 6 || op == 15 || op == 20 || op == 21 || op == 22 || op == 23;
}

}  // namespace

int xqTLGalleyBuildProfile(XQGalley* g, double gap) {
  if (!g) return 0;
  if (!std::isfinite(gap) || gap < 0 || gap > 1000) {
    YZV_REPORT(24, "The runaround gap %g is not a number from 0 to 1000", gap);
    return 24;
  }
  const XQRect frame = g->group.header.bbox;
  std::vector<XQPoint> points;
  pushCorners(&points, frame, 0);
  XQPage* page = g->firstLine ? g->firstLine->page : nullptr;
  int seen = 0;
  for (XQVisual* v = page ? xqPageFirstVisual(page) : nullptr; v && seen < kMaxObstacles; v = xqVisNextInOrder(v)) {
    if (!isObstacle(v) || !overlaps(v->bbox, frame)) continue;
    pushCorners(&points, v->bbox, float(gap));
    ++seen;
  }
  // Kept here only: the galley's own run-around fields hold the reflow's
  // interval entries, a different record.
  profiles()[g] = std::move(points);
  return 0;
}

void xqTLGalleyFreeProfile(XQGalley* g) {
  if (!g) return;
  profiles().erase(g);
}

const XQPoint* xqTLGalleyProfilePoints(const XQGalley* g, int32_t* count) {
  if (count) *count = 0;
  if (!g) return nullptr;
  auto it = profiles().find(g);
  if (it == profiles().end()) return nullptr;
  if (count) *count = int32_t(it->second.size());
  return it->second.data();
}

void xqTLProfilesClear() { profiles().clear(); }

}  // namespace kyv::Qestra

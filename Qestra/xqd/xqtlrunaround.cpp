// Run-around profiles of galleys: bands of insets that keep text clear of
// the page's run-around objects.
#include "Qestra/xqd/xqobj-tovalis.h"
#include "Qestra/xqd/xqtlrunaround.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <optional>
#include <vector>

#include "Qestra/global/Chain.h"
#include "Qestra/global/ErrorRecord.h"
#include "Common/Exception.h"
#include "PDF/PDFDoc.h"
#include "Qestra/xqd/xqd.h"
#include "Qestra/xqd/xqdoc.h"
#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqpathintersect.h"
#include "Qestra/xqd/xqselectundo.h"
#include "Qestra/xqd/xqtledit.h"
#include "Qestra/xqd/xqtlgalley.h"
#include "Qestra/xqd/xqtlgalleygeometry.h"
#include "Qestra/xqd/xqtline.h"
#include "Qestra/xqd/xqtlstyle.h"
#include "Qestra/xqd/xqvisual.h"

namespace kyv::Qestra {
namespace {

// Walks stop here: a galley holds far fewer lines, a page far fewer objects.
constexpr int kMaxWalk = 1000000;
// A profile never needs more bands than this (a galley 50,000 font sizes tall).
constexpr int32_t kMaxBands = 100000;
// The run-around objects one galley takes at most.
constexpr size_t kMaxCandidates = 1000;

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
  SDF::Obj* d = v && v->dict && xqObjIsKind(v->dict, 1) ? xqDictFind(v->dict, key) : nullptr;
  return d && xqObjIsKind(d, 5) && std::isfinite(xqObjGetDouble(d)) ? xqObjGetDouble(d) : fallback;
}

bool Meets(const XQRect& a, const XQRect& b) {
  return std::min(a.right, b.right) >= std::max(a.left, b.left) && std::min(a.top, b.top) >= std::max(a.bottom, b.bottom);
}

// The part of the galley's scanline [g, h] left to text beside an
// object's [m, l]; false when the object does not take from it.
// `side`: -1 or 1 sends text inside to the left or the right, 0 to the
// wider side.
bool Side(double g, double h, double m, double l, double* from, double* to, int side = 0) {
  if (h < m || g > l) return false;  // no overlap
  if (g < m && h > l) {
    // Inside: text goes to the wider side.
    if (side < 0 || (side == 0 && m - g > h - l)) {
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


// A visual's private dictionary, made in the document when it has none.
SDF::Obj* OwnDict(XQPage* page, XQVisual* v) {
  if (v->dict && xqObjIsKind(v->dict, 1)) return v->dict;
  PDF::PDFDoc* library = page ? xqDocGetKyvDoc(xqPageGetDoc(page)) : nullptr;
  if (!library) return nullptr;
  v->dict = xqObjCreateIndirectDict(library->GetSDFDoc());
  return v->dict;
}

// A galley's own dictionary holds its run-around keys; any other object's
// private dictionary holds them.
bool IsGalleyGroup(const XQVisual* v) {
  return v && v->type == XQ_VIS_GROUP && reinterpret_cast<const XQGroupVisual*>(v)->kind == kXQGroupText;
}
SDF::Obj* KeysOf(XQPage* page, XQVisual* v, bool make) {
  if (IsGalleyGroup(v)) {
    SDF::Obj* dict = xqTLGalleyGetDict(xqTLGalleyOf(v));
    return dict && xqObjIsKind(dict, 1) ? dict : nullptr;
  }
  if (make) return OwnDict(page, v);
  return v && v->dict && xqObjIsKind(v->dict, 1) ? v->dict : nullptr;
}
double KeyNumber(XQPage* page, XQVisual* v, const char* key, double fallback) {
  SDF::Obj* dict = KeysOf(page, v, false);
  SDF::Obj* d = dict ? xqDictFind(dict, key) : nullptr;
  return d && xqObjIsKind(d, 5) && std::isfinite(xqObjGetDouble(d)) ? xqObjGetDouble(d) : fallback;
}
void SetKeyNumber(XQPage* page, XQVisual* v, const char* key, double value) {
  SDF::Obj* dict = KeysOf(page, v, true);
  if (!dict) return;
  try {
    xqDictPutNumber(dict, key, value);
  } catch (const Common::Exception&) {
    // A dictionary the file holds that takes no new keys: the object keeps
    // its old value.
    yzvErrorClear();
  }
}

// A path painted with a fill.
bool Filled(const XQVisual* v) {
  if (!v || v->type != XQ_VIS_PATH || v->hidden || v->ignored) return false;
  const uint16_t op = reinterpret_cast<const XQPathVisual*>(v)->paintOp;
  return op == 1 || op == 3 || op == 5 || op == 6 || (op >= 20 && op <= 23);
}

bool Inside(const XQRect& a, const XQRect& b, float within) {
  return a.left >= b.left - within && a.right <= b.right + within && a.bottom >= b.bottom - within &&
         a.top <= b.top + within;
}

// The box of a line's characters; false for an empty line.
bool LineBox(const XQTextLine* l, XQRect* out) {
  if (!l || l->count == 0) return false;
  XQRect r = l->chars[0]->header.bbox;
  for (int i = 1; i < l->count; ++i) {
    const XQRect& b = l->chars[i]->header.bbox;
    r = XQRect{std::max(r.top, b.top), std::min(r.left, b.left), std::min(r.bottom, b.bottom), std::max(r.right, b.right)};
  }
  *out = r;
  return true;
}

// Whether two boxes overlap vertically by more than a fifth of the lower one.
bool OverlapsVertically(const XQRect& a, const XQRect& b) {
  const float overlap = std::min(a.top, b.top) - std::max(a.bottom, b.bottom);
  const float shorter = std::min(a.top - a.bottom, b.top - b.bottom);
  return shorter > 0 && overlap > 0.2f * shorter;
}

// The clipping paths that apply to a visual: the first child of each clip
// group above it.
std::vector<const XQVisual*> ClipsOf(const XQVisual* v) {
  std::vector<const XQVisual*> clips;
  int walked = 0;
  for (const XQVisual* g = v ? v->group : nullptr; g && walked < 4096; g = g->group, ++walked) {
    if (g->type != XQ_VIS_GROUP) continue;
    const auto* group = reinterpret_cast<const XQGroupVisual*>(g);
    if (group->kind == kXQGroupClip && group->firstChild && group->firstChild->type == XQ_VIS_PATH &&
        group->firstChild != v) {
      clips.push_back(group->firstChild);
    }
  }
  return clips;
}


// A galley's own frame: page space turned by minus the galley's baseline
// angle about its quad's first point, so that its edges run along the axes.
// An unturned galley's frame is page space itself.
struct Frame {
  bool turned = false;
  double c = 1, s = 0;  // cosine and sine of the angle
  XQPoint origin{};
  XQRect box{};  // the galley in the frame
  XQPoint ToFrame(XQPoint p) const {
    if (!turned) return p;
    const double dx = double(p.x) - origin.x, dy = double(p.y) - origin.y;
    return XQPoint{float(origin.x + dx * c + dy * s), float(origin.y - dx * s + dy * c)};
  }
  XQPoint ToPage(XQPoint p) const {
    if (!turned) return p;
    const double dx = double(p.x) - origin.x, dy = double(p.y) - origin.y;
    return XQPoint{float(origin.x + dx * c - dy * s), float(origin.y + dx * s + dy * c)};
  }
  double AngleDegrees() const { return turned ? std::atan2(s, c) * 180.0 / 3.14159265358979323846 : 0.0; }
};

// The baseline angle of a quad (lower-left to lower-right), in radians; 0
// for a quad without width or one turned by less than a hundredth of a degree.
double QuadAngle(const XQPoint q[4]) {
  const double dx = double(q[3].x) - q[0].x, dy = double(q[3].y) - q[0].y;
  if (!std::isfinite(dx) || !std::isfinite(dy) || (dx == 0 && dy == 0)) return 0;
  const double a = std::atan2(dy, dx);
  return std::fabs(a) < 1.7e-4 ? 0.0 : a;
}

XQRect BoxOf(const XQPoint* p, int n) {
  XQRect r{p[0].y, p[0].x, p[0].y, p[0].x};
  for (int i = 1; i < n; ++i) {
    r = XQRect{std::max(r.top, p[i].y), std::min(r.left, p[i].x), std::min(r.bottom, p[i].y), std::max(r.right, p[i].x)};
  }
  return r;
}

Frame FrameOfQuad(const XQPoint q[4], const XQRect& bbox) {
  Frame f;
  const double a = QuadAngle(q);
  if (a == 0) {
    f.box = bbox;
    return f;
  }
  f.turned = true;
  f.c = std::cos(a);
  f.s = std::sin(a);
  f.origin = q[0];
  XQPoint up[4];
  for (int i = 0; i < 4; ++i) up[i] = f.ToFrame(q[i]);
  f.box = BoxOf(up, 4);
  return f;
}

Frame FrameOf(const XQGalley* g) { return FrameOfQuad(g->group.header.quad, g->group.header.bbox); }

// An object's outline for run-around: its quad when it is turned, else its box.
struct Poly {
  XQPoint p[4];
};
Poly PolyOfRect(const XQRect& r) {
  return Poly{{XQPoint{r.left, r.bottom}, XQPoint{r.left, r.top}, XQPoint{r.right, r.top}, XQPoint{r.right, r.bottom}}};
}
Poly PolyOfVisual(const XQVisual* v) {
  if (QuadAngle(v->quad) == 0) return PolyOfRect(v->bbox);
  Poly out;
  for (int i = 0; i < 4; ++i) out.p[i] = v->quad[i];
  return out;
}
// The outline enlarged by offset on every side, in its own frame.
Poly Inflate(const Poly& in, float offset) {
  if (offset == 0) return in;
  const Frame f = FrameOfQuad(in.p, BoxOf(in.p, 4));
  XQRect r = f.box;
  r = XQRect{r.top + offset, r.left - offset, r.bottom - offset, r.right + offset};
  Poly out = PolyOfRect(r);
  for (XQPoint& p : out.p) p = f.ToPage(p);
  return out;
}
// A picture text was read wrapping round, as its lines meet it: enlarged
// by offset at its sides, where the lines keep their gap from it, and cut
// by `clear` at its top, so that a line standing just over it (a byline
// over a photograph) is no line beside it. Its foot is kept: a line set
// just under it would print over its lower edge.
Poly PictureAsMet(const Poly& in, float offset, float clear) {
  const Frame f = FrameOfQuad(in.p, BoxOf(in.p, 4));
  XQRect r = f.box;
  const float cut = std::min(clear, std::max(0.0f, (r.top - r.bottom) / 4));
  r = XQRect{r.top - cut, r.left - offset, r.bottom - offset, r.right + offset};
  Poly out = PolyOfRect(r);
  for (XQPoint& p : out.p) p = f.ToPage(p);
  return out;
}
Poly ToFrame(const Frame& f, const Poly& in) {
  Poly out;
  for (int i = 0; i < 4; ++i) out.p[i] = f.ToFrame(in.p[i]);
  return out;
}
double Area(const Poly& q) {
  double a = 0;
  for (int i = 0; i < 4; ++i) {
    const XQPoint& p = q.p[i];
    const XQPoint& n = q.p[(i + 1) % 4];
    a += double(p.x) * n.y - double(n.x) * p.y;
  }
  return std::fabs(a) / 2;
}
// Where the horizontal line at y cuts the outline (in the frame it is
// given in): false when it misses.
bool ScanCut(const Poly& q, double y, double* from, double* to) {
  double lo = 0, hi = 0;
  bool any = false;
  for (int i = 0; i < 4; ++i) {
    const XQPoint& a = q.p[i];
    const XQPoint& b = q.p[(i + 1) % 4];
    const double ya = a.y, yb = b.y;
    if ((y < std::min(ya, yb)) || (y > std::max(ya, yb))) continue;
    double x0 = a.x, x1 = b.x;
    if (ya != yb) x0 = x1 = a.x + (y - ya) / (yb - ya) * (double(b.x) - a.x);
    const double mn = std::min(x0, x1), mx = std::max(x0, x1);
    lo = any ? std::min(lo, mn) : mn;
    hi = any ? std::max(hi, mx) : mx;
    any = true;
  }
  if (!any) return false;
  *from = lo;
  *to = hi;
  return true;
}

// A line's extent in a frame: its characters' quads turned into it, or
// their boxes in an unturned frame; false for an empty line.
bool LineExtent(const Frame& f, const XQTextLine* l, XQRect* out) {
  if (!f.turned) return LineBox(l, out);
  if (!l || l->count == 0) return false;
  bool any = false;
  XQRect r{};
  for (int i = 0; i < l->count; ++i) {
    XQPoint up[4];
    for (int k = 0; k < 4; ++k) up[k] = f.ToFrame(l->chars[i]->header.quad[k]);
    const XQRect b = BoxOf(up, 4);
    r = any ? XQRect{std::max(r.top, b.top), std::min(r.left, b.left), std::min(r.bottom, b.bottom), std::max(r.right, b.right)}
            : b;
    any = true;
  }
  *out = r;
  return true;
}

}  // namespace

bool xqGalleyHasProfile(const XQGalley* galley) { return galley && galley->runaroundProfile && galley->runaroundCount > 0; }

void xqGalleyKeepProfileWidth(XQGalley* galley) {
  if (!xqGalleyHasProfile(galley) || galley->runaroundWidth > 0) return;
  const XQRect box = FrameOf(galley).box;
  const float width = box.right - box.left;
  if (width > 0 && std::isfinite(width)) galley->runaroundWidth = width;
}

namespace {

// Two bands per font size over the galley's height, or 0 for none.
int32_t BandCount(XQGalley* galley) {
  const XQRect box = FrameOf(galley).box;
  const double bands = (double(box.top) - double(box.bottom)) / CommonSize(galley) * 2;
  if (!(bands >= 1) || !std::isfinite(bands)) return 0;
  return int32_t(std::min<double>(bands, kMaxBands));
}

// A profile the galley had before, in the page's memory, to be used again
// rather than cutting a new one.
struct SpareProfile {
  void* entries = nullptr;
  int32_t count = 0;
};

int ComputeInto(XQGalley* galley, XQVisual* object, const Poly& region, float offset, SpareProfile* spare,
                int side = 0);

}  // namespace

int xqPageComputeGalleyRunaround(XQGalley* galley, XQVisual* object, const XQRect& region, float offset) {
  return ComputeInto(galley, object, PolyOfRect(region), offset, nullptr);
}

namespace {

int ComputeInto(XQGalley* galley, XQVisual* object, const Poly& region, float offset, SpareProfile* spare, int side) {
  XQPage* page = PageOf(galley);
  if (!galley || !page) return 0;
  const Frame frame = FrameOf(galley);
  const XQRect box = frame.box;
  const double height = double(box.top) - double(box.bottom);
  int32_t n = BandCount(galley);
  if (n == 0) {
    galley->runaroundProfile = nullptr;
    galley->runaroundCount = 0;
    return 0;
  }
  auto* entries = static_cast<XQRunaroundEntry*>(galley->runaroundProfile);
  if (!entries || galley->runaroundCount <= 0) {
    if (spare && spare->entries && spare->count == n) {
      entries = static_cast<XQRunaroundEntry*>(spare->entries);
      spare->entries = nullptr;
    } else {
      entries = static_cast<XQRunaroundEntry*>(
          xqChainAlloc(xqPageGetObjectChain(page), sizeof(XQRunaroundEntry) * size_t(n), __FILE__, __LINE__));
    }
    if (!entries) return yzvErrorGet() ? yzvErrorGet() : 4;
    std::memset(static_cast<void*>(entries), 0, sizeof(XQRunaroundEntry) * size_t(n));
    galley->runaroundProfile = entries;
    galley->runaroundCount = n;
    galley->runaroundWidth = 0;  // measured across the frame as it stands
  } else if (galley->runaroundCount < n) {
    YZV_REPORT(1, "Profile too small for galley");
    return 1;
  } else {
    n = galley->runaroundCount;
  }
  // The object's outline, enlarged, in the galley's frame.
  const Poly outline = ToFrame(frame, Inflate(region, offset));
  const double angle = frame.AngleDegrees();
  // The clips over the object cut its scanlines further.
  const std::vector<const XQVisual*> clips = ClipsOf(object);
  for (int32_t i = 0; i < n; ++i) {
    XQRunaroundEntry& e = entries[i];
    e.t = double(i) / double(n);
    const double y = double(box.bottom) + e.t * height;
    double m = 0, l = 0;
    if (!ScanCut(outline, y, &m, &l)) continue;  // the scanline misses the object
    bool cut = false;
    for (const XQVisual* clip : clips) {
      XQPoint a{}, b{};
      if (!xqPathScanIntersect(&a, &b, clip, frame.ToPage(XQPoint{box.left, float(y)}), float(angle), 0)) {
        cut = true;  // the clip misses the line: nothing of the object shows there
        break;
      }
      const XQPoint fa = frame.ToFrame(a), fb = frame.ToFrame(b);
      m = std::max(m, double(std::min(fa.x, fb.x)));
      l = std::min(l, double(std::max(fa.x, fb.x)));
    }
    if (cut || m > l) continue;
    double from = 0, to = 0;
    if (!Side(box.left, box.right, m, l, &from, &to, side)) continue;
    const double left = from - box.left, right = double(box.right) - to;
    if (left > e.leftInset) e.leftInset = left;
    if (right > e.rightInset) e.rightInset = right;
    if (left > 0 || right > 0) {
      e.owner = object;
      e.ownerBox = object ? object->bbox : XQRect{};
    }
  }
  return 0;
}

// Whether outline b lies inside outline a to within the margin, seen in
// a's own frame (for turned objects their boxes say little).
bool OutlineInside(const Poly& b, const Poly& a, float within) {
  const Frame f = FrameOfQuad(a.p, BoxOf(a.p, 4));
  const Poly up = ToFrame(f, b);
  return Inside(BoxOf(up.p, 4), f.box, within);
}

struct Candidate {
  XQVisual* v;
  XQRect box;
  Poly outline;  // its quad when turned, else its box
};

// The page's run-around candidates for the galley: its images, then the
// other galleys, meeting its box and not excluded; one lying inside an
// earlier one changes nothing.
// `pictures_only`: the page's pictures, not the other galleys.
// The page's pictures in drawing order, among as many objects as a walk
// of the page reads: one walk for all galleys of a pass, where each
// galley walked the page again.
std::vector<XQVisual*> PagePictures(XQPage* page) {
  std::vector<XQVisual*> out;
  int walked = 0;
  for (XQVisual* v = xqPageFirstVisual(page); v && walked < kMaxWalk; v = xqVisNextInOrder(v), ++walked) {
    if (v->type == XQ_VIS_IMAGE || v->type == XQ_VIS_INLINE_IMAGE) out.push_back(v);
  }
  return out;
}

std::vector<Candidate> RunaroundCandidates(XQPage* page, XQGalley* galley, bool pictures_only = false,
                                           const std::vector<XQVisual*>* pictures = nullptr) {
  const XQRect box = galley->group.header.bbox;
  std::vector<Candidate> out;
  auto take = [&](XQVisual* v, const XQRect& b) {
    // A page of more objects beside one galley is no layout to run around:
    // the rest are left out rather than compared with every other.
    if (out.size() >= kMaxCandidates) return;
    const Poly outline = PolyOfVisual(v);
    for (const Candidate& c : out) {
      if (Meets(b, c.box) && OutlineInside(outline, c.outline, 0.1f)) return;
    }
    out.push_back({v, b, outline});
  };
  const std::vector<XQVisual*> walked_now = pictures ? std::vector<XQVisual*>{} : PagePictures(page);
  for (XQVisual* v : pictures ? *pictures : walked_now) {
    if (v->hidden || v->ignored || !Meets(v->bbox, box) || DictNumber(v, "Runaround", 1) == 0) continue;
    take(v, v->bbox);
  }
  if (auto* list = pictures_only ? nullptr : xqPageGalleyList(page)) {
    for (XQVisual* gv : *list) {
      XQGalley* other = xqTLGalleyOf(gv);
      if (!other || other == galley || other->removed || !Meets(gv->bbox, box)) continue;
      if (KeyNumber(page, gv, "Runaround", 1) == 0) continue;  // "Galley excluded from runaround"
      take(gv, gv->bbox);
    }
  }
  return out;
}

thread_local int64_t g_visited = 0;

}  // namespace

bool xqGalleyMeetsRunaroundObject(XQGalley* galley) {
  XQPage* page = galley ? PageOf(galley) : nullptr;
  return page && !RunaroundCandidates(page, galley).empty();
}

namespace {

// Whether a box lies inside a galley's frame (its turned quad for a
// turned galley).
bool InsideGalley(const XQRect& b, const XQGalley* g) {
  const Frame f = FrameOf(g);
  if (!f.turned) return Inside(b, f.box, 0);
  const Poly corners = ToFrame(f, PolyOfRect(b));
  return Inside(BoxOf(corners.p, 4), f.box, 0.01f);
}

// For each galley, the first filled path drawn inside its frame that no
// other galley holds: the shape its text is set on. Found in one walk of
// the page for all galleys, since every galley's every candidate asks.
using ShapeMap = std::map<const XQGalley*, XQVisual*>;
ShapeMap ShapesBehind(XQPage* page) {
  ShapeMap shapes;
  auto* list = xqPageGalleyList(page);
  if (!list || list->empty()) return shapes;
  int walked = 0;
  for (XQVisual* v = xqPageFirstVisual(page); v && walked < kMaxWalk; v = xqVisNextInOrder(v), ++walked) {
    ++g_visited;
    if (!Filled(v)) continue;
    const XQGalley* holder = nullptr;
    bool shared = false;
    for (size_t i = 0; i < list->size() && !shared; ++i) {
      const XQGalley* g = xqTLGalleyOf((*list)[i]);
      if (!g || g->removed || !InsideGalley(v->bbox, g)) continue;
      if (!holder) holder = g;
      else shared = g != holder;
    }
    if (holder && !shared) shapes.emplace(holder, v);  // the first one drawn is kept
  }
  return shapes;
}

// A galley's lines as its frame sees them, measured once for every object
// a computation asks about, in the order of their middle heights: an
// object is asked only about the lines its outline spans.
class GalleyLines {
 public:
  explicit GalleyLines(XQGalley* galley) : frame_(FrameOf(galley)) {
    int walked = 0;
    for (XQTextLine* l = galley->firstLine; l && l->galley == &galley->group.header && walked < kMaxWalk;
         l = l->next, ++walked) {
      XQRect r{};
      if (!LineExtent(frame_, l, &r)) continue;
      const double mid = (double(r.top) + r.bottom) / 2;
      (std::isfinite(mid) ? sorted_ : unsorted_).push_back(Line{mid, r, !xqTLEndsPara(l)});
    }
    std::sort(sorted_.begin(), sorted_.end(), [](const Line& a, const Line& b) { return a.mid < b.mid; });
  }

  // Whether the outline (page space) cuts a line at its middle height, seen
  // in the galley's frame: across more than a point of the line's width
  // when by_a_point, else meeting it at all.
  bool Crosses(const Poly& outline, bool by_a_point) const {
    const Poly up = ToFrame(frame_, outline);
    auto cuts = [&](const Line& line) {
      double m = 0, ml = 0;
      if (!ScanCut(up, line.mid, &m, &ml)) return false;
      const XQRect& r = line.extent;
      if (by_a_point) return std::min(ml, double(r.right)) - std::max(m, double(r.left)) > 1;
      return !(double(r.right) < m || double(r.left) > ml);
    };
    if (std::any_of(unsorted_.begin(), unsorted_.end(), cuts)) return true;
    bool finite = true;
    double lo = up.p[0].y, hi = up.p[0].y;
    for (const XQPoint& p : up.p) {
      finite = finite && std::isfinite(p.y);
      lo = std::min(lo, double(p.y));
      hi = std::max(hi, double(p.y));
    }
    // A scanline outside the outline's heights misses it.
    auto it = sorted_.begin(), end = sorted_.end();
    if (finite) {
      it = std::lower_bound(sorted_.begin(), sorted_.end(), lo, [](const Line& a, double y) { return a.mid < y; });
      end = std::upper_bound(it, sorted_.end(), hi, [](double y, const Line& a) { return y < a.mid; });
    }
    return std::any_of(it, end, cuts);
  }

  // Whether the middle height of a line its paragraph runs on past lies
  // within the outline's heights (page space, seen in the galley's frame):
  // text was set short beside the object. A label alone on its line
  // beside a picture says nothing of how text would go round it.
  bool Beside(const Poly& outline) const {
    const Poly up = ToFrame(frame_, outline);
    double lo = up.p[0].y, hi = up.p[0].y;
    for (const XQPoint& p : up.p) {
      if (!std::isfinite(p.y)) return false;
      lo = std::min(lo, double(p.y));
      hi = std::max(hi, double(p.y));
    }
    for (auto it = std::lower_bound(sorted_.begin(), sorted_.end(), lo,
                                    [](const Line& a, double y) { return a.mid < y; });
         it != sorted_.end() && it->mid <= hi; ++it) {
      if (it->runsOn) return true;
    }
    return false;
  }

  // The side of the outline the lines beside it stand on: -1 left of it,
  // 1 right of it, 0 both or neither.
  int SideOf(const Poly& outline) const {
    const Poly up = ToFrame(frame_, outline);
    const XQRect b = BoxOf(up.p, 4);
    int left = 0, right = 0;
    for (const Line& line : sorted_) {
      if (line.mid < b.bottom || line.mid > b.top) continue;
      if (line.extent.right <= b.left) ++left;
      else if (line.extent.left >= b.right) ++right;
    }
    return left > 0 && right == 0 ? -1 : right > 0 && left == 0 ? 1 : 0;
  }

 private:
  struct Line {
    double mid;  // the line's middle height
    XQRect extent;
    bool runsOn;  // its paragraph goes on past it
  };
  Frame frame_;
  std::vector<Line> sorted_;
  std::vector<Line> unsorted_;  // no finite middle height
};

// Whether the object's outline (in page space) lies across a line of the
// galley's text by more than a point. Text set over an object as the file
// has it is not beside it: the object is the ground the lines stand on (a
// frame or picture behind them), and a profile from it would leave those
// lines only the insets they happen to start at. Null lines: none asked.
bool LiesAcrossLines(const GalleyLines* lines, const Poly& outline) {
  return lines && lines->Crosses(outline, true);
}

// Adds a galley candidate's text: its whole text box when its first line
// meeting the galley overlaps it vertically, else each such line.
// Lines are measured in the candidate's own frame (their quads when it is
// turned) and compared with the galley in the galley's frame.
// `lines`: the galley's, on a page as loaded (null after an edit).
int AddGalleyText(XQGalley* galley, XQGalley* candidate, float offset, SpareProfile* spare, const GalleyLines* lines) {
  const Frame own = FrameOf(galley), theirs = FrameOf(candidate);
  const XQRect box = own.box;
  // A line of the candidate as an outline in page space, and its box in the
  // galley's frame.
  auto outline_of = [&](const XQRect& r) {
    Poly q = PolyOfRect(r);
    for (XQPoint& p : q.p) p = theirs.ToPage(p);
    return q;
  };
  auto in_own = [&](const Poly& q) {
    const Poly f = ToFrame(own, q);
    return BoxOf(f.p, 4);
  };
  XQRect text{};
  bool any = false, first_overlaps = false, first_seen = false;
  int walked = 0;
  for (XQTextLine* l = candidate->firstLine; l && l->galley == &candidate->group.header && walked < kMaxWalk;
       l = l->next, ++walked) {
    XQRect r{};
    if (!LineExtent(theirs, l, &r)) continue;
    text = any ? XQRect{std::max(text.top, r.top), std::min(text.left, r.left), std::min(text.bottom, r.bottom),
                        std::max(text.right, r.right)}
               : r;
    any = true;
    const XQRect mine = in_own(outline_of(r));
    if (!first_seen && Meets(mine, box)) {
      first_seen = true;
      first_overlaps = OverlapsVertically(mine, box);
    }
  }
  if (!any || !first_seen) return 0;
  if (first_overlaps) {
    const Poly whole = outline_of(text);
    if (LiesAcrossLines(lines, whole)) return 0;
    return ComputeInto(galley, &candidate->group.header, whole, offset, spare);
  }
  walked = 0;
  for (XQTextLine* l = candidate->firstLine; l && l->galley == &candidate->group.header && walked < kMaxWalk;
       l = l->next, ++walked) {
    XQRect r{};
    if (!LineExtent(theirs, l, &r)) continue;
    const Poly q = outline_of(r);
    const XQRect mine = in_own(q);
    if (!Meets(mine, box) || !OverlapsVertically(mine, box)) continue;
    if (l->count <= 1 && xqTLEndsPara(l)) continue;
    if (LiesAcrossLines(lines, q)) continue;
    if (const int status = ComputeInto(galley, &candidate->group.header, q, offset, spare)) return status;
  }
  return 0;
}

// More than a tenth of the galley's area lies on the page.
bool MostlyOnPage(XQGalley* galley, XQPage* page) {
  const XQRect box = galley->group.header.bbox, crop = xqPageGetCropBox(page);
  const float w = std::min(box.right, crop.right) - std::max(box.left, crop.left);
  const float h = std::min(box.top, crop.top) - std::max(box.bottom, crop.bottom);
  const float area = (box.right - box.left) * (box.top - box.bottom);
  return w > 0 && h > 0 && w * h > 0.1f * area;
}

// Whether the page is as loaded: offsets are lowered to the free gap and
// the lines keep their places only then.
bool Unedited(XQPage* page) { return xqPageModified(page).empty() && xqPageDeletedElements(page).empty(); }

float LimitedOffset(XQGalley* galley, XQVisual* object, float gap);
// xqGalleyApplyProfile; with `beside` (boxes in the galley's frame), only a
// line whose middle height lies within one of them loses its break.
// `met`: the same boxes with the gap the lines keep round them; a line
// whose middle lies within one (the last one shortened under a picture's
// foot) loses its break too.
int ApplyProfile(XQGalley* galley, const std::vector<XQRect>* beside, const std::vector<XQRect>* met = nullptr);

// What a computation changes beyond the breaks its undo edit takes: the
// objects' offsets lowered to the free gap and the lines to be laid out
// again wait until every galley of it has succeeded, and each galley's
// frame before reflow and profile are kept to be put back if one fails.
class PassChanges {
 public:
  // The galley's state before the computation changes it.
  void Keep(XQGalley* g) {
    Kept k{g, {}, g->runaroundProfile, g->runaroundCount, g->runaroundWidth, {}};
    std::memcpy(k.quad, g->quadBeforeReflow, sizeof(k.quad));
    if (xqGalleyHasProfile(g)) {
      const auto* e = static_cast<const XQRunaroundEntry*>(g->runaroundProfile);
      k.entries.assign(e, e + g->runaroundCount);
    }
    kept_.push_back(std::move(k));
  }
  // The object's offset as the computation has it so far.
  double Offset(XQPage* page, XQVisual* v, double fallback) const {
    const auto at = index_.find(v);
    return at != index_.end() ? offsets_[at->second].second : KeyNumber(page, v, "Offset", fallback);
  }
  void LowerOffset(XQVisual* v, float value) {
    const auto [at, fresh] = index_.emplace(v, offsets_.size());
    if (fresh) {
      offsets_.emplace_back(v, value);
    } else {
      offsets_[at->second].second = value;
    }
  }
  // The galley's lines are laid out again (`edited`: as after an edit).
  void Relay(XQGalley* g, bool edited) { relay_.emplace_back(g, edited); }

  // The computation succeeded: the offsets are written, in the order they
  // were first lowered, and the lines marked.
  void Apply(XQPage* page) {
    for (const auto& [v, value] : offsets_) SetKeyNumber(page, v, "Offset", value);
    for (const auto& [g, edited] : relay_) {
      int walked = 0;
      for (XQTextLine* l = g->firstLine; l && l->galley == &g->group.header && walked < kMaxWalk;
           l = l->next, ++walked) {
        l->changed = 1;
        if (edited) l->edited = 1;
      }
    }
  }
  // It failed: each galley takes back its frame before reflow and the
  // profile it had, entries and all (a new profile reuses the old memory).
  void PutBack() {
    for (auto k = kept_.rbegin(); k != kept_.rend(); ++k) {
      XQGalley* g = k->galley;
      std::memcpy(g->quadBeforeReflow, k->quad, sizeof(k->quad));
      g->runaroundProfile = k->profile;
      g->runaroundCount = k->count;
      g->runaroundWidth = k->width;
      if (!k->entries.empty()) std::memcpy(k->profile, k->entries.data(), sizeof(XQRunaroundEntry) * k->entries.size());
    }
  }

 private:
  struct Kept {
    XQGalley* galley;
    XQPoint quad[4];
    void* profile;
    int32_t count;
    float width;
    std::vector<XQRunaroundEntry> entries;
  };
  std::vector<Kept> kept_;
  std::vector<std::pair<XQVisual*, float>> offsets_;
  std::map<const XQVisual*, size_t> index_;
  std::vector<std::pair<XQGalley*, bool>> relay_;
};

// `pictures_only`: only the pictures beside the galley's lines as read
// (the page stands as loaded) shape it.
int ComputeRunaround(XQGalley* galley, float min_gap, const ShapeMap& shapes, bool unedited, PassChanges* changes,
                     bool pictures_only = false, const std::vector<XQVisual*>* page_pictures = nullptr) {
  XQPage* page = PageOf(galley);
  if (!page || (pictures_only && !unedited)) return 0;
  changes->Keep(galley);
  // A galley mostly off the page has nothing of it to run around, and
  // keeps no profile from where it was.
  if (!MostlyOnPage(galley, page)) {
    if (xqGalleyHasProfile(galley)) {
      galley->runaroundProfile = nullptr;  // in the page's object memory
      galley->runaroundCount = 0;
      changes->Relay(galley, false);
    }
    return 0;
  }
  std::memcpy(galley->quadBeforeReflow, galley->group.header.quad, sizeof(galley->quadBeforeReflow));
  // The profile lives as long as the page, so the one it had is used again
  // for the new one: computing again costs no more memory.
  SpareProfile spare{galley->runaroundProfile, galley->runaroundCount};
  galley->runaroundProfile = nullptr;
  galley->runaroundCount = 0;
  const std::vector<Candidate> candidates = RunaroundCandidates(page, galley, pictures_only, page_pictures);
  // The text's usual size, read over all its letters: only when something
  // stands to be run around.
  const float unit = candidates.empty() ? 1.0f : CommonSize(galley);
  // On a page as loaded, objects the text lies across are passed over: the
  // lines are measured once for all of them.
  std::optional<GalleyLines> lines;
  if (unedited && !candidates.empty()) lines.emplace(galley);
  const GalleyLines* across = lines ? &*lines : nullptr;
  std::vector<XQRect> pictures;  // those taken, upright in the galley's frame
  std::vector<XQRect> pictures_met;  // and with the gap their lines keep round them
  for (Candidate c : candidates) {
      const float offset = float(changes->Offset(page, c.v, unit));
    if (IsGalleyGroup(c.v)) {
      XQGalley* other = xqTLGalleyOf(c.v);
      const auto behind = shapes.find(other);
      if (behind != shapes.end()) {
        XQVisual* shape = behind->second;
        // The text wraps the shape drawn behind the galley, not its frame.
        c = Candidate{shape, shape->bbox, PolyOfVisual(shape)};
      } else if (const int status = AddGalleyText(galley, other, offset, &spare, across)) {
        return status;
      }
    }
    // An image or a filled object (a galley counts as one) runs around by
    // its whole box, unless it is smaller than two square font sizes.
    if (2 * double(unit) * unit > Area(c.outline)) continue;
    // On a page as loaded, an object the galley's text lies across is
    // none it runs around.
    if (LiesAcrossLines(across, c.outline)) continue;
    // A picture between paragraphs, beside none of the lines, shapes no
    // line as read: nothing says how text would wrap round it.
    if (pictures_only && !(across && across->Beside(c.outline))) continue;
    // A box's frame may reach well past its text: the lines read beside a
    // picture say which side of it text goes.
    const int side = pictures_only ? across->SideOf(c.outline) : 0;
    const Poly region = pictures_only ? PictureAsMet(c.outline, offset, 0.4f * unit) : c.outline;
    if (const int status = ComputeInto(galley, c.v, region, pictures_only ? 0 : offset, &spare, side)) return status;
    if (pictures_only) {
      const Poly up = ToFrame(FrameOf(galley), c.outline);
      pictures.push_back(BoxOf(up.p, 4));
      const Poly met = ToFrame(FrameOf(galley), region);
      const XQRect kept = BoxOf(met.p, 4), own = pictures.back();
      pictures_met.push_back(XQRect{std::max(kept.top, own.top), std::min(kept.left, own.left),
                                    std::min(kept.bottom, own.bottom), std::max(kept.right, own.right)});
    }
    if (unedited) {
      const float limit = LimitedOffset(galley, c.v, min_gap);
      if (limit != min_gap) changes->LowerOffset(c.v, std::max(0.0f, limit));
    }
  }
  // On a page not yet edited, the lines keep the places they have.
  if (unedited && xqGalleyHasProfile(galley)) {
    // Only the lines standing beside a picture were broken short by it: a
    // heading just above one keeps its end.
    if (const int status =
            ApplyProfile(galley, pictures_only ? &pictures : nullptr, pictures_only ? &pictures_met : nullptr)) {
      return status;
    }
  }
  // On a page as loaded the lines stand inside their intervals already:
  // converting it writes none of them again. After an edit every line is
  // laid out again inside its interval.
  if (!unedited) changes->Relay(galley, true);
  return 0;
}

}  // namespace

int xqGalleyComputeRunaround(XQGalley* galley, float min_gap) {
  XQPage* page = PageOf(galley);
  if (!page || !xqGetDoRunaround()) return 0;
  PassChanges changes;
  const int status = ComputeRunaround(galley, min_gap, ShapesBehind(page), Unedited(page), &changes);
  if (status) {
    changes.PutBack();
  } else {
    changes.Apply(page);
  }
  return status;
}

int64_t xqRunaroundObjectsVisited() { return g_visited; }

float xqRunaroundLimitOffset(XQGalley* galley, XQVisual* object, float gap) {
  const float result = LimitedOffset(galley, object, gap);
  if (result != gap) SetKeyNumber(PageOf(galley), object, "Offset", std::max(0.0f, result));
  return result;
}

namespace {

// The free gap xqRunaroundLimitOffset lowers the offset to, with nothing
// written.
float LimitedOffset(XQGalley* galley, XQVisual* object, float gap) {
  XQPage* page = PageOf(galley);
  if (!page || !object || !std::isfinite(gap)) return gap;
  void* kept_profile = galley->runaroundProfile;
  const int32_t kept_count = galley->runaroundCount;
  // The trial profile is scratch, not page memory: this runs once per
  // candidate of every computation.
  std::vector<XQRunaroundEntry> scratch(size_t(BandCount(galley)));
  galley->runaroundProfile = scratch.empty() ? nullptr : scratch.data();
  galley->runaroundCount = int32_t(scratch.size());
  const Frame frame = FrameOf(galley);
  const Poly outline = PolyOfVisual(object);
  // The object's left and right edges in the galley's frame.
  const Poly up = ToFrame(frame, outline);
  const XQRect region = BoxOf(up.p, 4);
  float result = gap;
  if (ComputeInto(galley, object, outline, 0, nullptr) == 0 && xqGalleyHasProfile(galley)) {
    int walked = 0;
    for (XQTextLine* l = galley->firstLine; l && l->galley == &galley->group.header && walked < kMaxWalk;
         l = l->next, ++walked) {
      float left = 0, right = 0;
      XQRect r{};
      if (!LineExtent(frame, l, &r) || !xqTLRunaroundInterval(l, nullptr, nullptr, &left, &right)) continue;
      if (left > 0) {
        const float d = frame.ToFrame(xqTLCharStart(l->chars[0])).x - region.right;
        if (d > -1 && d < result) result = d;
      }
      if (right > 0) {
        const float d = region.left - r.right;
        if (d >= 0 && d < result) result = d;
      }
    }
  }
  galley->runaroundProfile = kept_profile;
  galley->runaroundCount = kept_count;
  return result;
}

}  // namespace

int xqGalleyFitToRunaround(XQGalley* galley, float offset) {
  (void)offset;  // narrowing a galley beside run-around objects is not done
  XQPage* page = PageOf(galley);
  if (!page || !xqGetDoRunaround()) return 0;
  // Only a galley mostly on the page (more than a tenth of its area).
  if (!MostlyOnPage(galley, page)) return 0;
  SDF::Obj* dict = xqTLGalleyGetDict(galley);
  if (!dict || !xqDictFind(dict, "GalleyColumn")) return 0;
  bool empty = true;
  for (const XQPoint& p : galley->quadBeforeReflow) empty = empty && p.x == 0 && p.y == 0;
  if (!empty) {
    std::memcpy(galley->group.header.quad, galley->quadBeforeReflow, sizeof(galley->quadBeforeReflow));
    XQRect b{galley->quadBeforeReflow[0].y, galley->quadBeforeReflow[0].x, galley->quadBeforeReflow[0].y,
             galley->quadBeforeReflow[0].x};
    for (const XQPoint& p : galley->quadBeforeReflow) {
      b = XQRect{std::max(b.top, p.y), std::min(b.left, p.x), std::min(b.bottom, p.y), std::max(b.right, p.x)};
    }
    galley->group.header.bbox = b;
  }
  return 1;
}

int xqPageMarkRunaround(XQPage* page) {
  auto* list = page ? xqPageGalleyList(page) : nullptr;
  if (!list) return 0;
  for (XQVisual* gv : *list) {
    XQGalley* g = xqTLGalleyOf(gv);
    if (!g || g->removed || !g->firstLine) continue;
    SetKeyNumber(page, gv, "Runaround", 1);
    std::optional<GalleyLines> lines;  // measured for the first image met
    int walked = 0;
    for (XQVisual* v = xqPageFirstVisual(page); v && walked < kMaxWalk; v = xqVisNextInOrder(v), ++walked) {
      if ((v->type != XQ_VIS_IMAGE && v->type != XQ_VIS_INLINE_IMAGE) || !Meets(v->bbox, gv->bbox)) continue;
      // An image across a line of the galley's text is part of it, not
      // beside it.
      if (!lines) lines.emplace(g);
      SetKeyNumber(page, v, "Runaround", lines->Crosses(PolyOfVisual(v), false) ? 0 : 1);
    }
  }
  return 0;
}

int xqGalleyProfileFollowObjects(XQGalley* galley) {
  XQPage* page = PageOf(galley);
  if (!page || !xqGalleyHasProfile(galley) || xqGetDoRunaround() || galley->removed) return 0;
  auto* entries = static_cast<XQRunaroundEntry*>(galley->runaroundProfile);
  const int32_t n = galley->runaroundCount;
  // The pictures the profile was made from, in the order first met, each
  // with the side its text kept to: right of it where it took only from
  // the left, left of it where it took only from the right.
  struct Owner {
    XQVisual* v;
    bool left = false, right = false;
  };
  std::vector<Owner> owners;
  bool moved = false;
  auto same = [](const XQRect& a, const XQRect& b) {
    return std::fabs(a.top - b.top) < 0.01f && std::fabs(a.left - b.left) < 0.01f &&
           std::fabs(a.bottom - b.bottom) < 0.01f && std::fabs(a.right - b.right) < 0.01f;
  };
  try {
    for (int32_t i = 0; i < n; ++i) {
      const XQRunaroundEntry& e = entries[i];
      if (!e.owner) continue;
      if (!same(e.owner->bbox, e.ownerBox) || e.owner->hidden) moved = true;
      auto at = std::find_if(owners.begin(), owners.end(), [&](const Owner& o) { return o.v == e.owner; });
      if (at == owners.end()) {
        owners.push_back(Owner{e.owner});
        at = owners.end() - 1;
      }
      if (e.leftInset > 0 && !(e.rightInset > 0)) at->left = true;
      if (e.rightInset > 0 && !(e.leftInset > 0)) at->right = true;
    }
  } catch (const std::bad_alloc&) {
    yzvErrorClear();
    return 0;
  }
  // Only pictures: a galley's own frame or text shapes no profile here.
  for (const Owner& o : owners) {
    if (o.v->type != XQ_VIS_IMAGE && o.v->type != XQ_VIS_INLINE_IMAGE) return 0;
  }
  if (!moved) return 0;
  // Each line's interval under the profile as it stood.
  struct Was {
    XQTextLine* line;
    float x0, x1, left, right;
  };
  std::vector<Was> was;
  try {
    int walked = 0;
    for (XQTextLine* l = galley->firstLine; l && l->galley == &galley->group.header && walked < kMaxWalk;
         l = l->next, ++walked) {
      Was w{l, 0, 0, 0, 0};
      if (l->count > 0 && xqTLRunaroundInterval(l, &w.x0, &w.x1, &w.left, &w.right)) was.push_back(w);
    }
  } catch (const std::bad_alloc&) {
    yzvErrorClear();
    return 0;
  }
  for (int32_t i = 0; i < n; ++i) {
    entries[i].leftInset = entries[i].rightInset = 0;
    entries[i].owner = nullptr;
    entries[i].ownerBox = XQRect{};
  }
  galley->runaroundWidth = 0;  // measured across the frame as it stands
  const float unit = CommonSize(galley);
  for (const Owner& o : owners) {
    if (o.v->hidden) continue;
    const float offset = float(KeyNumber(page, o.v, "Offset", unit));
    // Text kept to one side of it keeps to that side where it stands now.
    const int side = o.left && !o.right ? 1 : o.right && !o.left ? -1 : 0;
    const Poly region = PictureAsMet(PolyOfVisual(o.v), offset, 0.4f * unit);
    if (const int status = ComputeInto(galley, o.v, region, 0, nullptr, side)) {
      yzvErrorClear();
      (void)status;
      break;
    }
  }
  // A line whose measure the old room set takes the room the new profile
  // leaves it: its frame's side where no picture stands beside it now.
  XQDisplayRect frame{};
  if (!xqTLGalleyPageRect(galley, &frame)) return 1;
  for (const Was& w : was) {
    XQTextLine* l = w.line;
    float x0 = 0, x1 = 0, left = 0, right = 0;
    const bool now = xqTLRunaroundInterval(l, &x0, &x1, &left, &right) != 0;
    const float end = l->endX, start = l->startX;
    if (w.right > 0 && l->endX > 0 && l->endX <= w.x1 + 1.5f) l->endX = now && right > 0 ? x1 : frame.right;
    if (w.left > 0 && l->startX >= w.x0 - 1.5f) l->startX = now && left > 0 ? x0 : frame.left;
    // Laid out again at its next reflow, even where its breaks would stand.
    if (l->endX != end || l->startX != start) l->limitsMoved = 1;
  }
  return 1;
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
  const XQRect box = FrameOf(galley).box;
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
  // Measured across the frame before the box was scaled with its text: the
  // insets scale with it, as its lines did.
  const double width = double(box.right) - double(box.left);
  if (galley->runaroundWidth > 0 && width > 0 && std::isfinite(galley->runaroundWidth)) {
    const double k = width / double(galley->runaroundWidth);
    left *= k;
    right *= k;
  }
  if (left_inset) *left_inset = float(left);
  if (right_inset) *right_inset = float(right);
  if (x0) *x0 = float(box.left + left);
  if (x1) *x1 = float(box.right - right);
  return 1;
}

int xqTLRunaroundInterval(XQTextLine* line, float* x0, float* x1, float* left_inset, float* right_inset) {
  XQGalley* g = line ? xqTLGalleyOfLine(line) : nullptr;
  XQRect r{};
  if (!g || !LineExtent(FrameOf(g), line, &r)) return 0;
  return xqTLRunaroundIntervalAt(g, r.bottom, r.top, x0, x1, left_inset, right_inset);
}

int xqTLRunaroundIntervalEnds(XQTextLine* line, XQPoint* from, XQPoint* to) {
  XQGalley* g = line ? xqTLGalleyOfLine(line) : nullptr;
  if (!g) return 0;
  const Frame frame = FrameOf(g);
  XQRect r{};
  float x0 = 0, x1 = 0;
  if (!LineExtent(frame, line, &r) || !xqTLRunaroundIntervalAt(g, r.bottom, r.top, &x0, &x1, nullptr, nullptr)) return 0;
  if (from) *from = frame.ToPage(XQPoint{x0, r.bottom});
  if (to) *to = frame.ToPage(XQPoint{x1, r.bottom});
  return 1;
}

bool xqGalleyIsTurned(const XQGalley* galley) { return galley && FrameOf(galley).turned; }

bool xqGalleyTurnFrame(const XQGalley* galley, XQPoint* origin, double* angle) {
  if (!galley) return false;
  const Frame f = FrameOf(galley);
  if (!f.turned) return false;
  if (origin) *origin = f.origin;
  if (angle) *angle = std::atan2(f.s, f.c);
  return true;
}

int xqTLComputeRunaround(XQTextLine* line, float baseline) {
  // With run-around off, a galley may still hold the profile of the
  // pictures its lines were read wrapping round.
  if (!line || xqPageGetQuadrant(line->page) != 0) return 0;
  if (!xqGetDoRunaround() && !xqGalleyHasProfile(xqTLGalleyOfLine(line))) return 0;
  // Lines keep display-space limits, which a turned galley's frame is not.
  if (xqGalleyIsTurned(xqTLGalleyOfLine(line))) return 0;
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
    xqTLLineSetOwnLimits(line, 0);
    return 0;
  }
  if (x0 >= x1) return 0;
  line->startX = x0;
  line->endX = x1;
  if (x1 - x0 < 5) return 0;
  xqTLLineSetOwnLimits(line, 1);
  return 1;
}

namespace {

// Whether the line's text ends a sentence: its last printing character,
// past closing quotes and brackets, is a full stop, question or exclamation
// mark or a colon.
bool EndsSentence(const XQTextLine* l) {
  for (int i = l->count - 1; i >= 0; --i) {
    const XQTextVisual* c = l->chars[i];
    if (xqTLIsControlChar(c) || xqTLIsSpaceChar(c)) continue;
    const uint32_t u = xqTLCharCode(c);
    switch (u) {
      case ')': case ']': case '"': case '\'': case 0x2019: case 0x201D: case 0xBB:
        continue;  // closing marks: look before them
      case '.': case '!': case '?': case ':': case 0x2026: case 0x3002: case 0xFF01: case 0xFF1F:
        return true;
      default:
        return false;
    }
  }
  return false;
}

// Whether line l ends in a letter that would run into the next line's
// first: not in a space, a hyphen or a control.
bool RunsIntoNextLine(const XQTextLine* l) {
  if (l->count == 0) return false;
  const XQTextVisual* c = l->chars[l->count - 1];
  if (!c || xqTLIsControlChar(c) || xqTLIsSpaceChar(c)) return false;
  const uint32_t u = xqTLCharCode(c);
  return u != ' ' && u != '-' && u != 0xAD && u != 0x2010 && u != kXQCharSyntheticSpace;
}

}  // namespace

int xqGalleyApplyProfile(XQGalley* galley) { return ApplyProfile(galley, nullptr); }

namespace {

int ApplyProfile(XQGalley* galley, const std::vector<XQRect>* beside, const std::vector<XQRect>* met) {
  if (!xqGalleyHasProfile(galley) || !galley->firstLine) return 0;
  const Frame frame = FrameOf(galley);
  const XQRect box = frame.box;
  const double height = double(box.top) - double(box.bottom);
  if (!(height > 0)) return 0;
  auto* entries = static_cast<XQRunaroundEntry*>(galley->runaroundProfile);
  const int32_t n = galley->runaroundCount;
  const double band = 1.0 / double(n);
  // The insets as the objects set them, before the lines lower them.
  const std::vector<XQRunaroundEntry> kept = beside ? std::vector<XQRunaroundEntry>(entries, entries + n)
                                                    : std::vector<XQRunaroundEntry>{};
  // The bands beside each line give way to the line, so that text already
  // set keeps its place.
  int walked = 0;
  for (XQTextLine* l = galley->firstLine; l && l->galley == &galley->group.header && walked < kMaxWalk;
       l = l->next, ++walked) {
    XQRect r{};
    if (!LineExtent(frame, l, &r) || r.top < box.bottom || r.bottom > box.top) continue;
    const double w = std::clamp((double(r.bottom) - box.bottom) / height - band, 0.0, 1.0);
    const double o = std::clamp((double(r.top) - box.bottom) / height + band, 0.0, 1.0);
    const double left = std::max(0.0, std::trunc(double(r.left) - box.left));
    const double right = std::max(0.0, std::trunc(double(box.right) - r.right));
    for (int32_t i = std::max<int32_t>(0, int32_t(double(n) * w)); i < n && entries[i].t <= o; ++i) {
      if (entries[i].t < w) continue;
      entries[i].leftInset = std::min(entries[i].leftInset, left);
      entries[i].rightInset = std::min(entries[i].rightInset, right);
    }
  }
  // A line read just past a picture lowers only the gap kept round it:
  // the bands across the picture itself still keep text off it.
  if (beside) {
    for (int32_t i = 0; i < n; ++i) {
      XQRunaroundEntry& e = entries[i];
      const double y = double(box.bottom) + double(i) / double(n) * height;
      for (const XQRect& b : *beside) {
        if (y < b.bottom || y > b.top) continue;
        if (kept[size_t(i)].rightInset > 0) {
          e.rightInset = std::max(e.rightInset, std::min(kept[size_t(i)].rightInset, double(box.right) - b.left));
        }
        if (kept[size_t(i)].leftInset > 0) {
          e.leftInset = std::max(e.leftInset, std::min(kept[size_t(i)].leftInset, double(b.right) - box.left));
        }
      }
    }
  }
  // A break beside a run-around object that ends no sentence goes, so that
  // the sentence flows on around the object. The paragraph after it keeps
  // its own settings.
  // One edit for every break: the chain is captured once, and a failure
  // part-way puts back the breaks already gone.
  XQUndoEdit edit(xqPageGetDoc(galley->firstLine->page), "delete");
  edit.MarkTextEdit();
  bool captured = false;
  walked = 0;
  for (XQTextLine* l = galley->firstLine; l && l->galley == &galley->group.header && walked < kMaxWalk;
       l = l->next, ++walked) {
    if (l->count == 0 || !(xqTLEndsPara(l) || xqTLEndsBreak(l))) continue;
    float x0 = 0, x1 = 0;
    if (!xqTLRunaroundInterval(l, &x0, &x1, nullptr, nullptr) || x1 == 0 || EndsSentence(l)) continue;
    if (beside) {
      // A paragraph's end stays: only the breaks the lines were read with,
      // each where a line ran short of the picture, give way.
      if (!xqTLEndsBreak(l)) continue;
      XQRect r{};
      if (!LineExtent(frame, l, &r)) continue;
      const float mid = (r.top + r.bottom) / 2;
      const std::vector<XQRect>& shortened = met ? *met : *beside;
      if (std::none_of(shortened.begin(), shortened.end(),
                       [&](const XQRect& b) { return mid >= b.bottom && mid <= b.top; })) {
        continue;
      }
    }
    XQTextVisual* carrier = nullptr;
    SDF::Obj* following = nullptr;
    if (xqTLEndsPara(l)) {
      XQTextLine* next = l->next;
      while (next && next->count == 0 && next->galley == l->galley) next = next->next;
      if (!next || next->galley != l->galley) continue;  // the galley's last paragraph end stays
      following = xqTLParaGetDict(next, &carrier);
    }
    if (!captured && !edit.CaptureChain(l)) return 4;
    captured = true;
    // Lines read wrapping round a picture print as the file has them: the
    // break they lose is no glyph, and a save leaves their text as it is.
    XQTextLine* after = l->next && l->next->galley == l->galley ? l->next : nullptr;
    const bool stood = beside && xqTLStandsAsRead(l);
    const bool after_stood = beside && after && xqTLStandsAsRead(after);
    if (const int status = xqTLDeleteChar(l, l->count - 1)) return status;
    if (carrier && following) carrier->header.dict = following;
    // The break parted the line's last word from the next line's first; now
    // that the text runs on, a space does, as it does at the end of every
    // line read running on: a search reads "growth and the", not "andthe".
    if (RunsIntoNextLine(l)) {
      if (const int status = xqTLAppendControlToBoxed(l, kXQCharSyntheticSpace)) return status;
    }
    for (XQTextLine* t : {stood ? l : nullptr, after_stood ? after : nullptr}) {
      if (!t) continue;
      t->edited = 0;
      t->reflowLast = 0;
      xqTLTakeAsRead(t);
    }
  }
  edit.Commit();
  return 0;
}

int ApplyRunaround(XQPage* page, float min_gap, bool as_read, bool pictures_only) {
  auto* list = page ? xqPageGalleyList(page) : nullptr;
  if (!list) return 0;
  const bool on = xqGetDoRunaround() != 0 || pictures_only;
  const ShapeMap shapes = on && !pictures_only ? ShapesBehind(page) : ShapeMap{};
  // Taken before any galley is applied: the breaks one galley gives up are
  // no edit of the page that should keep the next from its profile.
  const bool unedited = as_read || Unedited(page);
  if (on) {
    const std::vector<XQVisual*> pictures = PagePictures(page);
    // The pass is whole or not at all: the galleys' breaks go in one edit,
    // and a galley that fails puts back what the galleys before it gave up
    // (the edit), their profiles and frames before reflow (kept as the pass
    // found them); the offsets and line marks wait for the whole pass.
    int status = 0;
    PassChanges changes;
    {
      XQUndoEdit edit(xqPageGetDoc(page), "delete");
      edit.MarkTextEdit();
      for (XQVisual* v : *list) {
        XQGalley* g = xqTLGalleyOf(v);
        if (!g || g->removed || !g->firstLine) continue;
        if ((status = ComputeRunaround(g, min_gap, shapes, unedited, &changes, pictures_only, &pictures))) break;
      }
      if (!status) edit.Commit();
    }
    if (status) {
      changes.PutBack();
      return status;
    }
    changes.Apply(page);
  }
  for (XQVisual* v : *list) {
    XQGalley* g = xqTLGalleyOf(v);
    if (!g || g->removed || !g->firstLine || !xqGalleyHasProfile(g)) continue;
    int walked = 0;
    for (XQTextLine* l = g->firstLine; l && l->galley == &g->group.header && walked < kMaxWalk; ++walked) {
      // One paragraph: its lines with a left inset only, and the least of
      // those insets.
      XQTextLine* first = l;
      int left_only = 0;
      float least = 0;
      for (; l && l->galley == &g->group.header && walked < kMaxWalk; l = l->next, ++walked) {
        float left = 0, right = 0;
        if (xqTLRunaroundInterval(l, nullptr, nullptr, &left, &right) && left > 0 && right == 0) {
          least = left_only == 0 ? left : std::min(least, left);
          ++left_only;
        }
        if (xqTLEndsPara(l)) {
          l = l->next;
          break;
        }
      }
      // The indent goes only where the profile alone sets every such line
      // as far in (to within the unit bands are lowered by): an indent
      // beyond it, as a list item's hang past its label, is the
      // paragraph's own.
      SDF::Obj* style = xqTLParaGetDict(first, nullptr);
      SDF::Obj* indent = style && xqObjIsKind(style, 1) ? xqDictFind(style, "StartIndent") : nullptr;
      if (left_only > 1 && indent && xqObjIsKind(indent, 5) && xqObjGetDouble(indent) > 0 &&
          least >= xqObjGetDouble(indent) - 1) {
        try {
          xqDictPutNumber(style, "StartIndent", 0);
          xqTLComputeTextAlign(first);
        } catch (const Common::Exception&) {
          // A dictionary the file holds that takes no new value: the
          // paragraph keeps its indent, which the profile only repeats.
          yzvErrorClear();
        }
      }
    }
  }
  return 0;
}

}  // namespace

int xqPageApplyRunaround(XQPage* page, float min_gap, bool as_read) {
  return ApplyRunaround(page, min_gap, as_read, false);
}

int xqPageApplyPictureRunaround(XQPage* page, float min_gap) {
  if (xqGetDoRunaround()) return 0;
  return ApplyRunaround(page, min_gap, true, true);
}

int xqGalleyApplyPictureRunaround(XQGalley* galley, float min_gap) {
  XQPage* page = PageOf(galley);
  if (!page || xqGetDoRunaround() || galley->removed) return 0;
  PassChanges changes;
  int status = 0;
  {
    XQUndoEdit edit(xqPageGetDoc(page), "delete");
    edit.MarkTextEdit();
    status = ComputeRunaround(galley, min_gap, ShapeMap{}, true, &changes, true);
    if (!status) edit.Commit();
  }
  if (status) {
    changes.PutBack();
  } else {
    changes.Apply(page);
  }
  return status;
}

XQVisual* xqGalleyProfileOutline(XQGalley* galley, XQPage* page) {
  if (!page || !xqGalleyHasProfile(galley)) return nullptr;
  const auto* entries = static_cast<const XQRunaroundEntry*>(galley->runaroundProfile);
  const int32_t n = galley->runaroundCount;
  const Frame frame = FrameOf(galley);
  const XQRect box = frame.box;
  const double height = double(box.top) - double(box.bottom);
  std::vector<uint8_t> ops;
  std::vector<XQPoint> points;
  auto at = [&](int32_t i, bool right) {
    const float y = float(double(box.bottom) + entries[i].t * height);
    return frame.ToPage(right ? XQPoint{float(double(box.right) - entries[i].rightInset), y}
                              : XQPoint{float(double(box.left) + entries[i].leftInset), y});
  };
  // Up the right side, back down the left, closed at the first point.
  for (int32_t i = 0; i < n; ++i) {
    ops.push_back(i == 0 ? kXQPathMove : kXQPathLine);
    points.push_back(at(i, true));
  }
  for (int32_t i = n - 1; i >= 0; --i) {
    ops.push_back(kXQPathLine);
    points.push_back(at(i, false));
  }
  ops.push_back(kXQPathLine);
  points.push_back(points.front());
  yzvChain* pool = xqPageGetObjectChain(page);
  auto* path = reinterpret_cast<XQPathVisual*>(xqVisCreate(pool, XQ_VIS_PATH, 0));
  if (!path) return nullptr;
  path->paintOp = 5;
  path->opCount = int32_t(ops.size());
  path->pointCount = int32_t(points.size());
  path->ops = static_cast<uint8_t*>(xqChainCopy(pool, ops.data(), ops.size()));
  path->points = static_cast<XQPoint*>(xqChainCopy(pool, points.data(), points.size() * sizeof(XQPoint)));
  if (!path->ops || !path->points) return nullptr;
  XQRect b{points[0].y, points[0].x, points[0].y, points[0].x};
  for (const XQPoint& p : points) {
    b = XQRect{std::max(b.top, p.y), std::min(b.left, p.x), std::min(b.bottom, p.y), std::max(b.right, p.x)};
  }
  path->header.bbox = b;
  path->header.quad[0] = XQPoint{b.left, b.bottom};
  path->header.quad[1] = XQPoint{b.left, b.top};
  path->header.quad[2] = XQPoint{b.right, b.top};
  path->header.quad[3] = XQPoint{b.right, b.bottom};
  return &path->header;
}

int xqPageSplitIndentParas(XQPage* page) {
  auto* list = page ? xqPageGalleyList(page) : nullptr;
  if (!list) return 0;
  for (XQVisual* v : *list) {
    XQGalley* g = xqTLGalleyOf(v);
    if (!g || g->removed || !g->firstLine) continue;
    if (const int status = xqTLComputeIndentParaBreaks(g->firstLine)) return status;
  }
  return 0;
}

}  // namespace kyv::Qestra

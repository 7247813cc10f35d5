#include "Qestra/xqd/xqcharstyle.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "Qestra/global/CharClass.h"
#include "Qestra/global/SurrogatePair.h"
#include "Qestra/xqd/xqcolourarray.h"
#include "Qestra/xqd/xqfont.h"
#include "Qestra/xqd/xqobj-tovalis.h"
#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqtext.h"
#include "Qestra/xqd/xqtlbold.h"
#include "Qestra/xqd/xqtlchar-inl.h"
#include "Qestra/xqd/xqtldecorate.h"
#include "Qestra/xqd/xqtlparafix.h"
#include "Qestra/xqd/xqtline.h"
#include "Qestra/xqd/xqtlselect.h"
#include "Qestra/xqd/xqvisual.h"

namespace kyv::Qestra {
namespace {

float Tenths(float v) { return std::trunc(v * 10) / 10; }

std::u16string UnicodeOf(const XQTextVisual* c) {
  ichar* u = xqTextUnicodeWide(&c->header);
  std::u16string out = u ? std::u16string(u) : std::u16string();
  std::free(u);
  return out;
}

bool HasSurrogate(const std::u16string& text) {
  return std::any_of(text.begin(), text.end(), [](char16_t u) { return yzvIsSurrogate(u); });
}

struct PageLink {
  XQRect rect;
  std::string uri;
  SDF::Obj* annot = nullptr;
};

std::atomic<int64_t> link_reads{0};

// A URI link annotation's URI string, or null for any other annotation.
SDF::Obj* LinkUri(SDF::Obj* a) {
  if (!a || !xqObjIsKind(a, 1)) return nullptr;
  SDF::Obj* subtype = xqDictFind(a, "Subtype");
  if (!subtype || !xqObjIsKind(subtype, 2) || std::strcmp(xqObjGetName(subtype), "Link") != 0) return nullptr;
  SDF::Obj* action = xqDictFind(a, "A");
  SDF::Obj* uri = action && xqObjIsKind(action, 1) ? xqDictFind(action, "URI") : nullptr;
  return uri && xqObjIsKind(uri, 3) ? uri : nullptr;
}

std::string UriText(SDF::Obj* uri) {
  return std::string(reinterpret_cast<const char*>(xqObjGetStringBytes(uri, nullptr)), size_t(xqObjSize(uri)));
}

// The page's URI links, read once per computation.
std::vector<PageLink> PageLinks(XQPage* page) {
  std::vector<PageLink> out;
  SDF::Obj* annots = page ? xqPageGetAttr(page, "Annots") : nullptr;
  if (annots) annots = xqObjDirect(annots);
  if (!annots || !xqObjIsKind(annots, 7)) return out;
  const int n = std::min(xqObjSize(annots), 10000);
  link_reads.fetch_add(n, std::memory_order_relaxed);
  for (int i = 0; i < n; ++i) {
    SDF::Obj* a = xqArrayGet(annots, i);
    a = a ? xqObjDirect(a) : nullptr;
    SDF::Obj* uri = LinkUri(a);
    SDF::Obj* rect = uri ? xqDictFind(a, "Rect") : nullptr;
    if (!rect || !xqObjIsKind(rect, 7) || xqObjSize(rect) < 4) continue;
    float v[4];
    bool ok = true;
    for (int k = 0; k < 4; ++k) {
      SDF::Obj* e = xqArrayGet(rect, k);
      ok = ok && e && xqObjIsKind(e, 5);
      v[k] = ok ? float(xqObjGetDouble(e)) : 0;
    }
    if (!ok) continue;
    out.push_back({XQRect{std::max(v[1], v[3]), std::min(v[0], v[2]), std::min(v[1], v[3]), std::max(v[0], v[2])},
                   UriText(uri), a});
  }
  return out;
}

// The share of `box` (of area `area`) that `link` covers; 0 when they do
// not meet, 1 for an empty box they touch.
float CoveredPart(const XQRect& box, float area, const XQRect& link) {
  const float w = std::min(box.right, link.right) - std::max(box.left, link.left);
  const float h = std::min(box.top, link.top) - std::max(box.bottom, link.bottom);
  if (w <= 0 || h <= 0) return 0;
  return area > 0 ? w * h / area : 1;
}

// Of the links offered, the one covering the most of the box, more than
// half of it; the first offered of those that cover as much.
class CoverPick {
 public:
  explicit CoverPick(const XQRect& box) : box_(box), area_((box.right - box.left) * (box.top - box.bottom)) {}
  void Offer(const PageLink& l) {
    const float part = CoveredPart(box_, area_, l.rect);
    if (part > 0.5f && part > best_part_) {
      best_ = &l;
      best_part_ = part;
    }
  }
  const PageLink* Best() const { return best_; }

 private:
  const XQRect& box_;
  float area_;
  const PageLink* best_ = nullptr;
  float best_part_ = 0;
};

// The link covering more than half of the box, or null.
const PageLink* CoveringLink(const std::vector<PageLink>& links, const XQRect& box) {
  CoverPick pick(box);
  for (const PageLink& l : links) pick.Offer(l);
  return pick.Best();
}

// The links by band of height: a character meets only the links of the
// bands it spans, so a page of many links costs each character a few.
struct LinkIndex {
  static constexpr float kBand = 16;
  static constexpr double kMaxBands = 64;
  std::vector<PageLink> links;
  std::unordered_map<int64_t, std::vector<int>> bands;
  std::vector<int> wide;  // spanning many bands, or not finite: always met
  mutable std::vector<int> scratch;

  explicit LinkIndex(std::vector<PageLink> all) : links(std::move(all)) {
    for (int i = 0; i < int(links.size()); ++i) {
      int64_t lo = 0, hi = 0;
      if (!Bands(links[i].rect, &lo, &hi)) {
        wide.push_back(i);
        continue;
      }
      for (int64_t b = lo; b <= hi; ++b) bands[b].push_back(i);
    }
  }

  static bool Bands(const XQRect& r, int64_t* lo, int64_t* hi) {
    const double b = std::floor(double(r.bottom) / kBand), t = std::floor(double(r.top) / kBand);
    if (!std::isfinite(b) || !std::isfinite(t) || t < b || t - b > kMaxBands || std::fabs(b) > 1e9 ||
        std::fabs(t) > 1e9) {
      return false;
    }
    *lo = int64_t(b);
    *hi = int64_t(t);
    return true;
  }

  // The link covering more than half of the box, as over every link in
  // the page's order.
  const PageLink* Covering(const XQRect& box) const {
    int64_t lo = 0, hi = 0;
    if (!Bands(box, &lo, &hi)) return CoveringLink(links, box);
    scratch.assign(wide.begin(), wide.end());
    for (int64_t b = lo; b <= hi; ++b) {
      auto it = bands.find(b);
      if (it != bands.end()) scratch.insert(scratch.end(), it->second.begin(), it->second.end());
    }
    if (scratch.empty()) return nullptr;
    std::sort(scratch.begin(), scratch.end());
    scratch.erase(std::unique(scratch.begin(), scratch.end()), scratch.end());
    CoverPick pick(box);
    for (int i : scratch) pick.Offer(links[size_t(i)]);
    return pick.Best();
  }
};

// The rise to one decimal, as Tenths, a float's hair below a tenth
// counted as the tenth: a run set 3.3 above its line measures 3.2999.
float RiseTenths(float v) { return std::trunc(v * 10 + (v < 0 ? -1e-3f : 1e-3f)) / 10; }

// A printing character's glyph start in display space, when its baseline
// runs level there: only then is its height the line's baseline apart.
bool LevelStart(const XQTextLine* l, const XQTextVisual* c, XQDisplayPoint* start) {
  const XQDisplayPoint a = xqPageToDisplay(l->page, xqTLCharStart(c));
  const XQDisplayPoint b = xqPageToDisplay(l->page, xqTLCharEnd(c));
  if (!std::isfinite(a.x) || !std::isfinite(a.y) || !std::isfinite(b.x) || !std::isfinite(b.y)) return false;
  if (std::fabs(b.y - a.y) > 0.01f * std::fabs(b.x - a.x) + 1e-3f) return false;
  *start = a;
  return true;
}

// Whether the glyph's own upright points down the display.
bool UpsideDown(const XQTextLine* l, const XQTextVisual* c) {
  const XQPoint a{c->matrix[4], c->matrix[5]};
  const XQDisplayPoint p = xqPageToDisplay(l->page, a);
  const XQDisplayPoint q = xqPageToDisplay(l->page, XQPoint{a.x + c->matrix[2], a.y + c->matrix[3]});
  return std::isfinite(p.y) && std::isfinite(q.y) && q.y < p.y;
}

bool Printing(const XQTextVisual* c) { return c->font && !tlchar::IsControl(c) && !tlchar::IsSpace(c); }

// Where a line's own text stands: the largest size that sets a fair share
// of its length (each printing character counted by its size: a quarter
// of what the size setting the most sets), and the height most of those
// start at (display space). Not the line's recorded baseline, which is its
// first character's: a footnote's text starts with its raised number. Nor
// its largest text's alone: a number set a point larger beside a line of
// text is no baseline of it, while a superscript of more letters than the
// text it stands on is no body text.
struct LineBody {
  bool known = false;
  float baseline = 0;
  float size = 0;
  // A line turned off the display's level (a quarter, or at a slant) is
  // measured up its glyphs' own upright (ux, uy), its heights along it.
  bool turned = false;
  float ux = 0, uy = 0;
};

// Groups `values` within the tolerance (the first of a group stands for
// it), each weighing itself (by_value) or 1, and gives the largest value
// of a group weighing at least `share` of the heaviest (1: the heaviest,
// the larger of two as heavy). A list of ever other values groups its
// first few, enough to tell the usual one.
float Usual(const std::vector<float>& values, float tolerance, bool by_value, float share) {
  constexpr size_t kGroups = 64;
  std::vector<std::pair<float, float>> groups;
  for (float v : values) {
    const float weight = by_value ? v : 1.0f;
    auto it = std::find_if(groups.begin(), groups.end(),
                           [&](const std::pair<float, float>& g) { return std::fabs(g.first - v) <= tolerance; });
    if (it != groups.end()) {
      it->second += weight;
    } else if (groups.size() < kGroups) {
      groups.emplace_back(v, weight);
    }
  }
  float heaviest = 0;
  for (const auto& g : groups) heaviest = std::max(heaviest, g.second);
  float best = 0;
  bool found = false;
  for (const auto& g : groups) {
    if (g.second >= share * heaviest && (!found || g.first > best)) {
      best = g.first;
      found = true;
    }
  }
  return best;
}

// A printing character's glyph start as a height up the turned line's
// upright, when its own upright is the line's.
bool UprightStart(const XQTextVisual* c, const LineBody& body, float* height) {
  const float up = std::hypot(c->matrix[2], c->matrix[3]);
  if (!(up > 1e-6f) || !std::isfinite(up)) return false;
  const float ux = c->matrix[2] / up, uy = c->matrix[3] / up;
  if (!(ux * body.ux + uy * body.uy > 0.9999f)) return false;
  const XQPoint a = xqTLCharStart(c);
  const float h = a.x * body.ux + a.y * body.uy;
  if (!std::isfinite(h)) return false;
  *height = h;
  return true;
}

// With `turned`, a line that runs level nowhere in display space takes its
// heights up its first glyph's upright: a note turned a quarter has its
// raised number's rise, as an upright one has.
LineBody BodyOf(const XQTextLine* l, bool turned = false) {
  LineBody body;
  if (!l || l->count <= 0 || xqTLLineIsVertical(l)) return body;
  std::vector<float> sizes;
  for (int i = 0; i < l->count; ++i) {
    const XQTextVisual* c = l->chars[i];
    if (c && Printing(c) && std::isfinite(xqTLCharShownSize(c))) sizes.push_back(xqTLCharShownSize(c));
  }
  const float size = Usual(sizes, 0.25f, true, 0.25f);
  if (!(size > 0.0005f)) return body;
  std::vector<float> heights;
  for (int i = 0; i < l->count; ++i) {
    const XQTextVisual* c = l->chars[i];
    XQDisplayPoint at{};
    if (c && Printing(c) && std::fabs(xqTLCharShownSize(c) - size) <= 0.25f && LevelStart(l, c, &at)) {
      heights.push_back(at.y);
    }
  }
  if (heights.empty() && turned) {
    for (int i = 0; i < l->count; ++i) {
      const XQTextVisual* c = l->chars[i];
      if (!c || !Printing(c) || !(std::fabs(xqTLCharShownSize(c) - size) <= 0.25f)) continue;
      if (!body.turned) {
        const float up = std::hypot(c->matrix[2], c->matrix[3]);
        if (!(up > 1e-6f) || !std::isfinite(up)) break;
        body.turned = true;
        body.ux = c->matrix[2] / up;
        body.uy = c->matrix[3] / up;
      }
      float h = 0;
      if (UprightStart(c, body, &h)) heights.push_back(h);
    }
  }
  if (heights.empty()) return LineBody{};
  body.known = true;
  body.baseline = Usual(heights, 0.1f, false, 1.0f);
  body.size = size;
  return body;
}

// The character's rise in points: how far its baseline stands above (or
// below) its line's. A run set higher or lower by a matrix of its own at a
// smaller size (a superscript, a footnote mark, a subscript) has one as
// much as a run raised by the text rise; text on the line's baseline, or
// beside it by a hair, has none. Where the line gives no level baseline,
// the text rise alone counts.
float RiseOf(const XQTextVisual* c, const XQTextLine* l, const LineBody& body) {
  const float unit = xqTLCharShownSize(c);
  const bool text_rise = std::fabs(c->rise) > 0.0005f;
  const float own = text_rise && std::isfinite(c->rise * unit) ? c->rise * unit : 0.0f;
  float height = 0;
  if (!body.known) return own;
  if (body.turned) {
    if (!UprightStart(c, body, &height)) return own;
  } else {
    XQDisplayPoint at{};
    if (!LevelStart(l, c, &at)) return own;
    height = at.y;
  }
  float offset = height - body.baseline;
  // Heights are read up the display; a glyph drawn upside down (text
  // mirrored top to bottom) stands raised where it reads lower there. The
  // rise is the glyph's own, which a text rise set again raises it by.
  if (!body.turned && UpsideDown(l, c)) offset = -offset;
  const float tolerance = std::max(0.3f, 0.06f * body.size);
  const bool smaller = unit <= 0.9f * body.size;
  if (std::fabs(offset) > tolerance && std::fabs(offset) <= 1000 && (smaller || text_rise)) return offset;
  return 0;
}

// A horizontal scale in whole percent. A file's "Tz" may be any number:
// beyond a million percent either way it is held there, where it still
// differs from every usual scale; one that is no number counts as 100.
int32_t WholePercent(float scale) {
  if (std::isnan(scale)) return 100;
  return int32_t(std::clamp(scale + 0.5f, -1e6f, 1e6f));
}

// A blank that is one: read as a space and drawn from a space code. A
// symbol font's box or mark may read as a blank while it prints.
bool PlainBlank(const XQTextVisual* c, const std::u16string& text) {
  if (text.empty() || !yzvIsSpaceChar(text[0]) || xqTLIsRawGlyph(c)) return false;
  if ((c->flags & kXQTextUnicode) || !c->string || !c->font) return true;
  for (int32_t k = 0; k < c->string->length; ++k) {
    const XQChar& g = c->string->chars[k];
    if (xqTextIsGapChar(g)) continue;
    return g.ch == 0x20 && xqFontCodeToUnicode(c->font, g.code) == 0x20;
  }
  return true;
}

// Characters' links noted before an edit moved them, by character.
using PinnedLinks = std::unordered_map<const XQTextVisual*, std::string>;

XQCharStyle Candidate(const XQTextVisual* c, float rise, const LinkIndex& links, const PinnedLinks* pinned) {
  XQCharStyle s{};
  s.hScale = WholePercent(c->hScale);
  // The size shown, which the import hands back to the size setter: the
  // font size alone is 1 for text written with "1 Tf" and a scaled matrix.
  s.size = Tenths(xqTLCharShownSize(c));
  s.rise = RiseTenths(rise);
  const bool stroke_only = (c->render & 0x07) == 1;
  s.colour = stroke_only ? xqTextColourGet(&c->stroke) : xqTextColourGet(&c->fill);
  s.font = c->font;
  s.underline = uint8_t(xqTLCharDecorationOn(c, 0) ? 1 : 0);
  s.strike = uint8_t(xqTLCharDecorationOn(c, 1) ? 1 : 0);
  s.decoration = s.underline || s.strike ? c->decoration : nullptr;
  s.surrogate = HasSurrogate(UnicodeOf(c)) ? 1 : 0;
  const auto pin = pinned ? pinned->find(c) : PinnedLinks::const_iterator{};
  if (pinned && pin != pinned->end()) {
    std::strncpy(s.link, pin->second.c_str(), sizeof s.link - 1);
  } else if (const PageLink* l = links.Covering(c->header.bbox)) {
    std::strncpy(s.link, l->uri.c_str(), sizeof s.link - 1);
  }
  s.bold = c->syntheticBold;
  s.boldOffset = c->syntheticBold == kXQBoldTwin ? int8_t(c->auxByteB) : int8_t(0);
  s.render = uint8_t(c->render & 0x07);
  s.lineWidth = xqCharStyleStrokes(s) && std::isfinite(c->lineWidth) ? c->lineWidth : 0.0f;
  s.stroke = xqCharStyleStrokes(s) ? xqTextColourGet(&c->stroke) : nullptr;
  s.shadow = c->shadow;
  return s;
}

}  // namespace

int xqCharStyleEqual(const XQCharStyle* a, const XQCharStyle* b, bool space) {
  if (!a || !b) return 0;
  if (std::fabs(a->rise - b->rise) > 0.01f || a->underline != b->underline || a->strike != b->strike) return 0;
  if (std::abs(int64_t(a->hScale) - b->hScale) > 10 || std::fabs(a->size - b->size) > 0.5f) return 0;
  if (a->surrogate != b->surrogate || std::strcmp(a->link, b->link) != 0) return 0;
  if (space) return 1;
  if (a->font != b->font || a->bold != b->bold || std::abs(a->boldOffset - b->boldOffset) > 1) return 0;
  if (a->render != b->render || std::fabs(a->lineWidth - b->lineWidth) > 0.05f) return 0;
  if (a->shadow != b->shadow) {
    if (!a->shadow || !b->shadow) return 0;
    const XQColour* x = xqTextColourGet(&a->shadow->fill);
    const XQColour* y = xqTextColourGet(&b->shadow->fill);
    if (std::fabs(a->shadow->along - b->shadow->along) > 1 || std::fabs(a->shadow->across - b->shadow->across) > 1 ||
        !x || !y || xqColourDiffers(x, y)) {
      return 0;
    }
  }
  if (!a->colour || !b->colour) return a->colour == b->colour ? 1 : 0;
  return xqColourDiffers(a->colour, b->colour) ? 0 : 1;
}

struct XQPageLinkCache {
  std::vector<std::pair<XQPage*, std::unique_ptr<LinkIndex>>> pages;
  PinnedLinks pinned;
  // Links whose rectangles no longer tell their characters: only the
  // characters pinned to them carry them.
  std::unordered_set<const SDF::Obj*> pinnedOnly;
  const LinkIndex& For(XQPage* page) {
    for (auto& [p, index] : pages) {
      if (p == page) return *index;
    }
    std::vector<PageLink> links = PageLinks(page);
    if (!pinnedOnly.empty()) {
      links.erase(std::remove_if(links.begin(), links.end(),
                                 [&](const PageLink& l) { return pinnedOnly.count(l.annot) != 0; }),
                  links.end());
    }
    pages.emplace_back(page, std::make_unique<LinkIndex>(std::move(links)));
    return *pages.back().second;
  }
};

XQPageLinkCache* xqPageLinkCacheNew() { return new (std::nothrow) XQPageLinkCache; }

void xqPageLinkCacheFree(XQPageLinkCache* cache) { delete cache; }

void xqPageLinkCachePin(XQPageLinkCache* cache, const XQTextVisual* c, SDF::Obj* annot) {
  if (!cache || !c) return;
  SDF::Obj* uri = LinkUri(annot ? xqObjDirect(annot) : nullptr);
  cache->pinned[c] = uri ? UriText(uri) : std::string();
}

void xqPageLinkCachePinnedOnly(XQPageLinkCache* cache, SDF::Obj* annot) {
  if (!cache || !annot) return;
  cache->pinnedOnly.insert(xqObjDirect(annot));
  // Read again without it.
  cache->pages.clear();
}

SDF::Obj* xqPageLinkCacheOver(XQPageLinkCache* cache, XQPage* page, const XQTextVisual* c) {
  if (!cache || !page || !c) return nullptr;
  const PageLink* l = cache->For(page).Covering(c->header.bbox);
  return l ? l->annot : nullptr;
}

int64_t xqPageLinkReads() { return link_reads.load(std::memory_order_relaxed); }

float xqTLLineRises(const XQTextLine* line, float* rises) {
  if (!line || !rises) return 0;
  // Level lines only: the size setter moves a mark up the page as shown.
  const LineBody body = BodyOf(line);
  for (int i = 0; i < line->count; ++i) {
    const XQTextVisual* c = line->chars[i];
    rises[i] = c && c->font && !xqTLIsControlChar(c) ? RiseOf(c, line, body) : 0.0f;
  }
  return body.known ? body.size : 0.0f;
}

void xqTLLineRisesIn(const XQTextLine* line, int from, int to, float* rises) {
  if (!line || !rises) return;
  from = std::max(from, 0);
  to = std::min(to, line->count - 1);
  // A character stands off its line only with a text rise of its own or
  // set smaller than the line's usual size, which is no larger than its
  // largest: where none is, the line's body is not read.
  // A size no larger than the largest so far changes nothing: the
  // character's kind is asked only of one that would.
  float largest = 0;
  for (int i = 0; i < line->count; ++i) {
    const XQTextVisual* c = line->chars[i];
    if (!c) continue;
    const float size = xqTLCharShownSize(c);
    if (size > largest && std::isfinite(size) && Printing(c)) largest = size;
  }
  bool may = false;
  for (int i = from; i <= to && !may; ++i) {
    const XQTextVisual* c = line->chars[i];
    if (!c || !c->font || tlchar::IsControl(c)) continue;
    may = std::fabs(c->rise) > 0.0005f || xqTLCharShownSize(c) <= 0.9f * largest;
  }
  if (!may) {
    for (int i = from; i <= to; ++i) rises[i] = 0;
    return;
  }
  const LineBody body = BodyOf(line);
  for (int i = from; i <= to; ++i) {
    const XQTextVisual* c = line->chars[i];
    rises[i] = c && c->font && !tlchar::IsControl(c) ? RiseOf(c, line, body) : 0.0f;
  }
}

XQCharStyle** xqTLComputeCharStyles(XQTextLine* line, XQTextVisual* stop, int* count) {
  return xqTLComputeCharStylesCached(line, stop, count, nullptr);
}

XQCharStyle** xqTLComputeCharStylesCached(XQTextLine* line, XQTextVisual* stop, int* count, XQPageLinkCache* cache,
                                          XQBaseStyle base) {
  if (count) *count = 0;
  if (!line) return nullptr;
  XQTextLine* first = xqTLParaFirstLine(line);
  XQTextLine* last = xqTLParaLastLine(line);
  if (!first) first = line;
  std::vector<XQTextVisual*> chars;
  std::vector<float> rises;
  bool stopped = false;
  for (XQTextLine* l = first; l && !stopped; l = l->next) {
    const LineBody body = BodyOf(l, true);
    for (int i = 0; i < l->count && !stopped; ++i) {
      XQTextVisual* c = l->chars[i];
      if (!c || xqTLIsControlChar(c)) continue;
      chars.push_back(c);
      rises.push_back(RiseOf(c, l, body));
      stopped = c == stop;
    }
    if (l == last) break;
  }
  if (chars.empty()) return nullptr;
  // Every character's text, for the samples.
  std::vector<std::u16string> texts;
  texts.reserve(chars.size());
  for (XQTextVisual* c : chars) texts.push_back(UnicodeOf(c));
  auto* table = static_cast<XQCharStyle**>(std::calloc(chars.size(), sizeof(XQCharStyle*)));
  if (!table) return nullptr;
  std::unique_ptr<LinkIndex> own;
  if (!cache) own = std::make_unique<LinkIndex>(PageLinks(line->page));
  const LinkIndex& links = cache ? cache->For(line->page) : *own;
  const PinnedLinks* pinned = cache && !cache->pinned.empty() ? &cache->pinned : nullptr;
  int n = 0;
  int previous = -1;
  // Styles are numbered from the first printing character's: blanks
  // before it (a bold space the file set ahead of plain words) take it
  // where they can, else text after the unit's last run went back in the
  // blank's look. The body style goes first after (below).
  size_t lead = 0;
  while (lead < chars.size() && PlainBlank(chars[lead], texts[lead])) ++lead;
  auto addStyle = [&](size_t k, const XQCharStyle& candidate) {
    auto* record = static_cast<XQCharStyle*>(std::malloc(sizeof(XQCharStyle)));
    if (!record) return false;
    *record = candidate;
    std::u16string sample;
    for (size_t j = k; j < chars.size() && sample.size() < 29; ++j) sample += texts[j];
    sample.resize(std::min<size_t>(sample.size(), 29));
    std::copy(sample.begin(), sample.end(), record->sample);
    record->sample[sample.size()] = 0;
    table[n++] = record;
    return true;
  };
  if (lead > 0 && lead < chars.size() && (!stop || std::find(chars.begin(), chars.begin() + lead, stop) == chars.begin() + lead)) {
    if (!addStyle(lead, Candidate(chars[lead], rises[lead], links, pinned))) {
      xqCharStylesFree(table, n);
      return nullptr;
    }
  }
  // Blanks the style before them does not take (a blank after an
  // underlined word): they go with the body once it is known.
  std::vector<size_t> loose;
  for (size_t k = 0; k < chars.size(); ++k) {
    XQTextVisual* c = chars[k];
    const XQCharStyle candidate = Candidate(c, rises[k], links, pinned);
    const bool space = !texts[k].empty() && yzvIsSpaceChar(texts[k][0]);
    int index = -1;
    if (previous >= 0 && xqCharStyleEqual(&candidate, table[previous], space)) index = previous;
    if (index < 0 && space) loose.push_back(k);
    for (int s = 0; index < 0 && s < n; ++s) {
      if (xqCharStyleEqual(&candidate, table[s], space)) index = s;
    }
    if (index < 0) {
      if (!addStyle(k, candidate)) {
        xqCharStylesFree(table, n);
        return nullptr;
      }
      index = n - 1;
    }
    c->auxByteA = uint8_t(index);
    previous = index;
    if (c == stop) break;
  }
  // The paragraph's first style is its body's: the one most of its printing
  // characters are set in, the earliest of equals. Text a translation
  // writes outside any run is set in it; taken from a small-capitals or
  // bold lead-in, a whole new paragraph came in at the lead-in's size.
  // A translation exported before numbers its runs from the first style.
  if (base == XQBaseStyle::kFirst) {
    if (count) *count = n;
    return table;
  }
  std::vector<size_t> printing(size_t(n), 0);
  size_t visited = 0;
  for (; visited < chars.size(); ++visited) {
    if (!PlainBlank(chars[visited], texts[visited])) ++printing[chars[visited]->auxByteA];
    if (chars[visited] == stop) break;
  }
  const int body = int(std::max_element(printing.begin(), printing.end()) - printing.begin());
  if (body > 0) {
    std::rotate(table, table + body, table + body + 1);
    for (size_t k = 0; k < chars.size() && k <= visited; ++k) {
      const int index = chars[k]->auxByteA;
      chars[k]->auxByteA = uint8_t(index == body ? 0 : index < body ? index + 1 : index);
    }
  }
  for (size_t k : loose) {
    if (chars[k]->auxByteA == 0) continue;
    const XQCharStyle candidate = Candidate(chars[k], rises[k], links, pinned);
    if (xqCharStyleEqual(&candidate, table[0], true)) chars[k]->auxByteA = 0;
  }
  if (count) *count = n;
  return table;
}

void xqCharStylesFree(XQCharStyle** table, int n) {
  if (!table) return;
  for (int i = 0; i < n; ++i) std::free(table[i]);
  std::free(table);
}

int xqTLCharStyleIndex(const XQTextVisual* c) { return c ? c->auxByteA : 0; }

bool xqTLCharHasSurrogate(const XQTextVisual* c) { return c && HasSurrogate(UnicodeOf(c)); }

int xqSurrogatePage(const ichar* text) {
  for (const ichar* p = text; p && *p; ++p) {
    if (yzvIsSurrogate(*p)) return *p & 0xFF00;
  }
  return 1;
}

std::string xqPageLinkURIOver(XQPage* page, const XQRect& box) {
  const std::vector<PageLink> links = PageLinks(page);
  const PageLink* l = CoveringLink(links, box);
  return l ? l->uri : std::string();
}

}  // namespace kyv::Qestra

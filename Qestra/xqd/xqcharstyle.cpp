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
#include <utility>
#include <vector>

#include "Qestra/global/CharClass.h"
#include "Qestra/xqd/xqcolourarray.h"
#include "Qestra/xqd/xqobj-tovalis.h"
#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqtldecorate.h"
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
  return std::any_of(text.begin(), text.end(), [](char16_t u) { return u >= 0xD800 && u <= 0xDFFF; });
}

struct PageLink {
  XQRect rect;
  std::string uri;
};

std::atomic<int64_t> link_reads{0};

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
    if (!a || !xqObjIsKind(a, 1)) continue;
    SDF::Obj* subtype = xqDictFind(a, "Subtype");
    if (!subtype || !xqObjIsKind(subtype, 2) || std::strcmp(xqObjGetName(subtype), "Link") != 0) continue;
    SDF::Obj* action = xqDictFind(a, "A");
    SDF::Obj* uri = action && xqObjIsKind(action, 1) ? xqDictFind(action, "URI") : nullptr;
    SDF::Obj* rect = xqDictFind(a, "Rect");
    if (!uri || !xqObjIsKind(uri, 3) || !rect || !xqObjIsKind(rect, 7) || xqObjSize(rect) < 4) continue;
    float v[4];
    bool ok = true;
    for (int k = 0; k < 4; ++k) {
      SDF::Obj* e = xqArrayGet(rect, k);
      ok = ok && e && xqObjIsKind(e, 5);
      v[k] = ok ? float(xqObjGetDouble(e)) : 0;
    }
    if (!ok) continue;
    out.push_back({XQRect{std::max(v[1], v[3]), std::min(v[0], v[2]), std::min(v[1], v[3]), std::max(v[0], v[2])},
                   std::string(reinterpret_cast<const char*>(xqObjGetStringBytes(uri, nullptr)), size_t(xqObjSize(uri)))});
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

// The link covering more than half of the box, or null.
const PageLink* CoveringLink(const std::vector<PageLink>& links, const XQRect& box) {
  const float area = (box.right - box.left) * (box.top - box.bottom);
  const PageLink* best = nullptr;
  float best_part = 0;
  for (const PageLink& l : links) {
    const float part = CoveredPart(box, area, l.rect);
    if (part > 0.5f && part > best_part) {
      best = &l;
      best_part = part;
    }
  }
  return best;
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
    const PageLink* best = nullptr;
    float best_part = 0;
    const float area = (box.right - box.left) * (box.top - box.bottom);
    for (int i : scratch) {
      const PageLink& l = links[size_t(i)];
      const float part = CoveredPart(box, area, l.rect);
      if (part > 0.5f && part > best_part) {
        best = &l;
        best_part = part;
      }
    }
    return best;
  }
};

XQCharStyle Candidate(const XQTextVisual* c, const LinkIndex& links) {
  XQCharStyle s{};
  s.hScale = int32_t(c->hScale + 0.5f);
  // The size shown, which the import hands back to the size setter: the
  // font size alone is 1 for text written with "1 Tf" and a scaled matrix.
  s.size = Tenths(xqTLCharShownSize(c));
  s.rise = Tenths(c->rise);
  const bool stroke_only = (c->render & 0x07) == 1;
  s.colour = stroke_only ? xqTextColourGet(&c->stroke) : xqTextColourGet(&c->fill);
  s.font = c->font;
  s.underline = uint8_t(xqTLCharDecorationOn(c, 0) ? 1 : 0);
  s.strike = uint8_t(xqTLCharDecorationOn(c, 1) ? 1 : 0);
  s.decoration = s.underline || s.strike ? c->decoration : nullptr;
  s.surrogate = HasSurrogate(UnicodeOf(c)) ? 1 : 0;
  if (const PageLink* l = links.Covering(c->header.bbox)) {
    std::strncpy(s.link, l->uri.c_str(), sizeof s.link - 1);
  }
  return s;
}

}  // namespace

int xqCharStyleEqual(const XQCharStyle* a, const XQCharStyle* b, bool space) {
  if (!a || !b) return 0;
  if (std::fabs(a->rise - b->rise) > 0.01f || a->underline != b->underline || a->strike != b->strike) return 0;
  if (std::abs(a->hScale - b->hScale) > 10 || std::fabs(a->size - b->size) > 0.5f) return 0;
  if (a->surrogate != b->surrogate || std::strcmp(a->link, b->link) != 0) return 0;
  if (space) return 1;
  if (a->font != b->font) return 0;
  if (!a->colour || !b->colour) return a->colour == b->colour ? 1 : 0;
  return xqColourDiffers(a->colour, b->colour) ? 0 : 1;
}

struct XQPageLinkCache {
  std::vector<std::pair<XQPage*, std::unique_ptr<LinkIndex>>> pages;
  const LinkIndex& For(XQPage* page) {
    for (auto& [p, index] : pages) {
      if (p == page) return *index;
    }
    pages.emplace_back(page, std::make_unique<LinkIndex>(PageLinks(page)));
    return *pages.back().second;
  }
};

XQPageLinkCache* xqPageLinkCacheNew() { return new (std::nothrow) XQPageLinkCache; }

void xqPageLinkCacheFree(XQPageLinkCache* cache) { delete cache; }

int64_t xqPageLinkReads() { return link_reads.load(std::memory_order_relaxed); }

XQCharStyle** xqTLComputeCharStyles(XQTextLine* line, XQTextVisual* stop, int* count) {
  return xqTLComputeCharStylesCached(line, stop, count, nullptr);
}

XQCharStyle** xqTLComputeCharStylesCached(XQTextLine* line, XQTextVisual* stop, int* count, XQPageLinkCache* cache) {
  if (count) *count = 0;
  if (!line) return nullptr;
  XQTextLine* first = xqTLParaFirstLine(line);
  XQTextLine* last = xqTLParaLastLine(line);
  if (!first) first = line;
  std::vector<XQTextVisual*> chars;
  bool stopped = false;
  for (XQTextLine* l = first; l && !stopped; l = l->next) {
    for (int i = 0; i < l->count && !stopped; ++i) {
      XQTextVisual* c = l->chars[i];
      if (!c || xqTLIsControlChar(c)) continue;
      chars.push_back(c);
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
  int n = 0;
  int previous = -1;
  for (size_t k = 0; k < chars.size(); ++k) {
    XQTextVisual* c = chars[k];
    const XQCharStyle candidate = Candidate(c, links);
    const bool space = !texts[k].empty() && yzvIsSpaceChar(texts[k][0]);
    int index = -1;
    if (previous >= 0 && xqCharStyleEqual(&candidate, table[previous], space)) index = previous;
    for (int s = 0; index < 0 && s < n; ++s) {
      if (xqCharStyleEqual(&candidate, table[s], space)) index = s;
    }
    if (index < 0) {
      auto* record = static_cast<XQCharStyle*>(std::malloc(sizeof(XQCharStyle)));
      if (!record) {
        xqCharStylesFree(table, n);
        return nullptr;
      }
      *record = candidate;
      std::u16string sample;
      for (size_t j = k; j < chars.size() && sample.size() < 29; ++j) sample += texts[j];
      sample.resize(std::min<size_t>(sample.size(), 29));
      std::copy(sample.begin(), sample.end(), record->sample);
      record->sample[sample.size()] = 0;
      table[n] = record;
      index = n++;
    }
    c->auxByteA = uint8_t(index);
    previous = index;
    if (c == stop) break;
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
    if (*p >= 0xD800 && *p <= 0xDFFF) return *p & 0xFF00;
  }
  return 1;
}

std::string xqPageLinkURIOver(XQPage* page, const XQRect& box) {
  const std::vector<PageLink> links = PageLinks(page);
  const PageLink* l = CoveringLink(links, box);
  return l ? l->uri : std::string();
}

}  // namespace kyv::Qestra

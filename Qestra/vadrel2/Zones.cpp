/*
 * Keeps a page's list of rectangular zones and tells which zone a paragraph, galley, picture or
 * table belongs to. Synthetic zones wait in a list of their own until pageRealiseSyntheticZones
 * clips them to the page box and appends them to page->zones. The prune functions then drop zones
 * that disagree with the words, paragraphs or pictures, and the assign functions store the number
 * pageZoneFor answers. Removing a zone does not renew numbers already stored, so assignment has to
 * follow pruning. Lists are mostly read from the back, so of zones sharing a number the newest is
 * found first.
 */
#include <algorithm>
#include <cmath>
#include <memory>

#include "Qestra/global/ErrorRecord.h"
#include "Qestra/vadrel2/GalleyPage.h"
#include "Qestra/xqd/xqobj-tovalis.h"
#include "Qestra/xqd/xqthread.h"

namespace kyv::Qestra {
namespace {

// Each side is clamped on its own: two negative sides would otherwise multiply to a positive area.
float Area(const YzvRect& r) { return std::max(0.0f, rectWidth(r)) * std::max(0.0f, rectHeight(r)); }

YzvRect Intersection(const YzvRect& a, const YzvRect& b) {
  // Members run top, left, bottom, right, and y grows upwards, so the lower top and the higher
  // bottom bound the overlap.
  const YzvRect r{std::min(a.top, b.top), std::max(a.left, b.left), std::max(a.bottom, b.bottom),
                  std::min(a.right, b.right)};
  if (r.left >= r.right || r.bottom >= r.top) return YzvRect{};
  return r;
}

// A zone must be at least 1 unit each way and 4 units one way.
bool ZoneSizeAccepted(const YzvRect& r) {
  const float w = rectWidth(r), h = rectHeight(r);
  return !(w < 1 || h < 1 || (w < 4 && h < 4));
}

// Must be read before zoneCounter is raised: a counter of 4 gives number 5. The mask starts the
// numbers again at 1 after 65536, and 0 is never given out.
int32_t NextZoneNumber(const YZVPage* page) { return (page->zoneCounter & 0xFFFF) + 1; }

float CoverPercent(const PageZone& z) { return (z.kind & kZoneFixed) ? 50.0f : 90.0f; }

bool InsideWithin(const YzvRect& inner, const YzvRect& outer, float tolerance) {
  return inner.left >= outer.left - tolerance && inner.right <= outer.right + tolerance &&
         inner.bottom >= outer.bottom - tolerance && inner.top <= outer.top + tolerance;
}

// Takes one zone per number, through pageRemoveZone, so fixed zones and those numbered 0 stay. The
// highest number is found first because the list shrinks during the second loop.
void RemoveAllNumbered(YZVPage* page) {
  int32_t highest = 0;
  for (const PageZone& z : page->zones) highest = std::max(highest, z.number);
  for (int32_t n = 1; n <= highest; ++n) pageRemoveZone(page, n);
}

}  // namespace

int pageAddZone(YZVPage* page, const YzvRect& rect, int32_t number, int32_t kind) {
  // The size is tested before clipping, so a large rectangle that barely touches the page still
  // becomes a zone. A refused one uses up a count all the same.
  if (!ZoneSizeAccepted(rect)) {
    ++page->zoneCounter;
    return yzvErrorClear();
  }
  PageZone z;
  z.rect = Intersection(rect, page->box);
  // A positive number is taken as given, 0 stays 0 for the page's own zone, and a negative one
  // asks for the next free count.
  z.number = number > 0 ? number : (number == 0 ? 0 : NextZoneNumber(page));
  z.kind = kind;
  ++page->zoneCounter;
  page->zones.push_back(z);
  return 0;
}

// Neither size nor page box is checked here; both wait for pageRealiseSyntheticZones.
int32_t pageAddSyntheticZone(YZVPage* page, const YzvRect& rect, int32_t kind) {
  PageZone z;
  z.rect = rect;
  z.number = NextZoneNumber(page);
  z.kind = kind;
  ++page->zoneCounter;
  page->syntheticZones.push_back(z);
  return z.number;
}

int32_t pageAddDeadZone(YZVPage* page, const YzvRect& rect) {
  // Refused only when both sides are short: 3 by 3 gives 0, while 3 by 10 is accepted.
  if (rectWidth(rect) < 4 && rectHeight(rect) < 4) return 0;
  const int32_t number = page->deadZones.empty() ? 1 : page->deadZones.back().number + 1;
  page->deadZones.push_back(DeadZone{number, rect});
  return number;
}

// The synthetic list is left filled, so a second call would append the same zones again.
void pageRealiseSyntheticZones(YZVPage* page) {
  // Newest first, as the synthetic list is kept.
  for (auto it = page->syntheticZones.rbegin(); it != page->syntheticZones.rend(); ++it) {
    ++page->zoneCounter;
    if (!ZoneSizeAccepted(it->rect)) continue;
    PageZone z;
    z.rect = Intersection(it->rect, page->box);
    z.number = it->number;
    z.kind = it->kind | kZoneSynthetic;
    page->zones.push_back(z);
  }
}

// The pointer leads into page->zones; adding or removing a zone can leave it dangling.
PageZone* pageFindZone(YZVPage* page, int32_t number) {
  for (auto it = page->zones.rbegin(); it != page->zones.rend(); ++it) {
    if (it->number == number) return &*it;
  }
  return nullptr;
}

void pageRemoveZone(YZVPage* page, int32_t number) {
  for (auto it = page->zones.rbegin(); it != page->zones.rend(); ++it) {
    if (it->number != number) continue;
    // A reverse iterator's base() lies one element further on, so the next one's base() is the
    // element itself. A fixed zone stays, and the search still ends there without trying an older
    // zone of the same number.
    if (!(it->kind & kZoneFixed)) page->zones.erase(std::next(it).base());
    return;
  }
}

void pageFreeZones(YZVPage* page) { page->zones.clear(); }
void pageFreeSyntheticZones(YZVPage* page) { page->syntheticZones.clear(); }
void pageFreeDeadZones(YZVPage* page) { page->deadZones.clear(); }

bool rectCoveredBy(const YzvRect& rect, const YzvRect& zone, float percent) {
  if (!rectsOverlapStrict(rect, zone)) return false;
  const YzvRect in = Intersection(rect, zone);
  if (rect.left >= zone.left && rect.right <= zone.right) return rectHeight(in) > rectHeight(rect) / 2;
  const float area = Area(rect);
  if (area <= 0) return false;
  return Area(in) > percent / 100.0f * area;
}

// The smallest covering zone wins, and it must be smaller than the page box. With areas 20000 and
// 5000 the second is chosen. A preferred zone beats both whatever its size, and among several
// preferred ones the oldest wins, being visited last. Without a covering zone the answer is the
// newest zone numbered 0, or plain 0.
int32_t pageZoneFor(const YZVPage* page, const YzvRect& rect, PageZone* copy) {
  // A page whose zones are all the page's own (number 0) answers 0 for any
  // rectangle: the word-run passes ask twice for each fragment.
  if (!copy && page &&
      std::all_of(page->zones.begin(), page->zones.end(), [](const PageZone& z) { return z.number == 0; })) {
    return 0;
  }
  const PageZone* choice = nullptr;
  const PageZone* page_zone = nullptr;
  if (page) {
    float best = Area(page->box);
    for (auto it = page->zones.rbegin(); it != page->zones.rend(); ++it) {
      const PageZone& z = *it;
      if (z.number == 0 && !page_zone) page_zone = &z;
      if (!rectsOverlapStrict(z.rect, rect) || !rectCoveredBy(rect, z.rect, CoverPercent(z))) continue;
      const bool preferred = (z.kind & kZonePreferred) != 0;
      const float area = Area(z.rect);
      if ((!choice || !(choice->kind & kZonePreferred) || preferred) && (area < best || preferred)) {
        choice = &z;
        best = area;
      }
    }
  }
  if (!choice) choice = page_zone;
  if (copy) *copy = choice ? *choice : PageZone{};
  return choice ? choice->number : 0;
}

// Only the horizontal sides are compared. For a zone from 100 to 300, a word from 90 to 120 or
// from 290 to 310 straddles it, but one from 90 to 310 sticks out on both sides and does not.
// Returns -1 when nothing is straddled.
int32_t pageStraddledZone(const YZVPage* page, const YzvRect& r) {
  for (auto it = page->zones.rbegin(); it != page->zones.rend(); ++it) {
    const PageZone& z = *it;
    if (!(z.kind & kZoneSynthetic) || (z.kind & (kZoneContainer | kZoneFixed))) continue;
    if (!rectsOverlapStrict(r, z.rect)) continue;
    const bool out_left = r.left < z.rect.left && z.rect.right > r.right;
    const bool out_right = r.left > z.rect.left && r.right > z.rect.right;
    if (out_left || out_right) return z.number;
  }
  return -1;
}

void pageAssignParagraphZones(YZVPage* page) {
  for (ParaInfo* p = page->paragraphs; p; p = p->next) {
    p->item.zone = pageZoneFor(page, p->firstRun ? wordRunChainRect(p->firstRun) : p->item.rect);
  }
}

void pageAssignGalleyZones(YZVPage* page) {
  for (Galley* g : page->info.galleys) g->item.zone = pageZoneFor(page, g->item.rect);
}

void pageAssignPictureZones(YZVPage* page) {
  for (auto& p : page->pictures) p->item.zone = pageZoneFor(page, p->item.rect);
}

void pageAssignTableZones(YZVPage* page) {
  for (auto& t : page->tables) {
    bool any = false;
    for (const TableCell& c : t->cells) {
      // The first cell replaces the old rectangle and the others widen it; a table without cells
      // keeps the one it had.
      t->item.rect = any ? rectUnion(t->item.rect, c.rect) : c.rect;
      any = true;
    }
    t->item.zone = pageZoneFor(page, t->item.rect);
  }
}

void pagePruneStraddledZones(YZVPage* page) {
  int removed = 0;
  // Only a synthetic zone that neither holds others nor stands fixed can be
  // straddled: without one no word need be read.
  const bool any_straddled = std::any_of(page->zones.begin(), page->zones.end(), [](const PageZone& z) {
    return (z.kind & kZoneSynthetic) && !(z.kind & (kZoneContainer | kZoneFixed));
  });
  for (const auto& w : page->words) {
    if (!any_straddled) break;
    // Each turn removes a zone or ends the loop; the bound only guards
    // against zones that share a number.
    for (size_t guard = page->zones.size() + 1; guard > 0; --guard) {
      const int32_t n = pageStraddledZone(page, w->rect);
      if (n <= 0) break;
      const PageZone* z = pageFindZone(page, n);
      // A zone marked to be kept ends the turns for this word, since the search would only return
      // it again.
      if (z && (z->kind & kZoneKeep) && (z->kind & kZoneSynthetic)) break;
      const size_t before = page->zones.size();
      pageRemoveZone(page, n);
      if (page->zones.size() == before) break;
      ++removed;
    }
  }
  // From the 21st removal on, the zones are held to fit the words too badly, and all numbered ones
  // but the fixed are given up.
  if (removed > 20) {
    pageFreeSyntheticZones(page);
    RemoveAllNumbered(page);
  }
  // Zones that cut into a container without holding it go.
  for (bool again = true; again;) {
    again = false;
    for (const PageZone& c : page->zones) {
      if (!(c.kind & (kZoneContainer | kZoneFixed))) continue;
      // Copied, because erasing below would leave c referring to a moved or vanished element. The
      // scan restarts after each erase for the same reason, and ends because every restart has
      // shortened the list.
      const YzvRect container = c.rect;
      const int32_t container_number = c.number;
      for (size_t i = 0; i < page->zones.size(); ++i) {
        const PageZone& z = page->zones[i];
        if (&z == &c || z.number == 0 || (z.kind & (kZoneContainer | kZonePreferred | kZoneFixed))) continue;
        // Only a zone that encloses the container, give or take 0.1, is spared; one lying wholly
        // inside it goes too.
        if (!rectsOverlapStrict(z.rect, container) || InsideWithin(container, z.rect, 0.1f)) continue;
        if (z.number == container_number) continue;
        page->zones.erase(page->zones.begin() + std::ptrdiff_t(i));
        again = true;
        break;
      }
      if (again) break;
    }
  }
}

// Needs the paragraphs and their runs in place: without them every zone but the first, the
// synthetic and the fixed would count as thin.
void pagePruneThinZones(YZVPage* page) {
  if (page->zones.empty()) return;
  // The oldest zone (the page's own) always stays.
  std::vector<int32_t> thin;
  for (size_t i = 1; i < page->zones.size(); ++i) {
    const PageZone& z = page->zones[i];
    if (z.kind & kZoneSynthetic) continue;
    int32_t runs = 0;
    for (ParaInfo* p = page->paragraphs; p && runs <= 1; p = p->next) {
      if (rectCoveredBy(p->item.rect, z.rect, CoverPercent(z))) runs += wordRunChainCount(p->firstRun);
    }
    if (runs <= 1) thin.push_back(z.number);
  }
  // Removal waits until the scan is over, so that no index shifts under it.
  for (int32_t n : thin) pageRemoveZone(page, n);
}

void pagePrunePictureZones(YZVPage* page) {
  for (const auto& p : page->pictures) {
    const YzvRect& r = p->item.rect;
    // A zone matches a picture when each side is nearer than a twenty-fifth of the picture's size:
    // for 250 by 100, under 10 sideways and under 4 up and down.
    const float dx = rectWidth(r) / 25, dy = rectHeight(r) / 25;
    for (size_t guard = page->zones.size() + 1; guard > 0; --guard) {
      const PageZone* hit = nullptr;
      for (auto it = page->zones.rbegin(); it != page->zones.rend(); ++it) {
        const PageZone& z = *it;
        if ((z.kind & kZoneFixed) || !rectsOverlapStrict(z.rect, r)) continue;
        if (std::abs(z.rect.left - r.left) < dx && std::abs(z.rect.right - r.right) < dx &&
            std::abs(z.rect.top - r.top) < dy && std::abs(z.rect.bottom - r.bottom) < dy) {
          hit = &z;
          break;
        }
      }
      if (!hit || hit->number == 0) break;
      pageRemoveZone(page, hit->number);
    }
  }
}

// Sorts the words lying in rect and leaves the rest in their order. Take words A, X, B with A and
// B inside, sorting as B, A: in place gives B, X, A, otherwise B, A, X.
int sortFragmentsInRect(YZVPage* page, const YzvRect& rect, int in_place) {
  std::vector<size_t> places;
  for (size_t i = 0; i < page->words.size(); ++i) {
    if (InsideWithin(page->words[i]->rect, rect, 0.1f)) places.push_back(i);
  }
  if (places.size() < 2) return 0;
  std::vector<std::unique_ptr<TextFragment>> box;
  box.reserve(places.size());
  for (size_t i : places) box.push_back(std::move(page->words[i]));
  std::stable_sort(box.begin(), box.end(), [](const std::unique_ptr<TextFragment>& a,
                                              const std::unique_ptr<TextFragment>& b) {
    return compareFragmentsXY(a.get(), b.get()) < 0;
  });
  if (in_place) {
    for (size_t k = 0; k < places.size(); ++k) page->words[places[k]] = std::move(box[k]);
    return 0;
  }
  // The other words close up; the sorted block stands where the box's
  // first word stood.
  std::vector<std::unique_ptr<TextFragment>> out;
  out.reserve(page->words.size());
  for (size_t i = 0; i < page->words.size(); ++i) {
    if (i == places.front()) {
      for (auto& f : box) out.push_back(std::move(f));
    }
    // Words moved into the box left null pointers behind, which are skipped here.
    if (page->words[i]) out.push_back(std::move(page->words[i]));
  }
  page->words = std::move(out);
  return 0;
}

void yzvPageSortZoneWords(YZVPage* page, int32_t kind) {
  for (auto it = page->syntheticZones.rbegin(); it != page->syntheticZones.rend(); ++it) {
    // Only the low byte of the kinds is compared, so flags above it make no difference.
    if ((it->kind & 0xFF) == (kind & 0xFF)) sortFragmentsInRect(page, it->rect, 0);
  }
}

int pageAddThreadZones(YZVPage* page) {
  XQDoc* engine = page->doc->engine;
  if (!engine) return 0;
  const int threads = threadCount(engine);
  for (int t = 0; t < threads; ++t) {
    SDF::Obj* first = threadFirstBead(threadGet(engine, t));
    // Only a thread's first bead counts: a thread that begins on another page adds no zone here.
    if (!first || beadPageIndex(engine, first) != page->number) {
      yzvErrorClear();
      continue;
    }
    YzvRect bead{};
    if (!beadRect(first, &bead)) continue;
    if (!pageAddSyntheticZone(page, bead, kZoneKeep | kZoneSynthetic)) break;
    sortFragmentsInRect(page, bead, 1);
  }
  return yzvErrorClear();
}

}  // namespace kyv::Qestra

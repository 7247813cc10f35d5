// Article mode: the headlines above each body galley, chains joined under
// a shared headline, and one story for every chain that has headlines.
#include <algorithm>
#include <cmath>
#include <functional>
#include <unordered_set>

#include "Qestra/vadrel2/GalleyPage.h"

namespace kyv::Qestra {
namespace {

constexpr int kMaxHeadlines = 10;
constexpr size_t kMaxStories = 79;
constexpr size_t kMaxStoryGalleys = 50;

// The caption entry of the first picture that lists the galley, or null.
const CaptionEntry* CaptionEntryOf(const YZVPage* page, const Galley* g) {
  for (const auto& p : page->pictures) {
    for (const CaptionEntry& c : p->captions) {
      if (c.galley == g) return &c;
    }
  }
  return nullptr;
}

bool HorizontalOverlapStrict(const YzvRect& a, const YzvRect& b) { return a.left < b.right && b.left < a.right; }

// The galleys of g's chain from g on, bounded by the page's galley count.
std::vector<Galley*> ChainOf(Galley* g) {
  std::vector<Galley*> out;
  const size_t cap = g->item.page ? g->item.page->info.galleys.size() : 1;
  for (Galley* x = g; x && out.size() <= cap; x = x->chainNext) out.push_back(x);
  return out;
}

Galley* ChainFirst(Galley* g) {
  const size_t cap = g->item.page ? g->item.page->info.galleys.size() : 1;
  size_t steps = 0;
  while (g->chainPrev && steps++ <= cap) g = g->chainPrev;
  return g;
}

int HeadlinePosition(const Galley* g, const Galley* h) {
  for (int i = 0; i < g->headlineCount; ++i) {
    if (g->headlines[size_t(i)] == h) return i;
  }
  return -1;
}

bool Links(Galley* a, Galley* b) {
  if (a == b || a->chainNext || b->chainPrev) return false;
  a->chainNext = b;
  b->chainPrev = a;
  // A link that comes back to its start is undone.
  const size_t cap = a->item.page ? a->item.page->info.galleys.size() : 1;
  size_t steps = 0;
  for (const Galley* x = b; x && steps <= cap; x = x->chainNext, ++steps) {
    if (x == a) {
      a->chainNext = nullptr;
      b->chainPrev = nullptr;
      return false;
    }
  }
  return true;
}

float HeadlineSize(const Galley* g) {
  const WordRun* r = g->paras[0];
  if (!r || r->text.empty()) return 0;
  return rectWidth(wordRunRect(r)) / float(r->text.size());
}

bool StoryBefore(const Story& a, const Story& b) {
  const Galley* x = a.members.front();
  const Galley* y = b.members.front();
  if (galleysInSameColumn(x, y)) return x->item.rect.top > y->item.rect.top;
  return x->item.rect.left < y->item.rect.left;
}

// Walks g's chain from g; false as soon as fn does. A chain is bounded
// by its page's galley count, so a cycle is walked once.
bool VisitChain(Galley* g, int (*fn)(Galley*, void*), void* context) {
  if (!g) return true;
  const size_t cap = g->item.page ? g->item.page->info.galleys.size() : 1;
  size_t steps = 0;
  for (Galley* x = g; x && steps <= cap; x = x->chainNext, ++steps) {
    if (!fn(x, context)) return false;
    if (x->chainNext == g) break;
  }
  return true;
}

}  // namespace

int compareFirstRunBaseline(const Galley* a, const Galley* b) {
  const float ya = a->paras[0]->quad.corner[0].y;
  const float yb = b->paras[0]->quad.corner[0].y;
  return ya < yb ? -1 : (yb < ya ? 1 : 0);
}

int compareGalleyLeftEdge(const Galley* a, const Galley* b) {
  const float la = a->item.rect.left, lb = b->item.rect.left;
  return la < lb ? -1 : (lb < la ? 1 : 0);
}

// A headline without text counts as size 0 and so goes last: a sort needs
// an order that holds across all pairs.
int compareHeadlineSize(const Galley* a, const Galley* b) {
  const float sa = HeadlineSize(a), sb = HeadlineSize(b);
  return sa > sb ? -1 : (sb > sa ? 1 : 0);
}

int compareStoryPosition(const Story* a, const Story* b) {
  if (a->members.empty() || b->members.empty()) return 0;
  if (StoryBefore(*a, *b)) return -1;
  return StoryBefore(*b, *a) ? 1 : 0;
}

int comparePointer(const void* a, const void* b) {
  const std::less<const void*> less;
  return less(a, b) ? -1 : (less(b, a) ? 1 : 0);
}

void storiesClear(YZVPage* page) {
  page->stories.clear();
  for (Galley* g : page->info.galleys) g->story = -1;
}

int storyVisitGalleys(const Story* story, int (*fn)(Galley* galley, void* context), void* context) {
  if (!story || !fn) return 1;
  for (const auto* list : {&story->headlines, &story->breakOuts, &story->members}) {
    for (Galley* g : *list) {
      if (!VisitChain(g, fn, context)) return 0;
    }
  }
  return VisitChain(story->byline, fn, context) ? 1 : 0;
}

int headlineCandidates(std::vector<Galley*>* out, Galley* g) {
  out->clear();
  YZVPage* page = g->item.page;
  const Toolkit* tk = page->doc->toolkit;
  const float g_top = g->item.rect.top;
  for (Galley* s : page->info.galleys) {
    if (s == g || s->paraCount == 0 || s->item.zone != g->item.zone) continue;
    if (entityHasLevel(tk, s->item.entity) || entityIsByline(tk, s->item.entity)) continue;
    if (s->paras[0]->flags & (kRunRemoved | kRunByline | kRunVerticalA | kRunVerticalB)) continue;
    if (s->item.rect.top <= g_top || !HorizontalOverlapStrict(s->item.rect, g->item.rect)) continue;
    const CaptionEntry* caption = CaptionEntryOf(page, s);
    if (caption && caption->score > 5) continue;
    // A caption stays a caption unless its font is a heading's, the
    // stronger the heading the more the caption score it outweighs.
    if (caption && caption->score >= 10 * fontHeadingStrength(s)) continue;
    if (galleysBlocked(s, g)) continue;
    if (galleysContinue(s, g)) continue;
    if (out->size() < size_t(kMaxHeadlines)) {
      out->push_back(s);
      continue;
    }
    // Past ten, a candidate nearer above the galley replaces the kept one
    // whose foot stands highest.
    auto highest = std::max_element(out->begin(), out->end(), [](const Galley* a, const Galley* b) {
      return a->item.rect.bottom < b->item.rect.bottom;
    });
    if (s->item.rect.bottom < (*highest)->item.rect.bottom) *highest = s;
  }
  return int(out->size());
}

namespace {

// The headline and story passes compare every galley with every other: a
// page of more galleys than a tenth of its complexity goes without them.
bool TooManyGalleys(const YZVPage* page) { return page->info.galleys.size() > size_t(yzvPageComplexity(page)) / 10; }

}  // namespace

void findHeadlines(YZVPage* page) {
  if (TooManyGalleys(page)) return;
  YZVDoc* doc = page->doc;
  const Toolkit* tk = doc->toolkit;
  const int32_t max_words = toolkitGetParam(tk, kMaxWordsInHeading);
  auto& gs = page->info.galleys;
  std::vector<Galley*> candidates;
  for (size_t i = 0; i < gs.size(); ++i) {
    Galley* g = gs[i];
    g->headlineCount = 0;
    g->headlineIndex = -1;
    if (g->paraCount == 0 || !galleyHasBodyText(g)) continue;
    const uint32_t flags = g->paras[0]->flags;
    if (flags & (kRunCaption | kRunByline | kRunVerticalA | kRunVerticalB)) continue;
    const CaptionEntry* caption = CaptionEntryOf(page, g);
    if (caption && (entityHasLevel(tk, g->item.entity) || caption->score > 5)) continue;
    if (galleyChainWordCount(g) < 25 && !(g->item.entityFixed && entityIsBody(tk, g->item.entity)) &&
        !(i + 1 < gs.size() && galleysContinue(g, gs[i + 1]))) {
      continue;
    }
    headlineCandidates(&candidates, g);
    // Nearest above first.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Galley* a, const Galley* b) { return compareFirstRunBaseline(a, b) < 0; });
    float chain_size = 0;
    galleyChainDominantStyle(g, &chain_size);
    const float z = 1.05f * chain_size;
    float p = 0;
    std::vector<Galley*> accepted;
    for (Galley* d : candidates) {
      float x = 0;
      const std::string style = galleyDominantStyle(d, &x);
      const bool aligned = std::fabs(d->item.rect.left - g->item.rect.left) < 0.0005f;
      if (fontHeadingLevel(doc, style, x) == 0 && !isHeadlineLike(d) && !aligned) break;
      if ((x < p || x < z) && (!aligned || galleyLineCount(d) > 2)) break;
      const bool fixed_heading = d->item.entityFixed && entityIsHead(tk, d->item.entity);
      if ((d->paras[0]->flags & kRunHeading) && !fixed_heading && galleyWordCount(d) > max_words) break;
      accepted.push_back(d);
      p = x;
    }
    if (accepted.size() > size_t(kMaxHeadlines)) accepted.resize(size_t(kMaxHeadlines));
    // Farthest first.
    std::reverse(accepted.begin(), accepted.end());
    for (size_t k = 0; k < accepted.size(); ++k) {
      g->headlines[k] = accepted[k];
      accepted[k]->paras[0]->flags |= kRunHeadline;
    }
    g->headlineCount = int32_t(accepted.size());
    g->headlineIndex = g->headlineCount - 1;
  }
}

namespace {

// 1 when g must wait for another chain that claims one of its headlines
// more strongly; otherwise the chains under each headline are joined.
int absorbChainsUnderHeadline(YZVPage* page, Galley* g, std::unordered_set<const Galley*>* visited,
                              bool* pass_flag) {
  for (int k = g->headlineCount - 1; k >= 0; --k) {
    Galley* H = g->headlines[size_t(k)];
    if (visited->count(H)) continue;
    std::vector<Galley*> heads;
    bool skip = false;
    for (Galley* c : page->info.galleys) {
      if (c->chainPrev || c->paraCount == 0 || (c->paras[0]->flags & kRunRemoved)) continue;
      const int at = HeadlinePosition(c, H);
      if (at < 0) continue;
      if (at < c->headlineIndex && *pass_flag) {
        // A chain that claims the headline more strongly is joined first.
        if (c != g) return 1;
        *pass_flag = false;
        skip = true;
        break;
      }
      if (heads.size() < 50) heads.push_back(c);
    }
    if (skip || heads.empty()) continue;
    std::stable_sort(heads.begin(), heads.end(),
                     [](const Galley* a, const Galley* b) { return compareGalleyLeftEdge(a, b) < 0; });
    // A later column led by a drop capital starts the story afresh.
    for (size_t i = heads.size(); i-- > 1;) {
      if (heads[i]->paras[0]->flags & kRunDropCap) {
        heads.erase(heads.begin(), heads.begin() + long(i));
        break;
      }
    }
    Galley* tail = ChainOf(heads[0]).back();
    for (size_t i = 1; i < heads.size(); ++i) {
      Galley* head = heads[i];
      if (head->chainPrev) head = ChainFirst(head);
      if (!galleysContinue(tail, head) || !Links(tail, head)) break;
      tail = ChainOf(head).back();
    }
    for (Galley* x : ChainOf(heads[0])) {
      const int at = HeadlinePosition(x, H);
      if (at >= 0 && x->headlineIndex >= 0 && at >= x->headlineIndex) {
        x->headlineIndex = at - 1;
        visited->insert(H);
        break;
      }
    }
  }
  return 0;
}

}  // namespace

void buildStories(YZVPage* page) {
  storiesClear(page);
  for (Galley* s : page->info.galleys) {
    if (s->chainPrev || s->paraCount == 0 || (s->paras[0]->flags & kRunRemoved)) continue;
    const std::vector<Galley*> chain = ChainOf(s);
    std::vector<Galley*> headlines(s->headlines.begin(), s->headlines.begin() + s->headlineCount);
    // A column of the chain standing apart brings its own headlines.
    for (size_t i = 1; i < chain.size(); ++i) {
      if (galleysInSameColumn(chain[i - 1], chain[i])) continue;
      for (int k = 0; k < chain[i]->headlineCount && headlines.size() < 9; ++k) {
        Galley* h = chain[i]->headlines[size_t(k)];
        if (std::find(headlines.begin(), headlines.end(), h) == headlines.end()) headlines.push_back(h);
      }
    }
    std::sort(headlines.begin(), headlines.end(),
              [](const Galley* a, const Galley* b) { return comparePointer(a, b) < 0; });
    headlines.erase(std::unique(headlines.begin(), headlines.end()), headlines.end());
    if (headlines.empty() || page->stories.size() >= kMaxStories) continue;
    Story story;
    story.headlines = headlines;
    story.headline = headlines.front();
    for (Galley* x : chain) {
      if (story.members.size() >= kMaxStoryGalleys) break;
      x->story = int32_t(page->stories.size());
      story.members.push_back(x);
    }
    page->stories.push_back(std::move(story));
  }
}

void dedupeHeadlines(YZVPage* page) {
  std::vector<bool> dropped(page->stories.size(), false);
  // Each sweep takes at least one headline from a story.
  for (size_t sweep = 0; sweep <= page->stories.size() * kMaxHeadlines; ++sweep) {
    bool changed = false;
    for (size_t i = 0; i < page->stories.size() && !changed; ++i) {
      if (dropped[i]) continue;
      for (Galley* H : page->stories[i].headlines) {
        std::vector<size_t> claim;
        for (size_t j = 0; j < page->stories.size(); ++j) {
          const auto& hs = page->stories[j].headlines;
          if (!dropped[j] && std::find(hs.begin(), hs.end(), H) != hs.end()) claim.push_back(j);
        }
        if (claim.size() < 2) continue;
        std::stable_sort(claim.begin(), claim.end(),
                         [&](size_t a, size_t b) { return compareStoryPosition(&page->stories[a], &page->stories[b]) < 0; });
        for (size_t c = 1; c < claim.size(); ++c) {
          Story& s = page->stories[claim[c]];
          s.headlines.erase(std::find(s.headlines.begin(), s.headlines.end(), H));
          std::stable_sort(s.headlines.begin(), s.headlines.end(),
                           [](const Galley* a, const Galley* b) { return compareHeadlineSize(a, b) < 0; });
          s.headline = s.headlines.empty() ? nullptr : s.headlines.front();
          if (!s.headlines.empty()) continue;
          // A story left without a headline is given up; its galleys no
          // longer claim headlines.
          dropped[claim[c]] = true;
          for (Galley* x : s.members) {
            x->headlineCount = 0;
            x->headlineIndex = -1;
          }
          if (Galley* first = s.members.front(); first->chainPrev) {
            first->chainPrev->chainNext = nullptr;
            first->chainPrev = nullptr;
          }
        }
        changed = true;
        break;
      }
    }
    if (!changed) break;
  }
  std::vector<Story> kept;
  for (size_t i = 0; i < page->stories.size(); ++i) {
    if (!dropped[i]) kept.push_back(std::move(page->stories[i]));
  }
  page->stories = std::move(kept);
  for (Galley* g : page->info.galleys) g->story = -1;
  for (size_t i = 0; i < page->stories.size(); ++i) {
    for (Galley* x : page->stories[i].members) x->story = int32_t(i);
  }
}

void storyPassWithHeadlines(YZVPage* page) {
  if (TooManyGalleys(page)) {
    buildStories(page);
    return;
  }
  bool pass_flag = true;
  std::unordered_set<const Galley*> visited;
  for (int pass = 0; pass < 5; ++pass) {
    bool waited = false;
    for (Galley* g : page->info.galleys) {
      if (g->chainPrev || g->headlineCount == 0) continue;
      if (absorbChainsUnderHeadline(page, g, &visited, &pass_flag)) waited = true;
    }
    if (!waited) break;
  }
  identifyGalleyChains(page);
  buildStories(page);
  dedupeHeadlines(page);
  // Body-sized text without a headline goes on after the first galley it
  // may continue.
  const float body = page->doc->bodySize;
  for (Galley* g : page->info.galleys) {
    if (g->paraCount == 0 || g->headlineCount || g->chainPrev) continue;
    float size = 0;
    galleyChainDominantStyle(g, &size);
    if (std::fabs(size - body) > 3) continue;
    for (Galley* f : page->info.galleys) {
      if (f == g || f->chainNext) continue;
      if (galleysMayContinue(f, g, nullptr) && Links(f, g)) break;
    }
  }
}

int findBylinesBetweenGalleys(YZVPage* page, int byline) {
  if (byline < 0) return 0;
  const Toolkit* tk = page->doc->toolkit;
  auto body_sized = [page](float size) { return sizeNearBody(page->doc, size); };
  auto caption = [page](const Galley* g) { return CaptionEntryOf(page, g) != nullptr; };
  // Each galley lists its column: a page of very many galleys would pass
  // the page's complexity, and is left without bylines found here.
  if (TooManyGalleys(page)) return 0;
  for (Galley* g : page->info.galleys) {
    if (g->chainPrev || g->chainNext || g->paraCount == 0 || g->item.entityFixed) continue;
    if (entityHasLevel(tk, g->item.entity) || !body_sized(g->paras[0]->curFontSize)) continue;
    if (galleyLineCount(g) > 4 || galleyWordCount(g) <= 1) continue;
    const std::vector<Galley*> column =
        galleysThruVLine(page, (g->item.rect.left + g->item.rect.right) / 2, g->item.zone);
    const auto at = std::find(column.begin(), column.end(), g);
    if (at == column.end() || at == column.begin() || at + 1 == column.end()) continue;
    Galley* u = *(at - 1);
    Galley* w = *(at + 1);
    // A one-line galley under the byline (a dateline) may stand between.
    if (galleyLineCount(w) == 1 && at + 2 != column.end() && !isHeadlineLike(*(at + 2))) w = *(at + 2);
    bool placed = (isHeadlineLike(u) || caption(u)) && !isHeadlineLike(w);
    if (!placed && galleyVerticalRelation(u, w) == 4 && at - column.begin() >= 2 && isHeadlineLike(*(at - 2)) &&
        !isHeadlineLike(w)) {
      u = *(at - 2);
      placed = true;
    }
    if (!placed) continue;
    if (g->item.rect.left < w->item.rect.left - 5 || g->item.rect.right > w->item.rect.right + 5) continue;
    const float s = g->paras[0]->runFontSize;
    if (u->paras[0]->runFontSize <= 2 * s && !caption(u)) continue;
    if (s - w->paras[0]->runFontSize < 5 || galleyMentionsByline(g)) g->item.entity = byline;
  }
  return 0;
}

}  // namespace kyv::Qestra

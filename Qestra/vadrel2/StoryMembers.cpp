/*
 * Works out which galleys and pictures of a page belong to which story, then scores how much of
 * the page the stories account for. The methods share page->stories: storyComputeRect gives each
 * story its area, and the attach and assign passes test galleys and pictures against that area, so
 * areas must be current before those passes run. Membership is recorded as raw pointers in the
 * story's lists, and a list entry stands for its whole chain. splitGalley is the one place that
 * makes a new galley, when a byline has to be cut out of a member's text.
 */
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "Qestra/global/CharClass.h"
#include "Qestra/global/ErrorRecord.h"
#include "Qestra/vadrel2/GalleyPage.h"
#include "Qestra/xqd/xqgalleyid.h"
#include "Qestra/xqd/xqtext.h"
#include "Qestra/xqd/xqvisual.h"

namespace kyv::Qestra {
namespace {

constexpr size_t kMaxBreakOuts = 9;
constexpr size_t kMaxStoryPictures = 20;
constexpr size_t kMaxOtherGalleys = 50;
// Stands for "no usable distance". It must stay larger than kStrayReach, so that such a picture is
// never in reach of a story.
constexpr float kFar = 1000000;
constexpr float kStrayReach = 108;

float Area(const YzvRect& r) { return std::max(0.0f, rectWidth(r)) * std::max(0.0f, rectHeight(r)); }

// The y axis points up, so top is the larger value. Rectangles that do not meet give a negative
// width or height here, which Area turns into 0; callers need no overlap test of their own.
YzvRect Intersection(const YzvRect& a, const YzvRect& b) {
  return YzvRect{std::min(a.top, b.top), std::max(a.left, b.left), std::max(a.bottom, b.bottom),
                 std::min(a.right, b.right)};
}

// Lists hold chain heads; an entry's chain counts as members too.
bool ListHolds(const std::vector<Galley*>& list, const Galley* g) {
  for (const Galley* head : list) {
    size_t guard = 0;
    // A chain may close into a ring. The test against head ends a normal ring, and the guard ends
    // a walk whose links loop without coming back to head.
    for (const Galley* x = head; x && guard < 100000; x = x->chainNext, ++guard) {
      if (x == g) return true;
      if (x->chainNext == head) break;
    }
  }
  return false;
}

// Separators between fragments are dropped, so a word broken over two fragments of one run is
// still found. A word broken over two runs is not, because callers search run by run.
std::u16string LowerText(const WordRun* run) {
  std::u16string out;
  for (char16_t c : run->text) {
    if (c != kFragmentSeparator) out += yzvToLower(c);
  }
  return out;
}

bool GalleyTextHas(const Galley* g, const std::u16string& needle) {
  if (!g) return false;
  for (int i = 0; i < g->paraCount; ++i) {
    for (const WordRun* r = g->paras[size_t(i)]; r; r = r->next) {
      if (LowerText(r).find(needle) != std::u16string::npos) return true;
    }
  }
  return false;
}

// A caption with ".eps" anywhere in its text, in upper or lower case, is treated as no caption at
// all. The stray picture pass and the confidence score share this rule and must agree on it.
bool CaptionCounts(const PictureInfo* p) { return p->caption && !GalleyTextHas(p->caption, u".eps"); }

// The distance used for stray pictures: the horizontal gap of two items
// side by side, the vertical gap of two above each other.
float Nearness(const YzvRect& a, const YzvRect& b) {
  // Items that share some height are side by side. With a from x 10 to 60 and b from 90 to 140 the
  // gap is max(10 - 140, 90 - 60) = 30; if they overlap both terms are negative and the gap is 0.
  if (a.bottom < b.top && b.bottom < a.top) return std::max(0.0f, std::max(a.left - b.right, b.left - a.right));
  if (a.left < b.right && b.left < a.right) return std::max(0.0f, std::max(a.bottom - b.top, b.bottom - a.top));
  // Items that lie diagonally share neither height nor width and count as out of reach, however
  // close their corners are.
  return kFar;
}

// True when every run of the whole chain is near body size, both limits excluded: with a body of
// 10, sizes between 8 and 15 pass. One run outside the range fails the chain, and a chain without
// runs passes.
bool BodySized(const Galley* head, float body) {
  size_t guard = 0;
  for (const Galley* g = head; g && guard < 100000; g = g->chainNext, ++guard) {
    for (int i = 0; i < g->paraCount; ++i) {
      for (const WordRun* r = g->paras[size_t(i)]; r; r = r->next) {
        if (!(r->runFontSize > 0.8f * body && r->runFontSize < 1.5f * body)) return false;
      }
    }
    if (g->chainNext == head) break;
  }
  return true;
}

}  // namespace

std::vector<Galley*> findGalleysByBBox(YZVPage* page, const YzvRect& rect) {
  std::vector<Galley*> out;
  for (Galley* g : page->info.galleys) {
    if (g->chainPrev) continue;
    // A galley that continues in another is taken only when it is short, nine words at most; a
    // longer one is left out even if it lies wholly inside the rectangle.
    if (g->chainNext && galleyWordCount(g) > 9) continue;
    const float area = Area(g->item.rect);
    // The share is measured against the galley's own area, not the rectangle's: a galley of 100 by
    // 20 needs more than 1900 of its 2000 inside. Empty galleys are never returned.
    if (area > 0 && Area(Intersection(g->item.rect, rect)) > 0.95f * area) out.push_back(g);
  }
  return out;
}

// The run text is lowered but the word is not, so callers must pass it in lower case. An empty
// word or a null run gives 0.
int runChainContainsWord(const WordRun* run, const char* word) {
  std::u16string w;
  for (const char* c = word; *c; ++c) w += char16_t(static_cast<unsigned char>(*c));
  if (w.empty()) return 0;
  for (; run; run = run->next) {
    const std::u16string t = LowerText(run);
    for (size_t at = t.find(w); at != std::u16string::npos; at = t.find(w, at + 1)) {
      const size_t end = at + w.size();
      // A match counts when it ends the run or no letter follows: "by" is found in "by:" but not
      // in "bypass". After a failed match the search moves on one character, so a later match can
      // still count.
      if (end >= t.size() || !yzvIsAlpha(t[end])) return 1;
    }
  }
  return 0;
}

int galleyContainsWord(const Galley* g, const char* word) {
  if (!g) return 0;
  for (int i = 0; i < g->paraCount; ++i) {
    if (runChainContainsWord(g->paras[size_t(i)], word)) return 1;
  }
  return 0;
}

int galleyMentionsByline(const Galley* g) { return galleyContainsWord(g, "by") || galleyContainsWord(g, "from"); }

// Looks at headlines, break-outs, members and byline, chains included. The story's others list is
// not searched, so attachMemberGalleys has to check that one itself.
int storyHoldsGalley(const Story* s, const Galley* g) {
  if (!s || !g) return 0;
  if (ListHolds(s->headlines, g) || ListHolds(s->breakOuts, g) || ListHolds(s->members, g)) return 1;
  return s->byline && ListHolds(std::vector<Galley*>{s->byline}, g) ? 1 : 0;
}

Story* storyOfGalley(YZVPage* page, const Galley* g) {
  for (Story& s : page->stories) {
    if (storyHoldsGalley(&s, g)) return &s;
  }
  return nullptr;
}

// A picture that merely overlaps a story's area counts as being in it, even when no story lists
// it; attachStrayPictures therefore leaves such a picture alone.
int pictureInStory(YZVPage* page, const PictureInfo* p) {
  for (const Story& s : page->stories) {
    if (std::find(s.pictures.begin(), s.pictures.end(), p) != s.pictures.end()) return 1;
    if (rectsOverlapStrict(s.rect, p->item.rect)) return 1;
  }
  return 0;
}

// The smallest distance from the bottom of g down to the top of a member in the same column.
// Members level with or above that bottom are ignored, and kFar comes back when none lies below.
float chainGapBelow(const Story* s, const Galley* g) {
  float best = kFar;
  for (const Galley* head : s->members) {
    size_t guard = 0;
    for (const Galley* x = head; x && guard < 100000; x = x->chainNext, ++guard) {
      if (x != g && galleysInSameColumn(x, g)) {
        const float d = g->item.rect.bottom - x->item.rect.top;
        if (d > 0 && d < best) best = d;
      }
      if (x->chainNext == head) break;
    }
  }
  return best;
}

// Rebuilds the area from members, headlines and byline, and leaves it as it was when there are
// none. Pictures are not counted, so a call after attachPicturesByArea drops the growth that pass
// added.
void storyComputeRect(Story* s) {
  if (!s) return;
  bool any = false;
  for (Galley* head : s->members) {
    size_t guard = 0;
    for (Galley* x = head; x && guard < 100000; x = x->chainNext, ++guard) {
      s->rect = any ? rectUnion(s->rect, x->item.rect) : x->item.rect;
      any = true;
      if (x->chainNext == head) break;
    }
  }
  // Must come before the loop below: a headline set only in the single field gets its area counted
  // through the list.
  if (s->headline && s->headlines.empty()) s->headlines.push_back(s->headline);
  // A story's area holds its headlines and byline too.
  for (const Galley* h : s->headlines) {
    s->rect = any ? rectUnion(s->rect, h->item.rect) : h->item.rect;
    any = true;
  }
  if (s->byline) s->rect = any ? rectUnion(s->rect, s->byline->item.rect) : s->byline->item.rect;
}

void storyComputeRects(YZVPage* page) {
  for (Story& s : page->stories) storyComputeRect(&s);
}

int assignBylinesToStories(YZVPage* page) {
  const Toolkit* tk = page->doc->toolkit;
  const int byline = toolkitFindEntity(tk, "Byline");
  const int breakout = toolkitFindEntity(tk, "BreakOut");
  for (Story& s : page->stories) {
    if (s.members.empty()) continue;
    const int32_t z = s.members.front()->item.zone;
    for (Galley* g : findGalleysByBBox(page, s.rect)) {
      if (byline >= 0 && g->item.entity == byline) {
        bool keep_old = false;
        if (s.byline) {
          const bool old_says = galleyMentionsByline(s.byline) != 0, new_says = galleyMentionsByline(g) != 0;
          if (old_says && !new_says) keep_old = true;
          // When both galleys or neither mention a byline word, the one nearer above the members
          // wins, and the new one wins a tie. A new galley with such a word replaces an old one
          // without it at any distance.
          if (chainGapBelow(&s, g) > chainGapBelow(&s, s.byline) && (!new_says || old_says)) keep_old = true;
        }
        if (!keep_old && g->item.zone == z) s.byline = g;
      } else if (breakout >= 0 && g->item.entity == breakout && g->item.zone == z &&
                 s.breakOuts.size() < kMaxBreakOuts && !ListHolds(s.breakOuts, g)) {
        s.breakOuts.push_back(g);
      }
    }
  }
  return 0;
}

void attachMemberGalleys(YZVPage* page) {
  Toolkit* tk = page->doc ? page->doc->toolkit : nullptr;
  if (!tk || tk->currentProforma < 0 || size_t(tk->currentProforma) >= tk->proformas.size()) return;
  std::vector<ProformaItem>* items = proformaItems(tk, tk->currentProforma);
  if (!items || items->empty()) return;
  // Each story's galleys by area once: a galley goes to the smallest story
  // whose area holds it.
  std::vector<std::vector<Galley*>> inside(page->stories.size());
  for (size_t i = 0; i < page->stories.size(); ++i) {
    // Stories without members keep an empty list here, so they can never win a galley below.
    if (!page->stories[i].members.empty()) inside[i] = findGalleysByBBox(page, page->stories[i].rect);
  }
  for (size_t i = 0; i < page->stories.size(); ++i) {
    Story& s = page->stories[i];
    if (s.members.empty()) continue;
    for (Galley* g : inside[i]) {
      if (s.others.size() >= kMaxOtherGalleys) break;
      int32_t level = 0;
      if (g->item.entity < 0 || size_t(g->item.entity) >= tk->entities.size()) continue;
      if (!proformaFindItem(items, g->item.entity) || entityLevel(tk, g->item.entity, &level) != 0 || level != 0) {
        continue;
      }
      if (storyHoldsGalley(&s, g) || std::find(s.others.begin(), s.others.end(), g) != s.others.end()) continue;
      size_t best = i;
      float best_area = -1;
      for (size_t j = 0; j < page->stories.size(); ++j) {
        if (std::find(inside[j].begin(), inside[j].end(), g) == inside[j].end()) continue;
        const float a = Area(page->stories[j].rect);
        // With story areas of 60000 and 20000 around one galley, the pass for the first story
        // finds the second as best and adds nothing; the second story's own pass adds it. Equal
        // areas go to the earlier story.
        if (best_area < 0 || a < best_area) {
          best = j;
          best_area = a;
        }
      }
      if (best == i) s.others.push_back(g);
    }
  }
}

// Moves the first count paragraphs of g into a new galley. After a split, first is the new galley
// and rest is g with what remains. When no split is made, first is g itself and rest is null, also
// on an error, so a caller must compare first with its own galley even when 0 is returned.
int splitGalley(Galley* g, int32_t count, Galley** first, Galley** rest) {
  if (first) *first = g;
  if (rest) *rest = nullptr;
  if (!g || g->paraCount <= 1 || count <= 0 || count >= g->paraCount || !g->item.page) return 0;
  YZVPage* page = g->item.page;
  // The split-off part is a galley of its own in the engine too: its text
  // takes a fresh marked-content number, and with none left no split is made.
  const int32_t mark = xqDocNewGalleyId(page->doc ? page->doc->engine : nullptr);
  if (mark == 0) return yzvErrorGet();
  // The pool owns the new galley; the page's galley list, the cell and the caller hold plain
  // pointers to it.
  page->galleyPool.push_back(std::make_unique<Galley>());
  Galley* head = page->galleyPool.back().get();
  head->item.kind = kItemGalley;
  head->item.page = page;
  head->item.entity = g->item.entity;
  head->item.flags = g->item.flags;
  head->story = g->story;
  head->markedContent = mark;
  auto para_rect = [](const WordRun* r) { return r->owner ? r->owner->item.rect : quadRect(r->quad); };
  for (int32_t i = 0; i < count; ++i) {
    WordRun* r = g->paras[size_t(i)];
    head->paras[size_t(i)] = r;
    head->item.rect = i ? rectUnion(head->item.rect, para_rect(r)) : para_rect(r);
  }
  head->paraCount = count;
  for (int32_t i = 0; i < count; ++i) {
    for (TextFragment* f : head->paras[size_t(i)]->fragments) {
      if (f && f->element) xqTextSetGalleyNumber(&f->element->header, head->markedContent);
    }
  }
  // With 5 paragraphs and a count of 2, slots 2 to 4 move to 0 to 2, then slots 3 and 4 are
  // cleared so that no paragraph is held by both galleys.
  for (int32_t i = count; i < g->paraCount; ++i) g->paras[size_t(i - count)] = g->paras[size_t(i)];
  for (int32_t i = g->paraCount - count; i < g->paraCount; ++i) g->paras[size_t(i)] = nullptr;
  g->paraCount -= count;
  // Only the top edge moves down; the other sides keep their old values. Paragraph 0 exists
  // because count was checked to be below paraCount.
  g->item.rect.top = para_rect(g->paras[0]).top;
  head->item.zone = pageZoneFor(page, head->item.rect);
  head->index = int32_t(page->info.galleys.size());
  if (g->cell) cellAppendItem(g->cell, head);
  page->info.galleys.push_back(head);
  if (first) *first = head;
  if (rest) *rest = g;
  return 0;
}

int findBylinesInStories(YZVPage* page) {
  const Toolkit* tk = page->doc->toolkit;
  const int byline = toolkitFindEntity(tk, "Byline");
  const float body = page->doc->bodySize > 0 ? page->doc->bodySize : page->bodySize;
  auto body_sized = [body](const WordRun* r) { return r->runFontSize > 0.8f * body && r->runFontSize < 1.5f * body; };
  auto run_count = [](const WordRun* r) {
    int32_t n = 0;
    for (; r; r = r->next) ++n;
    return n;
  };
  // The stories may grow while galleys are split: index, not iterate.
  for (size_t i = 0; i < page->stories.size(); ++i) {
    if (page->stories[i].byline) continue;
    const std::vector<Galley*> heads = page->stories[i].members;
    for (Galley* d : heads) {
      if (d->chainPrev || d->paraCount <= 0) continue;
      const WordRun* e = d->paras[0];
      float size = 0;
      const std::string dominant = galleyDominantStyle(d, &size);
      // An opening paragraph is a byline candidate only if its font differs from the galley's
      // dominant one, its first run is near body size, it has at most four runs, is not a single
      // word and mentions "by" or "from".
      if (!e || e->runFontName == dominant || !body_sized(e) || run_count(e) > 4 || wordRunChainWordCount(e) == 1 ||
          !(runChainContainsWord(e, "by") || runChainContainsWord(e, "from"))) {
        continue;
      }
      int32_t n = 1;
      if (d->paraCount > 1) {
        const WordRun* second = d->paras[1];
        if (second && body_sized(second) && (run_count(second) <= 4 || wordRunChainWordCount(second) >= 1) &&
            second->runFontName != dominant) {
          n = 2;
        }
      }
      // At least one paragraph must stay behind as story text: a two-paragraph galley whose
      // paragraphs both look like byline is not split.
      if (d->paraCount <= 1 || n >= d->paraCount) continue;
      Galley* first = nullptr;
      if (const int status = splitGalley(d, n, &first, nullptr)) return status;
      if (first == d) continue;
      first->item.entity = byline >= 0 ? byline : kNoEntity;
      page->stories[i].byline = first;
      break;
    }
  }
  return 0;
}

void attachPicturesByArea(YZVPage* page) {
  for (auto& pp : page->pictures) {
    PictureInfo* p = pp.get();
    const float area = Area(p->item.rect);
    if (area <= 0) continue;
    Story* best = nullptr;
    float best_area = 0;
    for (Story& s : page->stories) {
      const float a = Area(Intersection(s.rect, p->item.rect));
      if (a > best_area) {
        best = &s;
        best_area = a;
      }
    }
    if (best && best_area > 0.5f * area && best->pictures.size() < kMaxStoryPictures) {
      best->pictures.push_back(p);
      // The area grows at once, so pictures later in the list are measured against the larger
      // story and their order can affect the result.
      best->rect = rectUnion(best->rect, p->item.rect);
    }
  }
}

void attachStrayPictures(YZVPage* page) {
  for (auto& pp : page->pictures) {
    PictureInfo* p = pp.get();
    if (!CaptionCounts(p) || pictureInStory(page, p)) continue;
    Story* best = nullptr;
    float best_distance = kFar;
    for (Story& s : page->stories) {
      if (s.members.empty()) continue;
      const Galley* nearest = nullptr;
      float d = kFar;
      for (Galley* head : s.members) {
        size_t guard = 0;
        for (Galley* x = head; x && guard < 100000; x = x->chainNext, ++guard) {
          const float n = Nearness(p->item.rect, x->item.rect);
          // The first galley is taken even at kFar, so nearest is set whenever the story has a
          // member; the reach test below then rejects it.
          if (!nearest || n < d) {
            nearest = x;
            d = n;
          }
          if (x->chainNext == head) break;
        }
      }
      if (!nearest || d > kStrayReach) continue;
      // A rule drawn between the picture and the nearest galley rules this story out, even if
      // another of its galleys is in reach.
      if (verticalRuleBetween(page, p->item.rect, nearest->item.rect) ||
          horizontalRuleBetweenRects(page, p->item.rect, nearest->item.rect)) {
        continue;
      }
      if (p->caption && p->caption->item.zone != s.members.front()->item.zone) continue;
      if (!best || d < best_distance) {
        best = &s;
        best_distance = d;
      }
    }
    if (best && best->pictures.size() < kMaxStoryPictures) best->pictures.push_back(p);
  }
}

void promoteStoryHeadlines(YZVPage* page) {
  const Toolkit* tk = page->doc->toolkit;
  const int headline = toolkitFindEntity(tk, "Headline"), text = toolkitFindEntity(tk, "Text");
  for (Story& s : page->stories) {
    for (Galley* g : s.headlines) {
      if (g->item.entity == text) g->item.entity = headline;
    }
  }
}

// The result is the lower of two percentages, one for words and one for captioned pictures. With
// 900 story words and 90 stray ones the first is 90; with 1 of 4 captioned pictures stray the
// second is 75, so the confidence is 75.
int analysisConfidence(YZVPage* page) {
  YZVDoc* doc = page->doc;
  const float body = doc->bodySize > 0 ? doc->bodySize : page->bodySize;
  double stories_words = 0, stray_words = 0;
  for (Galley* head : page->info.galleys) {
    if (head->chainPrev) continue;
    bool held = false;
    for (const Story& s : page->stories) {
      if (storyHoldsGalley(&s, head)) held = true;
    }
    const int32_t words = galleyWordCount(head);
    if (held) {
      stories_words += words;
      continue;
    }
    // Text outside the stories counts against the score only if it looks like story text: body
    // text of more than 10 words, no wider than 200 and near body size throughout.
    if (!galleyHasBodyText(head) || words <= 10 || rectWidth(head->item.rect) > 200 || !BodySized(head, body)) continue;
    bool overlaps = false;
    for (const Story& s : page->stories) {
      if (rectsOverlapStrict(s.rect, head->item.rect)) overlaps = true;
    }
    if (!overlaps) stray_words += words;
  }
  // Without story words the score is 100, which also avoids dividing by zero. More stray than
  // story words would give a negative value, hence the clamp.
  double c = stories_words < 1 ? 100 : 100 - 100 * stray_words / stories_words;
  c = std::clamp(c, 0.0, 100.0);
  int captioned = 0, stray = 0;
  for (auto& p : page->pictures) {
    if (!CaptionCounts(p.get())) continue;
    ++captioned;
    bool held = false;
    for (const Story& s : page->stories) {
      if (std::find(s.pictures.begin(), s.pictures.end(), p.get()) != s.pictures.end()) held = true;
    }
    if (!held) ++stray;
  }
  const double d = captioned == 0 ? 100 : 100 - 100.0 * stray / captioned;
  const double confidence = std::min(c, d);
  // A confidence equal to the minimum passes. doc->confidence is written only on the failing path,
  // cut to a whole number.
  if (toolkitGetParam(doc->toolkit, kMinAnalAccuracy) > confidence) {
    doc->confidence = int32_t(confidence);
    YZV_REPORT(39, "Low analysis confidence: %.2f", confidence);
    return 39;
  }
  return 0;
}

}  // namespace kyv::Qestra

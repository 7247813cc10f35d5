#include <algorithm>
#include <cmath>
#include <vector>

#include "Qestra/global/ErrorRecord.h"
#include "Qestra/vadrel2/GalleyPage.h"

namespace kyv::Qestra {
namespace {

// Comparisons a page may spend deciding which fragments to hold back.
constexpr int64_t kLeftoverBudget = 2000000;
// Runs and paragraphs the placing may visit; past it a leftover becomes a
// paragraph of its own, so that a hostile page stays quick and keeps its text.
constexpr int64_t kPlacingBudget = 5000000;
int64_t g_placing_work = 0;

bool Contains(const YzvRect& outer, const YzvRect& inner) {
  return inner.top <= outer.top + 0.1f && inner.bottom >= outer.bottom - 0.1f && inner.left >= outer.left - 0.1f &&
         inner.right <= outer.right + 0.1f;
}

// A run rebuilt from its fragments in the order given: texts, spaces,
// offsets and its quad come out as if they had been collected so.
void Rebuild(Toolkit* tk, WordRun* run, const std::vector<TextFragment*>& fragments) {
  const uint32_t flags = run->flags;
  run->text.clear();
  run->fragments.clear();
  run->offsets.clear();
  run->kinds.clear();
  run->gaps.clear();
  run->advance = 0;
  run->quad = YzvQuad{};
  if (!fragments.empty()) {
    run->curFontSize = fragments.front()->fontSize;
    run->curFontName = fragments.front()->fontName;
  }
  for (TextFragment* f : fragments) wordRunAddFragment(tk, run, f);
  run->flags = flags;
}

void GrowOwners(WordRun* run, Galley* galley) {
  const YzvRect r = wordRunRect(run);
  if (run->owner) run->owner->item.rect = rectUnion(run->owner->item.rect, r);
  if (galley) galley->item.rect = rectUnion(galley->item.rect, r);
}

bool IsHyphen(char16_t c) { return c == '-' || c == 0xAD; }

}  // namespace

int wordRunsLineUp(const WordRun* run, const TextFragment* f) {
  const float t = (f->quad.corner[1].y - f->quad.corner[0].y) / 20;
  if (!(t > 0)) return 0;
  return std::fabs(run->quad.corner[1].y - f->quad.corner[1].y + 0.5f) < t &&
         std::fabs(run->quad.corner[0].y - f->quad.corner[0].y + 0.5f) < t;
}

void wordRunPrependFragment(Toolkit* tk, WordRun* run, TextFragment* f) {
  std::vector<TextFragment*> fragments;
  fragments.push_back(f);
  fragments.insert(fragments.end(), run->fragments.begin(), run->fragments.end());
  Rebuild(tk, run, fragments);
}

void wordRunInsertFragment(Toolkit* tk, WordRun* run, TextFragment* f) {
  std::vector<TextFragment*> fragments = run->fragments;
  size_t at = 0;
  while (at < fragments.size() && fragments[at]->rect.left <= f->rect.left) ++at;
  fragments.insert(fragments.begin() + std::ptrdiff_t(at), f);
  Rebuild(tk, run, fragments);
}

bool fragmentContinuesCollectedLine(YZVPage* page, const TextFragment* f) {
  if (f->fontSize <= 0) return false;
  for (auto it = page->runPool.rbegin(); it != page->runPool.rend(); ++it) {
    if (page->leftoverBudget >= kLeftoverBudget) return false;
    ++page->leftoverBudget;
    const WordRun* r = it->get();
    // Runs of the chain being collected have no paragraph yet.
    if (!r->owner || (r->flags & kRunRemoved) || r->fragments.empty()) continue;
    if (!wordRunsLineUp(r, f)) continue;
    const YzvRect rr = wordRunRect(r);
    // Filling a hole of the line or its end (a word drawn in a later
    // pass), not lying over its text (a variant drawn on top) nor further
    // off than a word space (a neighbouring column may share the baseline).
    const float reach = 0.5f * f->fontSize, width = rectWidth(f->rect);
    if (f->rect.left > rr.right + reach || f->rect.right < rr.left - reach) continue;
    bool covered = false;
    page->leftoverBudget += int64_t(r->fragments.size());
    for (const TextFragment* x : r->fragments) {
      if (std::min(x->rect.right, f->rect.right) - std::max(x->rect.left, f->rect.left) > 0.2f * width) covered = true;
    }
    if (!covered) return true;
  }
  return false;
}

int placeFragmentInGalley(TextFragment* f, Galley* galley) {
  if (!f || !galley) return 0;
  Toolkit* tk = galley->item.page ? galley->item.page->doc->toolkit : nullptr;
  for (int i = 0; i < galley->paraCount; ++i) {
    WordRun* before = nullptr;
    size_t guard = 0;
    for (WordRun* run = galley->paras[size_t(i)]; run && guard < 100000; before = run, run = run->next, ++guard) {
      if (++g_placing_work > kPlacingBudget) return 0;
      if (!wordRunsLineUp(run, f)) continue;
      // Putting it in front or between rebuilds the run.
      g_placing_work += int64_t(run->fragments.size());
      if (f->quad.corner[1].x <= run->quad.corner[1].x && !run->fragments.empty()) {
        const TextFragment* former = run->fragments.back();
        wordRunPrependFragment(tk, run, f);
        const bool hyphen = textEndsWithHyphen(run->text) || (!f->text.empty() && IsHyphen(f->text[0]));
        if (hyphen && before && hyphenJoin(tk, former->text, f->text)) before->flags |= kRunJoined;
      } else if (f->quad.corner[2].x >= run->quad.corner[2].x) {
        f->rect = quadRect(f->quad);
        wordRunAddFragment(tk, run, f);
        run->flags |= kRunJoined;
      } else {
        wordRunInsertFragment(tk, run, f);
      }
      GrowOwners(run, galley);
      return 1;
    }
  }
  return 0;
}

int placeLeftoverFragments(YZVPage* page) {
  if (!page || page->leftovers.empty()) return 0;
  pageResetWordRuns(page);
  const std::vector<TextFragment*> leftovers = std::move(page->leftovers);
  page->leftovers.clear();
  g_placing_work = 0;
  for (TextFragment* f : leftovers) {
    f->rect = quadRect(f->quad);
    bool placed = false;
    for (Galley* g : page->info.galleys) {
      if (Contains(g->item.rect, f->rect) && placeFragmentInGalley(f, g)) {
        placed = true;
        break;
      }
    }
    if (placed) continue;
    // After the tail of a paragraph's chain that it continues.
    size_t guard = 0;
    for (ParaInfo* p = page->paragraphs; p && !placed && guard < 100000 && ++g_placing_work <= kPlacingBudget;
         p = p->next, ++guard) {
      if (!p->firstRun || (p->firstRun->flags & kRunRemoved)) continue;
      WordRun* last = p->firstRun;
      while (last->next) last = last->next;
      page->head.next = p->firstRun;
      page->current = last;
      f->rect = quadRect(f->quad);
      uint32_t reason = 0;
      // Only next to the chain's end: the break test alone judges spacing,
      // not whether the paragraph is anywhere near.
      const YzvRect lr = wordRunRect(last);
      const float line = std::max(rectHeight(lr), rectHeight(f->rect));
      const bool near = lr.bottom - f->rect.top < 1.5f * line && f->rect.bottom < lr.top &&
                        f->rect.left < p->item.rect.right && f->rect.right > p->item.rect.left;
      if (near && !isNewParagraph(page, f, &reason, 0)) {
        WordRun* r = wordRunStart(page, f);
        r->owner = p;
        p->item.rect = rectUnion(p->item.rect, wordRunRect(r));
        for (Galley* g : page->info.galleys) {
          for (int i = 0; i < g->paraCount; ++i) {
            if (g->paras[size_t(i)] == p->firstRun) g->item.rect = rectUnion(g->item.rect, wordRunRect(r));
          }
        }
        placed = true;
      }
      pageResetWordRuns(page);
    }
    if (placed) continue;
    // A paragraph of its own.
    pageResetWordRuns(page);
    WordRun* r = wordRunStart(page, f);
    r->flags |= kRunParaStart;
    ParaInfo* para = pageAddParagraph(page, r);
    if (!para) return yzvErrorGet() ? yzvErrorGet() : 4;
    if (isPartOfGalley(page, para)) galleyAppendPara(&page->info, para);
    else if (!galleyCreate(page, para)) return yzvErrorGet() ? yzvErrorGet() : 4;
    pageResetWordRuns(page);
  }
  return 0;
}

}  // namespace kyv::Qestra

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "Qestra/global/CharClass.h"
#include "Qestra/global/ErrorRecord.h"
#include "Qestra/vadrel2/ElementQueries.h"
#include "Qestra/vadrel2/GalleyPage.h"
#include "Qestra/xqd/xqvisual.h"

namespace kyv::Qestra {
namespace {

// Comparisons a page may spend deciding which fragments to hold back.
constexpr int64_t kLeftoverBudget = 2000000;
// Runs and paragraphs the placing may visit; past it a leftover becomes a
// paragraph of its own, so that a hostile page stays quick and keeps its text.
constexpr int64_t kPlacingBudget = 5000000;
// Counted for one page's pass of placing; one fragment placed on its own
// starts afresh, so that the budget another page spent does not refuse it.
thread_local int64_t g_placing_work = 0;
thread_local bool g_placing_pass = false;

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
  run->sizeCovers = 0;
  run->offsets.clear();
  run->kinds.clear();
  run->gaps.clear();
  run->advance = 0;
  run->quad = YzvQuad{};
  wordRunNoteReshape();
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

// Whether a fragment is a lowered script touching the end of a run: smaller
// than the run's last letter or digit, level, starting where it ends
// (within the gap the letters of one word keep) and passing the run's
// subscript test; or the script's next glyph, of its size on its baseline,
// touching it.
bool LowersRunEnd(const WordRun* run, const TextFragment* f) {
  const TextFragment* last = run->fragments.back();
  const float size = last->fontSize;
  if (last->text.empty() || !(size > 0) || !last->element || !f->element) return false;
  // As a run takes a fragment: not a short line a drawn line cut, clip-only
  // text beside clip-only text alone, text of one form only.
  const bool clip_f = (f->element->render & 0x0F) == 7, clip_last = (last->element->render & 0x0F) == 7;
  if ((f->element->flags & kXQTextLineFlag) || clip_f != clip_last ||
      (f->element->header.group != last->element->header.group &&
       xqElemFormOwner(&f->element->header) != xqElemFormOwner(&last->element->header))) {
    return false;
  }
  const YzvRect fr = quadRect(f->quad);
  const float gap = fr.left - last->rect.right;
  if (!(gap > -0.25f * size && gap <= 0.12f * size) || quadAngle(run->quad) != 0) return false;
  if (last->kind == 0x40) {
    return std::fabs(f->fontSize - size) <= 0.01f * size && std::fabs(fr.bottom - last->rect.bottom) <= 0.1f * size;
  }
  if (!(size > f->fontSize) || !yzvIsAlnum(last->text.back()) || !(fr.bottom < last->rect.bottom)) return false;
  return isSubscriptFragment(run, wordRunRect(run), f) != 0;
}

// One Chinese or Japanese glyph, and nothing else.
bool LoneUnspacedGlyph(const std::u16string& t) { return t.size() == 1 && t[0] >= 0x2E80 && yzvSetsUnspaced(t[0]); }

// Whether the run is a cell of a column of upright glyphs stacked one to a
// line (vertical writing in a font across): it and its paragraph's first
// lines, three or more, hold one Chinese or Japanese glyph each.
bool StackedColumnCell(const WordRun* r) {
  if (!LoneUnspacedGlyph(r->text) || !r->owner) return false;
  int n = 0;
  for (const WordRun* l = r->owner->firstRun; l && n < 8; l = l->next, ++n) {
    if (!LoneUnspacedGlyph(l->text)) return false;
  }
  return n >= 3;
}

}  // namespace

bool attachLoweredScript(YZVPage* page, TextFragment* f) {
  // Asked of every fragment the current run refuses, mostly a line's first
  // word in the run's own size: only a smaller one is looked further at.
  const WordRun* current = page->current;
  if (!current || current == &page->head || f->text.empty() || f->text.size() >= 8 || !(f->fontSize > 0) ||
      !(f->fontSize < current->curFontSize) || quadAngle(f->quad) != 0) {
    return false;
  }
  for (auto it = page->runPool.rbegin(); it != page->runPool.rend(); ++it) {
    if (page->leftoverBudget >= kLeftoverBudget) return false;
    ++page->leftoverBudget;
    WordRun* r = it->get();
    // Runs of the chain being collected have no paragraph yet.
    if (!r->owner || (r->flags & kRunRemoved) || r->fragments.empty() || !LowersRunEnd(r, f)) continue;
    f->kind = 0x40;
    wordRunAddFragment(page->doc->toolkit, r, f);
    GrowOwners(r, nullptr);
    return true;
  }
  return false;
}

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
    if (covered) continue;
    // A glyph beside a cell of a column stacked one glyph to a line is the
    // next column's, however narrow the gutter: taken as the cell's line
    // going on, the next column was parted where the column beside it
    // ended, into boxes that did not flow into each other.
    if (LoneUnspacedGlyph(f->text)) {
      page->leftoverBudget += 8;  // the paragraph's first lines, read
      if (StackedColumnCell(r)) continue;
    }
    return true;
  }
  return false;
}

int placeFragmentInGalley(TextFragment* f, Galley* galley) {
  if (!f || !galley) return 0;
  if (!g_placing_pass) g_placing_work = 0;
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
  struct Pass {
    Pass() { g_placing_pass = true; }
    ~Pass() { g_placing_pass = false; }
  } pass;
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
      if (near && !wordRunIsNewParagraph(page, f, &reason)) {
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

namespace {

std::u16string trimmedText(const std::u16string& t) {
  size_t a = 0, b = t.size();
  auto blank = [](char16_t c) {
    return c == 0x20 || c == 0xA0 || c == '\t' || c == kFragmentSeparator || c == kInferredSpace;
  };
  while (a < b && blank(t[a])) ++a;
  while (b > a && blank(t[b - 1])) --b;
  return t.substr(a, b - a);
}

// Digits, with the separators and per cent sign a number may carry.
bool readsAsNumber(const std::u16string& t) {
  bool digit = false;
  for (char16_t c : t) {
    if (c >= '0' && c <= '9') digit = true;
    else if (c != '.' && c != ',' && c != '%') return false;
  }
  return digit;
}

bool runInSuperscriptFont(const YZVDoc* doc, const WordRun* r) {
  if (r->fragments.empty()) return false;
  const TextFragment* f = r->fragments.front();
  return isSuperscriptFont(doc, f->fontName, std::round(f->fontSize * 10) / 10);
}

}  // namespace

int isLeadingRaisedRect(const YzvRect& rect, const WordRun* run) {
  if (!run || run->fragments.empty()) return 0;
  const YzvQuad& q = run->fragments.front()->quad;
  if (std::fabs(q.corner[0].y - q.corner[3].y) >= 0.0005f) return 0;
  const YzvRect R = wordRunRect(run);
  if (rect.bottom < R.bottom + 1) return 0;
  if (!(rect.bottom < R.top && rect.top > R.bottom)) return 0;
  if (rectHeight(rect) > rectHeight(R)) return 0;
  if (!(R.left > rect.left && rect.right < R.right)) return 0;
  const float gap = R.left - rect.right;
  return gap > -5 && gap < 18;
}

void attachLoneNumbers(YZVPage* page) {
  YZVDoc* doc = page->doc;
  // A superscript number closing a line opens a paragraph of its own.
  for (Galley* g : page->info.galleys) {
    for (int s = 0; s < g->paraCount; ++s) {
      WordRun* before = nullptr;
      WordRun* last = g->paras[size_t(s)];
      if (!last || !last->next) continue;
      while (last->next) {
        before = last;
        last = last->next;
      }
      if (last->fragments.size() > 1 || !runInSuperscriptFont(doc, last) || runInSuperscriptFont(doc, before)) continue;
      const std::u16string t = last->fragments.empty() ? last->text : last->fragments.front()->text;
      if (t.size() >= 5 || !readsAsNumber(trimmedText(t))) continue;
      if (galleyInsertParaAfter(page, g, s, before)) ++s;
    }
  }
  // A lone number raised just before a galley's first line is its label.
  // The number of pairs tried stays bounded on hostile pages.
  int64_t work = 0;
  for (Galley* g : page->info.galleys) {
    for (int s = 0; s < g->paraCount; ++s) {
      WordRun* lone = g->paras[size_t(s)];
      if (!lone || lone->next || lone->fragments.size() != 1 || (lone->flags & kRunRemoved)) continue;
      const std::u16string t = trimmedText(lone->fragments.front()->text);
      if (t.empty() || t.size() > 5 || !readsAsNumber(t)) continue;
      if (t.find(u'.') != std::u16string::npos || t.find(u'%') != std::u16string::npos) continue;
      int value = 0;
      bool plain = true;
      for (char16_t c : t) {
        if (c < '0' || c > '9') plain = false;
        else if (value < 1000) value = value * 10 + (c - '0');
      }
      if (!plain || value >= 1000) continue;  // larger values are footnote markers
      const YzvRect L = wordRunRect(lone);
      for (Galley* h : page->info.galleys) {
        if (++work > 10000000) return;
        if (h == g || h->paraCount < 1) continue;
        WordRun* target = h->paras[0];
        if (!target || (target->flags & kRunRemoved) || !isLeadingRaisedRect(L, target)) continue;
        wordRunPrependFragment(doc->toolkit, target, lone->fragments.front());
        if (!target->kinds.empty()) target->kinds[0] |= 0x20;
        lone->flags |= kRunRemoved;
        break;
      }
    }
  }
  galleysDropRemovedParas(page);
}

namespace {

// The run's text without separators and inferred spaces.
std::u16string VisibleUnits(const WordRun* r) {
  std::u16string out;
  for (char16_t c : r->text) {
    if (c != kFragmentSeparator && c != kInferredSpace) out += c;
  }
  return out;
}

}  // namespace

WordRun* findDropCapTarget(YZVPage* page, const YzvRect& c, WordRun* lone) {
  const std::u16string lone_text = trimmedText(VisibleUnits(lone));
  const char16_t ch = lone_text.empty() ? 0 : lone_text[0];
  int64_t work = 0;
  for (Galley* g : page->info.galleys) {
    for (int i = 0; i < g->paraCount; ++i) {
      if (++work > 1000000) return nullptr;
      WordRun* run = g->paras[size_t(i)];
      if (!run || run == lone || (run->flags & kRunRemoved) || (lone->owner && run->owner == lone->owner)) continue;
      const YzvRect R = wordRunRect(run);
      if (!(verticalOverlapPercent(R, c) > 50) || rectHeight(R) > rectHeight(c) / 1.5f) continue;
      const std::u16string t = VisibleUnits(run);
      // A drop capital already joined to its line: the lone copy goes.
      if ((run->flags & kRunDropCap) && !t.empty() && yzvToLower(t[0]) == yzvToLower(ch)) {
        lone->flags |= kRunRemoved;
        return nullptr;
      }
      if (!(R.left >= c.left && c.right < R.right && c.right > g->item.rect.left)) continue;
      if (t.size() < 2 || !yzvIsAlpha(t[1]) || (yzvIsUpperLetter(t[0]) != 0) == (yzvIsUpperLetter(t[1]) != 0)) {
        return run;
      }
    }
  }
  return nullptr;
}

void attachDropCaps(YZVPage* page) {
  bool attached = false;
  for (Galley* g : page->info.galleys) {
    for (int s = 0; s < g->paraCount; ++s) {
      WordRun* lone = g->paras[size_t(s)];
      if (!lone || lone->next || (lone->flags & kRunRemoved) || lone->fragments.size() != 1) continue;
      const std::u16string t = trimmedText(VisibleUnits(lone));
      if (t.size() != 1 || t[0] <= 0x20 || t[0] >= 0xFFE0) continue;
      WordRun* target = findDropCapTarget(page, wordRunRect(lone), lone);
      if (lone->flags & kRunRemoved) {
        attached = true;
        continue;
      }
      if (!target || !(target->runFontSize > 0)) continue;
      // A letter of at least one and a half times the text's size stands
      // at the head of the text beside it.
      if (lone->curFontSize >= 1.5f * target->runFontSize && target->text.size() < 3) {
        wordRunPrependFragment(page->doc->toolkit, target, lone->fragments.front());
        lone->flags |= kRunRemoved;
        attached = true;
      }
    }
  }
  if (attached) galleysDropRemovedParas(page);
}

}  // namespace kyv::Qestra

#include <algorithm>
#include <cmath>

#include "Qestra/global/CharClass.h"
#include "Qestra/vadrel2/GalleyPage.h"

namespace kyv::Qestra {
namespace {

const WordRun* LastRun(const Galley* g) {
  const WordRun* r = g->paras[size_t(g->paraCount - 1)];
  while (r && r->next) r = r->next;
  return r;
}

char16_t FirstVisible(const WordRun* r) {
  for (char16_t c : r->text) {
    if (c != ' ' && c != kFragmentSeparator && c != kInferredSpace) return c;
  }
  return 0;
}

}  // namespace

bool galleyHasBodyText(const Galley* g) {
  if (g->paras[0]->flags & kRunRemoved) return false;
  for (int i = 0; i < g->paraCount; ++i) {
    for (const WordRun* r = g->paras[size_t(i)]; r; r = r->next) {
      if (!(r->flags & kRunHeading)) return true;
    }
  }
  return false;
}

bool isHeadlineLike(const Galley* g) {
  const Toolkit* tk = g->item.page->doc->toolkit;
  if (g->item.entityFixed && g->item.entity >= 0 && size_t(g->item.entity) < tk->entities.size() &&
      tk->entities[size_t(g->item.entity)]->name.find("head") != std::string::npos) {
    return true;
  }
  if (galleyHasBodyText(g)) return false;
  const std::string& name = g->paras[0]->runFontName;
  for (int i = 0; i < g->paraCount; ++i) {
    for (const WordRun* r = g->paras[size_t(i)]; r; r = r->next) {
      for (const TextFragment* f : r->fragments) {
        if (f->fontName != name) return false;
      }
    }
  }
  float size = 0;
  galleyDominantStyle(g, &size);
  return size > 1.05f * g->item.page->doc->bodySize;
}

std::vector<Galley*> galleysThruVLine(YZVPage* page, float x, int32_t zone) {
  std::vector<Galley*> out;
  const bool single = pageIsSingleColumn(page) != 0;
  for (Galley* g : page->info.galleys) {
    if (single || (g->item.zone == zone && g->item.rect.left < x && x < g->item.rect.right)) out.push_back(g);
  }
  std::stable_sort(out.begin(), out.end(), [](const Galley* a, const Galley* b) {
    return a->paras[0]->quad.corner[0].y > b->paras[0]->quad.corner[0].y;
  });
  return out;
}

void findBreakOuts(YZVPage* page, int entity) {
  if (entity < 0) return;
  const int32_t max_lines = toolkitGetParam(page->doc->toolkit, kBreakOutLines);
  const int32_t max_words = toolkitGetParam(page->doc->toolkit, kBreakOutLen);
  for (Galley* b : page->info.galleys) {
    if (!isHeadlineLike(b)) continue;
    const int32_t lines = galleyLineCount(b);
    if (lines == 1 || lines > max_lines || galleyWordCount(b) > max_words) continue;
    // A quote: neither its first nor its last character is a letter or digit.
    const char16_t first = FirstVisible(b->paras[0]);
    const char16_t last = wordRunLastChar(LastRun(b));
    if (yzvIsAlnum(first) || yzvIsAlnum(last)) continue;
    const float cx = (b->item.rect.left + b->item.rect.right) / 2;
    const std::vector<Galley*> column = galleysThruVLine(page, cx, b->item.zone);
    const auto at = std::find(column.begin(), column.end(), b);
    if (at == column.end() || at == column.begin() || at + 1 == column.end()) continue;
    const Galley* u = *(at - 1);
    const Galley* w = *(at + 1);
    if (isHeadlineLike(u) || isHeadlineLike(w)) continue;
    const WordRun* ul = LastRun(u);
    if (ul->curFontName != w->paras[0]->runFontName) continue;
    if (ul->runFontSize - w->paras[0]->runFontSize > 5) continue;
    if (b->item.rect.left < u->item.rect.left || b->item.rect.right > u->item.rect.right) continue;
    b->item.entity = entity;
  }
}

}  // namespace kyv::Qestra

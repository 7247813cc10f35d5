/*
 * Judges a page's galleys by their fonts, word counts and places, and records the outcome as
 * entities, run flags and footnote markers or by splitting galleys. galleyHasBodyText feeds
 * isHeadlineLike, which findBreakOuts applies to a galley and to its neighbours in the column;
 * galleysInRect tells splitGalleysAtObstacles what stands in a gap. Body size, heading flags and
 * the superscript markers are read here, so they have to be filled in first. Several functions
 * read paras[0] unchecked and need a galley with at least one paragraph.
 */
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

// Not a pure query: the last step can take a font out of the heading ranks. A fixed entity decides
// early if it is a head or a body; failing that, one run without kRunHeading anywhere in the chain
// makes it body text, and only a chain of headings goes on to the word count.
bool galleyHasBodyText(const Galley* g) {
  if (g->paras[0]->flags & kRunRemoved) return false;
  const YZVPage* page = g->item.page;
  const Toolkit* tk = page && page->doc ? page->doc->toolkit : nullptr;
  if (g->item.entityFixed && tk) {
    if (entityIsHead(tk, g->item.entity)) return false;
    if (entityIsBody(tk, g->item.entity)) return true;
  }
  // The chain reads as one text; a cycle left in it ends the walk at the
  // page's galley count.
  const size_t bound = page ? page->info.galleys.size() + 1 : 1;
  size_t visited = 0;
  for (const Galley* c = g; c && visited < bound; c = c->chainNext, ++visited) {
    for (int i = 0; i < c->paraCount; ++i) {
      for (const WordRun* r = c->paras[size_t(i)]; r; r = r->next) {
        if (!(r->flags & kRunHeading)) return true;
      }
    }
  }
  bool anyText = false;
  for (int i = 0; i < g->paraCount && !anyText; ++i) {
    for (const WordRun* r = g->paras[size_t(i)]; r && !anyText; r = r->next) {
      for (char16_t u : r->text) {
        if (u != u' ' && u != kFragmentSeparator) {
          anyText = true;
          break;
        }
      }
    }
  }
  // With a limit of 20, a galley of 20 words stays a heading and one of 21 becomes body text. The
  // words counted are this galley's, not the chain's.
  if (!anyText || !tk || toolkitGetParam(tk, kMaxWordsInHeading) >= galleyWordCount(g)) return false;
  // Too long for a heading: its heading font is body text on this page, and
  // the page is read again without that font's heading rank.
  excludeHeadingFont(g);
  return true;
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
  // With a body size of 10, a dominant size of 12 passes and 10.4 does not.
  return size > 1.05f * g->item.page->doc->bodySize;
}

bool compareGalleyTop(const Galley* a, const Galley* b) {
  return a->paras[0]->quad.corner[0].y > b->paras[0]->quad.corner[0].y;
}

std::vector<Galley*> galleysThruVLine(YZVPage* page, float x, int32_t zone) {
  std::vector<Galley*> out;
  const bool single = isSingleColumnPage(page) != 0;
  for (Galley* g : page->info.galleys) {
    // On a single-column page x and zone are ignored and every galley is taken.
    if (single || (g->item.zone == zone && g->item.rect.left < x && x < g->item.rect.right)) out.push_back(g);
  }
  std::stable_sort(out.begin(), out.end(), compareGalleyTop);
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
    // The text must run on past the quote: the font that ends the galley above has to be the one
    // that starts the galley below.
    if (ul->curFontName != w->paras[0]->runFontName) continue;
    if (ul->runFontSize - w->paras[0]->runFontSize > 5) continue;
    if (b->item.rect.left < u->item.rect.left || b->item.rect.right > u->item.rect.right) continue;
    // entityFixed is left alone, and isHeadlineLike reads the entity only when that is set, so a
    // galley not fixed before is still judged by its fonts when it comes up as a neighbour.
    b->item.entity = entity;
  }
}

std::vector<Galley*> galleysInRect(YZVPage* page, const YzvRect& rect) {
  std::vector<Galley*> out;
  Galley* partial = nullptr;
  float best = 0;
  for (Galley* g : page->info.galleys) {
    if (g->paraCount <= 0) continue;
    const WordRun* first = g->paras[0];
    if ((first->flags & kRunRemoved) && g->paraCount == 1) continue;
    if (first->flags & kRunCaption) continue;
    PageZone zone;
    pageZoneFor(page, g->item.rect, &zone);
    if (zone.kind & kZoneContainer) continue;
    const YzvRect& r = g->item.rect;
    const float area = rectWidth(r) * rectHeight(r);
    if (area <= 0 || !rectsOverlapStrict(r, rect)) continue;
    const float w = std::min(r.right, rect.right) - std::max(r.left, rect.left);
    const float h = std::min(r.top, rect.top) - std::max(r.bottom, rect.bottom);
    // The share is of the galley's own area: one of 100 by 20 with 15 of its height inside scores
    // 75. That makes it a fallback at best, used only when no galley scores above 98.
    const float percent = 100 * w * h / area;
    if (percent > 98) out.push_back(g);
    else if (percent > best) {
      best = percent;
      partial = g;
    }
  }
  std::stable_sort(out.begin(), out.end(), [](const Galley* a, const Galley* b) { return a->item.rect.top > b->item.rect.top; });
  if (out.empty() && partial) out.push_back(partial);
  return out;
}

// Parts a galley before a paragraph of one visible character when another galley stands between it
// and the paragraph above. After a split the scan begins again from the first galley, since the
// list and the paragraph counts it was walking may have changed.
void splitGalleysAtObstacles(YZVPage* page) {
  auto one_letter = [](const WordRun* r) {
    if (!r || r->next || wordRunChainWordCount(r) != 1) return false;
    int letters = 0;
    for (char16_t c : r->text) {
      if (c != ' ' && c != kFragmentSeparator && c != kInferredSpace) ++letters;
    }
    return letters == 1;
  };
  auto para_rect = [](const WordRun* r) { return r->owner ? r->owner->item.rect : wordRunChainRect(r); };
  // Every split adds a galley, so the restarts end; the bound is the
  // number of paragraphs there were.
  size_t budget = page->paraPool.size() + 1;
  for (bool again = true; again && budget > 0; --budget) {
    again = false;
    for (size_t gi = 0; gi < page->info.galleys.size() && !again; ++gi) {
      Galley* g = page->info.galleys[gi];
      for (int32_t i = 0; i + 1 < g->paraCount; ++i) {
        const WordRun* later = g->paras[size_t(i + 1)];
        if (!one_letter(later)) continue;
        const YzvRect upper = para_rect(g->paras[size_t(i)]), lower = para_rect(later);
        const YzvRect gap{upper.bottom, upper.left, lower.top, upper.right};
        // Paragraphs that touch or overlap leave no room for anything between them.
        if (gap.top <= gap.bottom || gap.right <= gap.left) continue;
        bool blocked = false;
        for (const Galley* other : galleysInRect(page, gap)) blocked = blocked || other != g;
        if (!blocked) continue;
        Galley* head = nullptr;
        splitGalley(g, i + 1, &head, nullptr);
        // Restarts only when the split gave a head other than g; otherwise the scan goes on with
        // the next galley.
        again = head != g;
        break;
      }
    }
  }
}

void markFootnoteDefinitions(YZVPage* page) {
  YZVDoc* doc = page->doc;
  auto blank = [](const std::u16string& t) {
    return t.size() == 1 && (t[0] == 0x20 || t[0] == 0xA0 || t[0] == '\t' || t[0] == kInferredSpace);
  };
  for (Galley* g : page->info.galleys) {
    for (int s = 0; s < g->paraCount; ++s) {
      for (WordRun* r = g->paras[size_t(s)]; r; r = r->next) {
        if (r->fragments.empty()) continue;
        TextFragment* first = r->fragments.front();
        // The size is looked up rounded to a tenth, so 6.96 is asked for as 7.0.
        bool candidate = isSuperscriptFont(doc, r->runFontName, std::round(r->runFontSize * 10) / 10) &&
                         first->text.size() < 5;
        for (size_t i = 1; candidate && i < r->fragments.size(); ++i) {
          const TextFragment* f = r->fragments[i];
          // Text after the marker must be at least the run's size; only blanks may be smaller.
          if (!blank(f->text) && f->fontSize < r->runFontSize) candidate = false;
        }
        const int32_t m = candidate ? textTableFind(doc, first->text) : -1;
        if (m >= 0) {
          // A footnote: the marker opens it, and the lines up to the next
          // paragraph start belong to it.
          r->flags |= kRunFootnote | kRunParaStart;
          first->marker = m;
          while (r->next && !(r->next->flags & kRunParaStart)) r = r->next;
          // r now stands on the note's last run, so the loop's own step goes to the next paragraph
          // start, which is tested as a note in its turn.
          continue;
        }
        if (r->next && (r->next->flags & kRunParaStart)) break;
      }
    }
  }
}

}  // namespace kyv::Qestra

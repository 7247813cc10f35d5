/*
 * Serves the steps between a page's analysis and its output: it picks the items a rectangle
 * covers, turns short heading-like paragraphs into bookmarks, lists the font, colour and style
 * combinations in use, and writes one paragraph to a string. Selections are pointers to items the
 * page still owns, while bookmarks and style entries are added to the document and build up from
 * page to page. Style entries name fonts by their index in doc->fontStats, so those statistics
 * must be there first and keep their order.
 */
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "Qestra/global/CharClass.h"
#include "Qestra/global/ErrorRecord.h"
#include "Qestra/global/Nozzle.h"
#include "Qestra/vadrel2/GalleyOutput.h"
#include "Qestra/vadrel2/GalleyPage.h"

namespace kyv::Qestra {
namespace {

float Area(const YzvRect& r) { return std::max(0.0f, rectWidth(r)) * std::max(0.0f, rectHeight(r)); }

// Page coordinates run upwards, so the shared height is the lower top less the higher bottom.
// Rectangles that only touch give 0.
float Intersection(const YzvRect& a, const YzvRect& b) {
  const float w = std::min(a.right, b.right) - std::max(a.left, b.left);
  const float h = std::min(a.top, b.top) - std::max(a.bottom, b.bottom);
  return w > 0 && h > 0 ? w * h : 0;
}

// Bookmark texts are shown in outlines: 79 units at most.
constexpr size_t kBookmarkText = 79;

}  // namespace

// The share is of a's area alone, so swapping the arguments can change the answer: an `a` of 1000
// square units needs more than 980 of them inside `b`, however large `b` is. An empty `a` is never
// inside.
bool rectMostlyInside(const YzvRect& a, const YzvRect& b) {
  const float area = Area(a);
  return area > 0 && Intersection(a, b) > 0.98f * area;
}

// Takes each galley lying more than 98 percent inside; only when there is none does the single
// best overlap stand in. Overlaps of 40 and 60 percent give the second galley alone, while 99 and
// 60 give just the first.
std::vector<Galley*> selectGalleysInRect(YZVPage* page, const YzvRect& rect) {
  std::vector<Galley*> found;
  Galley* best = nullptr;
  float best_p = 0;
  bool picture_answered = false;
  const Toolkit* tk = page->doc->toolkit;
  for (Galley* g : page->info.galleys) {
    const WordRun* first = g->paras[0];
    // A removed first paragraph drops the galley only when it is the sole one; otherwise the
    // paragraphs after it still count.
    if (((first->flags & kRunRemoved) && g->paraCount == 1) || (first->flags & 0x100000)) continue;
    // Headings and other ranked galleys are not picked by area.
    if (entityHasLevel(tk, g->item.entity)) continue;
    const float area = Area(g->item.rect);
    if (area <= 0) continue;
    const float p = 100 * Intersection(g->item.rect, rect) / area;
    if (p <= 0) continue;
    if (p > 98) {
      // A caption whose picture lies in the rectangle comes with the
      // picture, not on its own.
      const bool with_picture = (first->flags & 0x40000) && g->captionOf >= 0 &&
                                size_t(g->captionOf) < page->pictures.size() &&
                                rectMostlyInside(page->pictures[size_t(g->captionOf)]->item.rect, rect);
      // Noted so that the fallback below does not answer with some partly covered galley when the
      // rectangle was really drawn round a picture and its caption.
      if (with_picture) picture_answered = true;
      else found.push_back(g);
    } else if (p > best_p) {
      best_p = p;
      best = g;
    }
  }
  if (found.empty() && !picture_answered && best) found.push_back(best);
  return found;
}

std::vector<PictureInfo*> selectPicturesInRect(YZVPage* page, const YzvRect& rect) {
  std::vector<PictureInfo*> found;
  for (auto& p : page->pictures) {
    if (!p->item.written && rectMostlyInside(p->item.rect, rect)) found.push_back(p.get());
  }
  return found;
}

std::vector<Table*> selectTablesInRect(YZVPage* page, const YzvRect& rect) {
  std::vector<Table*> found;
  for (auto& t : page->tables) {
    if (!t->item.written && rectMostlyInside(t->item.rect, rect)) found.push_back(t.get());
  }
  return found;
}

// A missing run, or a first run of fewer than three units, adds nothing and still returns 0, so
// success does not mean that a bookmark was made.
int addSyntheticBookmark(YZVPage* page, const WordRun* run, int32_t level) {
  if (!run || run->text.size() < 3) return 0;
  YZVDoc::SyntheticBookmark b;
  b.level = level;
  for (const WordRun* r = run; r && b.text.size() < kBookmarkText; r = r->next) {
    if (!b.text.empty()) b.text += u' ';
    for (char16_t c : r->text) {
      // Tested for each unit as well as each run: the joining space may itself bring the text to
      // the limit.
      if (b.text.size() >= kBookmarkText) break;
      if (c == kFragmentSeparator) continue;
      b.text += c == kInferredSpace ? u' ' : c;
    }
  }
  b.rect = wordRunChainRect(run);
  b.page = page->number;
  // The bookmark's place becomes an anchor of the page's output.
  if (page->number < page->doc->pageCount) {
    int32_t id = 0;
    // Leaves before the bookmark is stored, so none is kept whose anchor could not be made. The 4
    // stands in when no error was recorded.
    if (!pageTarget(page->doc, page->number, &id, b.rect, kTargetBookmark)) return yzvErrorGet() ? yzvErrorGet() : 4;
  }
  page->doc->bookmarks.push_back(std::move(b));
  return 0;
}

int buildSyntheticHeadings(YZVPage* page) {
  const YZVDoc* doc = page->doc;
  // Eight units are allowed a word: a setting of 10 words passes over paragraphs of 80 units or
  // more.
  const int32_t limit = 8 * toolkitGetParam(doc->toolkit, kMaxWordsInHeading);
  std::vector<DItem*> items = buildDisplayList(page);
  // Bookmarks are appended as the paragraphs are met, so this sort decides their order in the
  // outline.
  sortDisplayList(page, &items);
  for (DItem* d : items) {
    if (d->kind != kItemGalley) continue;
    size_t guard = 0;
    // The count ends the walk should the chain of galleys loop back on itself.
    for (Galley* g = reinterpret_cast<Galley*>(d); g && guard < 100000; g = g->chainNext, ++guard) {
      for (int i = 0; i < g->paraCount; ++i) {
        WordRun* run = g->paras[size_t(i)];
        if (wordRunChainTextLength(run) >= limit) continue;
        const int32_t level = fontHeadingLevel(doc, run->runFontName, run->runFontSize);
        if (level <= 0 || textHasLeader(run->text)) continue;
        // Without a letter, a page number or a row of signs set in a heading font would become a
        // bookmark.
        bool letter = false;
        for (char16_t c : run->text) letter = letter || yzvIsAlpha(c);
        if (!letter) continue;
        const int status = addSyntheticBookmark(page, run, level);
        if (status) return status;
      }
    }
  }
  return 0;
}

int findStyleCrossReference(const YZVDoc* doc, int32_t font, int32_t colour, uint32_t bits) {
  for (size_t i = 0; i < doc->styleXref.size(); ++i) {
    const auto& e = doc->styleXref[i];
    if (e.font == font && e.colour == colour && e.bits == bits) return int(i);
  }
  return -1;
}

int buildStyleCrossReference(YZVPage* page) {
  YZVDoc* doc = page->doc;
  // The setting is in tenths: 45 means a size of 4.5.
  const float min_size = float(toolkitGetParam(doc->toolkit, kMinFontSize)) / 10.0f;
  // Words come in runs of one font, size and colour: what the word before
  // found stands for the next one alike, and an entry just made or found
  // is there for its repeats.
  const TextFragment* previous = nullptr;
  int32_t previous_font = -1;
  uint32_t previous_bits = 0;
  bool have_entry = false;
  int32_t entry_font = 0, entry_colour = 0;
  uint32_t entry_bits = 0;
  for (const auto& f : page->words) {
    if (f->fontSize < min_size || f->fontName.empty()) continue;
    const bool same_font =
        previous && previous->fontSize == f->fontSize && sameFontName(previous->fontName, f->fontName);
    int32_t font = -1;
    if (same_font) {
      font = previous_font;
    } else {
      for (size_t i = 0; i < doc->fontStats.size(); ++i) {
        // The first entry within 0.2 wins, not the nearest: a word of size 10.1 takes an entry of
        // 10.0 even if one of 10.1 follows.
        if (sameFontName(doc->fontStats[i].name, f->fontName) &&
            std::fabs(doc->fontStats[i].size - f->fontSize) <= 0.2f) {
          font = int32_t(i);
          break;
        }
      }
    }
    // The word before reached its bits whenever it found the same font.
    const bool same_bits = same_font && previous->font == f->font && previous->bold == f->bold;
    previous = f.get();
    previous_font = font;
    // previous_bits is left stale here, which does no harm: a repeat of this word gets -1 as well
    // and leaves before reading it.
    if (font < 0) continue;
    const uint32_t bits = same_bits ? previous_bits : fontStyleBits(doc->toolkit, f.get());
    previous_bits = bits;
    if (have_entry && entry_font == font && entry_colour == f->colour && entry_bits == bits) continue;
    if (findStyleCrossReference(doc, font, f->colour, bits) < 0) doc->styleXref.push_back({font, f->colour, bits});
    have_entry = true;
    entry_font = font;
    entry_colour = f->colour;
    entry_bits = bits;
  }
  return 0;
}

std::u16string paragraphTextViaOutput(WordRun* run, YZVStyle* style) {
  if (!run || !run->page) return {};
  Toolkit* tk = run->page->doc->toolkit;
  Nozzle* memory = yzvMemNozzleCreate(0);
  if (!memory) return {};
  // From here until the pop, the toolkit's output goes to memory, so the pop below must be reached
  // whether or not outputGalley succeeds.
  if (toolkitPushNozzle(tk, memory) != 0) {
    nozzleClose(memory);
    return {};
  }
  // A one-paragraph galley written through the output machinery.
  Galley g;
  g.item.kind = kItemGalley;
  g.item.page = run->page;
  g.paraCount = 1;
  g.paras[0] = run;
  std::u16string out;
  // Written with a copy, so that neither the cleared event nor the markup state changed by writing
  // reaches the caller's style.
  YZVStyle paragraph_only = *style;
  paragraph_only.events[5] = EventPair{};
  if (outputGalley(tk, &paragraph_only, &g) == 0) {
    int32_t length = 0;
    ichar* text = yzvMemNozzleGetText(memory, &length);
    if (text) out.assign(text, size_t(length));
    std::free(text);
  }
  toolkitPopNozzle(tk);
  return out;
}

}  // namespace kyv::Qestra

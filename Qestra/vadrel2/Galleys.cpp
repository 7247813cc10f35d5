#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "Qestra/global/CharClass.h"
#include "Qestra/global/ErrorRecord.h"
#include "Qestra/global/WildMatch.h"
#include "Qestra/vadrel2/ElementQueries.h"
#include "Qestra/vadrel2/GalleyPage.h"
#include "Qestra/vadrel2/PageRender.h"
#include "Qestra/vadrel2/TextFrame.h"
#include "Qestra/xqd/xqobj-tovalis.h"
#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqtext.h"
#include "Qestra/xqd/xqtlgalley.h"
#include "Qestra/xqd/xqvisual.h"

namespace kyv::Qestra {
namespace {

WordRun* LastRun(WordRun* r) {
  while (r && r->next) r = r->next;
  return r;
}

float CentreX(const YzvRect& r) { return (r.left + r.right) / 2; }

// The widest gap between two lines of one paragraph (run chain), the
// spacing its lines keep. False when the paragraph is a single line.
bool ParagraphLineGap(const WordRun* first, float* widest, const LineFrame& frame) {
  bool lines = false;
  *widest = 0;
  const WordRun* prev = first;
  for (const WordRun* r = first ? first->next : nullptr; r; prev = r, r = r->next) {
    const YzvRect a = frame(wordRunRect(prev)), b = frame(wordRunRect(r));
    // A run beside the one before it (a split line) is no line below.
    if ((b.top + b.bottom) / 2 >= a.bottom) continue;
    *widest = lines ? std::max(*widest, a.bottom - b.top) : a.bottom - b.top;
    lines = true;
  }
  return lines;
}

// The size that sets most of the run's text: a formula's scripts do not
// make its line smaller text. Sizes past the first few are not tallied.
float DominantFontSize(const WordRun* r) {
  std::array<std::pair<float, size_t>, 8> tally{};
  size_t sizes = 0;
  for (const TextFragment* f : r->fragments) {
    size_t k = 0;
    while (k < sizes && std::fabs(tally[k].first - f->fontSize) >= 0.0005f) ++k;
    if (k == sizes) {
      if (sizes == tally.size()) continue;
      tally[sizes++] = {f->fontSize, 0};
    }
    tally[k].second += f->text.size();
  }
  float best = r->runFontSize;
  size_t most = 0;
  for (size_t k = 0; k < sizes; ++k) {
    if (tally[k].second > most) {
      most = tally[k].second;
      best = tally[k].first;
    }
  }
  return best;
}

// Nothing set at the column's size lies below the block in the column's
// width: the block ends the column's text on the page. Text smaller than
// the column's (more notes, a running foot) and short pieces (a page
// number) do not count. The page's scans share one budget of fragments.
bool NothingBelowInColumn(YZVPage* page, const YzvRect& column, const YzvRect& block, float size,
                          const LineFrame& frame) {
  constexpr int64_t kNoteScanBudget = 4000000;
  if (page->noteScanBudget + int64_t(page->words.size()) > kNoteScanBudget) return false;
  page->noteScanBudget += int64_t(page->words.size());
  for (const auto& fp : page->words) {
    const TextFragment* f = fp.get();
    if (!f->element || f->fontSize < size) continue;
    const YzvRect fr = frame(f->rect);
    if ((fr.top + fr.bottom) / 2 >= block.bottom) continue;
    if (fr.right <= column.left || fr.left >= column.right) continue;
    int units = 0;
    for (char16_t c : f->text) {
      if (c != 0x20 && c != kFragmentSeparator && c != kInferredSpace && c != 0xA0) ++units;
    }
    if (units >= 4) return false;
  }
  return true;
}

// A block at the foot of a column of body text that is set apart from the
// column's last paragraph: set smaller than it and than the page's body
// text, below a gap clearly wider than the paragraph's line spacing, a
// rule or a note mark, with no more of the column's text below. A footnote
// taken into the column's galley closes up with the column's text when a
// paragraph above it is deleted. "Below" is read in the frame the galley is
// judged in: on the page for upright lines, else where turned lines stand
// upright (the column's last line read in that frame too).
bool IsNoteBelowColumn(YZVPage* page, const Galley* g, const WordRun* r, const YzvRect& page_block,
                       const LineFrame& frame) {
  WordRun* para = g->paras[size_t(g->paraCount - 1)];
  const WordRun* last = LastRun(para);
  if ((last->flags | r->flags) & (kRunVerticalA | kRunVerticalB)) return false;
  if (frame.Turned() ? !(lineFrameOf(page, last) == frame)
                     : quadAngle(last->quad) != 0 || quadAngle(r->quad) != 0) {
    return false;
  }
  const YzvRect lastLine = frame(wordRunRect(last)), block = frame(page_block);
  if (block.top >= lastLine.bottom) return false;
  const float size = DominantFontSize(r), columnSize = DominantFontSize(last), body = page->bodySize;
  // Under a heading, the text it opens is no note, whatever its size.
  if (!(size < 0.9f * columnSize && size < 0.9f * body && columnSize > 0.8f * body && columnSize < 1.5f * body) ||
      fontHeadingLevel(page->doc, last->runFontName, last->runFontSize) > 0) {
    return false;
  }
  // A column of lines: a formula's big operator, set as a line or two of
  // its own with its limits below it, is none.
  float lineGap = 0;
  if (rectWidth(frame(wordRunChainRect(para))) < 10 * columnSize || !ParagraphLineGap(para, &lineGap, frame)) {
    return false;
  }
  const float h = rectHeight(lastLine);
  const float extra = lastLine.bottom - block.top - std::max(0.0f, lineGap);
  bool apart = extra > 0.5f * h || (extra > 0.15f * h && wordRunOpensWithNoteMark(r));
  // A rule across the frame's lines: one up the page on a page turned a
  // quarter.
  const bool across_vertical = frame.quarter != 0;
  for (size_t i = 0; !apart && i < page->rules.size(); ++i) {
    const Rule& rule = page->rules[i];
    const YzvRect rr = frame(rule.rect);
    apart = (rule.vertical != 0) == across_vertical && rr.top < lastLine.bottom && rr.top > block.top &&
            rr.right > block.left && rr.left < block.right;
  }
  return apart && NothingBelowInColumn(page, frame(g->item.rect), block, 0.95f * columnSize, frame);
}

// ---- The frame text is read in ----

// The run goes on the line, read in the frame: it stands beside it, a word
// gap or two on, in the line's size, stepped down from it by less than
// half its height. A scan's text layer is cut into such pieces where its
// skew steps down; a piece level with the line (a cell beside a cell) is
// none.
bool GoesOnTheLine(const LineFrame& frame, const WordRun* r, const WordRun* line) {
  const YzvRect a = frame(wordRunRect(line)), b = frame(wordRunRect(r));
  const float size = line->runFontSize, h = rectHeight(a);
  return size > 0 && b.left >= a.right && b.left - a.right < 1.5f * size &&
         std::fabs(r->runFontSize - size) < 0.05f * size && b.bottom < a.bottom - 0.15f * h &&
         b.bottom > a.bottom - 0.5f * h && std::fabs(rectHeight(b) - h) < 0.2f * h;
}


}  // namespace

bool wordRunOpensWithNoteMark(const WordRun* r) {
  if (!r || r->fragments.empty()) return false;
  const TextFragment* f = r->fragments.front();
  if (f->kind == 0x20 || f->marker >= 0) return true;
  for (char16_t c : r->text) {
    if (c == 0x20 || c == kFragmentSeparator || c == kInferredSpace) continue;
    return c == u'*' || c == 0x2020 || c == 0x2021 || c == 0x00A7 || c == 0x00B6;
  }
  return false;
}

YzvRect galleyParaRect(const Galley* g, int slot) { return wordRunChainRect(g->paras[size_t(slot)]); }

Galley* galleyCreate(YZVPage* page, ParaInfo* para) {
  if (!para || !para->firstRun) return nullptr;
  page->galleyPool.push_back(std::make_unique<Galley>());
  Galley* g = page->galleyPool.back().get();
  g->item.kind = kItemGalley;
  g->item.page = page;
  g->item.rect = para->item.rect;
  g->item.zone = para->item.zone;
  g->item.entity = toolkitFindEntity(page->doc->toolkit, "Text");
  g->paraCount = 1;
  g->paras[0] = para->firstRun;
  g->index = int32_t(page->info.galleys.size());
  if (page->currentCell) cellAppendItem(page->currentCell, g);
  page->info.galleys.push_back(g);
  return g;
}

void galleyAppendPara(GalleyInfo* info, ParaInfo* para) {
  if (info->galleys.empty()) return;
  Galley* g = info->galleys.back();
  if (g->paraCount >= kMaxParasPerGalley) return;
  g->paras[size_t(g->paraCount++)] = para->firstRun;
  g->item.rect = rectUnion(g->item.rect, para->item.rect);
}

bool rectsBlocked(const YZVPage* page, const YzvRect& a, const YzvRect& b) {
  return horizontalRuleBetweenRects(page, a, b) || verticalRuleBetween(page, a, b) != 0;
}

bool galleysBlocked(const Galley* a, const Galley* b) {
  return a && b && a->item.page && rectsBlocked(a->item.page, a->item.rect, b->item.rect);
}

bool writtenGalleyFrame(YZVPage* page, int32_t id, YzvRect* frame) {
  if (id <= 0 || !page || !page->engine) return false;
  if (const auto known = page->writtenFrames.find(id); known != page->writtenFrames.end()) {
    *frame = known->second;
    return !std::isnan(frame->top);
  }
  // Read from the record once; a damaged or missing record is kept as no
  // frame.
  const float none = std::numeric_limits<float>::quiet_NaN();
  YzvRect found{none, none, none, none};
  SDF::Obj* record = xqTLGalleyStoredDict(xqPageGetDoc(page->engine), id);
  SDF::Obj* quad = record ? xqDictFind(record, "Quad") : nullptr;
  if (quad && xqObjIsKind(quad, 7) && xqObjSize(quad) == 8) {
    float left = 0, right = 0, bottom = 0, top = 0;
    bool whole = true;
    for (int i = 0; i < 8 && whole; ++i) {
      SDF::Obj* n = xqArrayGet(quad, i);
      const float v = n && xqObjIsKind(n, 5) ? float(xqObjGetDouble(n)) : 0.0f;
      if (!n || !xqObjIsKind(n, 5) || !std::isfinite(v)) {
        whole = false;
        break;
      }
      float& low = i % 2 ? bottom : left;
      float& high = i % 2 ? top : right;
      if (i < 2 || v < low) low = v;
      if (i < 2 || v > high) high = v;
    }
    if (whole) found = YzvRect{top, left, bottom, right};
  }
  if (page->writtenFrames.size() < 100000) page->writtenFrames.emplace(id, found);
  *frame = found;
  return !std::isnan(found.top);
}

// The mark's number stays current for the content after the galley too, so
// only text in its frame is taken as the galley's own.
int32_t writtenGalleyOf(YZVPage* page, const TextFragment* f) {
  const int32_t id = f && f->element ? f->element->galleyNumber : 0;
  YzvRect frame{};
  if (id <= 0 || !writtenGalleyFrame(page, id, &frame)) return 0;
  // Held past the frame's foot (or side) under the galley's own clip.
  if (f->element->flags & kXQTextHeldByGalley) return id;
  const XQRect& b = f->element->header.bbox;
  const float x = (b.left + b.right) / 2, y = (b.top + b.bottom) / 2;
  return x >= frame.left - 1 && x <= frame.right + 1 && y >= frame.bottom - 1 && y <= frame.top + 1 ? id : 0;
}

int isPartOfGalley(YZVPage* page, ParaInfo* para) {
  GalleyInfo* info = &page->info;
  if (!para || !para->firstRun || para->firstRun->fragments.empty() || info->galleys.empty()) return 0;
  YZVDoc* doc = page->doc;
  if (doc->features & kFeatTabTable) return 0;
  Galley* G = info->galleys.back();
  if (G->paraCount >= kMaxParasPerGalley) return 0;
  WordRun* R = para->firstRun;
  WordRun* G0 = G->paras[0];
  const TextFragment* e0 = G0->fragments.front();
  const TextFragment* e1 = R->fragments.front();
  if (xqElemFormOwner(&e0->element->header) != xqElemFormOwner(&e1->element->header)) return 0;
  if (G->cell != page->currentCell) return 0;
  // A box an earlier session wrote keeps apart from the text around it: its
  // mark says which text is its own.
  // (Text of one mark is never kept apart, and the record lookup walks the
  // document's galley list: ask only when the marks differ.)
  if (e0->element->galleyNumber != e1->element->galleyNumber) {
    if (const int32_t own = writtenGalleyOf(page, e1); own && e0->element->galleyNumber != own) return 0;
    if (const int32_t own = writtenGalleyOf(page, e0); own && e1->element->galleyNumber != own) return 0;
  }
  // Lines the engine held past that box's foot, under the clip it wrote
  // for them, are its text wherever they stand: across a rule under the
  // box, or set apart from its last line.
  if (const int32_t own = e1->element->galleyNumber;
      own > 0 && (e1->element->flags & kXQTextHeldByGalley) && writtenGalleyOf(page, e0) == own) {
    return 1;
  }
  // Tagged content: a paragraph of the galley's marked content continues
  // it, unless it was parted from the galley's last line as set far below
  // it; other marked content starts a galley and becomes the one followed.
  if (doc->tagged && e1->element->markedContent) {
    if (e1->element->markedContent == doc->currentMarkedContent) {
      return wordRunFarAbove(page, LastRun(G->paras[size_t(G->paraCount - 1)]), e1, R) ? 0 : 1;
    }
    doc->currentMarkedContent = e1->element->markedContent;
    return 0;
  }
  if (doc->features & kFeatLayout) return 0;
  if ((R->flags & kRunSplitOff) || (G0->flags & kRunSplitOff)) return 0;
  if (G->item.zone != para->item.zone) return 0;
  if (std::fabs(quadAngle(e0->quad) - quadAngle(e1->quad)) > 0.1f) return 0;
  // Text turned on the page (upside down, a quarter or mirrored, as on a
  // page turned by /Rotate whose content is turned back) is judged in its
  // own frame, where the paragraph that follows lies below and its lines
  // run across: on the page each paragraph after the first read as beside
  // the galley or above it. Text of two frames, and text set in a vertical
  // writing mode (its columns run down the page, whose frame it keeps),
  // are judged on the page.
  WordRun* L = LastRun(G->paras[size_t(G->paraCount - 1)]);
  LineFrame frame = lineFrameOf(page, G0);
  if (frame.Turned() && (!(lineFrameOf(page, R) == frame) || wordRunWritingMode(G0) != 0 ||
                         wordRunWritingMode(R) != 0)) {
    frame = LineFrame{};
  }
  // A skewed scan's text layer, cut into pieces where its skew steps down,
  // is judged on the page as it always was: a piece goes on in the galley
  // of the line it continues, and the next line starts a galley of its own.
  // Read in the frame, the pieces of one line parted and a translation
  // grown in one ran into the piece beside it.
  if (frame.Turned()) {
    const WordRun* last_para = G->paras[size_t(G->paraCount - 1)];
    const bool piece_last =
        G->paraCount >= 2 && GoesOnTheLine(frame, last_para, LastRun(G->paras[size_t(G->paraCount - 2)]));
    if (piece_last || GoesOnTheLine(frame, R, L)) frame = LineFrame{};
  }
  // A paragraph only as low as the galley stands beside it, not under it.
  // Read in the frame of text mirrored or turned on the page, the feet of
  // one level of lines differ by float noise: the tab lines' right-hand
  // parts and the list below then ran on in the box of the text above.
  const float same_foot = frame.Turned() ? 0.01f : 0.0f;
  const YzvRect Q = frame(para->item.rect), A = frame(G->item.rect);
  if (Q.bottom >= A.bottom - same_foot) return 0;
  float E = 1;
  if (A.bottom > Q.top) {
    const float gap = A.bottom - Q.top;
    const float h = std::hypot(L->quad.corner[1].x - L->quad.corner[0].x, L->quad.corner[1].y - L->quad.corner[0].y);
    // Sorting articles orders the galleys, not which lines make one: the
    // paragraphs a galley takes are the same either way (a two-line
    // title centred over its authors came out as two).
    const float m = 7.0f;
    if (gap > m * h) return 0;
    E = m * h > 0 ? std::max(0.0f, 1 - gap / (m * h)) : 0;
  }
  const YzvRect N = frame(wordRunRect(R)), Lr = frame(wordRunRect(L));
  if (N.bottom >= Lr.bottom - same_foot) return 0;
  // Paragraphs of one box an earlier session wrote, both in its frame, are
  // that box's text again, whatever their sizes and gaps: a heading set
  // larger in the box parted it at the heading by the size test, and the
  // box came back in two, so that a range an answer gave before the save
  // no longer reached its text.
  if (const int32_t own = e0->element->galleyNumber;
      own > 0 && e1->element->galleyNumber == own && Q.left <= A.right && A.left <= Q.right &&
      writtenGalleyOf(page, e0) == own && writtenGalleyOf(page, e1) == own &&
      writtenGalleyOf(page, L->fragments.empty() ? nullptr : L->fragments.front()) == own &&
      !rectsBlocked(page, para->item.rect, G->item.rect)) {
    return 1;
  }
  // Lines set to a measure far wider than the paragraph's, over a gap of
  // more than a line, are not its column when the paragraph keeps to one
  // of their edges: a caption across the page above the left or the right
  // column. Taken in, the column's lines are set to the wider measure and
  // run across the column beside it. Both must be blocks of lines for
  // their widths to be measures (a line or two before a heading is none);
  // a narrower block centred below (a formula, a quotation) still reads
  // on in the galley.
  if (A.bottom - Q.top > rectHeight(Lr) && R->next && R->next->next && (G->paraCount > 1 || G->paras[0]->next) &&
      rectWidth(Q) < 0.65f * rectWidth(A) && (std::fabs(Q.left - A.left) < 3 || std::fabs(Q.right - A.right) < 3)) {
    return 0;
  }
  if (Q.left > A.right || A.left > Q.right) return 0;
  if (R->runFontSize > 0 && (A.left - Q.left) / R->runFontSize > 15) return 0;
  const float r = 3.5f;
  const float s1 = wordRunAverageFontSize(R);
  const float s0 = wordRunAverageFontSize(G->paras[size_t(G->paraCount - 1)]);
  if (s0 > s1 * r || s1 > s0 * r) return 0;
  if (IsNoteBelowColumn(page, G, R, para->item.rect, frame)) return 0;
  const float S = 1 / (std::fabs(s0 - s1) / r + 1);
  float W = 1;
  if (page->captionConfidence > 0.5f && E < 1) {
    if (std::fabs(A.left - Q.left) < 1 && A.right > Q.right) W = 1;
    else {
      const float wa = rectWidth(A), wq = rectWidth(Q);
      const float wide = std::max(wa, wq), narrow = std::min(wa, wq);
      W = wide > 0 ? narrow / wide : wide;
    }
  }
  if (R->flags & kRunDropCap) return 0;
  const float score = S * E * W;
  if (rectsBlocked(page, para->item.rect, G->item.rect)) return 0;
  // A button's label under a line of text, or a field's label over
  // another's, stands in a box of its own.
  // (Not lines of one box an earlier session wrote, in that box's frame:
  // a field's frame the box runs across, as a word an edit wrapped onto a
  // line of its own in a cell does, parted them no more before the save.)
  if (!page->fieldFrames.empty() && fieldFramesPart(page, wordRunRect(L), wordRunRect(R), true) &&
      !(e1->element->galleyNumber > 0 && e0->element->galleyNumber == e1->element->galleyNumber &&
        writtenGalleyOf(page, e1) && writtenGalleyOf(page, e0))) {
    return 0;
  }
  const float T = float(toolkitGetParam(doc->toolkit, kGalleyTolerance)) / 100.0f;
  if (s1 >= s0 && std::fabs(CentreX(Q) - CentreX(A)) < 8) return score > T;
  WordRun* LP = G->paras[size_t(G->paraCount - 1)];
  if (!(doc->features & kFeatArticleSorting) && std::fabs(A.left - Q.left) < 3 && Q.right > A.right &&
      fontHeadingLevel(doc, LP->runFontName, s0) > 0) {
    return 1;
  }
  // An indented galley continues in the paragraph's column only when its
  // right edge stays near the paragraph's: a block that reaches far past
  // it (a caption centred across the page above a column) is not that
  // column's text, and the column wrapped at its edge runs over the next.
  const float slack = 2 * (rectWidth(A) / 20);
  if (A.left > Q.left && A.right + slack > Q.right && A.right - slack < Q.right) {
    float sa = 0;
    const std::string ga = galleyDominantStyle(G, &sa);
    if (!ga.empty() && ga == R->runFontName && std::fabs(sa - R->runFontSize) < 0.0005f) return score > T;
  }
  if (std::fabs(Q.left - A.left) > 72 && std::fabs(Q.right - A.right) > 72) return 0;
  const float wa = rectWidth(A);
  return wa > 0 && (1 - std::fabs(Q.left - A.left) / wa) * score > T;
}

int galleyVerticalRelation(const Galley* a, const Galley* b) {
  if (!rectsOverlapStrict(a->item.rect, b->item.rect)) return 1;
  const WordRun* a_last = LastRun(a->paras[size_t(a->paraCount - 1)]);
  for (int i = 0; i < a->paraCount; ++i) {
    for (const WordRun* ra = a->paras[size_t(i)]; ra; ra = ra->next) {
      for (int j = 0; j < b->paraCount; ++j) {
        for (const WordRun* rb = b->paras[size_t(j)]; rb; rb = rb->next) {
          const YzvRect x = wordRunRect(ra), y = wordRunRect(rb);
          if (!rectsOverlapStrict(x, y)) continue;
          if (ra == a_last && rb == b->paras[0]) return 3;
          return x.bottom - y.top >= 1 ? 2 : 3;
        }
      }
    }
  }
  return 4;
}

int galleysInSameColumn(const Galley* a, const Galley* b) {
  const int v = galleyVerticalRelation(a, b);
  if (v == 3) return 1;
  if (v == 4) return 0;
  const float ca = CentreX(a->item.rect), cb = CentreX(b->item.rect);
  return b->item.rect.left < ca && ca < b->item.rect.right && a->item.rect.left < cb && cb < a->item.rect.right;
}

int compareGalleyReading(const Galley* a, const Galley* b) {
  const int v = galleyVerticalRelation(a, b);
  const YzvRect &x = a->item.rect, &y = b->item.rect;
  const float ca = CentreX(x), cb = CentreX(y);
  if (v == 3 || (v != 4 && y.left < ca && ca < y.right && x.left < cb && cb < x.right)) {
    if (x.top == y.top) return 0;
    return x.top > y.top ? -1 : 1;
  }
  if (x.left == y.left) return 0;
  return x.left < y.left ? -1 : 1;
}

int32_t galleyLineCount(const Galley* g) {
  if (!g) return 0;
  int32_t n = 0;
  for (int i = 0; i < g->paraCount; ++i) n += wordRunChainCount(g->paras[size_t(i)]);
  return n;
}

int32_t galleyWordCount(const Galley* g) {
  int32_t n = 0;
  for (int i = 0; i < g->paraCount; ++i) n += wordRunChainWordCount(g->paras[size_t(i)]);
  return n;
}

namespace {

// The galley's words as galleyWordCount counts them, but no more than
// `cap`: the count stops there, for tests against a bound up to the cap.
int32_t galleyWordCountUpTo(const Galley* g, int32_t cap) {
  int32_t n = 0;
  for (int i = 0; i < g->paraCount; ++i) {
    for (const WordRun* run = g->paras[size_t(i)]; run; run = run->next) {
      bool in_word = false;
      for (char16_t c : run->text) {
        // Separators sit inside words: fragments of one word are not words.
        const bool blank = c == 0x20 || c == kInferredSpace;
        if (!blank && c != kFragmentSeparator && !in_word && ++n >= cap) return cap;
        if (blank) in_word = false;
        else if (c != kFragmentSeparator) in_word = true;
      }
    }
  }
  return std::min(n, cap);
}

}  // namespace

int32_t galleyChainWordCount(const Galley* g) {
  if (!g) return 0;
  // A chain holds each galley of the page at most once: the count bounds a cycle.
  const size_t cap = g->item.page ? g->item.page->info.galleys.size() : 1;
  int32_t n = 0;
  size_t steps = 0;
  for (const Galley* x = g; x && steps <= cap; x = x->chainNext, ++steps) n += galleyWordCount(x);
  return n;
}

bool galleyIsBlank(const Galley* g) {
  for (int i = 0; i < g->paraCount; ++i) {
    for (const WordRun* r = g->paras[size_t(i)]; r; r = r->next) {
      if (!wordRunIsBlank(r)) return false;
    }
  }
  return true;
}

namespace {

// The font and size that carry the most text of the galleys.
std::string DominantStyleOf(const std::vector<const Galley*>& galleys, float* size) {
  FontTally tally;
  for (const Galley* g : galleys) {
    for (int i = 0; i < g->paraCount; ++i) fontTallyAdd(&tally, g->paras[size_t(i)]);
  }
  return fontTallyBestStyle(tally, size);
}

// The galleys of the chain from g on, bounded by the page's galley count.
std::vector<const Galley*> ChainFrom(const Galley* g) {
  std::vector<const Galley*> out;
  const size_t cap = g->item.page ? g->item.page->info.galleys.size() : 1;
  for (const Galley* x = g; x && out.size() <= cap; x = x->chainNext) out.push_back(x);
  return out;
}

}  // namespace

void fontTallyAdd(FontTally* tally, const WordRun* first, const WordRun* end) {
  if (!tally) return;
  for (const WordRun* r = first; r && r != end; r = r->next) {
    for (const TextFragment* f : r->fragments) {
      if (f->fontName.empty()) continue;
      bool found = false;
      for (size_t k = tally->entries.size(); k-- > 0;) {
        FontTally::Entry& t = tally->entries[k];
        if (t.size == f->fontSize && sameFontName(t.name, f->fontName)) {
          t.units += int32_t(f->text.size());
          found = true;
          break;
        }
      }
      if (!found && tally->entries.size() < 49) tally->entries.push_back({f->fontName, f->fontSize, int32_t(f->text.size())});
    }
  }
}

std::string fontTallyBestStyle(const FontTally& tally, float* size) {
  const FontTally::Entry* best = nullptr;
  for (const FontTally::Entry& t : tally.entries) {
    if (!best || t.units >= best->units) best = &t;
  }
  if (size) *size = best ? best->size : 0;
  return best ? best->name : std::string();
}

std::string galleyDominantStyle(const Galley* g, float* size) { return DominantStyleOf({g}, size); }

std::string galleyChainDominantStyle(const Galley* g, float* size) { return DominantStyleOf(ChainFrom(g), size); }

void galleyInfoClearVisited(YZVPage* page) {
  for (Galley* g : page->info.galleys) g->visited = 0;
}

void galleysDropRemovedParas(YZVPage* page) {
  for (Galley* g : page->info.galleys) {
    if (g->paraCount <= 1) continue;
    int out = 0;
    for (int i = 0; i < g->paraCount; ++i) {
      if (!(g->paras[size_t(i)]->flags & kRunRemoved)) g->paras[size_t(out++)] = g->paras[size_t(i)];
    }
    for (int i = out; i < g->paraCount; ++i) g->paras[size_t(i)] = nullptr;
    g->paraCount = out;
  }
}

// ---- Columns, chains and merging ----

namespace {

// Whether galleyWordCount would count a word in the galley: a unit that is
// neither a space nor a fragment separator.
bool GalleyHasWord(const Galley* g) {
  for (int i = 0; i < g->paraCount; ++i) {
    for (const WordRun* r = g->paras[size_t(i)]; r; r = r->next) {
      for (char16_t c : r->text) {
        if (c != 0x20 && c != kInferredSpace && c != kFragmentSeparator) return true;
      }
    }
  }
  return false;
}

}  // namespace

int isSingleColumnPage(YZVPage* page) {
  if (page->columnVerdict == 1) return 1;
  if (page->columnVerdict >= 2) return 0;
  if (!page->tables.empty()) {
    page->columnVerdict = 2;
    return 0;
  }
  // The galleys go to their columns first, and their words are counted
  // only when there are columns to weigh: a lone column holds every word,
  // more than nine tenths of them whenever there is one.
  std::vector<std::pair<Galley*, int64_t>> groups;
  std::vector<std::pair<Galley*, size_t>> members;  // a galley and its column
  for (Galley* g : page->info.galleys) {
    if (g->paras[0]->flags & kRunSplitOff) continue;
    size_t at = groups.size();
    for (size_t k = 0; k < groups.size(); ++k) {
      if (galleysInSameColumn(groups[k].first, g)) {
        at = k;
        break;
      }
    }
    if (at == groups.size()) {
      if (groups.size() >= 99) {
        page->columnVerdict = 2;
        return 0;
      }
      groups.emplace_back(g, 0);
    }
    members.emplace_back(g, at);
  }
  if (groups.size() == 1) {
    const bool any_word =
        std::any_of(members.begin(), members.end(), [](const auto& m) { return GalleyHasWord(m.first); });
    page->columnVerdict = any_word ? 1 : 2;
    return any_word ? 1 : 0;
  }
  int64_t total = 0;
  for (const auto& [g, at] : members) {
    const int64_t words = galleyWordCount(g);
    total += words;
    groups[at].second += words;
  }
  for (const auto& grp : groups) {
    if (grp.second > int64_t(double(total) * 0.9)) {
      page->columnVerdict = 1;
      return 1;
    }
  }
  page->columnVerdict = int32_t(std::max<size_t>(groups.size(), 2));
  return 0;
}

namespace {

// Steps walked along chains, for tests that bound the work of a pass.
thread_local int64_t g_chain_steps = 0;

bool galleyChainHasCycle(const Galley* g) {
  // Both directions are bounded by the galley count.
  size_t steps = 0;
  const size_t cap = 1000000;
  bool cycle = false;
  for (const Galley* x = g->chainNext; x && steps < cap && !cycle; x = x->chainNext, ++steps) cycle = x == g;
  g_chain_steps += int64_t(steps);
  steps = 0;
  for (const Galley* x = g->chainPrev; x && steps < cap && !cycle; x = x->chainPrev, ++steps) cycle = x == g;
  g_chain_steps += int64_t(steps);
  return cycle;
}

// Links b after a (a former next of a loses its back link); a link that
// closes a cycle is undone. False when undone.
bool Link(Galley* a, Galley* b) {
  Galley* old_next = a->chainNext;
  Galley* old_prev = b->chainPrev;
  if (old_next) old_next->chainPrev = nullptr;
  if (old_prev) old_prev->chainNext = nullptr;
  a->chainNext = b;
  b->chainPrev = a;
  if (!galleyChainHasCycle(a)) return true;
  a->chainNext = old_next;
  if (old_next) old_next->chainPrev = a;
  b->chainPrev = old_prev;
  if (old_prev) old_prev->chainNext = b;
  return false;
}

// The text object the galley's first fragment was drawn in (the content
// index of its end).
int32_t TextObjectNumber(const Galley* g) {
  const WordRun* r = g->paras[0];
  return r && !r->fragments.empty() && r->fragments[0]->element ? r->fragments[0]->element->endId : -1;
}

// Across a wide gap a text chains only over one galley between: a
// break-out, or the caption of a picture that stands in the gap.
bool OnlyCaptionBetween(YZVPage* page, const Galley* upper, const Galley* lower) {
  // Each test lists a column of the page: on a page of very many galleys
  // the pairs would pass the page's complexity, and the gap stays closed.
  if (page->info.galleys.size() > size_t(yzvPageComplexity(page)) / 10) return false;
  const YzvRect &u = upper->item.rect, &l = lower->item.rect;
  const std::vector<Galley*> column = galleysThruVLine(page, CentreX(u), upper->item.zone);
  const auto at = std::find(column.begin(), column.end(), upper);
  if (at == column.end() || at + 1 == column.end()) return false;
  const Galley* w = *(at + 1);
  if (w == lower || at + 2 == column.end() || *(at + 2) != lower) return false;
  if (w->item.entity == toolkitFindEntity(page->doc->toolkit, "BreakOut")) return true;
  YzvRect gap{u.bottom, u.left, l.top, u.right};
  const float dx = rectWidth(gap) * 0.05f, dy = rectHeight(gap) * 0.05f;
  gap = YzvRect{gap.top + dy, gap.left - dx, gap.bottom - dy, gap.right + dx};
  const PictureInfo* picture = yzvPagePictureAt(page, gap);
  if (!picture) return false;
  for (const CaptionEntry& c : picture->captions) {
    if (c.galley == w) return true;
  }
  return false;
}

}  // namespace

bool galleysMayChain(YZVPage* page, const Galley* upper, const Galley* lower, bool relaxed) {
  if (lower->paras[0]->fragments.empty()) return false;
  if (upper->item.zone != lower->item.zone || upper->cell != lower->cell) return false;
  if ((upper->item.flags | lower->item.flags) & 0x800000) return false;
  if ((upper->paras[0]->flags | lower->paras[0]->flags) & kRunRemoved) return false;
  if (lower->item.rect.top > upper->item.rect.top) return false;
  if (upper->order > 0 && upper->order == lower->order) return true;
  if (galleyIsBlank(upper)) return false;
  const YZVDoc* doc = page->doc;
  if ((doc->features & kFeatArticleSorting) && !galleyHasBodyText(lower)) return false;
  // Only galleys of entities that chain, each begun in the same text
  // object, flow into each other.
  if (!entityChainFlag(doc->toolkit, upper->item.entity) || !entityChainFlag(doc->toolkit, lower->item.entity)) {
    return false;
  }
  if (TextObjectNumber(upper) != TextObjectNumber(lower)) return false;
  const int v = galleyVerticalRelation(upper, lower);
  if (v == 2 || v == 4) return false;
  const YzvRect &u = upper->item.rect, &l = lower->item.rect;
  const float cu = CentreX(u), cl = CentreX(l);
  if (!((l.left < cu && cu < l.right) || (u.left < cl && cl < u.right))) return false;
  const WordRun* upper_last = LastRun(upper->paras[size_t(upper->paraCount - 1)]);
  // Font continuity: the text goes on in the font it stopped in.
  if ((doc->features & kFeatLayout) && upper_last->curFontName != lower->paras[0]->runFontName) return false;
  if (doc->features & (kFeatLayout | kFeatArticleSorting)) {
    float h = rectHeight(wordRunRect(upper_last));
    if (lower->paras[0]->flags & kRunDropCap) h *= 2.7f;
    if (u.bottom - l.top > h && !OnlyCaptionBetween(page, upper, lower)) return false;
  }
  if (relaxed && !galleyHasBodyText(upper) && !galleyHasBodyText(lower)) return false;
  if (galleysTooFar(upper, lower)) return false;
  // Galleys side by side, neither starting inside the other's width.
  const bool upper_in = u.left >= l.left && u.left <= l.right;
  const bool lower_in = l.left >= u.left && l.left <= u.right;
  if (!upper_in && !lower_in) return true;
  // A fixed container standing across the two galleys' common centre line
  // keeps them apart.
  const YzvRect both = rectUnion(u, l);
  const float cx = CentreX(both);
  const YzvRect line{both.top, cx, both.bottom, cx};
  for (const PageZone& z : page->zones) {
    if (!(z.kind & kZoneFixed)) continue;
    if (z.rect.left < cx && cx < z.rect.right && z.rect.bottom < line.top && line.bottom < z.rect.top) return false;
  }
  return true;
}

int32_t galleyDistanceInLines(const Galley* a, const Galley* b) {
  const float size = b->paras[0] ? b->paras[0]->runFontSize : 0;
  const float d = rectDistance(a->item.rect, b->item.rect);
  const float lines = (size != 0 ? d / size : d) + 0.5f;
  // A distance past any page (or not a number) reads as very far.
  if (!(lines < 1e6f)) return 1000000;
  return int32_t(lines);
}

bool galleysTooFar(const Galley* a, const Galley* b) { return galleyDistanceInLines(a, b) > 30; }

int galleysMayContinue(const Galley* q, const Galley* r, int* relation) {
  if (!q || !r || q == r || q->paraCount == 0 || r->paraCount == 0) return 0;
  YZVPage* page = q->item.page;
  if (!page || q->cell != r->cell || q->item.zone != r->item.zone) return 0;
  if ((q->paras[0]->flags | r->paras[0]->flags) & (kRunRemoved | kRunCaption)) return 0;
  const Toolkit* tk = page->doc->toolkit;
  if (!entityChainFlag(tk, q->item.entity) || !entityChainFlag(tk, r->item.entity)) return 0;
  const YzvRect &Q = q->item.rect, &R = r->item.rect;
  const float cq = CentreX(Q), cr = CentreX(R);
  const bool centred = R.left < cq && cq < R.right && Q.left < cr && cr < Q.right;
  if ((r->chainPrev && (r->item.flags & 0x800000)) || (q->chainNext && (q->item.flags & 0x800000))) return 0;
  const int g = galleyVerticalRelation(q, r);
  if (g == 2) return 0;
  if (g == 3 && centred) return galleysMayChain(page, q, r, true) ? 1 : 0;
  if (g == 4 && (R.top > Q.top || R.left < Q.left)) return 0;
  if (g == 1) {
    if (centred) return galleysMayChain(page, q, r, true) ? 1 : 0;
    const int l = galleyPlacement(q, r);
    const WordRun* last = LastRun(q->paras[size_t(q->paraCount - 1)]);
    const float h = last->quad.corner[1].y - last->quad.corner[0].y;
    if ((l & 2) && Q.bottom - R.top < h) {
      if (Q.top < R.top) return 0;
    } else {
      if (Q.left > R.left || l == 6) return 0;
      if (verticalRuleBetween(page, Q, R)) return 0;
    }
  }
  if (R.top > Q.top && Q.right > R.left) return 0;
  if (!galleyHasBodyText(q) || !galleyHasBodyText(r)) return 0;
  if (g != 4 && std::fabs(R.left - Q.left) > 2 * rectWidth(Q)) return 0;
  if (galleyLineCount(q) == 1 && galleyLineCount(r) > 1 && galleyDistanceInLines(q, r) > 30) return 0;
  if (r->index == q->index + 1 && galleyDistanceInLines(q, r) <= 30) {
    if (relation) *relation = g;
    return 1;
  }
  float sq = 0, sr = 0;
  const std::string fq = galleyDominantStyle(q, &sq), fr = galleyDominantStyle(r, &sr);
  if (compareFontNamesLoose(fq.c_str(), fr.c_str()) != 0) return 0;
  if (sq != sr) return 0;
  const float wq = rectWidth(Q);
  return wq / 10 > std::fabs(wq - rectWidth(R)) ? 1 : 0;
}

int galleysDiffer(const Galley* a, const Galley* b, int relation) {
  const int32_t max_words = toolkitGetParam(a->item.page->doc->toolkit, kMaxWordsInHeading);
  if (galleyWordCountUpTo(a, max_words) < max_words || galleyWordCountUpTo(b, max_words) < max_words) return 0;
  const WordRun* a_last = LastRun(a->paras[size_t(a->paraCount - 1)]);
  const int f = a_last->runFontName != b->paras[0]->runFontName ? 1 : 0;
  int w = 0;
  if (relation != 4) {
    const float wa = rectWidth(a->item.rect);
    w = rectsOverlapStrict(a->item.rect, b->item.rect) || std::fabs(wa - rectWidth(b->item.rect)) > wa / 5 ? 1 : 0;
  }
  if (w && (galleyPlacement(a, b) & 0x14) == 4) return 1;
  const int aligned = galleyAlignmentClass(a) != galleyAlignmentClass(b) ? 1 : 0;
  return aligned + w + f > 1 ? 1 : 0;
}

int galleysContinue(const Galley* a, const Galley* b) {
  int relation = 2;
  return galleysMayContinue(a, b, &relation) && !galleysDiffer(a, b, relation) ? 1 : 0;
}

namespace {

// How alike two dominant font names are: 1 the same, 0.5 one family, 0.1
// one family but for the weight, else 0.
float FontNameScore(const std::string& a, const std::string& b) {
  if (a == b) return 1;
  if (compareFontNamesLoose(a.c_str(), b.c_str()) == 0) return 0.5f;
  if (sameFontFamily(a.c_str(), b.c_str())) return 0.1f;
  return 0;
}

bool SameDominantSize(const Galley* a, const Galley* b) {
  float sa = 0, sb = 0;
  galleyDominantStyle(a, &sa);
  galleyDominantStyle(b, &sb);
  return std::fabs(sa - sb) <= 0.1f * std::max(sa, sb);
}

}  // namespace

int galleyMatchesChain(const Galley* a, const Galley* b) {
  if (!a->chainPrev || galleyPlacement(a, b) != 4) return 1;
  const size_t cap = a->item.page ? a->item.page->info.galleys.size() : 1;
  const Galley* h = a;
  for (size_t steps = 0; h->chainPrev && steps <= cap; ++steps, ++g_chain_steps) h = h->chainPrev;
  float sh = 0, sb = 0;
  const std::string fh = galleyChainDominantStyle(h, &sh), fb = galleyDominantStyle(b, &sb);
  const float N = FontNameScore(fh, fb);
  const float Z = sh == sb ? 1 : (std::max(sh, sb) > 0 ? std::min(sh, sb) / std::max(sh, sb) : 0);
  // The mean width of the chain, past a head that overlaps a galley beside it.
  const Galley* from = h;
  if (h->chainNext && galleyPlacement(h, h->chainNext) == 16 && galleyVerticalRelation(h, h->chainNext) == 4) {
    from = h->chainNext;
  }
  double sum = 0;
  size_t n = 0;
  for (const Galley* x = from; x && n <= cap; x = x->chainNext, ++n) sum += rectWidth(x->item.rect);
  g_chain_steps += int64_t(n);
  const float D = n ? float(sum / double(n)) : 0;
  const float m = rectWidth(b->item.rect);
  const float t = std::min(m, D);
  float width = 0;
  if (t != 0) {
    const float e = std::fabs(m - D) * 100 / t;
    width = 1 - std::min(100.0f, e) / 100;
  }
  if ((b->paras[0]->flags & kRunDropCap) && !(h->paras[0]->flags & kRunDropCap)) return 0;
  return width * N * Z >= 0.85f ? 1 : 0;
}

int64_t galleyChainStepsWalked() { return g_chain_steps; }

namespace {
thread_local int64_t g_side_pairs = 0;
}  // namespace

int64_t sideChainPairsWeighed() { return g_side_pairs; }

void linkAdjacentGalleys(YZVPage* page) {
  if (page->doc->features & kFeatNoSorting) return;
  auto& gs = page->info.galleys;
  // Each pair and each step walked along a chain for it is counted
  // against the page's complexity: a page of one long chain stays linear.
  int64_t budget = yzvPageComplexity(page);
  const int64_t walked = g_chain_steps;
  for (size_t i = 0; i + 1 < gs.size() && budget > int64_t(g_chain_steps - walked); ++i, --budget) {
    Galley* r = gs[i];
    Galley* q = gs[i + 1];
    if (((r->item.flags | q->item.flags) & 0x800000) || r->chainNext || q->chainPrev) continue;
    // A galley of nothing but spaces (the mark of a list item, a filler of
    // marked content) continues no text and is continued by none.
    if (galleyIsBlank(r) || galleyIsBlank(q)) continue;
    // Text that goes on at the head of the next column keeps its size: a
    // footnote at a column's foot does not run on into the next column.
    if (q->item.rect.top > r->item.rect.top && !SameDominantSize(r, q)) continue;
    int relation = 2;
    if (!galleysMayContinue(r, q, &relation) || galleysDiffer(r, q, relation) || !galleyMatchesChain(r, q)) continue;
    if (galleysBlocked(r, q)) continue;
    // A link that closes a cycle is undone, so every chain ends.
    Link(r, q);
  }
}

void applyOrderBoxes(YZVPage* page) {
  const YZVDoc* doc = page->doc;
  YzvRect box{};
  int32_t order = 0;
  if (!findNamedBox(doc->namedBoxes, "Qestra Order Box", page->number, doc->pageCount, &box, &order)) return;
  if (order == -1) return;
  for (Galley* g : page->info.galleys) {
    const YzvRect& r = g->item.rect;
    if (r.left >= box.left - 0.1f && r.right <= box.right + 0.1f && r.bottom >= box.bottom - 0.1f &&
        r.top <= box.top + 0.1f) {
      g->order = order + 1;
    }
  }
}

void chainGalleys(YZVPage* page) {
  if (page->doc->features & kFeatNoSorting) return;
  auto& gs = page->info.galleys;
  const bool single = isSingleColumnPage(page) != 0;
  // Every pair test below is counted against the page's complexity.
  int64_t budget = yzvPageComplexity(page);
  // Down the column through each galley that has no next link yet: the
  // first galley below that may follow it does, and the walk goes on
  // from there.
  for (size_t i = 0; i < gs.size() && budget > 0; ++i) {
    Galley* r = gs[i];
    if (r->chainNext) continue;
    const std::vector<Galley*> column = galleysThruVLine(page, CentreX(r->item.rect), r->item.zone);
    budget -= int64_t(column.size());
    auto at = std::find(column.begin(), column.end(), r);
    if (at == column.end()) continue;
    for (++at; at != column.end() && budget > 0; ++at, --budget) {
      Galley* g = *at;
      if (g->chainPrev) break;
      if (g == r || g->item.rect.top > r->item.rect.top || !galleysMayChain(page, r, g, !single)) continue;
      if (!Link(r, g)) break;
      r = g;
      // A link the galley already has (from an earlier pass) is kept.
      if (r->chainNext) break;
    }
  }
}

void identifyGalleyChains(YZVPage* page) {
  for (Galley* g : page->info.galleys) {
    if (g->chainNext && galleyChainHasCycle(g)) {
      g->chainNext->chainPrev = nullptr;
      g->chainNext = nullptr;
    }
  }
}

int mergeAdjacentGalleys(YZVPage* page, size_t i, int from) {
  if (!page) return 0;
  auto& gs = page->info.galleys;
  if (i + 1 >= gs.size() || from < 0) return 0;
  Galley *m = gs[i], *w = gs[i + 1];
  if (m->paraCount + w->paraCount >= kGalleySlots) return 0;
  for (int k = from; k < w->paraCount; ++k) m->paras[size_t(m->paraCount++)] = w->paras[size_t(k)];
  m->item.rect = rectUnion(m->item.rect, w->item.rect);
  for (Galley* g : gs) {
    if (g->chainNext == w) g->chainNext = nullptr;
    if (g->chainPrev == w) g->chainPrev = nullptr;
  }
  gs.erase(gs.begin() + long(i + 1));
  for (size_t k = i + 1; k < gs.size(); ++k) gs[k]->index = int32_t(k);
  return 1;
}

void mergeSplitGalleys(YZVPage* page) {
  auto& gs = page->info.galleys;
  const int text = toolkitFindEntity(page->doc->toolkit, "Text");
  for (size_t i = 1; i + 1 < gs.size(); ++i) {
    Galley *u = gs[i - 1], *m = gs[i], *w = gs[i + 1];
    if ((m->paras[0]->flags & kRunHeading) || (m->item.flags & 0x100000)) continue;
    if (m->item.entity != text || galleyLineCount(m) > 1) continue;
    if (galleyLineCount(u) <= 1 || galleyLineCount(w) <= 1) continue;
    const float wu = rectWidth(u->item.rect), ww = rectWidth(w->item.rect), wm = rectWidth(m->item.rect);
    if (std::fabs(wu - ww) > 5 || wu < wm || ww < wm) continue;
    const WordRun* ul = LastRun(u->paras[size_t(u->paraCount - 1)]);
    const WordRun* mf = m->paras[0];
    const WordRun* wf = w->paras[0];
    if (ul->runFontName != mf->runFontName || mf->curFontName != wf->runFontName) continue;
    if (std::fabs(ul->curFontSize - mf->runFontSize) > 0.0005f || std::fabs(mf->runFontSize - wf->runFontSize) > 0.0005f) continue;
    if (u->item.zone != m->item.zone || m->item.zone != w->item.zone) continue;
    if (w->item.rect.top > m->item.rect.bottom || m->item.rect.bottom - w->item.rect.top > mf->runFontSize) continue;
    if (!mergeAdjacentGalleys(page, i)) continue;
    identifyGalleyChains(page);
  }
}

// ---- Entities and headings ----

namespace {

// The entities whose font patterns match a galley's dominant font, longer
// pattern first, then higher level first.
std::vector<int> EntitiesForFont(const Toolkit* tk, const Galley* g) {
  // Without an entity that names a font the galley's style, a count over
  // all its text, is not needed.
  const bool any_font = std::any_of(tk->entities.begin(), tk->entities.end(), [](const auto& e) {
    return std::any_of(e->fonts.begin(), e->fonts.end(), [](const FontPattern& p) { return !p.name.empty(); });
  });
  if (!any_font) return {};
  float size = 0;
  const std::string name = galleyDominantStyle(g, &size);
  struct Found {
    int entity;
    size_t length;
    int32_t level;
  };
  std::vector<Found> found;
  for (size_t e = 0; e < tk->entities.size(); ++e) {
    for (const FontPattern& p : tk->entities[e]->fonts) {
      if (p.name.empty() || !yzvWildMatch(name.c_str(), p.name.c_str(), 0)) continue;
      if (p.size != 0 && std::fabs(p.size - size) > 0.2f) continue;
      found.push_back({int(e), p.name.size(), tk->entities[e]->level});
    }
  }
  std::stable_sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
    return a.length != b.length ? a.length > b.length : a.level > b.level;
  });
  std::vector<int> out;
  for (const Found& f : found) out.push_back(f.entity);
  return out;
}

void SetFontEntity(const Toolkit* tk, Galley* g, int entity) {
  g->item.entity = entity;
  g->item.entityFixed = 1;
  if (tk->entities[size_t(entity)]->chain && g->chainNext) {
    g->chainNext->chainPrev = nullptr;
    g->chainNext = nullptr;
  }
}

}  // namespace

void assignEntitiesByFont(YZVPage* page) {
  Toolkit* tk = page->doc->toolkit;
  for (Galley* g : page->info.galleys) {
    const std::vector<int> found = EntitiesForFont(tk, g);
    if (!found.empty()) SetFontEntity(tk, g, found[0]);
  }
}

void assignGalleyEntityByFont(Galley* g, int32_t choice) {
  const Toolkit* tk = g->item.page->doc->toolkit;
  const std::vector<int> found = EntitiesForFont(tk, g);
  if (choice >= 0 && size_t(choice) < found.size()) {
    SetFontEntity(tk, g, found[size_t(choice)]);
    return;
  }
  g->item.entity = toolkitFindEntity(tk, "Text");
}

namespace {

// Whether the chain holds more than `limit` words, counted as
// wordRunChainWordCount counts them: the count stops once it is past.
bool chainWordsExceed(const WordRun* run, int32_t limit) {
  int32_t n = 0;
  for (; run; run = run->next) {
    bool in_word = false;
    for (char16_t c : run->text) {
      const bool blank = c == 0x20 || c == kInferredSpace;
      if (!blank && c != kFragmentSeparator && !in_word && ++n > limit) return true;
      if (blank) in_word = false;
      else if (c != kFragmentSeparator) in_word = true;
    }
  }
  return n > limit;
}

}  // namespace

void markHeadingCandidates(YZVPage* page) {
  const YZVDoc* doc = page->doc;
  const int32_t max_words = toolkitGetParam(doc->toolkit, kMaxWordsInHeading);
  for (Galley* g : page->info.galleys) {
    for (int i = 0; i < g->paraCount; ++i) {
      WordRun* first = g->paras[size_t(i)];
      if (chainWordsExceed(first, max_words)) continue;
      int32_t level = 0;
      bool all = true;
      for (WordRun* r = first; r && all; r = r->next) {
        for (const TextFragment* f : r->fragments) {
          const int32_t l = fontHeadingLevel(doc, f->fontName, f->fontSize);
          if (!l && !(f->text.size() == 1 && f->text[0] == ' ')) all = false;
          level = std::max(level, l);
        }
      }
      if (!all || !level) continue;
      for (WordRun* r = first; r; r = r->next) {
        r->flags |= kRunHeading;
        r->headingLevel = uint8_t(std::min(level, 255));
      }
    }
  }
}

void markHeadlinesByRuns(YZVPage* page) {
  const int headline = toolkitFindEntity(page->doc->toolkit, "Headline");
  for (Galley* g : page->info.galleys) {
    if (g->item.entityFixed) continue;
    bool all = g->paraCount > 0;
    for (int i = 0; i < g->paraCount && all; ++i) {
      for (WordRun* r = g->paras[size_t(i)]; r; r = r->next) all = all && (r->flags & kRunHeading);
    }
    if (all) g->item.entity = headline;
  }
}

void storyPass(YZVPage* page) {
  if (page->doc->features & kFeatArticleSorting) {
    storyPassWithHeadlines(page);
    return;
  }
  page->stories.clear();
  for (Galley* g : page->info.galleys) g->story = -1;
  for (Galley* g : page->info.galleys) {
    if (g->chainPrev || g->story >= 0) continue;
    Story s;
    size_t steps = 0;
    for (Galley* x = g; x && x->story < 0 && steps < page->info.galleys.size(); x = x->chainNext, ++steps) {
      x->story = int32_t(page->stories.size());
      s.members.push_back(x);
    }
    page->stories.push_back(s);
  }
}

void sortGalleysForReading(YZVPage* page) {
  (void)page;
}

void widenBrokenListGaps(YZVPage* page) {
  YZVDoc* doc = page->doc;
  int counter = 0;
  for (Galley* g : page->info.galleys) {
    if (galleyLineCount(g) <= 14) continue;
    for (int s = 0; s < g->paraCount; ++s) {
      const WordRun* r = g->paras[size_t(s)];
      if (!r || r->next || (r->flags & 0x1800) != 0x800) {
        counter = 0;
        continue;
      }
      if (++counter <= 6) continue;
      // Many one-line paragraphs broken by spacing: a list whose lines
      // stand further apart than the band's usual spacing.
      int32_t band = findSpacingEntry(doc, r->runFontSize);
      if (band < 0) band = findSpacingEntry(doc, r->curFontSize);
      if (band < 0) {
        counter = 0;
        continue;
      }
      const YZVDoc::SpacingEntry& e = doc->spacing[size_t(band)];
      const float spacing = e.ratio * e.size;
      if (!pageWidenedBand(page, e.size) && spacing < 4 * r->runFontSize && spacing > 4) {
        page->widenedBands.push_back(e.size);
        page->rescan = 1;
      }
      return;
    }
  }
}

namespace {

// A line of the page's galleys, as one pass of the interleaving check sees it.
struct PlacedLine {
  YzvRect rect;
  const Galley* built;  // the galley its text was read into
};

// A run of upright text with something to show: blank runs (the spaces of
// a form's empty answer) stand anywhere and part nothing.
bool UprightRun(const YZVPage* page, const WordRun* r) {
  if (r->fragments.empty() || (r->flags & (kRunVerticalA | kRunVerticalB | kRunRemoved))) return false;
  if (std::all_of(r->text.begin(), r->text.end(), [](char16_t c) {
        return c == 0x20 || c == 0xA0 || c == '\t' || c == kFragmentSeparator || c == kInferredSpace;
      })) {
    return false;
  }
  return std::fabs(quadAngle(r->quad)) < 0.02f && !lineFrameOf(page, r).Turned();
}

// A line standing in the gap between two paragraphs, across the width both
// keep: wholly between them, of a text size near theirs.
bool StandsBetween(const YzvRect& line, const YzvRect& upper, const YzvRect& lower, float line_height) {
  const float h = rectHeight(line);
  if (h < 0.5f * line_height || h > 2 * line_height) return false;
  if (line.top > upper.bottom + 0.2f * h || line.bottom < lower.top - 0.2f * h) return false;
  const float left = std::max(upper.left, lower.left), right = std::min(upper.right, lower.right);
  const float across = std::min(right, line.right) - std::max(left, line.left);
  return across > 0.5f * std::min(right - left, rectWidth(line));
}

}  // namespace

void splitInterleavedGalleys(YZVPage* page) {
  auto& gs = page->info.galleys;
  if (gs.size() < 2) return;
  std::vector<PlacedLine> lines;
  for (const Galley* g : gs) {
    for (int i = 0; i < g->paraCount; ++i) {
      for (const WordRun* r = g->paras[size_t(i)]; r; r = r->next) {
        if (UprightRun(page, r)) lines.push_back(PlacedLine{wordRunRect(r), g});
      }
    }
  }
  // By top, highest first: a gap's candidates are a range of them.
  std::sort(lines.begin(), lines.end(), [](const PlacedLine& a, const PlacedLine& b) { return a.rect.top > b.rect.top; });
  auto other_line_between = [&](const Galley* built, const WordRun* upper_run, const WordRun* lower_run) {
    const YzvRect upper = wordRunChainRect(upper_run), lower = wordRunChainRect(lower_run);
    if (upper.bottom <= lower.top || std::min(upper.right, lower.right) <= std::max(upper.left, lower.left)) {
      return false;
    }
    const WordRun* upper_last = upper_run;
    while (upper_last->next) upper_last = upper_last->next;
    const float line_height = std::min(rectHeight(wordRunRect(upper_last)), rectHeight(wordRunRect(lower_run)));
    if (!(line_height > 0)) return false;
    // A line may reach a fifth of its height (itself at most twice the
    // line height) into either paragraph: the candidates begin there.
    const float highest = upper.bottom + 0.4f * line_height;
    auto it = std::partition_point(lines.begin(), lines.end(),
                                   [&](const PlacedLine& l) { return l.rect.top > highest; });
    for (; it != lines.end() && it->rect.top > lower.top; ++it) {
      if (it->built != built && StandsBetween(it->rect, upper, lower, line_height)) return true;
    }
    return false;
  };
  // Each split takes paragraphs off a galley, so the walk ends; the galleys
  // split off are appended and were checked already.
  const size_t built = gs.size();
  for (size_t gi = 0; gi < built; ++gi) {
    Galley* g = gs[gi];
    const Galley* origin = g;
    for (int32_t i = 0; i + 1 < g->paraCount;) {
      const WordRun* upper = g->paras[size_t(i)];
      const WordRun* lower = g->paras[size_t(i + 1)];
      if (!UprightRun(page, upper) || !UprightRun(page, lower) || !other_line_between(origin, upper, lower)) {
        ++i;
        continue;
      }
      // Another box's line stands between two paragraphs read into one
      // galley (items of a list drawn out of order): they are boxes of
      // their own, or an edit of the upper one moves the lower one over
      // the line between them. With no galley id left the page keeps its
      // galleys as read.
      if (splitGalley(g, i + 1, nullptr, nullptr) != 0) {
        yzvErrorClear();
        return;
      }
      // The split keeps the rest's sides, which were the whole galley's.
      for (int32_t k = 0; k < g->paraCount; ++k) {
        const WordRun* r = g->paras[size_t(k)];
        const YzvRect pr = r->owner ? r->owner->item.rect : wordRunChainRect(r);
        g->item.rect = k ? rectUnion(g->item.rect, pr) : pr;
      }
      i = 0;
    }
  }
}

namespace {

YzvRect ParaExtent(const WordRun* r) { return r->owner ? r->owner->item.rect : wordRunChainRect(r); }

// The two rectangles share a band of the page's height, more than the
// quarter of a line of `line` high: the line boxes of one paragraph's lines
// overlap by a point or two where their leading is tight, so a paragraph
// whose last line stands just above a column's first is not beside it.
bool LevelWith(const YzvRect& a, const YzvRect& b, float line) {
  const float slack = 0.5f + 0.25f * std::max(0.0f, line);
  return a.bottom < b.top - slack && b.bottom < a.top - slack;
}

// The lines of a paragraph that hold words, upright on the page: a few
// letters or figures each, not a bullet or a blank.
int32_t TextLines(YZVPage* page, const WordRun* first) {
  int32_t n = 0;
  for (const WordRun* r = first; r; r = r->next) {
    if (!UprightRun(page, r)) continue;
    int units = 0;
    for (size_t i = 0; i < r->text.size() && units < 4; ++i) units += yzvIsAlnum(r->text[i]) ? 1 : 0;
    n += units >= 4 ? 1 : 0;
  }
  return n;
}

bool Blank(char16_t c) { return c == 0x20 || c == 0xA0 || c == '\t' || c == kFragmentSeparator || c == kInferredSpace; }

// The lower paragraph goes on with the sentence the upper one leaves open
// (a word or a comma last, a small letter first): text set around a box
// beside it, not a paragraph across the columns.
bool RunsOn(const WordRun* upper, const WordRun* lower) {
  const WordRun* last = upper;
  while (last->next) last = last->next;
  char16_t end = 0, start = 0;
  for (size_t i = last->text.size(); i-- > 0 && !end;) end = Blank(last->text[i]) ? 0 : last->text[i];
  for (size_t i = 0; i < lower->text.size() && !start; ++i) start = Blank(lower->text[i]) ? 0 : lower->text[i];
  return (yzvIsAlpha(end) || end == u',') && yzvIsLowerLetter(start);
}

// The first paragraph of g after which g's paragraphs stop or start
// running across the column `other` stands in, while g's paragraphs level
// with that column keep to one side of it and hold a few lines (a column
// of text, not a label, a bullet or a blank beside it); 0 for none. Such
// a paragraph reaches at least a few points into the column's width,
// above or below it. A paragraph of no words goes with the text before
// it, and text that runs on in its sentence is not parted.
int32_t SpanBoundary(YZVPage* page, const Galley* g, const Galley* other) {
  const YzvRect& c = other->item.rect;
  int side = 0;  // 1: the column stands right of g's level paragraphs, -1 left
  int32_t level_lines = 0;
  std::array<int32_t, kGalleySlots> shown{};
  for (int32_t i = 0; i < g->paraCount; ++i) {
    shown[size_t(i)] = TextLines(page, g->paras[size_t(i)]);
    const YzvRect p = ParaExtent(g->paras[size_t(i)]);
    if (!shown[size_t(i)] || !LevelWith(p, c, rectHeight(wordRunRect(g->paras[size_t(i)])))) continue;
    const int s = p.right <= c.left + 1 ? 1 : p.left >= c.right - 1 ? -1 : 0;
    if (s == 0 || (side && s != side)) return 0;
    side = s;
    level_lines += shown[size_t(i)];
  }
  if (!side || level_lines < 2) return 0;
  int was = -1;  // the last paragraph with text: 1 across, 0 not
  int32_t before = -1;
  for (int32_t i = 0; i < g->paraCount; ++i) {
    if (!shown[size_t(i)]) continue;
    const YzvRect p = ParaExtent(g->paras[size_t(i)]);
    const int across = !LevelWith(p, c, rectHeight(wordRunRect(g->paras[size_t(i)]))) && (side > 0 ? p.left < c.left && p.right > c.left + 2
                                                     : p.right > c.right && p.left < c.right - 2);
    if (was >= 0 && across != was && !RunsOn(g->paras[size_t(before)], g->paras[size_t(i)])) return i;
    was = across;
    before = i;
  }
  return 0;
}

}  // namespace

void splitGalleysAcrossColumns(YZVPage* page) {
  auto& gs = page->info.galleys;
  if (gs.size() < 2) return;
  // Pairs weighed on a page of many galleys (a table's cells) are bounded;
  // each split adds a galley, bounded by the paragraphs there were.
  int64_t pairs = 4000000;
  size_t splits = page->paraPool.size() + 1;
  // The head split off is weighed again before the rest.
  for (size_t gi = 0; gi < gs.size() && splits > 0;) {
    Galley* g = gs[gi];
    int32_t at = 0;
    for (size_t hi = 0; hi < gs.size() && !at && g->paraCount >= 2 && !(g->item.flags & 0x100000); ++hi) {
      if (--pairs < 0) return;
      const Galley* h = gs[hi];
      if (h == g || h->paraCount <= 0 || !rectsOverlapStrict(g->item.rect, h->item.rect)) continue;
      int32_t column_lines = 0;
      for (int32_t k = 0; k < h->paraCount && column_lines < 2; ++k) column_lines += TextLines(page, h->paras[size_t(k)]);
      if (column_lines < 2) continue;
      pairs -= g->paraCount;
      at = SpanBoundary(page, g, h);
    }
    if (!at) {
      ++gi;
      continue;
    }
    // A paragraph set across two columns above (or below) the lines of one
    // of them, read into that column's galley, gave the column's box the
    // wider measure: an edit set the column's lines over the column beside
    // it. It is a box of its own; the split-off part keeps g's place in
    // the reading order. With no galley id left the page keeps its galleys
    // as read.
    Galley* head = nullptr;
    if (splitGalley(g, at, &head, nullptr) != 0) {
      yzvErrorClear();
      return;
    }
    --splits;
    for (Galley* part : {head, g}) {
      for (int32_t k = 0; k < part->paraCount; ++k) {
        const YzvRect pr = ParaExtent(part->paras[size_t(k)]);
        part->item.rect = k ? rectUnion(part->item.rect, pr) : pr;
      }
    }
    gs.pop_back();
    gs.insert(gs.begin() + long(gi), head);
    for (size_t k = gi; k < gs.size(); ++k) gs[k]->index = int32_t(k);
  }
}

int dismissLinesBetweenShortLines(YZVPage* page) {
  auto& gs = page->info.galleys;
  int count = 0;
  // The last galley is examined too: its item is as cut off as any other.
  for (size_t i = 1; i < gs.size(); ++i) {
    Galley* g = gs[i];
    const Galley* before = gs[i - 1];
    if (g->paraCount == 0 || before->paraCount == 0 || galleyWordCountUpTo(g, 3) <= 2) continue;
    const WordRun* s = LastRun(before->paras[size_t(before->paraCount - 1)]);
    const WordRun* first = g->paras[0];
    if (!s || !first || s->fragments.empty() || s->fragments.size() > 2 || s->text.size() > 6) continue;
    if (std::fabs(s->quad.corner[1].y - first->quad.corner[1].y) > 2) continue;
    // A drawn line between a short line and the text it stands level with
    // (a list number and its item) cut them apart.
    const YzvPoint p = s->quad.corner[0], q = first->quad.corner[0];
    int kind = 0;
    if (!verticalRuleBetween(page, YzvRect{p.y, p.x, p.y, p.x}, YzvRect{q.y, q.x, q.y, q.x}, &kind) || kind != 1) {
      continue;
    }
    dismissPageLinesBetweenPoints(page, p, q);
    xqTextSetLineFlag(s->fragments[0]->element, true);
    ++count;
  }
  return count;
}

int linkSideChains(YZVPage* page) {
  if (!isSingleColumnPage(page)) return 0;
  chainGalleys(page);
  identifyGalleyChains(page);
  // The chain heads in building order.
  std::vector<Galley*> heads;
  for (Galley* g : page->info.galleys) {
    if (!g->chainPrev && !(g->paras[0]->flags & kRunRemoved)) heads.push_back(g);
  }
  // The pairs compared are bounded like every all-pairs pass of a page.
  if (heads.size() > size_t(yzvPageComplexity(page))) return 0;
  // A lone chain has no column beside it: its shape, a count over all its
  // text, is not needed.
  if (heads.size() < 2) {
    identifyGalleyChains(page);
    return 0;
  }
  struct ChainShape {
    std::string style;
    float size = 0;
    YzvRect rect{};
    Galley* tail = nullptr;
  };
  auto shape = [](Galley* head) {
    ChainShape c;
    const std::vector<const Galley*> chain = ChainFrom(head);
    c.style = DominantStyleOf(chain, &c.size);
    c.rect = head->item.rect;
    for (const Galley* g : chain) c.rect = rectUnion(c.rect, g->item.rect);
    c.tail = const_cast<Galley*>(chain.back());
    return c;
  };
  std::vector<ChainShape> shapes;
  shapes.reserve(heads.size());
  for (Galley* h : heads) shapes.push_back(shape(h));
  // A column beside a chain stands level with its top or its foot: the
  // heads are looked up by both heights, not compared with every other.
  struct Level {
    float at;
    size_t index;
    bool operator<(const Level& o) const { return at < o.at || (at == o.at && index < o.index); }
  };
  std::vector<Level> by_top, by_foot;
  for (size_t j = 0; j < heads.size(); ++j) {
    if (!std::isnan(shapes[j].rect.top)) by_top.push_back(Level{shapes[j].rect.top, j});
    if (!std::isnan(shapes[j].tail->item.rect.bottom)) by_foot.push_back(Level{shapes[j].tail->item.rect.bottom, j});
  }
  std::sort(by_top.begin(), by_top.end());
  std::sort(by_foot.begin(), by_foot.end());
  // A shape taken anew that moved off its place in the lookup (never seen:
  // a chain grows only at its own head's turn) sends the search back to
  // every head.
  bool indexed = true;
  // Shapes change as chains are joined: until a join, those taken above
  // stand (each walks its chain's text).
  bool joined = false;
  for (size_t i = 0; i < heads.size(); ++i) {
    Galley* d = heads[i];
    if (!d) continue;
    if (joined) {
      const ChainShape before = shapes[i];
      shapes[i] = shape(d);
      const auto same = [](float x, float y) { return x == y || (std::isnan(x) && std::isnan(y)); };
      if (!same(before.rect.top, shapes[i].rect.top) || !same(before.tail->item.rect.bottom, shapes[i].tail->item.rect.bottom)) {
        indexed = false;
      }
    }
    const ChainShape& a = shapes[i];
    const float width = rectWidth(a.rect);
    float best_gap = page->box.right;
    size_t best = heads.size();
    // The nearest column to the right; of two as near, the one built first.
    const auto consider = [&](size_t j) {
      ++g_side_pairs;
      Galley* l = heads[j];
      if (!l || l == d || l->chainPrev || (l->item.flags & 0x800000) || l->item.zone != d->item.zone) return;
      const ChainShape& b = shapes[j];
      if (a.style != b.style || a.size != b.size) return;
      if (!(std::fabs(width - rectWidth(b.rect)) < width / 10)) return;
      const bool tops = std::fabs(a.rect.top - b.rect.top) <= 5;
      const bool bottoms = std::fabs(a.tail->item.rect.bottom - b.tail->item.rect.bottom) <= 5;
      if (!tops && !bottoms) return;
      const float gap = b.rect.left - a.rect.right;
      if (gap > 0 && (gap < best_gap || (gap == best_gap && best < heads.size() && j < best))) {
        best_gap = gap;
        best = j;
      }
    };
    if (indexed) {
      // Within 5 of a height: the band is taken a little wider, the test
      // itself decides.
      const auto band = [&](const std::vector<Level>& levels, float at) {
        if (std::isnan(at)) return;
        const double low = double(at) - 6, high = double(at) + 6;
        auto it = std::lower_bound(levels.begin(), levels.end(), low,
                                   [](const Level& l, double v) { return double(l.at) < v; });
        for (; it != levels.end() && double(it->at) <= high; ++it) consider(it->index);
      };
      band(by_top, a.rect.top);
      band(by_foot, a.tail->item.rect.bottom);
    } else {
      for (size_t j = 0; j < heads.size(); ++j) consider(j);
    }
    if (best == heads.size()) continue;
    // A column beside the chain's foot goes on where the chain stops.
    Galley* tail = a.tail;
    Galley* l = heads[best];
    joined = true;
    tail->chainNext = l;
    l->chainPrev = tail;
    if (galleyChainHasCycle(tail) || galleyChainHasCycle(l)) {
      tail->chainNext = nullptr;
      l->chainPrev = nullptr;
    }
    heads[i] = nullptr;
  }
  identifyGalleyChains(page);
  return 0;
}

int galleyPlacement(const Galley* a, const Galley* b) {
  const YzvRect &A = a->item.rect, &B = b->item.rect;
  const bool meet = A.left <= B.right && B.left <= A.right && A.bottom <= B.top && B.bottom <= A.top;
  if (!meet) {
    const int v = B.bottom > A.top ? 1 : (A.bottom > B.top ? 2 : 0);
    if (A.left >= B.right) return v | 8;
    if (B.left >= A.right) return v | 4;
    return v;
  }
  if (rectsOverlapStrict(A, B)) return 16;
  const float d = rectDistance(A, B);
  if (B.left - A.right > 0.5f) {
    if (std::isfinite(d) && d > 60) return 4;
    return B.top > A.top ? 5 : (A.bottom > B.bottom ? 6 : 4);
  }
  if (!(A.left > B.right)) return B.bottom > A.top ? 1 : (A.bottom >= B.top ? 2 : 8);
  if (d > 60) return 8;
  return B.top > A.top ? 9 : (A.bottom > B.bottom ? 10 : 0);
}

int galleyItemBetween(YZVPage* page, const Galley* a, const Galley* b) {
  if (a->item.page != b->item.page || a->paraCount == 0 || b->paraCount == 0) return 0;
  const YzvRect P = wordRunChainRect(a->paras[size_t(a->paraCount - 1)]);
  const YzvRect F = wordRunChainRect(b->paras[0]);
  const float left = std::min(P.left, F.left), right = std::max(P.right, F.right);
  const YzvRect gap{P.bottom, left - left / 20, F.top, right + right / 20};
  auto in_gap = [&](const YzvRect& r) { return rectsOverlapStrict(r, gap); };
  for (const Galley* g : page->info.galleys) {
    if (g != a && g != b && !g->cell && in_gap(g->item.rect)) return 1;
  }
  for (const auto& p : page->pictures) {
    if (in_gap(p->item.rect)) return 1;
  }
  for (const auto& t : page->tables) {
    if (in_gap(t->item.rect)) return 1;
  }
  return 0;
}

void galleySpanParagraphs(Galley* galley) {
  YZVPage* page = galley->item.page;
  if (!page || !(page->doc->features & kFeatSpanGalleys)) return;
  const size_t cap = page->info.galleys.size();
  size_t steps = 0;
  for (Galley* g = galley; g && g->chainNext && steps < cap; g = g->chainNext, ++steps) {
    Galley* r = g->chainNext;
    if (g->paraCount == 0 || r->paraCount == 0) continue;
    WordRun* P = g->paras[size_t(g->paraCount - 1)];
    WordRun* L = LastRun(P);
    WordRun* R = r->paras[0];
    if (!R || !L || (R->flags & kRunListItem) || R->fragments.empty()) continue;
    // The break decision reads the paragraph cut at the foot of g as the
    // page's current chain, the head of r as the fragment that follows.
    page->head.next = P;
    page->current = L;
    page->dropCapPending = 0;
    const bool same_page = g->item.page == r->item.page;
    if (same_page) {
      int v = galleyPlacement(g, r);
      if (v & 16) {
        const int relation = galleyVerticalRelation(g, r);
        v = relation == 4 ? 0 : (relation == 3 ? 255 : v);
      }
      if ((v & 2) && L->quad.corner[0].y - r->item.rect.top > 0 && !galleyItemBetween(page, g, r)) {
        g->paras[0]->flags |= kRunSpacing;
        continue;
      }
    }
    TextFragment T = *R->fragments[0];
    const float dx = L->quad.corner[1].x - (same_page ? r->item.rect.left : R->quad.corner[1].x);
    const float dy = g->item.rect.bottom - r->item.rect.top - 1;
    for (YzvPoint& c : T.quad.corner) c = YzvPoint{c.x + dx, c.y + dy};
    T.rect = quadRect(T.quad);
    uint32_t reason = 0;
    const bool sentence = textEndsSentence(L->text) && !textStartsLower(R->text);
    // The reasons join the run's flags: what else it was marked with stays.
    if (isNewParagraph(page, &T, &reason, 1) || (same_page && listLabelKind(page->doc, R->text))) {
      R->flags |= reason | kRunParaStart;
    } else if (sentence) {
      continue;
    } else if (!same_page || L->curFontName == R->runFontName) {
      R->flags &= ~uint32_t(kRunParaStart);
    }
  }
  pageResetWordRuns(page);
}

void spanChainParagraphs(YZVPage* page) {
  if (!(page->doc->features & kFeatSpanGalleys)) return;
  for (Galley* g : page->info.galleys) {
    if (!g->chainPrev && g->chainNext) galleySpanParagraphs(g);
  }
}

}  // namespace kyv::Qestra

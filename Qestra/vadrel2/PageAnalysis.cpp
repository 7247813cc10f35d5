#include "Qestra/vadrel2/PageAnalysis.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string_view>
#include <memory>

#include "PDF/Korvane.h"
#include "Qestra/global/ErrorRecord.h"
#include "Qestra/global/Nozzle.h"
#include "Qestra/global/Progress.h"
#include "Qestra/global/WideString.h"
#include "Qestra/vadrel2/GalleyOutput.h"
#include "Qestra/vadrel2/GalleyPage.h"
#include "Qestra/xqd/xqd.h"
#include "Qestra/xqd/xqpage.h"

namespace kyv::Qestra {
namespace {

// A re-scan that never settles keeps its last pass after this many runs.
constexpr int kMaxRescans = 4;

// The document feature "ClassMarkup": output that names its text styles by
// class, which reads them from the document's style cross-reference.
constexpr uint32_t kFeatClassMarkup = 0x4000;

int (*g_rescan_probe)(YZVPage*) = nullptr;

// Whether a line's text reads as a page number: a few digits, or roman
// numerals of one case, alone (a dash either side is the number's own).
bool ReadsAsPageNumber(const std::u16string& text) {
  std::u16string t;
  for (char16_t c : text) {
    if (c == u' ' || c == 0xA0 || c == kFragmentSeparator || c == kInferredSpace) continue;
    t.push_back(c);
  }
  while (!t.empty() && (t.front() == u'-' || t.front() == 0x2013 || t.front() == 0x2014)) t.erase(t.begin());
  while (!t.empty() && (t.back() == u'-' || t.back() == 0x2013 || t.back() == 0x2014)) t.pop_back();
  if (t.empty() || t.size() > 8) return false;
  const auto all = [&](std::u16string_view set) {
    for (char16_t c : t) {
      if (set.find(c) == std::u16string_view::npos) return false;
    }
    return true;
  };
  return (t.size() <= 4 && all(u"0123456789")) || all(u"ivxlcdm") || all(u"IVXLCDM");
}

// The page's number set as the last line of a galley of body text is a
// box of its own: it stays where it is when the body above it grows or
// shrinks, and bounds that growth, as a page number set apart does. It is
// a lone short line low on the page (in a wide foot margin, above its
// lowest tenth), nothing of the page's text under it, set apart from the
// line over it by more than the galley's own line gap.
void splitFootPageNumbers(YZVPage* page) {
  const float page_height = rectHeight(page->box), page_width = page->box.right - page->box.left;
  if (!(page_height > 0) || !(page_width > 0)) return;
  const size_t built = page->info.galleys.size();
  for (size_t gi = 0; gi < built; ++gi) {
    Galley* g = page->info.galleys[gi];
    if (g->paraCount < 1 || g->cell) continue;
    WordRun* para = g->paras[size_t(g->paraCount - 1)];
    WordRun* before = nullptr;  // the line over the number in its paragraph
    WordRun* number = para;
    int guard = 0;
    while (number && number->next && guard++ < kMaxParasPerGalley * 64) {
      before = number;
      number = number->next;
    }
    if (!number || number->next || (number->flags & (kRunRemoved | kRunVerticalA | kRunVerticalB))) continue;
    if (quadAngle(number->quad) != 0 || !ReadsAsPageNumber(number->text)) continue;
    const WordRun* over = before;
    if (!over && g->paraCount >= 2) {
      over = g->paras[size_t(g->paraCount - 2)];
      while (over && over->next) over = over->next;
    }
    if (!over || quadAngle(over->quad) != 0) continue;
    // The galley's line gap, read where two of its lines over the number
    // follow one another: the smallest gap between them.
    float line_gap = std::numeric_limits<float>::infinity();
    int lines = 0;
    const WordRun* prev = nullptr;
    for (int s = 0; s < g->paraCount && lines < 64; ++s) {
      for (const WordRun* r = g->paras[size_t(s)]; r && r != number && lines < 64; r = r->next) {
        if (prev) {
          const YzvRect a = wordRunRect(prev), b = wordRunRect(r);
          if (b.top < a.top && a.bottom - b.top > -0.5f * rectHeight(b)) line_gap = std::min(line_gap, a.bottom - b.top);
        }
        prev = r;
        ++lines;
      }
    }
    if (lines < 2 || !std::isfinite(line_gap)) continue;
    const YzvRect n = wordRunRect(number), o = wordRunRect(over);
    const float h = rectHeight(n);
    // Raised into a wide foot margin, above its lowest tenth: lower down,
    // where footers stand, the galley stays as the page reads it.
    if (!(h > 0) || rectWidth(n) > 0.2f * page_width || n.top > page->box.bottom + 0.25f * page_height ||
        n.bottom < page->box.bottom + 0.1f * page_height) {
      continue;
    }
    if (!(o.bottom - n.top > std::max(0.0f, line_gap) + 0.5f * h)) continue;
    // Nothing of the page's text stands under it or beside it.
    bool alone = true;
    for (const Galley* other : page->info.galleys) {
      if (other == g || !alone) continue;
      const YzvRect r = other->item.rect;
      alone = !(r.bottom < n.top && r.top > page->box.bottom && galleyLineCount(other) > 0);
    }
    if (!alone) continue;
    if (before && !galleyInsertParaAfter(page, g, g->paraCount - 1, before)) continue;
    Galley* body = g;
    if (g->paraCount < 2 || splitGalley(g, g->paraCount - 1, &body, nullptr) != 0) {
      yzvErrorClear();
      return;
    }
    if (body == g) continue;
    // What is left is the number alone: its frame is its line's.
    g->item.rect = g->paras[0]->owner ? g->paras[0]->owner->item.rect : wordRunChainRect(g->paras[0]);
  }
}

// A note opens the page's notes: its first line is opened by a note mark,
// or stands under a short rule (the notes' separator), which starts at
// the line's left edge, within a line over it, and spans less than six
// tenths of the notes' measure (a rule across it heads a section).
bool OpensNotes(YZVPage* page, const WordRun* note, float measure) {
  if (wordRunOpensWithNoteMark(note)) return true;
  const YzvRect n = wordRunRect(note);
  const float h = rectHeight(n);
  if (!(h > 0) || !(measure > 0)) return false;
  for (const Rule& rule : page->rules) {
    const YzvRect& r = rule.rect;
    if (rule.vertical || r.bottom < n.top - 0.5f || r.bottom > n.top + h) continue;
    if (std::fabs(r.left - n.left) <= 3 && rectWidth(r) > 2 * h && rectWidth(r) < 0.6f * measure) return true;
  }
  return false;
}

// A running footer set as the last line of a galley of notes (one whose
// first paragraph opens the notes) is a box of its own: a one-line
// paragraph low on the page (in its lowest eighth), opened by no note mark,
// standing below the last note's last line by more than one and a half of
// its size and more widely than the notes' lines stand apart, nothing of
// the page's text under it. Read into the notes' box,
// a note that grew shrank the footer with it.
void splitFootRunningLines(YZVPage* page) {
  const float page_height = rectHeight(page->box);
  if (!(page_height > 0)) return;
  // Each split parts one footer from its notes: the galleys grow by at
  // most the paragraphs there are.
  for (size_t gi = 0; gi < page->info.galleys.size(); ++gi) {
    Galley* g = page->info.galleys[gi];
    if (g->paraCount < 2 || g->cell) continue;
    WordRun* foot = g->paras[size_t(g->paraCount - 1)];
    const WordRun* note = g->paras[size_t(g->paraCount - 2)];
    if (!foot || !note || foot->next || foot->fragments.empty() || note->fragments.empty()) continue;
    if (foot->flags & (kRunRemoved | kRunVerticalA | kRunVerticalB)) continue;
    if (wordRunOpensWithNoteMark(foot) || !OpensNotes(page, g->paras[0], rectWidth(g->item.rect))) continue;
    const WordRun* over = note;
    int guard = 0;
    while (over->next && guard++ < 4096) over = over->next;
    if (over->next || (over->flags & (kRunVerticalA | kRunVerticalB))) continue;
    if (quadAngle(foot->quad) != 0 || quadAngle(over->quad) != 0) continue;
    const YzvRect f = wordRunRect(foot), o = wordRunRect(over);
    const float size = std::max(over->runFontSize, foot->runFontSize);
    if (!(size > 0) || !(rectHeight(f) > 0) || f.top > page->box.bottom + 0.125f * page_height) continue;
    const float step = o.bottom - f.bottom;
    if (!(step > 1.5f * size)) continue;
    // Set apart more widely than the notes are from one another, and not
    // opened as a note is (a number or a note sign first): a note's own
    // number may be set as plain text.
    float widest = 0;
    const WordRun* prev = nullptr;
    int lines = 0;
    for (int s = 0; s + 1 < g->paraCount && lines < 256; ++s) {
      for (const WordRun* r = g->paras[size_t(s)]; r && lines < 256; r = r->next, ++lines) {
        if (prev) widest = std::max(widest, wordRunRect(prev).bottom - wordRunRect(r).bottom);
        prev = r;
      }
    }
    if (lines >= 256 || !(step > 1.25f * widest)) continue;
    char16_t first = 0;
    for (size_t i = 0; i < foot->text.size() && !first; ++i) {
      const char16_t c = foot->text[i];
      if (c != 0x20 && c != 0xA0 && c != '\t' && c != kFragmentSeparator && c != kInferredSpace) first = c;
    }
    if ((first >= u'0' && first <= u'9') || first == u'*' || first == 0x2020 || first == 0x2021 || first == 0x00A7 ||
        first == 0x00B6) {
      continue;
    }
    bool alone = true;
    for (const Galley* other : page->info.galleys) {
      if (other == g || !alone) continue;
      const YzvRect r = other->item.rect;
      alone = !(r.top < f.bottom && r.top > page->box.bottom && galleyLineCount(other) > 0);
    }
    if (!alone) continue;
    // Both parts keep the measure the galley had: the footer's line is
    // narrower than the room it may fill up to what stands beside it.
    const YzvRect measure = g->item.rect;
    Galley* notes = nullptr;
    if (splitGalley(g, g->paraCount - 1, &notes, nullptr) != 0) {
      yzvErrorClear();
      return;
    }
    if (!notes || notes == g) continue;
    for (Galley* part : {notes, g}) {
      for (int32_t k = 0; k < part->paraCount; ++k) {
        const WordRun* r = part->paras[size_t(k)];
        const YzvRect pr = r->owner ? r->owner->item.rect : wordRunChainRect(r);
        part->item.rect = k ? rectUnion(part->item.rect, pr) : pr;
      }
      part->item.rect.left = std::min(part->item.rect.left, measure.left);
      part->item.rect.right = std::max(part->item.rect.right, measure.right);
    }
    // The notes read before the footer.
    auto& gs = page->info.galleys;
    if (gs.back() == notes) {
      gs.pop_back();
      gs.insert(gs.begin() + long(gi), notes);
      for (size_t k = gi; k < gs.size(); ++k) gs[k]->index = int32_t(k);
      ++gi;
    }
  }
}

// A running header set as the first line of a galley of body text is a
// box of its own: a one-line paragraph in the page's top margin (its
// highest tenth), of no larger size than the body and not bold, nothing of
// the page's text over it, standing above the galley's next line by more
// than three of the galley's line steps and twice its paragraph step. Read
// into the body's box it grew and moved with the body's text.
void splitHeadRunningLines(YZVPage* page) {
  const float page_height = rectHeight(page->box), page_width = page->box.right - page->box.left;
  if (!(page_height > 0) || !(page_width > 0)) return;
  const size_t built = page->info.galleys.size();
  for (size_t gi = 0; gi < built; ++gi) {
    Galley* g = page->info.galleys[gi];
    if (g->paraCount < 2 || g->cell) continue;
    WordRun* head = g->paras[0];
    WordRun* next = g->paras[1];
    if (!head || !next || head->next || (head->flags & (kRunRemoved | kRunVerticalA | kRunVerticalB))) continue;
    if (quadAngle(head->quad) != 0 || quadAngle(next->quad) != 0) continue;
    // The galley's steps below the head, baseline to baseline: the
    // smallest between lines of a paragraph and between paragraphs.
    float line_step = std::numeric_limits<float>::infinity();
    float para_step = std::numeric_limits<float>::infinity();
    float body_size = 0;
    int lines = 0;
    const WordRun* prev = nullptr;
    for (int s = 1; s < g->paraCount && lines < 256; ++s) {
      for (const WordRun* r = g->paras[size_t(s)]; r && lines < 256; r = r->next) {
        if (r->flags & (kRunVerticalA | kRunVerticalB) || quadAngle(r->quad) != 0) {
          lines = -1;
          break;
        }
        body_size = std::max(body_size, r->runFontSize);
        if (prev) {
          const float step = wordRunRect(prev).bottom - wordRunRect(r).bottom;
          if (step > 0) {
            float& into = r == g->paras[size_t(s)] ? para_step : line_step;
            into = std::min(into, step);
          }
        }
        prev = r;
        ++lines;
      }
      if (lines < 0) break;
    }
    if (lines < 2 || !std::isfinite(line_step) || !(body_size > 0)) continue;
    const YzvRect h = wordRunRect(head), n = wordRunRect(next);
    if (!(rectHeight(h) > 0) || h.bottom < page->box.top - 0.1f * page_height) continue;
    // Set as the body is or smaller, and not in bold: a heading over the
    // body's first paragraph goes with it.
    if (head->runFontSize > 1.05f * body_size) continue;
    bool bold = false;
    for (const TextFragment* x : head->fragments) bold = bold || x->bold;
    if (bold) continue;
    const float gap = h.bottom - n.bottom;
    const float wanted = std::isfinite(para_step) ? std::max(2 * para_step, 3 * line_step) : 3 * line_step;
    // A short line over a single paragraph of body text (the page-wide text
    // over a section of columns) stands apart by a wider step than the
    // paragraph's lines keep: its box keeps the galley's measure, which a
    // longer header may fill.
    const bool over_one = !std::isfinite(para_step) && gap > 1.6f * line_step &&
                          rectWidth(h) < 0.8f * rectWidth(g->item.rect) && lines >= 3;
    if (!(gap > wanted) && !over_one) continue;
    const YzvRect measure = g->item.rect;
    // Nothing of the page's text over it.
    bool top = true;
    for (const Galley* other : page->info.galleys) {
      if (other == g || !top || galleyLineCount(other) <= 0) continue;
      const YzvRect r = other->item.rect;
      top = !(r.bottom > h.top && r.left < h.right && r.right > h.left);
    }
    if (!top) continue;
    Galley* alone = nullptr;
    if (splitGalley(g, 1, &alone, nullptr) != 0) {
      yzvErrorClear();
      return;
    }
    if (alone == g || !alone) continue;
    alone->item.rect = head->owner ? head->owner->item.rect : wordRunChainRect(head);
    if (over_one && !(gap > wanted)) {
      alone->item.rect.left = std::min(alone->item.rect.left, measure.left);
      alone->item.rect.right = std::max(alone->item.rect.right, measure.right);
    }
  }
}

int classifyPage(YZVPage* page) {
  YZVDoc* doc = page->doc;
  pageSplitSidewaysJumps(page);
  pageCloseParagraph(page);
  pagePruneThinZones(page);
  pageAssignParagraphZones(page);
  pageAssignGalleyZones(page);
  pageAssignTableZones(page);
  if (const int status = placeLeftoverFragments(page)) return status;
  if (page->info.galleys.empty()) return 0;
  applyOrderBoxes(page);
  splitGalleysAtObstacles(page);
  splitInterleavedGalleys(page);
  splitGalleysAcrossColumns(page);
  splitFootPageNumbers(page);
  splitHeadRunningLines(page);
  splitFootRunningLines(page);
  tabTablesBuild(page);
  if (doc->features & kFeatDropCaps) {
    attachLoneNumbers(page);
    if (!(doc->features & kFeatShatter)) attachDropCaps(page);
  }
  assignEntitiesByFont(page);
  markHeadingCandidates(page);
  findBreakOuts(page, toolkitFindEntity(doc->toolkit, "BreakOut"));
  mergeSplitGalleys(page);
  identifyGalleyChains(page);
  pageAssignPictureZones(page);
  // The caption candidates are known before galleys chain: a text may
  // chain across its picture's caption.
  if (doc->features & kFeatCaptions) findCaptions(page);
  // Text area: the items of more than one line.
  bool any = false;
  for (Galley* g : page->info.galleys) {
    if (galleyLineCount(g) <= 1) continue;
    page->textArea = any ? rectUnion(page->textArea, g->item.rect) : g->item.rect;
    any = true;
  }
  if (!any) page->textArea = page->box;
  if (!(doc->features & kFeatShatter) && !xqGetMakeSinglePara()) {
    paraJoinAlignedStarts(page);
    paraJoinCentredLines(page);
    paraSplitNumberedLists(page);
    paraJoinSplitLines(page);
    paraShortLineBreaks(page);
    paraSplitAtStarts(page);
  }
  paraJoinHangingIndents(page);
  if (doc->features & kFeatSpeechmarks) paraSpeechMarkBreaks(page);
  if (doc->features & kFeatArticleSorting) {
    if (const int status = findBylinesBetweenGalleys(page, toolkitFindEntity(doc->toolkit, "Byline"))) return status;
    findHeadlines(page);
    linkAdjacentGalleys(page);
    chainGalleys(page);
    identifyGalleyChains(page);
    storyPass(page);
    identifyGalleyChains(page);
    promoteStoryHeadlines(page);
  } else {
    markHeadlinesByRuns(page);
  }
  if (!(doc->features & (kFeatLayout | kFeatArticleSorting)) && !toolkitGetSwitch(doc->toolkit, 20)) {
    applyArticleThreads(page);
  }
  if (!(doc->features & kFeatArticleSorting) && !toolkitGetSwitch(doc->toolkit, 20)) {
    if (const int status = linkSideChains(page)) return status;
  }
  linkAdjacentGalleys(page);
  identifyGalleyChains(page);
  spanChainParagraphs(page);
  markFootnoteDefinitions(page);
  widenBrokenListGaps(page);
  // After the list check, which counts the lines parted by spacing; a page
  // read again with a widened band is joined in that reading.
  if (!(doc->features & kFeatShatter) && !xqGetMakeSinglePara() && !page->rescan) {
    paraJoinWideSpacedLines(page);
    paraJoinWrappedUnspacedLines(page);
  }
  if (xqGetListRescan() && dismissLinesBetweenShortLines(page) > 0) page->rescan = 1;
  if (doc->features & kFeatCaptions) {
    assignCaptions(page);
    markCaptionGalleys(page);
    reassignEntitiesByFont(page);
  }
  if (!(doc->features & kFeatArticleSorting)) storyPass(page);
  storyComputeRects(page);
  attachMemberGalleys(page);
  if (doc->features & kFeatArticleSorting) {
    promoteStoryHeadlines(page);
    attachPicturesByArea(page);
    if (const int status = assignBylinesToStories(page)) return status;
    const size_t galleys = page->info.galleys.size();
    if (const int status = findBylinesInStories(page)) return status;
    attachStrayPictures(page);
    if (page->info.galleys.size() != galleys) identifyGalleyChains(page);
    if (const int status = analysisConfidence(page)) return status;
  }
  if (g_rescan_probe && g_rescan_probe(page)) page->rescan = 1;
  if (page->rescan) return 0;
  galleyInfoClearVisited(page);
  // Only class markup reads the styles: a page analysed to be found in,
  // edited or written plainly listed them for nothing (a walk of all its
  // words, on every page a replace converts).
  if (doc->features & kFeatClassMarkup) buildStyleCrossReference(page);
  // Synthetic headings are asked for by feature bit 0x20000.
  if (doc->features & 0x20000) return buildSyntheticHeadings(page);
  return 0;
}

int analysePass(YZVPage* page) {
  pageAddZone(page, page->box, 0, 0);
  // The first named zone box of the page reads as a zone of its own.
  YzvRect zone{};
  if (findNamedBox(page->doc->namedBoxes, "Qestra Zone Box", page->number, page->doc->pageCount, &zone, nullptr)) {
    pageAddZone(page, zone, -1, 40);
  }
  analyseIllustrations(page);
  removeCornerRules(page);
  if (const int status = pageAddThreadZones(page)) return status;
  pageRealiseSyntheticZones(page);
  if (page->doc->zoneAssignment & 1) yzvPageSortZoneWords(page, 2);
  const int pictures = pageScanImages(page);
  if (pictures == 0) {
    pageHideCoveredPictures(page);
    pageDropPictures(page);
    pageSortPictures(page);
  }
  pagePruneStraddledZones(page);
  if (pictures != 0) {
    // Too many images for the picture scan: the page keeps its text and
    // goes without pictures.
    page->pictures.clear();
    page->pictureWarning += yzvErrorMessage();
    page->pictureWarning += "\n";
    if (YzvProgress* progress = page->doc->toolkit->progress) {
      yzvProgressCheckpoint(progress, 0, "%s", yzvErrorMessage());
    }
    yzvErrorClear();
  }
  page->captionConfidence = 0;
  if (page->doc->features & kFeatCaptions) {
    for (auto& p : page->pictures) {
      const float area = rectWidth(p->item.rect) * rectHeight(p->item.rect);
      if (area > 0 && area < 0.65f * rectWidth(page->box) * rectHeight(page->box)) page->captionConfidence = 1;
    }
  }
  pagePrunePictureZones(page);
  pageBuildTables(page);
  pageCollectText(page);
  return classifyPage(page);
}

}  // namespace

void analyseSetRescanProbe(int (*probe)(YZVPage* page)) { g_rescan_probe = probe; }

int analysePage(YZVPage* page) {
  YZVDoc* doc = page->doc;
  YzvProgress* progress = doc->toolkit ? doc->toolkit->progress : nullptr;
  // A re-scan starts the page's share of the progress again.
  const float position = progress ? yzvProgressGetDone(progress) : 0;
  if (progress) yzvProgressCheckpoint(progress, 1, "Analysing page %d", page->number + 1);
  // The document's links and its outline's places are read by the text
  // output alone, which loads them before it writes (pageWriteText): a page
  // analysed to be found in or edited read every page's annotations for
  // nothing. Synthetic headings number their bookmarks' targets after the
  // links' targets, and so still have them loaded first.
  int status = (doc->features & 0x20000) ? docLoadLinks(doc) : 0;
  // Which bands the page widens is its own reading's, not left from an
  // earlier one.
  page->widenedBands.clear();
  for (page->rescans = 0; !status; ++page->rescans) {
    status = pageBuildWordList(page, 0);
    if (status) break;
    fontScanPage(page);
    fontStatsFinish(doc);
    page->bodySize = doc->bodySize;
    status = analysePass(page);
    if (status || !page->rescan) break;
    if (page->rescans >= kMaxRescans) {
      page->pictureWarning += "Page re-scan limit reached; the last pass stands\n";
      page->rescan = 0;
      break;
    }
    page->rescan = 0;
    if (progress) yzvProgressSetDone(progress, position);
    analyseReset(page, 0);
    doc->statsPages = 0;
  }
  if (!status) page->analysed = 1;
  return status;
}

namespace {

std::string Utf8(const std::u16string& text) {
  std::u16string kept;
  kept.reserve(text.size());
  for (char16_t c : text) {
    if (c == kFragmentSeparator) continue;
    kept.push_back(c == kInferredSpace ? u' ' : c);
  }
  return yzvUtf16ToUtf8(kept.data(), kept.size());
}

// Everything one analysis needs, released in order.
struct Session {
  Toolkit* toolkit = nullptr;
  YZVDoc* doc = nullptr;
  YZVPage* page = nullptr;
  ~Session() {
    yzvPageRelease(page);
    yzvDocFree(doc);
    toolkitFree(toolkit);
  }
};

int Open(const std::string& pdf, int32_t index, const AnalysisOptions& options, Session* s) {
  Korvane::Initialize("");
  if (!xqdIsInitialised() && xqdInit() != 0) return yzvErrorGet() ? yzvErrorGet() : 27;
  yzvErrorClear();
  s->toolkit = toolkitCreate(options.config_path.c_str());
  if (!s->toolkit) return yzvErrorGet() ? yzvErrorGet() : 27;
  s->doc = yzvDocCreate(s->toolkit, pdf.c_str(), options.features ? options.features : kDefaultFeatures);
  if (!s->doc) {
    if (!yzvErrorGet()) YZV_REPORT(5, "Open failed: %s", pdf.c_str());
    return yzvErrorGet();
  }
  s->page = yzvDocGetPage(s->doc, index);
  if (!s->page) return yzvErrorGet() ? yzvErrorGet() : 19;
  return analysePage(s->page);
}

void Warnings(const YZVPage* page, std::vector<std::string>* out) {
  size_t start = 0;
  const std::string& w = page->pictureWarning;
  while (start < w.size()) {
    const size_t end = w.find('\n', start);
    const std::string line = w.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!line.empty()) out->push_back(line);
    if (end == std::string::npos) break;
    start = end + 1;
  }
}

}  // namespace

int AnalysePdfPage(const std::string& pdf, int32_t page_index, const AnalysisOptions& options, PageAnalysis* out) {
  *out = PageAnalysis{};
  Session s;
  const int status = Open(pdf, page_index, options, &s);
  if (status) return status;
  YZVPage* page = s.page;
  Toolkit* tk = s.toolkit;
  const std::vector<Galley*> order = galleysInReadingOrder(page);
  auto index_of = [&](const Galley* g) -> int32_t {
    for (size_t i = 0; i < order.size(); ++i) {
      if (order[i] == g) return int32_t(i);
    }
    return -1;
  };
  for (Galley* g : order) {
    AnalysedGalley ag;
    ag.id = g->index;
    ag.entity = g->item.entity >= 0 && size_t(g->item.entity) < tk->entities.size()
                    ? tk->entities[size_t(g->item.entity)]->name
                    : std::string();
    ag.chain_next = g->chainNext ? index_of(g->chainNext) : -1;
    ag.story = g->story;
    ag.top = g->item.rect.top;
    ag.left = g->item.rect.left;
    ag.bottom = g->item.rect.bottom;
    ag.right = g->item.rect.right;
    for (int i = 0; i < g->paraCount; ++i) {
      WordRun* first = g->paras[size_t(i)];
      AnalysedParagraph ap;
      ap.reason = first->flags & ~uint32_t(kRunHeading | kRunHeadline | 0x40000);
      const YzvRect r = wordRunChainRect(first);
      ap.top = r.top;
      ap.left = r.left;
      ap.bottom = r.bottom;
      ap.right = r.right;
      for (WordRun* run = first; run; run = run->next) {
        if (run->flags & kRunRemoved) continue;
        const YzvRect rr = wordRunRect(run);
        ap.runs.push_back(AnalysedRun{Utf8(run->text), rr.top, rr.left, rr.bottom, rr.right, run->flags});
      }
      ag.paragraphs.push_back(std::move(ap));
    }
    out->galleys.push_back(std::move(ag));
  }
  for (auto& p : page->pictures) {
    out->pictures.push_back(AnalysedPicture{p->item.rect.top, p->item.rect.left, p->item.rect.bottom,
                                            p->item.rect.right, p->caption ? index_of(p->caption) : -1});
  }
  for (auto& t : page->tables) {
    AnalysedTable at{t->item.rect.top, t->item.rect.left, t->item.rect.bottom, t->item.rect.right, t->rows,
                     t->columns, {}};
    for (TableCell& c : t->cells) {
      AnalysedCell ac{c.row, c.column, c.rowSpan, c.colSpan, c.rect.top, c.rect.left, c.rect.bottom, c.rect.right, {}};
      for (Galley* g : c.items) ac.galleys.push_back(index_of(g));
      at.cells.push_back(std::move(ac));
    }
    out->tables.push_back(std::move(at));
  }
  out->stories = int32_t(page->stories.size());
  out->body_size = page->bodySize;
  Warnings(page, &out->warnings);
  return yzvErrorClear();
}

int WritePageText(const std::string& pdf, int32_t page_index, const AnalysisOptions& options, std::string* utf8) {
  utf8->clear();
  Session s;
  int status = Open(pdf, page_index, options, &s);
  if (status) return status;
  Nozzle* memory = yzvMemNozzleCreate(0);
  if (!memory) return yzvErrorGet();
  status = toolkitPushNozzle(s.toolkit, memory);
  if (status) {
    nozzleClose(memory);
    return status;
  }
  status = pageWriteText(s.page, s.toolkit->plainStyle.get());
  if (!status) {
    int32_t length = 0;
    ichar* text = yzvMemNozzleGetText(memory, &length);
    if (!text) return yzvErrorGet();
    *utf8 = Utf8(std::u16string(text, size_t(length)));
    std::free(text);
  }
  toolkitPopNozzle(s.toolkit);
  return status ? status : yzvErrorClear();
}

}  // namespace kyv::Qestra

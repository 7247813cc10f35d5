#pragma once
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "Qestra/vadrel2/GalleyModel.h"

// The galley library's internal operations, in the order a page analysis
// runs them: pages and zones, the word list, font statistics, rules, word
// runs and lines, the paragraph break decision, paragraphs, galleys, chains
// and columns, pictures and captions, tables, stories and output.
namespace kyv::SDF {
class Obj;
}

namespace kyv::Qestra {

struct OutputCursor;
struct YzvInputMapList;
struct YZVPicStyle;

// ---- Pages and zones ----
YZVPage* pageCreate(YZVDoc* doc, int n);
// The page record of page n, made for the document's page map; null after
// code 19 for a number outside the document.
YZVPage* yzvPageCreate(YZVDoc* doc, int n);
// Analyses the page unless an analysis stands for the engine page as it is
// now (an edited page is analysed anew); 0 or the code reported.
int yzvPageAnalyse(YZVPage* page);
// Whether an analysis stands, while the engine page holds its page model;
// without the model the mark is dropped and 0 comes back.
int yzvPageSelectionState(YZVPage* page);
// The pictures of a zone (0 any) at least as large as the picture style's
// smallest image (2 by 2 without one), in list order. The count is -1 after
// a failed analysis.
std::vector<PictureInfo*> yzvPageGetImages(YZVPage* page, int32_t zone, int32_t* count, const YZVPicStyle* style);
// The texts of the page's words, in the word list's order; 0 or the code
// reported.
int yzvPageText(YZVPage* page, std::u16string* out);
// The page box and the engine's page box, each as {top, bottom, left,
// right}; the page keeps its box in the page's own space, so both are the
// same. Either output may be null.
void yzvPageGetBoxes(const YZVPage* page, float box[4], float engine_box[4]);
void yzvPageAddRef(YZVPage* page);
// One reference less; the page is never freed here.
void yzvPageDropRef(YZVPage* page);
int32_t yzvPageRefCount(const YZVPage* page);
// True when the engine page changed since the analysis yzvPageAnalyse made.
bool yzvPageChanged(const YZVPage* page);
// Discards the analysis and the word list.
void yzvPageResetAnalysis(YZVPage* page);
// The galleys of a zone (0 all) in reading order, the page analysed first
// when needed; empty after a failed analysis (the code in *status).
std::vector<Galley*> yzvPageGetGalleys(YZVPage* page, int32_t zone, int* status = nullptr);
void pageFree(YZVPage* page);
void analyseReset(YZVPage* page, int free_fragments);
// Drops the page's galleys and their records, leaving an empty galley list.
void galleyInfoClear(YZVPage* page);
int pageAddZone(YZVPage* page, const YzvRect& rect, int32_t number, int32_t kind);
// The new zone's number, or 0 when it cannot be had.
int32_t pageAddSyntheticZone(YZVPage* page, const YzvRect& rect, int32_t kind);
int32_t pageAddDeadZone(YZVPage* page, const YzvRect& rect);
void pageRealiseSyntheticZones(YZVPage* page);
PageZone* pageFindZone(YZVPage* page, int32_t number);
void pageRemoveZone(YZVPage* page, int32_t number);
void pageFreeZones(YZVPage* page);
void pageFreeSyntheticZones(YZVPage* page);
void pageFreeDeadZones(YZVPage* page);
// The number of the zone a rectangle belongs to (0 when none is a
// candidate); the chosen zone is copied out when asked for.
int32_t pageZoneFor(const YZVPage* page, const YzvRect& rect, PageZone* copy = nullptr);
int32_t pageStraddledZone(const YZVPage* page, const YzvRect& rect);
bool rectCoveredBy(const YzvRect& rect, const YzvRect& zone, float percent);
void pageAssignGalleyZones(YZVPage* page);
void pageAssignParagraphZones(YZVPage* page);
void pageAssignPictureZones(YZVPage* page);
void pageAssignTableZones(YZVPage* page);
void pagePruneStraddledZones(YZVPage* page);
void pagePruneThinZones(YZVPage* page);
void pagePrunePictureZones(YZVPage* page);
int pageAddThreadZones(YZVPage* page);
void yzvPageSortZoneWords(YZVPage* page, int32_t kind);
// Sorts the page words inside a rectangle into reading order: in place,
// or gathered into one block where the first of them stood.
int sortFragmentsInRect(YZVPage* page, const YzvRect& rect, int in_place);
int32_t yzvPageComplexity(const YZVPage* page);
// The text objects a page's word list takes: twice the complexity limit
// (the analysis grows with the text, and the passes that weigh pairs keep
// their own bound). Every command reads a page to the same place.
int32_t yzvPageTextLimit(const YZVPage* page);
// The page's word list stopped at its text limit: text drawn after that
// many text objects is not analysed, found or exported.
constexpr const char* kTextCappedWarning = "Text capped at the page complexity limit";
bool pageTextCapped(const YZVPage* page);
// A text line that shows on the page but runs mostly past its edge is
// left out of the page's words; the first such line, as a warning names
// it ("the line at x, y"), or empty.
constexpr const char* kLineLeftOffWarning = "Text line left out: ";
std::string pageLineLeftOff(const YZVPage* page);

// ---- Geometry helpers ----
// Inline: the word-run and paragraph passes ask these of every fragment
// several times.
inline YzvRect quadRect(const YzvQuad& q) { return yzvQuadBounds(q); }
// quadRect of a quad that is an upright rectangle corner for corner (from
// its lower left up and round), as a level fragment's and a level run's
// are: read off its corners, the same values, without comparing each one.
inline YzvRect uprightQuadRect(const YzvQuad& q) {
  const YzvPoint* c = q.corner;
  if (c[0].x == c[1].x && c[2].x == c[3].x && c[0].y == c[3].y && c[1].y == c[2].y && c[0].x < c[3].x &&
      c[0].y < c[1].y) {
    YzvRect r;
    r.top = c[1].y;
    r.left = c[0].x;
    r.bottom = c[0].y;
    r.right = c[2].x;
    return r;
  }
  return yzvQuadBounds(q);
}
// The level quad round r, its glyphs' tops down the page where like's are
// (text mirrored top to bottom): a run keeps the way its glyphs stand, as
// its lines are read in their frame by it.
inline YzvQuad levelQuadLike(const YzvRect& r, const YzvQuad& like) {
  if (like.corner[1].y < like.corner[0].y) {
    return YzvQuad{{{r.left, r.top}, {r.left, r.bottom}, {r.right, r.bottom}, {r.right, r.top}}};
  }
  return YzvQuad{{{r.left, r.bottom}, {r.left, r.top}, {r.right, r.top}, {r.right, r.bottom}}};
}
// The angle of a quad that does not run level to the right.
float quadAngleTurned(const YzvQuad& q);
inline float quadAngle(const YzvQuad& q) {
  // Most text runs level to the right, where the angle is exactly 0.
  const float y0 = q.corner[0].y;
  if (q.corner[3].y == y0 && std::isfinite(y0) && q.corner[3].x > q.corner[0].x) return 0.0f;
  return quadAngleTurned(q);
}
// Glyphs mirrored across their line: upright, each advancing leftwards as
// the page is shown (turned by `quadrant` quarter turns, its /Rotate).
// They read left to right as the page shows them (the reverse of the order
// they were drawn in), as a reader of the page reads them.
bool yzvMirroredLeftwards(const YzvQuad& q, int quadrant = 0);
// Text read from mirrored glyphs in the order they are drawn, or the other
// way: the reverse by characters, a pair of surrogates kept as one.
std::u16string yzvMirroredText(const std::u16string& text);
inline float rectWidth(const YzvRect& r) { return r.right - r.left; }
inline float rectHeight(const YzvRect& r) { return r.top - r.bottom; }
bool rectsOverlapStrict(const YzvRect& a, const YzvRect& b);
float verticalOverlapPercent(const YzvRect& a, const YzvRect& b);
inline YzvRect rectUnion(const YzvRect& a, const YzvRect& b) {
  return YzvRect{std::max(a.top, b.top), std::min(a.left, b.left), std::min(a.bottom, b.bottom),
                 std::max(a.right, b.right)};
}
float rectDistance(const YzvRect& a, const YzvRect& b);

// ---- Word list ----
int pageBuildWordList(YZVPage* page, int geometry_only);
// Drops a word list built for a render or a plain-text read (renderWordList)
// unless an analysis has since taken it up.
void pageDropBorrowedWordList(YZVPage* page);
int32_t fragmentColour(const XQTextVisual* text, int limit_white);
void fragmentFillText(YZVPage* page, TextFragment* f);
void removeOverprintedFragments(YZVPage* page);
int compareFragmentsXY(const TextFragment* a, const TextFragment* b);
int fragmentsFormAccent(const TextFragment* a, const TextFragment* b);
int fragmentSpaceAfterLigature(const TextFragment* a, const TextFragment* b);
int32_t textLastVisibleIndex(const std::u16string& text);

// ---- Font statistics ----
// Whether n bytes (from one to two words of W) agree, read as their first
// and last word.
template <class W>
inline bool sameByWords(const char* p, const char* q, size_t n) {
  W x, y, u, v;
  std::memcpy(&x, p, sizeof(W));
  std::memcpy(&y, q, sizeof(W));
  std::memcpy(&u, p + n - sizeof(W), sizeof(W));
  std::memcpy(&v, q + n - sizeof(W), sizeof(W));
  return x == y && u == v;
}
// Whether two font names are the same. The statistics compare a name with
// every fragment's: a short name is compared in a word or two rather than
// through a call.
inline bool sameFontName(const std::string& a, const std::string& b) {
  const size_t n = a.size();
  if (n != b.size()) return false;
  if (n >= 8 && n <= 16) return sameByWords<uint64_t>(a.data(), b.data(), n);
  if (n >= 4 && n < 8) return sameByWords<uint32_t>(a.data(), b.data(), n);
  return std::memcmp(a.data(), b.data(), n) == 0;
}
// A page's fonts-scanned mark; a page outside the document reads as not
// scanned and takes no mark.
int yzvDocPageScanned(const YZVDoc* doc, int32_t page_index);
void yzvDocSetPageScanned(YZVDoc* doc, int32_t page_index, int scanned);
// The fragment's quad and rectangle, read again from its engine element.
void fragmentRefreshQuad(TextFragment* f);
void fontScanPage(YZVPage* page);
// The engine font's name without its subset tag ("ABCDEF+"): the one form
// the font table, the fragments and the editing checks all use.
std::string fontNameWithoutSubset(PDF::YzvFont* font);
// A font of the same name as `font` (its subset tag aside) that shows every
// character of the text, as a document subset holds only the letters it
// showed; null when the best one found still lacks one.
// `language` as xqFontForCharacters': the text's, where known.
PDF::YzvFont* fontOfNameShowingText(XQDoc* doc, PDF::YzvFont* font, const std::u16string& text,
                                    int32_t language = 0);
// Counts one fragment's text units under (name, size to a tenth of a point).
void fontStatsAdd(YZVDoc* doc, const TextFragment* fragment, const std::string& name);
// The table's name for an engine font: the last entry made from that font,
// else the font's name without its subset tag; empty for no font.
std::string fontNameForFont(const YZVDoc* doc, PDF::YzvFont* font);
void fontStatsFinish(YZVDoc* doc);
int32_t fontHeadingLevel(const YZVDoc* doc, const std::string& name, float size);
// The first heading font of the item's runs (run font, then current font)
// not yet excluded is found to be no heading: the ranking stops at it when
// the statistics are next finished, and the page is read again. 1 when a
// font was excluded.
int excludeHeadingFont(const Galley* item);
// 1 / the heading level of the item's dominant font; 0 for body text.
float fontHeadingStrength(const Galley* item);
// The ratio of line spacing to size below which two lines of the size stay
// in one paragraph on the page.
double lineSpacingRatio(const YZVPage* page, float size);
// Whether a list of the page fell apart in the spacing band of that size.
bool pageWidenedBand(const YZVPage* page, float band_size);
void lineSpacingAdd(YZVDoc* doc, float size, float spacing);
int32_t findSpacingEntry(const YZVDoc* doc, float size);
int32_t findFontStat(const YZVDoc* doc, float size, const std::string& name);
void setSuperscriptFont(YZVDoc* doc, const std::string& name, float size);
bool isSuperscriptFont(const YZVDoc* doc, const std::string& name, float size);
void setCaptionFont(YZVDoc* doc, const std::string& name, float size);
bool isCaptionFont(const YZVDoc* doc, const std::string& name, float size);
void addFontSum(YZVDoc* doc, float size, const std::string& name, double value);
// Forgets the font and spacing tables and every page's scanned mark, so
// the next analysis scans the fonts again.
void fontStatsReset(YZVDoc* doc);
// The font statistics are the document's, gathered from each page as it
// is analysed and read by the analysis of every page after it (the body
// size, heading sizes, line spacing, superscript and caption fonts): a
// page's boxes, chains and headings depend on the pages analysed before it
// in the session. Takes in what another session of the same document
// gathered (its pages analysed apart, a range of them, say) as if this one
// had analysed those pages after its own, so that a session seeded with
// the statistics of the pages before its own reads them as one session
// reading every page in turn does. Pages' scanned marks and engine fonts
// stay this session's own.
void yzvDocJoinFontStats(YZVDoc* into, const YZVDoc* from);
// Whether two sessions hold the same font statistics (as gathered, in the
// same order; the ranking made from them left out). A session of a range
// seeded with the statistics the sessions of the pages before it end with
// reads its pages as the whole run does: a caller running ranges apart
// knows a range final once the statistics it was seeded with equal those.
bool yzvDocFontStatsEqual(const YZVDoc* a, const YZVDoc* b);
// True when the size lies strictly between 0.8 and 1.5 times the body size.
bool sizeNearBody(const YZVDoc* doc, float size);
// Appends the value unless the list holds it already or is full (255
// values); 1 when it was appended.
int addUniqueValue(std::vector<int32_t>* list, int32_t value);
// The superscript-marker table: -1 when the text is not in it.
int32_t textTableFind(const YZVDoc* doc, const std::u16string& text);
int32_t textTableCount(YZVDoc* doc, const std::u16string& text);
int32_t textTableAdd(YZVDoc* doc, const std::u16string& text);
uint32_t fontStyleBits(const Toolkit* toolkit, const TextFragment* f);

// ---- Character markup ----
int32_t fontBandFor(const YZVDoc* doc, const YZVStyle* style, float size);
// Gives the style `count` empty size bands with band `normal` for body
// text; 19 for 20 bands or more, or a normal band outside 1 to count, and
// the style keeps no bands.
int yzvStyleSetBands(YZVStyle* style, int32_t count, int32_t normal);
int32_t markupCloseLevel(const YZVStyle* style, uint32_t bits, int32_t font);
int markupClose(Toolkit* toolkit, YZVStyle* style, uint32_t bits, int32_t font, float size);
int markupOpen(Toolkit* toolkit, YZVStyle* style, uint32_t bits, int32_t font, float size);

// ---- Rules and boxes ----
// The page's illustration pass: its rules, its drawn shapes merged into
// illustration areas (document feature "Illustrations"), and the named image
// box. The feature "Full ZWKPage Render Zone" leaves only the named box.
void analyseIllustrations(YZVPage* page);
// Unites boxes that overlap or lie within 0.2 inch of each other until none
// do; the survivors keep the order of the first box of each group.
std::vector<YzvRect> mergeBoxItems(std::vector<YzvRect> items);
// The page's "Qestra Image Box" becomes a render area marked as a named box
// (the page box when the named rectangle is empty or not a number).
void analyseImageBox(YZVPage* page);
// Drops the rules that meet another rule at a corner (ends within 2 points,
// not on one straight line): frames and boxes, not separators.
void removeCornerRules(YZVPage* page);
bool hasHorizontalRuleBetween(const YZVPage* page, const YzvPoint& c1, const YzvPoint& c2);
// A horizontal rule between the two rectangles' centres.
bool horizontalRuleBetweenRects(const YZVPage* page, const YzvRect& a, const YzvRect& b);
// The engine page's vertical lines (its rule points whose two ends lie
// within one unit in x), read afresh for each pass; lines dismissed on an
// earlier pass are left out.
void readPageLines(YZVPage* page);
// 1 when a vertical rule, or else a vertical page line, lies between the
// two rectangles' centres; `kind` tells which (0 a rule, 1 a page line).
int verticalRuleBetween(const YZVPage* page, const YzvRect& a, const YzvRect& b, int* kind = nullptr);
// Dismisses the page lines that cross the segment between the two centres
// (or the two points), in the engine page's list too; the number dismissed.
int dismissPageLinesBetween(YZVPage* page, const YzvRect& a, const YzvRect& b);
// A vertical rule or page line between the centres of a (the run) and b
// that does not cross a itself; a page line between two rectangles that
// nearly touch is dismissed instead.
int verticalRuleSeparates(YZVPage* page, const YzvRect& a, const YzvRect& b);
int dismissPageLinesBetweenPoints(YZVPage* page, const YzvPoint& p, const YzvPoint& q);
// Whether a and b (the run's last piece and the next one) stand in
// different boxes of the page's field frames: an edge of a widget's
// rectangle between them, a widget standing between them on their line,
// or each in a drawn box of its own. The labels of a form's buttons and
// fields are set apart as their boxes are, never read as one line; the
// pieces of one word (no gap between them) are never parted. With
// `stacked` (a line and the one below it), a drawn box of one line that
// holds either alone parts them too.
bool fieldFramesPart(const YZVPage* page, const YzvRect& a, const YzvRect& b, bool stacked = false);

// ---- Word runs and lines ----
WordRun* wordRunAlloc(YZVPage* page);
// Empties `pool`; its runs' lists keep their room for the runs made next.
void wordRunRelease(std::vector<std::unique_ptr<WordRun>>& pool);
WordRun* wordRunStart(YZVPage* page, TextFragment* f);
// run_rect, where given, is wordRunRect(run) as the run stands.
void wordRunAddFragment(Toolkit* toolkit, WordRun* run, TextFragment* f, const YzvRect* run_rect = nullptr);
void pageResetWordRuns(YZVPage* page);
float quadBaselineGap(const YzvQuad& a, const YzvQuad& b);
// a grown to take in b along a's baseline, as a run's quad grows with the
// fragments added to it.
YzvQuad wordRunQuadUnion(const YzvQuad& a, const YzvQuad& b);
// 1 for a run down a column of vertical writing (its first fragment's text
// object is one, or it holds glyphs of a font across set upright in one,
// which may open it), else 0.
int wordRunWritingMode(const WordRun* run);
int32_t wordRunChainTextLength(const WordRun* run);
int32_t wordRunChainCount(const WordRun* run);
int32_t wordRunChainWordCount(const WordRun* run);
YzvRect wordRunChainRect(const WordRun* run);
// A count of the changes to runs' quads other than a page's current run
// taking a fragment, and of the pages' runs let go: a rect read over a
// chain's earlier runs holds while it stands.
uint64_t wordRunReshapes();
void wordRunNoteReshape();
// Runs the paragraph-break test has read the rects of over its chains, in
// this process: a measure of work for tests, which must stay linear in the
// text read.
int64_t wordRunChainRectSteps();
inline YzvRect wordRunRect(const WordRun* run) { return uprightQuadRect(run->quad); }
bool wordRunIsBlank(const WordRun* run);
int wordRunAcceptsFragment(WordRun* run, YzvRect* run_rect, TextFragment* f, int* split_out);
// For tests of the shortcut wordRunAcceptsFragment takes for a fragment that
// goes on with its run's line: -1 where it is not taken, else 1 when the full
// test accepts the fragment as well and changes nothing, 0 when it does not.
int wordRunContinuingCheck(WordRun* run, TextFragment* f);
void wordRunMarkScripts(YZVPage* page);
int isSuperscriptFragment(const WordRun* run, const YzvRect& run_rect, const TextFragment* f);
int isSubscriptFragment(const WordRun* run, const YzvRect& run_rect, const TextFragment* f);
// Where an upright fragment's baseline stands on the page: its first
// glyph's origin, not its box, which reaches its font's descent.
float fragmentBaselineY(const TextFragment* f);
// The last unit of the fragment's text, 0 when it has none.
uint16_t fragmentLastChar(const TextFragment* f);
uint16_t wordRunLastChar(const WordRun* run);
float wordRunAverageFontSize(const WordRun* run);

// ---- Paragraph break ----
int isNewParagraph(YZVPage* page, TextFragment* f, uint32_t* reason, int skip_zones);
// The decision for a fragment met while collecting text (zones included);
// 1 for a fragment the decision cannot read.
int wordRunIsNewParagraph(YZVPage* page, TextFragment* f, uint32_t* reason);
// The line f opens lies so far below the run (more than two empty lines of
// the largest size either holds) that it cannot be the run's next line,
// whatever marks join them. `below`, where given, is f's line; else f's
// line is read on from f in the word list being collected.
bool wordRunFarAbove(const YZVPage* page, const WordRun* run, const TextFragment* f, const WordRun* below);
// 1 when the two fragments' elements are under different clips.
int clipsDiffer(const TextFragment* a, const TextFragment* b);
// A space fragment drawn without a space glyph of its font: its first
// character is U+0020 and it is no tab or tab leader.
bool isSpecialSpace(const TextFragment* f);
int listLabelKind(const YZVDoc* doc, const std::u16string& text);
int textHasLeader(const std::u16string& text);
// The text ends in a figure (a page number, in digits or roman numerals)
// right after a leader: a contents entry filled to its right tab.
bool endsInLeaderFigure(const std::u16string& text);
bool textEndsSentence(const std::u16string& text);
bool textStartsLower(const std::u16string& text);
bool textStartsUnspaced(const std::u16string& text);
bool textStartsLetter(const std::u16string& text);
int textEndsWithHyphen(const std::u16string& text);

// ---- Paragraphs ----
ParaInfo* pageAddParagraph(YZVPage* page, WordRun* first);
void pageCloseParagraph(YZVPage* page);
void pageSplitSidewaysJumps(YZVPage* page);
// One fragment of the page's text into the current run, a new run, or a
// new paragraph (drop capitals, table cells and lines met out of order
// included).
void pageAddFragment(YZVPage* page, TextFragment* f);
int pageCollectText(YZVPage* page);
// A seam for tests: called with each fragment pageCollectText offers to the
// page's runs, before it is offered; null switches it off.
void pageSetCollectProbe(void (*probe)(YZVPage* page, TextFragment* f));
// Takes paragraph slot `slot` out of the galley, the later slots moving up.
void galleyRemoveParaSlot(Galley* g, int slot);
void paraJoinChains(WordRun* last, WordRun* first, Galley* galley);
int wordRunBigGapIndex(const Toolkit* toolkit, const WordRun* run, int skip);
void paraSplitLineAtGaps(YZVPage* page);
int wordRunListGap(const WordRun* run, int* text_fragment, int* symbol);
void paraJoinAlignedStarts(YZVPage* page);
void paraJoinCentredLines(YZVPage* page);
void paraJoinWideSpacedLines(YZVPage* page);
void paraJoinWrappedUnspacedLines(YZVPage* page);
void paraSplitNumberedLists(YZVPage* page);
void paraSplitAtStarts(YZVPage* page);
void paraJoinHangingIndents(YZVPage* page);
// `line` goes on with the list item whose first line is `item` (`before`
// the line above it): pushed in by spaces to where the item's text stands
// after its label, the sentence going on.
bool wordRunGoesOnSpacedItem(const WordRun* item, const WordRun* before, const WordRun* line);
void paraJoinSplitLines(YZVPage* page);
void paraShortLineBreaks(YZVPage* page);
// The width of each word of the run, in order (words split at spaces and
// inferred spaces, whatever fragments they span).
std::vector<float> getWordWidths(const WordRun* run);
float wordRunFirstWordWidth(const WordRun* run);
float wordRunLastWordWidth(const WordRun* run);
void markFootnoteDefinitions(YZVPage* page);
void attachLoneNumbers(YZVPage* page);
// A lone letter of at least 1.5 times the size of the text level with it
// is put at the head of that text (a drop capital).
void attachDropCaps(YZVPage* page);
WordRun* findDropCapTarget(YZVPage* page, const YzvRect& char_rect, WordRun* lone);
int isLeadingRaisedRect(const YzvRect& rect, const WordRun* run);
void widenBrokenListGaps(YZVPage* page);
// Galleys whose predecessor ends in a short line level with their first
// line, a page line between the two: the lines are dismissed and the
// short line's first element marked, so that a new pass joins them. The
// number of such pairs.
int dismissLinesBetweenShortLines(YZVPage* page);
void paraSpeechMarkBreaks(YZVPage* page);
float paraLineSpacing(const WordRun* run);

// ---- Galleys ----
Galley* galleyCreate(YZVPage* page, ParaInfo* para);
void galleyAppendPara(GalleyInfo* info, ParaInfo* para);
int isPartOfGalley(YZVPage* page, ParaInfo* para);
// The galley an earlier session wrote a fragment's text under, when the
// fragment lies in the frame that galley's record keeps; else 0.
int32_t writtenGalleyOf(YZVPage* page, const TextFragment* f);
// That galley's frame as its record keeps it; false without one.
bool writtenGalleyFrame(YZVPage* page, int32_t id, YzvRect* frame);
int galleyVerticalRelation(const Galley* a, const Galley* b);
int galleysInSameColumn(const Galley* a, const Galley* b);
int compareGalleyReading(const Galley* a, const Galley* b);
int32_t galleyLineCount(const Galley* g);
int32_t galleyWordCount(const Galley* g);
// The words of the galley and the rest of its chain.
int32_t galleyChainWordCount(const Galley* g);
bool galleyIsBlank(const Galley* g);
// Text units per (font name, size) of some runs' fragments: at most 49
// styles, sizes compared exactly; fragments without a font name count for
// none.
struct FontTally {
  struct Entry {
    std::string name;
    float size;
    int32_t units;
  };
  std::vector<Entry> entries;
};
// Counts the runs from `first` up to `end` (the whole chain when null).
void fontTallyAdd(FontTally* tally, const WordRun* first, const WordRun* end = nullptr);
// The style with the most units (the later of equal counts) and its size;
// empty and 0 for an empty tally.
std::string fontTallyBestStyle(const FontTally& tally, float* size);
// The font and size holding most of one run's text; of styles holding as
// much, the first in the run.
std::string runDominantStyle(const WordRun* r, float* size);
std::string galleyDominantStyle(const Galley* g, float* size);
// Cuts the paragraph in slot `slot` after the run `before`: the rest
// becomes a paragraph of its own in the next slot. The new paragraph's
// first run, or null when the galley is full or nothing follows.
WordRun* galleyInsertParaAfter(YZVPage* page, Galley* g, int slot, WordRun* before);
// Galley i + 1 joins galley i: its paragraphs from `from` on, its
// rectangle; links to it are cut. 0 when together they would hold 150
// paragraphs or more.
int mergeAdjacentGalleys(YZVPage* page, size_t i, int from = 0);
// The same over the galley and the rest of its chain.
std::string galleyChainDominantStyle(const Galley* g, float* size);
void galleyInfoClearVisited(YZVPage* page);
void galleysDropRemovedParas(YZVPage* page);
YzvRect galleyParaRect(const Galley* g, int slot);

// ---- Chains, columns and merging ----
int isSingleColumnPage(YZVPage* page);
void mergeSplitGalleys(YZVPage* page);
// Whether `lower` may follow `upper` in a chain; `relaxed` when the page is
// not one column.
bool galleysMayChain(YZVPage* page, const Galley* upper, const Galley* lower, bool relaxed);
void chainGalleys(YZVPage* page);
// The rectangle distance in lines of b's first run font size, rounded;
// too far past 30.
int32_t galleyDistanceInLines(const Galley* a, const Galley* b);
bool galleysTooFar(const Galley* a, const Galley* b);
// 1 when r may follow q in a chain; the vertical relation is written on
// the path that accepts a galley built right after q.
int galleysMayContinue(const Galley* q, const Galley* r, int* relation);
// 1 when two long galleys differ in two or more of alignment, width and font.
int galleysDiffer(const Galley* a, const Galley* b, int relation);
int galleysContinue(const Galley* a, const Galley* b);
// 1 when b fits the chain that a ends: font, size and the chain's mean
// width together score at least 0.85.
int galleyMatchesChain(const Galley* a, const Galley* b);
// Steps walked along chains so far on this thread (cycle tests, chain
// heads and widths): a measure of the chaining passes' work.
int64_t galleyChainStepsWalked();
// Galleys built one after the other are linked when the second continues
// the first and no rule stands between them.
void linkAdjacentGalleys(YZVPage* page);
// On a one-column page, a chain goes on in a chain of the same style and
// width that stands beside it, top or foot level with it: the nearest to
// its right. Returns a status.
int linkSideChains(YZVPage* page);
// Pairs of chains linkSideChains weighed so far on this thread: its work.
int64_t sideChainPairsWeighed();
// Placement bits of b against a: 1 above, 2 below, 4 right, 8 left, 5 and 6
// right and higher or lower, 9 and 10 left and higher or lower, 16 overlap.
int galleyPlacement(const Galley* a, const Galley* b);
// 1 when a galley, picture or table lies in the gap between a's last
// paragraph and b's first.
int galleyItemBetween(YZVPage* page, const Galley* a, const Galley* b);
// With "SpanGalleys": at each link of the chain, whether the paragraph cut
// at the galley's foot goes on in the next galley (the next galley's
// first run loses its paragraph start) or a new one starts there.
void galleySpanParagraphs(Galley* galley);
void spanChainParagraphs(YZVPage* page);
// Galleys inside the first "Qestra Order Box" of their page take the box's
// value plus one as their order number (a value of -1 orders nothing).
void applyOrderBoxes(YZVPage* page);
void identifyGalleyChains(YZVPage* page);
void sortGalleysForReading(YZVPage* page);
void assignEntitiesByFont(YZVPage* page);
// The galley takes the entity of its `choice`-th font match (0 the best),
// or "Text" when there are not that many.
void assignGalleyEntityByFont(Galley* g, int32_t choice);
void markHeadingCandidates(YZVPage* page);
void markHeadlinesByRuns(YZVPage* page);
// One story for each chain: in article mode only for the chains that have
// headlines, joined under a shared headline first.
void storyPass(YZVPage* page);
// 1 when a horizontal rule, a vertical rule or a page line lies between
// the two rectangles' centres.
bool rectsBlocked(const YZVPage* page, const YzvRect& a, const YzvRect& b);
// A rule or drawn line between the two galleys' rectangles (a's page).
bool galleysBlocked(const Galley* a, const Galley* b);

// ---- Headlines (article mode) ----
// The galleys above g that may be its headlines: at most 10, the nearest
// kept. A caption stays out unless its font is a strong enough heading.
int headlineCandidates(std::vector<Galley*>* out, Galley* g);
// Each body galley's headlines, farthest first, marked on their first runs.
void findHeadlines(YZVPage* page);
// A story for each chain head with headlines (at most 79).
void buildStories(YZVPage* page);
// A headline stays with one story: the highest in its column, or else the
// leftmost; a story left without one is dropped.
void dedupeHeadlines(YZVPage* page);
void storyPassWithHeadlines(YZVPage* page);
// Sort orders of the story pass, each <0, 0 or >0 as a comes before, with
// or after b: the first run's baseline, lower first (the nearest above a
// galley first); the left edge, smaller first; the first run's width per
// character, larger first (0 when either has no text); stories by their
// first galleys, the higher first within one column, else the leftmost;
// and address order.
int compareFirstRunBaseline(const Galley* a, const Galley* b);
int compareGalleyLeftEdge(const Galley* a, const Galley* b);
int compareHeadlineSize(const Galley* a, const Galley* b);
int compareStoryPosition(const Story* a, const Story* b);
int comparePointer(const void* a, const void* b);
void storiesClear(YZVPage* page);
// Calls fn for every galley reached from the story's headlines, members,
// break-outs and byline, each followed along its chain; 0 as soon as fn
// returns 0, else 1. A chain that comes back to its start is walked once.
int storyVisitGalleys(const Story* story, int (*fn)(Galley* galley, void* context), void* context);
// Article mode: a short body-sized galley between a headline (or a
// picture's caption) and the text under it, as wide as that text, is a
// byline. Returns a status.
int findBylinesBetweenGalleys(YZVPage* page, int byline);

// ---- Galley classes ----
bool galleyHasBodyText(const Galley* g);
bool isHeadlineLike(const Galley* g);
// Top first: by the first line's baseline start, higher on the page first.
bool compareGalleyTop(const Galley* a, const Galley* b);
std::vector<Galley*> galleysThruVLine(YZVPage* page, float x, int32_t zone);
void findBreakOuts(YZVPage* page, int entity);
// Galleys lying more than 98 % in the rectangle, top first; else the one
// that lies in it most.
std::vector<Galley*> galleysInRect(YZVPage* page, const YzvRect& rect);
// A galley is split before a one-letter paragraph when another galley lies
// in the gap above it.
void splitGalleysAtObstacles(YZVPage* page);
// A galley is split between two paragraphs where a line of another galley
// stands between them.
void splitInterleavedGalleys(YZVPage* page);
// A galley is split where its paragraphs stop or start running across
// the column of another galley that stands beside its other paragraphs.
void splitGalleysAcrossColumns(YZVPage* page);
// A mark that opens a note: a raised first fragment, or a reference sign.
bool wordRunOpensWithNoteMark(const WordRun* r);

// ---- Pictures and captions ----
// One picture per visible image of the page; code 19 past the page's
// complexity limit.
int pageScanImages(YZVPage* page);
std::unique_ptr<PictureInfo> pictureFromImageElement(YZVPage* page, XQVisual* element, bool skipFlips);
// Display size in points, flips and the image rectangle from the matrix.
void pictureSetGeometry(YZVPage* page, PictureInfo* picture, bool skipFlips);
// Left to right where the pictures stand apart, else top first.
bool comparePictures(const PictureInfo* a, const PictureInfo* b);
int pageSortPictures(YZVPage* page);
// Images under a render area that covers the page or 90 % of them are
// marked for dropping (their pixel width becomes 0).
void pageHideCoveredPictures(YZVPage* page);
// Drops the marked pictures and those off the page.
void pageDropPictures(YZVPage* page);
int32_t pagePictureCount(const YZVPage* page);
// The first picture lying inside the rectangle (within 0.1), or null.
PictureInfo* yzvPagePictureAt(YZVPage* page, const YzvRect& rect);
void pageFreePictures(YZVPage* page);
// Every picture's caption entries: at most two, from the galleys inside,
// below, left of, right of and over it.
void findCaptions(YZVPage* page);
// Gives each entry's galley to at most one picture for the best total; the
// pictures without captions may inherit one of a picture they overlap.
void assignCaptions(YZVPage* page);
void pruneUnownedCaptions(YZVPage* page);
bool galleyCaptionScore(const YZVPage* page, const Galley* g, float* score);
// Caption galleys without a ranked entity become "Caption".
void markCaptionGalleys(YZVPage* page);
// Ranked galleys whose entity the fonts did not fix take their next font
// match in turn (or "Text").
void reassignEntitiesByFont(YZVPage* page);
bool galleysSameFamilyWidth(const Galley* a, const Galley* b);
// 1024 lines flush left and ragged right, 4 flush right, 1 or 2 otherwise.
int galleyAlignmentClass(const Galley* g);
// One entry of a picture for the caption search: a galley index, its score.
struct CaptionScore {
  int32_t galley;
  float score;
};
// The subset of each picture's entries (bit k for entry k) that maximises
// the total, a galley going to one picture at most. Returns 0 when the
// search ran in full, 1 when it took the greedy answer (15 pictures or
// more, or past `budget` steps).
int bestCaptionMasks(const std::vector<std::vector<CaptionScore>>& entries, std::vector<uint32_t>* masks,
                     int64_t budget);
// Gives the picture the galleys of its entries whose bit is set in the mask
// (entry k, bit k), that score above 0 and that no picture owns yet.
void applyCaptionMask(YZVPage* page, int32_t picture, uint32_t mask);

// ---- Tables ----
void* tableCellForElement(YZVPage* page, void* container);
// A galley becomes an item of the cell (and is marked as one).
void cellAppendItem(TableCell* cell, Galley* g);
// The structure element's attribute `key` of owner `owner`, from its A entry
// (a dictionary, or an array of dictionaries and revision numbers); null
// when it has none.
SDF::Obj* xqStructAttrLookup(SDF::Obj* element, const char* owner, const char* key);
void pageBuildTables(YZVPage* page);
// With "Tab Table": single-line galleys level with each other in rows, the
// rows close below each other and their pieces in common columns, make
// tables of their own (two rows and two columns at least). The number made.
int tabTablesBuild(YZVPage* page);
struct StructCellAttributes {
  YzvRect bbox{};
  bool hasBBox = false;
  int32_t rowSpan = 1, colSpan = 1;
};
StructCellAttributes structCellAttributes(void* struct_element, const YzvRect& content);

// ---- Display items, headings and styles ----
bool rectMostlyInside(const YzvRect& a, const YzvRect& b);
// The galleys more than 98 % inside the rectangle (not ranked ones, and
// not captions whose picture is inside too), else the one most inside.
std::vector<Galley*> selectGalleysInRect(YZVPage* page, const YzvRect& rect);
// The pictures and tables not yet written that lie more than 98 % inside.
std::vector<PictureInfo*> selectPicturesInRect(YZVPage* page, const YzvRect& rect);
std::vector<Table*> selectTablesInRect(YZVPage* page, const YzvRect& rect);
int addSyntheticBookmark(YZVPage* page, const WordRun* run, int32_t level);
int buildSyntheticHeadings(YZVPage* page);
int buildStyleCrossReference(YZVPage* page);
int findStyleCrossReference(const YZVDoc* doc, int32_t font, int32_t colour, uint32_t bits);
std::u16string paragraphTextViaOutput(WordRun* run, YZVStyle* style);

// ---- Page targets and links ----
PageTarget* pageTarget(YZVDoc* doc, int32_t page_index, int32_t* id_out, const YzvRect& rect, int kind);
void pageTargetsFree(YZVDoc* doc);
const MarkupPair* takeTargetForOutput(YZVPage* page, YZVStyle* style, const YzvRect& rect);
LinkSource* linkCoveringRect(YZVPage* page, const YzvRect& rect);
const YzvRect* linkCrossingRect(YZVPage* page, const YzvRect& rect);
const MarkupPair* linkMarkupForKind(const YZVStyle* style, int32_t kind);
// 0 when no link covers the rectangle; else the link's markup begin is
// written and its end text is returned for after the link's text.
const std::u16string* writeLinkStart(YZVPage* page, YZVStyle* style, const YzvRect& rect, int* status);
void linkSourcesFree(YZVDoc* doc);
// Reads the engine document's URI and GoTo link annotations once: link
// sources on their pages and targets where the GoTo links point.
int docLoadLinks(YZVDoc* doc);
int32_t pageLinkCount(const YZVPage* page);

// ---- Story members and analysis confidence ----
std::vector<Galley*> findGalleysByBBox(YZVPage* page, const YzvRect& rect);
int runChainContainsWord(const WordRun* run, const char* word);
int galleyContainsWord(const Galley* g, const char* word);
int galleyMentionsByline(const Galley* g);
int storyHoldsGalley(const Story* story, const Galley* g);
Story* storyOfGalley(YZVPage* page, const Galley* g);
int pictureInStory(YZVPage* page, const PictureInfo* picture);
float chainGapBelow(const Story* story, const Galley* g);
// The area of a story: its members' chains, its headlines and its byline.
void storyComputeRect(Story* s);
void storyComputeRects(YZVPage* page);
int assignBylinesToStories(YZVPage* page);
// Galleys of the current proforma's entities join the smallest story whose
// area holds them.
void attachMemberGalleys(YZVPage* page);
// Moves the first `count` paragraphs into a new galley (the first part);
// a galley of one paragraph comes back whole with no rest.
int splitGalley(Galley* galley, int32_t count, Galley** first, Galley** rest);
// Article mode: a story without a byline takes one split off the head of
// its text when its first lines name an author ("by", "from").
int findBylinesInStories(YZVPage* page);
void attachPicturesByArea(YZVPage* page);
void attachStrayPictures(YZVPage* page);
void promoteStoryHeadlines(YZVPage* page);
int analysisConfidence(YZVPage* page);

// ---- Leftover fragments ----
int placeLeftoverFragments(YZVPage* page);
int placeFragmentInGalley(TextFragment* f, Galley* galley);
// Whether a fragment that the current run does not take lines up with, and
// overlaps, a run of a paragraph collected before: it waits for the galleys.
bool fragmentContinuesCollectedLine(YZVPage* page, const TextFragment* f);
// A lowered script drawn after the run it touches was collected (a
// figure's labels come in any order, their scripts after them all) goes
// on that run's end, as a script read in order does; false when it touches
// none.
bool attachLoweredScript(YZVPage* page, TextFragment* f);
int wordRunsLineUp(const WordRun* run, const TextFragment* f);
void wordRunPrependFragment(Toolkit* toolkit, WordRun* run, TextFragment* f);
void wordRunInsertFragment(Toolkit* toolkit, WordRun* run, TextFragment* f);

// ---- Article threads ----
void applyArticleThreads(YZVPage* page);
int yzvDocThreadCount(const YZVDoc* doc);
// Higher top first, then higher bottom.
bool compareBeadItems(const DItem* a, const DItem* b);
// Links the galleys one after the other, after `after` (none: from the
// first); a galley already linked that way keeps its link. The last.
Galley* ditemChain(const std::vector<Galley*>& items, Galley* after);
// Chains the galleys more than 98 % inside the bead, top to bottom, after
// the thread's chain so far (which grows by them); the next bead.
SDF::Obj* gatherBeadItems(YZVPage* page, SDF::Obj* bead, std::vector<Galley*>* chain);
// A bead's "R" rectangle, normalised; false when it has none.
bool beadRect(SDF::Obj* bead, YzvRect* out);

// ---- Driver ----
int analysePage(YZVPage* page);
// Test seam: called where the list pass may ask for a re-scan; a nonzero
// answer sets the page's re-scan flag. Null for none.
void analyseSetRescanProbe(int (*probe)(YZVPage* page));

// ---- Output ----
int outputGalley(Toolkit* toolkit, YZVStyle* style, Galley* galley);
// The lines a gap from rectangle a down to b holds at the given line height
// (across, for vertical text): what text output writes as empty lines.
int lineAdvanceCount(const YZVStyle* style, uint32_t flags, const YzvRect& a, const YzvRect& b, float line_height);
int toolkitOutputGalleys(Toolkit* toolkit, YZVStyle* style);
int outputToNozzles(Toolkit* toolkit, YzvOutputMap* map, const ichar* text);
int outputMacroText(Toolkit* toolkit, YZVStyle* style, const std::u16string& text);
// The text with its macros expanded through the map into `out`; 0, or 1
// when it would need more than 0x7FFFFF units, or the macro's code.
int expandMacros(Toolkit* toolkit, YzvOutputMap* map, const std::u16string& text, std::u16string* out);
// Writes text through the output map to the nozzles.
int outputText(Toolkit* toolkit, YzvOutputMap* map, const std::u16string& text);
// Writes a macro text; with the style's section output off the expansion
// is captured and dropped unless it switches section output on (or the
// event has an item). `bit` is the event's reset bit.
int outputMacro(Toolkit* toolkit, YZVStyle* style, const std::u16string& text, bool has_item, uint32_t bit);
// Writes the begin (begin != 0) or end text of an entity as a macro text;
// no entity (255) writes nothing, a bad number reports code 19.
int outputEntityText(Toolkit* toolkit, YZVStyle* style, int32_t entity, int begin);
// Writes the begin (begin != 0) or end text of event n (1 to 22).
int outputEvent(Toolkit* toolkit, YZVStyle* style, int event, int begin);
// The reset bit of an event; 0 for one that has none.
uint32_t outputEventBit(int event);
// Closes the open character markup (reset mode 1) and forgets the writer's
// character state.
int outputResetState(Toolkit* toolkit, YZVStyle* style);
// Writes one fragment's text: its character markup, the link markup when
// a link covers it, and the text through the word map. The cursor carries
// the open link from fragment to fragment.
int outputFragment(OutputCursor* cursor, YZVPage* page, YZVStyle* style, const TextFragment* fragment,
                   const std::u16string& text);
// One glyph of a fragment for the input-map conversion: its code, the
// character the font maps it to, and its glyph name.
struct GlyphCode {
  uint32_t code = 0;
  uint32_t unicode = 0;
  std::string name;
};
// Converts glyphs to text through the font's entry in the input maps: a
// standard-named glyph (or a code above 255 without a glyph macro) becomes
// its character or the map's text for it; with a glyph macro each glyph
// is the macro's expansion; otherwise "space" glyphs are their code and the
// others the map's prefix, name and suffix (or the "WordMap" entry of that
// name). Glyph-keyed maps use the macro or name for every glyph. The length
// written, -1 when `room` units are not enough, -2 after a failed macro.
long glyphsToText(Toolkit* toolkit, const YzvInputMapList* maps, const char* font, const std::vector<GlyphCode>& glyphs,
                  bool glyph_keyed, std::u16string* out, size_t room);
// Clears the written marks of the listed galleys and their chains and the
// current proforma's active items.
void toolkitResetOutputGalleys(Toolkit* toolkit);
int outputViaWordMap(Toolkit* toolkit, YZVStyle* style, const std::u16string& text, bool via_macros);
// The page's text through the "WordMap" (when it has words; the document's
// raw-words feature decides whether mapped words expand macros) or straight
// to the nozzles; 0 or the code reported.
int outputPageWords(Toolkit* toolkit, YZVStyle* style, const YZVDoc* doc, const std::u16string& text);
int hyphenJoin(const Toolkit* toolkit, const std::u16string& before, const std::u16string& after);
int pageWriteText(YZVPage* page, YZVStyle* style);

}  // namespace kyv::Qestra

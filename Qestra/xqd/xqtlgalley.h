#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "Qestra/xqd/xqtline.h"
#include "Qestra/xqd/xqvisual.h"

// Galleys: text frames holding a run of text lines, chained across
// columns and pages, kept in the page's visual tree as Text groups, with
// their dictionaries ("Type" "Galley") and the page's "GIDArray".
namespace kyv::PDF {
class YzvFont;
}

namespace kyv::Qestra {

struct XQDoc;
struct XQTextAnnotRef;

struct XQGalley {
  XQGroupVisual group;  // kind Text; its bbox and quad are the frame
  double angle;
  uint8_t removed;
  int32_t changeCount;
  char vAlign;  // 'T', 'M', 'B' or 'F'
  int32_t id;
  SDF::Obj* galleyDict;
  int32_t fromDict;
  // Its lines carried the break marks a box the engine wrote keeps (a
  // forced line or paragraph end marked on the text after it).
  uint8_t marksBreaks;
  int32_t nextId;
  int32_t prevId;
  XQTextLine* firstLine;
  XQTextLine* spareLines;
  int32_t spareCount;
  uint8_t searchMark;
  int32_t replaceState;
  void* runaroundProfile;
  int32_t runaroundCount;
  // The frame's width the profile's insets were measured across, kept when
  // the box is scaled with its text (0: the frame as it stands): the insets
  // are the box's own, and scale with it.
  float runaroundWidth;
  int32_t straightenDepth;
  double textScale;
  double leadingScale;
  XQPoint quadBeforeReflow[4];
  uint8_t hasVisibleText;
  int32_t* sourceIndexes;
  int32_t sourceIndexCount;
  // The annotations over the galley's text while an edit is made (in the
  // page's object memory); both zero when none are loaded.
  XQTextAnnotRef* textAnnots;
  int32_t textAnnotCount;
  // The leading factor (0: none) and the points after each paragraph that
  // the galley's lines were last spaced with; the reflow respaces them when
  // the galley's "LeadingAdjust" or "ParaAdjust" changes.
  float appliedLeadingAdjust;
  float appliedParaAdjust;
  // A box that stands between ruled lines (a table's cell): its frame ends
  // at the rule below, and text that runs past that foot is held there,
  // under a clip, not drawn over what lies below.
  uint8_t holdsAtFoot;
  // The inner sides of that cell between its ruled lines either side
  // (display x; both zero for a box in no such cell): a line alone in the
  // cell shows its alignment by its place between them.
  float cellLeft;
  float cellRight;
  // The page's reading goes on into this box from the box made before it
  // (its analysis threads the two as one text, across a column's foot).
  // Set as the page's boxes are made; never stored.
  uint8_t readOnFromBefore;
  // What the box's growth last pushed down the page out of line with what
  // stays beside it (a table's cells below it, moved out of their rows):
  // how many objects and how far (points). Read and cleared by the report
  // that warns of it (xqTLGalleyTakePushedOutOfLine).
  int32_t pushedOutOfLine;
  // How many text boxes the same growths took down in all, those out of
  // line among them.
  int32_t pushedMoved;
  float pushedBy;
  // Where the first box of several lines that stayed beside them stands
  // (display left and top; both zero for none), to name it.
  float pushedBesideLeft;
  float pushedBesideTop;
  // What the box's growths pushed down the page since it was last told,
  // in line or not (a table, a figure, the next column's boxes): how many
  // text boxes, pictures and drawn shapes (the most one push took), where
  // the three highest of those boxes stood (page space, left and top), and
  // how far in all. Read and cleared by xqTLGalleyTakePushedBelow.
  int32_t pushedBelowTexts;
  int32_t pushedBelowPictures;
  int32_t pushedBelowShapes;
  float pushedBelowBy;
  float pushedBelowAt[3][2];
  // The least share of their size that a fit set an edit's changed
  // paragraphs at, leaving the others as they were (0: none did). Cleared
  // by the edit that reads it to say so.
  float changedParagraphsScale;
};

constexpr int kXQMaxGalleyLines = 10000;

// A galley for the chain from first (frame in page units; id 0 for a new
// one, else its stored dictionary is read). The characters move into the
// galley's group in the tree. Null after a report.
XQVisual* xqTLGalleyCreate(XQTextLine* first, XQRect frame, int id);
// The galley a visual is (a group of kind Text), or null; a line's galley.
// Inline: an edit asks it of every line it walks, hundreds of thousands of
// times over a long document.
inline XQGalley* xqTLGalleyOf(XQVisual* v) {
  return v && v->type == XQ_VIS_GROUP && reinterpret_cast<XQGroupVisual*>(v)->kind == kXQGroupText
             ? reinterpret_cast<XQGalley*>(v)
             : nullptr;
}
inline XQGalley* xqTLGalleyOfLine(XQTextLine* line) { return line ? xqTLGalleyOf(line->galley) : nullptr; }
XQTextLine* xqTLGalleyLastLine(XQGalley* g);
int xqTLGalleyLineCount(XQGalley* g);
bool xqTLGalleyHasLine(XQGalley* g, XQTextLine* line);
// Lines xqTLGalleyHasLine and XQGalleyLineCursor have stepped over in this
// process: a measure of work for tests, which must stay linear in the text.
int64_t xqTLGalleyLinesAsked();
// xqTLGalleyHasLine for lines asked in their order along the chain: the
// cursor holds the last line found and its place, and the walk goes on
// from there (a line behind it is looked for from the head).
struct XQGalleyLineCursor {
  XQGalley* galley = nullptr;
  XQTextLine* at = nullptr;
  int index = 0;
  explicit XQGalleyLineCursor(XQGalley* g) : galley(g) {}
  bool Has(XQTextLine* line);
};
XQGalley* xqTLGalleyFindById(XQPage* page, int id);
// The stored "Galley" dictionary with the id, or null.
SDF::Obj* xqTLGalleyStoredDict(XQDoc* doc, int id);
// Records that lookup read so far on this thread: a measure of work for
// tests, which must stay linear in the pages a batch converts.
int64_t xqTLGalleyRecordsRead();
// Keeps a galley dictionary read from a page's content for this session.
void xqTLGalleyRegisterStored(XQDoc* doc, SDF::Obj* dict);
// The alignment code ('L', 'C', 'R', 'F' ...) the engine stored for the
// paragraph of `line` when it wrote the line's galley, as the paragraph
// marks read back from the page name it; 0 when the galley was not read
// back from the engine's writing or its mark names none.
char xqTLStoredParaAlign(XQTextLine* line);
// A stored galley number ("ID", "NextID", "PrevID"); 0 when missing or damaged.
int32_t xqTLStoredGalleyNumber(SDF::Obj* dict, const char* key);

SDF::Obj* xqTLGalleyGetDict(XQGalley* g);
int xqTLGalleyReadDict(XQPage* page, XQGalley* g);
// The ids a page's "GIDArray" holds, read once for a run of writes over the
// page's galleys: asking the array for each galley grows with the square of
// the galleys on a page.
struct XQGalleyIdList {
  const void* array = nullptr;  // the array read; another one is read afresh
  std::vector<int> ids;         // sorted
  // The "Galley" styles a galley's new dictionary joins, once found for
  // the run, and the document they are of.
  SDF::Obj* styles = nullptr;
  const void* styles_of = nullptr;
};
// 1 when written, 0 when skipped. Adds the id to the page's "GIDArray".
int xqTLGalleyWriteDict(XQPage* page, XQGalley* g, XQGalleyIdList* listed = nullptr);

// Links a's last line to b's first: refused with code 24 when b is already
// in a's chain (a stored "NextID" naming the galley itself or closing a
// loop would make the chain circular).
int xqTLGalleyLink(XQGalley* a, XQGalley* b);
// Resolves the pending "NextID" links of the page's galleys.
int xqTLGalleysLinkPage(XQPage* page);
// A chain starting at the galley whose lines are all empty gets one
// paragraph end, its paragraph in Times New Roman 12.
int xqTLGalleyGiveEmptyChainAParagraph(XQGalley* g);
// Turns the pending line ends recorded from the engine's marks into
// control characters at the end of the line before.
int xqTLGalleyApplyPendingBreaks(XQGalley* g);
// Appends empty lines 1.2 x size apart while the last baseline is above the
// frame's bottom; a size that is not finite and positive counts as 10, and
// a galley holds at most 10,000 lines (code 28 beyond).
int xqTLGalleyFillLines(XQGalley* g, float size);
// An empty galley over the rectangle (display space) with one paragraph
// end; its first line, or null.
XQTextLine* xqTLGalleyCreateInRect(XQPage* page, XQDisplayRect rect, PDF::YzvFont* font, float size, void* data);
// Moves first..last into the galley's spare list; a galley keeps its first
// line. The number of lines released.
int xqTLGalleyReleaseLines(XQTextLine* first, XQTextLine* last);
// A column mark unique in the document: above every mark stored.
uint32_t xqTLGalleyNewColumnMark(XQGalley* g);
int xqTLGalleySetNumber(XQGalley* g, const char* key, int flag);
bool xqTLGalleyAutoFitOn(XQGalley* g);
bool xqTLGalleyBumpChange(XQGalley* g, int value);
void xqTLGalleyCollectSourceIndexes(XQGalley* g);
// 1 for no galley, a galley without lines, or one whose last line ends the
// chain; else 0.
int xqTLGalleyIsChainEnd(XQGalley* g);
// How often the galley changes from line to line along the chain, starting
// from the line's own galley; 0 for no line.
int xqTLChainGalleyChanges(XQTextLine* line);
// Takes the galley out of its chain as one undo step: the line before its
// first is linked to the line after its last (the text before ending with
// a paragraph end), and its control characters are made invisible. The
// first line of the rest of the chain, or null when nothing remains.
XQTextLine* xqTLGalleyUnchain(XQGalley* g);
// The straighten bracket, for work measured in a galley's own upright
// frame: the outermost Begin turns each galley of the line's chain that is
// turned by a degree or more upright (characters, lines and frame, about
// the page's origin), and the matching End turns it back. Brackets nest
// per galley. Galleys of vertical text and on turned pages stay as they
// are; the turns leave the page's change marks as they were.
void xqTLStraightenBegin(XQTextLine* line);
void xqTLStraightenEnd(XQTextLine* line);
// The galley's angle in degrees, as its quad's lower edge runs; a turn
// below a degree counts as none, which is what the bracket turns by.
double xqTLGalleyQuadAngle(const XQGalley* g);

const char* xqVAlignName(char code);
char xqVAlignCode(const char* name);

// The letters of a box that is one line of one or two letters (spaces and
// controls aside), with that line and its first letter; empty otherwise.
std::u16string xqTLInitialLetters(XQGalley* g, XQTextLine** line = nullptr, XQTextVisual** first = nullptr);
// Whether `cap`, such a box, is set as the large initial of `body`: at
// least twice the size of body's first line and high enough to stand
// beside two lines of its first paragraph or more, their tops level, its
// right side against the first line's start.
bool xqTLStandsAsInitial(XQGalley* cap, XQGalley* body);
// The display rectangles of the page's images (in its groups too, not its
// drawn figures), for text that flows round a small picture set in its
// line; a walk bounded by the page's objects.
std::vector<XQDisplayRect> xqTLPageImageRects(XQPage* page);
// Whether `cap` is a box of one larger word (three letters or more) set
// where such an initial stands: the paragraph's first word, set large.
bool xqTLStandsAsDropWord(XQGalley* cap, XQGalley* body);
// Whether `cap`, a box of one line whose letters were all cut out, stands
// where such an initial of `body` stood (its line keeps its size and foot).
bool xqTLStandsAsEmptiedInitial(XQGalley* cap, XQGalley* body);

}  // namespace kyv::Qestra

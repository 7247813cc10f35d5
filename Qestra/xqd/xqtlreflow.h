#pragma once
#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

// Reflow: the paragraphs of a chain that an edit changed are broken into
// lines again within their measure, justified, centred or set right as
// their alignment asks, and the lines after them in the galley move by the
// height the paragraph gained or lost.
namespace kyv::Qestra {

struct XQPage;
struct XQTextLine;
struct XQTextVisual;
struct XQVisual;

// Reflows the line's paragraph and every paragraph of its chain that waits
// for a reflow. A reflow that follows a text edit joins that edit's undo
// step. 0 or the code reported; a paragraph that cannot be broken keeps
// its text as it was.
int xqTLReflow(XQTextLine* line);
// Marks the line's paragraph as waiting for the reflow.
void xqTLMarkForReflow(XQTextLine* line);
// Characters the reflow has laid out and lines it has looked at in this
// process: a measure of work for tests, which must stay linear in the
// text edited.
int64_t xqTLReflowWork();
// Paragraphs a reflow found keeping every line's break, and left laid out
// as their edits set them.
int64_t xqTLReflowParasKept();
// The page's objects small enough to be a list item's label drawn apart
// from its text (a bullet's path, alone or in the clip holding just it),
// as the reflow takes them along with the lines they label.
void xqTLCollectLabelObjects(XQPage* page, std::vector<XQVisual*>* out);
// Whether the object stands as the label of the line (its paragraph's
// first): beside its first glyphs, just before its start.
bool xqTLIsLabelObjectOf(XQPage* page, XQVisual* object, const XQTextLine* line);
// The label objects moved by `dy` along display y (up the page as shown
// for a positive one), as the reflow moves them with their lines: a
// panel's hole fill among them stays with its panel. 0 or the code.
int xqTLMoveLabelObjects(XQPage* page, const std::vector<XQVisual*>& objects, float dy);

struct XQGalley;
// While one lives (on this thread), the reflow of the galley's lines sets
// a word too wide for its line otherwise: `keepWhole`, it is not broken
// (it stands alone on its line, past its end); else it is broken only
// where it cannot stand before `right` (display x), its pieces filling
// the lines to there. For a ruled cell, whose box follows its text, not
// its rules.
class XQTLWideWordsScope {
 public:
  XQTLWideWordsScope(XQGalley* galley, float right, bool keepWhole);
  ~XQTLWideWordsScope();
  XQTLWideWordsScope(const XQTLWideWordsScope&) = delete;
  XQTLWideWordsScope& operator=(const XQTLWideWordsScope&) = delete;
  // The innermost scope of the galley on this thread, or null.
  static const XQTLWideWordsScope* Of(const XQGalley* galley);
  float Right() const { return m_right; }
  bool KeepWhole() const { return m_keep_whole; }

 private:
  XQGalley* m_galley;
  float m_right;
  bool m_keep_whole;
  XQTLWideWordsScope* m_outer;
};

// While one stands (on this thread), a line alone in its paragraph that
// the file placed past the blanks it starts with (a table's figure after a
// space at its box's left) keeps its text where it stood instead of
// starting after the blanks' own width. The style commands change only the
// text's look (its size, its font) and keep it so always; a replace or an
// import changes the text itself and keeps it `onlyWhereItFits`: where the
// new text, set from there, still ends inside the line's measure (its
// box's frame, or the column the box's other lines keep to); a longer
// label set from its old place ran out of its box. Longer than that, a
// line alone ends where its old text did while that stands inside the
// measure (a figure flush with its column's end), rather than start from
// its blanks in the cell before. A right-to-left line alone whose text the
// file placed well past the blanks that end it as read keeps its start as
// read (its right end as shown) there as well. There, the lines of a
// paragraph that forced breaks end (an address) are each taken so, each
// with its own start and its own fit, while every one of them still holds
// its text on its line.
class XQTLKeepStartsScope {
 public:
  explicit XQTLKeepStartsScope(bool onlyWhereItFits = false);
  ~XQTLKeepStartsScope();
  XQTLKeepStartsScope(const XQTLKeepStartsScope&) = delete;
  XQTLKeepStartsScope& operator=(const XQTLKeepStartsScope&) = delete;
  static bool Active();
  static bool OnlyWhereItFits();

 private:
  int m_outer;
};

// While one stands (on this thread), a justified paragraph set again after
// several edits at once keeps each of its lines' breaks where that line
// can take its growth (or its loss) with its word gaps inside the range
// its paragraph's other lines hold, and moves only the breaks of lines
// that cannot: set match by match, each line closed up a little more at
// each edit, and one setting of the final text within the bounds of a
// single edit moved breaks and lost the file's hyphens.
class XQTLKeepOwnBreaksScope {
 public:
  XQTLKeepOwnBreaksScope();
  // Only for the paragraphs these marks end: a box whose paragraphs are
  // all set at once after its matches names those several edits changed.
  explicit XQTLKeepOwnBreaksScope(const std::vector<const XQTextVisual*>* paragraphEnds);
  ~XQTLKeepOwnBreaksScope();
  XQTLKeepOwnBreaksScope(const XQTLKeepOwnBreaksScope&) = delete;
  XQTLKeepOwnBreaksScope& operator=(const XQTLKeepOwnBreaksScope&) = delete;
  static bool Active();
  // Active, or the paragraph whose last line is `last` is one named.
  static bool ActiveFor(XQTextLine* last);

 private:
  bool m_outer;
  const std::vector<const XQTextVisual*>* m_outerEnds;
};

// A paragraph's first line under other lines of its box, set at another
// size (its size set, or larger text typed or deleted on it), stands its
// whole pitch, scaled, under them, whichever edit changed it: so a line set
// larger and its larger text deleted again takes its old place. While one
// of these stands (on this thread) it keeps its top instead, moved by its
// ascent's growth alone: a fit's trial sizes, as the fits were measured.
class XQTLKeepTopScope {
 public:
  XQTLKeepTopScope();
  ~XQTLKeepTopScope();
  XQTLKeepTopScope(const XQTLKeepTopScope&) = delete;
  XQTLKeepTopScope& operator=(const XQTLKeepTopScope&) = delete;
  static bool Active();

 private:
  bool m_outer;
};

struct XQPage;
struct XQVisual;
// While one stands (on this thread), what the reflow moves with the lines
// it sets besides their chain is noted: the labels beside their paragraphs'
// first lines (a bullet set as text of another box, or drawn as a path or
// a clip group). A trial reflow taken back with its chain's snapshot takes
// them back too (PutBack), to where they stood when the scope began; left
// where the trial put them, a bullet stood off its line. A scope ended
// without PutBack hands its notes to the one around it.
class XQTLTrialMovesScope {
 public:
  XQTLTrialMovesScope();
  ~XQTLTrialMovesScope();
  XQTLTrialMovesScope(const XQTLTrialMovesScope&) = delete;
  XQTLTrialMovesScope& operator=(const XQTLTrialMovesScope&) = delete;
  // Moves back what the scope noted, last first: 0 or the code reported.
  int PutBack();
  // For the reflow: a label line, or objects, moved down the page as shown.
  static void NoteLine(XQTextLine* line, float down);
  static void NoteObjects(XQPage* page, const std::vector<XQVisual*>& objects, float down);

 private:
  struct Move {
    XQPage* page = nullptr;
    XQTextLine* line = nullptr;
    std::vector<XQVisual*> objects;
    float down = 0;
  };
  static void Note(Move move);
  std::vector<Move> m_moves;
  bool m_failed = false;  // a note could not be kept
  XQTLTrialMovesScope* m_outer;
};

// While one stands (on this thread), an edit rewrites whole paragraphs (a
// translation): lines alone turned a quarter by their text matrix on an
// upright page, each a paragraph of its own, are set turned upright in
// their frame as typed text is, their new lines taking the room across
// the page. Set as the page stands, a longer line was never broken
// (measured across the page's level) and ran on up or down the page over
// what stood there.
class XQTLRewriteTurnedScope {
 public:
  XQTLRewriteTurnedScope();
  ~XQTLRewriteTurnedScope();
  XQTLRewriteTurnedScope(const XQTLRewriteTurnedScope&) = delete;
  XQTLRewriteTurnedScope& operator=(const XQTLRewriteTurnedScope&) = delete;
  static bool Active();

 private:
  bool m_outer;
};

// While one stands with `whole` (on this thread), lines turned a quarter
// as shown and set upright for a rewrite (XQTLRewriteTurnedScope) keep a
// word wider than their measure whole, started as far back as their frame
// allows: the reflow of the rewrite opens one, and so does the hold's fit
// of such a box, which sets its lines again in the frame turned upright.
class XQTLTurnedWordsWholeScope {
 public:
  explicit XQTLTurnedWordsWholeScope(bool whole);
  ~XQTLTurnedWordsWholeScope();
  XQTLTurnedWordsWholeScope(const XQTLTurnedWordsWholeScope&) = delete;
  XQTLTurnedWordsWholeScope& operator=(const XQTLTurnedWordsWholeScope&) = delete;

 private:
  bool m_outer;
};

// Where the file placed the text of each line of a paragraph past its
// blanks (display x of its first glyph), handed to the reflow by an edit
// that empties the lines before it runs: a translation puts a paragraph's
// whole text on its last line, and the old glyphs that told each line's
// start are gone by then. Lines ended by forced breaks take them as their
// own kept starts (XQTLKeepStartsScope).
class XQTLHandedStartsScope {
 public:
  // Each line with the x handed for it; taken only while the line still
  // stands where it stood when handed (an emptied line the reflow let go
  // may come back as another paragraph's).
  explicit XQTLHandedStartsScope(std::vector<std::pair<const XQTextLine*, float>> starts);
  ~XQTLHandedStartsScope();
  XQTLHandedStartsScope(const XQTLHandedStartsScope&) = delete;
  XQTLHandedStartsScope& operator=(const XQTLHandedStartsScope&) = delete;
  // The start handed for `line`, 0 without one.
  static float Of(const XQTextLine* line);

 private:
  struct Handed {
    const XQTextLine* line;
    float x, startX, baseline;
  };
  std::vector<Handed> m_starts;
  const XQTLHandedStartsScope* m_outer;
};

// While one stands (on this thread), the paragraph ended by `paraEnd` (the
// mark that closes its last line) is set in the direction given (1 right
// to left, 0 left to right) wherever it holds right-to-left letters,
// instead of the one its letters' count tells: an edit that knows the
// direction its text reads in (an import, from its text in reading order)
// hands it over, as the count of a right-to-left paragraph into which
// Latin names and figures went could tip it over, and its lines were set
// as left-to-right ones, their runs in the wrong order.
class XQTLParaDirectionScope {
 public:
  XQTLParaDirectionScope() : XQTLParaDirectionScope(nullptr, -1) {}
  XQTLParaDirectionScope(const XQTextVisual* paraEnd, int level);
  ~XQTLParaDirectionScope();
  // One more paragraph, by the mark that ends it; the first direction
  // given for a paragraph stands (-1 for none: the count decides).
  void Add(const XQTextVisual* paraEnd, int level);
  // Whether this scope was given the paragraph ended by `paraEnd`.
  bool Has(const XQTextVisual* paraEnd) const { return m_ends.count(paraEnd) != 0; }
  XQTLParaDirectionScope(const XQTLParaDirectionScope&) = delete;
  XQTLParaDirectionScope& operator=(const XQTLParaDirectionScope&) = delete;
  // The direction handed for the paragraph whose last line is `last`, -1
  // for none.
  static int Of(const XQTextLine* last);

 private:
  std::unordered_map<const XQTextVisual*, int> m_ends;
  const XQTLParaDirectionScope* m_outer;
};

// The direction the reflow sets the paragraph holding `line` in: 1 right
// to left, 0 left to right with right-to-left words in it, -1 for one
// without any (as a direction handed over leaves it).
int xqTLParaDirection(XQTextLine* line);

// The mark that ends the paragraph holding `line`, or null.
const XQTextVisual* xqTLParaEndMark(XQTextLine* line);

// While it stands (a deletion), a paragraph that gives up lines beside
// which its box set other text, in another column of the same rows, leaves
// the lines after it where they stand rather than move them up over the
// joined text.
class XQTLKeepRowsScope {
 public:
  XQTLKeepRowsScope();
  ~XQTLKeepRowsScope();
  XQTLKeepRowsScope(const XQTLKeepRowsScope&) = delete;
  XQTLKeepRowsScope& operator=(const XQTLKeepRowsScope&) = delete;

 private:
  bool m_outer;
};

// An edit of a table row that is a line of a paragraph (rows the page
// reads as one paragraph): while one lives (on this thread), the reflow of
// the paragraph holding `row` breaks it where its lines broke before, each
// row a line of its own (the edited row wraps only where it no longer fits
// its measure). Set as running text, its rows ran into one another once
// their gaps closed.
//
// With `rows`, `row` is an ordinary line of running text of such a
// paragraph, edited, and `rows` the paragraph's table rows: the running
// lines from the edited one to the next row reflow among themselves; each
// row stays a line of its own with its gaps, and each other running line
// the line it is, moved whole by the lines the text above it gained or
// gave up.
//
// With `joined_to` as well, `row` is the line a deletion that took part of
// a table row joined the text after it to, and `joined_to` the first
// character after the deletion: the joined text runs from `row` up to the
// line holding it and no further, and the running lines after it stay the
// lines they are, as beside a row (set on with the joined text, they were
// all broken anew). `rows` may be empty then.
// While one lives, a tab that took no room keeps none: the tabs set
// between a row's cells, or before a contents line's number, are widened
// to their columns once the text is in. Outside one, such a tab reaches
// the next default stop where its paragraph has no stop for it.
class XQTLHoldTabsScope {
 public:
  XQTLHoldTabsScope();
  ~XQTLHoldTabsScope();
  XQTLHoldTabsScope(const XQTLHoldTabsScope&) = delete;
  XQTLHoldTabsScope& operator=(const XQTLHoldTabsScope&) = delete;
  static bool Active();

 private:
  bool m_outer;
};

class XQTLRowLinesScope {
 public:
  explicit XQTLRowLinesScope(const XQTextLine* row, const std::vector<const XQTextLine*>* rows = nullptr,
                             const XQTextVisual* joined_to = nullptr);
  ~XQTLRowLinesScope();
  XQTLRowLinesScope(const XQTLRowLinesScope&) = delete;
  XQTLRowLinesScope& operator=(const XQTLRowLinesScope&) = delete;
  // The row (or edited line) a scope names, or null.
  static const XQTextLine* Row();
  // The rows of a scope naming an edited running line, or null.
  static const std::vector<const XQTextLine*>* Rows();
  // Whether the gaps of line l stay as wide as they stand while the
  // scope lives.
  static bool KeepsGaps(const XQTextLine* l);
  // The first character after a deletion the scope names, or null.
  static const XQTextVisual* JoinedTo();

 private:
  const XQTextLine* m_outer;
  const std::vector<const XQTextLine*>* m_outerRows;
  const XQTextVisual* m_outerJoined;
};

struct XQMatrix;
// A galley read from a file: its lines stand as its "LeadingAdjust" and
// "ParaAdjust" spaced them, so the reflow respaces only when they change.
void xqTLGalleyTakeAdjusts(XQGalley* galley);
// The galley's frame goes where the matrix takes it while its text keeps
// its size: the lines move with the frame's top left corner, take its new
// width as their measure, and the chain is reflowed. The galley no longer
// grows ("CanGrow" false, "MinHeight" 4). 0 or the code reported; 24 for a
// singular matrix.
int xqTLGalleyTransformAndReflow(XQGalley* galley, const XQMatrix& matrix);
struct XQMatrix;
// The galley's lines grow towards the left of the page as shown: every
// line with text is turned upside down by its text matrix (on a page
// without /Rotate), or mirrored across its glyphs' upright axis in a
// galley read in its own frame (see xqTLGalleyTurnUpright).
bool xqTLGalleyGrowsLeftwards(XQGalley* galley);
// The reflow sets the galley's lines reflected upright and back: all of
// them mirrored the same way as the page is shown (level, or sideways),
// with a paragraph of two lines or more. Its paragraphs are then broken
// as upright ones are, whatever an edit put into one line of them.
bool xqTLGalleySetMirroredUpright(XQGalley* galley);
// A galley whose lines are all turned upside down by their text matrix,
// on a page without /Rotate, or all mirrored the same way as the page is
// shown (level, or sideways: a quarter turn composed with a reflection),
// with a paragraph of two lines or more, is read in its own frame:
// turns or reflects its lines and frame upright about the frame's centre,
// which leaves the frame where it was; *back takes them back. *turned
// tells whether the galley is one (nothing is done otherwise). With
// `lines_alone`, so is a galley whose lines with text each stand alone,
// all turned the same quarter as shown, or all upside down as shown on a
// page turned by its /Rotate. 0 or the code reported.
int xqTLGalleyTurnUpright(XQGalley* galley, XQMatrix* back, bool* turned, bool lines_alone = false);
// A galley of vertical writing on a page its /Rotate turns whose columns
// run up or leftwards as shown, turned in place so that they run down the
// page as shown, as a hold grows a box; *back takes it back. *turned
// false, nothing done, for any other galley. 0 or the code reported.
int xqTLGalleyTurnColumnsDown(XQGalley* galley, XQMatrix* back, bool* turned);
// A galley whose lines all run at one slant rightwards (climbing or
// falling by less than a quarter), with a paragraph of two lines or more,
// on a page without /Rotate, as the reflow sets it: turns its lines and
// frame level about the frame's centre; *back takes them back, *turned
// tells whether it is one. Read as the page stands, such lines' starts and
// ends step along the page's level, which read as indents and alignments
// they do not have. 0 or the code reported.
int xqTLGalleyTurnLevel(XQGalley* galley, XQMatrix* back, bool* turned);
// Takes such a galley back by the matrix its turn upright or level gave.
int xqTLGalleyTurnBack(XQGalley* galley, const XQMatrix& back);

// Moves the line and the lines after it in its galley vertically (display
// space), marking them moved and changed. 0 or the code reported.
int xqTLGalleyShiftLines(XQTextLine* line, float dy);
// True when no character's code is above 32 (and for no line).
bool xqTLLineIsBlank(XQTextLine* line);
// Sets the paragraph that starts at the line again by its alignment,
// counting a change of its galley: the paragraph's last line afterwards,
// or null after a report. A vertical line is left as it stands.
XQTextLine* xqTLReflowPara(XQTextLine* line);

// Every paragraph of the chain with a changed line is set again, and the
// galleys finished as after any reflow. 0 or the code reported.
int xqTLReflowGalleyChain(XQTextLine* line);

// Every line of the line's paragraph is set anew by the next reflow, even
// those whose words stay on them: for a change of the paragraph's own
// settings (alignment, indents, spacing), which no character shows.
void xqTLMarkParaForRelayout(XQTextLine* line);
// Sets first..last again as one unit with the alignment (0: the
// paragraph's own), which the paragraph does not keep: the number of lines
// added.
int xqTLReflowRange(XQTextLine* first, XQTextLine* last, char align);
// Sets the line's block (from the line after the last paragraph end or
// line break before it to its paragraph's end) with the alignment mode,
// whatever the paragraph's own, which it keeps: 'A', 'F' and 'f'
// justified, 'C', 'L', 'R'. One undo step. On success *lineRef is the
// paragraph's last line, for the caller to go on after it; 0, 24 for no
// line, or the code reported (the text then as it was).
int xqTLJustify(XQTextLine** lineRef, char mode);
int xqTLJustifyCentre(XQTextLine** lineRef);
int xqTLJustifyLeft(XQTextLine** lineRef);
int xqTLJustifyRight(XQTextLine** lineRef);
// Writes each galley's "Overset" along the chain: 1.
int xqTLUpdateOverset(XQTextLine* line);
// Sizes are measured again from the line on, and the first line whose
// distance from the line before differs by 0.1 or more from its line
// height is marked changed.
void xqTLMarkSpacingChanges(XQTextLine* line);

struct XQPage;
// Every chain of the page with a line holding a paragraph end or line
// break before its last character is reflowed. 0 or the code reported.
int xqTLGalleysReflowEmbeddedBreaks(XQPage* page);

}  // namespace kyv::Qestra

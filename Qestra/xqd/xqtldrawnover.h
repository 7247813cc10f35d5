#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Qestra/xqd/xqd.h"
#include "Qestra/xqd/xqtline.h"

// The check of a text box's glyphs printed over other text: the glyphs of
// the page's other boxes and the page text no box holds. An edit that
// grows a box's text sideways (or down where nothing holds it) fits its
// own frame and may have nothing below it to be held to, yet prints over
// the text beside it; only this tells. Translate Import and Replace Text
// both run it on the boxes they changed, before and after the change.
namespace kyv::Qestra {

struct XQGalley;
struct XQPage;
struct XQTextLine;
struct XQTextVisual;

// Bounds on what the check walks, does and keeps, whatever a page holds:
// one reached leaves the check not done, and the caller says so.
constexpr int kXQMaxInkLines = 20000;
constexpr int64_t kXQMaxInkPairs = 4000000;

// A galley's inked glyphs (neither a control nor a space, with some width
// and height; each box normalised, in page space) with their codes, the
// lines they stand on (each line's glyphs one after another, a line
// without ink left out) and where they all reach (all zero for none), up
// to the walk's bound of lines: read once for a state of the galley and
// handed to every check of that state, where each walking the glyphs
// again cost as much as its own work. `known`: false when the bound of
// lines cut the walk short.
struct XQGalleyInk {
  struct Line {
    const XQTextLine* line;
    size_t begin, end;  // its glyphs
    XQRect span;        // where they reach
    float widest;       // the widest of them
    bool turned = false;  // its glyphs upright across the page's own space: it runs up or down it
  };
  std::vector<XQRect> glyphs;
  std::vector<uint32_t> codes;
  std::vector<Line> lines;
  XQRect all{};
  bool known = true;
  void Clear() {
    glyphs.clear();
    codes.clear();
    lines.clear();
    all = XQRect{};
    known = true;
  }
  // The ink of the walk's next line; `line_codes` holds its characters'
  // codes as xqJLineCodes reads them.
  void AddLine(const XQTextLine* l, const uint32_t* line_codes);
  // A line's codes, as the read of the ink takes them.
  std::vector<uint32_t> lineCodes;
  // AddLine's room for a line's ink before it joins the lists.
  std::vector<XQRect> lineGlyphs;
  std::vector<uint32_t> lineInkCodes;
};

// The galley's ink as it stands now, into `out` (its lists reused).
void xqTLReadGalleyInk(XQGalley* g, XQGalleyInk* out);
// Room in `out` for the ink of all the galley's lines, made at once.
void xqTLReserveGalleyInk(XQGalley* g, XQGalleyInk* out);
// The same of the lines its frame shows: a line kept past its foot (text
// set larger than the box holds) is not drawn, and prints over nothing.
void xqTLReadShownGalleyInk(XQGalley* g, XQGalleyInk* out);

// The page text no box holds, read when an edit first touches the page,
// before it changes any box there: the edit never moves it, while the
// page's own text visuals that its boxes were read from are told from it
// by the boxes' glyphs as they stood then.
struct XQLooseText {
  std::vector<XQRect> glyphs;  // page space
  std::vector<uint32_t> codes;
  // False when a bound stopped the walk of the page's text first.
  bool complete = true;
};

// Each touched page's loose text, by page index, read on the first check
// of a box there.
class XQLooseTextByPage {
 public:
  const XQLooseText& Of(XQPage* page);
  // Forgets a page (one let go by the edit: its index may come back with
  // another model) or all of them.
  void Forget(int32_t page_index) { pages_.erase(page_index); }
  void Clear() { pages_.clear(); }

 private:
  std::unordered_map<int32_t, XQLooseText> pages_;
};

// The lines of a page's boxes (its galley list) by where they stand, so
// that the checks of a changed box look only at the lines near it: on a
// page of many boxes, walking every other box's lines for each changed
// one grew with the square of the boxes. Built on a page's first look and
// kept for one edit; the caller says which boxes changed (their lines, and
// those of their chains, are read again at the next look) and when
// objects moved or the page goes. Lines are offered by their boxes as they
// stood when last read: the caller tests each as it stands now.
class XQLineIndex {
 public:
  XQLineIndex();
  ~XQLineIndex();
  XQLineIndex(const XQLineIndex&) = delete;
  XQLineIndex& operator=(const XQLineIndex&) = delete;
  // The galley's lines change (now, or before the next look).
  void Changed(XQGalley* g);
  // Objects of the page moved or went: every line is read again at the
  // next look, and its pictures and rules.
  void Moved();
  // The page is let go (or any page).
  void Forget(XQPage* page);
  // The lines of the page's galleys whose box (display space) may meet
  // `r`, each once, in the order a walk of the galley list and each
  // galley's lines meets them, each with the galley it was read in; false
  // (nothing told) when the page holds more lines than the index keeps, or
  // too few boxes to be worth one: the caller walks them then.
  bool Near(XQPage* page, const XQDisplayRect& r, std::vector<std::pair<XQGalley*, XQTextLine*>>* out);
  // The frames and lines of the galleys of `list` (the page's text boxes)
  // that reach across left..right (display space) and begin below `from`,
  // from the row at `from` down the page: `visit` takes each (as last
  // read; more than once, maybe) with its galley, a frame with a null line
  // and the top of its lines; `done(y)` after each row says whether what
  // stands wholly below y can still matter (true ends the walk). False
  // (nothing visited) where the index keeps no lines of the page.
  bool Down(XQPage* page, const std::vector<XQVisual*>& list, float left, float right, float from,
            const std::function<void(XQGalley*, XQTextLine*, float)>& visit, const std::function<bool(float)>& done);
  // Lines and frames offered so far: a measure of work for tests.
  int64_t Offered() const { return offered_; }

  // The page's pictures and rules as the hold of a box to its room reads
  // them (display space), kept for the page while nothing on it moves or
  // goes (Moved, Forget): read again for every box, they cost a walk of
  // the page each.
  struct Shapes {
    std::vector<XQDisplayRect> pictures, rules, sideRules;
    std::vector<XQDisplayRect> panels;  // coloured fills text may stand on, as far as they show
  };
  // Those kept for the page, or null; KeepShapes keeps them.
  const Shapes* KeptShapes(XQPage* page) const;
  void KeepShapes(XQPage* page, Shapes shapes);

  // The page's fills, pictures and paths in paint order, with the place of
  // its boxes among them, as the check of a box's text against them reads
  // them: read on the first check of the page that needs them and kept
  // while nothing on it moves or goes, where each box's check walked the
  // page's objects again.
  struct Marks;
  Marks& PageMarks(XQPage* page);

 private:
  struct Page;
  Page* Of(XQPage* page, const std::vector<XQVisual*>* list);
  std::vector<Page*> pages_;
  int64_t offered_ = 0;
  XQPage* shapesPage_ = nullptr;
  int64_t shapesMoves_ = 0;
  Shapes shapes_;
  std::unique_ptr<Marks> marks_;
  XQPage* marksPage_ = nullptr;
  int64_t marksMoves_ = 0;
};

// What the check of a box's text over other text found: the widest run
// into glyphs it was not drawn over before, and whether every glyph that
// could meet the box's was compared (false: a bound on a hostile page
// stopped the check first), and the comparisons and cells it took.
struct XQDrawnOver {
  float run = 0;
  bool known = true;
  int64_t work = 0;
};

// What a box's text was drawn over before an edit, for the check after it.
struct XQDrawnOverBefore {
  std::vector<XQRect> over;  // the other text's glyphs it was drawn over (page space)
  XQRect ink{};              // where its glyphs reached (page space; all zero for none)
  // Where each of its lines reached (page space), in pieces parted at gaps
  // holding other text and around a glyph reaching far past its neighbours
  // (the own lines of xqTLGalleyDrawnOver).
  std::vector<XQRect> lines;
  // The same lines parted only at gaps holding other text.
  std::vector<XQRect> wholeLines;
  // No other text stood on its page: nothing was compared.
  bool alone = false;
  // Set before the note: the other boxes' lines kept past their foot (not
  // drawn) are not compared, before the edit nor after it.
  bool shownOnly = false;
  // Set by a caller that moved the glyphs of `over` along with the box (a
  // box pushed down the page, the text it stood over with it): the old
  // lines stand where the box no longer does, and each glyph it was drawn
  // over is passed over wherever its text meets it, as the box's text
  // stayed as it was.
  bool overMovedWithBox = false;
};

// The glyphs of the page's other galleys and loose text that the galley's
// text is drawn over (each once, page space, into over_out), and, given
// the ones it was drawn over before and where its own glyphs reached then,
// how far along its line a glyph of its own past that reach now runs into
// one it was not drawn over: the widest such overlap, 0 for none. A box
// that another grew into is not the one that ran over: its glyphs stayed
// within their reach. Given where each of its lines reached then
// (`lines_was`), a glyph within that reach also counts where it meets the
// other glyph outside those lines: a short line grown sideways into the
// text beside it, under a longer line of its own. A glyph of the other
// text it was drawn over before is excused only as far as those lines
// reached into it, unless it is far taller than the box's glyph meeting
// it (a watermark): a comma that stood a hair into a "(" excuses no word
// set over the "(" whole (with `over_moved`, the glyphs of `before` moved
// along with the box, it is passed over as before). The work is in
// proportion to the galley's glyphs and the other text that meets them.
// With `lines`, the other boxes' lines are those it finds near the box's
// glyphs, all of them (no bound on the lines walked).
// With `ink`, the galley's glyphs are those it holds (read of the galley
// as it stands).
// With `shown_only`, another box's line kept past its foot is passed over.
// `lines_out` takes where each of its lines reaches (page space), a line
// parted where a gap along it holds a glyph of the other text or is wider
// than the line is thick (a formula's letters set apart, another box's
// glyphs between them): a glyph of its own newly in such a gap counts as
// one run over other text.
// `moved`, sorted by galley: the other boxes the edit set anew, with where
// their lines reached before it. A glyph of theirs did not stand where it
// stands now: where it meets the box's within the old lines of both boxes
// (each check would take the other's glyph for one its own text stood
// on), it is printed over anew, unless the box's text printed over other
// text at that place before (neighbours set into each other then).
// `own_lines_out` takes the pieces of `lines_out` parted as well around a
// glyph that reaches past the one beside it by more than half that one's
// height: the box's own old text, as `lines_was` wants it, where a tall
// "∈" set the foot of a whole piece that stood over nothing below the
// rest of the line. The other boxes' lines as `moved` reads them stay
// whole: where a moved box's glyph meets the box's, that box's line held
// the place as a line, its tall glyph and all. With `whole_lines_was` (the
// lines of `lines_out` then), a glyph of the box that is such a tall glyph
// now, its box reaching as far past its ink, is held to those instead.
struct XQMovedBox {
  const XQGalley* galley;
  const std::vector<XQRect>* linesWas;
  bool operator<(const XQMovedBox& o) const { return galley < o.galley; }
};
XQDrawnOver xqTLGalleyDrawnOver(XQLooseTextByPage* loose, XQGalley* g, const std::vector<XQRect>* before,
                                const XQRect* ink_was, std::vector<XQRect>* over_out, XQRect* ink_out,
                                XQLineIndex* lines = nullptr, const XQGalleyInk* ink = nullptr,
                                bool shown_only = false, const std::vector<XQRect>* lines_was = nullptr,
                                std::vector<XQRect>* lines_out = nullptr,
                                const std::vector<XQMovedBox>* moved = nullptr,
                                std::vector<XQRect>* own_lines_out = nullptr,
                                const std::vector<XQRect>* whole_lines_was = nullptr, bool over_moved = false);

// The same before an edit (into `before`) and after it (against `before`).
void xqTLNoteDrawnOver(XQLooseTextByPage* loose, XQGalley* g, XQDrawnOverBefore* before,
                       XQLineIndex* lines = nullptr, const XQGalleyInk* ink = nullptr);
XQDrawnOver xqTLGalleyNewlyDrawnOver(XQLooseTextByPage* loose, XQGalley* g, const XQDrawnOverBefore& before,
                                     XQLineIndex* lines = nullptr, const XQGalleyInk* ink = nullptr);

// The warning for a box whose check a bound stopped: the box is not said
// to stay clear of the other text. Page from 1; the frame's left and top.
std::string xqTLDrawnOverNotCheckedMessage(int page, float left, float top);

// Test only, to reach what a small page cannot; never called by the
// program, and at 0 it changes nothing: the bound on the check's work (0
// puts the usual one back), and the check on given glyphs (page space,
// each with its character code) of a box and of the other text, the
// glyphs drawn over before and the box's reach then (either may be null),
// by the program's way or, with every_pair, by comparing each pair. The
// other text's glyphs drawn over (each once, in their order), the widest
// run past the reach into one not drawn over before, whether all was
// compared, and the work it took.
struct XQInkCheck {
  float run = 0;
  std::vector<XQRect> over;
  bool known = true;
  int64_t work = 0;
};
void xqTLTestSetInkWorkBound(int64_t work);
// Test only, like the above: the page text no box holds read always by
// looking each of the page's text visuals up among the boxes' glyphs, as
// the short way must agree with (false: the short way where it tells).
void xqTLTestReadLooseTextTheLongWay(bool long_way);
// Lines and frames the line indexes of this process offered the checks:
// a measure of work for tests, which must grow with the boxes a replace
// changes and those near them, not with their square.
int64_t xqTLLineIndexOffered();
// Test only, like the above: with `check`, every answer a line index gives
// a check is compared with what walking the page's boxes gives (where that
// walk reaches every line), and each that differs is counted.
void xqTLTestCheckLineIndex(bool check);
bool xqTLTestCheckingLineIndex();
int64_t xqTLTestLineIndexMisses();
void xqTLTestLineIndexMissed();
// Test only, like the above: the most lines a line index keeps of a page
// (0 puts the usual bound back).
void xqTLTestSetLineIndexBound(int64_t lines);
XQInkCheck xqTLTestDrawnOver(const std::vector<XQRect>& own, const std::vector<uint32_t>& own_codes,
                             const std::vector<XQRect>& others, const std::vector<uint32_t>& other_codes,
                             const std::vector<XQRect>* before, const XQRect* ink_was, bool every_pair,
                             const std::vector<XQRect>* lines_was = nullptr,
                             const std::vector<const std::vector<XQRect>*>* others_lines_was = nullptr,
                             const std::vector<XQRect>* whole_lines_was = nullptr, bool over_moved = false);
// Test only, like the above: the pieces of one line of the given glyphs
// (page space, in their order along it, no other text near), whole as
// `lines_out` takes them and parted as `own_lines_out` does.
void xqTLTestLinePieces(const std::vector<XQRect>& glyphs, std::vector<XQRect>* whole, std::vector<XQRect>* parted);

// The foot of the band of a glyph's box (`box`, page space, normalised)
// its ink takes, as the checks of fills over text and the writer's lift
// above them read it: a fifth of the box's height above its foot, or
// lower where the glyph's outline reaches lower (a descender, which a
// fill painted after it up to its baseline cuts). Only a glyph set
// upright on the page is read by its outline.
float xqTLGlyphInkFoot(const XQTextVisual* c, const XQRect& box);

// Where what a group holds can show, page space: `outer` (null: all the
// page) cut by the group's clipping path where it heads a Clip group, or
// by a form group's box. False (`out` untouched) where the group cuts
// nothing. The marks the checks below read are cut so: a figure's white
// ground whose path runs far past the form that frames it hides nothing
// there.
bool xqTLGroupShownArea(const XQVisual* group, const XQRect* outer, XQRect* out);

// The grounds painted under a box's light text (white on a coloured
// band, a table's heading row, a gradient bar) before a change, for the
// check after it: text the change sets off them, whole or in part, stands
// on the white page (or whatever is painted there) and does not show.
// A ground is a fill the text reads on, or a shading's area. Glyphs that
// stood on none of them before are not asked after; glyphs the file set
// partly off them are asked only for their middles.
struct XQLightGrounds {
  std::vector<XQRect> grounds;        // page space, normalised
  std::vector<const void*> bare;      // light glyphs on no ground, sorted
  std::vector<const void*> partly;    // light glyphs on one whose ink reached off them, sorted
  // The boxes of those two kinds (page space, normalised), sorted by their
  // left: a glyph set again at such a place stands as the file drew it.
  std::vector<XQRect> asDrawn;
  // The least lightness apart of the light glyphs and the fills they
  // stood on (a shading's colours are not read: 1).
  float contrast = 1;
};

// What a box's shown text met of the page's fills, pictures and paths
// before a change, for the check after it: a box grown or set larger whose
// lines land under a fill or picture painted after it (hidden), or across
// a rule or ornament painted before it (printed over), says so. Only what
// its text did not meet before counts: text set over a background fill all
// along is no loss.
struct XQMarksBefore {
  // By address, sorted: a visual, or a record of the page's inline images.
  std::vector<const void*> met;
  // Read against each glyph's own place in the content (see
  // xqTLNoteMarksKept), sorted: the marks that hid some of the box's
  // text, and the fills some of it was drawn over.
  std::vector<const void*> hiding, drawnOn;
  // The dark fills some of its text, written after one, was lost on in
  // about its own colour, once for each line lost on one, sorted
  // (xqTLNoteMarksKept).
  std::vector<const void*> lostOn;
  // The dark panels some of its text, standing on a light fill, reached
  // onto in part, where those letters are lost in about their own colour:
  // once for each line so placed, sorted (xqTLNoteMarksKept).
  std::vector<const void*> partlyOn;
  bool read = false;
  XQLightGrounds grounds;
  // Of the box's characters, those drawn invisibly (a scan's text layer):
  // text an edit puts in among them goes in so (xqTLNoteMarksKept).
  int invisibleGlyphs = 0;
  // Set `byLine` before the note for a check after an edit that moves the
  // box's lines as they stand (a move of the whole box): a line read
  // before then counts every mark it did not meet itself, where another
  // line's text stood on it. Left clear, a mark any line met before is
  // passed over for all of them. The note keeps, with it set, the marks of
  // `met` by the line that met them ((line, mark), sorted) and the lines
  // read (xqTLNoteMarksKept).
  std::vector<std::pair<const void*, const void*>> metByLine;
  std::vector<const void*> linesRead;
  bool byLine = false;
};
// What the check after the change found: the lines of the box's shown
// text that now meet a mark they did not before, by kind.
struct XQMarksMet {
  int hiddenLines = 0;   // under a fill or picture painted after the box, or cut by a clip
  int clippedLines = 0;  // of those, the lines cut by a clip that held them and no fill
  // The words of the first such line (UTF-8, cut with "…"), where the
  // check read the box's lines: what is not shown, named.
  std::string clippedWords;
  // Shown lines such a clip holds by their middles and cuts at their tops
  // or feet (capitals, descenders), not among the hidden ones.
  int clipTrimmedLines = 0;
  // Of those, lines set on a fill of about their own colour: lifted above
  // it, or written after it.
  int ownColourLines = 0;
  int crossedLines = 0;  // over a path painted before it (or a stroke after)
  bool known = true;     // false: a bound stopped the walk first
  // Some shown line's glyphs no longer stand as they stood (set by
  // xqTLGalleyNewlyMeetsMarksPast, which reads the page's marks only then).
  bool moved = false;
  // Lines of light text that stood on a dark fill and now stand off it,
  // whole or in part (on the white page, where they do not show), and the
  // words of the first one so placed (UTF-8, at most 40 characters).
  int offGroundLines = 0;
  std::string offGroundText;
  // The words so placed of all those lines, in their order (at most 40
  // characters).
  std::string offGroundWords;
  // Each glyph of those lines so placed still stands on a ground by its
  // middle: its ink reaches past the fill's edge (a heading set larger
  // hanging below its bar).
  bool offGroundPartly = false;
  // Lines of dark text standing on a light fill some letters of which now
  // reach past it onto a dark panel of about their colour, where they do
  // not show (the mirror of light text off its dark ground), and the words
  // so placed of those lines, in their order (UTF-8, at most 40
  // characters).
  int offLightLines = 0;
  std::string offLightWords;
  // Characters the change put in that are drawn invisibly (text render
  // mode 3 or 7): searched and copied, not shown
  // (xqTLGalleyNewlyMeetsMarksKept).
  int invisibleGlyphs = 0;
};
// The grounds of the box's light text as it stands, and the check of the
// changed box against them: every note below takes them, every check asks
// them.
void xqTLNoteLightGrounds(XQGalley* g, XQLightGrounds* out);
void xqTLCheckLightGrounds(XQGalley* g, const XQLightGrounds& before, XQMarksMet* met);
void xqTLNoteMarks(XQGalley* g, XQMarksBefore* before);
XQMarksMet xqTLGalleyNewlyMeetsMarks(XQGalley* g, const XQMarksBefore& before);
// The warnings for what it found, one a kind (none when nothing). Page
// from 1.
std::vector<std::string> xqTLMarksMetMessages(const XQMarksMet& met, const char* name, int page);

// The same rule for an edit that changes many boxes of a page (a
// replace), at the cost of the text that moved: before the edit, the
// glyphs of the box's shown lines, taken from the read of its ink the
// edit's other checks make anyway; after it, a line whose glyphs all stand
// as they stood is passed over, and the others are compared with the
// page's marks about them, which its line index keeps (read only for a
// page where some box's text moved). A mark a moved line meets counts
// unless the text met it before.
struct XQInkCover {
  struct Line {
    size_t begin, end;  // its glyphs
    XQRect span;
    bool turned = false;  // as XQGalleyInk::Line
  };
  std::vector<XQRect> glyphs;  // page space, normalised
  std::vector<Line> lines;
  bool read = false;
  XQLightGrounds grounds;
};
void xqTLNoteInkCover(XQGalley* g, const XQGalleyInk& ink, XQInkCover* out);
// The clips the file drew about runs of a box's lines alone, and their
// backdrops, after an edit that may have moved them with their lines
// (xqTLCarryLineClips). `marks`: each clip path and backdrop carried,
// with the line it went with; `fills`: where those backdrops now stand;
// `held`: each such clip of a form, or of the page's own content where the
// writer does not let the box's text out of them, carried or not, by its
// path, with the content's text elements it held (sorted): a glyph of one
// now standing outside it is cut away by it.
struct XQLineClipsCarried {
  std::vector<std::pair<const XQVisual*, const XQTextLine*>> marks;
  std::vector<XQDisplayRect> fills;
  std::vector<std::pair<const XQVisual*, std::vector<int32_t>>> held;
};
// `ink`: the box's ink as it stands now. `carried`: what went with its
// lines: a carried mark stands about its line's glyphs as the file drew
// it, and is not met anew there.
XQMarksMet xqTLGalleyNewlyMeetsMarksPast(XQGalley* g, const XQGalleyInk& ink, const XQInkCover& before,
                                         XQLineIndex* index, const XQLineClipsCarried* carried = nullptr);
// How many times the line indexes of this process read a page's marks: a
// measure of work for tests, which must grow with the pages where text
// moved, not with the boxes.
int64_t xqTLPageMarksRead();

// The rule of xqTLNoteMarks and xqTLGalleyNewlyMeetsMarks (every shown
// line of the box, a mark counting unless its text met that mark before,
// wherever either stands now) on the page's marks as `index` keeps them:
// a command that checks several boxes of a page reads its objects once,
// where each box's note and check walked them again. Both read a mark as
// painted after or before each glyph by that glyph's own place in the
// content, where the file is written back. Here a mark that now hides a
// glyph counts unless it hid some of the box's text before, or is a fill
// the box's text was drawn over, which the writer lifts the text above
// (xqPageFillsPassable): where it may not pass one such fill, it leaves
// the box as it was placed, and every glyph under one counts.
// `ink`: the box's ink as it stands. The caller tells the index when
// objects moved or went between the note and the check (Moved), as the
// marks are read again.
void xqTLNoteMarksKept(XQGalley* g, const XQGalleyInk& ink, XQLineIndex* index, XQMarksBefore* before);
// `carried` (when given): the clips and backdrops that went with the box's
// lines since the note (xqTLCarryLineClips), as xqTLGalleyNewlyMeetsMarksPast
// reads them.
XQMarksMet xqTLGalleyNewlyMeetsMarksKept(XQGalley* g, const XQGalleyInk& ink, const XQMarksBefore& before,
                                         XQLineIndex* index, const XQLineClipsCarried* carried = nullptr);

// Defined with the page's writer, which lifts a rewritten box's text
// above the opaque fills of the page's own content painted after it: for
// a box whose text lies over `extent` (page space), its first place in the
// content `lowest` and `placed` characters, whether a character written at
// each place (a content element's number) may go past each fill (its
// element's number) there, under the clips it is under: one each, in the
// order asked; empty when the writer does not lift the box at all (its
// bounds) or the content cannot be read. With the box `g`, each place is
// first taken where the writer lets it out of the clips about part of
// the box's text.
std::vector<uint8_t> xqPageFillsPassable(XQPage* page, const XQRect& extent, int32_t lowest, size_t placed,
                                         const std::vector<std::pair<int32_t, int32_t>>& asked,
                                         XQGalley* g = nullptr);

// Defined with the page's writer too: the lines of the box, as it stands
// now, some glyph of which stays under a clip of the page's own content
// that cuts it there (the writer lets text out only of clips that paint
// nothing after it), where that clip held the glyph's text as the file
// drew it. Empty when none, or the content cannot be read. `partly`, when
// given, gets the other lines of the box set again whose glyphs such a
// clip holds by their middles but cuts at their tops or feet.
std::vector<const XQTextLine*> xqPageLinesCutByClips(XQGalley* g, std::vector<const XQTextLine*>* partly = nullptr);
// Defined with the page's writer too: whether it lets the box's text out
// of the clips of the page's own content drawn about part of it. It looks
// for them only where some clip the box's glyphs are drawn under does not
// hold its lines; a box whose runs the page's reading took out of their
// clips is written back within them.
bool xqPageLetsTextOutOfPartClips(XQGalley* g);
// Defined with the page's writer too: for each clip path of the page's
// own content (by its place), the place of the restore that ends it, as
// the content reads now; -1 for one not found, set outside any save, or
// where the content cannot be read. Text drawn past that restore is not
// under the clip, whatever stands between them in the page's objects.
std::vector<int32_t> xqPageClipEnds(XQPage* page, const std::vector<int32_t>& clips);

}  // namespace kyv::Qestra

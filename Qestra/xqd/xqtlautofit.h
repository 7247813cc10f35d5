#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

// Galley auto-fit: its settings, read from the galley's dictionary over
// their defaults, and the font-scale family that shrinks an overset
// galley's text or enlarges an underset one within the text-scale bounds.
namespace kyv::SDF {
class Obj;
}

namespace kyv::Qestra {

struct XQDisplayRect;
struct XQDoc;
struct XQGalley;
struct XQPage;
struct XQRect;
struct XQTextLine;
struct XQTextVisual;
struct XQVisual;

struct XQAutoFitSettings {
  int32_t doShrink, shrinkFonts, shrinkLeading;
  int32_t doStretch, stretchFonts, stretchLeading;
  int32_t fitting;
  int32_t onlyFitIfOverSet;
  int32_t alignment;
  int32_t doLeading, doFontSize, doWordSpace, doCharSpace, doParaSpace;
  float minParaSpace, maxParaSpace;
  float absMinFontSize;
  float minFontSize, maxFontSize;
  float minLeading, maxLeading;
  int32_t minWordSpace, maxWordSpace;
  int32_t minCharSpace, maxCharSpace;
};

void xqAutoFitInit(XQAutoFitSettings* settings);
// Missing bounds take the spacing family's defaults unless "DoShrink" or
// "DoStretch" is set, when the text scale stays within 0.7 and 5.
void xqAutoFitRead(XQAutoFitSettings* settings, SDF::Obj* dict);
void xqAutoFitLoad(XQAutoFitSettings* settings, XQGalley* galley);
// Stores the settings in the galley of the line's chain, each key that
// differs from what the galley's dictionary yields now; first the text
// returns to its own size ("TS" goes), "LeadingAdjust" to 0 and automatic
// leading to exact. The lines are marked changed for the next reflow. One
// undo step. 0, or 4 (nothing changed); nothing without a galley.
int xqAutoFitStore(const XQAutoFitSettings* settings, XQTextLine* line);
// 3 when the galley has an id and its settings scale its text ("DoShrink"
// or "DoStretch"), else 0: its font sizes are then not the text's own.
int xqGalleyHasFontFit(XQGalley* galley);
// Fits the galley of the line's chain by scaling its text: down to the
// smallest scale that still shows all of it when overset ("DoShrink"), up
// to the largest that fits when underset ("DoStretch"). 0 or the code
// reported; the galley's "TS" holds the scale applied.
int xqTLAutoFitGalley(XQTextLine* line);
// A galley that fits its text held unfitted while its text changes: it is
// set as top-aligned and marked until the caller fits it again. False for
// one that does not fit its text.
bool xqAutoFitHold(XQGalley* galley);
// How far the galley's text reaches below its frame; negative: the room
// left under it. 0 for a galley without lines.
float xqTLAutoFitOverset(XQGalley* galley);
// The paragraph from its line `first` set `ratio` times its size, as a
// fit sets a box's text smaller a step at a time, and laid out again.
int xqTLScaleParagraphText(XQTextLine* first, float ratio);
// The box's text set back up to `scale` of its own size (at most 1), from
// the smaller scale a fit left it at, and laid out again, as one step with
// the edit it follows; the fit that follows sets it smaller again only as
// far as its new text needs. 0, nothing changed, where the box stands at
// `scale` or above already; else 0 or the code reported.
int xqTLGalleyScaleBack(XQGalley* galley, double scale);
// Where a line's printing characters reach along it (display space):
// false for a line with none.
bool xqTLLineInk(XQTextLine* l, float* left, float* right);
// Where the frame a line standing alone at `left`..`right` (its frame's
// `top` and `bottom`, display space) was set in ends, as a box stacked
// over or under it from the same start, less than two `em` apart, shows
// it: both led by a label, as a list's items are, and that box's one
// paragraph wrapped (the next item of the list), the frame ends short of
// where each of its wrapped lines would have ended with the next line's
// first word (a `space` between). Infinity where no such box stands, or
// where a line of theirs, or this one's frame (`right`), reaches that end
// already: a wrap made by hand.
float xqTLStackedWrapEnd(XQGalley* g, XQPage* page, const std::vector<XQVisual*>& boxes, float left, float right,
                         float top, float bottom, float em, float space);

// The galley's font adjustment: "FontAdjust" points added to every
// character's original size, never below "AbsMinFontSize" nor below 1.
// Writes both keys into the galley of the chain's first line; 24 for a
// value that is not finite.
int xqTLSetFontAdjust(XQTextLine* line, float adjust, float absMin);
// Every character's original size becomes its present size.
int xqTLResetOriginalSizes(XQGalley* galley);
// Characters without an original size record theirs; the others take it
// back, and the chain is reflowed when any changed.
int xqTLRestoreOriginalSizes(XQGalley* galley);
// Sizes from the original sizes and the adjustment; the chain reflowed.
int xqTLApplyFontAdjust(XQGalley* galley);
// Every character back to its original size, both keys 0; the chain is
// reflowed unless noReflow.
int xqTLClearFontAdjust(XQGalley* galley, int noReflow);

// Where the text of the galley's lines ends (display space): false for a
// galley without characters.
bool xqTLGalleyTextExtent(XQGalley* g, float* bottom, float* left, float* right);
// Where the galley's text begins as the page shows it (page space): the
// left of its first line's printing glyphs and their top, the place a
// reader, or a text extractor, finds the text at. A note naming a box
// names it there, not at the corner of a frame given room to grow (a
// centred title's frame as wide as its column). A turned line begins at
// its first printing glyph's top left corner in the glyph's own frame,
// which lies on the text where the page's left and top do not. False for
// a galley without printing characters.
bool xqTLGalleyTextStart(XQGalley* g, float* left, float* top);
// What a box adds to the reach of its page's text column (display space):
// its frame, but for a box in a ruled table cell its lines' extent, since
// its frame reaches on to the cell's rule however short its text is.
XQDisplayRect xqTLGalleyReach(XQPage* page, XQGalley* g);

// A galley's text as it stood before an edit, as the hold to its room
// reads it afterwards.
struct XQTextBefore {
  // Each paragraph's text (its characters' values but controls and the
  // spaces breaks make): one that reads the same after the edit was not
  // changed by it.
  std::vector<std::u16string> paragraphs;
  // Text that stood beside a line of one of its paragraphs (by its place)
  // on that line, after its end (to its right, or to its left for a line
  // whose glyphs run leftwards), with the room between them (display
  // space): a line of another galley (which the edit does not move), or a
  // line of another paragraph of its own, by its place.
  struct Fence {
    int from;
    float left, right, top, bottom, gap;
  };
  struct ParaFence {
    int from, to;
    float gap;
  };
  std::vector<Fence> fences;
  std::vector<ParaFence> paraFences;
  // The lines of other boxes beside its lines, each once (`fences` keeps
  // a column's lines beside one paragraph as its first), and how many of
  // its lines showed text across the page: its rows.
  std::vector<Fence> rows;
  int lines = 0;
  // Where each of its lines that shows text stood (display space), and
  // its paragraph: a box standing in its frame under the lines across its
  // width bounds their room, as one under its frame bounds all of them.
  struct Foot {
    float left, right, top, bottom;
    int para;
  };
  std::vector<Foot> feet;
  // Where its shown text stood as a whole (display space, as
  // xqTLGalleyTextShown gives it), where it had any: lines a page's
  // /Rotate shows sideways span nothing across and leave no feet, and this
  // still tells where their text ended in the frame it reads in.
  bool shownKnown = false;
  float shownTop = 0, shownLeft = 0, shownBottom = 0, shownRight = 0;
  // How many of its lines printed anything, whichever way they run.
  int inkedLines = 0;
  // Where the text of a box of one line reached along it (display space);
  // `alone` false for a box of more lines, or of none.
  bool alone = false;
  float aloneLeft = 0, aloneRight = 0;
};
// With `lines`, the other boxes' lines are those it finds beside the
// galley's, all of them. With `ink`, the galley's ink as it stands (as
// xqTLReadGalleyInk reads it) comes from the same walk of its lines.
class XQLineIndex;
struct XQGalleyInk;
void xqTLNoteTextBefore(XQGalley* g, XQTextBefore* out, XQLineIndex* lines = nullptr, XQGalleyInk* ink = nullptr);
// How far a line of the paragraphs an edit changed now runs past a word
// gap (the gap it had, or a space where that is less) into the text that
// stood beside it after its end, as `before` read it: 0 where each keeps
// its gap. Read on, such words run together with no ink over ink.
// *line (when given): the line that runs furthest.
float xqTLGalleyRunIntoBeside(XQGalley* g, const XQTextBefore& before, const XQTextLine** line = nullptr);
// The lines of a paragraph that stood beside another box's line on one
// line of the page (a heading's number beside its title, set as boxes of
// their own), where the edit moved the paragraph off that line and the
// other line still stands where it stood: the text reads out of its row
// though nothing prints over anything. Returns how many such paragraphs;
// *down (when given): how far the first moved, down the page as shown
// (negative up); *besideLeft, *besideTop: where the box of the line it
// left stands (display space).
// Only while the box holds as many paragraphs as before the edit; the
// paragraph of `told` (a page number or footer line its caller named as
// moved already) is left out.
int xqTLGalleyLeftRowsBeside(XQGalley* g, const XQTextBefore& before, const XQTextLine* told = nullptr,
                             float* down = nullptr, float* besideLeft = nullptr, float* besideTop = nullptr);

// How many of the lines of another box that stood beside the galley's
// lines (as `before` read them) no longer have one beside them, where its
// lines are now more or fewer than they were, or one of them left the line
// of the page it shared: a label that wrapped, with the labels under it
// now beside the values of the rows above. 0 when every row holds.
// *first (when given): the highest such line; *lines (when given): how
// many lines the galley shows text on now.
int xqTLGalleyRowsApart(XQGalley* g, const XQTextBefore& before, XQTextBefore::Fence* first = nullptr,
                        int* lines = nullptr);

// A galley whose text grew may take the room below its frame as it was
// (`before`), down to the nearest of `boxes` below that its text's width
// meets, else the page's foot, and never past `limit` when one is given.
// With `text_before`, a box, picture or rule standing inside that frame
// under the text over part of its width (a list's next item in a box of
// its own beside the mark that ends this box) ends the room of the lines
// across it there, as the foot ends all of them: running past it is
// running past the room.
// Text reaching past that room has its frame end there and is set smaller
// as far as fitting allows, unless the galley keeps a fitting of its own.
// With `text_before`, only the paragraphs the edit changed are set
// smaller where that fits them, and a changed paragraph whose last line
// ran into text beside it on its line (another box's, or the next
// paragraph's) is set smaller until a word gap parts them again (the gap
// they had before, or a space, whichever is less) where that can part
// them. Returns how far the text still reaches past the room (for a ruled
// cell, or past its side rules: a word wider than the cell; for a changed
// line that no size down to the least parts from the text beside it, how
// far it runs past the gap into that text): 0 when it fits. In a ruled
// cell of two lines or more, a word too wide for the box's lines is kept
// whole where it stands within the rules at the fitting's smallest size,
// and otherwise broken between its letters at the rules' width.
// With `text_before`, a changed paragraph that stood as one line set flush
// right among the box's others (a total under its figures) and now wraps
// first takes the free room to its left, the frame widened to it, and
// stays one line ending where it ended.
// With `kept`, the page's pictures and rules are read from what it keeps
// of them (and kept there), while nothing on the page moves.
// `shown_before` (where `text_before` is not given): the box's text as it
// stood before, read only for where it ended, which bounds the room on a
// page its /Rotate shows turned or drawn mirrored as `limit` does upright.
float xqTLHoldGalleyToRoom(XQGalley* g, const XQRect& before, const std::vector<XQVisual*>& boxes, bool keep_fitting,
                           const float* limit, bool space_letters, const XQTextBefore* text_before = nullptr,
                           XQLineIndex* kept = nullptr, const XQTextBefore* shown_before = nullptr);
// Where the text of the galley's lines the page shows reaches each way
// (display space): false for a galley without characters shown. Lines
// held past the frame's foot are not shown. A line turned a quarter or
// shown sideways runs up or down the page, so its top counts as its sides
// do.
bool xqTLGalleyTextShown(XQGalley* g, XQDisplayRect* out);
// A box's shown text as a block of the page's text (display space), with
// the height of its lowest line, for where the page's body ends.
struct XQTextBlock {
  float top = 0;
  float bottom = 0;
  float line = 0;  // 0 for a box of vertical writing
  // Its lowest line runs across the page as shown (wider than high): a
  // line turned a quarter grows down the page along itself, not by lines.
  bool upright = false;
  // Where its lines reach across the page; both 0 where not read.
  float left = 0, right = 0;
};
// The galley's shown text as a block; false for a galley with none shown.
bool xqTLGalleyTextBlock(XQGalley* g, XQTextBlock* out);
struct XQReadingFrameMap;
// The same in the frame `frame` maps (xqTLGalleyReadingQuadrant): each
// line's box taken into it, so that lines a page's /Rotate shows sideways
// read as they are set, across and down. As shown where it maps none.
bool xqTLGalleyTextBlockAsRead(XQGalley* g, const XQReadingFrameMap& frame, XQTextBlock* out);
// Which of a page's blocks are its running footers and page numbers
// rather than its body: the lowest on the page, in its lowest quarter
// (the page shown from `crop_bottom` up, `height` high), two lines high at
// most and set apart from the text over them by a line or more. One flag
// for each block, set for a footer.
std::vector<char> xqTLPageFooters(const std::vector<XQTextBlock>& blocks, float crop_bottom, float height);
// How far the body's block `now` reaches down into the lines of the
// page's footers and page numbers under it (`footers`, as they stand),
// those across the page from it; 0 where it keeps above them all.
float xqTLBlockIntoFooters(const XQTextBlock& now, const std::vector<XQTextBlock>& footers);
// The page's pictures and filled figures as the hold of a box to its room
// reads them (display space), those `kept` holds for the page where it
// holds them; read, they are kept there.
std::vector<XQDisplayRect> xqTLPageRoomPictures(XQPage* page, XQLineIndex* kept);
// The pages an edit's batch finished: where each page's body ended before
// the batch and, where it now ends lower, the box that ends lowest. The
// note of text grown or pushed into the bottom margin waits for the
// batch's end, for where a page's text area ends is told by where the
// body of the batch's other pages of its size ended, whatever order the
// pages were read in. A caller that edits page by page keeps one over its
// pages and says it at its end.
struct XQMarginPages {
  struct Page {
    int32_t number = 0;  // from 0
    float width = 0, height = 0, cropBottom = 0;  // the page as shown
    float footWas = 0;    // the body's foot, footers and page numbers left out (display space)
    float lowestWas = 0;  // the page's lowest text, those included
    // Where its footers and page numbers reach up to, where it has any.
    bool footers = false;
    float footersTop = 0;
    void TakeFooter(float top) {
      footersTop = footers && footersTop > top ? footersTop : top;
      footers = true;
    }
    int32_t quadrant = 0;  // its quarter turns (display space is content space at 0)
    // Where its body's text reached across before, footers left out, and
    // its crop box's sides (display space): a page's side margins tell
    // how deep its bottom margin is where no other page does.
    bool across = false;
    float bodyLeft = 0, bodyRight = 0, cropLeft = 0, cropRight = 0;
    // Whether a body that ended well above the bottom margin a page of its
    // size would have (its narrower side margin, at most an inch; a line
    // of room, `line`, at least) still ends above it at `footNow`.
    bool StaysAboveMargin(float line, float footNow) const;
  };
  struct Grown {
    int32_t number = 0;
    float footNow = 0;
    float left = 0, top = 0;  // the box that now ends lowest, where its frame stood (content space)
    // It is a running footer or page number a push moved down: past the
    // page's own lowest text, however the other pages read.
    bool footer = false;
    // It is a line set apart under the page's body, as a footer stands,
    // that a push only moved: where the other pages' text ends where it
    // ended, it is their running line too, higher than a footer stands,
    // and not the page's body run past their text area.
    bool runningLine = false;
    // How far its text now reaches into the lines of the page's footer
    // under it (xqTLBlockIntoFooters): it prints over that footer.
    float intoFooter = 0;
    // The height of its lowest line as it stood (0: not read).
    float lineWas = 0;
  };
  // A page finished, with the box of its body that now ends lowest, or
  // null where none may be said to (it does not fit, or prints over other
  // text, and has said so). A page finished again keeps its foot from
  // before the batch.
  void Noted(const Page& page, const Grown* lowest);
  // The pages another batch finished, as if this one had finished them
  // after its own: a document edited in parts, each kept apart (a range
  // of pages each), says its notes as the whole edited in one run would,
  // once the parts are joined in page order.
  void Join(const XQMarginPages& other);
  // The page as it stood before the batch, where it was finished before.
  const Page* Of(int32_t number) const;
  // The notes, code 15, by page. `page_count`: the document's. A page no
  // other page of its size in the batch bounds is bounded by a few of its
  // neighbours in `doc` (when given) that the batch did not edit, each read
  // as xqDocReadPageBody reads it: nothing of them is imported or written.
  void Say(int32_t page_count, std::vector<std::pair<int32_t, std::string>>* warnings, XQDoc* doc = nullptr) const;

 private:
  std::vector<Page> pages_;
  std::map<int32_t, size_t> pageAt_;  // in pages_, by number
  std::map<int32_t, Grown> grown_;    // by number
};
// A page's text as it stood before an edit of one of its boxes made by a
// command on its own (a look set, text typed), for the note of text the
// edit grew or pushed into the bottom margin, said as Replace says it.
struct XQPageBodyBefore {
  struct Box {
    const XQGalley* galley = nullptr;  // only compared, never read through
    XQTextBlock was;
    bool shown = false;
    bool footer = false;  // a running footer or page number, as the page read then
    // Its frame (content space), normalised.
    float frameTop = 0, frameLeft = 0, frameBottom = 0, frameRight = 0;
  };
  XQMarginPages::Page page;
  std::vector<Box> boxes;
  float picturesFoot = 0;  // where the page's pictures and filled figures ended (display space)
  bool known = false;      // a page with a body of text
  // The frame all of it is read in (xqTLGalleyReadingQuadrant of the box
  // edited), -1 for the page as shown.
  int readQuadrant = -1;
};
// The page's boxes as they stand, before the edit of `edited` (when
// given: read in the frame its text reads in, as its growth pushes).
void xqTLNotePageBody(XQPage* page, XQPageBodyBefore* out, XQGalley* edited = nullptr);
// Once the edit of `edited` is made and its growth done: the note (code 15)
// of the page's body now ending lower than it did before, worded and
// bounded by the document's other pages as XQMarginPages::Say does it.
// None where the box now ending lowest is one of `said` (it has said it
// prints over other text); said too for one that holds text past its foot.
void xqTLSayPageBodyGrown(XQPage* page, const XQPageBodyBefore& before, const XQGalley* edited,
                          const std::vector<const XQGalley*>& said,
                          std::vector<std::pair<int32_t, std::string>>* warnings);
// Where the body of the document's page `number` (from 0) ends, read from
// its content as it stands in the file, parsed and let go: the page is not
// imported, and nothing of it is written. Its text's lines are read as
// blocks, footers and page numbers left out as xqTLPageFooters leaves them.
// False for a page turned by /Rotate, one with no text of its own (text in
// forms is not read), one too large to read cheaply, or damaged content.
bool xqDocReadPageBody(XQDoc* doc, int32_t number, XQMarginPages::Page* out);
// How far the galley's shown text now reaches past an edge of its page as
// shown (left, right, top or bottom) where its frame (`before`, content
// space) and its text (`text_before`, as xqTLGalleyTextShown gave it then;
// null for a galley that had none) lay within that edge before; 0 when it
// does not. A line grows along itself: leftwards for mirrored glyphs, up
// or down the page for a line turned a quarter or shown sideways. Held to
// its room downwards, a box can still run off the page so.
float xqTLGalleyOffPage(XQGalley* g, const XQRect& before, const XQDisplayRect* text_before);
// The words of the galley's shown lines whose glyphs stand past the edge of
// its page (their middles off the page's media box, or off `shown`, content
// space, when given), quoted for a warning as `: “…”`; empty when none
// does. What the off-page warning says is lost.
// The glyphs of a box that ran past an edge of its page before an edit:
// those of its lines shown on the page, and all it held (each sorted).
struct XQGlyphsOnPage {
  std::vector<const XQTextVisual*> shown;
  std::vector<const XQTextVisual*> held;
  std::vector<std::string> offWords;  // its words past the edge then
  // Told by its words, not its glyphs: for an edit that sets all the
  // box's text anew (a translation), whose glyphs are all new.
  bool byText = false;
  bool empty() const { return held.empty(); }
};
// Given `before`, only words with a glyph the edit took off the page (one
// shown there before, or one it set anew; with `byText`, a word more than
// stood past the edge before) are named.
std::string xqTLGalleyOffPageWords(XQGalley* g, const XQRect* shown = nullptr, const XQGlyphsOnPage* before = nullptr);
// What xqTLGalleyOffPageWords needs of a box before an edit; empty when its
// text stays within its page (its media box), where the off-page check
// itself tells.
XQGlyphsOnPage xqTLGalleyGlyphsOnPageIfPast(XQGalley* g);
// Whether the frame (`before`, content space) stands in a ruled cell: an
// upright rule at each side of it, reaching over its middle.
bool xqTLGalleyInRuledCell(XQGalley* g, const XQRect& before);
// Whether the box fits its text by its own settings (fitted to the frame,
// shrunk or stretched by its autofit): others do not grow or push for it.
bool xqTLGalleyFitsItsOwnText(XQGalley* g);
// A galley whose text now runs past its foot grows down to its text when
// the text fits the room below its frame (as xqTLHoldGalleyToRoom finds
// it); its text is never changed. A ruled cell and a galley that fits its
// text by its own settings are left as they are. Returns how far the text
// reaches past the room: 0 when it fits (or nothing ran past the foot).
// With `textBefore` (as xqTLNoteTextBefore read the box before a change of
// its look), a box of one line the change wrapped is first widened along
// its line into the free room beside it about its middle, where it was
// centred, as a hold does: a title set larger stays one line in its place.
float xqTLGrowGalleyToRoom(XQGalley* g, const std::vector<XQVisual*>& boxes,
                           const XQTextBefore* textBefore = nullptr);
// A galley whose text still runs past its foot after it grew takes what
// room there is below its frame, its text unchanged: the lines within the
// room are shown, the rest stay overset. A box that fits its own text is
// left to its settings.
void xqTLReachGalleyToRoom(XQGalley* g, const std::vector<XQVisual*>& boxes);

// The page's pictures as the text's room takes them (images, inline
// images) and its filled figures (an icon or a shaded box drawn with
// paths), outside its text boxes: display space.
std::vector<XQDisplayRect> xqTLPagePictures(XQPage* page);
// A picture the galley's shown glyphs print over, and how deep the
// deepest of them reaches into it (points).
struct XQPictureOver {
  float top, left, bottom, right;  // the picture (display space)
  float reach;
};
// The pictures of `pictures` that the galley's shown glyphs print over.
std::vector<XQPictureOver> xqTLGalleyOverPictures(XQGalley* g, const std::vector<XQDisplayRect>& pictures);
// The same of a box's shown glyphs as xqTLNoteInkCover reads them (before
// an edit or after it), each by `slack` more (a glyph whose edge but
// touches a picture is not set over it).
struct XQInkCover;
std::vector<XQPictureOver> xqTLCoverOverPictures(XQPage* page, const XQInkCover& cover,
                                                 const std::vector<XQDisplayRect>& pictures, float slack = 0);
// How deep the glyphs reach into a picture of `now` that they did not
// print over before (`was`): 0 when none.
float xqTLNewlyOverPictures(const std::vector<XQPictureOver>& now, const std::vector<XQPictureOver>& was);
// The galley's shown lines whose glyphs reach into a picture of `now` (as
// xqTLGalleyOverPictures gives them) that they did not before (`was`), in
// their order, each with those glyphs (indices into its characters): what
// a warning names as run into it. `slack` as xqTLCoverOverPictures takes
// it, where the pictures were found so.
struct XQLineOverPicture {
  const XQTextLine* line;
  std::vector<int> glyphs;
};
std::vector<XQLineOverPicture> xqTLLinesNewlyOverPictures(XQGalley* g, const std::vector<XQPictureOver>& now,
                                                           const std::vector<XQPictureOver>& was, float slack = 0);
// The tail of an overset warning naming the words of `over`: ": its text
// “MÉCANISME” runs into a picture or filled figure it did not reach
// before" (after other text named, `first` false, "; " for ": "), the
// words in reading order, at most 32 letters, then "…". Painted before or
// after them, either way it and the words meet (one painted over them is
// said Hidden too). Empty for none.
std::string xqTLPicturesOverText(const std::vector<XQLineOverPicture>& over, bool first);

}  // namespace kyv::Qestra

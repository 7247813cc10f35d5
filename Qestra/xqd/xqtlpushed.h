#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Qestra/xqd/xqd.h"
#include "Qestra/xqd/xqtldrawnover.h"
#include "Qestra/xqd/xqtlgalleygeometry.h"
#include "Qestra/xqd/xqtlwidgets.h"

// The text boxes an edit's growth pushed down the page, checked as the
// grown box is: a box taken down into a picture or fill that stays, across
// a rule, into text no box holds or over a form field loses words from
// view as the grown box would. Only the boxes the move took are known and
// checked (the watch of xqTLGalleyMakeRoomBelow tells them), however many
// stand near, and none that stayed.
namespace kyv::Qestra {

struct XQLinesOver;

struct XQGalley;

// A pushed box as it stood when first heard of, before it moved: what its
// text met then, for the check once the edit is done (another growth may
// push it again).
struct XQPushedBox {
  XQGalley* galley = nullptr;
  size_t by = 0;     // the caller's number of the box whose growth first pushed it
  XQRect frame{};    // before the push (page space, normalised)
  float down = 0;    // how far it went in all (display space)
  XQDrawnOverBefore drawnOver{};
  XQMarksBefore marks{};
  std::shared_ptr<const std::vector<XQShownWidget>> widgets{};
  std::vector<XQRect> widgetsWas{};
  // Whether the part of the page its text can show in was known, and how
  // many lines lay outside it before the push: a box taken down past the
  // box of the form that holds it is no longer seen there.
  XQRect area{};
  bool areaKnown = false;
  int outside = 0;
};

// The boxes heard of, each once. `lines` is the index the edit's checks
// read the page through; `shownOnly`: only the lines a frame shows are
// compared with other text (those kept past a foot are not drawn).
class XQPushedBoxes {
 public:
  XQPushedBoxes(XQLooseTextByPage* loose, XQLineIndex* lines, bool shown_only = false)
      : m_loose(loose), m_lines(lines), m_shownOnly(shown_only) {}
  // Heard from the watch of the growth of `grower` (the caller's box `by`,
  // on the page of `widgets`): `g` as it still stands (`moved` false) or
  // once it moved `amount` down. A box not heard of before it moved is not
  // known as it stood, and not checked; out of memory, neither.
  void Heard(size_t by, XQGalley* grower, const std::shared_ptr<const std::vector<XQShownWidget>>& widgets,
             XQGalley* g, bool moved, float amount) noexcept;
  // The watch of the growth of `grower` alone.
  XQPushWatch For(size_t by, XQGalley* grower, std::shared_ptr<const std::vector<XQShownWidget>> widgets);
  const std::vector<XQPushedBox>& Pushed() const { return m_pushed; }

 private:
  XQLooseTextByPage* m_loose;
  XQLineIndex* m_lines;
  bool m_shownOnly;
  std::vector<XQPushedBox> m_pushed;
  std::unordered_map<const XQGalley*, size_t> m_at;  // in m_pushed
  XQGalleyInk m_ink;
};

// The clips and backdrops the file drew about the runs of one line of a
// box alone (a code listing's highlighted line: each run a fill, then the
// run under a clip of the fill's rectangle), noted before an edit: where
// the run stood within each. A reflow that moves the line takes them
// along; left where they were, the moved line stood outside its clips and
// the line set in its old place under its backdrop, both hidden.
struct XQLineClipsBefore {
  struct Clip {
    const XQVisual* group = nullptr;  // the clip group
    // The first glyph it held (compared, never read, until found live);
    // null for a clip of blanks noted with the run after it.
    const XQVisual* anchor = nullptr;
    const XQVisual* fill = nullptr;  // the backdrop painted right before it, or null
    // A fill of the line's height painted right before that backdrop and
    // ending where it begins, under no clip (the highlight of an indent
    // drawn as a move), or null.
    const XQVisual* lead = nullptr;
    float rise = 0;  // the anchor's baseline over the clip's foot (page space)
    float left = 0;  // the anchor's start past the clip's left edge
    float right = 0;  // how far the clip reached past its text's right end
    std::vector<int32_t> texts;  // the content's text elements it held (sorted)
  };
  std::vector<Clip> clips;
};

// Notes the line clips of `g`'s lines into `out` (cleared first): a clip
// group that holds glyphs of one line and nothing else, as tall as a line
// or two, and the fill of its rectangle painted right before it.
void xqTLNoteLineClips(XQGalley* g, XQLineClipsBefore* out);

// Moves each noted clip (and its backdrop) up or down with its line, as
// far as its glyphs went, and along its line as far as they now reach past
// it, where the run's glyphs on the line of its first stand at one
// baseline (its text set anew, from where its first glyph now stands). A
// run wrapped onto lines that hold its text alone takes its clip down over
// them; one wrapped beside other text goes with its first line, and what
// its clip cuts of the rest is told by the checks. A clip whose run holds
// no glyph now goes with the clip of its line painted after it. The page's
// own text the writer lets out of such clips leaves those with no
// backdrop where they are. The moves go into the page's edit; what moved
// into *carried (added to). 0, or the code of a move that failed.
int xqTLCarryLineClips(XQGalley* g, const XQLineClipsBefore& before, XQLineClipsCarried* carried = nullptr);

// What the check of a pushed box found once the edit is done: how far its
// text runs over other text or fields it was not over (text that went
// down with it stands as far from it as before), the fields, whether all
// the text about it was compared, and the marks it newly meets. `checked`
// false: it is gone, or did not move after all, and nothing was compared.
struct XQPushedFound {
  bool checked = false;
  float run = 0;
  std::string over;  // the text it newly prints over, told as xqTLTextNewlyOverText tells it
  std::vector<XQWidgetOver> fields;
  bool known = true;
  XQMarksMet marks{};
  int hidden = 0;  // lines newly past the clipping of the forms that hold it
};
// The page's objects moved since the box was heard of: the caller tells
// `lines` so (Moved) first. `ink` is reused; it holds the box's ink after.
XQPushedFound xqTLCheckPushedBox(const XQPushedBox& p, XQLooseTextByPage* loose, XQLineIndex* lines, XQGalleyInk* ink);
// The warning (code 1) of what it found over other text or fields, the box
// named by its frame before the push; empty for none. Page from 0.
std::string xqTLPushedOverMessage(const XQPushedBox& p, const XQPushedFound& found, int32_t page_index);

// The line's words as a warning names them: its first `letters`
// characters, blanks run together, cut at a word with "…".
std::string xqTLLineWords(const XQTextLine* l, int letters = 32);

// Glyphs no line holds (their boxes and values) read as they stand: down
// the page line by line, along each line, a space where they part; at most
// 32, then "…".
std::string xqTLLooseGlyphWords(std::vector<std::pair<XQRect, uint32_t>> glyphs);
// Where a warning places a text box: its frame's left and top, "72, 700".
std::string xqTLBoxAt(const XQGalley* box);

// The other text a box's glyphs (`ink`, as it stands) print over that they
// were not over before (`before`, as noted with xqTLNoteDrawnOver), told by
// its words, to follow the "Overset by" warning: a box set larger over the
// paragraph below it, which stays where it stood, leaves two texts printed
// one over the other, and the count of points alone did not say so.
// "; paragraph “Project Period…” prints over the text “the mature adult
// size…” of the text box at 72, 467", each pair of the box's paragraph and
// the other line once, the first few of them named; text no box holds is
// named by its glyphs. Empty when it finds none, or `lead` first: ": " or "; ".
std::string xqTLTextNewlyOverText(XQLooseTextByPage* loose, XQGalley* g, const XQDrawnOverBefore& before,
                                  XQLineIndex* lines, const XQGalleyInk& ink, const char* lead);

// What an "Overset by" warning of a box goes on to name: the other text
// its glyphs newly print over (looked for only when `drawn`, the check of
// the other text found some), as xqTLTextNewlyOverText names it, then the
// box's own two lines that newly print over each other (`own` against
// `own_was`). `named`: something was named before (form fields), so the
// first part leads with "; " rather than ": ". Empty when nothing is named.
std::string xqTLOversetOverNamed(XQLooseTextByPage* loose, XQGalley* g, const XQDrawnOverBefore& before,
                                 XQLineIndex* lines, const XQGalleyInk& ink, bool drawn, const XQLinesOver& own,
                                 const XQLinesOver& own_was, bool named);

// Notes the glyphs of the page's backdrops behind `g` (a watermark,
// xqTLGalleyIsBackdropOf) as text it stood over before: text moved or set
// larger over a watermark prints over nothing lost.
void xqTLExcuseBackdrops(XQGalley* g, XQDrawnOverBefore* before);

// The part of the page a box's text can show in: the crop box cut down by
// the box of each form that holds it (a form draws nothing past its box).
// False when nothing is left.
bool xqTLGalleyShownArea(XQGalley* g, XQRect* out);
// How many of the lines within the box's frame lie mostly outside `area`:
// lines there are not seen.
int xqTLLinesOutside(XQGalley* g, const XQRect& area);
// The warning (code 15) of `more` lines of the box `name` newly set past
// the clipping of its forms; empty for none. Page from 1.
std::string xqTLHiddenPastClipMessage(int more, const char* name, int page_number);

}  // namespace kyv::Qestra

#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "Qestra/xqd/xqtext.h"
#include "Qestra/xqd/xqvisual.h"

// Synthetic bold: producers fake bold type by drawing a glyph two or more
// times a little apart. Detection keeps one glyph, marked, and removes the
// copies, so that the text is edited as one character; writing the page
// back draws each marked character as three copies again.
namespace kyv::Qestra {

struct XQGalley;
struct XQPage;

// One glyph of the copy list: its object, its index there, its quad, and
// whether the first entry's glyph was split out into an object of its own.
struct XQBoldCopy {
  XQTextVisual* object = nullptr;
  int index = 0;
  XQPoint quad[4] = {};
  uint8_t split = 0;
};
// A list holds at most this many entries; the first is the glyph examined.
constexpr int kXQBoldMaxCopies = 100;

// 1 when at least one overprinted sequence was found and merged, else 0.
// Nothing unless the engine's DetectSyntheticBold setting is on. Text in
// forms is left as it is.
int xqTLDetectSyntheticBold(XQPage* page);
// Fills list (behind its first entry, the glyph examined) with the
// overprinted copies of that glyph; the number of entries.
int xqTLFindBoldCopies(XQPage* page, XQTextVisual* object, XQBoldCopy* list, yzvChain* pool);
// Keeps the first entry's glyph, standing alone and marked, and removes
// the copies.
void xqTLMergeBoldCopies(XQPage* page, XQBoldCopy* list, int count);
// The pairs of text objects (and of glyphs) the last detection on this
// thread compared: its work grows with the page, not with its square.
int64_t xqTLBoldComparisons();
// Among the count entries, the one of entry's object with the greatest
// index above entry's; entry itself when there is none.
XQBoldCopy* xqTLBoldListNext(XQBoldCopy* list, XQBoldCopy* entry, int count);
// The page-space displacement of a marked character's copies: the size
// shown over 50 along its baseline, the first copy backwards.
XQPoint xqTLBoldOffset(const XQTextVisual* c, int which);
// The render value (mode in the low bits) a marked character's copies are
// drawn with: its own, but for text that clips (modes 4 to 7), whose copies
// paint as it does (modes 0 to 3) and add nothing to the clip.
inline uint8_t xqTLBoldCopyRender(uint8_t render) { return (render & 7) >= 4 ? uint8_t(render & ~4) : render; }
// A copy of the character (not linked into the page, in the page's object
// memory) moved by the page-space offset; null on failure.
XQTextVisual* xqTLMakeOffsetCopy(XQPage* page, XQTextVisual* c, float dx, float dy);

// The syntheticBold value of a glyph the file drew once more over itself,
// a little along its baseline or at the same place: it stands for both,
// and is written with that one copy beside it, wherever it goes. auxByteB
// holds the copy's offset along the baseline in thousandths of the shown
// size (a signed byte).
constexpr uint8_t kXQBoldTwin = 2;
// Marks a text object of the page's content as standing for the copies
// the page drew over it (each with its codes, in its look or colours that
// show as its own, drawn again in its own, a little along
// its baseline, drawn after it with nothing painted between): for copies
// all at one offset as kXQBoldTwin, for copies at several as synthetic
// bold. Copies of another look, too far off, over a painting or in an
// ActualText span are moved behind the others. The number taken, at
// the front of the list; 0 when the object stays as it was (in a form or
// an ActualText span, already bold, no copy of its look). A copy drawn
// just BEFORE the object in another fill (a lighter shadow, the darker
// copy under embossed text), its codes in its font and
// size a little off it (either way along the baseline and across it), is
// its shadow: the object stands for that one too (xqTLHasShadow) and is
// written with it under it, without being any bolder (its record made in
// the page's object memory: without `page`, no shadow is taken).
int xqTLMarkOverprinted(XQTextVisual* glyph, XQTextVisual** copies, int count, XQPage* page = nullptr);
// Takes back a mark xqTLMarkOverprinted made.
void xqTLUnmarkOverprinted(XQTextVisual* glyph);
// Whether `copy` is a shadow `glyph` can stand for, as xqTLMarkOverprinted
// would take it (nothing is marked).
bool xqTLIsShadowOf(XQTextVisual* glyph, XQTextVisual* copy);
// Whether the glyph stands for a shadow drawn under it, and the page-space
// displacement of that shadow (scaled with the glyph's shown size).
bool xqTLHasShadow(const XQTextVisual* c);
XQPoint xqTLShadowOffset(const XQTextVisual* c);
// The page-space displacement of a kXQBoldTwin character's copy.
XQPoint xqTLTwinOffset(const XQTextVisual* c);

// A copy the page draws over one of its text objects that the object
// cannot stand for (something painted between the two, another look): it
// stays on the page as drawn. Noted as a line takes the object in, with
// the object's glyphs as they stand then and the text both read as.
void xqPageNoteUntiedCopy(XQPage* page, const XQTextVisual* glyph, const XQTextVisual* copy, const std::string& text);
// Once the page's boxes stand: which noted copies a line of their own was
// read without (a space in their place), so that they are watched with
// that line rather than with the text they lie over.
void xqPageSettleUntiedCopies(XQPage* page);
// The noted copies standing over the box's own text (or in its lines'
// places of copies read out of them): a deletion of the box takes them
// with it, hiding it hides them. With `hidden`, those hidden with the
// hidden box, to be shown with it again.
std::vector<XQTextVisual*> xqPageUntiedCopiesOf(XQPage* page, XQGalley* g, bool hidden = false);
// Of `copies` (those xqPageUntiedCopiesOf gave for the box before a move
// by `m`, not yet moved), the ones whose glyphs the box now holds each
// moved by `m` (all of them, or the place a copy takes in a line read
// without it): they can go along as drawn. A box set again in its frame
// whose lines broke elsewhere leaves them.
std::vector<XQTextVisual*> xqPageUntiedCopiesToFollow(XQPage* page, XQGalley* g,
                                                      const std::vector<XQTextVisual*>& copies, const XQMatrix& m);
// The noted copies of `moved`, moved by `m` with the glyphs they lie over,
// are watched at their new place, as if read there.
void xqPageUntiedCopiesMoved(XQPage* page, const std::vector<XQTextVisual*>& moved, const XQMatrix& m);
// Whether the page has such copies noted.
bool xqPageHasUntiedCopies(XQPage* page);
// The noted copies still drawn where they were over glyphs that no longer
// stand there as they stood (moved, changed or taken out by an edit): the
// warning that names them ("Left behind: ..."), empty when there are none.
// Those named are forgotten, so that a later edit names only its own.
std::string xqPageUntiedCopiesLeft(XQPage* page);

// Where a glyph of a box started, with its code, font and size, and the
// box's line it stood in; ordered by x.
struct XQBoxGlyphStart {
  float x, y, size;
  const PDF::YzvFont* font;
  uint16_t code;
  int line = -1;
  bool operator<(const XQBoxGlyphStart& o) const { return x < o.x; }
};
// The boxes of a page's text of no box drawn under a clip or used as one,
// gathered once for all the boxes an edit touches on it.
struct XQClippedTextBoxes {
  XQPage* page = nullptr;
  int32_t number = -1;
  std::vector<XQRect> boxes;
};
// The starts of the box's glyphs before an edit, kept only where the page
// may draw copies of them (clipped text over its frame, with the engine's
// DeleteTextClips setting on); empty otherwise.
std::vector<XQBoxGlyphStart> xqTLGlyphStartsCopiesMayLieAt(XQGalley* g, int32_t page_number,
                                                           XQClippedTextBoxes& cache);
// After the edit: the copies of the box's text that the page drew at its
// glyphs' old starts (`was`), cut by clips or used as clips, whose glyphs
// have gone from there. They go with the text (a clip made of such text
// with what it clips): left, they would stand as marks of the old text.
std::vector<XQVisual*> xqTLCopiesLeftBehind(XQGalley* g, const std::vector<XQBoxGlyphStart>& was);

}  // namespace kyv::Qestra

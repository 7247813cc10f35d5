#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Qestra/xqd/xqd.h"

// The link and markup annotations over a galley's words, noted before an
// edit, so that their rectangles and quadrilaterals follow the words the
// edit moved, wrapped, set smaller or wrote anew.
namespace kyv::SDF {
class Obj;
}

namespace kyv::Qestra {

struct XQGalley;
struct XQPage;
struct XQTextVisual;
// The galley's words as they read when noted, each with its characters.
struct XQLinkWordsText;

struct XQLinkWords {
  // The words under one of the annotation's boxes: a link's rectangle, or
  // one of a markup annotation's (Highlight, Underline, StrikeOut,
  // Squiggly) quadrilaterals.
  struct Quad {
    XQRect box;    // the box (content space)
    XQRect words;  // its words' boxes together then
    // Its words' characters, only ever compared with those the galley holds.
    std::vector<const XQTextVisual*> chars{};
    // Their boxes then (a drawn mark's only), to tell whether they moved alike.
    std::vector<XQRect> boxes{};
    // Where their pens stood then: words that did not move leave a link as
    // the file drew it.
    struct Pen {
      float x, y;
    };
    std::vector<Pen> starts{};
    // Where among them a new line began then.
    std::vector<uint32_t> breaks{};
    // The printing characters just before and after them then (null at the
    // galley's ends): what an edit put between one of them and the words
    // left took the place of the words' end.
    const XQTextVisual* before = nullptr;
    const XQTextVisual* after = nullptr;
    // Its words' text then (cut short when long), to say which words a
    // mark whose other boxes followed theirs no longer covers.
    std::string text{};
  };
  SDF::Obj* annot = nullptr;
  XQRect rect{};  // a link's rectangle; the union of a mark's quadrilaterals
  // A link's one box, its rectangle; a mark's quadrilaterals, each with
  // the words under it (a character under two counts for the first).
  std::vector<Quad> quads{};
  bool oneLine = true;  // its words stood on one line
  bool markup = false;
  // A markup annotation drawn over words by its rectangle alone (Ink,
  // Circle, Square, Line, Polygon, PolyLine, FreeText, Caret, Stamp, and a
  // note's icon): its one box is its rectangle.
  bool drawn = false;
  // Its words' text then (cut short when long), to name it by when it
  // cannot follow them.
  std::string words{};
  // The galley's words then, shared by the annotations noted together;
  // noted only for an edit that writes the text anew.
  std::shared_ptr<const XQLinkWordsText> text{};
  // Noted for an edit whose new text holds its words again (a replace
  // that types them anew in a longer match): found again only as the same
  // words, and gone with its words where they neither stand nor came back.
  bool typedAgain = false;
  // A link, or a highlight, underline, strike-out or squiggly, whose words
  // on one line were the whole of what an edit typed over (a replace whose
  // match was its text): it covers all the edit put in their place,
  // between the words beside them, longer or shorter.
  bool retyped = false;
  // A link of one line of a run of words linked a line at a time (links
  // of one target, word after word) whose first link was noted retyped
  // over the whole run: that one covers what the edit put in their place,
  // and this one, its words gone, goes unnamed.
  bool partOfRetyped = false;
  // A link whose file marks its words by quadrilaterals (part of two
  // lines, say): its boxes are those, followed as a mark's are, and it is
  // named by its target and their words.
  bool byQuads = false;
  // A highlight, underline, strike-out or squiggly its file gives no
  // quadrilaterals: its one box is its rectangle, followed as a link's
  // is.
  bool byRect = false;
  // A link's words an import wrote anew in the run the export marked as
  // the link's: the characters of that run now, which it covers wherever
  // the translation put them.
  std::vector<const XQTextVisual*> runNow{};
};

// A mark a follow left where it stood, whole or in part: a drawn mark
// whole; a highlight, underline, strike-out or squiggly by the
// quadrilaterals that stay over the place of words not found.
struct XQLinkWordsLeft {
  SDF::Obj* annot = nullptr;
  std::vector<XQRect> quads{};
};

// The page's links whose rectangle holds the middle of some of the
// galley's printing characters, and its markup annotations with a
// quadrilateral that does, and its drawn markup annotations whose
// rectangle does. With `rewrite` (an import, which writes a
// paragraph's text anew) the galley's words are noted too, for the
// annotations to find theirs among the new ones; other edits leave the
// words beside the marked ones standing, and spare the walk of the galley.
// The annotations of `followed` (noted before over the galley and followed
// since) count wherever they lie: their words may stand past the frame.
// The marks of `stay` (left where they stood by that follow) are not
// noted, nor their quadrilaterals left: the words now under them are not
// theirs, and a mark named as left stays.
// `typed` (when given) is the new text an edit will type: an annotation
// whose words it holds, whatever their case, is noted typedAgain, with
// the galley's words.
void xqTLNoteLinkWords(XQPage* page, XQGalley* g, std::vector<XQLinkWords>* out, bool rewrite = false,
                       const std::vector<XQLinkWords>* followed = nullptr,
                       const std::vector<XQLinkWordsLeft>* stay = nullptr, const std::u16string* typed = nullptr);

// The noted links and marks of one quadrilateral whose words run from
// `first` to `last` of a match an edit is about to type over, each on one
// line: noted retyped (a shape drawn round words is not).
void xqTLNoteRetyped(std::vector<XQLinkWords>* links, const XQTextVisual* first, const XQTextVisual* last);

// Each noted link still on the page whose first and last characters still
// stand in the galley takes the boxes of its characters that
// stand there (letters replaced between its ends lie between them) with
// the margins it had round them (in proportion to their height); words of
// one line that now wrap take one link a line, of one group. A link whose
// end went (a replaced word's new letters are not known as its), or one
// over several lines from the first whose words still run over several,
// stays as it was. A link noted retyped runs over all that stands
// between the characters that stood beside its words, one link a line.
// A markup annotation's quadrilateral runs so from end to end; an end that
// went was replaced, and the quadrilateral runs to the character beside it
// then, over the letters put in its place, or, where that went too, to the
// last of its characters still standing. One noted retyped runs as a link
// noted so does. One quadrilateral a line, with
// the margins it had; the rectangle is their union, and the appearance
// goes along (xqAnnotSetQuads); one whose appearance cannot stays as it
// was, and `warning` counts it.
// A drawn mark whose words all moved alike moves with them by as much,
// its rectangle and the points it is drawn through (its appearance is
// drawn into its rectangle); where they moved apart, were written anew or
// went, it stays as drawn, and `warning` counts it. A note goes with the
// first of its words while that stands. A mark's pop-up goes along with it.
// Where neither its characters nor those beside it stand (an import writes
// a paragraph's text anew), or only the galley's ends stood beside them, a
// link or quadrilateral finds its words again among the new ones: words
// of the same letters, whatever their case, in the same order as the
// galley's other words, are its own; the same rules then hold over them.
// One that finds none, nor the words beside it, stays as it was, and
// `warning` counts it.
// After a deletion (`deleted`), where no new letters came in, a link too
// runs over its characters still standing, and a link or quadrilateral
// whose characters all went goes (a markup annotation with its last
// quadrilateral). So does one after any edit whose characters all left
// the galley where nothing put in their place was found as theirs (a
// replace by nothing, or by text of other words), and one whose words an
// import dropped, the words round them back side by side; a shape or
// caret drawn over words too (a stamp, text box or note stays). Left,
// each would lie over the words moved up into its place. The warning
// names those taken off. A link or drawn mark whose rectangle lies over
// text of another box too, or over a picture, still marks that: it stays,
// and is named as left.
// Every change joins the edit that moved the words, for undo. An
// annotation whose change could not be kept for undo is left as it stood,
// and `warning` (when given) says so. The warning names each annotation
// left: a link by its target, a mark by its kind, each with its words.
// With `heldStay`, words held past the box's foot (not shown) count as not
// found: their annotation stays and is named, where following them took it
// past the foot, over the text below the box. For a box already grown to
// the room it may take. A link, highlight, underline, strike-out or
// squiggly all of whose words are held is hidden instead (kept: /F's
// hidden flag), follows them where they are held (a link marked by
// quadrilaterals stays), and is named; once any of its words shows again
// (after any edit), so does it.
// With `hideUnshown` (the box's lines set where they stay, its foot
// final), one all of whose words followed onto lines past the foot, not
// shown, is hidden there and named alike.
// A mark some of whose quadrilaterals followed their words while others
// stay over the place of words not found is named apart, with the words
// it no longer covers; so is one whose words written anew were found only
// in part, its ends and the words beside them not (it runs over those
// found).
// How many annotations changed.
// `left` (when given) gets the marks the warning names as left where
// they stood, whole or in part.
int xqTLFollowLinkWords(XQPage* page, XQGalley* g, const std::vector<XQLinkWords>& links, bool deleted = false,
                        std::string* warning = nullptr, bool heldStay = false,
                        std::vector<XQLinkWordsLeft>* left = nullptr, bool hideUnshown = false);

// The box left the page whole (deleted as an object), its words with it:
// the noted annotations fare as after a deletion of all its words. Links,
// highlights and the like go (a mark keeps its quadrilaterals over other
// boxes' words), and so do shapes and carets drawn round the words; a
// stamp, text box or note stays. The warning names them as
// xqTLFollowLinkWords does. With `keepUndo` false (a deletion that keeps
// no undo) the changes keep none either.
int xqTLLinkWordsBoxGone(XQPage* page, XQGalley* g, const std::vector<XQLinkWords>& links, std::string* warning,
                         bool keepUndo = true);

// An object deleted from the page that is no text box, by its box then
// (content space) and what the warning calls it ("a picture").
struct XQDeletedObject {
  XQRect box;
  const char* what;
};
// The annotations whose rectangle lay at least half over one of the
// deleted objects, where the page now draws no text under it nor a
// picture or form over half of it: a link, or a shape or caret drawn
// round what went, goes with it; any other (a stamp, a note, a form
// field) stays. The warning names both. keepUndo: the changes join the
// edit under way, for undo. How many went.
int xqTLMarksOverDeleted(XQPage* page, const std::vector<XQDeletedObject>& deleted, bool keepUndo,
                         std::string* warning);

}  // namespace kyv::Qestra

#pragma once
#include <string>
#include <vector>

#include "Qestra/xqd/xqd.h"

// The link and markup annotations over a galley's words, noted before an
// edit, so that their rectangles and quadrilaterals follow the words the
// edit moved, wrapped or set smaller.
namespace kyv::SDF {
class Obj;
}

namespace kyv::Qestra {

struct XQGalley;
struct XQPage;
struct XQTextVisual;

struct XQLinkWords {
  SDF::Obj* annot;
  XQRect rect;   // the link's rectangle (content space)
  XQRect words;  // its words' boxes together then
  // Its words' characters, only ever compared with those the galley holds.
  std::vector<const XQTextVisual*> chars;
  // The printing characters just before and after them then (null at the
  // galley's ends): what an edit put between one of them and the words
  // left took the place of the words' end.
  const XQTextVisual* before = nullptr;
  const XQTextVisual* after = nullptr;
  bool oneLine = true;  // its words stood on one line
  // A markup annotation (Highlight, Underline, StrikeOut, Squiggly): each
  // quadrilateral with the words under it; rect, words and chars then
  // hold them all together.
  struct Quad {
    XQRect box;    // the quadrilateral's box
    XQRect words;  // its words' boxes together
    std::vector<const XQTextVisual*> chars{};
    const XQTextVisual* before = nullptr;
    const XQTextVisual* after = nullptr;
  };
  std::vector<Quad> quads{};
  bool markup = false;
};

// The page's links whose rectangle holds the middle of some of the
// galley's printing characters, and its markup annotations with a
// quadrilateral that does.
void xqTLNoteLinkWords(XQPage* page, XQGalley* g, std::vector<XQLinkWords>* out);

// Each noted link still on the page whose first and last characters still
// stand in the galley takes the boxes of its characters that
// stand there (letters replaced between its ends lie between them) with
// the margins it had round them (in proportion to their height); words of
// one line that now wrap take one link a line, of one group. A link whose
// end went (a replaced word's new letters are not known as its), or one
// over several lines from the first whose words still run over several,
// stays as it was.
// A markup annotation's quadrilateral runs so from end to end; an end that
// went was replaced, and the quadrilateral runs to the character beside it
// then, over the letters put in its place, or, where that went too, to the
// last of its characters still standing. One quadrilateral a line, with
// the margins it had; the rectangle is their union and the appearance
// goes, so that viewers draw it again from them. A quadrilateral none of
// whose characters stand, nor the characters beside them, stays as it
// was.
// After a deletion (`deleted`), where no new letters came in, a link too
// runs over its characters still standing, and a link or quadrilateral
// whose characters all went goes (a markup annotation with its last
// quadrilateral).
// Every change joins the edit that moved the words, for undo. An
// annotation whose change could not be kept for undo is left as it stood,
// and `warning` (when given) says so. How many annotations changed.
int xqTLFollowLinkWords(XQPage* page, XQGalley* g, const std::vector<XQLinkWords>& links, bool deleted = false,
                        std::string* warning = nullptr);

}  // namespace kyv::Qestra

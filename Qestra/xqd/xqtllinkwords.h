#pragma once
#include <vector>

#include "Qestra/xqd/xqd.h"

// The link annotations over a galley's words, noted before an edit, so
// that their rectangles follow the words the edit moved or set smaller.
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
  bool oneLine = true;  // its words stood on one line
};

// The page's links whose rectangle holds the middle of some of the
// galley's printing characters.
void xqTLNoteLinkWords(XQPage* page, XQGalley* g, std::vector<XQLinkWords>* out);
// Each noted link still on the page whose first and last characters still
// stand in the galley takes the boxes of its characters that
// stand there (letters replaced between its ends lie between them) with
// the margins it had round them (in proportion to their height); words of
// one line that now wrap take one link a line, of one group. A link whose
// end went (a replaced word's new letters are not known as its), or one
// over several lines from the first whose words still run over several,
// stays as it was. How many rectangles moved.
int xqTLFollowLinkWords(XQPage* page, XQGalley* g, const std::vector<XQLinkWords>& links);

}  // namespace kyv::Qestra

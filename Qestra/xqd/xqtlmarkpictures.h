#pragma once
#include <string>
#include <vector>

#include "Qestra/xqd/xqtlinlinepictures.h"

// Small pictures a file sets beside the first line of a paragraph as that
// paragraph's mark (an icon in an audit trail, a bullet image, a check
// mark): they are objects of the page, not characters of the text, and an
// edit that sets a box's lines anew moves the paragraphs without them.
namespace kyv::Qestra {

struct XQGalley;
struct XQVisual;
struct XQTextVisual;

// A picture as an edit found it beside one of a box's paragraphs: the
// paragraph's place in the box (from 0), its first character and how it
// opened, and how far the picture's foot stood above the first line's
// baseline (display space).
struct XQMarkPicture {
  XQVisual* picture = nullptr;
  int para = 0;
  const XQTextVisual* first = nullptr;
  float above = 0;
  std::string opening;
};
struct XQMarkPictures {
  XQGalley* box = nullptr;
  int paras = 0;  // the box's paragraphs then
  std::vector<XQMarkPicture> pictures;
  // The pictures set in its lines between their words, which follow them
  // as well (xqTLNoteInlinePictures).
  std::vector<XQInlinePicture> inLine;
};

// The pictures beside the box's paragraphs' first lines, noted before an
// edit sets the box anew. A page with no small picture costs a walk of its
// top-level objects. The pictures set in the box's lines are noted too.
void xqTLNoteMarkPictures(XQGalley* g, XQMarkPictures* out);
// After the edit: each noted picture no longer beside its paragraph's
// first line moves up or down to stand there as it stood; one whose
// paragraph the edit deleted goes with it (one undo step with the edit).
// One that cannot follow (its paragraph run into another, or the move
// would take it off the page or onto other text or pictures) stays, and
// is named: "Left behind: the picture beside paragraph “…” on page N stays
// where it was"; empty when none is. The pictures set in its lines follow
// their words first (xqTLKeepInlinePictures), their warning before.
std::string xqTLKeepMarkPictures(XQGalley* g, const XQMarkPictures& noted);

}  // namespace kyv::Qestra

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
struct XQLineClipsCarried;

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
// A filled rectangle behind a run of the box's lines and no other text of
// it (a shaded paragraph in a box of several): the first and last
// characters it stood behind, their lines' baselines then (display space)
// and how its paragraph opened.
struct XQParaShade {
  XQVisual* fill = nullptr;
  const XQTextVisual* first = nullptr;
  const XQTextVisual* last = nullptr;
  float firstBase = 0, lastBase = 0;
  std::string opening;
};
struct XQMarkPictures {
  XQGalley* box = nullptr;
  int paras = 0;  // the box's paragraphs then
  std::vector<XQMarkPicture> pictures;
  std::vector<XQParaShade> shades;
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
// their words first (xqTLKeepInlinePictures), their warning before. A
// shading behind some of its lines goes up or down with them, and grows
// or shrinks with them where their run did; one that cannot (its text
// gone, or moved onto other text) stays and is named as "the shading
// behind paragraph “…”".
// `carried` (when given) takes each shading moved, with the lines it went
// with, as xqTLCarryLineClips gives its backdrops: their text stands on it
// as it stood, and meets nothing anew there.
std::string xqTLKeepMarkPictures(XQGalley* g, const XQMarkPictures& noted, XQLineClipsCarried* carried = nullptr);

}  // namespace kyv::Qestra

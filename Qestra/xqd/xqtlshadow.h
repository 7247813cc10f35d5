#pragma once
#include <string>
#include <vector>

#include "Qestra/xqd/xqtext.h"

// Pictures a file draws as a rendering of a text box's lines: a slide
// title's shadow or glow made into an image with its own transparency,
// lying along the lines and drawn next to their text. The picture shows
// the text as it stood; an edit that changes or moves the text leaves it
// printing the old text beside or under the new.
namespace kyv::Qestra {

struct XQGalley;
struct XQPage;

// Notes the page's such pictures, each with the glyphs of the box it lies
// along as they stand now (once the page's boxes are made); any noted
// before are forgotten.
void xqPageNoteTextShadows(XQPage* page);
bool xqPageHasTextShadows(XQPage* page);
// After `boxes` moved by `m` (kept for undo as `undo_name`): the noted
// pictures of those boxes whose glyphs all moved by `m` from where the
// picture shows them go along, moved by `m` as well. A box set anew (its
// lines broken elsewhere) or turned leaves them. The number moved.
int xqPageTextShadowsFollow(XQPage* page, const std::vector<XQGalley*>& boxes, const XQMatrix& m,
                            const char* undo_name);
// The noted pictures still shown whose box's glyphs no longer stand where
// the picture shows them (changed, moved, hidden or deleted): the warning
// that names them ("Left behind: ..."), by OID when `by_oid`, else by
// place and page; empty when there are none. Those named are forgotten,
// so that a later edit names only its own.
std::string xqPageTextShadowsLeft(XQPage* page, bool by_oid);

}  // namespace kyv::Qestra

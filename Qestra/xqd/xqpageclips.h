#pragma once

// Clips around a page's galleys, taken away so that text an edit makes
// longer is not cut off where the old text ended.
#include <cstdint>
#include <functional>
#include <set>
#include <utility>
#include <vector>

namespace kyv::SDF {
class Obj;
}

namespace kyv::Qestra {

struct XQPage;
struct XQVisual;

// When `DeleteTextClips` is set, removes the clip objects of every galley
// of the page: each rectangular clip in force at the galley's text that
// cuts nothing it holds. A clip that cuts away some of what it holds
// (glyphs, paths, pictures), paints itself, is no rectangle or holds what
// has no known extent stays, so that nothing it hides comes to light. The
// number of clips removed, or -1 after a report.
int xqPageDeleteClips(XQPage* page);

// The text clips of the page's galleys, as xqPageDeleteClips takes them:
// nothing while the switch is off.
int xqPageDeleteTextClips(XQPage* page);

// The clipping paths in force where the page's content, or a form it
// draws, paints a shading ("sh"): each as the form XObject whose content
// numbers it (null for the page's own content) and its element number
// there, as the page's objects number them. The page holds no object for
// such a shading: it stays where it is when its clip moves, and shows
// unclipped when its clip goes. Empty for a page without shadings, or one
// whose content cannot be read. With `unmoved`, only those over a shading
// that stays when they move: one noted with its clip group
// (xqPageShadings) goes with that group, and one of a form with a clip
// around the form's drawing, which holds the form.
std::set<std::pair<const SDF::Obj*, int32_t>> xqPageClipsOverShadings(XQPage* page, bool unmoved = false);

// The clip groups of the content at and under `roots` (forms' own content
// aside), each a group headed by its clipping path, the element that
// numbers it: `found` gets each group and that path.
void xqPageForEachClipGroup(std::vector<XQVisual*> roots, const std::function<void(XQVisual* group, XQVisual* path)>& found);

}  // namespace kyv::Qestra

#pragma once

// Clips around a page's galleys, taken away so that text an edit makes
// longer is not cut off where the old text ended.
#include <cstdint>
#include <vector>

namespace kyv::Qestra {

struct XQPage;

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

// The element numbers of the page's own clipping paths that are in force
// where its content paints a shading ("sh"). The page holds no object for
// such a shading: it stays where it is when its clip moves. Empty for a
// page without shadings, or one whose content cannot be read.
std::vector<int32_t> xqPageClipsOverShadings(XQPage* page);

}  // namespace kyv::Qestra

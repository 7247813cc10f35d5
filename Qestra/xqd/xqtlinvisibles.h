#pragma once
// Marks for the invisible characters of text boxes (spaces the engine
// made, tabs, line breaks, paragraph ends): a process-wide option, per
// text box whether its marks are shown, and the marks' shapes where a
// page's characters stand, for a render to paint over the page.
#include <cstdint>
#include <vector>

#include "Qestra/xqd/xqvisual.h"

namespace kyv::Qestra {

struct XQGalley;
struct XQPage;

void xqSetShowInvisibles(bool on);
bool xqGetShowInvisibles();
// Shows the galley's marks and flags its lines for redraw.
void xqTLShowInvisibleMarks(XQGalley* galley);
// Hides them again (nothing for a galley that shows none).
void xqTLHideInvisibleMarks(XQGalley* galley);
bool xqTLGalleyShowsInvisibles(const XQGalley* galley);
// The number of the galley's characters that a mark stands for.
int32_t xqTLInvisibleMarkCount(XQGalley* galley);
// Forgets every galley's marks (the end of a session).
void xqTLInvisibleMarksClear();

// One character's mark: a dot for a space, an arrow along a tab, a pilcrow
// after a paragraph's end and a return arrow at a line break, set at the
// character's pen along its line, as large as its text. The outlines are
// closed and wind one way, to be filled together (content space).
struct XQInvisibleMark {
  uint32_t code = 0;  // 32 (a space, the synthetic one too), 9, 10 or 13
  XQPoint at{};       // the character's pen
  std::vector<std::vector<XQPoint>> outlines;
};
// The marks of the page's text boxes as the page shows them now: of every
// box, or only of those whose marks are shown while the option is on;
// none for a hidden box or character, or for lines a box holds past its
// foot.
void xqTLPageInvisibleMarks(XQPage* page, bool every_box, std::vector<XQInvisibleMark>* out);

}  // namespace kyv::Qestra

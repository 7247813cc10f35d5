#pragma once
// Marks for the invisible characters of text boxes (spaces the engine
// made, tabs, line breaks, paragraph ends): a process-wide option, and per
// text box whether its marks are shown.
#include <cstdint>

namespace kyv::Qestra {

struct XQGalley;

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

}  // namespace kyv::Qestra

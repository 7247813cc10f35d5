#pragma once

// Text a galley's clipping hides: found per line, removed from a chain,
// and the test that a chain's text is hidden altogether.
namespace kyv::Qestra {

struct XQRect;
struct XQTextLine;
struct XQVisual;

// The part of the page the galley's enclosing clips leave visible: the
// crop box cut down by the box of each enclosing clipping path. False when
// nothing is left (or for no line).
bool xqTLGalleyVisibleArea(XQTextLine* line, XQRect* out);
// The first character of the line the clipping hides (one outside the
// visible area, or a printing one less than half inside), the galley
// itself when it is clipped away entirely, or null.
XQVisual* xqTLFindClipped(XQTextLine* line);
// Some line of the chain (while lines hold characters) has a hidden
// character, and the galley does not allow clipped text ("AllowClippedText").
bool xqTLHasClippedText(XQTextLine* line);
// Deletes the hidden characters of every line of the chain (one undo step
// per character). 0 or the code of the failing deletion.
int xqTLRemoveClippedText(XQTextLine* line);
// The chain has printing text, and every galley holding it is clipped away.
bool xqTLAllTextHidden(XQTextLine* line);

}  // namespace kyv::Qestra

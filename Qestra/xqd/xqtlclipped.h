#pragma once

// Text a galley's clipping hides: found per line, removed from a chain,
// and the test that a chain's text is hidden altogether.
namespace kyv::Qestra {

struct XQRect;
struct XQTextLine;
struct XQTextVisual;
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

// How far (points) the ink of an upright glyph, read from its outline,
// reaches past the top or the foot of the clip rectangle `clip` (page
// space): a line set larger in place of a clip drawn close about it keeps
// its middle inside and loses its capitals' tops or its descenders. 0 where
// it does not, the glyph stands beside the clip, is turned, or its outline
// is not to be had.
float xqTLGlyphInkPastClip(const XQTextVisual* c, const XQRect& clip);
// Whether a glyph set larger than the size its text was drawn at
// (`drawn`, page space; 0 unknown) reaches so far past the clip that a
// reader sees it cut: past what a file's own clip drawn close about its
// glyphs trims of them (a hair at their edges). A glyph of its old size
// is cut as the file drew it, wherever its clip went along with it.
bool xqTLGrownGlyphInkCutByClip(const XQTextVisual* c, const XQRect& clip, float drawn);
// The share of such a glyph's ink height the clip shows (0 to 1), where
// the middle of its width stands within the clip; below 0 where it is not
// known (a turned glyph, no outline).
float xqTLGlyphInkShareIn(const XQTextVisual* c, const XQRect& clip);

}  // namespace kyv::Qestra

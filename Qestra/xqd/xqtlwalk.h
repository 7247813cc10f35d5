#pragma once

// Walks over a chain's lines: by paragraph, by block, by galley, and the
// tests of how a line ends.
namespace kyv::Qestra {

struct XQGalley;
struct XQPage;
struct XQTextLine;

// The chain's last line with characters (trailing empty lines passed over).
XQTextLine* xqTLLastLine(XQTextLine* line);
XQTextLine* xqTLNextLine(XQTextLine* line);
XQTextLine* xqTLNextNonEmptyLine(XQTextLine* line);
// The first line with characters after the line's paragraph; null at the end.
XQTextLine* xqTLNextParaFirstLine(XQTextLine* line);
// The first line of the paragraph before the line's, or null.
XQTextLine* xqTLPrevParaFirstLine(XQTextLine* line);
// Back while the line before has characters and ends neither a paragraph
// nor with a forced break.
XQTextLine* xqTLBlockFirstLine(XQTextLine* line);
// Lines from the line to its paragraph's end (one more when the chain
// ends without one), and their characters.
int xqTLParaLineCount(XQTextLine* line);
int xqTLParaCharCount(XQTextLine* line);
// The n-th line (from 0) of the galley, -1 its last; null out of range.
XQTextLine* xqTLGalleyLine(XQGalley* g, int n);
// The last galley of the page's list, or null.
XQGalley* xqTLLastGalley(XQPage* page);
// Control characters ending the line: a paragraph end or forced break; a
// paragraph end or placeholder; and at the index (clamped to the last).
bool xqTLEndsParaOrBreak(const XQTextLine* line);
bool xqTLEndsParaOrPlaceholder(const XQTextLine* line);
bool xqTLEndsBreakAt(const XQTextLine* line, int index);

}  // namespace kyv::Qestra

#pragma once
#include <cstdint>

// Small queries over a galley: its lines with text, characters, page,
// neighbours, stored numbers and vertical alignment.
namespace kyv::Qestra {

struct XQGalley;
struct XQPage;
struct XQTextLine;
struct XQTextVisual;
struct XQVisual;

// The integer under the key in the dictionary of the line's galley, else the fallback.
int32_t xqTLGalleyGetNumber(XQTextLine* line, const char* key, int32_t fallback);
// The last line with characters (the first line when none has any).
XQTextLine* xqTLGalleyLastTextLine(XQGalley* g);
// The 1-based place of the last line with characters.
int xqTLGalleyTextLineCount(XQGalley* g);
// The lines with characters from the galley's first to the chain's end.
int xqTLGalleyChainTextLineCount(XQGalley* g);
XQTextVisual* xqTLGalleyFirstChar(XQGalley* g);
// Calls back for every character in line order; a nonzero answer stops
// the walk and is returned.
using XQGalleyCharCallback = int (*)(XQTextVisual* c, void* data);
int xqTLGalleyForEachChar(XQGalley* g, XQGalleyCharCallback fn, void* data);
// The nearest enclosing text group (galley) of the visual, or null.
XQGalley* xqTLGalleyOfVisual(XQPage* page, XQVisual* v);
// The galley before it in the page's galley list; null for the first.
XQGalley* xqTLGalleyPrev(XQGalley* g, XQPage* page);
XQPage* xqTLGalleyPage(XQGalley* g);
XQTextLine* xqTLGalleyFirstLineOf(XQVisual* v);
int32_t xqTLGalleyChangeCount(const XQGalley* g);
int xqTLGalleyFromDict(const XQGalley* g);
int xqTLGalleyHasVisibleText(const XQGalley* g);
// The vertical alignment of the chain's first galley ('T' for no line),
// and setting it on every galley of the chain: 1 when it changed (the
// chain's lines are then marked changed), 0 when it was already so.
char xqTLGalleyGetVAlign(XQTextLine* line);
int xqTLGalleySetVAlign(XQTextLine* line, char code);

}  // namespace kyv::Qestra

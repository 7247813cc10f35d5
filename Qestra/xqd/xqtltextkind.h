#pragma once

// Showing text a page draws invisibly (render mode 3, as under a scanned
// image) while it is edited, and hiding it again afterwards.
namespace kyv::Qestra {

struct XQPage;
struct XQVisual;

// Walks the visuals from root on (into every group but shading groups).
// flag 0: every text object's mode is noted and the object drawn filled
// (mode 0); flag 1: the objects noted as invisible are invisible again.
// One undo step; the number of objects changed, or -4 when the step could
// not be kept (nothing changed).
int xqTLTextObjectsSetKind(XQPage* page, XQVisual* root, int flag);

}  // namespace kyv::Qestra

#pragma once
// Band displacement for a galley's growth: objects overlapping the band of
// growth move so that their part below it moves by the whole growth and
// their part inside it in proportion (page space; amount is the signed
// move of a height, negative downwards).
namespace kyv::Qestra {

struct XQPage;
struct XQRect;
struct XQVisual;

// A path's points, an image's or a galley's box, a group's members (then
// its quad). 0 or the code.
int xqTLBandDisplace(XQPage* page, XQVisual* object, const XQRect& band, float amount);
// The box form: its bottom moves, its top only when below the band's top;
// the object is transformed from the old box to the new one (one undo step).
int xqTLBandDisplaceBox(XQPage* page, XQVisual* object, const XQRect& band, float amount, float angle);

}  // namespace kyv::Qestra

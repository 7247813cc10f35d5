#pragma once
#include <string>

// Image objects of a page: placement, names, resolution, and the tiling
// pattern matrices that move with the objects they paint.
namespace kyv::SDF {
class Obj;
}

namespace kyv::Qestra {

struct XQPage;
struct XQVisual;
struct XQMatrix;

// quad = the matrix applied to the unit square's corners; bbox its bounds.
void xqImageComputeBounds(XQVisual* image);
SDF::Obj* xqImageGetDict(XQVisual* image);
// "QestraAlignH", "QestraAlignV" and "QestraScale", 67 ('C') when absent.
int xqImageGetAlignH(XQVisual* image);
int xqImageGetAlignV(XQVisual* image);
int xqImageGetScale(XQVisual* image);
// "QestraName"; otherwise, with fallback, the page's resource name in
// parentheses ("(Im3)"); otherwise empty. Each caller has its own copy.
std::string xqImageGetName(XQPage* page, XQVisual* image, bool fallback);
// Pixels per inch across and up, and the placed size in inches; 0 for an
// object that is no image.
void xqImageResolution(XQVisual* v, float* x, float* y, float* width, float* height);
// A tiling pattern's "Matrix" then m; other patterns stay. 0 or the code.
int xqPatternTransform(SDF::Obj* pattern, const XQMatrix& m);

}  // namespace kyv::Qestra

#pragma once
#include <string>
#include <vector>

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
// The tiling and shading patterns the moved paths and texts fill or stroke
// with go with them (the pattern's matrix, the identity when it has none, then m
// read in the pattern's space) when nothing that stays paints with them; a
// pattern of a form that is itself among the moved stays, the form's place
// takes it along. The old matrices go into the edit, so that an undo puts
// the patterns back. 0, or 4 when the edit could not keep an old matrix.
int xqPatternsFollowMove(XQPage* page, const std::vector<XQVisual*>& moved, const XQMatrix& m,
                         class XQUndoEdit* edit);

}  // namespace kyv::Qestra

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
// Moves the tiling or shading pattern of a path's fill with the path itself (its
// matrix, the identity when it has none, then m), when no other path of
// the page paints with it; the old matrix goes into the edit, so that an
// undo puts the pattern back. 0 (moved, or nothing to move), or 4 when the
// edit could not keep the old matrix: the pattern stays as it was.
int xqPathMovePattern(XQPage* page, XQVisual* path, const XQMatrix& m, class XQUndoEdit* edit);

}  // namespace kyv::Qestra

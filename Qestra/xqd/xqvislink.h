#pragma once
#include <cstdint>

#include "Qestra/xqd/xqd.h"
#include "Qestra/xqd/xqtext.h"

// The visual layer's placement and shape questions that go by name: putting
// a visual in front of another, marking a copy as new content, a visual's
// own matrix and angle, and turning a path's points.
namespace kyv::SDF {
class Obj;
}

namespace kyv::Qestra {

struct XQDoc;
struct XQPage;
struct XQVisual;
struct yzvChain;

// With an anchor, xqVisInsertAfter. Without one, v goes in front of ref:
// after the visual drawn just before ref (the last child, at any depth, of
// a group standing before it); a text put in front of the first character
// of a text group becomes that group's first child. Nothing without anchor
// and ref.
void xqVisInsertNear(XQPage* page, XQVisual* anchor, XQVisual* v, XQVisual* ref);
// The visual is written as new content at the next save (a copy of a read
// visual would otherwise stand for its original's element); its drawing
// number is the page's last element.
void xqVisMarkNew(XQPage* page, XQVisual* v);
// The visual's own matrix: a text's text matrix, an image's image matrix,
// a group's matrix; a path's points are held in page space, so its matrix
// is the identity. False (out untouched) for other kinds and no visual.
bool xqVisGetMatrix(const XQVisual* v, XQMatrix* out);
// The visual's angle in degrees: of its matrix for a text; for a path,
// that of a single straight line (0 within 0.01 of a quarter turn); of its
// quad otherwise. Below 0.001 in size, 0.
float xqVisRotation(const XQVisual* v);
// Turns every point of the path by degrees about (cx, cy), counter-clockwise
// as the page's y goes up; its box and quad follow. Nothing for another
// kind.
void xqPathRotate(XQVisual* path, float degrees, float cx, float cy);
// The path's box and quad, aware of its angle: a path at an angle gets the
// box of its points turned upright, turned back, as its quad, and that
// quad's bounds as its box. The quad is also written to quad when given.
void xqPathComputeBounds(XQPoint quad[4], XQVisual* path);

// A Text record from the pool whose fill and stroke colours are both the
// document's shared record of a cleared colour; null when the pool has
// reported.
XQVisual* xqVisCreateText(XQDoc* doc, yzvChain* pool, uint32_t mcProps);
// A path of the points: a move to the first, a line to each further one,
// a closing line back to the first when close is set; painted by the
// operation (fill 5, stroke 1, ...) in the colours and width of a fresh
// graphics state (black, 1). Unless detached it is appended to the page
// after its last visual and written as new content at the next save.
// Null with 10 ("coordinate array missing for buildPolyPath") for no
// points, 24 for a point that is not finite or a painting code out of
// range, or when the pool has reported.
XQVisual* xqPathCreatePolygon(XQPage* page, int detached, const XQPoint* points, int count, int paintOp, int close);

// The visual's private dictionary by key (no "Parent" followed): the
// value, or null; an integer (0, or the default, when the dictionary, the
// key or an integer is missing); a number as a float. Each read leaves no
// error pending.
SDF::Obj* xqVisDictGet(const XQVisual* v, const char* key);
int32_t xqVisDictGetIntOr0(const XQVisual* v, const char* key);
int32_t xqVisDictGetInt(const XQVisual* v, const char* key, int32_t fallback);
float xqVisDictGetFloat(const XQVisual* v, const char* key, float fallback);
// Sets the key of the visual's private dictionary: a visual without one
// gets its own (with "Parent" false); a value equal to the one held
// changes nothing; a dictionary without "Parent" is a shared base (a
// style), so the visual first takes a dictionary derived from it, and the
// base stays as it was. 0 and nothing for a missing document, visual, key
// or value; 4 when no dictionary can be made.
int xqVisDictSet(XQDoc* doc, XQVisual* v, const char* key, SDF::Obj* value);
int xqVisDictSetInt(XQDoc* doc, XQVisual* v, const char* key, int32_t value);
int xqVisDictSetFloat(XQDoc* doc, XQVisual* v, const char* key, float value);

// The callback table of xqPathEnum: each entry may be null (go on); every
// one but end answers 0 to stop the walk. The engine's paths hold moves,
// lines, curves and closes; the other entries are there for callers that
// share one table with other path sources.
struct XQPathEnumProcs {
  int (*move)(XQPoint p, void* data);
  int (*line)(XQPoint p, void* data);
  int (*curve)(XQPoint c1, XQPoint c2, XQPoint end, void* data);
  int (*curve13)(XQPoint a, XQPoint b, void* data);
  int (*curve12)(XQPoint a, XQPoint b, void* data);
  int (*rect)(XQPoint corner, XQPoint opposite, void* data);
  int (*circle)(float cx, float cy, float r, void* data);
  int (*seg24)(XQPoint a, XQPoint b, void* data);
  int (*close)(void* data);
  void (*end)(void* data);
};
// Calls the table for each segment of the path in order: a move with
// nothing after it is passed over; past 100,000 segments the walk ends as
// if the path had. end is called unless a callback stopped the walk (or
// threw). 0 when the walk ran to its end, 31 ("Cancel") when stopped.
int xqPathEnum(const XQVisual* path, const XQPathEnumProcs* procs, void* data);

// The other paths of the page that join this one, found in passes until
// one takes nothing: a path is taken when its quad meets the region (the
// start's quad and each taken one's, grown by 5 in their own frames), one
// of its points lies within 1 (in x and y) of a point found so far, it
// fills and strokes as the start does, in the same colours, and its
// thickness (its quad's short side in the quad's own frame, so that a
// rule running up the page joins one running across) is within 1 of the
// start's. A
// malloc'd array in the order taken (free()), or null with *count 0.
// The work done (quad tests and point comparisons) is given in *work when
// asked.
XQVisual** xqPathFindConnected(XQPage* page, XQVisual* path, int* count, long long* work = nullptr);

// Queries over a chain and a rectangle: a visual meets it through its
// clips (a group through its children; a Shade group's chain by its first
// alone); the box left by the visual's clips lies inside it; the first
// paintable visual, walking back in drawing order from start to stop, that
// is not text, a clip, a group or an unpainted path and whose box meets it.
bool xqVisChainIntersectsRect(const XQVisual* first, const XQRect* rect);
bool xqVisVisibleBBoxInside(const XQVisual* v, const XQRect& rect);
XQVisual* xqVisFindUnderRect(const XQRect& rect, const XQVisual* stop, XQVisual* start);
// An image whose XObject has a mask: an "SMask", or a "Mask" (colour-key
// array or stencil).
bool xqVisImageHasMask(const XQVisual* v);

}  // namespace kyv::Qestra

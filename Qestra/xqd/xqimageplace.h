#pragma once
#include <cstdint>
#include <string>

#include "Qestra/xqd/xqd.h"

// Image files placed onto engine pages: a new image object made from a
// raster file (PNG, JPEG, TIFF and the other formats the image import
// reads), fitted into a rectangle, into the page, or into the frame of an
// image it replaces.
namespace kyv::Qestra {

struct XQDoc;
struct XQPage;
struct XQVisual;

enum XQImageFit : uint8_t {
  kXQFitNone = 0,     // scale 1
  kXQFitFill = 1,     // uniform, the larger factor; the overflow is centred
  kXQFitInside = 2,   // uniform, the smaller factor; the free axis aligned
  kXQFitStretch = 3,  // each axis on its own
};

// A placement job, owned by the caller.
struct XQImagePlacement {
  XQDoc* doc = nullptr;
  int32_t page = 0;             // 0-based
  XQVisual* target = nullptr;   // the image to replace, or null for a new one
  std::string file;             // made absolute before use
  int32_t rectGiven = 0;        // rect is used for new images
  XQRect rect{};
  const XQRect* area = nullptr;   // limits a placement into the page
  XQRect* redrawOut = nullptr;    // receives the area to redraw
  XQVisual* placed = nullptr;
  uint8_t fitMode = kXQFitNone;
  uint8_t alignV = 0;           // 'B', 'T', else centred
  uint8_t alignH = 0;           // 'L', 'R', else centred
  uint8_t keepOld = 0;          // the old image stays, the new one follows it
  uint8_t keepNewAttributes = 0;  // when 0 the old image's hidden and ignored flags carry over
  int32_t useOwnBox = 0;        // the old image's box is the frame, never its clip's
  int32_t useNaturalSize = 0;   // one point a pixel
  int32_t noInsert = 0;         // made, but not linked into the page
  int (*progress)(void* arg) = nullptr;  // non-zero stops a document placement
  void* progressArg = nullptr;
  uint32_t oid = 0;             // the caller's; not used here
  int32_t cutShort = 0;         // out: the file ended before its last rows, which show blank or damaged
};

// Largest image file read, so that a hostile path cannot fill the memory.
constexpr uint64_t kXQMaxImageFileBytes = uint64_t(256) << 20;

// Places the job's file on its page: 0 or the code reported (5 for a file
// that cannot be read, 24 for one that is no image the import knows).
int xqPlaceImageFile(XQImagePlacement* job);
// The new image's matrix, quad and box from its pixel size and the job,
// then its place on the page (linked new, or swapped for the target).
int xqComputeImagePlacement(XQImagePlacement* job, XQVisual* image);
// Puts fresh in old's place, fitted to old's frame; redraw (may be null)
// receives both boxes grown by 4 points. 0 or the code reported.
int xqReplaceImageObject(XQPage* page, XQVisual* old, XQVisual* fresh, XQRect* redraw, XQImagePlacement* job);

// Records the path in the document's list of placed image files.
void xqDocAddImagePath(XQDoc* doc, const char* path);
// 1 when the file opens as a PDF document, else 0 (the error record cleared).
int xqDocOpensAsDocument(const char* path);
// Placing a document page as an image does nothing and succeeds.
int xqDocPlaceDocument(XQImagePlacement* job);
// A new image object from the job's raster file, placed through
// xqComputeImagePlacement.
int xqDocPlaceRasterImage(XQImagePlacement* job);

}  // namespace kyv::Qestra

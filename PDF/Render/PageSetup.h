#pragma once
// Page preparation for the rasteriser: what a page's boxes and objects
// decide before its content is drawn.
#include <functional>

#include "Common/Matrix2D.h"
#include "Common/Rect.h"
#include "Common/Types.h"

namespace kyv {
namespace PDF {
class Page;
namespace Render {
class Surface;

// What page preparation decided for one page.
struct PageSetup {
  kyv::PDF::Rect page_area;  // the page box, or its intersection with the clip; normalised
  bool overprint = false;    // overprint is simulated on this page
  Int32 mode = 0;            // 0 straight into the output, 2 through a blending buffer
};

// Page preparation: the page area and the overprint decision (mode 0 off,
// 1 on, 2 only for PDF/X documents, told by the Info dictionary's
// GTS_PDFXConformance or GTS_PDFXVersion). False when there is nothing to
// draw (a clip that misses the page box).
bool RastBegin(const Page& page, Int32 page_box, const kyv::PDF::Rect* clip, Int32 overprint_mode,
               bool demultiply, PageSetup& setup);

// Whether some paint of the page may overprint (a graphics state with /OP
// or /op true in its resources or those of what it uses); undecidable
// resources count as yes.
bool PageMayOverprint(const Page& page);

// What draws a page's contents onto a surface in place of the content
// reader, given to a PDFDraw by tests that paint stand-in content.
using PageContentDrawer = std::function<void(const Page& page, Surface& surface,
                                             const Common::Matrix2D& device_mtx,
                                             const PageSetup& setup)>;

// What a caller paints over a finished page (content and annotations) on
// the same surface, through the page's device matrix: marks of its own
// that belong to no content, such as an editor's marks for spaces.
using PageOverlayDrawer = std::function<void(Surface& surface, const Common::Matrix2D& device_mtx)>;

}  // namespace Render
}  // namespace PDF
}  // namespace kyv

#pragma once
// The annotation pass of a page: after the content, each annotation of the
// page's /Annots is drawn from its normal appearance (for its appearance
// state), placed from the form's BBox and Matrix onto its rectangle.
// Flags decide what shows on screen and in print; an annotation without an
// appearance gets one generated for drawing only. A broken annotation is
// reported and skipped; the page and the other annotations still draw.
#include <functional>
#include <memory>
#include <string>

#include "Common/Matrix2D.h"
#include "Common/Rect.h"
#include "Common/Types.h"

namespace kyv {
namespace SDF {
class Obj;
class SDFDoc;
}
namespace PDF {
class Annot;
class Page;
class StandardFaceShare;
namespace OCG {
class VisibilityContext;
}
namespace Render {
class Surface;
struct PageSetup;

class AnnotRenderer {
public:
  // Device pixels per point of fixed-size (no-zoom) annotations and notes.
  static constexpr double kScreenScale = 4.0 / 3.0;
  // Annotation lists longer than this are cut: a page with millions of
  // entries is hostile, not a page.
  static constexpr Int32 kMaxAnnots = 100000;

  AnnotRenderer(Surface& surface, const Common::Matrix2D& device_mtx,
                void (*report)(const char* text, void* data), void* report_data);
  ~AnnotRenderer();

  void SetPrintMode(bool on) { m_print_mode = on; }
  void SetImageSmoothing(bool on) { m_smooth = on; }
  // Annotations the pass leaves out (a viewer draws them itself while they
  // are edited); null for none.
  void SetSkip(std::function<bool(SDF::Obj* annot)> skip) { m_skip = std::move(skip); }

  // Draws the annotations of `page` in array order, each entry once.
  void RenderAnnotsImpl(const Page& page, const PageSetup& setup);
  // Draws `appearance` (a form) placed on `rect`, clipped to `clip` (page
  // space). False when nothing was drawn (empty box or clip).
  bool RastFormAp(const Annot& annot, const Rect& rect, SDF::Obj* appearance, const Rect& clip);

private:
  void DrawOne(SDF::Obj* obj, const Rect& page_area);
  // Maps `box` (after `matrix`) onto `rect` as the annotation's flags say,
  // clips the surface and gives the form-to-device matrix; false when
  // nothing would show.
  bool Place(const Annot& annot, const Rect& rect, const Rect& box, const Common::Matrix2D& matrix,
             const Rect& clip, Common::Matrix2D& ctm);
  void Report(const std::string& text);

  Surface& m_surface;
  Common::Matrix2D m_device_mtx;
  void (*m_report)(const char*, void*);
  void* m_report_data;
  bool m_print_mode = false;
  bool m_smooth = true;
  std::function<bool(SDF::Obj*)> m_skip;
  Int32 m_index = 0;
  SDF::SDFDoc* m_doc = nullptr;  // of the page being drawn  // of the annotation being drawn, for reports
  // The document's default optional-content states, when it has any.
  std::unique_ptr<OCG::VisibilityContext> m_oc;
  // The pass's standard faces for the scratch documents appearances are
  // drawn from; null outside a pass.
  StandardFaceShare* mp_faces = nullptr;
};

}  // namespace Render
}  // namespace PDF
}  // namespace kyv

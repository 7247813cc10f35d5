#include "PDF/Render/AnnotRenderer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <set>
#include <utility>

#include "Common/Exception.h"
#include "Filters/Filter.h"
#include "PDF/Annot.h"
#include "PDF/FieldRefresh.h"
#include "PDF/Font/FontImpl.h"
#include "PDF/OCG/VisibilityContext.h"
#include "PDF/PDFDoc.h"
#include "PDF/Page.h"
#include "PDF/Render/PageRenderer.h"
#include "PDF/Render/PageSetup.h"
#include "PDF/Render/Rasterizer.h"
#include "SDF/CoreTables.h"
#include "SDF/Name.h"
#include "SDF/NameEnumTable.h"
#include "SDF/Obj.h"
#include "SDF/Indirect.h"
#include "SDF/SDFDoc.h"

namespace kyv {
namespace PDF {
namespace Render {

namespace {

// Coordinates beyond this are not a page's: they come from damaged or
// hostile files and would only overflow the rasteriser.
constexpr double kMaxCoord = 1e7;

bool Present(const SDF::Obj* o) { return o && !(o->IsIndirect() && o->IsFree()); }

bool Finite(const Common::Matrix2D& m) {
  const double v[6] = {m.a, m.b, m.c, m.d, m.h, m.v};
  for (double x : v)
    if (!std::isfinite(x) || std::fabs(x) > 1e9) return false;
  return true;
}

bool SaneRect(const Rect& r) {
  const double v[4] = {r.x1, r.y1, r.x2, r.y2};
  for (double x : v)
    if (!std::isfinite(x) || std::fabs(x) > kMaxCoord) return false;
  return true;
}

Rect ReadBox(SDF::Obj* arr, bool& ok) {
  ok = false;
  if (!Present(arr) || !arr->IsArray() || arr->Size() < 4) return Rect();
  double v[4];
  for (int i = 0; i < 4; ++i) {
    SDF::Obj* e = arr->GetAt(i);
    if (!Present(e) || !e->IsNumber()) return Rect();
    v[i] = e->GetNumber();
  }
  ok = true;
  Rect r(v[0], v[1], v[2], v[3]);
  r.Normalize();
  return r;
}

Common::Matrix2D ReadMatrix(SDF::Obj* arr) {
  if (!Present(arr) || !arr->IsArray() || arr->Size() < 6) return Common::Matrix2D();
  double v[6];
  for (int i = 0; i < 6; ++i) {
    SDF::Obj* e = arr->GetAt(i);
    if (!Present(e) || !e->IsNumber()) return Common::Matrix2D();
    v[i] = e->GetNumber();
  }
  return Common::Matrix2D(v[0], v[1], v[2], v[3], v[4], v[5]);
}

double Sign(double v) { return v > 0 ? 1 : v < 0 ? -1 : 0; }

}  // namespace

AnnotRenderer::AnnotRenderer(Surface& surface, const Common::Matrix2D& device_mtx,
                             void (*report)(const char*, void*), void* report_data)
    : m_surface(surface), m_device_mtx(device_mtx), m_report(report), m_report_data(report_data) {}

AnnotRenderer::~AnnotRenderer() = default;

void AnnotRenderer::Report(const std::string& text) {
  if (m_report) m_report(text.c_str(), m_report_data);
}

void AnnotRenderer::RenderAnnotsImpl(const Page& page, const PageSetup& setup) {
  SDF::Obj* annots = page.GetAnnots();
  if (!Present(annots) || !annots->IsArray()) return;
  Rect page_area = setup.page_area;
  page_area.Normalize();
  m_oc.reset();
  m_doc = page.GetSDFObj()->GetDoc();
  try {
    SDF::SDFDoc* doc = m_doc;
    if (doc && IMPL_KYV_PDFDocHasOptionalContent(doc))
      m_oc = std::make_unique<OCG::VisibilityContext>(IMPL_KYV_PDFDocGetOCConfigDict(doc));
  } catch (const Common::Exception&) {
    // Unreadable optional content: annotations are drawn as without it.
    m_oc.reset();
  }
  const Int32 count = std::min(annots->Size(), kMaxAnnots);
  // An array may hold one annotation twice (or reach the same dictionary
  // through two references): each is drawn once.
  std::set<std::pair<UInt32, const SDF::Obj*>> seen;
  // The fields of a page mostly share a few fonts: each is read once, and
  // each standard program the appearances are drawn with is opened once.
  FieldFontScope field_fonts(m_doc);
  StandardFaceShare faces;
  struct Lend {
    StandardFaceShare*& slot;
    ~Lend() { slot = nullptr; }
  } lend{mp_faces};
  mp_faces = &faces;
  for (Int32 i = 0; i < count; ++i) {
    SDF::Obj* entry = annots->GetAt(i);
    if (!Present(entry)) continue;
    const auto key = entry->IsIndirect() ? std::make_pair(entry->GetObjNum(), nullptr)
                                         : std::make_pair(UInt32(0), entry);
    if (!seen.insert({key.first, static_cast<const SDF::Obj*>(key.second)}).second) continue;
    try {
      m_index = i;
      DrawOne(entry, page_area);
    } catch (const Common::Exception& e) {
      Report(std::string("Annotation ") + std::to_string(i) + " not drawn: " + e.GetMessage() +
             "\n");
    }
  }
  m_surface.SetClip(Rect(0, 0, m_surface.Width(), m_surface.Height()));
}

void AnnotRenderer::DrawOne(SDF::Obj* obj, const Rect& page_area) {
  if (!obj->IsDict() || obj->FindObj("removed")) return;
  if (m_skip && m_skip(obj)) return;
  Annot annot(obj);
  const Annot::Type type = annot.GetType();
  if (type == Annot::e_Text && Present(obj->FindObj("IRT"))) return;
  if (annot.GetFlag(Annot::e_hidden)) return;
  if (m_print_mode ? !annot.GetFlag(Annot::e_print) : annot.GetFlag(Annot::e_no_view)) return;
  if (m_oc) {
    // A group the configuration does not know leaves the annotation visible.
    bool visible = true;
    if (SDF::Obj* oc = annot.GetOptionalContent())
      if (m_oc->LookupState(oc, visible) && !visible) return;
  }

  Rect rect = annot.GetRect();
  if (!SaneRect(rect)) KYV_THROW("rect", "Bad annotation rectangle");
  Rect visible;
  if (!visible.IntersectRect(rect, page_area)) return;

  SDF::Obj* ap = annot.GetAppearance(Annot::e_normal);
  std::unique_ptr<PDFDoc> scratch;
  // Declared after the scratch document: it goes first.
  std::optional<StandardFaceShare::Loan> loan;
  if (!Present(ap) || !ap->IsStream()) {
    // An appearance that is named but cannot be drawn is a damaged file,
    // unlike a state without a picture (an unchecked box).
    SDF::Obj* ap_dict = obj->FindObj("AP");
    if (Present(ap_dict) && ap_dict->IsDict()) {
      // Looked up by hand: a reference to nothing reads as an absent key.
      bool named = false;
      for (auto it = ap_dict->DictBegin(); it != ap_dict->DictEnd(); ++it)
        if (it->first->GetName() && !std::strcmp(it->first->GetName(), "N")) named = true;
      SDF::Obj* normal = ap_dict->FindObj("N");
      if (named && (!normal || !(normal->IsStream() || normal->IsDict()) || ap))
        Report("Annotation " + std::to_string(m_index) +
               ": its appearance stream is missing or not a stream\n");
    }
    if (type == Annot::e_Popup || annot.GetFlag(Annot::e_invisible)) return;
    // The appearance of the active state is generated into a scratch
    // document, so that the document being drawn is never changed; the
    // rectangle the generator meant comes back as the stream's /AnnotBBox.
    scratch = std::make_unique<PDFDoc>();
    if (mp_faces) loan.emplace(*mp_faces, scratch->GetSDFDoc());
    SDF::Obj* target = scratch->GetSDFDoc()->CreateIndirectStream("", 0);
    annot.RefreshAppearance(true, target);
    if (target->GetRawStreamLength() == 0) return;
    ap = target;
    bool has_box = false;
    const Rect placed = ReadBox(target->FindObj("AnnotBBox"), has_box);
    if (has_box) rect = placed;
    if (!SaneRect(rect) || !visible.IntersectRect(rect, page_area)) return;
  }
  const bool fixed = annot.GetFlag(Annot::e_no_zoom) || annot.GetFlag(Annot::e_no_rotate) ||
                     type == Annot::e_Text;
  RastFormAp(annot, rect, ap, fixed ? page_area : visible);
}

bool AnnotRenderer::RastFormAp(const Annot& annot, const Rect& rect, SDF::Obj* appearance,
                               const Rect& clip) {
  bool has_box;
  Rect box = ReadBox(appearance->FindObj("BBox"), has_box);
  if (!has_box) box = rect;
  if (!SaneRect(box)) KYV_THROW("bbox", "Bad appearance bounding box");
  const Common::Matrix2D matrix = ReadMatrix(appearance->FindObj("Matrix"));
  if (!Finite(matrix)) KYV_THROW("matrix", "Bad appearance matrix");
  Common::Matrix2D ctm;
  if (!Place(annot, rect, box, matrix, clip, ctm)) return false;
  PageRenderer renderer(m_surface, ctm, m_report, m_report_data);
  renderer.SetImageSmoothing(m_smooth);
  if (m_oc)
    while (!m_oc->GetStack().empty()) m_oc->PopOC();
  renderer.DrawForm(appearance, m_oc.get());
  return true;
}

bool AnnotRenderer::Place(const Annot& annot, const Rect& rect, const Rect& box,
                          const Common::Matrix2D& matrix, const Rect& clip,
                          Common::Matrix2D& ctm) {
  const Rect tbox = box.GetTransformedBBox(matrix);
  const double w = tbox.Width(), h = tbox.Height();
  if (!(w > 0) || !(h > 0)) {
    Report("Annotation " + std::to_string(m_index) +
           ": its appearance has an empty box or a singular matrix\n");
    return false;
  }

  // A: the transformed box onto the rectangle, applied after the form's
  // own Matrix.
  Common::Matrix2D a(rect.Width() / w, 0, 0, rect.Height() / h, rect.x1, rect.y1);
  a.Translate(-std::min(tbox.x1, tbox.x2), -std::min(tbox.y1, tbox.y2));
  const Common::Matrix2D f = a * matrix;

  const Annot::Type type = annot.GetType();
  const bool no_zoom = annot.GetFlag(Annot::e_no_zoom);
  const bool no_rotate = annot.GetFlag(Annot::e_no_rotate);
  Common::Matrix2D placed = m_device_mtx * a;  // form space after Matrix, to device
  Rect device_clip = clip.GetTransformedBBox(m_device_mtx);
  if (no_zoom || no_rotate || type == Annot::e_Text) {
    // The anchor (top-left of the box unless the annotation says otherwise)
    // keeps its place on the page; the size is fixed in device pixels.
    double ax = 0, ay = 1;
    double dx = box.x1 + box.Width() * ax, dy = box.y1 + box.Height() * ay;
    (m_device_mtx * f).TransformPoint(dx, dy);

    double sx = rect.Width(), sy = rect.Height();
    if (type == Annot::e_Text) {
      SDF::Obj* name = annot.GetSDFObj()->FindObj("Name");
      const Int32 icon = Present(name) && name->IsName()
                             ? SDF::CoreTables::TextIcons().GetValue(name->GetName())
                             : 6;
      const bool own_size = Present(annot.GetSDFObj()->FindObj("Popup")) || (no_zoom && no_rotate);
      if (icon == 0 || !own_size) sx = sy = 20;
    }
    const Common::Matrix2D s(sx / w * kScreenScale, 0, 0, -kScreenScale * sy / h, 0, 0);
    // The device matrix split into its scale (sa, sd) and a rotation.
    const Common::Matrix2D& d = m_device_mtx;
    const double sa = std::hypot(d.a, d.b);
    const double sd = Sign(d.Determinant()) * std::hypot(d.c, d.d);
    Common::Matrix2D p;
    if ((no_zoom && no_rotate) || type == Annot::e_Text) {
      p = s;
      if (std::fabs(sa) < 1 && std::fabs(sd) < 1) {
        p.a *= std::fabs(sa);
        p.d *= std::fabs(sd);
      }
    } else if (no_rotate) {
      p = Common::Matrix2D(sx / w * std::fabs(sa), 0, 0, -std::fabs(sd) * sy / h, 0, 0);
    } else {
      const Common::Matrix2D r = sa != 0 && sd != 0
                                     ? Common::Matrix2D(d.a / sa, d.b / sa, d.c / sd, d.d / sd, 0, 0)
                                     : Common::Matrix2D();
      const double sgx = Sign(s.a * sa), sgy = Sign(s.d * sd);
      const Common::Matrix2D sigma =
          sgx != 0 && sgy != 0 ? Common::Matrix2D(sgx, 0, 0, sgy, 0, 0) : Common::Matrix2D();
      p = r * sigma * s;
    }
    // p maps the transformed box (origin at its corner) to device pixels.
    p.Translate(-std::min(tbox.x1, tbox.x2), -std::min(tbox.y1, tbox.y2));
    double px = box.x1 + box.Width() * ax, py = box.y1 + box.Height() * ay;
    matrix.TransformPoint(px, py);
    p.TransformPoint(px, py);
    p.Offset(dx - px, dy - py);
    placed = p;
  }
  if (!Finite(placed)) KYV_THROW("matrix", "Bad appearance matrix");
  Rect drawn = box.GetTransformedBBox(placed * matrix);
  Rect final_clip;
  if (!final_clip.IntersectRect(device_clip, drawn)) return false;
  m_surface.SetClip(final_clip);
  ctm = placed * matrix;
  return true;
}

}  // namespace Render
}  // namespace PDF
}  // namespace kyv

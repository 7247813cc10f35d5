// The paint state of each element, and soft masks: the mask's group is
// drawn by a nested renderer into a buffer over the group's box, and its
// luminosity or alpha becomes one byte per device pixel.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "Common/ColorPoint.h"
#include "Common/Exception.h"
#include "PDF/ColorSpace.h"
#include "PDF/Element.h"
#include "PDF/ElementBBox.h"
#include "PDF/ElementReaderImpl.h"
#include "PDF/Function/Function.h"
#include "PDF/GState.h"
#include "PDF/Render/Offscreen.h"
#include "PDF/Render/PageRenderer.h"
#include "SDF/Obj.h"

namespace kyv {
namespace PDF {
namespace Render {

namespace {

Common::Matrix2D ReadMatrix(SDF::Obj* obj) {
  if (!SDF::Obj::IsArray(obj) || obj->Size() != 6) return Common::Matrix2D();
  double v[6];
  for (int i = 0; i < 6; ++i) {
    SDF::Obj* n = obj->GetAt(i);
    if (!SDF::Obj::IsNumber(n)) return Common::Matrix2D();
    v[i] = n->GetNumber();
  }
  return Common::Matrix2D(v[0], v[1], v[2], v[3], v[4], v[5]);
}

bool ReadRect(SDF::Obj* obj, Rect& out) {
  if (!SDF::Obj::IsArray(obj) || obj->Size() != 4) return false;
  double v[4];
  for (int i = 0; i < 4; ++i) {
    SDF::Obj* n = obj->GetAt(i);
    if (!SDF::Obj::IsNumber(n)) return false;
    v[i] = n->GetNumber();
    if (!std::isfinite(v[i])) return false;
  }
  out = Rect(v[0], v[1], v[2], v[3]);
  out.Normalize();
  return true;
}

// The transfer function as a table; a function that does not take one
// number to one number is ignored.
void TransferTable(SDF::Obj* tr, UChar table[256]) {
  for (int i = 0; i < 256; ++i) table[i] = static_cast<UChar>(i);
  if (!tr || SDF::Obj::IsName(tr)) return;
  try {
    Function f(tr);
    if (f.GetInputCardinality() != 1 || f.GetOutputCardinality() != 1) return;
    for (int i = 0; i < 256; ++i) {
      const double in = i / 255.0;
      double out = 0;
      f.Eval(&in, &out);
      table[i] = AlphaByte(out);
    }
  } catch (const Common::Exception&) {
  }
}

}  // namespace

void PageRenderer::UseAlpha(const GState& gs, bool fill) {
  m_paint.alpha = AlphaByte(fill ? gs.GetFillOpacity() : gs.GetStrokeOpacity());
}

void PageRenderer::PreparePaint(ElementReaderImpl& reader, const Element& element) {
  const GState* gs = element.GetGState();
  m_paint.alpha = 255;
  m_paint.blend = kBlendNormal;
  m_paint.mask = nullptr;
  if (!gs) return;
  m_paint.alpha = AlphaByte(gs->GetFillOpacity());
  const Int32 mode = gs->GetBlendMode();
  m_paint.blend = mode >= 0 && mode <= kBlendLastMode ? mode : kBlendNormal;
  if (!gs->GetSoftMask()) return;
  if (!m_mask_valid || m_mask_obj != gs->GetSoftMask() || !(m_mask_ctm == gs->GetSoftMaskTransform()))
    BuildSoftMask(reader, *gs);
  m_paint.mask = &m_mask;
}

void PageRenderer::BuildSoftMask(ElementReaderImpl& reader, const GState& gs) {
  SDF::Obj* smask = gs.GetSoftMask();
  m_mask_obj = smask;
  m_mask_ctm = gs.GetSoftMaskTransform();
  m_mask_valid = true;
  m_mask.data.clear();
  m_mask.width = m_mask.height = 0;
  // A mask that cannot be drawn hides nothing.
  m_mask.outside = 255;
  SDF::Obj* group = smask->FindObj("G");
  if (!SDF::Obj::IsStream(group)) return;
  SDF::Obj* subtype = smask->FindObj("S");
  const bool alpha = SDF::Obj::IsName(subtype) && std::strcmp(subtype->GetName(), "Alpha") == 0;
  UChar table[256];
  TransferTable(smask->FindObj("TR"), table);

  // A luminosity mask's group starts from its backdrop colour (black when
  // none is given); beyond the group's box the mask is that colour's
  // luminosity.
  double backdrop[3] = {0, 0, 0};
  SDF::Obj* bc = smask->FindObj("BC");
  SDF::Obj* group_dict = group->FindObj("Group");
  SDF::Obj* cs_obj = SDF::Obj::IsDict(group_dict) ? group_dict->FindObj("CS") : nullptr;
  if (!alpha && SDF::Obj::IsArray(bc) && bc->Size() > 0 && cs_obj) {
    try {
      ColorSpace cs(cs_obj);
      const int n = cs.GetComponentNum();
      if (n > 0 && n <= bc->Size() && n <= 32) {
        ColorPoint in;
        in.SetNumComps(n);
        for (int i = 0; i < n; ++i) in.Set(i, bc->GetAt(i)->GetNumber());
        ColorPoint rgb;
        cs.Convert2RGB(in, rgb);
        for (int i = 0; i < 3; ++i) backdrop[i] = std::clamp(rgb.Get(i), 0.0, 1.0);
      }
    } catch (const Common::Exception&) {
    }
  }
  const UChar bg[4] = {AlphaByte(backdrop[2]), AlphaByte(backdrop[1]), AlphaByte(backdrop[0]), 255};
  auto luminosity = [](unsigned b, unsigned g, unsigned r) {
    return static_cast<UChar>((77 * r + 151 * g + 28 * b + 128) >> 8);
  };
  m_mask.outside = alpha ? table[0] : table[luminosity(bg[0], bg[1], bg[2])];

  // The mask covers the group's box on this surface.
  Rect area(0, 0, m_surface.Width(), m_surface.Height());
  Rect bbox;
  if (ReadRect(group->FindObj("BBox"), bbox))
    area = TransformRect(m_device_mtx * m_mask_ctm * ReadMatrix(group->FindObj("Matrix")), bbox);
  Int64 box[4];
  if (!DeviceBounds(area, m_surface, box)) return;
  const UInt32 w = static_cast<UInt32>(box[2] - box[0]), h = static_cast<UInt32>(box[3] - box[1]);
  const UInt64 bytes = UInt64(w) * h * 4;
  if (!ReserveOffscreen(*m_offscreen_bytes, bytes)) {
    Report("Soft mask not applied: too large");
    m_mask.outside = 255;
    return;
  }
  OffscreenHold hold{*m_offscreen_bytes, bytes};
  std::vector<UChar> pixels(static_cast<size_t>(bytes), 0);
  if (!alpha)
    for (size_t i = 0; i < pixels.size(); i += 4) std::memcpy(&pixels[i], bg, 4);
  Surface surface(pixels.data(), w, h, Int64(w) * 4, SurfaceKind::kBGRA);
  std::unique_ptr<PageRenderer> nested = Nested(surface, box[0], box[1]);
  try {
    reader.SoftMaskBegin(false);
  } catch (const Common::Exception& e) {
    Report("Soft mask not applied: " + std::string(e.GetMessage()));
    m_mask.outside = 255;
    return;
  }
  try {
    nested->DrawLevel(reader);
  } catch (...) {
    reader.End();
    throw;
  }
  reader.End();
  TakeSkipped(*nested);

  m_mask.x0 = box[0];
  m_mask.y0 = box[1];
  m_mask.width = w;
  m_mask.height = h;
  m_mask.data.resize(size_t(w) * h);
  for (size_t i = 0, n = m_mask.data.size(); i < n; ++i) {
    const UChar* p = &pixels[i * 4];
    m_mask.data[i] = table[alpha ? p[3] : luminosity(p[0], p[1], p[2])];
  }
}

}  // namespace Render
}  // namespace PDF
}  // namespace kyv

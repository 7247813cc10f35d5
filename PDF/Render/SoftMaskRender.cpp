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
#include "PDF/IElementReader.h"
#include "PDF/Function/Function.h"
#include "PDF/GState.h"
#include "PDF/ObjGeometry.h"
#include "PDF/Render/Offscreen.h"
#include "PDF/Render/PageRenderer.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"

namespace kyv {
namespace PDF {
namespace Render {

namespace {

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

void PageRenderer::PreparePaint(IElementReader& reader, const Element& element) {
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

namespace {
thread_local UInt64 t_masks_drawn = 0;
}  // namespace

UInt64 PageRenderer::SoftMasksDrawnForTesting() { return t_masks_drawn; }

void PageRenderer::BuildSoftMask(IElementReader& reader, const GState& gs) {
  SDF::Obj* smask = gs.GetSoftMask();
  m_mask_obj = smask;
  m_mask_ctm = gs.GetSoftMaskTransform();
  m_mask_valid = true;
  const Int64 width = m_surface.Width(), height = m_surface.Height();
  MaskShelf* shelf = m_mask_shelf.get();
  if (shelf) {
    for (const MaskShelf::Entry& e : shelf->entries) {
      if (e.obj == smask && e.mask_ctm == m_mask_ctm && e.device == m_device_mtx && e.width == width &&
          e.height == height) {
        m_mask = e.mask;
        return;
      }
    }
  }
  const UInt64 reports = ReportsMade();
  const Int64 errors = reader.GetErrorCount();
  const size_t skipped = m_skipped.size();
  ++t_masks_drawn;
  DrawSoftMask(reader, smask);
  if (!shelf || ReportsMade() != reports || reader.GetErrorCount() != errors ||
      m_skipped.size() != skipped)
    return;
  const UInt64 bytes = m_mask.data.size();
  if (bytes > MaskShelf::kMaxBytes - shelf->bytes) return;
  shelf->bytes += bytes;
  shelf->entries.push_back(MaskShelf::Entry{smask, m_mask_ctm, m_device_mtx, width, height, m_mask});
}

void PageRenderer::DrawSoftMask(IElementReader& reader, SDF::Obj* smask) {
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

  // A luminosity mask's group is drawn in RGB when its colour space is an
  // RGB one, else in CMYK (inks stay inks: black ink masks everything). It
  // starts from its backdrop colour, black (or full ink) when none is
  // given; beyond the group's box the mask is that colour's luminosity.
  SDF::Obj* bc = smask->FindObj("BC");
  SDF::Obj* group_dict = group->FindObj("Group");
  SDF::Obj* cs_obj = SDF::Obj::IsDict(group_dict) ? group_dict->FindObj("CS") : nullptr;
  ColorSpace cs;
  if (cs_obj) {
    try {
      cs = ColorSpace(cs_obj);
    } catch (const Common::Exception&) {
    }
  }
  const bool cmyk = !alpha && (cs.IsNull() || cs.GetComponentNum() != 3);
  UChar bg[4] = {0, 0, 0, 255};
  if (cmyk) bg[0] = bg[1] = bg[2] = 255;
  if (!alpha && SDF::Obj::IsArray(bc) && bc->Size() > 0 && !cs.IsNull()) {
    try {
      const int n = cs.GetComponentNum();
      if (n > 0 && n <= bc->Size() && n <= 32) {
        ColorPoint in;
        in.SetNumComps(n);
        for (int i = 0; i < n; ++i) in.Set(i, bc->GetAt(i)->GetNumber());
        ColorPoint out;
        if (cmyk) {
          cs.Convert2CMYK(in, out);
          for (int i = 0; i < 4; ++i) bg[i] = AlphaByte(out.Get(i));
        } else {
          cs.Convert2RGB(in, out);
          for (int i = 0; i < 3; ++i) bg[2 - i] = AlphaByte(out.Get(i));
        }
      }
    } catch (const Common::Exception&) {
    }
  }
  // Luminosity of a pixel: B, G, R bytes, or C, M, Y, K inks.
  auto luminosity = [cmyk](const UChar* p) {
    if (!cmyk) return static_cast<UChar>((77 * p[2] + 151 * p[1] + 28 * p[0] + 128) >> 8);
    const unsigned white = 255 - p[3];
    return static_cast<UChar>(
        (77 * Mul255(white, 255 - p[0]) + 151 * Mul255(white, 255 - p[1]) + 28 * Mul255(white, 255 - p[2]) + 128) >> 8);
  };
  m_mask.outside = alpha ? table[0] : table[luminosity(bg)];

  // The mask covers the group's box on this surface. It is kept for later
  // paints, so it does not depend on the clip of the moment.
  Rect area(0, 0, m_surface.Width(), m_surface.Height());
  Rect bbox;
  if (ReadRect(group->FindObj("BBox"), bbox))
    area = TransformRect(m_device_mtx * m_mask_ctm * MatrixFromArray(group->FindObj("Matrix")), bbox);
  Int64 box[4];
  if (!DeviceBounds(area, m_surface, box, false)) return;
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
  Surface surface(pixels.data(), w, h, Int64(w) * 4, cmyk ? SurfaceKind::kCMYK : SurfaceKind::kBGRA);
  std::unique_ptr<PageRenderer> nested = Nested(surface, box[0], box[1]);
  // A mask is drawn for its shape and luminosity: its content never
  // overprints.
  nested->m_overprint = false;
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
  UChar* out = m_mask.data.data();
  const size_t n = m_mask.data.size();
  if (alpha) {
    for (size_t i = 0; i < n; ++i) out[i] = table[pixels[i * 4 + 3]];
    return;
  }
  // A mask's group is mostly runs of one colour (its backdrop, flat
  // fills): a pixel like the one before takes its value.
  UInt32 last = 0;
  UChar value = 0;
  for (size_t i = 0; i < n; ++i) {
    const UChar* p = &pixels[i * 4];
    UInt32 v;
    std::memcpy(&v, p, 4);
    if (i == 0 || v != last) {
      last = v;
      value = table[luminosity(p)];
    }
    out[i] = value;
  }
}

}  // namespace Render
}  // namespace PDF
}  // namespace kyv

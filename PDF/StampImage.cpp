/*
 * Walks the content of an appearance stream and returns an image it draws, or null as soon as
 * something rules that out. Group begin and end elements are passed over, and any other element
 * that isn't an image ends the search. Placement is judged first, from matrices alone; the mask's
 * shape and the pixel count are checked after the reader is gone.
 */
#include "PDF/StampImage.h"

#include <cmath>

#include "Common/Matrix2D.h"
#include "Common/Rect.h"
#include "PDF/Element.h"
#include "PDF/ElementReaderImpl.h"
#include "PDF/ObjGeometry.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"

namespace kyv {
namespace PDF {

namespace {

constexpr double kTolerance = 0.006;
constexpr UInt64 kMaxStampPixels = 10000000;

// Missing, non-numeric, zero, negative and NaN values all give 0; the negated comparison is what
// catches NaN. Clamping to 4294967295 keeps the product of two dimensions within UInt64.
Int64 Dimension(SDF::Obj* image, const char* key) {
  SDF::Obj* v = SDF::Obj::IsStream(image) ? image->FindObj(key) : nullptr;
  if (!SDF::Obj::IsNumber(v)) return 0;
  const double d = v->GetNumber();
  if (!(d > 0)) return 0;
  return d >= 4294967295.0 ? 4294967295LL : static_cast<Int64>(d);
}

// An image fills the unit square, and an affine map keeps it convex, so testing four corners
// covers the whole image.
bool UnitSquareInside(const Common::Matrix2D& ctm, const Rect& box) {
  const double xs[4] = {0, 1, 0, 1}, ys[4] = {0, 0, 1, 1};
  for (int i = 0; i < 4; ++i) {
    double x = xs[i], y = ys[i];
    ctm.TransformPoint(x, y);
    if (x < box.x1 - 1e-6 || x > box.x2 + 1e-6 || y < box.y1 - 1e-6 || y > box.y2 + 1e-6) {
      return false;
    }
  }
  return true;
}

}  // namespace

SDF::Obj* FindStampImage(SDF::Obj* appearance, double rotation) {
  if (!SDF::Obj::IsStream(appearance)) return nullptr;
  Rect box(-7200, -7200, 7200, 7200);
  SDF::Obj* bbox = appearance->FindObj("BBox");
  if (SDF::Obj::IsArray(bbox) && bbox->Size() >= 4) {
    box.Set(bbox->GetAt(0)->GetNumber(), bbox->GetAt(1)->GetNumber(), bbox->GetAt(2)->GetNumber(),
            bbox->GetAt(3)->GetNumber());
    box.Normalize();
  }
  const Common::Matrix2D matrix = MatrixFromArray(appearance->FindObj("Matrix"));
  // Brings the angle into -180 to 180 degrees: 270 gives 1.25, then 0.25, hence -0.25 of a turn,
  // or -90 degrees.
  double turns = rotation / 360 + 0.5;
  turns -= std::floor(turns);
  const Common::Matrix2D undo = Common::Matrix2D::RotationMatrix((turns - 0.5) * 2 * M_PI);

  SDF::Obj* found = nullptr;
  {
    ElementReaderImpl reader;
    // The appearance Matrix enters through M below, not through the CTM.
    reader.Begin(appearance, appearance->FindObj("Resources"), nullptr, true);
    while (Element* e = reader.Next()) {
      const Int32 type = e->GetType();
      if (type == Element::e_group_begin || type == Element::e_group_end) continue;
      if (type != Element::e_image) return nullptr;
      if (found) continue;
      if (!UnitSquareInside(e->GetCTM(), box)) return nullptr;
      const Common::Matrix2D p = undo * matrix * e->GetCTM();
      if (std::fabs(p.b) < kTolerance && std::fabs(p.c) < kTolerance) found = e->GetXObject();
    }
  }
  if (!found) return nullptr;
  const Int64 width = Dimension(found, "Width"), height = Dimension(found, "Height");
  SDF::Obj* mask = found->FindObj("SMask");
  // A Mask that is an array of colour ranges is no stream and has no size to compare.
  if (!SDF::Obj::IsStream(mask)) mask = found->FindObj("Mask");
  if (SDF::Obj::IsStream(mask)) {
    const Int64 mw = Dimension(mask, "Width"), mh = Dimension(mask, "Height");
    // For a 200x100 image a 400x200 or 100x50 mask passes; 100x400 is narrower yet taller and is
    // refused.
    const bool larger = mw >= width && mh >= height;
    const bool smaller = mw <= width && mh <= height;
    if (!larger && !smaller) return nullptr;
  }
  if (static_cast<UInt64>(width) * static_cast<UInt64>(height) > kMaxStampPixels) return nullptr;
  return found;
}

}  // namespace PDF
}  // namespace kyv

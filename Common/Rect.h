#pragma once
#include "Common/Matrix2D.h"
#include "Common/Point.h"
#include "Common/SimpleIntRect.h"

namespace kyv {
namespace SDF {
class Obj;
}
namespace PDF {

// An axis-aligned rectangle given by two opposite corners (x1, y1) and
// (x2, y2). It is not kept normalised: x1 may exceed x2 and y1 may exceed y2,
// and each operation says whether it normalises or uses the corners as stored.
class Rect {
public:
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  // The PDF array the rectangle was read from (Attach), null when none. Only
  // recorded here: copies carry it, the coordinate operations leave it alone.
  SDF::Obj* mp_attached_array = nullptr;

  constexpr Rect() = default;
  constexpr Rect(double rx1, double ry1, double rx2, double ry2)
      : x1(rx1), y1(ry1), x2(rx2), y2(ry2) {}

  void Set(double rx1, double ry1, double rx2, double ry2) {
    x1 = rx1;
    y1 = ry1;
    x2 = rx2;
    y2 = ry2;
  }
  void Get(double* rx1, double* ry1, double* rx2, double* ry2) const {
    *rx1 = x1;
    *ry1 = y1;
    *rx2 = x2;
    *ry2 = y2;
  }

  // Reads x1 y1 x2 y2 from elements 0 to 3 of `array` and records the array;
  // a null element reads as 0 and is reported as a soft check. No array sets
  // the coordinates to 0 and keeps the attachment. An array of fewer than four
  // elements, or an element that is no number, throws. Defined with the PDF
  // object layer.
  void Attach(SDF::Obj* array);
  SDF::Obj* GetAttached() const noexcept { return mp_attached_array; }

  double Width() const;
  double Height() const;

  void Normalize();
  // Grows by `amount` on every side; the result is normalised.
  void Inflate(double amount) { Inflate(amount, amount); }
  void Inflate(double dx, double dy);

  // Becomes the intersection of r1 and r2 and returns true when it has an
  // area; rectangles that are apart or only touch give the zero rectangle.
  bool IntersectRect(const Rect& r1, const Rect& r2);
  // Corner-wise min/max of the stored coordinates; neither side is normalised.
  void Union(const Rect& r);

  // Boundaries included; both rectangles taken normalised.
  bool Contains(const Rect& r) const;
  bool Contains(double x, double y) const;

  // Grows to cover the point, keeping the stored orientation of each axis.
  void IncludePoint(const Point& p) { IncludePoint(p.x, p.y); }
  void IncludePoint(double x, double y);

  Point GetCenter() const { return Point((x1 + x2) * 0.5, (y1 + y2) * 0.5); }
  // Moves the first corner to p, keeping the signed extents.
  void MoveTo(const Point& p);

  // Transforms both stored corners in place, without normalising.
  void TransformCorners(const Common::Matrix2D& m);
  // The normalised bounding box of the image of all four corners; the
  // identity returns the rectangle as stored.
  Rect GetTransformedBBox(const Common::Matrix2D& m) const;

  // Normalises, then moves the low corner toward zero and the high corner
  // away from zero to whole numbers.
  void SnapToIntegers();
  // The pixel rectangle the library draws this rectangle into.
  Common::SimpleIntRect GetIntRect() const;

  // Normalised copies compared coordinate by coordinate with ApproxEqual.
  static bool ApproxEquals(const Rect& r1, const Rect& r2);
  // Normalises both rectangles in place, then compares within 0.006.
  bool IsNear(Rect& r);
};

}  // namespace PDF
}  // namespace kyv

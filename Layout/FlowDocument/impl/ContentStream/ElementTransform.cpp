#include "Layout/FlowDocument/impl/ContentStream/ElementTransform.h"

#include <cmath>
#include <utility>

#include "Layout/FlowDocument/LayoutException.h"
#include "Layout/FlowDocument/iContentHandler.h"

namespace kyv {
namespace Layout {

namespace {

Int32 RoundToInt(double v) {
  if (!(v == v)) return 0;
  v = std::nearbyint(v);
  if (v > 2147483647.0) return 2147483647;
  if (v < -2147483648.0) return -2147483647 - 1;
  return static_cast<Int32>(v);
}

Int32 Neg(Int32 v) { return static_cast<Int32>(0u - static_cast<UInt32>(v)); }
// Arithmetic on recorded values wraps like the recorded 32-bit words do,
// instead of overflowing.
Int32 Wrap(Int64 v) { return static_cast<Int32>(static_cast<UInt32>(static_cast<UInt64>(v))); }

void SwapArcCode(uStreamContent* el) {
  Int32& code = el->m_op_and_int.m_int;
  static const Int32 kSwapped[5] = {0, 2, 1, 4, 3};
  if (code >= 1 && code <= 4) code = kSwapped[code];
}

struct Pt {
  Int32* x;
  Int32* y;
};

// The points of an element that move with the content, and its end point.
UInt32 PointsOf(uStreamContent* el, Pt* pts, Int32& end_index) {
  end_index = -1;
  switch (el->m_op_and_int.m_element_type) {
    case eMoveRelative:
    case eLineRelative:
      pts[0] = {&el[1].m_i32[0], &el[1].m_i32[1]};
      end_index = 0;
      return 1;
    case eCubicRelative:
      for (int i = 0; i < 3; ++i) pts[i] = {&el[1 + i].m_i32[0], &el[1 + i].m_i32[1]};
      end_index = 2;
      return 3;
    case eQuadraticRelative:
      for (int i = 0; i < 2; ++i) pts[i] = {&el[1 + i].m_i32[0], &el[1 + i].m_i32[1]};
      end_index = 1;
      return 2;
    case eArcRelative:
      pts[0] = {&el[2].m_i32[0], &el[2].m_i32[1]};
      end_index = 0;
      return 1;
    case eBoundingBox:
    case eRectangle:
      pts[0] = {&el[1].m_i32[0], &el[1].m_i32[1]};
      return 1;
    default:
      return 0;
  }
}

bool IsGradient(Int32 kind) { return kind == eGradientFill || kind == eGradientStroke; }

// Scales one axis of a gradient box about its own centre.
void ScaleGradientAxis(Int32& pos, Int32& size, double f, bool radial) {
  if (radial) {
    pos = RoundToInt(pos * f);
    size = RoundToInt(size * f);
    return;
  }
  const Int32 w = size;
  const Int32 w2 = RoundToInt(w * f);
  pos = Wrap(static_cast<Int64>(RoundToInt((static_cast<double>(pos) + w / 2) * f)) - w2 / 2);
  size = w2;
}

void MirrorGradientAxis(Int32& pos, Int32& size, bool radial) {
  if (radial) {
    pos = Neg(pos);
    size = Neg(size);
    return;
  }
  pos = Wrap(-static_cast<Int64>(pos) - size / 2 - size / 2);
}

void ScaleAxes(uStreamContent* el, double fx, double fy, bool do_x, bool do_y) {
  const Int32 kind = el->m_op_and_int.m_element_type;
  Pt pts[3];
  Int32 end_index;
  const UInt32 n = PointsOf(el, pts, end_index);
  for (UInt32 i = 0; i < n; ++i) {
    if (do_x) *pts[i].x = RoundToInt(*pts[i].x * fx);
    if (do_y) *pts[i].y = RoundToInt(*pts[i].y * fy);
  }
  if (kind == eRectangle) {
    if (do_x) el[2].m_i32[0] = RoundToInt(el[2].m_i32[0] * fx);
    if (do_y) el[2].m_i32[1] = RoundToInt(el[2].m_i32[1] * fy);
  } else if (kind == eImage) {
    if (do_x) el[3].m_i32[0] = RoundToInt(el[3].m_i32[0] * fx);
    if (do_y) el[3].m_i32[1] = RoundToInt(el[3].m_i32[1] * fy);
  } else if (IsGradient(kind)) {
    const bool radial = el[3].m_i32[0] == eGradientRadial;
    if (do_x) ScaleGradientAxis(el[1].m_i32[0], el[2].m_i32[0], fx, radial);
    if (do_y) ScaleGradientAxis(el[1].m_i32[1], el[2].m_i32[1], fy, radial);
  }
}

void Mirror(uStreamContent* el, bool horizontal) {
  const Int32 kind = el->m_op_and_int.m_element_type;
  const int axis = horizontal ? 0 : 1;
  Pt pts[3];
  Int32 end_index;
  const UInt32 n = PointsOf(el, pts, end_index);
  for (UInt32 i = 0; i < n; ++i) {
    Int32* v = horizontal ? pts[i].x : pts[i].y;
    *v = Neg(*v);
  }
  if (kind == eArcRelative) SwapArcCode(el);
  if (kind == eRectangle) {
    // The rectangle keeps its size and starts on the mirrored far side.
    el[1].m_i32[axis] = Wrap(static_cast<Int64>(el[1].m_i32[axis]) - el[2].m_i32[axis]);
  } else if (kind == eImage) {
    el[3].m_i32[axis] = Neg(el[3].m_i32[axis]);
  } else if (IsGradient(kind)) {
    MirrorGradientAxis(el[1].m_i32[axis], el[2].m_i32[axis], el[3].m_i32[0] == eGradientRadial);
  }
}

}  // namespace

void TransformElement(uStreamContent* els, UInt32 num_els, const ElementTransformSpec& spec) {
  KYV_LAYOUT_ASSERT(num_els > 0);
  const Common::Matrix2D& m = spec.matrix;
  const double det = m.a * m.d - m.b * m.c;
  const double msx = std::sqrt(m.a * m.a + m.b * m.b);
  const double msy = std::sqrt(m.c * m.c + m.d * m.d);
  const double angle = std::atan2(m.b, m.a);
  // Absolute position of the previous end point (matrix walk), or the end
  // point of the last segment (back-to-relative walk).
  Int64 px = 0, py = 0;
  UInt32 index = 0;
  while (index < num_els) {
    uStreamContent* el = els + index;
    const UInt32 size = CheckedElementSize(el, num_els - index);
    const Int32 kind = el->m_op_and_int.m_element_type;
    switch (spec.kind) {
      case ElementTransformSpec::eMirrorHorizontal: Mirror(el, true); break;
      case ElementTransformSpec::eMirrorVertical: Mirror(el, false); break;
      case ElementTransformSpec::eScaleHorizontal: ScaleAxes(el, spec.sx, 1.0, true, false); break;
      case ElementTransformSpec::eScaleVertical: ScaleAxes(el, 1.0, spec.sy, false, true); break;
      case ElementTransformSpec::eScale: ScaleAxes(el, spec.sx, spec.sy, true, true); break;
      case ElementTransformSpec::eMatrix: {
        Pt pts[3];
        Int32 end_index;
        const UInt32 n = PointsOf(el, pts, end_index);
        Int64 ex = 0, ey = 0;
        if (end_index >= 0) {
          ex = *pts[end_index].x;
          ey = *pts[end_index].y;
        }
        for (UInt32 i = 0; i < n; ++i) {
          double x = static_cast<double>(px + *pts[i].x);
          double y = static_cast<double>(py + *pts[i].y);
          m.TransformPoint(x, y);
          *pts[i].x = RoundToInt(x - m.h);
          *pts[i].y = RoundToInt(y - m.v);
        }
        if (kind == eArcRelative) {
          el[3].m_double += angle;
          if (det < 0) SwapArcCode(el);
        } else if (kind == eRectangle) {
          el[2].m_i32[0] = RoundToInt(el[2].m_i32[0] * msx);
          el[2].m_i32[1] = RoundToInt(el[2].m_i32[1] * msy);
        } else if (kind == eImage) {
          el[3].m_i32[0] = RoundToInt(el[3].m_i32[0] * msx);
          el[3].m_i32[1] = RoundToInt(el[3].m_i32[1] * msy);
        } else if (IsGradient(kind)) {
          const bool radial = el[3].m_i32[0] == eGradientRadial;
          const Int32 w = el[2].m_i32[0], h = el[2].m_i32[1];
          double cx = static_cast<double>(px) + el[1].m_i32[0] + (radial ? 0 : w / 2);
          double cy = static_cast<double>(py) + el[1].m_i32[1] + (radial ? 0 : h / 2);
          m.TransformPoint(cx, cy);
          cx -= m.h;
          cy -= m.v;
          const Int32 w2 = RoundToInt(w * msx), h2 = RoundToInt(h * msy);
          el[1].m_i32[0] = Wrap(static_cast<Int64>(RoundToInt(cx)) - (radial ? 0 : w2 / 2));
          el[1].m_i32[1] = Wrap(static_cast<Int64>(RoundToInt(cy)) - (radial ? 0 : h2 / 2));
          el[2].m_i32[0] = w2;
          el[2].m_i32[1] = h2;
        }
        if (end_index >= 0) {
          px += ex;
          py += ey;
        }
        break;
      }
      case ElementTransformSpec::eBackToRelative: {
        Pt pts[3];
        Int32 end_index;
        const UInt32 n = PointsOf(el, pts, end_index);
        Int64 ex = 0, ey = 0;
        if (end_index >= 0) {
          ex = *pts[end_index].x;
          ey = *pts[end_index].y;
        }
        for (UInt32 i = 0; i < n; ++i) {
          *pts[i].x = Wrap(*pts[i].x - px);
          *pts[i].y = Wrap(*pts[i].y - py);
        }
        if (IsGradient(kind)) {
          el[1].m_i32[0] = Wrap(el[1].m_i32[0] - px);
          el[1].m_i32[1] = Wrap(el[1].m_i32[1] - py);
        }
        if (end_index >= 0) {
          px = ex;
          py = ey;
        }
        break;
      }
    }
    index += size;
  }
}

AccumulatedPositions AccumulatePositions(const uStreamContent* els, UInt32 limit, iContentHandler* side) {
  AccumulatedPositions acc;
  Int64 x = 0, y = 0;
  UInt32 index = 0;
  while (index < limit) {
    const uStreamContent* el = els + index;
    const UInt32 size = CheckedElementSize(el, limit - index);
    switch (el->m_op_and_int.m_element_type) {
      case eMoveRelative:
        x += el[1].m_i32[0];
        y += el[1].m_i32[1];
        acc.offset[0] = Wrap(x);
        acc.offset[1] = Wrap(y);
        ++acc.num_moves;
        break;
      case eLineRelative:
        x += el[1].m_i32[0];
        y += el[1].m_i32[1];
        break;
      case eCubicRelative:
        x += el[3].m_i32[0];
        y += el[3].m_i32[1];
        break;
      case eQuadraticRelative:
      case eArcRelative:
        x += el[2].m_i32[0];
        y += el[2].m_i32[1];
        break;
      case eGlyphArray:
      case eBoundingBox:
      case eImage:
        break;
      default:
        if (side != nullptr) side->AddElements(el, size);
        break;
    }
    index += size;
  }
  return acc;
}

}  // namespace Layout
}  // namespace kyv

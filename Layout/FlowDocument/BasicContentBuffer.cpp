#include "Layout/FlowDocument/BasicContentBuffer.h"

#include <cmath>
#include <vector>

#include "Layout/FlowDocument/LayoutException.h"
#include "Layout/FlowDocument/impl/ContentStream/ElementTransform.h"
#include "Layout/FlowDocument/impl/ContentStream/MarkerShapes.h"

namespace kyv {
namespace Layout {

BasicContentBuffer::BasicContentBuffer(bool empty) {
  if (!empty) m_impl = std::make_unique<ContentBufferSink>();
}

BasicContentBuffer::BasicContentBuffer(BasicContentBuffer&& other) noexcept
    : m_impl(std::move(other.m_impl)), m_draw_mark(other.m_draw_mark) {
  other.m_draw_mark = 0;
}

BasicContentBuffer& BasicContentBuffer::operator=(BasicContentBuffer&& other) noexcept {
  m_impl = std::move(other.m_impl);
  m_draw_mark = other.m_draw_mark;
  other.m_draw_mark = 0;
  return *this;
}

BasicContentBuffer::~BasicContentBuffer() = default;

void BasicContentBuffer::LineBy(Int32 dx, Int32 dy) {
  m_impl->LineBy(dx, dy);
  MarkDrawn();
}
void BasicContentBuffer::CurveBy(const CubicSegment& s) {
  m_impl->CurveBy(s);
  MarkDrawn();
}
void BasicContentBuffer::QuadCurveBy(const QuadraticSegment& s) {
  m_impl->QuadCurveBy(s);
  MarkDrawn();
}
void BasicContentBuffer::ArcBy(const ArcSegment& s) {
  m_impl->ArcBy(s);
  MarkDrawn();
}
void BasicContentBuffer::Rect(Int32 x, Int32 y, Int32 w, Int32 h) {
  m_impl->Rect(x, y, w, h);
  MarkDrawn();
}
void BasicContentBuffer::ClosePath() {
  m_impl->ClosePath();
  MarkDrawn();
}

ElementView BasicContentBuffer::Elements() const {
  if (!m_impl) return ElementView{nullptr, 0};
  return static_cast<const ContentBufferSink*>(m_impl.get())->SavedStream(false);
}

IntBox BasicContentBuffer::GetBBox() {
  BBoxFindingStream finder(false);
  const ElementView v = Elements();
  if (v.count != 0) finder.AddBasicElements(v.data, v.count);
  return finder.m_bb;
}

void BasicContentBuffer::Translate(Int32 dx, Int32 dy) {
  ElementVector& els = m_impl->SavedStream(false);
  if (els.Size() < 2 || els[0].m_op_and_int.m_element_type != eMoveRelative)
    KYV_LAYOUT_FAIL("m_impl->SavedStream()[0].m_op_and_int.m_element_type == eMoveRelative");
  els[1].m_i32[0] = static_cast<Int32>(static_cast<UInt32>(els[1].m_i32[0]) + static_cast<UInt32>(dx));
  els[1].m_i32[1] = static_cast<Int32>(static_cast<UInt32>(els[1].m_i32[1]) + static_cast<UInt32>(dy));
}

void BasicContentBuffer::ApplyAbout(Int32 cx, Int32 cy, const ElementTransformSpec& spec, bool matrix) {
  ElementVector& els = m_impl->SavedStream(false);
  if (els.IsEmpty()) return;
  Translate(-cx, -cy);
  TransformElement(els.Data(), els.Size(), spec);
  if (matrix) {
    ElementTransformSpec back;
    back.kind = ElementTransformSpec::eBackToRelative;
    TransformElement(els.Data(), els.Size(), back);
  }
  Translate(cx, cy);
}

void BasicContentBuffer::FlipVertical(Int32 y) {
  ElementTransformSpec spec;
  spec.kind = ElementTransformSpec::eMirrorVertical;
  ApplyAbout(0, y, spec, false);
}

void BasicContentBuffer::FlipHorizontal(Int32 x) {
  ElementTransformSpec spec;
  spec.kind = ElementTransformSpec::eMirrorHorizontal;
  ApplyAbout(x, 0, spec, false);
}

void BasicContentBuffer::Rotate(double angle, Int32 cx, Int32 cy) {
  // Turns +x towards +y (clockwise on the y-down page) for a positive angle.
  ElementTransformSpec spec;
  spec.kind = ElementTransformSpec::eMatrix;
  const double c = std::cos(angle), s = std::sin(angle);
  spec.matrix = Common::Matrix2D(c, s, -s, c, 0, 0);
  ApplyAbout(cx, cy, spec, true);
}

void BasicContentBuffer::ReplayInto(iBasicContentHandler& handler) {
  const ElementView v = Elements();
  if (v.count != 0) handler.AddBasicElements(v.data, v.count);
}

void BasicContentBuffer::ScaleVertical(double factor, Int32 y) {
  ElementTransformSpec spec;
  spec.kind = ElementTransformSpec::eScaleVertical;
  spec.sy = factor;
  ApplyAbout(0, y, spec, false);
}

void BasicContentBuffer::ScaleHorizontal(double factor, Int32 x) {
  ElementTransformSpec spec;
  spec.kind = ElementTransformSpec::eScaleHorizontal;
  spec.sx = factor;
  ApplyAbout(x, 0, spec, false);
}

void BasicContentBuffer::Scale(double sx, double sy, Int32 x, Int32 y) {
  ElementTransformSpec spec;
  spec.kind = ElementTransformSpec::eScale;
  spec.sx = sx;
  spec.sy = sy;
  ApplyAbout(x, y, spec, false);
}

void BasicContentBuffer::ScaleUniform(double factor, Int32 x, Int32 y) { Scale(factor, factor, x, y); }

void BasicContentBuffer::Transform(const Common::Matrix2D& m) {
  ElementTransformSpec spec;
  spec.kind = ElementTransformSpec::eMatrix;
  spec.matrix = Common::Matrix2D(m.a, m.b, m.c, m.d, 0, 0);
  ApplyAbout(0, 0, spec, true);
  Translate(static_cast<Int32>(std::nearbyint(m.h)), static_cast<Int32>(std::nearbyint(m.v)));
}

namespace {
UInt32 FirstDrawIndex(const ElementView& v) {
  UInt32 index = 0;
  while (index < v.count) {
    const uStreamContent* el = v.data + index;
    const UInt32 size = CheckedElementSize(el, v.count - index);
    const Int32 kind = el->m_op_and_int.m_element_type;
    if ((kind >= eLineRelative && kind <= eClosePath) || kind == eImage) return index;
    index += size;
  }
  return v.count;
}
}  // namespace

void BasicContentBuffer::InsertBeforeFirstDraw(const BasicContentBuffer& other) {
  const ElementView mine = Elements();
  const ElementView theirs = other.Elements();
  const UInt32 a = FirstDrawIndex(mine);
  auto fresh = std::make_unique<ContentBufferSink>();
  fresh->MoveBy(0, 0);
  if (theirs.count != 0) fresh->AddElements(theirs.data, theirs.count);
  const AccumulatedPositions acc = AccumulatePositions(mine.data, a, fresh.get());
  const UInt32 prefix = fresh->GetElementCount();
  if (a < mine.count) fresh->AddElements(mine.data + a, mine.count - a);
  m_impl = std::move(fresh);
  if (m_draw_mark != 0) {
    KYV_LAYOUT_ASSERT(acc.num_moves > 0);
    // Counted from what was kept: glyph runs, boxes and segments before the
    // first drawing are dropped too, not only the moves.
    m_draw_mark = prefix + (m_draw_mark - a);
    Translate(acc.offset[0], acc.offset[1]);
  } else {
    m_draw_mark = other.m_draw_mark + 2;
  }
}

void BasicContentBuffer::InsertAtDrawMark(const uStreamContent* els, UInt32 count) {
  ContentBufferSink side;
  ElementVector& v = m_impl->SavedStream(false);
  AccumulatedPositions acc;
  const UInt32 mark = m_draw_mark;
  if (v.Size() > mark) acc = AccumulatePositions(v.Data() + mark, v.Size() - mark, &side);
  v.Resize(mark);
  if (count != 0) m_impl->AddElements(els, count);
  m_impl->MoveBy(acc.offset[0], acc.offset[1]);
  const ElementView s = static_cast<const ContentBufferSink&>(side).SavedStream(false);
  if (s.count != 0) m_impl->AddElements(s.data, s.count);
}

double BasicContentBuffer::PathAngle(bool at_end, double angle) const {
  // The pen positions after each path element: the first two for a start,
  // the last two for an end.
  const ElementView v = Elements();
  std::vector<std::pair<Int64, Int64>> first;
  std::pair<Int64, Int64> ring[8];
  UInt32 ring_count = 0;
  Int64 x = 0, y = 0;
  UInt32 index = 0;
  while (index < v.count) {
    const uStreamContent* el = v.data + index;
    const UInt32 size = CheckedElementSize(el, v.count - index);
    bool moved = true;
    switch (el->m_op_and_int.m_element_type) {
      case eMoveRelative:
      case eLineRelative: x += el[1].m_i32[0]; y += el[1].m_i32[1]; break;
      case eCubicRelative: x += el[3].m_i32[0]; y += el[3].m_i32[1]; break;
      case eQuadraticRelative:
      case eArcRelative: x += el[2].m_i32[0]; y += el[2].m_i32[1]; break;
      default: moved = false; break;
    }
    if (moved) {
      if (first.size() < 2 && (first.empty() || first.back() != std::make_pair(x, y))) first.emplace_back(x, y);
      ring[ring_count % 8] = {x, y};
      ++ring_count;
    }
    index += size;
  }
  if (at_end) {
    if (ring_count < 2) return angle;
    const auto& last = ring[(ring_count - 1) % 8];
    const auto& prev = ring[(ring_count - 2) % 8];
    return angle + std::atan2(static_cast<double>(last.second - prev.second),
                              static_cast<double>(last.first - prev.first));
  }
  if (first.size() < 2) return angle;
  return angle + std::atan2(static_cast<double>(first[0].second - first[1].second),
                            static_cast<double>(first[0].first - first[1].first));
}

double BasicContentBuffer::AddLineEnd(Int32 style, Int32 width, Int32 height, Int32 stroke_width, UInt32 argb,
                                      double angle) {
  std::unique_ptr<BasicContentBuffer> marker =
      MarkerShapes::MakeSolid(style, width, height, stroke_width, argb, argb, false);
  const double total = PathAngle(true, angle);
  if (total != 0) marker->Rotate(total, 0, 0);
  const ElementView m = marker->Elements();
  InsertAtDrawMark(m.data, m.count);
  m_draw_mark += marker->DrawMark();
  return -total;
}

double BasicContentBuffer::AddLineStart(Int32 style, Int32 width, Int32 height, Int32 stroke_width,
                                        UInt32 argb, double angle) {
  std::unique_ptr<BasicContentBuffer> marker =
      MarkerShapes::MakeSolid(style, width, height, stroke_width, argb, argb, false);
  const double total = PathAngle(false, angle);
  if (total != 0) marker->Rotate(total, 0, 0);
  InsertBeforeFirstDraw(*marker);
  return -total;
}

}  // namespace Layout
}  // namespace kyv

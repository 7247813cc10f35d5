/*
 * Turns content-handler calls into a flat run of 8-byte units: a header unit with the element kind
 * and one integer, then the payload. Simple payloads are written in place after Append, while
 * text, gradients, fonts, glyphs and pictures go through ElementCodec. For kinds of varying size,
 * replay computes the element's length from the header integer, so a writer here, its size rule
 * and its dispatch case have to change together. SavedStream hands out the recording, and the
 * nestable recorder additionally asserts that the caller is ready for nested-buffer elements.
 */
#include "Layout/FlowDocument/impl/ContentStream/ContentBufferSink.h"

#include <cstring>
#include <utility>

#include "Common/Matrix2D.h"
#include "Layout/FlowDocument/LayoutException.h"
#include "Layout/FlowDocument/impl/ContentStream/ElementCodec.h"

namespace kyv {
namespace Layout {

ContentBufferSink::ContentBufferSink() { m_elements.Reserve(64); }

ContentBufferSink::ContentBufferSink(ContentBufferSink&& other) noexcept
    : m_elements(std::move(other.m_elements)) {}

ContentBufferSink& ContentBufferSink::operator=(ContentBufferSink&& other) noexcept {
  m_elements = std::move(other.m_elements);
  return *this;
}

ContentBufferSink::~ContentBufferSink() = default;

// Returns the first of the new units for the caller to fill in. The pointer leads into a growing
// array, so finish with it before the next append, which may move the storage.
uStreamContent* ContentBufferSink::Append(UInt32 units) { return ElementCodec::Append(m_elements, units); }

// Builds the common two-unit element, with both values sharing the second unit. MoveBy(3, -4)
// gives the header {eMoveRelative, 0} and then 3 and -4. Callers with a single value pass 0 for b,
// so the second half is set as well.
void ContentBufferSink::AppendPair(Int32 kind, Int32 m_int, Int32 a, Int32 b) {
  uStreamContent* el = Append(2);
  el->m_op_and_int = OpAndInt{kind, m_int};
  el[1].m_i32[0] = a;
  el[1].m_i32[1] = b;
}

// All shape properties share one element kind. The property id travels in the header integer, and
// replay switches on it to find the setter.
void ContentBufferSink::AppendShapeProperty(Int32 property, Int32 value) {
  AppendPair(eShapeProperty, property, value, 0);
}

void ContentBufferSink::MoveBy(Int32 dx, Int32 dy) { AppendPair(eMoveRelative, 0, dx, dy); }
void ContentBufferSink::LineBy(Int32 dx, Int32 dy) { AppendPair(eLineRelative, 0, dx, dy); }

void ContentBufferSink::CurveBy(const CubicSegment& s) {
  uStreamContent* el = Append(4);
  el->m_op_and_int = OpAndInt{eCubicRelative, 0};
  el[1].m_i32[0] = s.c1x;
  el[1].m_i32[1] = s.c1y;
  el[2].m_i32[0] = s.c2x;
  el[2].m_i32[1] = s.c2y;
  el[3].m_i32[0] = s.x;
  el[3].m_i32[1] = s.y;
}

void ContentBufferSink::QuadCurveBy(const QuadraticSegment& s) {
  uStreamContent* el = Append(3);
  el->m_op_and_int = OpAndInt{eQuadraticRelative, 0};
  el[1].m_i32[0] = s.cx;
  el[1].m_i32[1] = s.cy;
  el[2].m_i32[0] = s.x;
  el[2].m_i32[1] = s.y;
}

// The curve type goes into the header integer, which leaves three payload units: two integer pairs
// and the rotation, which needs a whole unit as a double.
void ContentBufferSink::ArcBy(const ArcSegment& s) {
  uStreamContent* el = Append(4);
  el->m_op_and_int = OpAndInt{eArcRelative, s.curve_type};
  el[1].m_i32[0] = s.rx;
  el[1].m_i32[1] = s.ry;
  el[2].m_i32[0] = s.dx;
  el[2].m_i32[1] = s.dy;
  el[3].m_double = s.rotation;
}

void ContentBufferSink::Rect(Int32 x, Int32 y, Int32 width, Int32 height) {
  uStreamContent* el = Append(3);
  el->m_op_and_int = OpAndInt{eRectangle, 0};
  el[1].m_i32[0] = x;
  el[1].m_i32[1] = y;
  el[2].m_i32[0] = width;
  el[2].m_i32[1] = height;
}

void ContentBufferSink::ClosePath() { Append(1)->m_op_and_int = OpAndInt{eClosePath, 0}; }
void ContentBufferSink::SetLineWidth(Int32 width) { AppendShapeProperty(eStrokeWidth, width); }
void ContentBufferSink::SetStrokeGradient(const Gradient& g) {
  ElementCodec::AppendGradient(m_elements, eGradientStroke, g);
}
// The cast keeps the bit pattern, and replay reads the same 32 bits back as unsigned, so colours
// with the top bit set survive the round trip.
void ContentBufferSink::SetStrokeColor(UInt32 argb) {
  AppendShapeProperty(eStrokeColor, static_cast<Int32>(argb));
}
void ContentBufferSink::SetFillColor(UInt32 argb) {
  AppendShapeProperty(eFillColor, static_cast<Int32>(argb));
}
void ContentBufferSink::SetFillGradient(const Gradient& g) {
  ElementCodec::AppendGradient(m_elements, eGradientFill, g);
}
void ContentBufferSink::SetLineCap(Int32 cap) { AppendShapeProperty(eLineStartCap, cap); }
void ContentBufferSink::SetLineCapAlt(Int32 cap) { AppendShapeProperty(eLineEndCap, cap); }
void ContentBufferSink::SetLineJoin(Int32 join) { AppendShapeProperty(eLineJoinStyle, join); }

// The limit is a double and fills the whole second unit, so AppendPair with its two 32-bit halves
// cannot be used.
void ContentBufferSink::SetMiterLimit(double limit) {
  uStreamContent* el = Append(2);
  el->m_op_and_int = OpAndInt{eShapeProperty, eMiterLimit};
  el[1].m_double = limit;
}

// Two lengths fit in one unit, rounded up: 3 lengths take 1 + (3 + 1) / 2 = 3 units. The header
// keeps the exact count, so replay knows whether the last half unit is in use. An empty pattern is
// recorded as a lone header.
void ContentBufferSink::SetDashPattern(const Int32* lengths, UInt32 count) {
  if (count > 0x7FFFFFF0u) KYV_LAYOUT_FAIL("element size fits 31 bits");
  uStreamContent* el = Append(1 + (count + 1) / 2);
  el->m_op_and_int = OpAndInt{eDashArray, static_cast<Int32>(count)};
  if (count != 0) std::memcpy(&el[1], lengths, count * sizeof(Int32));
}

void ContentBufferSink::SetFillRule(Int32 rule) { AppendShapeProperty(eWindingRule, rule); }
void ContentBufferSink::SetBlendMode(Int32 mode) { AppendShapeProperty(eBlendMode, mode); }
void ContentBufferSink::OnSignal(StringRef text) { ElementCodec::AppendText(m_elements, eComment, text); }
void ContentBufferSink::BeginStructure(StringRef tag) {
  ElementCodec::AppendText(m_elements, eBeginRegion, tag);
}
void ContentBufferSink::EndStructure(StringRef tag) { ElementCodec::AppendText(m_elements, eEndRegion, tag); }
void ContentBufferSink::SetTextStyle(const TextStyleRecord& style) {
  ElementCodec::AppendTextStyle(m_elements, style);
}
void ContentBufferSink::SetFont(const FontSupport::FontDescription& font, const TextMetrics& metrics,
                                void* face) {
  ElementCodec::AppendFontFace(m_elements, font, metrics, face);
}
// IsValueTypesOnly picks between storing the pointer and copying the glyphs. The nestable recorder
// does not override it, so its glyph arrays have to stay alive until replay, just as for the plain
// recorder.
void ContentBufferSink::DrawGlyphs(const FT::cGlyphPos* glyphs, UInt32 count) {
  ElementCodec::AppendGlyphs(m_elements, glyphs, count, IsValueTypesOnly());
}

void ContentBufferSink::OnBoundingBox(Int32 x, Int32 y, Int32 width, Int32 height, Int32 kind) {
  uStreamContent* el = Append(3);
  el->m_op_and_int = OpAndInt{eBoundingBox, kind};
  el[1].m_i32[0] = x;
  el[1].m_i32[1] = y;
  el[2].m_i32[0] = width;
  el[2].m_i32[1] = height;
}

void ContentBufferSink::DrawPicture(const ImageFill& picture) {
  ElementCodec::AppendImage(m_elements, picture, IsValueTypesOnly());
}
void ContentBufferSink::OnValue(Int32 value) { Append(1)->m_op_and_int = OpAndInt{eNesting, value}; }
void ContentBufferSink::BeginPage(Int32 width, Int32 height) { AppendPair(eBeginPage, 0, width, height); }
void ContentBufferSink::EndPage() { Append(1)->m_op_and_int = OpAndInt{eEndPage, 0}; }
void ContentBufferSink::BeginDocument() { Append(1)->m_op_and_int = OpAndInt{eBeginDoc, 0}; }
void ContentBufferSink::EndDocument() { Append(1)->m_op_and_int = OpAndInt{eEndDoc, 0}; }

// The link states its own size, and SerializeInto rejects any other, so both calls must see the
// same unchanged link.
void ContentBufferSink::AddLink(const LinkDescription& link) {
  const UInt32 units = link.NumStreamElementsRequired();
  link.SerializeInto(Append(units), units);
}

void ContentBufferSink::SetClipPath(const uStreamContent* els, UInt32 count) {
  // The count has to fit the signed header integer, and the margin below 2^31 leaves room for the
  // header unit that is added to it.
  if (count > 0x7FFFFFF0u) KYV_LAYOUT_FAIL("element size fits 31 bits");
  uStreamContent* el = Append(1 + count);
  el->m_op_and_int = OpAndInt{eClippingPath, static_cast<Int32>(count)};
  if (count != 0) std::memcpy(&el[1], els, count * sizeof(uStreamContent));
}

// Layout: header, a unit with the name's byte length and the path's unit count, the name padded to
// whole units, then the path. The header integer covers name and path together, because the size
// rule adds only the two fixed units.
void ContentBufferSink::BeginClipGroup(StringRef name, const uStreamContent* els, UInt32 count) {
  // The sum is formed in 64 bits so that a huge count cannot wrap around and slip under the limit.
  const UInt64 name_units = TextUnits(name.Size());
  if (name_units + count > 0x7FFFFFF0u) KYV_LAYOUT_FAIL("element size fits 31 bits");
  const UInt32 m_int = static_cast<UInt32>(name_units + count);
  uStreamContent* el = Append(2 + m_int);
  el->m_op_and_int = OpAndInt{ePushClippingPath, static_cast<Int32>(m_int)};
  el[1].m_u32[0] = name.Size();
  el[1].m_u32[1] = count;
  if (name.Size() != 0) std::memcpy(el[2].m_text, name.Data(), name.Size());
  if (count != 0) std::memcpy(&el[2 + name_units], els, count * sizeof(uStreamContent));
}

// Uses the same layout as BeginClipGroup, with a path part of exactly two units that hold the four
// integers. They start right after the padded name, and replay finds them by the same rounding of
// the name's length.
void ContentBufferSink::PushReferenceClippingPath(StringRef name, Int32 left, Int32 top, Int32 right,
                                                  Int32 bottom) {
  const UInt32 name_units = TextUnits(name.Size());
  uStreamContent* el = Append(2 + name_units + 2);
  el->m_op_and_int = OpAndInt{ePushReferenceClippingPath, static_cast<Int32>(name_units + 2)};
  el[1].m_u32[0] = name.Size();
  el[1].m_u32[1] = 2;
  if (name.Size() != 0) std::memcpy(el[2].m_text, name.Data(), name.Size());
  uStreamContent* kinds = el + 2 + name_units;
  kinds[0].m_i32[0] = left;
  kinds[0].m_i32[1] = top;
  kinds[1].m_i32[0] = right;
  kinds[1].m_i32[1] = bottom;
}

void ContentBufferSink::EndClipGroup(StringRef name) {
  ElementCodec::AppendText(m_elements, ePopClippingPath, name);
}

// Six doubles sit between header and name. The header integer counts the units of the name, not
// its bytes, so the exact length is not recorded, and replay recovers it by trimming zero bytes
// from the end.
void ContentBufferSink::BeginTransformGroup(StringRef name, const Common::Matrix2D& m) {
  const UInt32 name_units = TextUnits(name.Size());
  uStreamContent* el = Append(7 + name_units);
  el->m_op_and_int = OpAndInt{ePushTransform, static_cast<Int32>(name_units)};
  el[1].m_double = m.a;
  el[2].m_double = m.b;
  el[3].m_double = m.c;
  el[4].m_double = m.d;
  el[5].m_double = m.h;
  el[6].m_double = m.v;
  if (name.Size() != 0) std::memcpy(el[7].m_text, name.Data(), name.Size());
}

void ContentBufferSink::EndTransformGroup(StringRef name) {
  ElementCodec::AppendText(m_elements, ePopTransform, name);
}

// The size rule for this kind takes bytes, so the header holds the padded size of both texts. With
// lengths 5 and 9 they take 1 and 2 units: the header holds 24 and the element is 2 + 3 = 5 units
// long. The second text starts on a unit boundary, which replay relies on.
void ContentBufferSink::AddNamedElements(StringRef first, StringRef second) {
  const UInt32 u1 = TextUnits(first.Size());
  const UInt32 u2 = TextUnits(second.Size());
  uStreamContent* el = Append(2 + u1 + u2);
  el->m_op_and_int = OpAndInt{eResource, static_cast<Int32>(8 * (u1 + u2))};
  el[1].m_u32[0] = first.Size();
  el[1].m_u32[1] = second.Size();
  if (first.Size() != 0) std::memcpy(el[2].m_text, first.Data(), first.Size());
  if (second.Size() != 0) std::memcpy(el[2 + u1].m_text, second.Data(), second.Size());
}

// Bulk copy without decoding or checking. A malformed element is therefore noticed only when the
// recording is replayed through the dispatch functions.
UInt32 ContentBufferSink::AddElements(const uStreamContent* els, UInt32 count) {
  if (count != 0) m_elements.Append(els, els + count);
  return count;
}

void ContentBufferSink::OnNamedPosition(StringRef name) { ElementCodec::AppendText(m_elements, eTrace, name); }

void ContentBufferSink::SetFloatRect(Int32 kind, const RefRect& r) {
  uStreamContent* el = Append(3);
  el->m_op_and_int = OpAndInt{eRefPosition, kind};
  el[1].m_i32[0] = r.x;
  el[1].m_i32[1] = r.y;
  el[2].m_i32[0] = r.width;
  el[2].m_i32[1] = r.height;
}

void ContentBufferSink::OnLayoutRecord(const InternalStreamData& data) {
  uStreamContent* el = Append(3);
  el->m_op_and_int = OpAndInt{eInternalData, data.m_data_type};
  el[1].m_u64 = data.m_words[0];
  el[2].m_u64 = data.m_words[1];
}

// The inner elements are copied behind the pointer and become part of this one element, so replay
// hands them over as a group and does not dispatch them singly. The obstruction itself is kept as
// a bare pointer and must still exist at replay.
void ContentBufferSink::AddCallbackElements(iObstruction* obstruction, const uStreamContent* els,
                                            UInt32 count) {
  if (count > 0x7FFFFFF0u) KYV_LAYOUT_FAIL("element size fits 31 bits");
  uStreamContent* el = Append(2 + count);
  el->m_op_and_int = OpAndInt{eObstructingElements, static_cast<Int32>(count)};
  el[1].m_ptr = obstruction;
  if (count != 0) std::memcpy(&el[2], els, count * sizeof(uStreamContent));
}

// The second argument sits in the header integer and the first in the payload. Replay swaps them
// back, so keep both sides in step.
void ContentBufferSink::AddReference(Int32 first, Int32 second) {
  AppendPair(eFootnoteReference, second, first, 0);
}

void ContentBufferSink::PushOffset(double offset, bool relative) {
  uStreamContent* el = Append(2);
  el->m_op_and_int = OpAndInt{ePushDepthLevel, relative ? 1 : 0};
  el[1].m_double = offset;
}

void ContentBufferSink::PopOffset(double offset, bool relative) {
  uStreamContent* el = Append(2);
  el->m_op_and_int = OpAndInt{ePopDepthLevel, relative ? 1 : 0};
  el[1].m_double = offset;
}

// An empty recording yields a null pointer even though storage may be reserved, so callers can
// rely on the pair of null and 0.
ElementView ContentBufferSink::SavedStream(bool) const {
  const UInt32 n = m_elements.Size();
  return ElementView{n != 0 ? m_elements.Data() : nullptr, n};
}

// Gives direct access to the array itself. Whoever edits it must leave whole elements behind,
// since replay steps from header to header by computed size.
ElementVector& ContentBufferSink::SavedStream(bool) { return m_elements; }

void ContentBufferSink::swap(ContentBufferSink& other) {
  // A recording with copied values and one with borrowed pointers must not trade places, or a
  // value-types recorder would end up holding pointers into buffers that may be gone.
  KYV_LAYOUT_ASSERT(IsValueTypesOnly() == other.IsValueTypesOnly());
  const bool nested = AllowsNestedBuffers() && other.AllowsNestedBuffers();
  std::swap(SavedStream(nested), other.SavedStream(nested));
}

// Moving the base part first is fine: the base constructor takes only the element array, so the
// other's nested list is still intact when it is moved next.
NestableContentBufferSink::NestableContentBufferSink(NestableContentBufferSink&& other) noexcept
    : ContentBufferSink(std::move(other)), m_nested(std::move(other.m_nested)) {}

NestableContentBufferSink& NestableContentBufferSink::operator=(NestableContentBufferSink&& other) noexcept {
  ContentBufferSink::operator=(std::move(other));
  m_nested = std::move(other.m_nested);
  return *this;
}

// Callers have to state that they can cope with nested-buffer elements, because replaying one
// through DispatchElement fails.
ElementView NestableContentBufferSink::SavedStream(bool allow_nested_buffers) const {
  KYV_LAYOUT_ASSERT(allow_nested_buffers);
  return ContentBufferSink::SavedStream(allow_nested_buffers);
}

ElementVector& NestableContentBufferSink::SavedStream(bool allow_nested_buffers) {
  KYV_LAYOUT_ASSERT(allow_nested_buffers);
  return ContentBufferSink::SavedStream(allow_nested_buffers);
}

}  // namespace Layout
}  // namespace kyv

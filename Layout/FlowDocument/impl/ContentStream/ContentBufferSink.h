#pragma once
// The element recorder: every content-handler call becomes one element
// appended to a growing array of 8-byte units. The plain recorder keeps the
// caller's pointers to glyph arrays and picture bytes; the value-types
// recorder copies them in so that the recording outlives the caller's
// buffers; the nestable recorder is the member of the content blocks'
// buffer pool and may hold nested-buffer elements.
#include "Common/FlexVector.h"
#include "Layout/FlowDocument/iContentHandler.h"

namespace kyv {
namespace Layout {

using ElementVector = FlexVector<uStreamContent>;

// A read-only view of a recording: null and 0 when empty.
struct ElementView {
  const uStreamContent* data;
  UInt32 count;
};

class ContentBufferSink : public iContentHandler {
public:
  ContentBufferSink();
  ContentBufferSink(ContentBufferSink&& other) noexcept;
  ContentBufferSink& operator=(ContentBufferSink&& other) noexcept;
  ~ContentBufferSink() override;

  void MoveBy(Int32 dx, Int32 dy) override;
  void LineBy(Int32 dx, Int32 dy) override;
  void CurveBy(const CubicSegment& seg) override;
  void QuadCurveBy(const QuadraticSegment& seg) override;
  void ArcBy(const ArcSegment& seg) override;
  void Rect(Int32 x, Int32 y, Int32 width, Int32 height) override;
  void ClosePath() override;
  void SetLineWidth(Int32 width) override;
  void SetStrokeGradient(const Gradient& gradient) override;
  void SetStrokeColor(UInt32 argb) override;
  void SetFillColor(UInt32 argb) override;
  void SetFillGradient(const Gradient& gradient) override;
  void SetLineCap(Int32 cap) override;
  void SetLineCapAlt(Int32 cap) override;
  void SetLineJoin(Int32 join) override;
  void SetMiterLimit(double limit) override;
  void SetDashPattern(const Int32* lengths, UInt32 count) override;
  void SetFillRule(Int32 rule) override;
  void SetBlendMode(Int32 mode) override;
  void OnSignal(StringRef text) override;
  void BeginStructure(StringRef tag) override;
  void EndStructure(StringRef tag) override;
  void SetTextStyle(const TextStyleRecord& style) override;
  void SetFont(const FontSupport::FontDescription& font, const TextMetrics& metrics,
               void* face) override;
  void DrawGlyphs(const FT::cGlyphPos* glyphs, UInt32 count) override;
  void OnBoundingBox(Int32 x, Int32 y, Int32 width, Int32 height, Int32 kind) override;
  void DrawPicture(const ImageFill& picture) override;
  void OnValue(Int32 value) override;
  void BeginPage(Int32 width, Int32 height) override;
  void EndPage() override;
  void BeginDocument() override;
  void EndDocument() override;
  void AddLink(const LinkDescription& link) override;
  void SetClipPath(const uStreamContent* els, UInt32 count) override;
  void BeginClipGroup(StringRef name, const uStreamContent* els, UInt32 count) override;
  void PushReferenceClippingPath(StringRef name, Int32 left, Int32 top, Int32 right,
                                 Int32 bottom) override;
  void EndClipGroup(StringRef name) override;
  void BeginTransformGroup(StringRef name, const Common::Matrix2D& matrix) override;
  void EndTransformGroup(StringRef name) override;
  void AddNamedElements(StringRef first, StringRef second) override;
  // Appends the units unchanged: nested-buffer elements pass through.
  UInt32 AddElements(const uStreamContent* els, UInt32 count) override;
  void OnNamedPosition(StringRef name) override;
  void SetFloatRect(Int32 kind, const RefRect& rect) override;
  void OnLayoutRecord(const InternalStreamData& data) override;
  void AddCallbackElements(iObstruction* obstruction, const uStreamContent* els,
                           UInt32 count) override;
  void AddReference(Int32 first, Int32 second) override;
  void PushOffset(double offset, bool relative) override;
  void PopOffset(double offset, bool relative) override;

  // ---- Operations of the recorder ----
  const uStreamContent* ElementAt(UInt32 index) const { return m_elements.Data() + index; }
  uStreamContent* ElementAt(UInt32 index) { return m_elements.Data() + index; }
  UInt32 GetElementCount() const { return m_elements.Size(); }
  virtual ElementView SavedStream(bool allow_nested_buffers) const;
  virtual ElementVector& SavedStream(bool allow_nested_buffers);
  virtual bool AllowsNestedBuffers() const { return false; }
  virtual bool IsValueTypesOnly() const { return false; }

  // Exchanges the two recordings; both must agree on copying values.
  void swap(ContentBufferSink& other);

protected:
  ElementVector m_elements;

private:
  uStreamContent* Append(UInt32 units);
  void AppendPair(Int32 kind, Int32 m_int, Int32 a, Int32 b);
  void AppendShapeProperty(Int32 property, Int32 value);
};

class ValueTypesContentBufferSink : public ContentBufferSink {
public:
  bool IsValueTypesOnly() const override { return true; }
};

class NestableContentBufferSink : public ContentBufferSink {
public:
  NestableContentBufferSink() = default;
  NestableContentBufferSink(NestableContentBufferSink&& other) noexcept;
  NestableContentBufferSink& operator=(NestableContentBufferSink&& other) noexcept;

  ElementView SavedStream(bool allow_nested_buffers) const override;
  ElementVector& SavedStream(bool allow_nested_buffers) override;
  bool AllowsNestedBuffers() const override { return true; }

  // The handles of pool buffers this buffer owns through nested elements.
  FlexVector<Int32>& NestedHandles() { return m_nested; }
  const FlexVector<Int32>& NestedHandles() const { return m_nested; }
  // Empties the recording and the nested list, keeping the storage.
  void Clear() {
    m_elements.Clear();
    m_nested.Clear();
  }

private:
  FlexVector<Int32> m_nested;
};

}  // namespace Layout
}  // namespace kyv

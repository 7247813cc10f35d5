#pragma once
// The recorder that drawing code writes into when content is to be held
// back, measured, transformed or spliced before it goes out. The draw mark
// is the recording's length right after the last drawing call; moves and
// state never advance it.
#include <memory>

#include "Layout/FlowDocument/iContentHandler.h"
#include "Layout/FlowDocument/impl/ContentStream/BBoxFindingStream.h"
#include "Layout/FlowDocument/impl/ContentStream/ContentBufferSink.h"

namespace kyv {
namespace Layout {

struct ElementTransformSpec;

class iBasicContentBuffer : public iBasicContentHandler {
public:
  virtual IntBox GetBBox() = 0;                                                 // 31
  virtual void Translate(Int32 dx, Int32 dy) = 0;                               // 32
  virtual void FlipVertical(Int32 y) = 0;                                       // 33
  virtual void FlipHorizontal(Int32 x) = 0;                                     // 34
  virtual void Rotate(double angle, Int32 cx, Int32 cy) = 0;                    // 35
  virtual void ReplayInto(iBasicContentHandler& handler) = 0;                   // 36
  virtual void ScaleVertical(double factor, Int32 y) = 0;                       // 37
  virtual void ScaleHorizontal(double factor, Int32 x) = 0;                     // 38
  virtual void Scale(double sx, double sy, Int32 x, Int32 y) = 0;               // 39
  virtual void ScaleUniform(double factor, Int32 x, Int32 y) = 0;               // 40
  virtual void Transform(const Common::Matrix2D& matrix) = 0;                   // 41
};

class BasicContentBuffer : public iBasicContentBuffer {
public:
  // An empty buffer has no recorder and must not be written to.
  explicit BasicContentBuffer(bool empty = false);
  BasicContentBuffer(BasicContentBuffer&& other) noexcept;
  BasicContentBuffer& operator=(BasicContentBuffer&& other) noexcept;
  ~BasicContentBuffer() override;

  void MoveBy(Int32 dx, Int32 dy) override { m_impl->MoveBy(dx, dy); }
  void LineBy(Int32 dx, Int32 dy) override;
  void CurveBy(const CubicSegment& seg) override;
  void QuadCurveBy(const QuadraticSegment& seg) override;
  void ArcBy(const ArcSegment& seg) override;
  void Rect(Int32 x, Int32 y, Int32 width, Int32 height) override;
  void ClosePath() override;
  void SetLineWidth(Int32 w) override { m_impl->SetLineWidth(w); }
  void SetStrokeGradient(const Gradient& g) override { m_impl->SetStrokeGradient(g); }
  void SetStrokeColor(UInt32 c) override { m_impl->SetStrokeColor(c); }
  void SetFillColor(UInt32 c) override { m_impl->SetFillColor(c); }
  void SetFillGradient(const Gradient& g) override { m_impl->SetFillGradient(g); }
  void SetLineCap(Int32 c) override { m_impl->SetLineCap(c); }
  void SetLineCapAlt(Int32 c) override { m_impl->SetLineCapAlt(c); }
  void SetLineJoin(Int32 j) override { m_impl->SetLineJoin(j); }
  void SetMiterLimit(double l) override { m_impl->SetMiterLimit(l); }
  void SetDashPattern(const Int32* d, UInt32 n) override { m_impl->SetDashPattern(d, n); }
  void SetFillRule(Int32 r) override { m_impl->SetFillRule(r); }
  void SetBlendMode(Int32 m) override { m_impl->SetBlendMode(m); }
  void OnSignal(StringRef t) override { m_impl->OnSignal(t); }
  void BeginStructure(StringRef t) override { m_impl->BeginStructure(t); }
  void EndStructure(StringRef t) override { m_impl->EndStructure(t); }
  void SetTextStyle(const TextStyleRecord& s) override { m_impl->SetTextStyle(s); }
  void SetFont(const FontSupport::FontDescription& f, const TextMetrics& m, void* face) override {
    m_impl->SetFont(f, m, face);
  }
  void DrawGlyphs(const FT::cGlyphPos* g, UInt32 n) override { m_impl->DrawGlyphs(g, n); }
  void OnBoundingBox(Int32 x, Int32 y, Int32 w, Int32 h, Int32 kind) override {
    m_impl->OnBoundingBox(x, y, w, h, kind);
  }
  void DrawPicture(const ImageFill& p) override { m_impl->DrawPicture(p); }
  void OnValue(Int32 v) override { m_impl->OnValue(v); }

  IntBox GetBBox() override;
  void Translate(Int32 dx, Int32 dy) override;
  void FlipVertical(Int32 y) override;
  void FlipHorizontal(Int32 x) override;
  void Rotate(double angle, Int32 cx, Int32 cy) override;
  void ReplayInto(iBasicContentHandler& handler) override;
  void ScaleVertical(double factor, Int32 y) override;
  void ScaleHorizontal(double factor, Int32 x) override;
  void Scale(double sx, double sy, Int32 x, Int32 y) override;
  void ScaleUniform(double factor, Int32 x, Int32 y) override;
  void Transform(const Common::Matrix2D& matrix) override;

  // Puts the other buffer's content in front of this buffer's first
  // drawing element, at the place where that drawing starts.
  void InsertBeforeFirstDraw(const BasicContentBuffer& other);
  // Splices elements in right after the last drawing element; the inserted
  // content must leave the pen where it found it.
  void InsertAtDrawMark(const uStreamContent* els, UInt32 count);
  // Attach a marker with its tip on the path's start or end, turned along
  // the first or last segment; both return the negated total angle.
  double AddLineStart(Int32 style, Int32 width, Int32 height, Int32 stroke_width, UInt32 argb,
                      double angle);
  double AddLineEnd(Int32 style, Int32 width, Int32 height, Int32 stroke_width, UInt32 argb,
                    double angle);

  ContentBufferSink* Recorder() const { return m_impl.get(); }
  ElementView Elements() const;
  UInt32 GetElementCount() const { return m_impl ? m_impl->GetElementCount() : 0; }
  UInt32 DrawMark() const { return m_draw_mark; }

private:
  void MarkDrawn() { m_draw_mark = m_impl->GetElementCount(); }
  void ApplyAbout(Int32 cx, Int32 cy, const ElementTransformSpec& spec, bool matrix);
  double PathAngle(bool at_end, double angle) const;

  std::unique_ptr<ContentBufferSink> m_impl;
  UInt32 m_draw_mark = 0;
};

}  // namespace Layout
}  // namespace kyv

#pragma once
// The do-nothing content handler: every operation ignores its call, except
// the default rectangle and the three replays, which still walk recorded
// content into these (ignoring) operations. The base of handlers that
// implement only a few operations, and the default target of pass-through
// handlers (one shared instance).
#include "Layout/FlowDocument/iContentHandler.h"

namespace kyv {
namespace Layout {

class NullContentStream : public iContentHandler {
public:
  // The one program-wide instance.
  static NullContentStream& Shared();

  void MoveBy(Int32, Int32) override {}
  void LineBy(Int32, Int32) override {}
  void CurveBy(const CubicSegment&) override {}
  void QuadCurveBy(const QuadraticSegment&) override {}
  void ArcBy(const ArcSegment&) override {}
  void ClosePath() override {}
  void SetLineWidth(Int32) override {}
  void SetStrokeGradient(const Gradient&) override {}
  void SetStrokeColor(UInt32) override {}
  void SetFillColor(UInt32) override {}
  void SetFillGradient(const Gradient&) override {}
  void SetLineCap(Int32) override {}
  void SetLineCapAlt(Int32) override {}
  void SetLineJoin(Int32) override {}
  void SetMiterLimit(double) override {}
  void SetDashPattern(const Int32*, UInt32) override {}
  void SetFillRule(Int32) override {}
  void SetBlendMode(Int32) override {}
  void OnSignal(StringRef) override {}
  void BeginStructure(StringRef) override {}
  void EndStructure(StringRef) override {}
  void SetTextStyle(const TextStyleRecord&) override {}
  void SetFont(const FontSupport::FontDescription&, const TextMetrics&, void*) override {}
  void DrawGlyphs(const FT::cGlyphPos*, UInt32) override {}
  void OnBoundingBox(Int32, Int32, Int32, Int32, Int32) override {}
  void DrawPicture(const ImageFill&) override {}
  void OnValue(Int32) override {}
  void BeginPage(Int32, Int32) override {}
  void EndPage() override {}
  void BeginDocument() override {}
  void EndDocument() override {}
  void AddLink(const LinkDescription&) override {}
  void SetClipPath(const uStreamContent*, UInt32) override {}
  void BeginClipGroup(StringRef, const uStreamContent*, UInt32) override {}
  void PushReferenceClippingPath(StringRef, Int32, Int32, Int32, Int32) override {}
  void EndClipGroup(StringRef) override {}
  void BeginTransformGroup(StringRef, const Common::Matrix2D&) override {}
  void EndTransformGroup(StringRef) override {}
  void AddNamedElements(StringRef, StringRef) override {}
  void OnNamedPosition(StringRef) override {}
  void SetFloatRect(Int32, const RefRect&) override {}
  void OnLayoutRecord(const InternalStreamData&) override {}
  void AddCallbackElements(iObstruction*, const uStreamContent*, UInt32) override {}
  void AddReference(Int32, Int32) override {}
  void PushOffset(double, bool) override {}
  void PopOffset(double, bool) override {}
};

}  // namespace Layout
}  // namespace kyv

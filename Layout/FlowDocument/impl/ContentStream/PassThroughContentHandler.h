/*
 * Relays calls to a target along one of two routes. Drawing and state calls go through Fwd(),
 * which adds one to the counter and then asks GetTarget() for the receiver; bookkeeping calls ask
 * GetTarget() directly and leave the counter alone. The receiver is looked up anew for each call,
 * so a subclass can redirect the traffic by overriding GetTarget(), and SetTarget() takes effect
 * from the next call. A subclass that overrides an operation has to forward it itself, through
 * Fwd() if it is to be counted.
 */
#pragma once
// The forwarding base: every content call is passed unchanged to the
// handler GetTarget() names, counting the content calls on the way. The
// three list operations are not forwarded but replayed element by element
// through this handler's own operations, so that subclasses see each call.
#include "Layout/FlowDocument/iContentHandler.h"

namespace kyv {
namespace Layout {

class PassThroughContentHandler : public iContentHandler {
public:
  // Without a target the shared null stream receives the calls.
  explicit PassThroughContentHandler(iContentHandler* target = nullptr);

  void MoveBy(Int32 dx, Int32 dy) override { Fwd()->MoveBy(dx, dy); }
  void LineBy(Int32 dx, Int32 dy) override { Fwd()->LineBy(dx, dy); }
  void CurveBy(const CubicSegment& s) override { Fwd()->CurveBy(s); }
  void QuadCurveBy(const QuadraticSegment& s) override { Fwd()->QuadCurveBy(s); }
  void ArcBy(const ArcSegment& s) override { Fwd()->ArcBy(s); }
  // Sent on as one rectangle and counted once, not broken into moves and lines.
  void Rect(Int32 x, Int32 y, Int32 w, Int32 h) override { Fwd()->Rect(x, y, w, h); }
  void ClosePath() override { Fwd()->ClosePath(); }
  void SetLineWidth(Int32 w) override { Fwd()->SetLineWidth(w); }
  void SetStrokeGradient(const Gradient& g) override { Fwd()->SetStrokeGradient(g); }
  void SetStrokeColor(UInt32 c) override { Fwd()->SetStrokeColor(c); }
  void SetFillColor(UInt32 c) override { Fwd()->SetFillColor(c); }
  void SetFillGradient(const Gradient& g) override { Fwd()->SetFillGradient(g); }
  void SetLineCap(Int32 c) override { Fwd()->SetLineCap(c); }
  void SetLineCapAlt(Int32 c) override { Fwd()->SetLineCapAlt(c); }
  void SetLineJoin(Int32 j) override { Fwd()->SetLineJoin(j); }
  void SetMiterLimit(double l) override { Fwd()->SetMiterLimit(l); }
  void SetDashPattern(const Int32* d, UInt32 n) override { Fwd()->SetDashPattern(d, n); }
  void SetFillRule(Int32 r) override { Fwd()->SetFillRule(r); }
  void SetBlendMode(Int32 m) override { Fwd()->SetBlendMode(m); }
  void OnSignal(StringRef t) override { Fwd()->OnSignal(t); }
  void BeginStructure(StringRef t) override { Fwd()->BeginStructure(t); }
  void EndStructure(StringRef t) override { Fwd()->EndStructure(t); }
  void SetTextStyle(const TextStyleRecord& s) override { Fwd()->SetTextStyle(s); }
  void SetFont(const FontSupport::FontDescription& f, const TextMetrics& m, void* face) override {
    Fwd()->SetFont(f, m, face);
  }
  void DrawGlyphs(const FT::cGlyphPos* g, UInt32 n) override { Fwd()->DrawGlyphs(g, n); }
  void OnBoundingBox(Int32 x, Int32 y, Int32 w, Int32 h, Int32 kind) override {
    Fwd()->OnBoundingBox(x, y, w, h, kind);
  }
  void DrawPicture(const ImageFill& p) override { Fwd()->DrawPicture(p); }
  void OnValue(Int32 v) override { Fwd()->OnValue(v); }
  void BeginPage(Int32 w, Int32 h) override { Fwd()->BeginPage(w, h); }
  void EndPage() override { Fwd()->EndPage(); }
  void BeginDocument() override { Fwd()->BeginDocument(); }
  void EndDocument() override { Fwd()->EndDocument(); }
  void AddLink(const LinkDescription& l) override { Fwd()->AddLink(l); }
  // The clip elements are handed over as an array in one call. They do not pass through this
  // handler's own operations, so a subclass that wants to see them must override this and read the
  // list.
  void SetClipPath(const uStreamContent* e, UInt32 n) override { Fwd()->SetClipPath(e, n); }
  void BeginClipGroup(StringRef name, const uStreamContent* e, UInt32 n) override {
    Fwd()->BeginClipGroup(name, e, n);
  }
  void PushReferenceClippingPath(StringRef name, Int32 l, Int32 t, Int32 r, Int32 b) override {
    Fwd()->PushReferenceClippingPath(name, l, t, r, b);
  }
  void EndClipGroup(StringRef name) override { Fwd()->EndClipGroup(name); }
  void BeginTransformGroup(StringRef name, const Common::Matrix2D& m) override {
    Fwd()->BeginTransformGroup(name, m);
  }
  void EndTransformGroup(StringRef name) override { Fwd()->EndTransformGroup(name); }
  void AddNamedElements(StringRef a, StringRef b) override { Fwd()->AddNamedElements(a, b); }
  void OnNamedPosition(StringRef name) override { Fwd()->OnNamedPosition(name); }
  // Bookkeeping calls travel uncounted.
  void SetFloatRect(Int32 kind, const RefRect& r) override { GetTarget()->SetFloatRect(kind, r); }
  void OnLayoutRecord(const InternalStreamData& d) override { GetTarget()->OnLayoutRecord(d); }
  void AddCallbackElements(iObstruction* o, const uStreamContent* e, UInt32 n) override {
    GetTarget()->AddCallbackElements(o, e, n);
  }
  void AddReference(Int32 a, Int32 b) override { GetTarget()->AddReference(a, b); }
  // The handler the target returns goes straight to the caller, so calls made on it need not pass
  // through this handler or its counter.
  iContentHandler* BeginDeferredContent(Int32 id) override { return GetTarget()->BeginDeferredContent(id); }
  void EndDeferredContent(Int32 id) override { GetTarget()->EndDeferredContent(id); }
  void PushOffset(double o, bool rel) override { Fwd()->PushOffset(o, rel); }
  void PopOffset(double o, bool rel) override { Fwd()->PopOffset(o, rel); }
  void OnPaginationStep() override { GetTarget()->OnPaginationStep(); }

  // An override must not return null, since the result is dereferenced unchecked.
  virtual iContentHandler* GetTarget() { return m_target; }
  void SetTarget(iContentHandler* target);
  // Calls sent through Fwd() since construction; SetTarget() does not reset the number.
  Int32 ForwardCount() const { return m_forward_count; }

protected:
  // Counts first, so a call that throws in the target is already counted. Use it once per
  // forwarded call: keeping the pointer would lose counts and miss a change of target.
  iContentHandler* Fwd() {
    ++m_forward_count;
    return GetTarget();
  }

  // Not null once set by the constructor or SetTarget(). It is not owned here, so it must stay
  // alive for as long as calls are forwarded.
  iContentHandler* m_target;
  Int32 m_forward_count = 0;
};

}  // namespace Layout
}  // namespace kyv

/*
 * Holds back relative moves and adds them up until an overridden call arrives, then sends the sum
 * as one MoveBy ahead of that call. m_pending and m_pending_count hold the unsent part, m_pos the
 * position already passed on, and FlushPendingMove() carries the one into the other. Line and
 * curve calls flush, forward, and then advance m_pos by their own end offset. Operations not
 * overridden, such as line width and plain colours, go straight through and may overtake a held
 * move.
 */
#include "Layout/FlowDocument/impl/ContentStream/PositionTrackingHandler.h"

namespace kyv {
namespace Layout {

PositionTrackingHandler::PositionTrackingHandler(iContentHandler* target) : PassThroughContentHandler(target) {}

// The base is initialised before m_owned, so get() reads the pointer before the move empties
// owned_target. A null pointer leaves the shared null stream as the target.
PositionTrackingHandler::PositionTrackingHandler(std::unique_ptr<iContentHandler> owned_target)
    : PassThroughContentHandler(owned_target.get()), m_owned(std::move(owned_target)) {}

void PositionTrackingHandler::Advance(Int32 dx, Int32 dy) {
  // Added as unsigned so that overflow wraps instead of being undefined: 2147483647 + 1 gives
  // -2147483648.
  m_pos[0] = static_cast<Int32>(static_cast<UInt32>(m_pos[0]) + static_cast<UInt32>(dx));
  m_pos[1] = static_cast<Int32>(static_cast<UInt32>(m_pos[1]) + static_cast<UInt32>(dy));
}

void PositionTrackingHandler::FlushPendingMove() {
  // Moves that cancel out are still sent: (5, 0) and then (-5, 0) ends in MoveBy(0, 0).
  if (m_pending_count == 0 && m_pending[0] == 0 && m_pending[1] == 0) return;
  const Int32 dx = m_pending[0], dy = m_pending[1];
  // Cleared before the call goes out, so a flush reached from within the target finds nothing to
  // send twice.
  m_pending[0] = m_pending[1] = 0;
  m_pending_count = 0;
  Fwd()->MoveBy(dx, dy);
  Advance(dx, dy);
}

void PositionTrackingHandler::MoveBy(Int32 dx, Int32 dy) {
  m_pending[0] = static_cast<Int32>(static_cast<UInt32>(m_pending[0]) + static_cast<UInt32>(dx));
  m_pending[1] = static_cast<Int32>(static_cast<UInt32>(m_pending[1]) + static_cast<UInt32>(dy));
  ++m_pending_count;
}

void PositionTrackingHandler::LineBy(Int32 dx, Int32 dy) {
  FlushPendingMove();
  Fwd()->LineBy(dx, dy);
  Advance(dx, dy);
}

void PositionTrackingHandler::CurveBy(const CubicSegment& s) {
  FlushPendingMove();
  Fwd()->CurveBy(s);
  Advance(s.x, s.y);
}

void PositionTrackingHandler::QuadCurveBy(const QuadraticSegment& s) {
  FlushPendingMove();
  Fwd()->QuadCurveBy(s);
  Advance(s.x, s.y);
}

void PositionTrackingHandler::ArcBy(const ArcSegment& s) {
  FlushPendingMove();
  Fwd()->ArcBy(s);
  Advance(s.dx, s.dy);
}

void PositionTrackingHandler::Rect(Int32 x, Int32 y, Int32 w, Int32 h) {
  FlushPendingMove();
  Fwd()->Rect(x, y, w, h);
}
void PositionTrackingHandler::ClosePath() {
  FlushPendingMove();
  Fwd()->ClosePath();
}
void PositionTrackingHandler::SetStrokeGradient(const Gradient& g) {
  FlushPendingMove();
  Fwd()->SetStrokeGradient(g);
}
void PositionTrackingHandler::SetFillGradient(const Gradient& g) {
  FlushPendingMove();
  Fwd()->SetFillGradient(g);
}
void PositionTrackingHandler::OnSignal(StringRef text) {
  FlushPendingMove();
  Fwd()->OnSignal(text);
}
void PositionTrackingHandler::DrawGlyphs(const FT::cGlyphPos* g, UInt32 n) {
  FlushPendingMove();
  Fwd()->DrawGlyphs(g, n);
}
void PositionTrackingHandler::OnBoundingBox(Int32 x, Int32 y, Int32 w, Int32 h, Int32 kind) {
  FlushPendingMove();
  Fwd()->OnBoundingBox(x, y, w, h, kind);
}
void PositionTrackingHandler::DrawPicture(const ImageFill& p) {
  FlushPendingMove();
  Fwd()->DrawPicture(p);
}
void PositionTrackingHandler::OnValue(Int32 v) {
  FlushPendingMove();
  Fwd()->OnValue(v);
}
void PositionTrackingHandler::EndPage() {
  FlushPendingMove();
  Fwd()->EndPage();
}
void PositionTrackingHandler::AddLink(const LinkDescription& l) {
  FlushPendingMove();
  Fwd()->AddLink(l);
}
void PositionTrackingHandler::SetClipPath(const uStreamContent* e, UInt32 n) {
  FlushPendingMove();
  Fwd()->SetClipPath(e, n);
}
void PositionTrackingHandler::BeginClipGroup(StringRef name, const uStreamContent* e, UInt32 n) {
  FlushPendingMove();
  Fwd()->BeginClipGroup(name, e, n);
}
void PositionTrackingHandler::PushReferenceClippingPath(StringRef name, Int32 l, Int32 t, Int32 r, Int32 b) {
  FlushPendingMove();
  Fwd()->PushReferenceClippingPath(name, l, t, r, b);
}
void PositionTrackingHandler::EndClipGroup(StringRef name) {
  FlushPendingMove();
  Fwd()->EndClipGroup(name);
}
void PositionTrackingHandler::BeginTransformGroup(StringRef name, const Common::Matrix2D& m) {
  FlushPendingMove();
  Fwd()->BeginTransformGroup(name, m);
}
void PositionTrackingHandler::OnNamedPosition(StringRef name) {
  FlushPendingMove();
  Fwd()->OnNamedPosition(name);
}
void PositionTrackingHandler::SetFloatRect(Int32 kind, const RefRect& r) {
  FlushPendingMove();
  // A flushed move is counted, the bookkeeping call itself is not.
  GetTarget()->SetFloatRect(kind, r);
}
void PositionTrackingHandler::OnLayoutRecord(const InternalStreamData& d) {
  FlushPendingMove();
  GetTarget()->OnLayoutRecord(d);
}

UInt32 PositionTrackingHandler::AddElements(const uStreamContent* els, UInt32 count) {
  // The qualified call replays the elements through the overrides of this class. The flush after
  // it sends a trailing move, so m_pos is final when the caller reads it.
  iContentHandler::AddElements(els, count);
  FlushPendingMove();
  return count;
}

void ParaBreakPositionsCollector::OnSignal(StringRef text) {
  if (text.Equals(StringRef("{{PotentialParaBreak}}"))) {
    // Brings held moves into m_pos first: at y 100 with 20 pending, 120 is stored.
    FlushPendingMove();
    m_positions->push_back(m_pos[1]);
  } else if (text.Equals(StringRef("{{PopPotentialParaBreak}}"))) {
    // A pop with no position left to drop is ignored.
    if (!m_positions->empty()) m_positions->pop_back();
  }
}

}  // namespace Layout
}  // namespace kyv

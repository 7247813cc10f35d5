#include "Qestra/vadrel2/TextFrame.h"

#include <cmath>

#include "Qestra/vadrel2/GalleyPage.h"

namespace kyv::Qestra {
namespace {

// A scan's text layer lies as skewed as the scan, a few degrees off the
// half or quarter turn that stands it upright on a turned page: read in
// that turn's frame, its lines join into paragraphs (in their order) as the
// same layer's lines do on an upright page. The tangent of the skew taken,
// about 5.7 degrees.
constexpr float kTurnSkew = 0.1f;

}  // namespace

bool frameTurnedHalfRound(const YzvQuad& q) {
  const YzvPoint& o = q.corner[0];
  return q.corner[3].x < o.x && std::fabs(q.corner[3].y - o.y) < kTurnSkew * (o.x - q.corner[3].x) &&
         q.corner[1].y < o.y;
}

char frameMirrored(const YzvQuad& q) {
  const YzvPoint& o = q.corner[0];
  const float run = q.corner[3].x - o.x;
  if (run == 0 || std::fabs(q.corner[3].y - o.y) >= 0.01f * std::fabs(run)) return 0;
  if (run < 0 && q.corner[1].y > o.y) return 'x';
  if (run > 0 && q.corner[1].y < o.y) return 'y';
  return 0;
}

char frameQuarterTurned(const YzvQuad& q) {
  const YzvPoint& o = q.corner[0];
  const float run = q.corner[3].y - o.y;
  if (run == 0 || std::fabs(q.corner[3].x - o.x) >= kTurnSkew * std::fabs(run)) return 0;
  if (run > 0 && q.corner[1].x < o.x) return 'l';
  if (run < 0 && q.corner[1].x > o.x) return 'r';
  return 0;
}

char frameMirroredSideways(const YzvQuad& q) {
  const YzvPoint& o = q.corner[0];
  const float run = q.corner[3].y - o.y;
  if (run == 0 || std::fabs(q.corner[3].x - o.x) >= 0.01f * std::fabs(run)) return 0;
  if (run > 0 && q.corner[1].x > o.x) return 'u';
  if (run < 0 && q.corner[1].x < o.x) return 'd';
  return 0;
}

YzvRect rectInFrame(const YzvRect& r, bool half_round, char mirror, char quarter) {
  // Reflected across a diagonal.
  if (quarter == 'u') return YzvRect{r.right, r.bottom, r.left, r.top};
  if (quarter == 'd') return YzvRect{-r.left, -r.top, -r.right, -r.bottom};
  if (half_round) return YzvRect{-r.bottom, -r.right, -r.top, -r.left};
  if (mirror == 'x') return YzvRect{r.top, -r.right, r.bottom, -r.left};
  if (mirror == 'y') return YzvRect{-r.bottom, r.left, -r.top, r.right};
  if (quarter == 'l') return YzvRect{-r.left, r.bottom, -r.right, r.top};
  if (quarter == 'r') return YzvRect{r.right, -r.top, r.left, -r.bottom};
  return r;
}

LineFrame lineFrameOf(const YZVPage* page, const WordRun* r) {
  LineFrame f;
  const YzvQuad& q = r->quad;
  if (page->rotate == 0 && (f.quarter = frameMirroredSideways(q))) return f;
  if ((f.quarter = frameQuarterTurned(q))) return f;
  if ((f.half_round = frameTurnedHalfRound(q))) return f;
  f.mirror = frameMirrored(q);
  return f;
}

LineFrame frameShownUpright(int32_t rotate) {
  LineFrame f;
  switch ((rotate % 360 + 360) % 360) {
    case 90: f.quarter = 'l'; break;
    case 180: f.half_round = true; break;
    case 270: f.quarter = 'r'; break;
    default: break;
  }
  return f;
}

}  // namespace kyv::Qestra

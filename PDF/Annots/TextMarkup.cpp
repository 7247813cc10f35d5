// Text-markup appearances over /QuadPoints: highlight (rounded boxes
// multiplied onto the text), underline (the base), strike-out (a line three
// sevenths of the way up) and squiggly (a wave along the base).
#include <algorithm>
#include <cmath>

#include "PDF/Annots/AnnotsUtil.h"

namespace kyv {
namespace PDF {
namespace Annots {

namespace {

double Dist(const Point& a, const Point& b) { return std::hypot(b.x - a.x, b.y - a.y); }

// A closed quadrilateral with corners rounded by radius r.
void RoundedQuad(ContentWriter& w, const std::vector<Point>& q, double r) {
  // Finds where the rounding of corner k begins (in) and ends (out), both at distance t from the
  // corner along its two edges. The 1e-9 floor on the lengths avoids a division by zero when
  // corners coincide.
  auto corner = [&](int k, Point& in, Point& out, double& t) {
    const Point& p = q[k];
    const Point& prev = q[(k + 3) % 4];
    const Point& next = q[(k + 1) % 4];
    const double lp = std::max(Dist(p, prev), 1e-9), ln = std::max(Dist(p, next), 1e-9);
    const double epx = (prev.x - p.x) / lp, epy = (prev.y - p.y) / lp;
    const double enx = (next.x - p.x) / ln, eny = (next.y - p.y) / ln;
    // Rounding can push the dot product slightly past 1, where acos would return NaN.
    const double phi = std::acos(std::clamp(epx * enx + epy * eny, -1.0, 1.0));
    // The tangent length for radius r: at a right angle tan(45 degrees) = 1 and t = r, at 60
    // degrees t is about 1.73 r. A nearly closed corner is left sharp.
    t = phi > 1e-6 ? r / std::tan(phi / 2) : 0;
    // At most half of either edge, so the roundings of neighbouring corners cannot overlap: on an
    // edge of 10 a length of 8 is cut to 5.
    t = std::min({t, lp / 2, ln / 2});
    in = Point(p.x + t * epx, p.y + t * epy);
    out = Point(p.x + t * enx, p.y + t * eny);
  };
  Point in, out;
  double t;
  // Starts where corner 3 ends, so the loop's first line runs along the edge from corner 3 to
  // corner 0 and its last curve returns to this point.
  corner(3, in, out, t);
  w.MoveTo(out.x, out.y);
  for (int k = 0; k < 4; ++k) {
    corner(k, in, out, t);
    w.LineTo(in.x, in.y);
    // The rounding as one cubic with its control points pulled towards
    // the corner.
    const Point& p = q[k];
    // The usual factor for drawing a quarter circle as one cubic; it fits when the corner is a
    // right angle.
    const double kappa = 0.5523;
    w.CurveTo(in.x + kappa * (p.x - in.x), in.y + kappa * (p.y - in.y),
              out.x + kappa * (p.x - out.x), out.y + kappa * (p.y - out.y), out.x, out.y);
  }
  w.Close();
}

}  // namespace

// Takes q[0] to q[1] as the base of a quad, with q[3] above q[0] and q[2] above q[1]. Without
// quads there is no appearance.
std::optional<GeneratedAppearance> GenerateTextMarkup(const Annot& annot) {
  if (!annot.IsValid()) return std::nullopt;
  const Annot::Type type = annot.GetType();
  std::vector<std::vector<Point>> quads = ReadQuadPoints(annot);
  if (quads.empty()) return std::nullopt;
  Annot::Color c = annot.GetColor();
  ContentWriter w;
  Rect box = annot.GetRect();
  if (type == Annot::e_Highlight) {
    // A highlight without a colour becomes yellow; the other kinds give up further down.
    if (c.count == 0) {
      c.count = 3;
      c.c[0] = c.c[1] = 1;
      c.c[2] = 0;
    }
    w.SetOpacity(annot.GetStrokeOpacity(), annot.GetFillOpacity(), "Multiply");
    w.SetColor(c, false);
    // One height serves all quads: the shorter side of each, then the largest of these. Quads of
    // 100 x 10 and 80 x 12 give h = 12, so r = 1.08 and g = 0.36 for both.
    double h2 = 0;
    for (const auto& q : quads)
      h2 = std::max(h2, std::min(std::pow(Dist(q[0], q[3]), 2), std::pow(Dist(q[0], q[1]), 2)));
    const double h = std::sqrt(h2), r = 0.09 * h, g = 0.03 * h;
    for (auto& q : quads) {
      // Lengthened by g at both ends along the base direction.
      const double l = std::max(Dist(q[0], q[1]), 1e-9);
      const double ux = (q[1].x - q[0].x) / l * g, uy = (q[1].y - q[0].y) / l * g;
      q[0] = Point(q[0].x - ux, q[0].y - uy);
      q[3] = Point(q[3].x - ux, q[3].y - uy);
      q[1] = Point(q[1].x + ux, q[1].y + uy);
      q[2] = Point(q[2].x + ux, q[2].y + uy);
      RoundedQuad(w, q, r);
    }
    // A single fill for all quads, so a spot that two of them cover is not multiplied twice.
    w.Op("f");
    box.Union(w.Box());
    return GeneratedAppearance{w.Text(), box, w.Resources()};
  }
  if (c.count == 0) return std::nullopt;
  const Annot::BorderStyle bs = annot.GetBorderStyle();
  w.SetOpacity(annot.GetStrokeOpacity(), annot.GetFillOpacity());
  w.SetLineWidth(bs.width);
  w.SetDash(bs.dash);
  w.SetColor(c, true);
  // Waves of a hostile annotation stay within a bounded number of curves.
  int wave_budget = 100000;
  for (const auto& q : quads) {
    if (type == Annot::e_Underline) {
      w.MoveTo(q[0].x, q[0].y);
      w.LineTo(q[1].x, q[1].y);
    } else if (type == Annot::e_StrikeOut) {
      // With the base at 100 and the top at 114 the line lies at 106. The x is halfway between the
      // lower and upper corner, which follows slanted quads.
      w.MoveTo((q[0].x + q[3].x) / 2, q[0].y + std::fabs(q[3].y - q[0].y) * 0.42857);
      w.LineTo((q[1].x + q[2].x) / 2, q[1].y + std::fabs(q[2].y - q[1].y) * 0.42857);
    } else {
      const double L = Dist(q[0], q[1]);
      const double theta = std::atan2(q[1].y - q[0].y, q[1].x - q[0].x);
      const double H = Dist(q[1], q[2]);
      // A half wave is about a fifth of the height long: a base of 100 and a height of 10 give E =
      // 2 and 50 half waves. A flat quad uses 2.
      const double E = H == 0 ? 2 : H / 5;
      const double wanted = std::isfinite(L / E) ? std::max(2.0, std::ceil(L / E)) : 2.0;
      // At most 4096 per quad, so 24 full quads leave 1696 for the next one. Later quads still get
      // two each, because the floor of 2 holds even when the budget is spent. The limits apply
      // before the cast, which keeps the value within int.
      const int n = static_cast<int>(
          std::min({4096.0, std::max(2.0, static_cast<double>(wave_budget)), wanted}));
      wave_budget -= n;
      const double s = L / n;
      const double pi = 3.1415926;
      // The sign flips after each curve, so the line swings to alternate sides of the base. On a
      // level base with s = 2 the first curve's control points lie about 0.71 below it.
      double sigma = -1;
      w.MoveTo(q[0].x, q[0].y);
      for (int i = 0; i < n; ++i) {
        const Point a(q[0].x + i * s * std::cos(theta), q[0].y + i * s * std::sin(theta));
        const Point b(q[0].x + (i + 1) * s * std::cos(theta),
                      q[0].y + (i + 1) * s * std::sin(theta));
        w.CurveTo(a.x + s / 2 * std::cos(theta + sigma * pi / 4),
                  a.y + s / 2 * std::sin(theta + sigma * pi / 4),
                  b.x + s / 2 * std::cos(theta + 3 * sigma * pi / 4),
                  b.y + s / 2 * std::sin(theta + 3 * sigma * pi / 4), b.x, b.y);
        sigma = -sigma;
      }
    }
    w.Op("S");
  }
  Rect b = w.Box();
  // A stroke reaches half its width beyond the path, so the box grows by that much to avoid
  // clipping it.
  b.Inflate(bs.width / 2);
  box.Union(b);
  return GeneratedAppearance{w.Text(), box, w.Resources()};
}

}  // namespace Annots
}  // namespace PDF
}  // namespace kyv

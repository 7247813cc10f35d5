/*
 * Splits an affine matrix into translation, sign, rotation and stretch. DecomposeAffine drives the
 * rest: PolarDecompose separates an orthogonal factor from a symmetric one by Newton steps, with
 * Householder reflectors taking over when a determinant is zero, and SpectralDecompose
 * diagonalises the symmetric factor. SnuggleStretch then chooses, among equivalent orders of the
 * stretch axes, the one that needs the smallest turn. Quaternions are read off the matrices by
 * QuaternionFromMatrix, which also uses the fourth diagonal entry, so that entry must be filled
 * first.
 */
#include "Common/AffineDecomposition.h"

#include <cmath>
#include <utility>

namespace kyv {
namespace Common {

namespace {

enum { X = 0, Y = 1, Z = 2, W = 3 };

constexpr double kSqrtHalf = 0.7071067811865475244;
// The Newton loop converges quadratically; the cap only guards against input
// that is not finite, where it would otherwise spin on.
constexpr int kMaxPolarSteps = 100;

void SetIdentity(HMatrix m) {
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) m[i][j] = i == j ? 1.0 : 0.0;
}

// Fills the fourth row and column of a 3-by-3 matrix held in 4-by-4.
void Pad(HMatrix m) {
  m[W][X] = m[X][W] = m[W][Y] = m[Y][W] = m[W][Z] = m[Z][W] = 0;
  m[W][W] = 1;
}

void Transpose3(HMatrix to, const HMatrix from) {
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) to[i][j] = from[j][i];
}

void Multiply3(const HMatrix a, const HMatrix b, HMatrix ab) {
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) ab[i][j] = a[i][0] * b[0][j] + a[i][1] * b[1][j] + a[i][2] * b[2][j];
}

double Dot(const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

void Cross(const double* a, const double* b, double* out) {
  out[0] = a[1] * b[2] - a[2] * b[1];
  out[1] = a[2] * b[0] - a[0] * b[2];
  out[2] = a[0] * b[1] - a[1] * b[0];
}

// The transpose of the inverse times the determinant.
void AdjointTranspose(const HMatrix m, HMatrix adj_t) {
  // Each row is the cross product of the other two in cyclic order, so row 0 dotted with m's row 0
  // gives the determinant.
  Cross(m[1], m[2], adj_t[0]);
  Cross(m[2], m[0], adj_t[1]);
  Cross(m[0], m[1], adj_t[2]);
}

// The 1-norm (column sums) when `by_columns`, else the infinity norm.
double Norm(const HMatrix m, bool by_columns) {
  double max = 0;
  for (int i = 0; i < 3; ++i) {
    const double sum = by_columns ? std::fabs(m[0][i]) + std::fabs(m[1][i]) + std::fabs(m[2][i])
                                  : std::fabs(m[i][0]) + std::fabs(m[i][1]) + std::fabs(m[i][2]);
    if (max < sum) max = sum;
  }
  return max;
}
double NormOne(const HMatrix m) { return Norm(m, true); }
double NormInf(const HMatrix m) { return Norm(m, false); }

// The column holding the entry of largest magnitude; -1 for the zero matrix.
int MaxColumn(const HMatrix m) {
  double max = 0;
  int col = -1;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      const double magnitude = std::fabs(m[i][j]);
      if (magnitude > max) {
        max = magnitude;
        col = j;
      }
    }
  return col;
}

// A Householder reflector that zeroes every component of v but the last.
void MakeReflector(const double* v, double* u) {
  double s = std::sqrt(Dot(v, v));
  // Copied first because RankOne and RankTwo pass the same array as v and u. The vector must not
  // be zero, or the scale below divides by zero.
  const double v0 = v[0], v1 = v[1], v2 = v[2];
  u[0] = v0;
  u[1] = v1;
  // Adding the length with the sign of v2 avoids cancellation. For v = (3, 0, 4) the length is 5
  // and u is (3, 0, 9) before scaling; reflecting v then gives (0, 0, -5).
  u[2] = v2 + (v2 < 0 ? -s : s);
  // Scaled so that u has squared length 2, which lets the Reflect functions subtract u times the
  // dot product without a further factor.
  s = std::sqrt(2.0 / Dot(u, u));
  u[0] *= s;
  u[1] *= s;
  u[2] *= s;
}

void ReflectColumns(HMatrix m, const double* u) {
  for (int i = 0; i < 3; ++i) {
    const double s = u[0] * m[0][i] + u[1] * m[1][i] + u[2] * m[2][i];
    for (int j = 0; j < 3; ++j) m[j][i] -= u[j] * s;
  }
}

void ReflectRows(HMatrix m, const double* u) {
  for (int i = 0; i < 3; ++i) {
    const double s = Dot(u, m[i]);
    for (int j = 0; j < 3; ++j) m[i][j] -= u[j] * s;
  }
}

// The orthogonal factor of a matrix of rank 1 or less.
void RankOne(HMatrix m, HMatrix q) {
  SetIdentity(q);
  const int col = MaxColumn(m);
  if (col < 0) return;  // rank 0
  double v1[3] = {m[0][col], m[1][col], m[2][col]};
  MakeReflector(v1, v1);
  // In a rank 1 matrix the columns are multiples of one another, so this leaves only the last row;
  // reflecting the rows then leaves only m[2][2].
  ReflectColumns(m, v1);
  double v2[3] = {m[2][0], m[2][1], m[2][2]};
  MakeReflector(v2, v2);
  ReflectRows(m, v2);
  if (m[2][2] < 0) q[2][2] = -1;
  // Reflectors are their own inverses, so applying both to the sign matrix carries the factor back
  // to the original axes.
  ReflectColumns(q, v1);
  ReflectRows(q, v2);
}

// The orthogonal factor of a matrix of rank 2 or less, from its adjoint.
void RankTwo(HMatrix m, const HMatrix adj_t, HMatrix q) {
  // The columns of the adjoint transpose are orthogonal to those of a singular m. Reflecting such
  // a column onto the last axis clears m's last row, and the cross product of the remaining rows
  // does the same for the last column. An all-zero adjoint means rank 1 or less.
  const int col = MaxColumn(adj_t);
  if (col < 0) {
    RankOne(m, q);
    return;
  }
  double v1[3] = {adj_t[0][col], adj_t[1][col], adj_t[2][col]};
  MakeReflector(v1, v1);
  ReflectColumns(m, v1);
  double v2[3];
  Cross(m[0], m[1], v2);
  MakeReflector(v2, v2);
  ReflectRows(m, v2);
  const double w = m[0][0], x = m[0][1], y = m[1][0], z = m[1][1];
  SetIdentity(q);
  // The remaining 2-by-2 block has a rotation as its nearest orthogonal matrix when its
  // determinant is positive, otherwise a reflection. For w = 2, z = 3, x = y = 0, c is 5 / 5 = 1
  // and s is 0, the identity.
  if (w * z > x * y) {
    double c = z + w, s = y - x;
    const double d = std::sqrt(c * c + s * s);
    c /= d;
    s /= d;
    q[0][0] = q[1][1] = c;
    q[1][0] = s;
    q[0][1] = -s;
  } else {
    double c = z - w, s = y + x;
    const double d = std::sqrt(c * c + s * s);
    c /= d;
    s /= d;
    q[1][1] = c;
    q[0][0] = -c;
    q[0][1] = q[1][0] = s;
  }
  ReflectColumns(q, v1);
  ReflectRows(q, v2);
}

// The Hamilton product: the result turns by r first, then by l, so the argument order matters.
Quaternion Multiply(const Quaternion& l, const Quaternion& r) {
  return {l.w * r.x + l.x * r.w + l.y * r.z - l.z * r.y, l.w * r.y + l.y * r.w + l.z * r.x - l.x * r.z,
          l.w * r.z + l.z * r.w + l.x * r.y - l.y * r.x, l.w * r.w - l.x * r.x - l.y * r.y - l.z * r.z};
}

Quaternion Conjugate(const Quaternion& q) { return {-q.x, -q.y, -q.z, q.w}; }

void SwapEntries(double* a, int i, int j) { std::swap(a[i], a[j]); }

// Rotates the first three entries one place: towards the front when
// `forward`, towards the back otherwise.
void Cycle(double* a, bool forward) {
  if (forward) {
    const double first = a[0];
    a[0] = a[1];
    a[1] = a[2];
    a[2] = first;
  } else {
    const double last = a[2];
    a[2] = a[1];
    a[1] = a[0];
    a[0] = last;
  }
}

}  // namespace

// Iterates on the transpose of m, replacing it by the average of itself and its inverse transpose
// until it is orthogonal. Only the sign of the returned determinant describes m, as the iteration
// changes its size. Both q and s must be arrays apart from m, which is read again after q is
// written.
double PolarDecompose(const HMatrix m, HMatrix q, HMatrix s) {
  constexpr double kTolerance = 1.0e-6;
  HMatrix mk, adj_t, ek;
  Transpose3(mk, m);
  double m_one = NormOne(mk), m_inf = NormInf(mk);
  double det = 0;
  for (int step = 0; step < kMaxPolarSteps; ++step) {
    AdjointTranspose(mk, adj_t);
    det = Dot(mk[0], adj_t[0]);
    if (det == 0.0) {
      // Singular: reflectors finish the orthogonal factor. It is built apart
      // from mk, which the rank reduction still reads.
      HMatrix reduced;
      RankTwo(mk, adj_t, reduced);
      for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) mk[i][j] = reduced[i][j];
      break;
    }
    const double adj_one = NormOne(adj_t), adj_inf = NormInf(adj_t);
    // Scaling balances the matrix against its inverse to speed up convergence. For twice the
    // identity, det is 8 and gamma 0.5, so g1 = 0.25 and g2 = 0.125, and the new diagonal is 0.25
    // * 2 + 0.125 * 4 = 1 in one step.
    const double gamma = std::sqrt(std::sqrt((adj_one * adj_inf) / (m_one * m_inf)) / std::fabs(det));
    const double g1 = gamma * 0.5;
    const double g2 = 0.5 / (gamma * det);
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) {
        ek[i][j] = mk[i][j];
        mk[i][j] = g1 * mk[i][j] + g2 * adj_t[i][j];
        ek[i][j] -= mk[i][j];
      }
    const double e_one = NormOne(ek);
    m_one = NormOne(mk);
    m_inf = NormInf(mk);
    // Written as a negated comparison so that a NaN change also ends the loop.
    if (!(e_one > m_one * kTolerance)) break;
  }
  Transpose3(q, mk);
  Pad(q);
  // mk holds the transpose of Q, so this product is S. Averaging opposite entries below removes
  // the rounding asymmetry, which SpectralDecompose would not see because it reads one entry of
  // each pair.
  Multiply3(mk, m, s);
  Pad(s);
  for (int i = 0; i < 3; ++i)
    for (int j = i; j < 3; ++j) s[i][j] = s[j][i] = 0.5 * (s[i][j] + s[j][i]);
  return det;
}

// Jacobi's method: each step turns the plane of axes p and q to zero one off-diagonal entry, and u
// gathers the turns, its columns becoming the eigenvectors. As u is a product of rotations, it
// always has a quaternion.
Quaternion SpectralDecompose(const HMatrix s, HMatrix u) {
  static const int kNext[3] = {Y, Z, X};
  SetIdentity(u);
  double diag[3] = {s[X][X], s[Y][Y], s[Z][Z]};
  double off[3] = {s[Y][Z], s[Z][X], s[X][Y]};  // by the index left out
  for (int sweep = 20; sweep > 0; --sweep) {
    const double sum = std::fabs(off[X]) + std::fabs(off[Y]) + std::fabs(off[Z]);
    if (sum == 0.0) break;
    for (int i = Z; i >= X; --i) {
      const int p = kNext[i];
      const int q = kNext[p];
      const double abs_off = std::fabs(off[i]);
      const double g = 100.0 * abs_off;
      if (abs_off > 0.0) {
        const double h = diag[q] - diag[p];
        const double abs_h = std::fabs(h);
        double t;
        // When the entry is negligible beside the diagonal gap, the tangent is taken as a plain
        // quotient, which avoids squaring a huge theta. Otherwise the smaller root is used: equal
        // diagonals of 2 with an entry of 1 give theta 0 and t 1, hence factors 1 and 3.
        if (abs_h + g == abs_h) {
          t = off[i] / h;
        } else {
          const double theta = 0.5 * h / off[i];
          t = 1.0 / (std::fabs(theta) + std::sqrt(theta * theta + 1.0));
          if (theta < 0.0) t = -t;
        }
        const double c = 1.0 / std::sqrt(t * t + 1.0);
        const double sn = t * c;
        const double tau = sn / (c + 1.0);
        const double ta = t * off[i];
        off[i] = 0.0;
        diag[p] -= ta;
        diag[q] += ta;
        // The old value is kept because the update of off[p] needs it after off[q] has changed.
        const double off_q = off[q];
        off[q] -= sn * (off[p] + tau * off[q]);
        off[p] += sn * (off_q - tau * off[p]);
        for (int j = Z; j >= X; --j) {
          const double a = u[j][p], b = u[j][q];
          u[j][p] -= sn * (b + tau * a);
          u[j][q] += sn * (a - tau * b);
        }
      }
    }
  }
  return {diag[X], diag[Y], diag[Z], 1.0};
}

Quaternion SnuggleStretch(Quaternion q, Quaternion& k) {
  double ka[4] = {k.x, k.y, k.z, 0};
  int turn = -1;
  // turn names the axis whose factor differs from two equal ones, W when all three are equal, and
  // stays -1 when all differ. The comparisons are exact.
  if (ka[X] == ka[Y]) {
    turn = ka[X] == ka[Z] ? W : Z;
  } else if (ka[X] == ka[Z]) {
    turn = Y;
  } else if (ka[Y] == ka[Z]) {
    turn = X;
  }
  Quaternion p;
  if (turn >= 0) {
    static const Quaternion kXToZ = {0, kSqrtHalf, 0, kSqrtHalf};
    static const Quaternion kYToZ = {kSqrtHalf, 0, 0, kSqrtHalf};
    static const Quaternion kPPMM = {0.5, 0.5, -0.5, -0.5};
    static const Quaternion kPPPP = {0.5, 0.5, 0.5, 0.5};
    static const Quaternion kMPMM = {-0.5, 0.5, -0.5, -0.5};
    static const Quaternion kPPPM = {0.5, 0.5, 0.5, -0.5};
    static const Quaternion k0001 = {0.0, 0.0, 0.0, 1.0};
    static const Quaternion k1000 = {1.0, 0.0, 0.0, 0.0};
    Quaternion to_z;
    switch (turn) {
      case X:
        to_z = kXToZ;
        q = Multiply(q, to_z);
        SwapEntries(ka, X, Z);
        break;
      case Y:
        to_z = kYToZ;
        q = Multiply(q, to_z);
        SwapEntries(ka, Y, Z);
        break;
      case Z:
        to_z = k0001;
        break;
      default:
        // A uniform stretch has no preferred axes, so the inverse of q cancels the stretch
        // rotation entirely.
        return Conjugate(q);  // all three factors equal
    }
    q = Conjugate(q);
    // These are half the entries of one row of the rotation matrix; the largest magnitude tells
    // which axis the distinct one lies nearest.
    double mag[3] = {q.z * q.z + q.w * q.w - 0.5, q.x * q.z - q.y * q.w, q.y * q.z + q.x * q.w};
    bool neg[3];
    for (int i = 0; i < 3; ++i) {
      neg[i] = mag[i] < 0.0;
      if (neg[i]) mag[i] = -mag[i];
    }
    int win;
    if (mag[0] > mag[1]) {
      win = mag[0] > mag[2] ? 0 : 2;
    } else {
      win = mag[1] > mag[2] ? 1 : 2;
    }
    switch (win) {
      case 0:
        p = neg[0] ? k1000 : k0001;
        break;
      case 1:
        p = neg[1] ? kPPMM : kPPPP;
        Cycle(ka, true);
        break;
      default:
        p = neg[2] ? kMPMM : kPPPM;
        Cycle(ka, false);
        break;
    }
    const Quaternion qp = Multiply(q, p);
    // t is the length of the z and w part of qp, at least the square root of 0.5. The factor built
    // from it removes the remaining turn about z, which is free because the other two factors are
    // equal.
    const double t = std::sqrt(mag[win] + 0.5);
    p = Multiply(p, Quaternion{0.0, 0.0, -qp.z / t, qp.w / t});
    p = Multiply(to_z, Conjugate(p));
  } else {
    double qa[4] = {q.x, q.y, q.z, q.w};
    double pa[4] = {0, 0, 0, 0};
    bool neg[4];
    bool parity = false;
    for (int i = 0; i < 4; ++i) {
      neg[i] = qa[i] < 0.0;
      if (neg[i]) qa[i] = -qa[i];
      parity ^= neg[i];
    }
    // The two largest components, at hi and lo.
    int lo = qa[0] > qa[1] ? 0 : 1;
    int hi = qa[2] > qa[3] ? 2 : 3;
    if (qa[lo] > qa[hi]) {
      if (qa[lo ^ 1] > qa[hi]) {
        hi = lo;
        lo ^= 1;
      } else {
        std::swap(hi, lo);
      }
    } else if (qa[hi ^ 1] > qa[lo]) {
      lo = hi ^ 1;
    }
    // These are the dot products of the absolute components with the three kinds of axis
    // permutation; the largest marks the closest. For (0, 0, 0.6, 0.8) they are 0.7, about 0.99
    // and 0.8, so a quarter turn about z wins and the x and y factors are swapped.
    const double all = (qa[0] + qa[1] + qa[2] + qa[3]) * 0.5;
    const double two = (qa[hi] + qa[lo]) * kSqrtHalf;
    const double big = qa[hi];
    const auto signed_value = [&](int i, double value) { return neg[i] ? -value : value; };
    if (all > two) {
      if (all > big) {
        for (int i = 0; i < 4; ++i) pa[i] = signed_value(i, 0.5);
        Cycle(ka, parity);
      } else {
        pa[hi] = signed_value(hi, 1.0);
      }
    } else if (two > big) {
      pa[hi] = signed_value(hi, kSqrtHalf);
      pa[lo] = signed_value(lo, kSqrtHalf);
      if (lo > hi) std::swap(hi, lo);
      // With w among the pair it is a quarter turn about axis lo, so the other two axes trade
      // factors; without it, a half turn swaps hi and lo themselves.
      if (hi == W) {
        static const int kNextAxis[3] = {1, 2, 0};
        hi = kNextAxis[lo];
        lo = 3 - hi - lo;
      }
      SwapEntries(ka, hi, lo);
    } else {
      pa[hi] = signed_value(hi, 1.0);
    }
    p = {-pa[0], -pa[1], -pa[2], pa[3]};
  }
  k.x = ka[X];
  k.y = ka[Y];
  k.z = ka[Z];
  return p;
}

Quaternion QuaternionFromMatrix(const HMatrix m) {
  Quaternion qu{0, 0, 0, 1};
  const double trace = m[X][X] + m[Y][Y] + m[Z][Z];
  // A quarter turn about z has trace 1, so s is the square root of 2, and w and z both come out as
  // about 0.7071.
  if (trace >= 0.0) {
    double s = std::sqrt(trace + m[W][W]);
    qu.w = s * 0.5;
    s = 0.5 / s;
    qu.x = (m[Z][Y] - m[Y][Z]) * s;
    qu.y = (m[X][Z] - m[Z][X]) * s;
    qu.z = (m[Y][X] - m[X][Y]) * s;
  } else {
    // Start from the largest diagonal entry, which has the largest of x,
    // y and z, so that nothing small is divided by.
    int h = X;
    if (m[Y][Y] > m[X][X]) h = Y;
    if (m[Z][Z] > m[h][h]) h = Z;
    const int i = h, j = (h + 1) % 3, k = (h + 2) % 3;
    double comp[3];
    double s = std::sqrt((m[i][i] - (m[j][j] + m[k][k])) + m[W][W]);
    comp[i] = s * 0.5;
    s = 0.5 / s;
    comp[j] = (m[i][j] + m[j][i]) * s;
    comp[k] = (m[k][i] + m[i][k]) * s;
    qu.w = (m[k][j] - m[j][k]) * s;
    qu.x = comp[0];
    qu.y = comp[1];
    qu.z = comp[2];
  }
  if (m[W][W] != 1.0) {
    const double scale = 1 / std::sqrt(m[W][W]);
    qu = {qu.x * scale, qu.y * scale, qu.z * scale, qu.w * scale};
  }
  return qu;
}

void DecomposeAffine(const HMatrix a, AffineParts& parts) {
  HMatrix q, s, u;
  parts.t = {a[X][W], a[Y][W], a[Z][W], 0};
  const double det = PolarDecompose(a, q, s);
  if (det < 0.0) {
    // Negating three dimensions flips the determinant, leaving a proper rotation with the sign
    // held in f. The fourth diagonal entry must stay 1 for QuaternionFromMatrix.
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) q[i][j] = -q[i][j];
    parts.f = -1;
  } else {
    parts.f = 1;
  }
  parts.q = QuaternionFromMatrix(q);
  parts.k = SpectralDecompose(s, u);
  parts.u = QuaternionFromMatrix(u);
  // This reorders k in place, so u has to take the matching turn p or the factors would belong to
  // the wrong axes.
  const Quaternion p = SnuggleStretch(parts.u, parts.k);
  parts.u = Multiply(parts.u, p);
}

}  // namespace Common
}  // namespace kyv

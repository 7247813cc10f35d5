#pragma once
// Polar decomposition of affine transformations held as 4-by-4 homogeneous
// matrices (Shoemake and Duff, "Polar Matrix Decomposition", Graphics Gems
// IV). Matrix2D's Decompose and DecomposePolar are built on it.

namespace kyv {
namespace Common {

// Row-major, acting on column vectors.
using HMatrix = double[4][4];

struct Quaternion {
  double x, y, z, w;
};

// A = T * F * R(q) * R(u) * K * R(u)^T, F = f times the identity.
struct AffineParts {
  Quaternion t;  // translation (w = 0)
  Quaternion q;  // essential rotation
  Quaternion u;  // stretch rotation
  Quaternion k;  // stretch factors (w = 1)
  double f;      // sign of the determinant
};

// A = Q * S on the 3-by-3 part, Q orthogonal, S symmetric positive
// semi-definite; returns the determinant met last.
double PolarDecompose(const HMatrix m, HMatrix q, HMatrix s);
// S = U * K * U^T for symmetric S: the factors K (w = 1) and U.
Quaternion SpectralDecompose(const HMatrix s, HMatrix u);
// The turn that brings q closest to the identity by permuting the axes (and
// turning freely where factors repeat); permutes k to match.
Quaternion SnuggleStretch(Quaternion q, Quaternion& k);
// The unit quaternion of a rotation matrix.
Quaternion QuaternionFromMatrix(const HMatrix m);
void DecomposeAffine(const HMatrix a, AffineParts& parts);

}  // namespace Common
}  // namespace kyv

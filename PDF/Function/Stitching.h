#pragma once
#include "PDF/Function/Function.h"
#include "PDF/Function/FunctionImpl.h"

namespace kyv {
namespace PDF {
namespace Funct {

// FunctionType 3: one input, split at the bounds among k one-input
// sub-functions of the same output count.
class Stitching : public FunctionImpl {
public:
  explicit Stitching(SDF::Obj* obj);
  ~Stitching() override;
  int GetType() const override { return kStitching; }
  void Eval(const double* in, double* out) const override;
  size_t HeldBytes() const override;

private:
  std::vector<Function> m_functions;
  // Domain[0], the Bounds, Domain[1].
  std::vector<double> m_bounds;
  std::vector<double> m_encode;
};

}  // namespace Funct
}  // namespace PDF
}  // namespace kyv

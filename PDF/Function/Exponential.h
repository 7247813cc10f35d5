#pragma once
#include "PDF/Function/FunctionImpl.h"

namespace kyv {
namespace PDF {
namespace Funct {

// FunctionType 2: C0 + x^N (C1 - C0) per output.
class Exponential : public FunctionImpl {
public:
  explicit Exponential(SDF::Obj* obj);
  int GetType() const override { return kExponential; }
  void Eval(const double* in, double* out) const override;

private:
  std::vector<double> m_c0;
  std::vector<double> m_c1;
  double m_n = 1;
};

}  // namespace Funct
}  // namespace PDF
}  // namespace kyv

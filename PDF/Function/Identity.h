#pragma once
#include "PDF/Function/FunctionImpl.h"

namespace kyv {
namespace PDF {
namespace Funct {

// The function named identity: one input, returned unchanged.
class Identity : public FunctionImpl {
public:
  explicit Identity(SDF::Obj* obj) : FunctionImpl(obj, nullptr) {
    m_input_sz = 1;
    m_output_sz = 1;
  }
  int GetType() const override { return kIdentity; }
  void Eval(const double* in, double* out) const override { out[0] = in[0]; }
};

}  // namespace Funct
}  // namespace PDF
}  // namespace kyv

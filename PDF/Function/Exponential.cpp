#include "PDF/Function/Exponential.h"

#include <cmath>

#include "Common/Exception.h"
#include "PDF/Color/ObjEntries.h"
#include "SDF/NameId.h"

namespace kyv {
namespace PDF {
namespace Funct {

Exponential::Exponential(SDF::Obj* obj) : FunctionImpl(obj, obj) {
  if (m_input_sz != 1) {
    KYV_THROW("m_input_sz == 1", "Exponential function expects a single input.");
  }
  SDF::Obj* c0 = Color::FindEntry(obj, SDF::Name(SDF::NameId::C0));
  SDF::Obj* c1 = Color::FindEntry(obj, SDF::Name(SDF::NameId::C1));
  if (c0) {
    if (!c0->IsArray()) KYV_THROW("c0->IsArray()", "Invalid size of function's C0 array.");
    ReadNumbers(c0, m_c0);
  }
  if (c1) {
    if (!c1->IsArray()) KYV_THROW("c1->IsArray()", "Invalid size of function's C1 array.");
    ReadNumbers(c1, m_c1);
  }
  if (m_clip_to_range) {
    if (c0 && m_c0.size() != size_t(m_output_sz)) {
      KYV_THROW("m_c0.size() == m_output_sz", "Invalid size of function's C0 array.");
    }
    if (c1 && m_c1.size() != size_t(m_output_sz)) {
      KYV_THROW("m_c1.size() == m_output_sz", "Invalid size of function's C1 array.");
    }
  } else {
    // C0 and C1 give one value per output: arrays of two lengths would leave
    // outputs without a value, so they are refused.
    if (c0 && c1 && m_c0.size() != m_c1.size()) {
      KYV_THROW("m_c1.size() == m_c0.size()", "Invalid size of function's C1 array.");
    }
    m_output_sz = c0 ? Int32(m_c0.size()) : (c1 ? Int32(m_c1.size()) : 1);
  }
  if (!c0) m_c0.assign(size_t(m_output_sz), 0.0);
  if (!c1) m_c1.assign(size_t(m_output_sz), 1.0);
  if (m_output_sz > kMaxCardinality) {
    KYV_THROW("m_output_sz <= 1024", "Function has invalid number of outputs.");
  }
  m_n = Color::GetEntry(obj, SDF::Name("N"))->GetNumber();
}

void Exponential::Eval(const double* in, double* out) const {
  const double x = ClampInput(0, in[0]);
  // x^1 is x itself, and the most common exponent (linear tint ramps).
  const double p = m_n == 1.0 ? x : std::pow(x, m_n);
  for (Int32 j = 0; j < m_output_sz; ++j) out[j] = m_c0[size_t(j)] + p * (m_c1[size_t(j)] - m_c0[size_t(j)]);
  ClipOutputs(out);
}

}  // namespace Funct
}  // namespace PDF
}  // namespace kyv

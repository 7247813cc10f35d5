/*
 * Evaluates a one-input function by handing the input to one of several sub-functions. The
 * constructor checks the array sizes and the sub-functions' input and output counts and throws on
 * a mismatch, and Eval indexes the tables relying on that. Eval clamps the input, finds its
 * interval in m_bounds, maps it linearly through that interval's Encode pair and lets the chosen
 * sub-function write the outputs.
 */
#include "PDF/Function/Stitching.h"

#include "Common/ApproxEqual.h"
#include "Common/Exception.h"
#include "PDF/Color/ObjEntries.h"
#include "SDF/NameId.h"

namespace kyv {
namespace PDF {
namespace Funct {

Stitching::Stitching(SDF::Obj* obj) : FunctionImpl(obj, obj) {
  if (m_input_sz != 1) {
    KYV_THROW("m_input_sz == 1", "Stitching function expects a single input value");
  }
  SDF::Obj* functions = Color::GetEntry(obj, SDF::Name(SDF::NameId::Functions));
  if (!functions->IsArray()) {
    KYV_THROW("functions->IsArray()", "Stitching functions must have the same cardinality");
  }
  const int k = functions->Size();
  m_functions.reserve(size_t(k > 0 ? k : 0));
  for (int i = 0; i < k; ++i) {
    m_functions.emplace_back(functions->GetAt(i));
    const Function& added = m_functions.back();
    if (added.IsNull()) {
      KYV_THROW("!m_functions.back().IsNull()", "Stitching functions must have the same cardinality");
    }
    // With no output count yet and no clipping to a range, the first sub-function sets the count
    // the later ones must match.
    if (m_output_sz == 0 && !m_clip_to_range) m_output_sz = added.GetOutputCardinality();
    // Every sub-function, the first included, reads the one value it is
    // given and writes exactly the stitching function's outputs into the
    // caller's array.
    if (added.GetInputCardinality() != 1 || added.GetOutputCardinality() != m_output_sz) {
      KYV_THROW("m_functions.back().GetInputCardinality() == 1 && same output count",
                "Stitching functions must have the same cardinality");
    }
  }
  SDF::Obj* bounds = Color::GetEntry(obj, SDF::Name(SDF::NameId::Bounds));
  if (!bounds->IsArray() || k < 1 || bounds->Size() != k - 1) {
    KYV_THROW("bounds->Size() == k - 1", "Invalid size of Stitching Bounds array");
  }
  m_bounds.reserve(size_t(k) + 1);
  // Interval i runs from m_bounds[i] to m_bounds[i + 1]: Domain [0 1] with Bounds [0.2 0.6] gives
  // 0, 0.2, 0.6, 1 for k = 3.
  m_bounds.push_back(m_domain[0]);
  for (int i = 0; i < k - 1; ++i) m_bounds.push_back(Color::NumberAt(bounds, i));
  m_bounds.push_back(m_domain[1]);
  SDF::Obj* encode = Color::GetEntry(obj, SDF::Name(SDF::NameId::Encode));
  if (!encode->IsArray() || encode->Size() != 2 * k) {
    KYV_THROW("encode->Size() == 2 * k", "Invalid size of Stitching Encode array");
  }
  ReadNumbers(encode, m_encode);
}

Stitching::~Stitching() = default;

size_t Stitching::HeldBytes() const {
  size_t bytes = FunctionImpl::HeldBytes() + (m_bounds.size() + m_encode.size()) * sizeof(double);
  for (const Function& f : m_functions)
    if (const FunctionImpl* impl = f.GetImpl()) bytes += impl->HeldBytes();
  return bytes;
}

void Stitching::Eval(const double* in, double* out) const {
  const double x = ClampInput(0, in[0]);
  const size_t k = m_functions.size();
  // An input equal to a bound falls in the interval above it: with 0, 0.5, 1 an x of 0.5 gives i =
  // 1. The search stops at k - 1, so the domain's upper end stays in the last interval.
  size_t i = 0;
  while (i + 1 < k && !(m_bounds[i + 1] > x)) ++i;
  const double lo = m_bounds[i];
  const double hi = m_bounds[i + 1];
  // An interval of almost no width takes its first Encode value, which avoids a division by zero.
  // Otherwise 0.75 in [0.5, 1] with Encode [1 0] gives 1 + 0.5 * -1 = 0.5.
  double t = m_encode[2 * i];
  if (!Common::ApproxEqual(lo, hi)) {
    t = m_encode[2 * i] + (x - lo) / (hi - lo) * (m_encode[2 * i + 1] - m_encode[2 * i]);
  }
  m_functions[i].Eval(&t, out);
}

}  // namespace Funct
}  // namespace PDF
}  // namespace kyv

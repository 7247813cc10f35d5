#include "PDF/Function/EvalCache.h"

#include <cmath>
#include <cstring>

namespace kyv {
namespace PDF {
namespace Funct {

EvalCache::EvalCache(Int32 inputs, Int32 outputs, const std::vector<double>& domain)
    : m_inputs(inputs), m_outputs(outputs) {
  m_start.resize(size_t(inputs));
  m_scale.resize(size_t(inputs));
  for (Int32 i = 0; i < inputs; ++i) {
    const double lo = domain[2 * size_t(i)];
    const double hi = domain[2 * size_t(i) + 1];
    m_start[size_t(i)] = lo;
    m_scale[size_t(i)] = (1.0 / (hi - lo)) * 1073741824.0;
  }
}

std::string EvalCache::MakeKey(const double* in) const {
  std::string key(size_t(m_inputs) * sizeof(Int32), '\0');
  for (Int32 i = 0; i < m_inputs; ++i) {
    const double q = std::nearbyint((in[i] - m_start[size_t(i)]) * m_scale[size_t(i)]);
    // The low 32 bits of the quantised value; values beyond 64 bits (and
    // NaN) are held in range first.
    Int64 wide = 0;
    if (q == q) wide = q >= 9.2e18 ? Int64(9200000000000000000ll) : (q <= -9.2e18 ? -Int64(9200000000000000000ll) : Int64(q));
    const UInt32 low = static_cast<UInt32>(static_cast<UInt64>(wide));
    std::memcpy(&key[size_t(i) * sizeof(Int32)], &low, sizeof low);
  }
  return key;
}

}  // namespace Funct
}  // namespace PDF
}  // namespace kyv

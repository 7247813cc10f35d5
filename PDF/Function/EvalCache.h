#pragma once
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "Common/Types.h"

namespace kyv {
namespace PDF {
namespace Funct {

// Memoised results of an expensive function. Inputs are quantised to 2^-30
// of their Domain width, so inputs closer than that share one result.
class EvalCache {
public:
  // At most this many results are kept; later inputs are evaluated without
  // being stored, so a shading of many distinct values cannot grow memory
  // without bound.
  static constexpr size_t kMaxEntries = 1u << 18;

  EvalCache(Int32 inputs, Int32 outputs, const std::vector<double>& domain);

  // Copies the stored results for `in` to `out`, or evaluates them with
  // `eval` (under the cache's lock), stores and copies them.
  template <typename EvalFn>
  void Eval(const double* in, double* out, EvalFn&& eval) {
    std::string key = MakeKey(in);
    std::lock_guard<std::mutex> hold(m_mutex);
    auto found = m_index.find(key);
    if (found != m_index.end()) {
      const double* stored = m_values.data() + found->second;
      for (Int32 j = 0; j < m_outputs; ++j) out[j] = stored[j];
      return;
    }
    eval(in, out);
    if (m_index.size() >= kMaxEntries) return;
    const size_t offset = m_values.size();
    m_values.insert(m_values.end(), out, out + m_outputs);
    m_index.emplace(std::move(key), offset);
  }

  size_t Size() const {
    std::lock_guard<std::mutex> hold(m_mutex);
    return m_index.size();
  }

private:
  std::string MakeKey(const double* in) const;

  Int32 m_inputs;
  Int32 m_outputs;
  // Per input: Domain start and 2^30 / Domain width.
  std::vector<double> m_start;
  std::vector<double> m_scale;
  mutable std::mutex m_mutex;
  std::unordered_map<std::string, size_t> m_index;
  std::vector<double> m_values;
};

}  // namespace Funct
}  // namespace PDF
}  // namespace kyv

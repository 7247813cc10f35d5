#pragma once
#include <memory>

#include "PDF/Function/EvalCache.h"
#include "PDF/Function/FunctionImpl.h"

namespace kyv {
namespace PDF {
namespace Funct {

// FunctionType 0: samples on a regular grid, interpolated multilinearly.
class Sampled : public FunctionImpl {
public:
  // Inputs beyond this many would need more than 2^16 corner samples per
  // output; such functions are refused.
  static constexpr Int32 kMaxInputs = 16;
  // The decoded table holds at most this many samples (128 MB of doubles).
  static constexpr UInt64 kMaxSamples = 1ull << 24;

  explicit Sampled(SDF::Obj* obj);
  ~Sampled() override;
  int GetType() const override { return kSampled; }
  void Eval(const double* in, double* out) const override;
  size_t HeldBytes() const override {
    return FunctionImpl::HeldBytes() + (m_samples.size() + m_encode.size() + m_decode.size() + m_scale.size()) *
                                           sizeof(double);
  }

  bool HasCache() const noexcept { return m_cache != nullptr; }
  size_t CacheSize() const { return m_cache ? m_cache->Size() : 0; }
  // The most bytes the sample tables of all functions alive have held at
  // once since the last reset, for tests.
  static size_t PeakSampleBytesForTesting();
  static void ResetPeakSampleBytesForTesting();

private:
  void Interpolate(const double* in, double* out) const;
  void InterpolateFew(const Int64* lo, const Int64* hi, const double* f, double* out) const;

  std::vector<Int32> m_size;
  std::vector<double> m_encode;
  std::vector<double> m_decode;
  std::vector<double> m_scale;
  std::vector<Int64> m_strides;
  std::vector<double> m_samples;
  std::unique_ptr<EvalCache> m_cache;
  size_t m_counted = 0;
};

}  // namespace Funct
}  // namespace PDF
}  // namespace kyv

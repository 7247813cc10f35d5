#pragma once
#include <vector>

#include "Common/Types.h"
#include "SDF/SharedResource.h"

namespace kyv {
namespace SDF {
class Obj;
class SDFDoc;
}  // namespace SDF
namespace PDF {

// A PDF function: m numbers in, n numbers out. One per function object per
// document, shared by every handle (Function) of that object; immutable after
// construction, so any number of threads may evaluate it at once (the result
// caches of the expensive kinds lock themselves).
class FunctionImpl : public SDF::SharedResource {
public:
  // Function types, the values of GetType.
  enum Type { kSampled = 0, kExponential = 2, kStitching = 3, kPostScript = 4, kIdentity = 5 };

  // At most this many inputs and outputs.
  static constexpr Int32 kMaxCardinality = 1024;

  ~FunctionImpl() override;

  // A new function for a dictionary, stream or the name identity; the caller
  // owns it. Function objects that nest (stitching) are followed to a bounded
  // depth.
  static FunctionImpl* Create(SDF::Obj* obj);

  SDF::Obj* GetSDFObj() const override { return m_obj; }
  SDF::SDFDoc* GetDoc() const override { return m_doc; }

  virtual int GetType() const = 0;
  // Reads GetInputCardinality() inputs and writes GetOutputCardinality()
  // outputs.
  virtual void Eval(const double* in, double* out) const = 0;
  // About the bytes the function holds (its tables and programs), for
  // callers that keep functions alive.
  virtual size_t HeldBytes() const { return sizeof(*this) + (m_domain.size() + m_range.size()) * sizeof(double); }

  Int32 GetInputCardinality() const noexcept { return m_input_sz; }
  Int32 GetOutputCardinality() const noexcept { return m_output_sz; }
  const std::vector<double>& GetDomain() const noexcept { return m_domain; }
  const std::vector<double>& GetRange() const noexcept { return m_range; }
  bool ClipsToRange() const noexcept { return m_clip_to_range; }

protected:
  // Reads Domain and Range of a dictionary or stream; a null `dict` (the
  // identity name) reads nothing.
  FunctionImpl(SDF::Obj* obj, SDF::Obj* dict);

  double ClampInput(Int32 i, double x) const noexcept {
    const double lo = m_domain[2 * i];
    if (lo > x) return lo;
    const double hi = m_domain[2 * i + 1];
    return hi < x ? hi : x;
  }
  void ClipOutputs(double* out) const noexcept {
    if (!m_clip_to_range) return;
    for (Int32 j = 0; j < m_output_sz; ++j) {
      const double lo = m_range[2 * j];
      const double hi = m_range[2 * j + 1];
      if (lo > out[j]) {
        out[j] = lo;
      } else if (out[j] > hi) {
        out[j] = hi;
      }
    }
  }

  Int32 m_input_sz = 0;
  Int32 m_output_sz = 0;
  std::vector<double> m_domain;
  std::vector<double> m_range;
  bool m_clip_to_range = false;
  SDF::Obj* m_obj;
  SDF::SDFDoc* m_doc;
};

namespace Funct {

// Reads a number array entry into `out`; the object errors of a non-number
// element pass through.
void ReadNumbers(SDF::Obj* array, std::vector<double>& out);

}  // namespace Funct
}  // namespace PDF
}  // namespace kyv

#pragma once
// The signing interface the signature manager drives during a save, and the
// dummy handler that only reserves room for a signature made elsewhere.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "Common/Types.h"

namespace kyv {
namespace SDF {

using SignatureHandlerId = std::uintptr_t;

class SignatureHandler {
public:
  virtual ~SignatureHandler() = default;
  // Feeds bytes of the signed ranges.
  virtual void AppendData(const UInt8* data, size_t size) = 0;
  // True when the handler is ready for a new signature.
  virtual bool Reset() = 0;
  // The signature over everything appended since the last Reset.
  virtual std::vector<UInt8> CreateSignature() = 0;
};

// Signs with `size` zero bytes, so that a save reserves /Contents for a
// signature of that size computed outside the library. The manager removes
// it once it has signed.
class DummySignatureHandler final : public SignatureHandler {
public:
  explicit DummySignatureHandler(size_t size) : m_size(size) {}
  void AppendData(const UInt8*, size_t) override {}
  bool Reset() override { return true; }
  std::vector<UInt8> CreateSignature() override { return std::vector<UInt8>(m_size, 0); }

private:
  size_t m_size;
};

}  // namespace SDF
}  // namespace kyv

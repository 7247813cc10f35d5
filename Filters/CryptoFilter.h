#pragma once
#include <memory>

#include "Common/Crypto/RC4.h"
#include "Common/Types.h"
#include "Filters/BufFilter.h"

namespace kyv {
namespace Filters {

// The RC4 layer of the standard security handler: delivers its source's bytes
// XORed with the RC4 keystream of the key. RC4 is its own inverse, so the same
// filter encrypts plain data read through it. Cannot seek; CreateInputIterator
// gives an independent reader that continues from the same point.
class CryptoFilter : public BufFilter {
public:
  CryptoFilter(std::unique_ptr<Filter> source, const UChar* key, Int32 key_length);

  const char* GetName() const override;
  void Flush() override;
  void SetStreamLength(UInt64 len) override;
  std::unique_ptr<Filter> CreateInputIterator() override;
  UInt32 Process() override;

private:
  CryptoFilter(std::unique_ptr<Filter> source, const Crypto::RC4& state);

  Crypto::RC4 m_rc4;
};

}  // namespace Filters
}  // namespace kyv

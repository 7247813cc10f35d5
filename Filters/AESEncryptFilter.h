#pragma once
#include <memory>

#include "Common/Crypto/AES.h"
#include "Common/Types.h"
#include "Filters/BufFilter.h"

namespace kyv {
namespace Filters {

// Encrypts its source with AES in CBC mode as PDF streams store it: a random
// IV first, then the ciphertext of the data with PKCS#7 padding.
class AESEncryptFilter : public BufFilter {
public:
  // key_length: 16 (AES-128) or 32 (AES-256); throws otherwise.
  AESEncryptFilter(std::unique_ptr<Filter> source, const UChar* key, Int32 key_length);
  ~AESEncryptFilter() override;

  const char* GetName() const override;
  void Flush() override;
  UInt32 Process() override;

private:
  Crypto::AESContext m_ctx;
  UChar m_chain[16] = {};
  UInt64 m_taken = 0;  // bytes taken from the source, for the padding
  bool m_iv_written = false;
  bool m_finished = false;
};

}  // namespace Filters
}  // namespace kyv

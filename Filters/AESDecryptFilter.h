#pragma once
#include <memory>

#include "Common/Crypto/AES.h"
#include "Common/Types.h"
#include "Filters/BufFilter.h"

namespace kyv {
namespace Filters {

// Decrypts a PDF stream encrypted with AES in CBC mode: the first 16 bytes of
// the source are the IV, the last block carries PKCS#7 padding. The last 16
// decrypted bytes are held back until the source is known to end, so the
// padding can be removed. A damaged padding byte counts as no padding (every
// byte is delivered); trailing bytes that do not fill a block are dropped.
class AESDecryptFilter : public BufFilter {
public:
  // Reads the IV. key_length: 16 (AES-128) or 32 (AES-256); throws otherwise.
  AESDecryptFilter(std::unique_ptr<Filter> source, const UChar* key, Int32 key_length);
  ~AESDecryptFilter() override;

  const char* GetName() const override;
  void Flush() override;
  // An independent reader that goes on behind what this filter already took
  // from its source (like the other input filters), in the same cipher state.
  std::unique_ptr<Filter> CreateInputIterator() override;
  UInt32 Process() override;

private:
  explicit AESDecryptFilter(std::unique_ptr<Filter> source);
  // Fills `out` with up to `want` bytes of the source; returns how many.
  UInt32 ReadSource(UChar* out, UInt32 want);

  Crypto::AESContext m_ctx;
  UChar m_chain[16] = {};
  UChar m_held[16] = {};
  bool m_finished = false;
  bool m_held_pending = false;
};

}  // namespace Filters
}  // namespace kyv

#pragma once
#include <cstddef>

#include "Common/Types.h"

namespace kyv {
namespace Crypto {

// The RC4 stream cipher. The keystream carries over from call to call, so a
// stream can be processed in pieces; the object is trivially copyable, and a
// copy continues the same keystream independently.
class RC4 {
public:
  // A state that has not been keyed; call SetKey before use.
  RC4();
  RC4(const UChar* key, size_t key_length);

  // Resets both indices and runs the key schedule again. Only the first 256
  // key bytes can take part; an empty key schedules as a key of zero bytes.
  void SetKey(const UChar* key, size_t key_length);

  // XORs the next `length` keystream bytes into `in` and writes the result to
  // `out`; `out` may equal `in`.
  void Process(const UChar* in, UChar* out, size_t length);

private:
  UChar m_i;
  UChar m_j;
  UChar m_s[256];
};

}  // namespace Crypto
}  // namespace kyv

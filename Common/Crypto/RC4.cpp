/*
 * Shuffles a 256-byte table under the key and then XORs data with bytes picked from it, while the
 * table and both indices go on changing across Process calls.
 */
#include "Common/Crypto/RC4.h"

#include <type_traits>

namespace kyv {
namespace Crypto {

static_assert(std::is_trivially_copyable_v<RC4>, "RC4 state is copied bitwise");

RC4::RC4() : m_i(0), m_j(0) {
  for (int n = 0; n < 256; ++n) m_s[n] = UChar(n);
}

RC4::RC4(const UChar* key, size_t key_length) { SetKey(key, key_length); }

void RC4::SetKey(const UChar* key, size_t key_length) {
  m_i = 0;
  m_j = 0;
  for (int n = 0; n < 256; ++n) m_s[n] = UChar(n);
  UChar j = 0;
  for (size_t n = 0; n < 256; ++n) {
    UChar k = key_length > 0 ? key[n % key_length] : 0;
    // The cast wraps the sum modulo 256 and so keeps j a valid index: 200 + 50 + 10 = 260 becomes
    // 4.
    j = UChar(j + m_s[n] + k);
    UChar t = m_s[n];
    m_s[n] = m_s[j];
    m_s[j] = t;
  }
}

void RC4::Process(const UChar* in, UChar* out, size_t length) {
  UChar i = m_i, j = m_j;
  for (size_t n = 0; n < length; ++n) {
    i = UChar(i + 1);
    UChar si = m_s[i];
    j = UChar(j + si);
    UChar sj = m_s[j];
    m_s[i] = sj;
    m_s[j] = si;
    out[n] = in[n] ^ m_s[UChar(si + sj)];
  }
  m_i = i;
  m_j = j;
}

}  // namespace Crypto
}  // namespace kyv

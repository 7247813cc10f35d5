/*
 * Runs one of five digests behind a common interface, chosen by a number from 1 to 5. Init must
 * come first, as it stores the kind that Update and Final switch on and prepares the matching
 * state.
 */
#include "Common/Crypto/HashContext.h"

namespace kyv {
namespace Crypto {

UInt32 HashDigestSize(UInt32 kind) {
  switch (kind) {
    case 1:
      return kSHA1DigestSize;
    case 2:
      return kSHA256DigestSize;
    case 3:
      return kSHA384DigestSize;
    case 4:
      return kSHA512DigestSize;
    case 5:
      return kMD5DigestSize;
    default:
      return 0;
  }
}

HashContext& HashContext::Init(UInt32 kind) {
  m_kind = kind;
  switch (kind) {
    case 1:
      SHA1Init(m_ctx.sha1);
      break;
    case 2:
      SHA256Init(m_ctx.sha256);
      break;
    case 3:
      SHA384Init(m_ctx.sha512);
      break;
    case 4:
      SHA512Init(m_ctx.sha512);
      break;
    case 5:
      MD5Init(m_ctx.md5);
      break;
    default:
      break;
  }
  return *this;
}

void HashContext::Update(const void* data, Int32 count) {
  // Besides skipping empty input, this keeps a negative count from turning into a huge size_t.
  if (count <= 0) return;
  const size_t n = static_cast<size_t>(count);
  switch (m_kind) {
    case 1:
      SHA1Update(m_ctx.sha1, data, n);
      break;
    case 2:
      SHA256Update(m_ctx.sha256, data, n);
      break;
    case 3:
    // SHA-384 is SHA-512 with other starting values and a shorter result, so both share one state
    // and update.
    case 4:
      SHA512Update(m_ctx.sha512, data, n);
      break;
    case 5:
      MD5Update(m_ctx.md5, data, n);
      break;
    default:
      break;
  }
}

// The buffer needs HashDigestSize(kind) bytes; an unknown kind writes nothing.
void HashContext::Final(UChar* out) {
  switch (m_kind) {
    case 1:
      SHA1Final(out, m_ctx.sha1);
      break;
    case 2:
      SHA256Final(m_ctx.sha256, out);
      break;
    case 3:
      SHA384Final(m_ctx.sha512, out);
      break;
    case 4:
      SHA512Final(m_ctx.sha512, out);
      break;
    case 5:
      MD5Final(out, m_ctx.md5);
      break;
    default:
      break;
  }
}

}  // namespace Crypto
}  // namespace kyv

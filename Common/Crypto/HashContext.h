#pragma once
#include "Common/Crypto/MD5.h"
#include "Common/Crypto/SHA1.h"
#include "Common/Crypto/SHA256.h"
#include "Common/Crypto/SHA512.h"
#include "Common/Types.h"

namespace kyv {
namespace Crypto {

// Digest length in bytes of a digest kind: 1 SHA-1, 2 SHA-256, 3 SHA-384,
// 4 SHA-512, 5 MD5; 0 for any other kind.
UInt32 HashDigestSize(UInt32 kind);

// Runs the digest chosen at run time by its kind, for code that takes the
// algorithm from a file header. No allocation; an unknown kind does nothing.
class HashContext {
public:
  HashContext& Init(UInt32 kind);
  void Update(const void* data, Int32 count);
  // Writes HashDigestSize(kind) bytes; Init again before the next digest.
  void Final(UChar* out);

private:
  UInt32 m_kind = 0;
  union {
    SHA1Context sha1;
    SHA256Context sha256;
    SHA512Context sha512;
    MD5Context md5;
  } m_ctx{};
};

}  // namespace Crypto
}  // namespace kyv

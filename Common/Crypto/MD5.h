#pragma once
#include <cstddef>

#include "Common/Types.h"

namespace kyv {
namespace Crypto {

// MD5 (RFC 1321) over a caller-owned context. Final wipes the context:
// MD5Init must run again before the next message.
struct MD5Context {
  UInt32 state[4];   // chaining words
  UInt32 count[2];   // message length in bits, low word first
  UChar buffer[64];  // the partial block
};

constexpr size_t kMD5DigestSize = 16;

void MD5Init(MD5Context& ctx);
void MD5Update(MD5Context& ctx, const void* data, size_t length);
void MD5Final(UChar out[16], MD5Context& ctx);
// One-shot digest of `length` bytes.
void MD5Digest(const void* data, size_t length, UChar out[16]);

}  // namespace Crypto
}  // namespace kyv

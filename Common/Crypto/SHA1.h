#pragma once
#include <cstddef>

#include "Common/Types.h"

namespace kyv {
namespace Crypto {

// SHA-1 (FIPS 180-4) over a caller-owned context. Final wipes the context:
// SHA1Init must run again before the next message.
struct SHA1Context {
  UInt32 state[5];   // chaining words
  UInt32 count[2];   // message length in bits, low word first
  UChar buffer[64];  // the partial block
};

constexpr size_t kSHA1DigestSize = 20;

void SHA1Init(SHA1Context& ctx);
void SHA1Update(SHA1Context& ctx, const void* data, size_t length);
void SHA1Final(UChar out[20], SHA1Context& ctx);

}  // namespace Crypto
}  // namespace kyv

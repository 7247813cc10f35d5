#pragma once
#include <cstddef>

#include "Common/Types.h"

namespace kyv {
namespace Crypto {

// SHA-256 (FIPS 180-4) over a caller-owned context. Update takes any number of
// pieces of any length; Final leaves the context ready for the next message.
struct SHA256Context {
  UChar buffer[64];   // the partial block
  UInt32 state[8];    // chaining words
  UInt64 count;       // message bytes absorbed so far
};

constexpr size_t kSHA256DigestSize = 32;

void SHA256Init(SHA256Context& ctx);
void SHA256Update(SHA256Context& ctx, const void* data, size_t length);
// Writes the 32-byte digest, then initialises the context again.
void SHA256Final(SHA256Context& ctx, UChar out[32]);

}  // namespace Crypto
}  // namespace kyv

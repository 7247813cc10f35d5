#pragma once
#include <cstddef>

#include "Common/Types.h"

namespace kyv {
namespace Crypto {

// SHA-384 and SHA-512 (FIPS 180-4); one context type serves both, the initial
// value chosen by the Init call. Final leaves the context ready for the next
// message of the same digest.
struct SHA512Context {
  UChar buffer[128];  // the partial block
  UInt64 state[8];    // chaining words
  UInt64 count;       // message bytes absorbed so far
};

constexpr size_t kSHA384DigestSize = 48;
constexpr size_t kSHA512DigestSize = 64;

void SHA384Init(SHA512Context& ctx);
void SHA512Init(SHA512Context& ctx);
// Serves SHA-384 and SHA-512.
void SHA512Update(SHA512Context& ctx, const void* data, size_t length);
// Write the 48- or 64-byte digest, then initialise the context again.
void SHA384Final(SHA512Context& ctx, UChar out[48]);
void SHA512Final(SHA512Context& ctx, UChar out[64]);

}  // namespace Crypto
}  // namespace kyv

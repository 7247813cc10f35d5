#pragma once
#include <cstddef>
#include <cstring>

#include "Common/Types.h"

namespace kyv {
namespace Crypto {
namespace detail {

// Feeds bytes to a block hash: tops up the partial block in `buffer` (which
// holds `used` bytes), compresses whole blocks straight from the caller's
// memory, and keeps the tail for the next call.
template <size_t kBlock, typename Compress>
void FeedBlocks(UChar* buffer, size_t used, const UChar* in, size_t length, Compress&& compress) {
  if (length == 0) return;
  if (used + length < kBlock) {
    std::memcpy(buffer + used, in, length);
    return;
  }
  if (used > 0) {
    const size_t take = kBlock - used;
    std::memcpy(buffer + used, in, take);
    compress(buffer);
    in += take;
    length -= take;
  }
  for (; length >= kBlock; in += kBlock, length -= kBlock) compress(in);
  if (length > 0) std::memcpy(buffer, in, length);
}

}  // namespace detail
}  // namespace Crypto
}  // namespace kyv

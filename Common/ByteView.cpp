/*
 * Orders byte views lexicographically, giving the strict weak ordering that sorted containers
 * need.
 */
#include "Common/ByteView.h"

#include <cstring>

namespace kyv {

bool Less(const ByteView& a, const ByteView& b) noexcept {
  if (a.data == b.data && a.size == b.size) return false;
  const UInt32 common = a.size < b.size ? a.size : b.size;
  // An empty view may hold a null pointer, which memcmp must not be given.
  if (common != 0) {
    // memcmp compares as unsigned char.
    const int order = std::memcmp(a.data, b.data, common);
    if (order != 0) return order < 0;
  }
  return a.size < b.size;
}

}  // namespace kyv

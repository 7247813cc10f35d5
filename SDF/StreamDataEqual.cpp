/*
 * Decodes both streams in step, 1024 bytes at a time, and stops at the first difference.
 */
#include "SDF/StreamDataEqual.h"

#include <cstring>
#include <memory>

#include "Filters/Filter.h"
#include "Filters/FilterReader.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"

namespace kyv {
namespace SDF {

bool StreamDataEqual(Obj& a, Obj& b) {
  std::unique_ptr<Filters::Filter> first = a.GetDecodedStream();
  std::unique_ptr<Filters::Filter> second = b.GetDecodedStream();
  // The readers get plain pointers; the owners, declared earlier, are destroyed after them.
  Filters::FilterReader read_first(first.get());
  Filters::FilterReader read_second(second.get());
  UChar left[1024];
  UChar right[1024];
  for (;;) {
    const UInt32 got_left = read_first.Read(left, sizeof left);
    const UInt32 got_right = read_second.Read(right, sizeof right);
    // Past this check one count serves both buffers in memcmp.
    if (got_left != got_right) return false;
    // Both ended together, so two empty streams are equal.
    if (got_left == 0) return true;
    if (std::memcmp(left, right, got_left) != 0) return false;
  }
}

}  // namespace SDF
}  // namespace kyv

#pragma once
// zlib data made for tests of the decoders and of what reads through them.
#include <zlib.h>

#include <algorithm>
#include <string>

namespace kyv {
namespace testing {

// zlib data of `text`; `damage` flips a bit of its checksum, `cut` drops
// that many bytes from its end.
inline std::string Deflated(const std::string& text, bool damage = false, size_t cut = 0) {
  uLongf size = compressBound(uLong(text.size()));
  std::string out(size, '\0');
  compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(text.data()),
            uLong(text.size()), 9);
  out.resize(size - std::min<size_t>(cut, size));
  if (damage) out.back() = char(out.back() ^ 1);
  return out;
}

}  // namespace testing
}  // namespace kyv

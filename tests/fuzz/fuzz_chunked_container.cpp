// Fuzzes ChunkedFileContainer. The first byte chooses the form: odd takes the
// rest as container bytes; even splits the rest into the three records and
// fills in lengths and CRCs, so that the entries, names and chunks behind the
// CRC checks are reached too.
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "Common/Exception.h"
#include "Filters/ChunkedFileContainer.h"

using namespace kyv;
using namespace kyv::Filters;

namespace {

void PutLE32(std::vector<UChar>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(UChar(v >> (8 * i)));
}

void PutRecord(std::vector<UChar>& out, const uint8_t* p, size_t n) {
  PutLE32(out, uint32_t(n));
  out.insert(out.end(), p, p + n);
  while (out.size() % 4) out.push_back(0);
  PutLE32(out, uint32_t(crc32(0L, p, uInt(n))));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  std::vector<UChar> bytes;
  std::vector<std::string> names;
  if (data[0] & 1) {
    bytes.assign(data + 1, data + size);
  } else {
    const size_t rest = size - 3;
    const size_t n1 = rest ? data[1] % (rest + 1) : 0;
    const size_t n2 = rest - n1 ? data[2] % (rest - n1 + 1) : 0;
    const uint8_t* p = data + 3;
    PutRecord(bytes, p, n1);
    // The pool is given plain; scramble it as the packer does.
    std::vector<UChar> pool(p + n1, p + n1 + n2);
    const auto pattern = ChunkedFileContainer::GetScramblePattern();
    for (size_t i = 0; i < pool.size() / 4 * 4; ++i) pool[i] ^= pattern[i % 4];
    PutRecord(bytes, pool.data(), pool.size());
    PutRecord(bytes, p + n1 + n2, rest - n1 - n2);
    for (size_t i = 0; i < n2;) {
      const char* s = reinterpret_cast<const char*>(p + n1 + i);
      const size_t len = strnlen(s, n2 - i);
      names.emplace_back(s, len);
      i += len + 1;
    }
  }
  try {
    ChunkedFileContainer c(bytes.data(), uint32_t(bytes.size()), nullptr);
    for (const auto& name : names) {
      try {
        StringRef r = c.GetData(StringRef(name.data(), uint32_t(name.size())));
        volatile UChar sink = 0;
        for (UInt32 i = 0; i < r.Size(); ++i) sink ^= UChar(r.Data()[i]);
        (void)sink;
      } catch (const Common::Exception&) {
      }
    }
  } catch (const Common::Exception&) {
  }
  return 0;
}

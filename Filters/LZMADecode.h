#pragma once
#include <memory>

#include "Common/Types.h"
#include "Filters/BufFilter.h"

namespace kyv {
class BasicAllocator;

namespace Filters {

// Decodes raw LZMA data preceded by its five property bytes (the properties
// byte and the little-endian dictionary size), as in the private "_kyvLZMA"
// stream filter and ".lzma" data files. The data ends at the end of the input
// or at the stream's end mark. Throws "Not enough data to get lzma properties"
// when fewer than five bytes come, and "error in lzma decoding process" on
// damaged data.
class LZMADecode : public BufFilter {
public:
  // Every allocation of the decoder goes through `allocator`; null takes the
  // process-wide default C-heap allocator.
  LZMADecode(std::unique_ptr<Filter> source, UInt32 buffer_size, BasicAllocator* allocator);
  ~LZMADecode() override;

  const char* GetName() const override;
  void Flush() override;
  UInt32 Process() override;

  // The largest dictionary the decoder allocates. A stream that announces a
  // larger one is decoded with this size, which is exact for every stream whose
  // output is not larger; a match reaching further back is reported as damage.
  static constexpr UInt32 kMaxDictionarySize = UInt32(1) << 26;

private:
  struct State;
  void CreateState();

  BasicAllocator* m_allocator;
  std::unique_ptr<State> m_state;
  bool m_eod = false;
};

}  // namespace Filters
}  // namespace kyv

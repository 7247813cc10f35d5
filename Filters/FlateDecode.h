#pragma once
#include <memory>

#include "Common/Types.h"
#include "Filters/BufFilter.h"

namespace kyv {
namespace Filters {

// Inflates zlib (RFC 1950) or, with `raw`, raw deflate (RFC 1951) data read
// straight from the source's window. A corrupt or truncated stream is not an
// error: the filter delivers what could be inflated and then ends.
class FlateDecode : public BufFilter {
public:
  FlateDecode(std::unique_ptr<Filter> source, UInt32 buffer_size, bool raw);
  ~FlateDecode() override;

  const char* GetName() const override;
  void Flush() override;
  UInt32 Process() override;

private:
  struct ZState;
  std::unique_ptr<ZState> m_z;
  bool m_eod = false;
};

}  // namespace Filters
}  // namespace kyv

#pragma once
#include <memory>

#include "Common/Types.h"
#include "Filters/BufFilter.h"

namespace kyv {
namespace Filters {

// Decodes a Brotli stream (RFC 7932) read straight from the source's window.
// A damaged or truncated stream ends the data after the bytes decoded so far.
class BrotliDecode : public BufFilter {
public:
  BrotliDecode(std::unique_ptr<Filter> source, UInt32 buffer_size);
  ~BrotliDecode() override;

  const char* GetName() const override;
  void Flush() override;
  UInt32 Process() override;

private:
  struct State;
  std::unique_ptr<State> m_state;
  bool m_eod = false;
};

}  // namespace Filters
}  // namespace kyv

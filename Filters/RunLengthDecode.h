#pragma once
#include <memory>

#include "Common/Types.h"
#include "Filters/CursorDecodeFilter.h"

namespace kyv {
namespace Filters {

// Decodes PackBits-style run-length data ("RunLengthDecode", "RL"): a length
// byte L below 128 introduces L + 1 literal bytes, above 128 a run of 257 - L
// copies of the next byte, and 128 ends the data. Never throws on bad data.
class RunLengthDecode : public CursorDecodeFilter {
public:
  RunLengthDecode(std::unique_ptr<Filter> source, UInt32 buffer_size);

  const char* GetName() const override;
  UInt32 Process() override;

private:
  UChar m_run_byte = 0;
  UInt32 m_run_left = 0;  // output bytes left in the current run (0 to 128)
  bool m_repeat = false;  // repeat run, else literal run
};

}  // namespace Filters
}  // namespace kyv

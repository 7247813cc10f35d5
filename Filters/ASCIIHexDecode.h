#pragma once
#include <memory>

#include "Common/Types.h"
#include "Filters/CursorDecodeFilter.h"

namespace kyv {
namespace Filters {

// Decodes hexadecimal data ("ASCIIHexDecode", "AHx"). ">" or any byte that is
// neither a digit nor white space ends the data; an odd final digit counts as
// followed by 0. Never throws on bad data.
class ASCIIHexDecode : public CursorDecodeFilter {
public:
  ASCIIHexDecode(std::unique_ptr<Filter> source, UInt32 buffer_size);

  const char* GetName() const override;
  UInt32 Process() override;
};

}  // namespace Filters
}  // namespace kyv

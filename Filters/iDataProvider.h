#pragma once
#include <memory>

#include "Common/Types.h"
#include "Filters/Filter.h"

namespace kyv {
namespace Filters {

// Hands out a filter over the data of a path or URI; font and resource code
// obtain their data through it. Implementations live with their users.
class iDataProvider {
public:
  virtual ~iDataProvider() = default;
  // Null when there is no data for the path.
  virtual std::unique_ptr<Filter> GetDataForPath(const char* path) = 0;
  // A further query that every provider answers with 0.
  virtual Int32 GetProviderFlags() { return 0; }
};

}  // namespace Filters
}  // namespace kyv

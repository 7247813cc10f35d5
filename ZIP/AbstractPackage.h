#pragma once
#include <memory>
#include <vector>

#include "Filters/Filter.h"
#include "Filters/iDataProvider.h"

namespace kyv {
namespace Filters {

namespace zip {
class FileEntry;
}

// A package of named entries (an Office package, for instance). Names are
// looked up through the package's own normalisation.
class AbstractPackage : public iDataProvider {
public:
  virtual std::unique_ptr<Filter> GetEntryStream(const zip::FileEntry& entry) = 0;
  // Null when there is no such entry.
  virtual std::unique_ptr<Filter> OpenEntry(const char* name) = 0;
  virtual zip::FileEntry* FindEntry(const char* name) = 0;
  virtual const std::vector<zip::FileEntry*>& GetEntries() const = 0;
  virtual bool HasEntry(const char* name) = 0;
};

}  // namespace Filters
}  // namespace kyv

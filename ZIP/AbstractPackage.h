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
// looked up exactly, after the package's own normalisation of separators.
class AbstractPackage : public iDataProvider {
public:
  virtual std::unique_ptr<Filter> GetEntryStream(const zip::FileEntry& entry) = 0;
  // Null when there is no such entry.
  virtual std::unique_ptr<Filter> OpenEntry(const char* name) = 0;
  virtual zip::FileEntry* FindEntry(const char* name) = 0;
  virtual const std::vector<zip::FileEntry*>& GetEntries() const = 0;
  virtual bool HasEntry(const char* name) = 0;
  // The first entry whose name equals `name` ignoring ASCII case, for
  // formats whose names are case-insensitive; the exact look-up by default.
  virtual zip::FileEntry* FindEntryIgnoringCase(const char* name) { return FindEntry(name); }
};

}  // namespace Filters
}  // namespace kyv

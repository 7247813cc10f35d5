#pragma once
#include "Common/UString.h"

namespace kyv {
namespace PDF {

// Tells the settings record the platform's folders when no one has set them.
class iClientInfoFetcher {
public:
  virtual ~iClientInfoFetcher() = default;

  // The folder of the library's resources; empty when the resources are built in.
  virtual UString GetResourcesFolder() { return UString(); }
  // The system temporary folder, ending with a separator. Throws when there is none.
  virtual UString GetTempPath() = 0;
  // The folder for files that outlive the process; empty for none.
  virtual UString GetCacheFolder() { return UString(); }
  // The folder of the system's installed fonts, ending with a separator.
  virtual UString GetSystemFontFolder() = 0;
};

}  // namespace PDF
}  // namespace kyv

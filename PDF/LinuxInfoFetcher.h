#pragma once
#include "PDF/iClientInfoFetcher.h"

namespace kyv {
namespace PDF {

// The platform's folders on Linux: the temporary folder of the temporary-file
// code ($TMPDIR, else /tmp, unless the library was given one) and the system
// font folder /usr/share/fonts/.
class LinuxInfoFetcher : public iClientInfoFetcher {
public:
  // Throws "Could not open TEMP path" when no temporary folder is known.
  UString GetTempPath() override;
  UString GetSystemFontFolder() override;
};

}  // namespace PDF
}  // namespace kyv

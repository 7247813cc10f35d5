/*
 * Answers folder queries with paths that end in a slash, so a file name can be appended directly.
 */
#include "PDF/LinuxInfoFetcher.h"

#include <string>

#include "Common/Exception.h"
#include "Common/StringRef.h"
#include "SDF/TempFile.h"

namespace kyv {
namespace PDF {

UString LinuxInfoFetcher::GetTempPath() {
  std::string folder = SDF::TempFile::GetTempFolder();
  if (folder.empty()) KYV_THROW("!folder.empty()", "Could not open TEMP path");
  // back() needs a non-empty string, which the check above ensures.
  if (folder.back() != '/') folder += '/';
  return UString(StringRef(folder));
}

UString LinuxInfoFetcher::GetSystemFontFolder() { return UString(StringRef("/usr/share/fonts/")); }

}  // namespace PDF
}  // namespace kyv

/*
 * Adds the font files of a '*'-separated list to fontconfig's current configuration and keeps a
 * process-wide flag, set once a nonempty list has been processed.
 */
#include "FontSupport/FontFileRegistration.h"

#include <fontconfig/fontconfig.h>

#include <atomic>
#include <string>


namespace kyv {
namespace FontSupport {

namespace {
std::atomic<bool> g_registered{false};
}  // namespace

bool AnyFontFilesRegistered() { return g_registered.load(std::memory_order_acquire); }

bool RegisterFontFiles(StringRef paths) {
  const std::string all = paths.ToStdString();
  if (all.empty()) return false;
  FcInit();
  FcConfig* config = FcConfigGetCurrent();
  g_registered.store(true, std::memory_order_release);
  bool any = false;
  size_t start = 0;
  // The bound includes the size: for "a*b*" the last round has start 4, equal to the size, and its
  // empty piece is skipped.
  while (start <= all.size()) {
    size_t end = all.find('*', start);
    if (end == std::string::npos) end = all.size();
    const std::string path = all.substr(start, end - start);
    if (!path.empty() && FcConfigAppFontAddFile(config, reinterpret_cast<const FcChar8*>(path.c_str())) == FcTrue)
      any = true;
    start = end + 1;
  }
  return any;
}

}  // namespace FontSupport
}  // namespace kyv

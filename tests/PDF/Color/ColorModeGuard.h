#pragma once
// Sets the colour-management mode for one test and puts back "off" after.
#include "CMS/CMSBase.h"
#include "CMS/ColorProfileSettings.h"

namespace kyv {
namespace testing {

class ColorModeGuard {
public:
  explicit ColorModeGuard(Int32 mode) { Set(mode); }
  ColorModeGuard(const ColorModeGuard&) = delete;
  ColorModeGuard& operator=(const ColorModeGuard&) = delete;
  ~ColorModeGuard() { Set(PDF::kColorManagementOff); }

  static void Set(Int32 mode) {
    PDF::SetColorManagementModeValue(mode);
    PDF::ApplyColorManagement();
    CMS::ResetCMS();
  }
};

}  // namespace testing
}  // namespace kyv

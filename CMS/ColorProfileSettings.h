#pragma once
#include <memory>
#include <mutex>
#include <vector>

#include "Common/Types.h"
#include "Common/UString.h"

namespace kyv {
namespace Filters {
class Filter;
}
namespace PDF {

// Colour-management modes.
constexpr Int32 kColorManagementLittleCMS = 0;
// Windows colour management does not exist on this platform; this mode
// behaves as kColorManagementOff.
constexpr Int32 kColorManagementSystem = 1;
constexpr Int32 kColorManagementOff = 2;

// One default device profile as colour management will use it.
struct IccProfile {
  enum Source { kBuiltinSRGB, kBuiltinCMYK, kFile };
  Source source = kFile;
  // The data colour space signature of the profile header ("RGB ", "CMYK").
  UInt32 color_space = 0;
  // The file it came from; empty for built-in profiles.
  UString path;
  // The whole profile read from a file; empty for the built-in profiles.
  std::vector<Byte> data;

  // The whole profile's bytes: `data`, or the built-in CMYK profile where it
  // lies in the program's resource data (not copied: most runs never convert
  // CMYK). None for the built-in sRGB profile, which the colour engine makes
  // itself. Throws when the resource data do not hold the CMYK profile.
  const Byte* Bytes() const;
  size_t Size() const;
};

// The process-wide colour-management state that exists while colour
// management is on: the default device RGB and CMYK profiles. Each
// replacement of a profile raises its generation, so that colour transforms
// built from an older profile are built again on their next use.
class ColorProfileSettings {
public:
  // Starts with the built-in sRGB and CMYK profiles.
  ColorProfileSettings();
  ColorProfileSettings(const ColorProfileSettings&) = delete;
  ColorProfileSettings& operator=(const ColorProfileSettings&) = delete;

  std::shared_ptr<const IccProfile> GetDefaultRGBProfile() const;
  std::shared_ptr<const IccProfile> GetDefaultCMYKProfile() const;
  UInt32 GetRGBGeneration() const;
  UInt32 GetCMYKGeneration() const;
  // The mode this state was made for.
  Int32 GetMode() const { return m_mode; }

  void SetDefaultRGBProfile(std::unique_ptr<IccProfile> profile);
  void SetDefaultCMYKProfile(std::unique_ptr<IccProfile> profile);

  // Reads an ICC profile of `size` bytes from `file`; null when the bytes are
  // not a usable profile of the colour space `color_space` (a header
  // signature such as "RGB "), or when it is implausibly large.
  static std::unique_ptr<IccProfile> CreateIccProfile(Filters::Filter& file, UInt64 size,
                                                       const char* color_space);

private:
  Int32 m_mode = kColorManagementLittleCMS;
  mutable std::mutex m_mutex;
  std::shared_ptr<const IccProfile> m_rgb;
  std::shared_ptr<const IccProfile> m_cmyk;
  UInt32 m_rgb_generation = 0;
  UInt32 m_cmyk_generation = 0;
};

// The process-wide mode; 2 (off) at start. Write it under the global
// recursive lock.
Int32 GetColorManagementModeValue();
void SetColorManagementModeValue(Int32 mode);

// Under the global recursive lock: drops the state when the stored mode
// differs from the one it was made for, and creates it (with the default
// profiles) when the stored mode is 0 and none exists.
void ApplyColorManagement();
// The state, created first when the mode asks for one; null while colour
// management is off.
ColorProfileSettings* GetColorManager();
// Whether the state exists, without creating it.
bool HasColorManager();
// Deletes the state (library termination).
void DestroyColorManager();

// The built-in default CMYK output profile, copied from the resource data.
// Throws when the resource data do not hold it.
std::vector<Byte> GetBuiltinCMYKProfileData();

}  // namespace PDF
}  // namespace kyv

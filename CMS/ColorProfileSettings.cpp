/*
 * Holds the colour-management mode and the settings object that goes with it, which carries the
 * default RGB and CMYK profiles. The global recursive lock guards the mode and the object's
 * pointer, while the object's own mutex guards its profiles and their generations. Replacing a
 * profile raises its generation, which is how the back end learns to remake it. CreateIccProfile
 * checks profiles read from a stream; the built-in CMYK one is looked up in the resource data when
 * its bytes are needed.
 */
#include "CMS/ColorProfileSettings.h"


#include <cstring>

#include "Common/Exception.h"
#include "Common/RecursiveLock.h"
#include "Filters/Filter.h"
#include "Filters/FilterReader.h"
#include "Common/BuiltinResources.h"

namespace kyv {
namespace PDF {

namespace {

constexpr UInt32 kIccHeaderSize = 128;
constexpr UInt32 kIccSignatureOffset = 36;
constexpr UInt32 kIccColorSpaceOffset = 16;
// Real output profiles stay far below this; anything larger is not read.
constexpr UInt64 kMaxProfileSize = 64ull << 20;

Int32 gl_color_management_mode = kColorManagementOff;
// Written under the global recursive lock.
ColorProfileSettings* gl_color_manager = nullptr;

// Packs four characters big-endian, as ReadSignature does with header bytes, so the two compare
// directly: "RGB " gives 0x52474220. The trailing space counts, since "RGB" would end in 00 and
// not match.
UInt32 Signature(const char* text) {
  return (UInt32(UChar(text[0])) << 24) | (UInt32(UChar(text[1])) << 16) |
         (UInt32(UChar(text[2])) << 8) | UInt32(UChar(text[3]));
}

UInt32 ReadSignature(const Byte* bytes) {
  return (UInt32(bytes[0]) << 24) | (UInt32(bytes[1]) << 16) | (UInt32(bytes[2]) << 8) |
         UInt32(bytes[3]);
}

bool ModeHasManager(Int32 mode) { return mode == kColorManagementLittleCMS; }

// Where the built-in CMYK profile lies in the resource data.
const Byte* BuiltinCMYKProfile() {
  // Summed in 64 bits, so that a 32-bit offset and size can't wrap round and pass the bound.
  const UInt64 end = UInt64(gl_builtin_cmyk_profile_offset) + gl_builtin_cmyk_profile_size;
  if (gl_builtin_cmyk_profile_size == 0 || end > UInt64(gl_builtin_resource_size)) {
    KYV_THROW("gl_builtin_cmyk_profile_size != 0", "Cannot find or load Korvane resources");
  }
  return gl_builtin_resource_data + gl_builtin_cmyk_profile_offset;
}

}  // namespace

// A profile's own data win over the built-in bytes. A kBuiltinSRGB profile made by the constructor
// has no data, so callers must go by its source, not its bytes.
const Byte* IccProfile::Bytes() const {
  if (source == kBuiltinCMYK && data.empty()) return BuiltinCMYKProfile();
  return data.data();
}

size_t IccProfile::Size() const {
  if (source == kBuiltinCMYK && data.empty()) {
    // Called only for its check, so that Size throws in the same cases as Bytes.
    BuiltinCMYKProfile();
    return gl_builtin_cmyk_profile_size;
  }
  return data.size();
}

ColorProfileSettings::ColorProfileSettings() {
  auto rgb = std::make_shared<IccProfile>();
  rgb->source = IccProfile::kBuiltinSRGB;
  rgb->color_space = Signature("RGB ");
  m_rgb = std::move(rgb);

  auto cmyk = std::make_shared<IccProfile>();
  cmyk->source = IccProfile::kBuiltinCMYK;
  cmyk->color_space = Signature("CMYK");
  m_cmyk = std::move(cmyk);
}

std::shared_ptr<const IccProfile> ColorProfileSettings::GetDefaultRGBProfile() const {
  std::lock_guard<std::mutex> hold(m_mutex);
  return m_rgb;
}

std::shared_ptr<const IccProfile> ColorProfileSettings::GetDefaultCMYKProfile() const {
  std::lock_guard<std::mutex> hold(m_mutex);
  return m_cmyk;
}

UInt32 ColorProfileSettings::GetRGBGeneration() const {
  std::lock_guard<std::mutex> hold(m_mutex);
  return m_rgb_generation;
}

UInt32 ColorProfileSettings::GetCMYKGeneration() const {
  std::lock_guard<std::mutex> hold(m_mutex);
  return m_cmyk_generation;
}

void ColorProfileSettings::SetDefaultRGBProfile(std::unique_ptr<IccProfile> profile) {
  std::lock_guard<std::mutex> hold(m_mutex);
  m_rgb = std::move(profile);
  // Raised under the same lock as the swap. Readers test for a difference, not for a larger value,
  // so wrapping to 0 does no harm.
  ++m_rgb_generation;
}

void ColorProfileSettings::SetDefaultCMYKProfile(std::unique_ptr<IccProfile> profile) {
  std::lock_guard<std::mutex> hold(m_mutex);
  m_cmyk = std::move(profile);
  ++m_cmyk_generation;
}

std::unique_ptr<IccProfile> ColorProfileSettings::CreateIccProfile(Filters::Filter& file,
                                                                   UInt64 size,
                                                                   const char* color_space) {
  // The lower bound keeps both signature reads inside the buffer, and the upper one makes the cast
  // to UInt32 below lossless. A size of 128 passes and 127 is refused; exactly 64 MiB, or 67108864
  // bytes, still passes.
  if (size < kIccHeaderSize || size > kMaxProfileSize) return nullptr;
  auto profile = std::make_unique<IccProfile>();
  profile->data.resize(static_cast<size_t>(size));
  Filters::FilterReader reader(file);
  if (reader.Read(profile->data.data(), static_cast<UInt32>(size)) != size) return nullptr;
  const Byte* header = profile->data.data();
  if (std::memcmp(header + kIccSignatureOffset, "acsp", 4) != 0) return nullptr;
  profile->color_space = ReadSignature(header + kIccColorSpaceOffset);
  // A null color_space accepts a profile of any colour space.
  if (color_space && profile->color_space != Signature(color_space)) return nullptr;
  return profile;
}

Int32 GetColorManagementModeValue() {
  Common::RecursiveLockGuard guard(GetGlobalRecursiveLock());
  return gl_color_management_mode;
}

// Only stores the number: an existing manager stays until ApplyColorManagement runs, while a
// missing one is made by the next GetColorManager if the mode has one.
void SetColorManagementModeValue(Int32 mode) {
  Common::RecursiveLockGuard guard(GetGlobalRecursiveLock());
  gl_color_management_mode = mode;
}

void ApplyColorManagement() {
  Common::RecursiveLockGuard guard(GetGlobalRecursiveLock());
  const Int32 mode = gl_color_management_mode;
  if (gl_color_manager && gl_color_manager->GetMode() != mode) {
    // Pointers handed out by GetColorManager die here, so hold the global lock while using one, as
    // GetCMS does around Sync.
    delete gl_color_manager;
    gl_color_manager = nullptr;
  }
  if (!gl_color_manager && ModeHasManager(mode)) gl_color_manager = new ColorProfileSettings();
}

ColorProfileSettings* GetColorManager() {
  Common::RecursiveLockGuard guard(GetGlobalRecursiveLock());
  if (!gl_color_manager && ModeHasManager(gl_color_management_mode)) ApplyColorManagement();
  return gl_color_manager;
}

bool HasColorManager() {
  Common::RecursiveLockGuard guard(GetGlobalRecursiveLock());
  return gl_color_manager != nullptr;
}

// Leaves the mode as it is, so a later GetColorManager may make a new manager with the built-in
// defaults; HasColorManager only looks and never makes one.
void DestroyColorManager() {
  Common::RecursiveLockGuard guard(GetGlobalRecursiveLock());
  delete gl_color_manager;
  gl_color_manager = nullptr;
}

std::vector<Byte> GetBuiltinCMYKProfileData() {
  const Byte* begin = BuiltinCMYKProfile();
  return std::vector<Byte>(begin, begin + gl_builtin_cmyk_profile_size);
}

}  // namespace PDF
}  // namespace kyv

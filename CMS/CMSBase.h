#pragma once
#include <memory>
#include <mutex>

#include "CMS/ColorProfile.h"
#include "Common/Types.h"

namespace kyv {
namespace Filters {
class Filter;
}
namespace PDF {
struct IccProfile;
}
namespace CMS {

using ProfilePtr = std::shared_ptr<ColorProfile>;
using TransformPtr = std::shared_ptr<ColorTransform>;

// The colour-management back end: it opens profiles, makes transforms between
// them and keeps the standard transforms between the default device profiles.
// Profiles and transforms are handed out shared, so that a caller keeps what
// it took when the defaults are replaced or the back end goes away.
class CMSBase {
public:
  CMSBase() = default;
  CMSBase(const CMSBase&) = delete;
  CMSBase& operator=(const CMSBase&) = delete;
  virtual ~CMSBase();

  // The colour-management mode this back end serves.
  virtual int GetCMSType() const = 0;
  // The built-in gray (D50, gamma 2.2) and XYZ identity profiles; null where
  // the back end has none.
  virtual ProfilePtr GetGrayProfile() = 0;
  virtual ProfilePtr GetXYZProfile() = 0;
  ProfilePtr GetRGBProfile() { return GetDefaultRGBProfile(); }
  ProfilePtr GetCMYKProfile() { return GetDefaultCMYKProfile(); }

  // A profile from the whole of `stream` (read with `size_hint` bytes
  // reserved); null when the data are empty or refused.
  virtual ProfilePtr OpenProfile(Filters::Filter& stream, UInt64 size_hint) = 0;
  virtual ProfilePtr OpenProfileFromMemory(const Byte* data, UInt64 size) = 0;
  // Null when the back end cannot make one.
  virtual TransformPtr CreateTransform(const ColorProfile& src, const ColorProfile& dst) = 0;
  // A Lab identity profile for a white point; null where unsupported.
  virtual ProfilePtr CreateLabProfile(double x, double y, double z) = 0;

  // The standard transforms, made on first request and kept; null when a
  // profile is missing (tried again next time).
  TransformPtr GetRGB2CMYKTransform();
  TransformPtr GetCMYK2RGBTransform();
  TransformPtr GetGray2RGBTransform();
  TransformPtr GetGray2CMYKTransform();
  TransformPtr GetXYZ2RGBTransform();
  TransformPtr GetXYZ2CMYKTransform();

  // The default device profiles, made on first request.
  ProfilePtr GetDefaultRGBProfile();
  ProfilePtr GetDefaultCMYKProfile();
  // Replace a default profile and drop the transforms that used the old one.
  void SetDefaultRGBProfile(ProfilePtr profile);
  void SetDefaultCMYKProfile(ProfilePtr profile);

  // Where the default profiles come from when next made (the library's
  // settings); null means the built-in ones.
  virtual void SetDefaultProfileSources(std::shared_ptr<const PDF::IccProfile> rgb,
                                        std::shared_ptr<const PDF::IccProfile> cmyk) {}

protected:
  // Makes the default profiles when first asked for.
  virtual ProfilePtr MakeDefaultRGBProfile() = 0;
  virtual ProfilePtr MakeDefaultCMYKProfile() = 0;

private:
  enum Slot { kCMYK2RGB, kRGB2CMYK, kGray2RGB, kGray2CMYK, kXYZ2RGB, kXYZ2CMYK, kSlotCount };
  TransformPtr GetStandard(Slot slot);

  std::mutex m_transform_mutex;
  std::mutex m_profile_mutex;
  ProfilePtr m_rgb;
  ProfilePtr m_cmyk;
  TransformPtr m_transforms[kSlotCount];
};

using CMSPtr = std::shared_ptr<CMSBase>;

// The process-wide back end; null while colour management is off (mode 2,
// and mode 1, which has no engine on this platform). Brings the back end in
// line with the library's colour-management settings first. A caller's
// pointer keeps a replaced back end alive until it lets go.
CMSPtr GetCMS();
// Brings the back end in line with the mode and default profiles; the
// standard transforms are made on first use. Takes the global recursive lock.
void ResetCMS();
// A new back end for a mode; null for a mode without one.
std::unique_ptr<CMSBase> CreateCMS(int type);
// Drops the back end (library termination).
void DestroyCMS();
// A number that changes whenever the back end, the mode or a default profile
// changes, for colour spaces that keep tables made through the back end.
UInt64 GetCMSEpoch();

// Runs of at least this many pixels go through the optimised transforms.
constexpr UInt64 kOptimiseRunPixels = 32768;

// The number of pixels the calling thread is converting as one run (a whole
// image, row by row); 0 outside a BulkRunScope. Runs of many pixels go
// through the optimised transforms even when converted a row at a time.
UInt64 BulkRunPixels();
class BulkRunScope {
public:
  explicit BulkRunScope(UInt64 pixels);
  ~BulkRunScope();
  BulkRunScope(const BulkRunScope&) = delete;
  BulkRunScope& operator=(const BulkRunScope&) = delete;

private:
  UInt64 m_saved;
};

// The standard transforms fetched so far (CMYK to RGB and the like), by
// any thread, for tests.
UInt64 StandardTransformFetchesForTesting();

}  // namespace CMS
}  // namespace kyv

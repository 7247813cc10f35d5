#pragma once
#include <mutex>
#include <vector>

#include "CMS/CMSBase.h"

namespace kyv {
namespace CMS {

// The back end over Little CMS 2. Transforms are perceptual, 8 bits a
// channel, and safe to run on several threads at once.
class LittleCMS : public CMSBase {
public:
  LittleCMS();
  ~LittleCMS() override;

  int GetCMSType() const override { return 0; }
  ProfilePtr GetGrayProfile() override;
  ProfilePtr GetXYZProfile() override;
  ProfilePtr OpenProfile(Filters::Filter& stream, UInt64 size_hint) override;
  ProfilePtr OpenProfileFromMemory(const Byte* data, UInt64 size) override;
  TransformPtr CreateTransform(const ColorProfile& src, const ColorProfile& dst) override;
  ProfilePtr CreateLabProfile(double x, double y, double z) override;
  void SetDefaultProfileSources(std::shared_ptr<const PDF::IccProfile> rgb,
                                std::shared_ptr<const PDF::IccProfile> cmyk) override;

protected:
  ProfilePtr MakeDefaultRGBProfile() override;
  ProfilePtr MakeDefaultCMYKProfile() override;

private:
  std::mutex m_builtin_mutex;
  ProfilePtr m_gray;
  ProfilePtr m_xyz;
  std::shared_ptr<const PDF::IccProfile> m_rgb_source;
  std::shared_ptr<const PDF::IccProfile> m_cmyk_source;

  // Profiles opened from data, Lab profiles and transforms are kept for the
  // life of the back end (the process, unless the settings change), a bounded
  // number of each, the oldest dropped first.
  static constexpr size_t kCachedProfiles = 32;
  static constexpr size_t kCachedTransforms = 64;
  struct CachedProfile {
    UInt64 hash;
    std::vector<Byte> data;
    ProfilePtr profile;
  };
  struct CachedLab {
    double x, y, z;
    ProfilePtr profile;
  };
  struct CachedTransform {
    const ColorProfile* src;
    const ColorProfile* dst;
    TransformPtr transform;
  };
  std::mutex m_cache_mutex;
  std::vector<CachedProfile> m_profiles;
  std::vector<CachedLab> m_labs;
  std::vector<CachedTransform> m_transforms;
};


// The pixels the calling thread has sent through unoptimised pipelines, for
// tests: each distinct colour goes through once, repeats are looked up.
UInt64 PipelinePixelsForTesting();
// The pixels the calling thread has sent through optimised transforms, for
// tests: of a run of like pixels only the first goes through.
UInt64 OptimisedPixelsForTesting();

// Little CMS reports nothing: a refused profile or transform is a null result
// that callers fall back from.
void LogLittleCMSError(struct _cmsContext_struct* context, unsigned int code, const char* text);

}  // namespace CMS
}  // namespace kyv

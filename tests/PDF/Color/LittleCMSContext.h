#pragma once
// A Little CMS context of its own for colour tests, which closes the
// profiles and transforms made through it.
#include <lcms2.h>

#include <vector>

#include "Common/Types.h"

namespace kyv {
namespace CMS {

struct LittleCMSContext {
  explicit LittleCMSContext(void* plugin) : ctx(cmsCreateContext(plugin, nullptr)) {}
  ~LittleCMSContext() {
    for (cmsHTRANSFORM t : transforms) cmsDeleteTransform(t);
    for (cmsHPROFILE p : profiles) cmsCloseProfile(p);
    cmsDeleteContext(ctx);
  }
  LittleCMSContext(const LittleCMSContext&) = delete;
  LittleCMSContext& operator=(const LittleCMSContext&) = delete;

  cmsHPROFILE Keep(cmsHPROFILE p) {
    profiles.push_back(p);
    return p;
  }
  cmsHPROFILE Open(const std::vector<Byte>& data) {
    return Keep(cmsOpenProfileFromMemTHR(ctx, data.data(), cmsUInt32Number(data.size())));
  }
  cmsHPROFILE SRGB() { return Keep(cmsCreate_sRGBProfileTHR(ctx)); }
  // Perceptual, uncached, with `flags` besides.
  cmsHTRANSFORM Make(cmsHPROFILE src, cmsUInt32Number in, cmsHPROFILE dst, cmsUInt32Number out,
                     cmsUInt32Number flags = 0) {
    transforms.push_back(cmsCreateTransformTHR(ctx, src, in, dst, out, INTENT_PERCEPTUAL, cmsFLAGS_NOCACHE | flags));
    return transforms.back();
  }

  cmsContext ctx;
  std::vector<cmsHPROFILE> profiles;
  std::vector<cmsHTRANSFORM> transforms;
};

}  // namespace CMS
}  // namespace kyv

// jxrlib decodes HD Photo images, which few documents carry, and in a helper
// program of its own at that (Image/HDPhotoImage.cpp): the library's own copy
// is the fallback when the helper cannot run, so it is opened on first use
// instead of at every start. The build passes its loader name; the headers
// declare what is defined here.
#include "Common/Platform/OnDemandLibrary.h"

#include <JXRGlue.h>

namespace {
constinit kyv::Common::Platform::OnDemandLibrary g_jxrglue(KYV_JXRGLUE_SONAME, "jxrlib");
}  // namespace

KYV_ON_DEMAND_FUNCTION(g_jxrglue, ERR, PKCreateFactory, (PKFactory * *factory, U32 version), (factory, version))
KYV_ON_DEMAND_FUNCTION(g_jxrglue, ERR, PKCreateCodecFactory, (PKCodecFactory * *factory, U32 version),
                       (factory, version))
KYV_ON_DEMAND_FUNCTION(g_jxrglue, ERR, PixelFormatLookup, (PKPixelInfo * info, U8 lookup_type), (info, lookup_type))
KYV_ON_DEMAND_FUNCTION(g_jxrglue, ERR, GetImageDecodeIID, (const char* extension, const PKIID** iid),
                       (extension, iid))

// Leptonica (1-bit and octree palette reductions) and libimagequant (palette
// output) serve only the palette and 1-bit formats, so they are opened on
// the first such page instead of at every start. The build passes each
// library's loader name; the headers declare what is defined here.
#include "Common/Platform/OnDemandLibrary.h"

#include <leptonica/allheaders.h>
#include <libimagequant.h>

namespace {
// Supplies the Leptonica and libimagequant functions as forwarders into two libraries that open
// separately. Each has its own object with its own handle and mutex, so using one neither opens
// the other nor needs it to be installed. Images, palettes and results are handed between caller
// and library as plain pointers, with no state kept here.
constinit kyv::Common::Platform::OnDemandLibrary g_leptonica(KYV_LEPTONICA_SONAME, "Leptonica");
// Forwarders must name the object of the library that exports them: a liq_ function under
// g_leptonica would compile, but dlsym would look in the wrong library.
constinit kyv::Common::Platform::OnDemandLibrary g_imagequant(KYV_IMAGEQUANT_SONAME, "libimagequant");
}  // namespace

// Leptonica rows are padded to 32-bit words: a 1-bit row 100 pixels wide takes 4 words, or 16
// bytes. pixDestroy takes the address of the pointer so that it can null it. pixCreate clears the
// pixels, pixCreateNoInit leaves them undefined. In libimagequant the bitmap given to
// liq_image_create_rgba must outlive the image, and the palette is read after remapping, which can
// still refine it.
KYV_ON_DEMAND_FUNCTION(g_leptonica, PIX*, pixCreate, (l_int32 w, l_int32 h, l_int32 d), (w, h, d))
KYV_ON_DEMAND_FUNCTION(g_leptonica, PIX*, pixCreateNoInit, (l_int32 w, l_int32 h, l_int32 d), (w, h, d))
KYV_ON_DEMAND_FUNCTION(g_leptonica, void, pixDestroy, (PIX** ppix), (ppix))
KYV_ON_DEMAND_FUNCTION(g_leptonica, PIX*, pixDitherToBinary, (PIX* pixs), (pixs))
KYV_ON_DEMAND_FUNCTION(g_leptonica, PIX*, pixThresholdToBinary, (PIX* pixs, l_int32 thresh), (pixs, thresh))
KYV_ON_DEMAND_FUNCTION(g_leptonica, PIX*, pixInvert, (PIX* pixd, PIX* pixs), (pixd, pixs))
KYV_ON_DEMAND_FUNCTION(g_leptonica, l_ok, pixEndianByteSwap, (PIX* pixs), (pixs))
KYV_ON_DEMAND_FUNCTION(g_leptonica, PIX*, pixOctreeQuantByPopulation, (PIX* pixs, l_int32 level, l_int32 ditherflag),
                       (pixs, level, ditherflag))
KYV_ON_DEMAND_FUNCTION(g_leptonica, l_uint32*, pixGetData, (PIX* pix), (pix))
KYV_ON_DEMAND_FUNCTION(g_leptonica, l_int32, pixGetWidth, (const PIX* pix), (pix))
KYV_ON_DEMAND_FUNCTION(g_leptonica, l_int32, pixGetHeight, (const PIX* pix), (pix))
KYV_ON_DEMAND_FUNCTION(g_leptonica, l_int32, pixGetDepth, (const PIX* pix), (pix))
KYV_ON_DEMAND_FUNCTION(g_leptonica, l_int32, pixGetWpl, (const PIX* pix), (pix))
KYV_ON_DEMAND_FUNCTION(g_leptonica, l_ok, pixGetPixel, (PIX* pix, l_int32 x, l_int32 y, l_uint32* pval),
                       (pix, x, y, pval))
KYV_ON_DEMAND_FUNCTION(g_leptonica, PIXCMAP*, pixGetColormap, (PIX* pix), (pix))
KYV_ON_DEMAND_FUNCTION(g_leptonica, l_int32, pixcmapGetCount, (const PIXCMAP* cmap), (cmap))
KYV_ON_DEMAND_FUNCTION(g_leptonica, l_ok, pixcmapGetColor,
                       (PIXCMAP* cmap, l_int32 index, l_int32* prval, l_int32* pgval, l_int32* pbval),
                       (cmap, index, prval, pgval, pbval))

KYV_ON_DEMAND_FUNCTION(g_imagequant, liq_attr*, liq_attr_create, (void), ())
KYV_ON_DEMAND_FUNCTION(g_imagequant, void, liq_attr_destroy, (liq_attr* attr), (attr))
KYV_ON_DEMAND_FUNCTION(g_imagequant, liq_image*, liq_image_create_rgba,
                       (const liq_attr* attr, const void* bitmap, int width, int height, double gamma),
                       (attr, bitmap, width, height, gamma))
KYV_ON_DEMAND_FUNCTION(g_imagequant, void, liq_image_destroy, (liq_image* img), (img))
KYV_ON_DEMAND_FUNCTION(g_imagequant, liq_error, liq_image_quantize,
                       (liq_image* const input_image, liq_attr* const options, liq_result** result_output),
                       (input_image, options, result_output))
KYV_ON_DEMAND_FUNCTION(g_imagequant, void, liq_result_destroy, (liq_result* result), (result))
KYV_ON_DEMAND_FUNCTION(g_imagequant, liq_error, liq_write_remapped_image,
                       (liq_result* result, liq_image* input_image, void* buffer, size_t buffer_size),
                       (result, input_image, buffer, buffer_size))
KYV_ON_DEMAND_FUNCTION(g_imagequant, const liq_palette*, liq_get_palette, (liq_result* result), (result))

// libtiff serves TIFF output and TIFF images only, and brings in the codec
// libraries of every TIFF compression; it is opened on the first TIFF page
// or image instead of at every start. The build passes its loader name; the
// header declares what is defined here. The three functions that take their
// values as variable arguments forward to the forms that take a va_list.
#include "Common/Platform/OnDemandLibrary.h"

#include <cstdarg>

#include <tiffio.h>

namespace {
// Defines the libtiff functions the program calls, so that callers use the normal header while the
// real code is found through one shared library object. Functions with a fixed argument list are
// generated by the forwarder macro. The tag setter and the two tag getters take a variable list,
// so they are written by hand: each looks up the va_list counterpart once through Field, packs its
// arguments and returns the counterpart's result. The object is constant-initialised, so a call
// made during static construction elsewhere already finds it ready.
constinit kyv::Common::Platform::OnDemandLibrary g_tiff(KYV_TIFF_SONAME, "libtiff");

using FieldFunction = int (*)(TIFF*, uint32_t, va_list);

// Throws, through Function, when the library or the name cannot be found, so callers need not test
// for null. Unlike in the macro, the name is a plain string and the cast is unchecked: the
// compiler will not notice a misspelt name or a function of another shape. Only pass names of
// libtiff functions that take exactly a TIFF*, a uint32_t tag and a va_list and return int.
FieldFunction Field(const char* name) { return reinterpret_cast<FieldFunction>(g_tiff.Function(name)); }
}  // namespace

// The types of the values depend on the tag and are not checked by the compiler. The usual
// promotions have already been applied by the caller, so a uint16_t arrives as an int and a float
// as a double, and libtiff reads them back on that basis.
int TIFFSetField(TIFF* tif, uint32_t tag, ...) {
  // The look-up comes before va_start, so if it throws there is no open argument list to end. The
  // static is then left unset and the next call tries again; once it succeeds, later calls reuse
  // the address.
  static const FieldFunction set = Field("TIFFVSetField");
  va_list values;
  va_start(values, tag);
  // The result is held in a variable so that va_end can run before the return.
  const int result = set(tif, tag, values);
  va_end(values);
  return result;
}

// Here the variable arguments are pointers that libtiff writes the tag's value through, so each
// must point to the exact type libtiff uses for that tag: a uint32_t for the image width, but a
// uint16_t for the bits per sample. A result of 0 means no value was delivered, and the caller
// must check it before using its variables.
int TIFFGetField(TIFF* tif, uint32_t tag, ...) {
  static const FieldFunction get = Field("TIFFVGetField");
  va_list values;
  va_start(values, tag);
  const int result = get(tif, tag, values);
  va_end(values);
  return result;
}

// Differs from TIFFGetField only in the function it looks up, which falls back on the TIFF default
// when a tag is absent: a file without a bits-per-sample tag yields 1. Tags without a default can
// still give 0, so the result still matters.
int TIFFGetFieldDefaulted(TIFF* tif, uint32_t tag, ...) {
  // This static is separate from the one of the same name in TIFFGetField; each function keeps the
  // address of its own counterpart.
  static const FieldFunction get = Field("TIFFVGetFieldDefaulted");
  va_list values;
  va_start(values, tag);
  const int result = get(tif, tag, values);
  va_end(values);
  return result;
}

// From here on the argument lists are fixed, so the macro can check each definition against
// tiffio.h. Callbacks and the user pointers that go with them are passed as they are, so libtiff
// calls the program's functions directly, with no forwarder in between.
KYV_ON_DEMAND_FUNCTION(g_tiff, TIFF*, TIFFOpen, (const char* name, const char* mode), (name, mode))
KYV_ON_DEMAND_FUNCTION(g_tiff, TIFF*, TIFFOpenExt, (const char* name, const char* mode, TIFFOpenOptions* opts),
                       (name, mode, opts))
KYV_ON_DEMAND_FUNCTION(g_tiff, TIFF*, TIFFClientOpenExt,
                       (const char* name, const char* mode, thandle_t handle, TIFFReadWriteProc read,
                        TIFFReadWriteProc write, TIFFSeekProc seek, TIFFCloseProc close, TIFFSizeProc size,
                        TIFFMapFileProc map, TIFFUnmapFileProc unmap, TIFFOpenOptions* opts),
                       (name, mode, handle, read, write, seek, close, size, map, unmap, opts))
KYV_ON_DEMAND_FUNCTION(g_tiff, void, TIFFClose, (TIFF * tif), (tif))
KYV_ON_DEMAND_FUNCTION(g_tiff, TIFFOpenOptions*, TIFFOpenOptionsAlloc, (void), ())
KYV_ON_DEMAND_FUNCTION(g_tiff, void, TIFFOpenOptionsFree, (TIFFOpenOptions * opts), (opts))
KYV_ON_DEMAND_FUNCTION(g_tiff, void, TIFFOpenOptionsSetMaxSingleMemAlloc, (TIFFOpenOptions * opts, tmsize_t most),
                       (opts, most))
KYV_ON_DEMAND_FUNCTION(g_tiff, void, TIFFOpenOptionsSetErrorHandlerExtR,
                       (TIFFOpenOptions * opts, TIFFErrorHandlerExtR handler, void* user_data),
                       (opts, handler, user_data))
KYV_ON_DEMAND_FUNCTION(g_tiff, void, TIFFOpenOptionsSetWarningHandlerExtR,
                       (TIFFOpenOptions * opts, TIFFErrorHandlerExtR handler, void* user_data),
                       (opts, handler, user_data))
KYV_ON_DEMAND_FUNCTION(g_tiff, int, TIFFWriteScanline, (TIFF * tif, void* buf, uint32_t row, uint16_t sample),
                       (tif, buf, row, sample))
KYV_ON_DEMAND_FUNCTION(g_tiff, int, TIFFWriteDirectory, (TIFF * tif), (tif))
KYV_ON_DEMAND_FUNCTION(g_tiff, int, TIFFRewriteDirectory, (TIFF * tif), (tif))
KYV_ON_DEMAND_FUNCTION(g_tiff, int, TIFFSetDirectory, (TIFF * tif, tdir_t dir), (tif, dir))
KYV_ON_DEMAND_FUNCTION(g_tiff, tdir_t, TIFFNumberOfDirectories, (TIFF * tif), (tif))
KYV_ON_DEMAND_FUNCTION(g_tiff, uint32_t, TIFFDefaultStripSize, (TIFF * tif, uint32_t request), (tif, request))
KYV_ON_DEMAND_FUNCTION(g_tiff, uint32_t, TIFFNumberOfStrips, (TIFF * tif), (tif))
KYV_ON_DEMAND_FUNCTION(g_tiff, tmsize_t, TIFFStripSize, (TIFF * tif), (tif))
KYV_ON_DEMAND_FUNCTION(g_tiff, tmsize_t, TIFFTileSize, (TIFF * tif), (tif))
KYV_ON_DEMAND_FUNCTION(g_tiff, int, TIFFIsTiled, (TIFF * tif), (tif))
KYV_ON_DEMAND_FUNCTION(g_tiff, tmsize_t, TIFFReadEncodedStrip, (TIFF * tif, uint32_t strip, void* buf, tmsize_t size),
                       (tif, strip, buf, size))
KYV_ON_DEMAND_FUNCTION(g_tiff, tmsize_t, TIFFReadTile,
                       (TIFF * tif, void* buf, uint32_t x, uint32_t y, uint32_t z, uint16_t s),
                       (tif, buf, x, y, z, s))
KYV_ON_DEMAND_FUNCTION(g_tiff, int, TIFFRGBAImageOK, (TIFF * tif, char message[1024]), (tif, message))
KYV_ON_DEMAND_FUNCTION(g_tiff, int, TIFFReadRGBAImageOriented,
                       (TIFF * tif, uint32_t width, uint32_t height, uint32_t* raster, int orientation, int stop),
                       (tif, width, height, raster, orientation, stop))

// OpenJPEG (JPEG 2000 images) and jbig2dec (JBIG2 images) serve only pages
// that carry such images, so they are opened on the first one instead of at
// every start. The build passes each library's loader name; the headers
// declare what is defined here.
#include "Common/Platform/OnDemandLibrary.h"

// jbig2.h uses the fixed-width types without including their header.
#include <cstddef>
#include <cstdint>

#include <jbig2.h>
#include <openjpeg.h>

namespace {
// constinit makes the compiler prove that this object is initialised before any code runs, so a
// codec function called from a static initialiser elsewhere already finds it ready. The build
// breaks if its constructor can no longer be evaluated at compile time. It also breaks when
// KYV_OPENJP2_SONAME is not defined, as there is no fallback name. Decoder and encoder functions
// share this one object, so the codecs, streams and images passed between them belong to the same
// library. The unnamed namespace keeps the object private to this file, and other code reaches it
// through the functions defined below.
constinit kyv::Common::Platform::OnDemandLibrary g_openjpeg(KYV_OPENJP2_SONAME, "OpenJPEG");
// Both objects have the same type, so the compiler cannot notice when an entry below names the
// wrong one: functions starting with opj_ go with g_openjpeg, those starting with jbig2_ with this
// object. The list has jbig2_ctx_new_imp because jbig2.h makes jbig2_ctx_new a macro, which calls
// it with the major and minor version of the header. The library compares these with its own
// version and returns no context when they differ. The header used for the build and the library
// opened at run time must therefore match.
constinit kyv::Common::Platform::OnDemandLibrary g_jbig2dec(KYV_JBIG2DEC_SONAME, "jbig2dec");
}  // namespace

// Each entry gives the library object, return type, function name, parameter list and the
// arguments to pass on. The parentheses around both lists keep their commas from splitting the
// macro's arguments. Types must repeat the header's declaration, and the arguments must keep the
// order of the parameters: swapping start_x and start_y in opj_set_decode_area would still compile
// but select a wrong area. The headers come first because they declare the functions with C
// linkage, which the definitions here then keep. A variadic function does not fit this form and
// needs a body of its own, as curl_easy_setopt has.
KYV_ON_DEMAND_FUNCTION(g_openjpeg, opj_codec_t*, opj_create_compress, (OPJ_CODEC_FORMAT format), (format))
KYV_ON_DEMAND_FUNCTION(g_openjpeg, opj_codec_t*, opj_create_decompress, (OPJ_CODEC_FORMAT format), (format))
KYV_ON_DEMAND_FUNCTION(g_openjpeg, void, opj_destroy_codec, (opj_codec_t * codec), (codec))
KYV_ON_DEMAND_FUNCTION(g_openjpeg, void, opj_set_default_decoder_parameters, (opj_dparameters_t * parameters),
                       (parameters))
KYV_ON_DEMAND_FUNCTION(g_openjpeg, void, opj_set_default_encoder_parameters, (opj_cparameters_t * parameters),
                       (parameters))
KYV_ON_DEMAND_FUNCTION(g_openjpeg, OPJ_BOOL, opj_setup_decoder, (opj_codec_t * codec, opj_dparameters_t* parameters),
                       (codec, parameters))
KYV_ON_DEMAND_FUNCTION(g_openjpeg, OPJ_BOOL, opj_setup_encoder,
                       (opj_codec_t * codec, opj_cparameters_t* parameters, opj_image_t* image),
                       (codec, parameters, image))
KYV_ON_DEMAND_FUNCTION(g_openjpeg, OPJ_BOOL, opj_decoder_set_strict_mode, (opj_codec_t * codec, OPJ_BOOL strict),
                       (codec, strict))
KYV_ON_DEMAND_FUNCTION(g_openjpeg, OPJ_BOOL, opj_set_error_handler,
                       (opj_codec_t * codec, opj_msg_callback callback, void* user_data), (codec, callback, user_data))
KYV_ON_DEMAND_FUNCTION(g_openjpeg, OPJ_BOOL, opj_set_warning_handler,
                       (opj_codec_t * codec, opj_msg_callback callback, void* user_data), (codec, callback, user_data))
KYV_ON_DEMAND_FUNCTION(g_openjpeg, OPJ_BOOL, opj_set_info_handler,
                       (opj_codec_t * codec, opj_msg_callback callback, void* user_data), (codec, callback, user_data))
KYV_ON_DEMAND_FUNCTION(g_openjpeg, OPJ_BOOL, opj_read_header,
                       (opj_stream_t * stream, opj_codec_t* codec, opj_image_t** image), (stream, codec, image))
KYV_ON_DEMAND_FUNCTION(g_openjpeg, OPJ_BOOL, opj_set_decode_area,
                       (opj_codec_t * codec, opj_image_t* image, OPJ_INT32 start_x, OPJ_INT32 start_y, OPJ_INT32 end_x,
                        OPJ_INT32 end_y),
                       (codec, image, start_x, start_y, end_x, end_y))
KYV_ON_DEMAND_FUNCTION(g_openjpeg, OPJ_BOOL, opj_decode, (opj_codec_t * codec, opj_stream_t* stream, opj_image_t* image),
                       (codec, stream, image))
KYV_ON_DEMAND_FUNCTION(g_openjpeg, OPJ_BOOL, opj_end_decompress, (opj_codec_t * codec, opj_stream_t* stream),
                       (codec, stream))
KYV_ON_DEMAND_FUNCTION(g_openjpeg, OPJ_BOOL, opj_start_compress,
                       (opj_codec_t * codec, opj_image_t* image, opj_stream_t* stream), (codec, image, stream))
KYV_ON_DEMAND_FUNCTION(g_openjpeg, OPJ_BOOL, opj_encode, (opj_codec_t * codec, opj_stream_t* stream), (codec, stream))
KYV_ON_DEMAND_FUNCTION(g_openjpeg, OPJ_BOOL, opj_end_compress, (opj_codec_t * codec, opj_stream_t* stream),
                       (codec, stream))
KYV_ON_DEMAND_FUNCTION(g_openjpeg, opj_image_t*, opj_image_create,
                       (OPJ_UINT32 numcmpts, opj_image_cmptparm_t* cmptparms, OPJ_COLOR_SPACE clrspc),
                       (numcmpts, cmptparms, clrspc))
KYV_ON_DEMAND_FUNCTION(g_openjpeg, void, opj_image_destroy, (opj_image_t * image), (image))
KYV_ON_DEMAND_FUNCTION(g_openjpeg, opj_stream_t*, opj_stream_create, (OPJ_SIZE_T buffer_size, OPJ_BOOL is_input),
                       (buffer_size, is_input))
KYV_ON_DEMAND_FUNCTION(g_openjpeg, void, opj_stream_destroy, (opj_stream_t * stream), (stream))
KYV_ON_DEMAND_FUNCTION(g_openjpeg, void, opj_stream_set_read_function, (opj_stream_t * stream, opj_stream_read_fn f),
                       (stream, f))
KYV_ON_DEMAND_FUNCTION(g_openjpeg, void, opj_stream_set_write_function, (opj_stream_t * stream, opj_stream_write_fn f),
                       (stream, f))
KYV_ON_DEMAND_FUNCTION(g_openjpeg, void, opj_stream_set_seek_function, (opj_stream_t * stream, opj_stream_seek_fn f),
                       (stream, f))
KYV_ON_DEMAND_FUNCTION(g_openjpeg, void, opj_stream_set_skip_function, (opj_stream_t * stream, opj_stream_skip_fn f),
                       (stream, f))
KYV_ON_DEMAND_FUNCTION(g_openjpeg, void, opj_stream_set_user_data,
                       (opj_stream_t * stream, void* data, opj_stream_free_user_data_fn f), (stream, data, f))
KYV_ON_DEMAND_FUNCTION(g_openjpeg, void, opj_stream_set_user_data_length, (opj_stream_t * stream, OPJ_UINT64 length),
                       (stream, length))
KYV_ON_DEMAND_FUNCTION(g_openjpeg, OPJ_BOOL, opj_set_decoded_resolution_factor,
                       (opj_codec_t * codec, OPJ_UINT32 res_factor), (codec, res_factor))
KYV_ON_DEMAND_FUNCTION(g_openjpeg, opj_codestream_info_v2_t*, opj_get_cstr_info, (opj_codec_t * codec), (codec))
KYV_ON_DEMAND_FUNCTION(g_openjpeg, void, opj_destroy_cstr_info, (opj_codestream_info_v2_t * *info), (info))

KYV_ON_DEMAND_FUNCTION(g_jbig2dec, Jbig2Ctx*, jbig2_ctx_new_imp,
                       (Jbig2Allocator * allocator, Jbig2Options options, Jbig2GlobalCtx* global_ctx,
                        Jbig2ErrorCallback error_callback, void* error_callback_data, int major, int minor),
                       (allocator, options, global_ctx, error_callback, error_callback_data, major, minor))
KYV_ON_DEMAND_FUNCTION(g_jbig2dec, Jbig2Allocator*, jbig2_ctx_free, (Jbig2Ctx * ctx), (ctx))
KYV_ON_DEMAND_FUNCTION(g_jbig2dec, Jbig2GlobalCtx*, jbig2_make_global_ctx, (Jbig2Ctx * ctx), (ctx))
KYV_ON_DEMAND_FUNCTION(g_jbig2dec, Jbig2Allocator*, jbig2_global_ctx_free, (Jbig2GlobalCtx * global_ctx),
                       (global_ctx))
KYV_ON_DEMAND_FUNCTION(g_jbig2dec, int, jbig2_data_in, (Jbig2Ctx * ctx, const unsigned char* data, size_t size),
                       (ctx, data, size))
KYV_ON_DEMAND_FUNCTION(g_jbig2dec, Jbig2Image*, jbig2_page_out, (Jbig2Ctx * ctx), (ctx))
KYV_ON_DEMAND_FUNCTION(g_jbig2dec, void, jbig2_release_page, (Jbig2Ctx * ctx, Jbig2Image* image), (ctx, image))
KYV_ON_DEMAND_FUNCTION(g_jbig2dec, int, jbig2_complete_page, (Jbig2Ctx * ctx), (ctx))

/*
 * Splits interleaved 8-bit rows into one plane per component and lets OpenJPEG write them as a JP2
 * file through callbacks into KorvaneJP2OutputFilter, which sits over a memory filter. No
 * exception passes through the codec: the target reports failure by its return value, the handler
 * records messages, and JPXCompress throws once the calls have returned. For CMYK without a
 * profile the finished header is patched afterwards, so the target is flushed before its buffer is
 * read.
 */
#include "Filters/JPXEncode.h"

#include <openjpeg.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "Filters/FilterReader.h"
#include "Filters/MemoryFilter.h"
#include "Filters/detail/Throw.h"

namespace kyv {
namespace Filters {
namespace JPX {

// The text is not kept, as put_text is not overridden here; only a complete message counts, which
// is what JPXMessage::Deliver sends.
void JPXErrorHandler::flush(bool end_of_message) {
  if (end_of_message && m_should_raise_message_exception) m_error_raised = true;
}

void JPXErrorHandler::RaiseIfError() {
  if (!m_error_raised) return;
  m_error_raised = false;
  KYV_FILTER_THROW("kyv::Filters::JPX::JPXErrorHandler::flush", "false",
                   "JPXDecode: An error occurred reading the image");
}

bool KorvaneJP2OutputFilter::write(const UChar* data, Int32 n) {
  if (n <= 0) return n == 0;
  // The codec's C code calls this, so an exception must end here as a false result; m_pos moves
  // only after a successful write.
  try {
    m_writer.WriteBuffer(data, static_cast<UInt32>(n));
  } catch (...) {
    return false;
  }
  m_pos += n;
  return true;
}

bool KorvaneJP2OutputFilter::seek(Int64 position) {
  if (position < 0) return false;
  try {
    // The writer's cursor has to be committed before the filter is moved underneath it.
    m_writer.Commit();
    m_filter->Flush();
    m_filter->Seek(position, e_begin);
  } catch (...) {
    return false;
  }
  m_pos = position;
  return true;
}

void KorvaneJP2OutputFilter::Flush() { m_writer.Flush(); }

namespace {

// Releases the OpenJPEG objects on every way out of JPXCompress, including the throwing checks;
// members still null are skipped.
struct CodecGuard {
  opj_codec_t* codec = nullptr;
  opj_stream_t* stream = nullptr;
  opj_image_t* image = nullptr;
  ~CodecGuard() {
    if (stream) opj_stream_destroy(stream);
    if (codec) opj_destroy_codec(codec);
    if (image) opj_image_destroy(image);
  }
};

// Codes not listed fall back to the component count just as 0 does: 1 or 2 components give grey, 3
// give sRGB, 4 or more give CMYK.
OPJ_COLOR_SPACE ColourSpaceOf(const JPXColorDescription& colour, Int32 components) {
  switch (colour.enumerated_space) {
    case 16: return OPJ_CLRSPC_SRGB;
    case 17: return OPJ_CLRSPC_GRAY;
    case 18: return OPJ_CLRSPC_SYCC;
    case 12: return OPJ_CLRSPC_CMYK;
    default: break;
  }
  if (components >= 4) return OPJ_CLRSPC_CMYK;
  return components >= 3 ? OPJ_CLRSPC_SRGB : OPJ_CLRSPC_GRAY;
}

}  // namespace

std::unique_ptr<MemoryFilter> JPXCompress(FilterReader& reader, Int32 width, Int32 height,
                                          Int32 components, bool jpx_file,
                                          const JPXColorDescription& colour) {
  (void)jpx_file;
  // Negative arguments become 0 first, since converting -1 directly would give a huge unsigned
  // factor.
  const UInt64 samples = UInt64(std::max(width, 0)) * UInt64(std::max(height, 0)) *
                         UInt64(std::max(components, 0));
  KYV_FILTER_ASSERT(width > 0 && height > 0 && components > 0 && components <= 16 &&
                        samples <= kMaxEncodeSamples,
                    "kyv::Filters::JPX::JPXCompress", "Invalid image size");

  // "Scomponents", "Sdims", "Sprecision" 8, "Ssigned" false.
  std::vector<opj_image_cmptparm_t> parms(static_cast<size_t>(components));
  for (auto& p : parms) {
    std::memset(&p, 0, sizeof p);
    p.dx = p.dy = 1;
    p.w = static_cast<OPJ_UINT32>(width);
    p.h = static_cast<OPJ_UINT32>(height);
    p.prec = 8;
    p.sgnd = 0;
  }
  CodecGuard g;
  g.image = opj_image_create(static_cast<OPJ_UINT32>(components), parms.data(),
                             ColourSpaceOf(colour, components));
  KYV_FILTER_ASSERT(g.image, "kyv::Filters::JPX::JPXCompress", "Bad Allocation");
  // opj_image_create sets up the components but not the image's extent; the origin stays at 0, so
  // x1 and y1 equal the size.
  g.image->x1 = static_cast<OPJ_UINT32>(width);
  g.image->y1 = static_cast<OPJ_UINT32>(height);
  if (!colour.icc_profile.empty()) {
    g.image->icc_profile_len = static_cast<OPJ_UINT32>(colour.icc_profile.size());
    // Allocated with malloc because the image owns the profile and opj_image_destroy frees it.
    g.image->icc_profile_buf = static_cast<OPJ_BYTE*>(std::malloc(colour.icc_profile.size()));
    KYV_FILTER_ASSERT(g.image->icc_profile_buf, "kyv::Filters::JPX::JPXCompress", "Bad Allocation");
    std::memcpy(g.image->icc_profile_buf, colour.icc_profile.data(), colour.icc_profile.size());
  }

  // The rows, one at a time; a reader that ends early leaves black rows.
  const size_t row_bytes = static_cast<size_t>(width) * static_cast<size_t>(components);
  std::vector<UChar> row(row_bytes);
  for (Int32 y = 0; y < height; ++y) {
    const UInt32 got = reader.Read(row.data(), static_cast<UInt32>(row_bytes));
    if (got < row_bytes) std::fill(row.begin() + got, row.end(), 0);
    // Interleaved to planar: with 3 components, the last sample of pixel 1 is row[1 * 3 + 2] and
    // goes to column 1 of comps[2].
    for (Int32 c = 0; c < components; ++c) {
      OPJ_INT32* out = g.image->comps[c].data + static_cast<size_t>(y) * static_cast<size_t>(width);
      for (Int32 x = 0; x < width; ++x) out[x] = row[static_cast<size_t>(x) * components + c];
    }
  }

  opj_cparameters_t params;
  opj_set_default_encoder_parameters(&params);
  // "Clayers=12": rate-controlled layers, the last one lossless.
  params.tcp_numlayers = 12;
  // Compression ratios, from 2048 for the first layer and halving down to 2 for the eleventh.
  for (int i = 0; i < 11; ++i) params.tcp_rates[i] = static_cast<float>(2048 >> i);
  params.tcp_rates[11] = 0;
  params.cp_disto_alloc = 1;
  params.tcp_mct = components == 3 ? 1 : 0;
  // Small images cannot have the default five decomposition levels.
  const Int32 side = std::min(width, height);
  // Each level halves the shorter side, which must stay at least 1: a side of 5 gives 2 levels (5,
  // 2, 1) and so 3 resolutions; 32 or more gives all 5 levels.
  Int32 levels = 0;
  while (levels < 5 && (side >> (levels + 1)) >= 1) ++levels;
  params.numresolution = levels + 1;

  // Inside this namespace the name means the encoder's handler, which records in flush, not the
  // decoder's class, which records in put_text.
  JPXErrorHandler handler;
  g.codec = opj_create_compress(OPJ_CODEC_JP2);
  KYV_FILTER_ASSERT(g.codec, "kyv::Filters::JPX::JPXCompress", "Bad Allocation");
  opj_set_error_handler(g.codec, &JPXMessage::Deliver, &handler);
  opj_set_warning_handler(g.codec, [](const char*, void*) {}, nullptr);
  opj_set_info_handler(g.codec, [](const char*, void*) {}, nullptr);

  auto mem = std::make_unique<MemoryFilter>(8000, false);
  KorvaneJP2OutputFilter target(mem.get());
  g.stream = opj_stream_create(1 << 16, OPJ_FALSE);
  KYV_FILTER_ASSERT(g.stream, "kyv::Filters::JPX::JPXCompress", "Bad Allocation");
  opj_stream_set_user_data(g.stream, &target, nullptr);
  opj_stream_set_write_function(g.stream, [](void* buf, OPJ_SIZE_T n, void* user) -> OPJ_SIZE_T {
    auto* out = static_cast<KorvaneJP2OutputFilter*>(user);
    return out->write(static_cast<const UChar*>(buf), static_cast<Int32>(n)) ? n
                                                                              : static_cast<OPJ_SIZE_T>(-1);
  });
  // The codec skips relative to the current position while seek takes an absolute one, so the
  // target's own position is added.
  opj_stream_set_skip_function(g.stream, [](OPJ_OFF_T n, void* user) -> OPJ_OFF_T {
    auto* out = static_cast<KorvaneJP2OutputFilter*>(user);
    return out->seek(out->Position() + n) ? n : -1;
  });
  opj_stream_set_seek_function(g.stream, [](OPJ_OFF_T pos, void* user) -> OPJ_BOOL {
    return static_cast<KorvaneJP2OutputFilter*>(user)->seek(pos) ? OPJ_TRUE : OPJ_FALSE;
  });

  bool ok = opj_setup_encoder(g.codec, &params, g.image);
  ok = ok && opj_start_compress(g.codec, g.image, g.stream);
  ok = ok && opj_encode(g.codec, g.stream);
  ok = ok && opj_end_compress(g.codec, g.stream);
  // A recorded message throws even when the calls reported success; the check below covers a
  // failure that came without a message.
  handler.RaiseIfError();
  if (!ok) {
    KYV_FILTER_THROW("kyv::Filters::JPX::JPXErrorHandler::flush", "false",
                     "JPXDecode: An error occurred reading the image");
  }
  target.Flush();
  // The codec writes no enumerated colour space for CMYK; put it into the
  // colour specification box of the file header.
  if (colour.icc_profile.empty() && ColourSpaceOf(colour, components) == OPJ_CLRSPC_CMYK) {
    const UChar* data = mem->GetBuffer();
    const UInt32 size = mem->GetWrittenSize();
    // After the type "colr" come a method byte (1 for an enumerated space), two more bytes and, at
    // offset 7, the 4-byte code with its high byte first. The bound keeps all of these inside the
    // data.
    for (UInt32 at = 0; at + 15 <= size && at < 256; ++at) {
      if (std::memcmp(data + at, "colr", 4) == 0 && data[at + 4] == 1) {
        const UInt64 end = size;
        const UChar cmyk[4] = {0, 0, 0, 12};
        if (target.seek(at + 7)) {
          target.write(cmyk, 4);
          target.seek(static_cast<Int64>(end));
        }
        target.Flush();
        break;
      }
    }
  }
  // The data ends at the largest position written, which the memory filter
  // keeps as its size.
  return mem;
}

}  // namespace JPX
}  // namespace Filters
}  // namespace kyv

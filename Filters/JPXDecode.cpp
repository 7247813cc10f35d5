#include "Filters/JPXDecode.h"

#include <openjpeg.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <vector>

#include "Filters/FilterReader.h"
#include "Filters/FilterWriter.h"
#include "Filters/JPXErrorHandler.h"
#include "Filters/MemoryFilter.h"
#include "Filters/detail/CodecWarning.h"
#include "Filters/detail/Throw.h"

namespace kyv {
namespace Filters {

namespace {

// Rows of the stripe path are delivered in stripes of about this many bytes.
constexpr UInt64 kStripeBytes = 1 << 20;
// Samples decoded at once: the image is decoded in bands of rows holding
// about this many samples (4 bytes each in the codec), not all at once.
constexpr UInt64 kBandSamples = UInt64(1) << 22;
// Limits checked on the code stream's size marker before the codec sees it:
// it allocates per tile and per component while reading the header.
constexpr UInt32 kMaxComponents = 256;
constexpr UInt64 kMaxTileComponents = 1 << 16;
// The codec builds a record for every precinct and code block of every tile
// before it decodes a bit; small blocks over a large image make millions.
constexpr UInt64 kMaxCodeBlocks = 1 << 21;
constexpr UInt32 kMaxDecompositionLevels = 32;

// Enumerated colour spaces of the JP2 colour specification box.
enum : UInt32 { kCsCMYK = 12, kCsSRGB = 16, kCsGray = 17, kCsSYCC = 18, kCsEYCC = 24 };

UInt32 BE32(const UChar* p) {
  return (UInt32(p[0]) << 24) | (UInt32(p[1]) << 16) | (UInt32(p[2]) << 8) | p[3];
}
UInt16 BE16(const UChar* p) { return static_cast<UInt16>((p[0] << 8) | p[1]); }

// What the boxes of a JP2 family file say about colour, and where the code
// stream is.
struct JP2Info {
  bool is_file = false;
  bool has_header = false;  // a JP2 header box was found
  UInt32 enumcs = 0;        // 0: none
  Int32 icc_channels = 0;   // colours of an ICC profile, 0: none
  Int32 ihdr_components = 0;
  Int32 palette_columns = 0;
  size_t codestream = 0;
  size_t codestream_len = 0;
  // The code streams of the file in order (a fragmented one has length 0),
  // and the one the first compositing layer shows (0 without a layer
  // header or registration).
  std::vector<std::pair<size_t, size_t>> codestreams;
  UInt32 layer_codestream = 0;
  bool layer_seen = false;
  // The code stream decoded is the file's first one, which the codec finds
  // itself when it reads the file; otherwise it is decoded on its own.
  bool codestream_is_first = true;
};

// Whether the codec reads the whole file (it then decodes the first code
// stream and applies the file's palette), or the chosen code stream alone.
bool DecodeAsFile(const JP2Info& info) { return info.is_file && info.codestream_is_first; }

// The first code stream a compositing layer header registers ("creg").
void ReadLayerHeader(const UChar* p, size_t n, JP2Info& info) {
  size_t at = 0;
  while (n - at >= 8) {
    const UInt64 len = BE32(p + at);
    if (len < 8 || len > n - at) return;
    if (BE32(p + at + 4) == 0x63726567 && len >= 8 + 4 + 6) {  // "creg": XS YS, then CDN XR YR XO YO
      info.layer_codestream = BE16(p + at + 8 + 4);
      return;
    }
    at += static_cast<size_t>(len);
  }
}

// Walks the boxes of [p, p + n); `depth` bounds the nesting.
void ReadBoxes(const UChar* p, size_t n, JP2Info& info, int depth) {
  size_t at = 0;
  while (n - at >= 8) {
    UInt64 len = BE32(p + at);
    const UInt32 type = BE32(p + at + 4);
    size_t header = 8;
    if (len == 1) {
      if (n - at < 16) return;
      len = (UInt64(BE32(p + at + 8)) << 32) | BE32(p + at + 12);
      header = 16;
    } else if (len == 0) {
      len = n - at;
    }
    if (len < header || len > n - at) return;
    const UChar* body = p + at + header;
    const size_t body_len = static_cast<size_t>(len) - header;
    switch (type) {
      case 0x6A703268:  // "jp2h"
        info.has_header = true;
        if (depth < 4) ReadBoxes(body, body_len, info, depth + 1);
        break;
      case 0x69686472:  // "ihdr"
        if (body_len >= 10) info.ihdr_components = BE16(body + 8);
        break;
      case 0x636F6C72:  // "colr": the first one counts
        if (body_len >= 3 && info.enumcs == 0 && info.icc_channels == 0) {
          if (body[0] == 1 && body_len >= 7) {
            info.enumcs = BE32(body + 3);
          } else if ((body[0] == 2 || body[0] == 3) && body_len >= 3 + 20) {
            const UInt32 space = BE32(body + 3 + 16);
            if (space == 0x52474220) info.icc_channels = 3;       // "RGB "
            else if (space == 0x47524159) info.icc_channels = 1;  // "GRAY"
            else if (space == 0x434D594B) info.icc_channels = 4;  // "CMYK"
          }
        }
        break;
      case 0x70636C72:  // "pclr"
        if (body_len >= 3) info.palette_columns = body[2];
        break;
      case 0x6A703263:  // "jp2c"
        if (depth == 0) {
          if (info.codestream_len == 0) {
            info.codestream = static_cast<size_t>(body - p);
            info.codestream_len = body_len;
          }
          info.codestreams.emplace_back(static_cast<size_t>(body - p), body_len);
        }
        break;
      case 0x6674626C:  // "ftbl": a code stream in fragments, not read here
        if (depth == 0) info.codestreams.emplace_back(0, 0);
        break;
      case 0x6A706C68:  // "jplh": only the first compositing layer is drawn
        if (depth == 0 && !info.layer_seen) {
          info.layer_seen = true;
          ReadLayerHeader(body, body_len, info);
        }
        break;
      default:
        break;
    }
    at += static_cast<size_t>(len);
  }
}

JP2Info ReadJP2Info(const UChar* p, size_t n) {
  JP2Info info;
  info.is_file = n >= 8 && std::memcmp(p + 4, "jP  ", 4) == 0;
  if (info.is_file) {
    ReadBoxes(p, n, info, 0);
    // The first compositing layer's code stream, when it is another than the
    // first one and lies whole in the file.
    if (info.layer_codestream < info.codestreams.size()) {
      const auto& chosen = info.codestreams[info.layer_codestream];
      if (chosen.second > 0 && chosen.first != info.codestream) {
        info.codestream = chosen.first;
        info.codestream_len = chosen.second;
        info.codestream_is_first = false;
      }
    }
  } else {
    info.codestream = 0;
    info.codestream_len = n;
  }
  return info;
}

// The coding style of one component: decomposition levels, code-block size
// exponents and the precinct size exponents of each resolution.
struct CodingStyle {
  UInt32 levels = 5;
  UInt32 xcb = 4, ycb = 4;  // code blocks of 2^(xcb + 2) x 2^(ycb + 2)
  UInt8 precincts[kMaxDecompositionLevels + 1];
  CodingStyle() { std::memset(precincts, 0xFF, sizeof precincts); }  // 2^15 each
};

// Reads the SPcod / SPcoc part of a COD or COC marker; false when it is cut
// short or out of range.
bool ReadCodingStyle(const UChar* p, size_t n, bool custom_precincts, CodingStyle& style) {
  if (n < 5) return false;
  style.levels = p[0];
  style.xcb = p[1];
  style.ycb = p[2];
  if (style.levels > kMaxDecompositionLevels || style.xcb > 8 || style.ycb > 8 ||
      style.xcb + style.ycb > 8) {
    return false;
  }
  std::memset(style.precincts, 0xFF, sizeof style.precincts);
  if (custom_precincts) {
    if (n < 5 + size_t(style.levels) + 1) return false;
    for (UInt32 r = 0; r <= style.levels; ++r) style.precincts[r] = p[5 + r];
  }
  return true;
}

UInt64 CeilShift(UInt64 v, UInt32 shift) { return shift >= 64 ? (v ? 1 : 0) : (v + (UInt64(1) << shift) - 1) >> shift; }

// An upper estimate of the precincts and code blocks of one component of
// `w` x `h` samples.
UInt64 CodeBlocksOf(UInt64 w, UInt64 h, const CodingStyle& style) {
  UInt64 total = 0;
  for (UInt32 r = 0; r <= style.levels; ++r) {
    const UInt32 down = style.levels - r;
    const UInt64 rw = CeilShift(w, down), rh = CeilShift(h, down);
    const UInt32 ppx = style.precincts[r] & 0x0F, ppy = style.precincts[r] >> 4;
    total += (CeilShift(rw, ppx) + 1) * (CeilShift(rh, ppy) + 1);
    // Bands of a resolution above the lowest are half its size, and code
    // blocks never reach past their precinct.
    const UInt32 band_px = r > 0 && ppx > 0 ? ppx - 1 : ppx;
    const UInt32 band_py = r > 0 && ppy > 0 ? ppy - 1 : ppy;
    const UInt32 cbw = std::min(style.xcb + 2, band_px), cbh = std::min(style.ycb + 2, band_py);
    const UInt64 bw = r > 0 ? CeilShift(rw, 1) : rw, bh = r > 0 ? CeilShift(rh, 1) : rh;
    total += (r > 0 ? 3 : 1) * (CeilShift(bw, cbw) + 1) * (CeilShift(bh, cbh) + 1);
    if (total > kMaxCodeBlocks) return total;
  }
  return total;
}

// Walks the main header after the size marker (at `at`) up to the first tile
// part and checks the coding styles of COD and COC markers: the precincts and
// code blocks they make of the image must stay within kMaxCodeBlocks.
bool CodingStylesFit(const UChar* cs, size_t n, size_t at, UInt32 components,
                     const std::vector<std::pair<UInt64, UInt64>>& sizes) {
  CodingStyle main_style;
  std::vector<CodingStyle> styles(components);
  std::vector<bool> own(components, false);
  while (at + 4 <= n) {
    const UInt16 marker = BE16(cs + at);
    if (marker == 0xFF90 || marker == 0xFF93 || marker == 0xFFD9) break;  // SOT, SOD, EOC
    const UInt16 length = BE16(cs + at + 2);
    if (length < 2 || at + 2 + length > n) break;
    const UChar* body = cs + at + 4;
    const size_t body_len = length - 2u;
    if (marker == 0xFF52) {  // COD: Scod, progression, layers (2), MCT, SPcod
      if (body_len < 5 || !ReadCodingStyle(body + 5, body_len - 5, body[0] & 1, main_style))
        return false;
    } else if (marker == 0xFF53) {  // COC: component, Scoc, SPcoc
      const size_t cbytes = components < 257 ? 1 : 2;
      if (body_len < cbytes + 1) return false;
      const UInt32 c = cbytes == 1 ? body[0] : BE16(body);
      if (c >= components) return false;
      if (!ReadCodingStyle(body + cbytes + 1, body_len - cbytes - 1, body[cbytes] & 1, styles[c]))
        return false;
      own[c] = true;
    }
    at += 2 + size_t(length);
  }
  UInt64 total = 0;
  for (UInt32 c = 0; c < components; ++c) {
    total += CodeBlocksOf(sizes[c].first, sizes[c].second, own[c] ? styles[c] : main_style);
    if (total > kMaxCodeBlocks) return false;
  }
  return true;
}

// The code stream's size marker, checked against our limits.
struct SizeMarker {
  UInt32 width = 0, height = 0, components = 0, depth0 = 0;
};

// Tile-part lengths (Psot) that reach past the end of the code stream are
// cut to what is there: the codec allocates a tile part's stated length
// before it reads it, so a damaged length would ask for up to 4 GiB.
void ClampTilePartLengths(UChar* cs, size_t n) {
  if (n < 4 || BE16(cs) != 0xFF4F) return;
  // The main header: marker segments up to the first tile part.
  size_t at = 2;
  while (at + 4 <= n && BE16(cs + at) != 0xFF90) {
    if (cs[at] != 0xFF) return;
    at += 2 + BE16(cs + at + 2);
  }
  // Each tile part: SOT, Lsot, Isot, Psot (from the SOT marker), TPsot, TNsot.
  for (int guard = 0; guard < (1 << 20) && at + 12 <= n && BE16(cs + at) == 0xFF90; ++guard) {
    UChar* psot = cs + at + 6;
    const UInt64 length = BE32(psot);
    if (length == 0) return;  // the last tile part runs to the end
    if (length < 12 || length > n - at) {
      const UInt32 cut = static_cast<UInt32>(std::min<UInt64>(n - at, 0xFFFFFFFFu));
      psot[0] = static_cast<UChar>(cut >> 24);
      psot[1] = static_cast<UChar>(cut >> 16);
      psot[2] = static_cast<UChar>(cut >> 8);
      psot[3] = static_cast<UChar>(cut);
      return;
    }
    at += static_cast<size_t>(length);
  }
}

bool ReadSizeMarker(const UChar* cs, size_t n, SizeMarker& siz) {
  if (n < 4 + 38 + 3 || BE16(cs) != 0xFF4F || BE16(cs + 2) != 0xFF51) return false;
  const UChar* m = cs + 4;
  const UInt32 lsiz = BE16(m);
  const UInt32 xsiz = BE32(m + 4), ysiz = BE32(m + 8);
  const UInt32 xosiz = BE32(m + 12), yosiz = BE32(m + 16);
  const UInt32 xtsiz = BE32(m + 20), ytsiz = BE32(m + 24);
  const UInt32 xtosiz = BE32(m + 28), ytosiz = BE32(m + 32);
  const UInt32 csiz = BE16(m + 36);
  if (csiz == 0 || csiz > kMaxComponents || lsiz < 38 + 3 * csiz || n < 4 + 38 + 3 * size_t(csiz)) return false;
  if (xsiz <= xosiz || ysiz <= yosiz || xtsiz == 0 || ytsiz == 0 || xtosiz > xosiz || ytosiz > yosiz) {
    return false;
  }
  const UInt64 tiles_x = (UInt64(xsiz) - xtosiz + xtsiz - 1) / xtsiz;
  const UInt64 tiles_y = (UInt64(ysiz) - ytosiz + ytsiz - 1) / ytsiz;
  if (tiles_x * tiles_y * csiz > kMaxTileComponents) return false;
  UInt64 samples = 0;
  std::vector<std::pair<UInt64, UInt64>> sizes;
  for (UInt32 c = 0; c < csiz; ++c) {
    const UInt32 dx = m[38 + 3 * c + 1], dy = m[38 + 3 * c + 2];
    if (dx == 0 || dy == 0) return false;
    const UInt64 w = (UInt64(xsiz) + dx - 1) / dx - (UInt64(xosiz) + dx - 1) / dx;
    const UInt64 h = (UInt64(ysiz) + dy - 1) / dy - (UInt64(yosiz) + dy - 1) / dy;
    samples += w * h;
    sizes.push_back({w, h});
  }
  if (samples > JPXDecode::kMaxSamples) return false;
  // One tile, as far as it lies on the image, holds all its components' samples at once.
  const UInt64 tile_w = std::min<UInt64>(xtsiz, UInt64(xsiz) - std::max(xosiz, xtosiz));
  const UInt64 tile_h = std::min<UInt64>(ytsiz, UInt64(ysiz) - std::max(yosiz, ytosiz));
  if (tile_w * tile_h * csiz > JPXDecode::kMaxSamples) return false;
  if (!CodingStylesFit(cs, n, 4 + size_t(lsiz), csiz, sizes)) return false;
  siz.width = xsiz - xosiz;
  siz.height = ysiz - yosiz;
  siz.components = csiz;
  siz.depth0 = (m[38] & 0x7F) + 1u;
  return true;
}

Int32 Classify(const JP2Info& info, Int32 nc) {
  if (!info.is_file) return 5;
  const bool cmyk = info.enumcs == kCsCMYK || info.icc_channels == 4;
  const bool srgb = info.enumcs == kCsSRGB;
  const bool rgb = srgb || info.icc_channels == 3;
  const bool gray = info.enumcs == kCsGray || info.icc_channels == 1;
  const bool known = info.enumcs == kCsCMYK || info.enumcs == kCsSRGB || info.enumcs == kCsGray ||
                     info.enumcs == kCsSYCC || info.enumcs == kCsEYCC || info.icc_channels != 0;
  const bool undetermined = !known;
  Int32 ch = nc;
  if (cmyk) ch = 4;
  else if (rgb || info.enumcs == kCsSYCC || info.enumcs == kCsEYCC) ch = 3;
  else if (gray) ch = 1;
  const Int32 m = std::min(ch, nc);
  if (cmyk && m == 4) return 1;
  if (rgb && m == 3) return 2;
  if (gray && m == 1) return 3;
  if (ch != nc) {
    if (m == 1) return 4;
    if (cmyk || srgb || undetermined) return 6;
  }
  return undetermined ? 6 : 0;
}

Int32 ColourChannels(const JP2Info& info, Int32 nc) {
  if (info.enumcs == kCsCMYK || info.icc_channels == 4) return 4;
  if (info.enumcs == kCsSRGB || info.enumcs == kCsSYCC || info.enumcs == kCsEYCC ||
      info.icc_channels == 3) {
    return 3;
  }
  if (info.enumcs == kCsGray || info.icc_channels == 1) return 1;
  return nc;
}

std::vector<UChar> ReadAll(Filter& f) {
  std::vector<UChar> out;
  FilterReader r(f);
  r.ReadAll(out);
  return out;
}

}  // namespace

// The codec's compressed-source side over one of our filters. The codec is a C
// library: nothing thrown may reach it, so every filter call is guarded.
class KorvaneJP2InputFilter {
public:
  KorvaneJP2InputFilter(std::unique_ptr<Filter> filter, UInt64 length, bool seekable = true)
      : m_filter(std::move(filter)), m_reader(m_filter.get()), m_length(length), m_seekable(seekable) {}
  virtual ~KorvaneJP2InputFilter() = default;

  int get_capabilities() const { return m_seekable ? 3 : 1; }
  Int64 read(UChar* buf, Int64 n) {
    try {
      const UInt32 got = m_reader.Read(buf, static_cast<UInt32>(std::min<Int64>(n, 0x7FFFFFFF)));
      m_pos += got;
      return got;
    } catch (...) {
      return 0;
    }
  }
  bool seek(Int64 offset) {
    if (!m_seekable) return false;
    try {
      m_reader.Commit();
      m_filter->Seek(offset, e_begin);
    } catch (...) {
      KYV_CODEC_WARNING("kyv::Filters::KorvaneJP2InputFilter::seek", "false", "JPX: Bad seek");
    }
    m_pos = offset;
    return true;
  }
  Int64 get_pos() const { return -1; }
  bool close() { return false; }

  // A codec stream reading from this filter (owned by the caller).
  opj_stream_t* CreateStream() {
    opj_stream_t* s = opj_stream_create(1 << 16, OPJ_TRUE);
    if (!s) return nullptr;
    opj_stream_set_user_data(s, this, nullptr);
    opj_stream_set_user_data_length(s, m_length);
    opj_stream_set_read_function(s, [](void* buf, OPJ_SIZE_T n, void* user) -> OPJ_SIZE_T {
      const Int64 got = static_cast<KorvaneJP2InputFilter*>(user)->read(static_cast<UChar*>(buf),
                                                                        static_cast<Int64>(n));
      return got > 0 ? static_cast<OPJ_SIZE_T>(got) : static_cast<OPJ_SIZE_T>(-1);
    });
    opj_stream_set_skip_function(s, [](OPJ_OFF_T n, void* user) -> OPJ_OFF_T {
      return static_cast<KorvaneJP2InputFilter*>(user)->Skip(n);
    });
    opj_stream_set_seek_function(s, [](OPJ_OFF_T pos, void* user) -> OPJ_BOOL {
      auto* in = static_cast<KorvaneJP2InputFilter*>(user);
      if (pos < 0 || UInt64(pos) > in->m_length) return OPJ_FALSE;
      return in->seek(pos) ? OPJ_TRUE : OPJ_FALSE;
    });
    return s;
  }

private:
  Int64 Skip(Int64 n) {
    if (m_seekable || n < 0) {
      const Int64 from = m_pos;
      const Int64 target = std::min<Int64>(from + n, static_cast<Int64>(m_length));
      if (target < 0 || (target == from && n != 0) || !seek(target)) return -1;
      return target - from;
    }
    UChar scratch[4096];
    Int64 done = 0;
    while (done < n) {
      const Int64 got = read(scratch, std::min<Int64>(n - done, sizeof scratch));
      if (got <= 0) break;
      done += got;
    }
    return done > 0 || n == 0 ? done : -1;
  }

  std::unique_ptr<Filter> m_filter;
  FilterReader m_reader;
  UInt64 m_length;
  bool m_seekable;
  Int64 m_pos = 0;
};

// The same over a sequential input: it cannot seek.
class KorvaneJP2SeqInputFilter : public KorvaneJP2InputFilter {
public:
  KorvaneJP2SeqInputFilter(std::unique_ptr<Filter> filter, UInt64 length)
      : KorvaneJP2InputFilter(std::move(filter), length, false) {}
};

namespace {

// One run of the codec over an input: header, then (optionally) the image.
class OpjDecoder {
public:
  OpjDecoder(KorvaneJP2InputFilter& input, bool jp2, JPXErrorHandler& handler)
      : m_handler(handler) {
    m_stream = input.CreateStream();
    m_codec = opj_create_decompress(jp2 ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K);
    if (!m_codec) return;
    opj_set_error_handler(m_codec, &JPXMessage::Deliver, &m_handler);
    opj_set_warning_handler(m_codec, [](const char*, void*) {}, nullptr);
    opj_set_info_handler(m_codec, [](const char*, void*) {}, nullptr);
    opj_dparameters_t params;
    opj_set_default_decoder_parameters(&params);
    if (!opj_setup_decoder(m_codec, &params)) {
      opj_destroy_codec(m_codec);
      m_codec = nullptr;
      return;
    }
    // Truncated data decodes as far as it goes.
    opj_decoder_set_strict_mode(m_codec, OPJ_FALSE);
  }
  ~OpjDecoder() {
    if (m_image) opj_image_destroy(m_image);
    if (m_codec) opj_destroy_codec(m_codec);
    if (m_stream) opj_stream_destroy(m_stream);
  }
  OpjDecoder(const OpjDecoder&) = delete;
  OpjDecoder& operator=(const OpjDecoder&) = delete;

  bool ReadHeader() {
    if (!m_stream || !m_codec) return false;
    const bool ok = opj_read_header(m_stream, m_codec, &m_image) && m_image;
    return ok && !m_handler.ErrorRaised();
  }
  // Decodes at 1 / 2^reduce of the size from the code stream's lower
  // resolutions; false when it has too few. After ReadHeader.
  bool SetReduction(Int32 reduce) {
    if (reduce == 0) return true;
    return m_codec && opj_set_decoded_resolution_factor(m_codec, static_cast<OPJ_UINT32>(reduce)) &&
           !m_handler.ErrorRaised();
  }
  // The resolution levels every component's default coding style has.
  Int32 Resolutions() const {
    opj_codestream_info_v2_t* info = m_codec ? opj_get_cstr_info(m_codec) : nullptr;
    if (!info) return 1;
    Int32 n = 33;
    for (OPJ_UINT32 c = 0; c < info->nbcomps && info->m_default_tile_info.tccp_info; ++c)
      n = std::min<Int32>(n, static_cast<Int32>(info->m_default_tile_info.tccp_info[c].numresolutions));
    opj_destroy_cstr_info(&info);
    return std::max(n, 1);
  }
  bool Decode() {
    if (!m_image) return false;
    const bool ok = opj_decode(m_codec, m_stream, m_image) && opj_end_decompress(m_codec, m_stream);
    if (!ok || m_handler.ErrorRaised()) return false;
    for (OPJ_UINT32 c = 0; c < m_image->numcomps; ++c) {
      if (!m_image->comps[c].data) return false;
    }
    return true;
  }
  // Decodes only the rows [y0, y1) and columns [x0, x1) of the reference
  // grid; the image's components then describe that window.
  bool DecodeArea(Int32 x0, Int32 y0, Int32 x1, Int32 y1) {
    if (!m_image) return false;
    const bool whole = x0 == static_cast<Int32>(m_image->x0) && y0 == static_cast<Int32>(m_image->y0) &&
                       x1 == static_cast<Int32>(m_image->x1) && y1 == static_cast<Int32>(m_image->y1);
    if (whole) return Decode();
    if (!opj_set_decode_area(m_codec, m_image, x0, y0, x1, y1) || m_handler.ErrorRaised()) return false;
    if (!opj_decode(m_codec, m_stream, m_image) || m_handler.ErrorRaised()) return false;
    for (OPJ_UINT32 c = 0; c < m_image->numcomps; ++c) {
      if (!m_image->comps[c].data) return false;
    }
    return true;
  }
  opj_image_t* Image() const { return m_image; }
  // Hands the decoded image to the caller.
  opj_image_t* ReleaseImage() {
    opj_image_t* img = m_image;
    m_image = nullptr;
    return img;
  }

private:
  JPXErrorHandler& m_handler;
  opj_stream_t* m_stream = nullptr;
  opj_codec_t* m_codec = nullptr;
  opj_image_t* m_image = nullptr;
};

struct ImageDeleter {
  void operator()(opj_image_t* img) const {
    if (img) opj_image_destroy(img);
  }
};
using ImagePtr = std::unique_ptr<opj_image_t, ImageDeleter>;

// A component sample converted to `bits` (1 to 8) unsigned bits.
struct SampleScale {
  Int64 offset = 0;
  Int64 max = 255;
  Int32 prec = 8;
};

SampleScale ScaleOf(const opj_image_comp_t& comp) {
  SampleScale s;
  s.prec = std::clamp<Int32>(static_cast<Int32>(comp.prec), 1, 31);
  s.offset = comp.sgnd ? (Int64(1) << (s.prec - 1)) : 0;
  s.max = (Int64(1) << s.prec) - 1;
  return s;
}

// Unsigned value of a sample at its own precision.
inline Int64 Unsigned(Int32 v, const SampleScale& s) {
  return std::clamp<Int64>(Int64(v) + s.offset, 0, s.max);
}

// To `bits` of precision by shifting, as a stripe at a chosen precision does.
inline UChar ToPrecision(Int64 u, Int32 prec, Int32 bits) {
  if (prec > bits) {
    const Int32 shift = prec - bits;
    u = std::min<Int64>((u + (Int64(1) << (shift - 1))) >> shift, (Int64(1) << bits) - 1);
  } else if (prec < bits) {
    u <<= bits - prec;
  }
  return static_cast<UChar>(u);
}

// To 8 bits for rendering: full scale maps to 255.
inline Int32 To8Bits(Int64 u, const SampleScale& s) {
  if (s.prec == 8) return static_cast<Int32>(u);
  if (s.prec > 8) return static_cast<Int32>(u >> (s.prec - 8));
  return static_cast<Int32>(u * 255 / s.max);
}

// Rows of the reference grid decoded at once: about kBandSamples samples of
// all components, in whole multiples of 64 rows (the usual code-block
// height), so that neighbouring bands share few code blocks to decode twice.
Int32 BandRowsFor(const opj_image_t& img) {
  UInt64 samples_per_row = 0;
  for (OPJ_UINT32 c = 0; c < img.numcomps; ++c) {
    const UInt64 dx = std::max<OPJ_UINT32>(img.comps[c].dx, 1);
    samples_per_row += (UInt64(img.x1 - img.x0) + dx - 1) / dx;
  }
  const UInt64 height = img.y1 - img.y0;
  UInt64 rows = kBandSamples / std::max<UInt64>(samples_per_row, 1);
  rows = std::max<UInt64>(rows / 64 * 64, 64);
  return static_cast<Int32>(std::min<UInt64>(std::max<UInt64>(rows, 1), std::max<UInt64>(height, 1)));
}

// Decodes the image one band of rows at a time, so that only one band of
// samples is ever held: each band is a run of the codec over the input with
// the decode area set to the band's rows, at full width.
class BandDecoder {
public:
  BandDecoder(std::unique_ptr<KorvaneJP2InputFilter> input, bool jp2, const opj_image_t& header)
      : m_input(std::move(input)),
        m_jp2(jp2),
        m_x0(static_cast<Int32>(header.x0)),
        m_y0(static_cast<Int32>(header.y0)),
        m_x1(static_cast<Int32>(header.x1)),
        m_y1(static_cast<Int32>(header.y1)),
        m_band_rows(BandRowsFor(header)) {
    // A band also decodes the rows just above it that subsampled components
    // need for its first rows.
    for (OPJ_UINT32 c = 0; c < header.numcomps; ++c) {
      m_margin = std::max<Int32>(m_margin, static_cast<Int32>(header.comps[c].dy) - 1);
    }
  }

  // The band that holds reference row `gy`, decoded; null when it cannot be.
  const opj_image_t* For(Int64 gy) {
    if (gy < m_y0 || gy >= m_y1) return nullptr;
    const Int64 band = (gy - m_y0) / m_band_rows;
    if (m_image && band == m_band) return m_image.get();
    m_image.reset();
    m_band = -1;
    const Int64 top = m_y0 + band * m_band_rows;
    const Int32 bottom = static_cast<Int32>(std::min<Int64>(top + m_band_rows, m_y1));
    const Int32 from = static_cast<Int32>(std::max<Int64>(m_y0, top - m_margin));
    m_input->seek(0);
    JPXErrorHandler handler;
    OpjDecoder dec(*m_input, m_jp2, handler);
    if (!dec.ReadHeader() || !dec.SetReduction(m_reduce) || !dec.DecodeArea(m_x0, from, m_x1, bottom)) return nullptr;
    m_image.reset(dec.ReleaseImage());
    if (m_image->numcomps == 0) return nullptr;
    // The first component row decoded. The codec keeps a reduced band's
    // origin at full size: its rows are those of the area divided, rounding
    // up.
    m_from = from;
    if (m_reduce > 0 && FirstRow(0) + static_cast<Int64>(m_image->comps[0].h) !=
                            Origin(bottom, m_image->comps[0].dy)) {
      m_image.reset();
      return nullptr;
    }
    m_band = band;
    return m_image.get();
  }

  // The row and the column of component `c` the decoded band starts at
  // (at the reduced size).
  Int64 FirstRow(OPJ_UINT32 c) const {
    return m_reduce == 0 ? static_cast<Int64>(m_image->comps[c].y0) : Origin(m_from, m_image->comps[c].dy);
  }
  Int64 FirstColumn(OPJ_UINT32 c) const {
    return m_reduce == 0 ? static_cast<Int64>(m_image->comps[c].x0) : Origin(m_x0, m_image->comps[c].dx);
  }

  Int32 BandRows() const { return m_band_rows; }
  Int32 Reduction() const { return m_reduce; }
  // Bands from now on are decoded at 1 / 2^reduce of the size (rows are
  // still named on the full-size reference grid).
  void SetReduction(Int32 reduce) {
    m_reduce = reduce;
    m_image.reset();
    m_band = -1;
  }

private:
  std::unique_ptr<KorvaneJP2InputFilter> m_input;
  bool m_jp2;
  Int32 m_x0, m_y0, m_x1, m_y1;
  Int32 m_band_rows;
  Int32 m_margin = 0;
  // Where reference coordinate v falls on a component grid sampled every
  // `d`, at the reduced size.
  Int64 Origin(Int64 v, OPJ_UINT32 d) const {
    const Int64 step = std::max<Int64>(d, 1), k = Int64(1) << m_reduce;
    return ((v + step - 1) / step + k - 1) / k;
  }

  Int32 m_reduce = 0;
  ImagePtr m_image;
  Int64 m_band = -1;
  Int64 m_from = 0;
};

}  // namespace

// Everything the implementations share: the whole input in memory and what its
// boxes say.
class JPXSourceBundle {
public:
  explicit JPXSourceBundle(Filter& source) {
    m_mem_filter = std::make_unique<MemoryFilter>(32768, false);
    {
      FilterWriter w(*m_mem_filter);
      FilterReader r(source);
      w.WriteFilter(r);
      w.Flush();
    }
    m_mem_filter->SetAsInputFilter();
    m_length = m_mem_filter->Size();
    m_info = ReadJP2Info(m_mem_filter->Begin(), m_length);
    if (m_info.codestream_len > 0) {
      ClampTilePartLengths(m_mem_filter->Begin() + m_info.codestream, m_info.codestream_len);
    }
    m_opened = m_info.is_file && m_info.has_header;
    if (m_info.is_file && !DecodeAsFile(m_info)) {
      // The first layer shows a later code stream: it is decoded on its own.
      m_layer_filter = std::make_unique<MemoryFilter>(
          static_cast<UInt32>(std::max<size_t>(m_info.codestream_len, 64)), false);
      FilterWriter w(*m_layer_filter);
      w.WriteBuffer(m_mem_filter->Begin() + m_info.codestream,
                    static_cast<UInt32>(m_info.codestream_len));
      w.Flush();
      m_layer_filter->SetAsInputFilter();
    }
  }

  std::unique_ptr<KorvaneJP2InputFilter> NewInput() {
    if (m_layer_filter) {
      return std::make_unique<KorvaneJP2InputFilter>(m_layer_filter->CreateInputIterator(),
                                                     m_info.codestream_len);
    }
    return std::make_unique<KorvaneJP2InputFilter>(m_mem_filter->CreateInputIterator(), m_length);
  }

  // The first compositing layer's code stream when it is not the first one.
  std::unique_ptr<MemoryFilter> m_layer_filter;

  std::unique_ptr<MemoryFilter> m_mem_filter;
  UInt64 m_length = 0;
  JP2Info m_info;
  // The input opened as a JP2 family file.
  bool m_opened = false;
};

class JP2Impl {
public:
  explicit JP2Impl(std::shared_ptr<JPXSourceBundle> bundle) : m_bundle(std::move(bundle)) {}
  virtual ~JP2Impl() = default;
  // Fills the buffer with the next rows; false when no more follow.
  virtual bool Process(UChar* buffer) = 0;
  virtual Int32 GetBufferSize() = 0;
  // See JPXDecode::SetReduction.
  virtual bool SetReduction(Int32) { return false; }
  // Bytes the last Process placed in the buffer.
  UInt32 Produced() const { return m_produced; }

  std::shared_ptr<JPXSourceBundle> m_bundle;
  Int32 m_x = 0, m_y = 0, m_height = 0, m_width = 0;
  bool m_ok = true;

protected:
  UInt32 m_produced = 0;
};

// The stripe path: the code-stream components straight into the buffer as
// interleaved samples at the requested precision.
class JP2StripeImpl : public JP2Impl {
public:
  JP2StripeImpl(std::shared_ptr<JPXSourceBundle> bundle, Int32 components, Int32 bits,
                bool rescale)
      : JP2Impl(std::move(bundle)),
        m_rescale(rescale),
        m_components(components),
        m_bits(std::clamp<Int32>(bits, 1, 8)) {
    if (!m_bundle) {
      KYV_FILTER_THROW("kyv::Filters::JP2StripeImpl::JP2StripeImpl", "m_jpx_bundle", "NULL stream");
    }
    m_is_file = DecodeAsFile(m_bundle->m_info);
    m_input = m_bundle->NewInput();
    JPXErrorHandler handler;
    OpjDecoder dec(*m_input, m_is_file, handler);
    const opj_image_t* img = dec.ReadHeader() ? dec.Image() : nullptr;
    m_ok = img && components >= 1 && static_cast<Int32>(img->numcomps) >= components;
    if (m_ok) {
      // Components of different sizes cannot be interleaved directly.
      const opj_image_comp_t& c0 = img->comps[0];
      for (Int32 c = 0; c < components && m_ok; ++c) {
        const opj_image_comp_t& ci = img->comps[c];
        m_ok = ci.w == c0.w && ci.h == c0.h && ci.dx == c0.dx && ci.dy == c0.dy;
      }
      m_width = static_cast<Int32>(c0.w);
      m_height = static_cast<Int32>(c0.h);
      m_first_row = static_cast<Int64>(c0.y0);
      m_dx = std::max<Int64>(c0.dx, 1);
      m_dy = std::max<Int64>(c0.dy, 1);
      m_grid[0] = img->x0;
      m_grid[1] = img->y0;
      m_grid[2] = img->x1;
      m_grid[3] = img->y1;
      m_resolutions = dec.Resolutions();
      m_ok = m_ok && m_width > 0 && m_height > 0;
    }
    const JP2Info& info = m_bundle->m_info;
    if (m_ok && Classify(info, img ? static_cast<Int32>(img->numcomps) : 0) == 0) m_ok = false;
    if (m_ok && m_bundle->m_opened && components == 3 && info.enumcs != kCsSRGB) m_ok = false;
    if (m_ok) {
      const UInt64 row = UInt64(m_width) * components;
      m_stripe_height = static_cast<Int32>(
          std::clamp<UInt64>(kStripeBytes / std::max<UInt64>(row, 1), 1, UInt64(m_height)));
      m_rows_left = m_height;
      // The stripe path reads its own input from now on.
      m_bands = std::make_unique<BandDecoder>(std::move(m_input), m_is_file, *img);
      m_bundle.reset();
    }
  }

  Int32 GetBufferSize() override {
    const UInt64 size = UInt64(m_components) * UInt64(m_width) * UInt64(m_stripe_height);
    return size > 0x7FFFFFFF ? -1 : static_cast<Int32>(size);
  }

  bool SetReduction(Int32 reduce) override {
    if (!m_ok || !m_bands || m_next_row != 0 || reduce < 0 || reduce >= m_resolutions) return false;
    // The codec's reduced component grid: coordinates divided, rounding up.
    const Int64 kx = m_dx << reduce, ky = m_dy << reduce;
    auto up = [](Int64 v, Int64 k) { return (v + k - 1) / k; };
    const Int64 w = up(m_grid[2], kx) - up(m_grid[0], kx), h = up(m_grid[3], ky) - up(m_grid[1], ky);
    if (w <= 0 || h <= 0) return false;
    m_width = static_cast<Int32>(w);
    m_height = static_cast<Int32>(h);
    m_first_row = up(m_grid[1], ky);
    m_scale = 1 << reduce;
    const UInt64 row = UInt64(m_width) * m_components;
    m_stripe_height =
        static_cast<Int32>(std::clamp<UInt64>(kStripeBytes / std::max<UInt64>(row, 1), 1, UInt64(m_height)));
    m_rows_left = m_height;
    m_bands->SetReduction(reduce);
    return true;
  }

  bool Process(UChar* buffer) override {
    m_produced = 0;
    if (m_rows_left <= 0) return false;
    const Int32 rows = std::min(m_stripe_height, m_rows_left);
    m_rows_left -= rows;
    UChar* out = buffer;
    std::vector<SampleScale> scales(static_cast<size_t>(m_components));
    for (Int32 y = m_next_row; y < m_next_row + rows; ++y) {
      // The band holding this component row, decoded when first needed.
      const Int64 row = m_first_row + y;
      const opj_image_t* band = m_bands->For(row * m_dy * m_scale);
      const Int64 in_band = band ? row - m_bands->FirstRow(0) : -1;
      if (!band || !BandFits(*band, in_band)) {
        KYV_CODEC_WARNING("kyv::Filters::JP2StripeImpl::Process", "false", "Bad JPX stream");
        m_rows_left = 0;
        m_produced = static_cast<UInt32>(out - buffer);
        return false;
      }
      for (Int32 c = 0; c < m_components; ++c) scales[c] = ScaleOf(band->comps[c]);
      const size_t base = static_cast<size_t>(in_band) * static_cast<size_t>(m_width);
      for (Int32 x = 0; x < m_width; ++x) {
        for (Int32 c = 0; c < m_components; ++c) {
          const Int64 u = Unsigned(band->comps[c].data[base + x], scales[c]);
          *out++ = ToPrecision(u, scales[c].prec, m_bits);
        }
      }
    }
    m_next_row += rows;
    m_produced = static_cast<UInt32>(out - buffer);
    if (m_rescale && m_bits <= 7) {
      // The largest value maps to 255, 0 to 2^(8 - p) - 1.
      const Int32 factor = 256 >> m_bits;
      for (UChar* p = buffer; p < out; ++p) *p = static_cast<UChar>(factor * (*p + 1) - 1);
    }
    return m_rows_left > 0;
  }

private:
  // Whether `row` of the band's components is there for every component
  // delivered, at the width of the image.
  bool BandFits(const opj_image_t& band, Int64 row) const {
    if (static_cast<Int32>(band.numcomps) < m_components || row < 0) return false;
    for (Int32 c = 0; c < m_components; ++c) {
      const opj_image_comp_t& comp = band.comps[c];
      if (static_cast<Int32>(comp.w) != m_width || row >= static_cast<Int64>(comp.h)) return false;
    }
    return true;
  }

  std::unique_ptr<KorvaneJP2InputFilter> m_input;
  std::unique_ptr<BandDecoder> m_bands;
  Int64 m_first_row = 0;
  Int64 m_dx = 1, m_dy = 1;
  // The full-size reference grid (x0, y0, x1, y1).
  Int64 m_grid[4] = {};
  Int32 m_resolutions = 1;
  Int64 m_scale = 1;
  bool m_is_file = false;
  bool m_rescale;
  Int32 m_components;
  Int32 m_bits;
  Int32 m_stripe_height = 0;
  Int32 m_rows_left = 0;
  Int32 m_next_row = 0;
};

// The composition path: the image rendered to RGB, one row at a time.
class JP2CompImpl : public JP2Impl {
public:
  JP2CompImpl(std::shared_ptr<JPXSourceBundle> bundle, bool extra_channel)
      : JP2Impl(std::move(bundle)), m_bytes_per_pixel(extra_channel ? 4 : 3) {
    std::unique_ptr<KorvaneJP2InputFilter> input = m_bundle->NewInput();
    JPXErrorHandler handler;
    OpjDecoder dec(*input, DecodeAsFile(m_bundle->m_info), handler);
    if (dec.ReadHeader()) {
      const opj_image_t* img = dec.Image();
      m_x = static_cast<Int32>(img->x0);
      m_y = static_cast<Int32>(img->y0);
      m_width = static_cast<Int32>(img->x1 - img->x0);
      m_height = static_cast<Int32>(img->y1 - img->y0);
      m_grid[0] = img->x0;
      m_grid[1] = img->y0;
      m_grid[2] = img->x1;
      m_grid[3] = img->y1;
      m_resolutions = dec.Resolutions();
      m_bands = std::make_unique<BandDecoder>(m_bundle->NewInput(), DecodeAsFile(m_bundle->m_info), *img);
    } else {
      m_ok = false;
    }
  }

  Int32 GetBufferSize() override {
    const UInt64 size = UInt64(m_bytes_per_pixel) * UInt64(std::max(m_width, 0));
    return size > 0x7FFFFFFF ? -1 : static_cast<Int32>(size);
  }

  bool SetReduction(Int32 reduce) override {
    if (!m_ok || !m_bands || m_rows_delivered != 0 || reduce < 0 || reduce >= m_resolutions) return false;
    // The image's reference grid divided, rounding up.
    const Int64 k = Int64(1) << reduce;
    auto up = [k](Int64 v) { return (v + k - 1) / k; };
    const Int64 w = up(m_grid[2]) - up(m_grid[0]), h = up(m_grid[3]) - up(m_grid[1]);
    if (w <= 0 || h <= 0) return false;
    m_x = static_cast<Int32>(up(m_grid[0]));
    m_y = static_cast<Int32>(up(m_grid[1]));
    m_width = static_cast<Int32>(w);
    m_height = static_cast<Int32>(h);
    m_bands->SetReduction(reduce);
    return true;
  }

  bool Process(UChar* buffer) override {
    m_produced = 0;
    if (m_internal_kdu_error) {
      KYV_FILTER_THROW("kyv::Filters::JP2CompImpl::Process", "!m_internal_kdu_error",
                       "Cannot recover from internal kakadu error - probably corrupt image data");
    }
    if (m_rows_delivered >= m_height) return false;
    GenerateMoreData();
    if (!m_image) return false;
    RenderRow(m_rows_delivered, buffer);
    ++m_rows_delivered;
    m_produced = static_cast<UInt32>(GetBufferSize());
    return true;
  }

  // Makes the band of the next row ready; the band before it is released.
  void GenerateMoreData() {
    m_internal_kdu_error = true;
    const opj_image_t* buf =
        m_bands ? m_bands->For((Int64(m_y) + m_rows_delivered) << m_bands->Reduction()) : nullptr;
    m_image = buf;
    KYV_FILTER_ASSERT(buf, "kyv::Filters::JP2CompImpl::GenerateMoreData",
                      "NULL composition buffer - could not render JPX image at requested scale.");
    if (m_scales.empty()) Prepare();
    m_internal_kdu_error = false;
  }

private:
  enum Kind { kGray, kRGB, kYCC, kCMYK };

  void Prepare() {
    const opj_image_t* img = m_image;
    const Int32 n = static_cast<Int32>(img->numcomps);
    const opj_image_comp_t* c = img->comps;
    if (n >= 3) {
      if (img->color_space == OPJ_CLRSPC_SYCC || img->color_space == OPJ_CLRSPC_EYCC) {
        m_kind = kYCC;
      } else if (n >= 4 && (img->color_space == OPJ_CLRSPC_CMYK ||
                            (img->color_space != OPJ_CLRSPC_SRGB && n == 4 && !m_bundle->m_info.is_file))) {
        m_kind = kCMYK;
      } else if (img->color_space != OPJ_CLRSPC_SRGB && n == 3 && c[0].dx == 1 && c[0].dy == 1 &&
                 (c[1].dx != 1 || c[1].dy != 1)) {
        // Subsampled chroma without a colour specification is YCC.
        m_kind = kYCC;
      } else {
        m_kind = kRGB;
      }
    } else {
      m_kind = kGray;
    }
    const Int32 colours = m_kind == kGray ? 1 : m_kind == kCMYK ? 4 : 3;
    m_extra = -1;
    for (Int32 i = 0; i < n; ++i) {
      if (c[i].alpha) {
        m_extra = i;
        break;
      }
    }
    if (m_extra < 0 && n > colours) m_extra = colours;
    m_scales.resize(static_cast<size_t>(n));
    for (Int32 i = 0; i < n; ++i) m_scales[i] = ScaleOf(c[i]);
    m_lines.assign(static_cast<size_t>(n), ComponentLine{});
  }

  // Component i's samples under row y of the image, in 8 bits. The
  // component's origin is that of the band decoded. Which sample each column
  // takes is worked out once per band: the divisions by the subsampling
  // factors cost more than the rest of a pixel's conversion.
  const UChar* ComponentRow(Int32 i, Int32 y) const {
    const opj_image_comp_t& c = m_image->comps[i];
    const Int64 dx = std::max<Int64>(c.dx, 1), dy = std::max<Int64>(c.dy, 1);
    const Int64 ox = m_bands->FirstColumn(OPJ_UINT32(i)), oy = m_bands->FirstRow(OPJ_UINT32(i));
    ComponentLine& line = m_lines[static_cast<size_t>(i)];
    const size_t width = static_cast<size_t>(std::max(m_width, 0));
    if (c.w == 0 || c.h == 0 || !c.data) {
      // A damaged stream's empty component reads as zeros.
      line.bytes.assign(width, 0);
      line.columns.clear();
      return line.bytes.data();
    }
    if (line.columns.size() != width || line.first_column != ox || line.x != m_x || line.dx != dx ||
        line.w != c.w) {
      line.columns.resize(width);
      line.bytes.resize(width);
      for (size_t x = 0; x < width; ++x) {
        const Int64 gx = Int64(m_x) + static_cast<Int64>(x);
        line.columns[x] = static_cast<UInt32>(std::clamp<Int64>(gx / dx - ox, 0, Int64(c.w) - 1));
      }
      line.first_column = ox;
      line.x = m_x;
      line.dx = dx;
      line.w = c.w;
    }
    const Int64 gy = Int64(m_y) + y;
    const Int64 sy = std::clamp<Int64>(gy / dy - oy, 0, Int64(c.h) - 1);
    const OPJ_INT32* src = c.data + sy * Int64(c.w);
    const SampleScale& scale = m_scales[static_cast<size_t>(i)];
    const UInt32* columns = line.columns.data();
    UChar* out = line.bytes.data();
    for (size_t x = 0; x < width; ++x) {
      out[x] = static_cast<UChar>(To8Bits(Unsigned(src[columns[x]], scale), scale));
    }
    return out;
  }

  static UChar Clamp8(double v) {
    return static_cast<UChar>(v < 0 ? 0 : v > 255 ? 255 : v + 0.5);
  }

  void RenderRow(Int32 y, UChar* out) const {
    const Int32 width = m_width;
    switch (m_kind) {
      case kGray: {
        const UChar* g = ComponentRow(0, y);
        for (Int32 x = 0; x < width; ++x) out[3 * x] = out[3 * x + 1] = out[3 * x + 2] = g[x];
        break;
      }
      case kRGB: {
        const UChar* r = ComponentRow(0, y);
        const UChar* g = ComponentRow(1, y);
        const UChar* b = ComponentRow(2, y);
        for (Int32 x = 0; x < width; ++x) {
          out[3 * x] = r[x];
          out[3 * x + 1] = g[x];
          out[3 * x + 2] = b[x];
        }
        break;
      }
      case kYCC: {
        const UChar* Yl = ComponentRow(0, y);
        const UChar* cbl = ComponentRow(1, y);
        const UChar* crl = ComponentRow(2, y);
        for (Int32 x = 0; x < width; ++x) {
          UChar* p = out + 3 * x;
          const double Y = Yl[x], cb = cbl[x] - 128.0, cr = crl[x] - 128.0;
          p[0] = Clamp8(Y + 1.402 * cr);
          p[1] = Clamp8(Y - 0.344136 * cb - 0.714136 * cr);
          p[2] = Clamp8(Y + 1.772 * cb);
        }
        break;
      }
      case kCMYK: {
        const UChar* cl = ComponentRow(0, y);
        const UChar* ml = ComponentRow(1, y);
        const UChar* yl = ComponentRow(2, y);
        const UChar* kl = ComponentRow(3, y);
        for (Int32 x = 0; x < width; ++x) {
          UChar* p = out + 3 * x;
          const Int32 k = 255 - kl[x];
          p[0] = static_cast<UChar>((255 - cl[x]) * k / 255);
          p[1] = static_cast<UChar>((255 - ml[x]) * k / 255);
          p[2] = static_cast<UChar>((255 - yl[x]) * k / 255);
        }
        break;
      }
    }
    // With an extra channel the row is a pixel wider per 3; its tail carries
    // that channel (opaque when the image has none).
    if (m_bytes_per_pixel == 4) {
      UChar* tail = out + 3 * static_cast<size_t>(width);
      if (m_extra >= 0) {
        const UChar* a = ComponentRow(m_extra, y);
        std::memcpy(tail, a, static_cast<size_t>(std::max(width, 0)));
      } else {
        std::memset(tail, 0xFF, static_cast<size_t>(std::max(width, 0)));
      }
    }
  }

  // The sample each output column takes from one component, and the row of
  // 8-bit samples last made from it.
  struct ComponentLine {
    std::vector<UInt32> columns;
    std::vector<UChar> bytes;
    Int64 first_column = -1;
    Int32 x = 0;
    Int64 dx = 0;
    OPJ_UINT32 w = 0;
  };
  mutable std::vector<ComponentLine> m_lines;

  Int32 m_bytes_per_pixel;
  Int32 m_rows_delivered = 0;
  bool m_internal_kdu_error = false;
  std::unique_ptr<BandDecoder> m_bands;
  // The full-size reference grid (x0, y0, x1, y1) and the resolution
  // levels the code stream has.
  Int64 m_grid[4] = {};
  Int32 m_resolutions = 1;
  // The band of the rows being delivered, owned by m_bands.
  const opj_image_t* m_image = nullptr;
  Kind m_kind = kRGB;
  Int32 m_extra = -1;
  std::vector<SampleScale> m_scales;
};

bool JPXDecode::GetImagePropertiesWithOffset(std::unique_ptr<Filter> input, Int32 offset,
                                             JPXImageProperties& props) {
  if (!input) return false;
  std::vector<UChar> bytes = ReadAll(*input);
  if (offset < 0 || static_cast<size_t>(offset) > bytes.size()) return false;
  bytes.erase(bytes.begin(), bytes.begin() + offset);
  const JP2Info info = ReadJP2Info(bytes.data(), bytes.size());
  SizeMarker siz;
  if (info.codestream_len == 0 ||
      !ReadSizeMarker(bytes.data() + info.codestream, info.codestream_len, siz)) {
    return false;
  }
  if (info.is_file && !DecodeAsFile(info)) {
    // Only the first layer's code stream is read by the codec.
    bytes = std::vector<UChar>(bytes.begin() + static_cast<std::ptrdiff_t>(info.codestream),
                               bytes.begin() + static_cast<std::ptrdiff_t>(info.codestream +
                                                                           info.codestream_len));
  }
  // The codec reads the whole main header over a sequential copy.
  const UInt64 length = bytes.size();
  auto copy = std::make_unique<MemoryFilter>(static_cast<UInt32>(std::max<size_t>(bytes.size(), 64)), false);
  {
    FilterWriter w(*copy);
    w.WriteBuffer(bytes.data(), static_cast<UInt32>(bytes.size()));
    w.Flush();
  }
  copy->SetAsInputFilter();
  KorvaneJP2SeqInputFilter in(std::move(copy), length);
  JPXErrorHandler handler;
  OpjDecoder dec(in, DecodeAsFile(info), handler);
  if (!dec.ReadHeader()) return false;
  const opj_image_t* img = dec.Image();
  props.width = static_cast<Int32>(img->x1 - img->x0);
  props.height = static_cast<Int32>(img->y1 - img->y0);
  props.num_components = static_cast<Int32>(siz.components);
  props.bit_depth = static_cast<Int32>(siz.depth0);
  props.num_channels = ColourChannels(info, props.num_components);
  props.classification = Classify(info, props.num_components);
  props.colour = props.classification;
  if (props.colour == 0 && info.enumcs == kCsSYCC && props.num_components >= 3) props.colour = 2;
  return props.width > 0 && props.height > 0;
}

bool JPXDecode::GetImageParameters(std::unique_ptr<Filter> input, Int32& width, Int32& height,
                                   Int32& components, Int32& channels, Int32& bpc, Int32& colour) {
  JPXImageProperties props;
  if (!GetImagePropertiesWithOffset(std::move(input), 0, props)) return false;
  width = props.width;
  height = props.height;
  components = props.num_components;
  channels = props.num_channels;
  bpc = props.bit_depth;
  colour = props.colour;
  return true;
}

JPXDecode::JPXDecode(std::unique_ptr<Filter> source, Int32 expected_components, bool extra_channel,
                     Int32 bits_per_component, bool rescale)
    : BufFilter(std::move(source), 0, true), m_extra_channel(extra_channel) {
  Filter* attached_filter = m_attached;
  KYV_FILTER_ASSERT(attached_filter, "kyv::Filters::JPXDecode::JPXDecode", "null source filter");
  auto bundle = std::make_shared<JPXSourceBundle>(*m_attached);

  JPXImageProperties props;
  if (!GetImagePropertiesWithOffset(bundle->m_mem_filter->CreateInputIterator(), 0, props)) {
    KYV_FILTER_THROW("kyv::Filters::JPXDecode::JPXDecode",
                     "JPXDecode::GetImagePropertiesWithOffset( "
                     "jpx_bundle->m_mem_filter->CreateInputIterator(), 0, props)",
                     "unable to read JPX codestream");
  }
  if (expected_components == props.num_components && props.classification != 0) {
    auto stripes = std::make_unique<JP2StripeImpl>(bundle, expected_components, bits_per_component,
                                                   rescale);
    if (stripes->m_ok) m_impl = std::move(stripes);
  }
  if (!m_impl) m_impl = std::make_unique<JP2CompImpl>(bundle, m_extra_channel);

  const Int32 size = m_impl->GetBufferSize();
  const bool valid = size > 0 && size < 2147483647;
  if (!valid) {
    KYV_FILTER_THROW("kyv::Filters::JPXDecode::JPXDecode", "m_buf_size > 0 && m_buf_size < 2147483647",
                     "Invalid JPXDecode buffer size requested");
  }
  AllocateBuffer(static_cast<UInt32>(size));
  ResetWindow();
}

JPXDecode::~JPXDecode() = default;

bool JPXDecode::SetReduction(Int32 reduce, Int32 width, Int32 height) {
  if (m_started || !m_impl || !m_impl->SetReduction(reduce)) return false;
  if (m_impl->m_width != width || m_impl->m_height != height) {
    // Not the size the caller counts on: back to full size.
    m_impl->SetReduction(0);
    AllocateBuffer(static_cast<UInt32>(m_impl->GetBufferSize()));
    ResetWindow();
    return false;
  }
  const Int32 size = m_impl->GetBufferSize();
  if (size <= 0) return false;
  AllocateBuffer(static_cast<UInt32>(size));
  ResetWindow();
  return true;
}

const char* JPXDecode::GetName() const { return "JPXDecode"; }

UInt32 JPXDecode::Process() {
  if (m_eod) return 0;
  m_started = true;
  try {
    const bool more = m_impl->Process(mp_buf_begin);
    const UInt32 produced = std::min(m_impl->Produced(), m_buf_size);
    if (!more) m_eod = true;
    return produced;
  } catch (const std::exception&) {
    // Damage found while decoding ends the data.
    m_eod = true;
    return 0;
  }
}

}  // namespace Filters
}  // namespace kyv

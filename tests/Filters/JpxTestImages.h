#pragma once
// JPEG 2000 fixtures made with OpenJPEG in the test: raw code streams and JP2
// files of chosen components, precision and sampling, and a JP2 palette file
// assembled box by box.
#include <openjpeg.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "Common/Types.h"

namespace kyv {
namespace jpxtest {

using Bytes = std::vector<UInt8>;

struct Options {
  bool jp2 = false;  // a JP2 file, else a raw code stream
  int precision = 8;
  bool sgnd = false;
  std::vector<int> dy;  // vertical sampling per component (1 when missing)
  std::vector<int> dx;
  OPJ_COLOR_SPACE space = OPJ_CLRSPC_UNSPECIFIED;
  int tile = 0;  // tile size, 0: one tile
  bool mct = false;
};

namespace detail {
struct MemOut {
  Bytes data;
  size_t pos = 0;
};
}  // namespace detail

// Lossless coding of component planes (each w x h at its own sampling).
inline Bytes Encode(const std::vector<std::vector<int>>& planes, int width, int height,
                    const Options& o = Options()) {
  const int n = static_cast<int>(planes.size());
  std::vector<opj_image_cmptparm_t> parms(n);
  for (int c = 0; c < n; ++c) {
    std::memset(&parms[c], 0, sizeof parms[c]);
    parms[c].dx = c < static_cast<int>(o.dx.size()) ? o.dx[c] : 1;
    parms[c].dy = c < static_cast<int>(o.dy.size()) ? o.dy[c] : 1;
    parms[c].w = (width + parms[c].dx - 1) / parms[c].dx;
    parms[c].h = (height + parms[c].dy - 1) / parms[c].dy;
    parms[c].prec = o.precision;
    parms[c].sgnd = o.sgnd;
  }
  opj_image_t* image = opj_image_create(n, parms.data(), o.space);
  image->x1 = width;
  image->y1 = height;
  for (int c = 0; c < n; ++c) {
    for (size_t i = 0; i < planes[c].size() && i < parms[c].w * parms[c].h; ++i) {
      image->comps[c].data[i] = planes[c][i];
    }
  }
  opj_cparameters_t params;
  opj_set_default_encoder_parameters(&params);
  params.tcp_numlayers = 1;
  params.tcp_rates[0] = 0;
  params.cp_disto_alloc = 1;
  params.tcp_mct = o.mct ? 1 : 0;
  int levels = 0;
  while (levels < 5 && (std::min(width, height) >> (levels + 1)) >= 2) ++levels;
  params.numresolution = levels + 1;
  if (o.tile) {
    params.tile_size_on = OPJ_TRUE;
    params.cp_tdx = params.cp_tdy = o.tile;
  }
  opj_codec_t* codec = opj_create_compress(o.jp2 ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K);
  opj_setup_encoder(codec, &params, image);
  detail::MemOut out;
  opj_stream_t* s = opj_stream_create(1 << 16, OPJ_FALSE);
  opj_stream_set_user_data(s, &out, nullptr);
  opj_stream_set_write_function(s, [](void* buf, OPJ_SIZE_T len, void* user) -> OPJ_SIZE_T {
    auto* m = static_cast<detail::MemOut*>(user);
    if (m->data.size() < m->pos + len) m->data.resize(m->pos + len);
    std::memcpy(m->data.data() + m->pos, buf, len);
    m->pos += len;
    return len;
  });
  opj_stream_set_skip_function(s, [](OPJ_OFF_T len, void* user) -> OPJ_OFF_T {
    static_cast<detail::MemOut*>(user)->pos += static_cast<size_t>(len);
    return len;
  });
  opj_stream_set_seek_function(s, [](OPJ_OFF_T pos, void* user) -> OPJ_BOOL {
    static_cast<detail::MemOut*>(user)->pos = static_cast<size_t>(pos);
    return OPJ_TRUE;
  });
  const bool ok = opj_start_compress(codec, image, s) && opj_encode(codec, s) && opj_end_compress(codec, s);
  opj_stream_destroy(s);
  opj_destroy_codec(codec);
  opj_image_destroy(image);
  return ok ? out.data : Bytes{};
}

// Planes of a test picture: gradients and a pattern, values below 2^precision.
inline std::vector<std::vector<int>> Planes(int n, int width, int height, int precision = 8) {
  std::vector<std::vector<int>> planes(n, std::vector<int>(static_cast<size_t>(width) * height));
  const int max = (1 << precision) - 1;
  for (int c = 0; c < n; ++c)
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        planes[c][static_cast<size_t>(y) * width + x] =
            ((x * (c + 2) + y * (3 - c % 3) + ((x / 5 + y / 3) % 2) * 37) * (max + 1) / 256) % (max + 1);
  return planes;
}

// The planes interleaved as 8-bit samples, as the direct path delivers them.
inline Bytes Interleave(const std::vector<std::vector<int>>& planes, int width, int height) {
  Bytes out;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      for (const auto& p : planes) out.push_back(static_cast<UInt8>(p[static_cast<size_t>(y) * width + x]));
  return out;
}

// Rewrites the enumerated colour space of a JP2 file's first "colr" box (the
// codec writes none for CMYK).
inline void SetEnumeratedColourSpace(Bytes& file, UInt32 enumcs) {
  for (size_t at = 0; at + 11 <= file.size(); ++at) {
    if (std::memcmp(file.data() + at, "colr", 4) == 0 && file[at + 4] == 1) {
      for (int i = 0; i < 4; ++i) file[at + 7 + i] = static_cast<UInt8>(enumcs >> (24 - 8 * i));
      return;
    }
  }
}

namespace detail {
inline void Put32(Bytes& b, UInt32 v) {
  for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<UInt8>(v >> s));
}
inline void Put16(Bytes& b, UInt16 v) {
  b.push_back(static_cast<UInt8>(v >> 8));
  b.push_back(static_cast<UInt8>(v));
}
inline Bytes Box(const char* type, const Bytes& body) {
  Bytes b;
  b.reserve(body.size() + 8);
  Put32(b, static_cast<UInt32>(body.size() + 8));
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<UInt8>(type[i]));
  for (UInt8 v : body) b.push_back(v);
  return b;
}
}  // namespace detail

// A JP2 file around a one-component code stream of palette indices, with an
// sRGB palette of the given RGB entries.
inline Bytes PaletteJP2(const Bytes& codestream, int width, int height,
                        const std::vector<std::array<UInt8, 3>>& palette) {
  using namespace detail;
  Bytes sig = {0x0D, 0x0A, 0x87, 0x0A};
  Bytes ftyp = {'j', 'p', '2', ' ', 0, 0, 0, 0, 'j', 'p', '2', ' '};
  Bytes ihdr;
  Put32(ihdr, static_cast<UInt32>(height));
  Put32(ihdr, static_cast<UInt32>(width));
  Put16(ihdr, 1);
  ihdr.push_back(7);  // 8 bits
  ihdr.push_back(7);  // wavelet
  ihdr.push_back(0);
  ihdr.push_back(0);
  Bytes colr = {1, 0, 0};
  Put32(colr, 16);
  Bytes pclr;
  Put16(pclr, static_cast<UInt16>(palette.size()));
  pclr.push_back(3);
  for (int i = 0; i < 3; ++i) pclr.push_back(7);
  for (const auto& e : palette) pclr.insert(pclr.end(), e.begin(), e.end());
  Bytes cmap;
  for (UInt8 col = 0; col < 3; ++col) {
    Put16(cmap, 0);
    cmap.push_back(1);
    cmap.push_back(col);
  }
  Bytes header = Box("ihdr", ihdr);
  for (const Bytes& b : {Box("colr", colr), Box("pclr", pclr), Box("cmap", cmap)})
    header.insert(header.end(), b.begin(), b.end());
  Bytes file = Box("jP  ", sig);
  for (const Bytes& b : {Box("ftyp", ftyp), Box("jp2h", header), Box("jp2c", codestream)})
    file.insert(file.end(), b.begin(), b.end());
  return file;
}

}  // namespace jpxtest
}  // namespace kyv

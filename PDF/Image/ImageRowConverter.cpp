/*
 * Turns rows of packed image samples into 8-bit output pixels in a chosen layout: RGB, BGR, CMYK
 * or raw components, some with alpha. The constructor validates the setup, then BuildTables picks
 * one of four conversion paths and precomputes what that path looks up. After that ConvertRow
 * reads those members without changing them and keeps its working buffers per thread.
 * ImageRowFilter wraps a converter as a stream filter, pulling packed rows from its source until
 * the image's byte count or the source runs out. A separate normaliser widens samples to one byte
 * each with no colour conversion.
 */
#include "PDF/Image/ImageRowConverter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__x86_64__)
#include <tmmintrin.h>
#endif

#include "CMS/CMSBase.h"
#include "Common/ColorPoint.h"
#include "Common/Exception.h"
#include "PDF/Image/Image.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"

namespace kyv {
namespace PDF {

namespace {

// A row that cannot be held in memory is refused (256 MiB).
constexpr UInt64 kMaxRowBytes = UInt64(1) << 28;
constexpr int kMaxComps = 32;

Byte ToByte(double x) {
  // NaN and out-of-range values are held inside 0..255.
  if (!(x > 0)) return 0;
  if (x >= 255) return 255;
  // The fraction is dropped, so 254.9 gives 254; callers that want rounding add 0.5 first.
  return static_cast<Byte>(x);
}

// Truncated like the row conversions; the tiny bias keeps k / 255 × 255 at k.
Byte UnitToByte(double c) { return ToByte(c * 255.0 + 1e-6); }

#if defined(__x86_64__)
// Three-byte colours into opaque four-byte pixels (the channels turned
// round for `bgr`), four pixels a step while 16 bytes can be read; returns
// the pixels done.
__attribute__((target("ssse3"))) size_t OpaqueFourBytePixels(const Byte* col, size_t w, bool bgr, Byte* out) {
  // A shuffle index of -1 writes a zero byte, which leaves the fourth byte of each pixel free for
  // the OR with 255 below.
  const __m128i order = bgr ? _mm_setr_epi8(2, 1, 0, -1, 5, 4, 3, -1, 8, 7, 6, -1, 11, 10, 9, -1)
                            : _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
  const __m128i opaque = _mm_set1_epi32(Int32(0xFF000000u));
  size_t x = 0;
  // Each load reads 16 bytes but uses 12, so six pixels (18 bytes) must remain. With w = 10 the
  // steps at x = 0 and x = 4 run and 8 is returned; the caller converts the last two pixels. A row
  // under six pixels returns 0.
  for (; x + 6 <= w; x += 4) {
    const __m128i in = _mm_loadu_si128(reinterpret_cast<const __m128i*>(col + x * 3));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x * 4), _mm_or_si128(_mm_shuffle_epi8(in, order), opaque));
  }
  return x;
}
#endif

// Reads one array entry through any indirect reference. A null array, a missing entry, a
// non-number and an infinite or NaN value all give the fallback, so the table arithmetic starts
// from finite numbers.
double Number(SDF::Obj* arr, int i, double fallback) {
  if (!arr || i >= arr->Size()) return fallback;
  SDF::Obj* v = arr->GetAt(i);
  v = v ? v->GetDirect(true) : nullptr;
  if (!SDF::Obj::IsNumber(v)) return fallback;
  const double d = v->GetNumber();
  return std::isfinite(d) ? d : fallback;
}

// Working memory of ConvertRow, kept from row to row so that a row no wider than earlier ones
// needs no new allocation. Old contents remain after a resize, so each use must write its part
// before reading it.
struct Scratch {
  std::vector<UInt16> samples;
  std::vector<Byte> bytes;
  std::vector<Byte> colors;
};

// One set per thread, shared by all converters on that thread: nothing left here may be relied on
// after another ConvertRow call.
Scratch& ThreadScratch() {
  thread_local Scratch s;
  return s;
}

}  // namespace

// Gathers what the converter needs from an image. A stencil mask is treated as DeviceGray, and the
// Mask entry counts as a colour key when it is an array on an image that is not itself a stencil.
// A null colour space passes through here with one component and is refused by the converter's
// constructor.
ImageRowSetup ImageRowSetup::FromImage(const Image& image) {
  ImageRowSetup s;
  s.width = image.GetImageWidth();
  s.height = image.GetImageHeight();
  s.bpc = image.GetBitsPerComponent();
  s.is_mask = image.IsImageMask();
  s.cs = s.is_mask ? ColorSpace::CreateDeviceGray() : image.GetImageColorSpace();
  s.comps = s.cs.IsNull() ? 1 : s.cs.GetComponentNum();
  s.decode = image.GetDecodeArray();
  SDF::Obj* mask = image.GetMask();
  if (!s.is_mask && SDF::Obj::IsArray(mask)) s.color_key = mask;
  return s;
}

// The order matters: sizes and channel counts come first, because BuildTables uses them to size
// its tables, and the ready-made pixels come last, because they are copied from those tables.
// Negative dimensions become 0, while an unusable colour space or bit depth throws.
ImageRowConverter::ImageRowConverter(const ImageRowSetup& setup, RowLayout layout) : m_setup(setup), m_layout(layout) {
  m_cs = m_setup.is_mask ? ColorSpace::CreateDeviceGray() : m_setup.cs;
  if (m_cs.IsNull()) KYV_THROW("m_cs.IsNotNull()", "Bad cs");
  const Int32 bpc = m_setup.bpc;
  if (bpc != 1 && bpc != 2 && bpc != 4 && bpc != 8 && bpc != 16) KYV_THROW("bpc is 1, 2, 4, 8 or 16", "Disallowed bit depth");
  if (m_setup.is_mask && bpc != 1) KYV_THROW("bpc == 1", "Disallowed bit depth");
  // The count is taken again from the colour space, overriding the caller's value, since every
  // table and row size below depends on the two agreeing.
  m_setup.comps = m_setup.is_mask ? 1 : m_cs.GetComponentNum();
  if (m_setup.comps < 1 || m_setup.comps > kMaxComps) KYV_THROW("comps <= 32", "Bad cs");
  m_setup.width = std::max(0, m_setup.width);
  m_setup.height = std::max(0, m_setup.height);
  m_max_value = (1u << bpc) - 1;
  // Rows end on a whole byte: 10 one-bit gray pixels take 10 bits, hence 2 bytes. The product is
  // formed in 64 bits because width, components and depth together can pass 32.
  m_packed_row = (UInt64(m_setup.width) * UInt64(m_setup.comps) * UInt64(bpc) + 7) / 8;

  m_alpha = layout == RowLayout::kRGBA || layout == RowLayout::kBGRA || layout == RowLayout::kCMYKA ||
            layout == RowLayout::kDeviceNA;
  m_bgr = layout == RowLayout::kBGR || layout == RowLayout::kBGRA;
  m_cmyk = layout == RowLayout::kCMYK || layout == RowLayout::kCMYKA;
  m_devicen = layout == RowLayout::kDeviceN || layout == RowLayout::kDeviceNA;
  const ColorSpace::Type type = m_cs.GetType();
  // Raw component output has one byte per component of the colour space. An Indexed image gives
  // the components of its base space instead, since a palette index alone means nothing as a
  // colour.
  if (m_devicen) {
    m_channels = UInt32(m_setup.comps);
    if (type == ColorSpace::kIndexed) {
      const int nb = m_cs.GetBaseCompNum();
      m_channels = UInt32(std::clamp(nb, 1, kMaxComps));
    }
  } else {
    m_channels = m_cmyk ? 4 : 3;
  }
  m_pixel_bytes = m_channels + (m_alpha ? 1 : 0);
  // Besides bounding memory, this cap lets the filters below pass row sizes as 32-bit values
  // without losing bits.
  if (m_packed_row > kMaxRowBytes || GetOutputRowBytes() > kMaxRowBytes) {
    KYV_THROW("row bytes <= 2^28", "Image is too large");
  }
  BuildTables();
  // Opaque colour pixels looked up in a table take the whole output pixel,
  // byte order and alpha included, from one entry.
  const bool indexed = m_path == Path::kOneComponent || (m_path == Path::kPalette && !m_index_of.empty());
  if (indexed && m_channels == 3 && m_alpha && !m_keyed && !m_setup.is_mask) {
    // Keyed images stay out because their alpha depends on the sample, and 16-bit Indexed images
    // because they have no index table. Bytes are copied rather than shifted into the integer, so
    // the order in memory is the same on any byte order of the machine.
    m_pixels.resize(m_table_entries);
    for (UInt32 i = 0; i < m_table_entries; ++i) {
      const Byte* e = &m_table[size_t(i) * 3];
      const Byte px[4] = {m_bgr ? e[2] : e[0], e[1], m_bgr ? e[0] : e[2], 255};
      std::memcpy(&m_pixels[i], px, 4);
    }
  }
}

// Settles Decode, colour key and stencil fill, then chooses the path by colour space: palette,
// one-component table, Lab or bulk. The early returns matter, since each path fills just the
// tables ConvertRow will read for it.
void ImageRowConverter::BuildTables() {
  const int n = m_setup.comps;
  const ColorSpace::Type type = m_cs.GetType();
  std::vector<double> def_low, def_range;
  if (type == ColorSpace::kIndexed) {
    // The default Decode of an Indexed image runs from 0 to the largest sample, so that a sample
    // is its own index; for 4 bits that is 0 to 15.
    def_low.assign(1, 0.0);
    def_range.assign(1, double(m_max_value));
  } else {
    m_cs.InitComponentRanges(def_low, def_range);
  }
  def_low.resize(size_t(n), 0.0);
  def_range.resize(size_t(n), 1.0);
  m_decode_low = def_low;
  m_decode_range = def_range;
  SDF::Obj* decode = SDF::Obj::IsArray(m_setup.decode) ? m_setup.decode : nullptr;
  if (decode) {
    for (int i = 0; i < n; ++i) {
      // A Decode array that is too short applies to the components it covers; the others keep
      // their default range.
      if (2 * i + 1 >= decode->Size()) break;
      const double lo = Number(decode, 2 * i, def_low[size_t(i)]);
      const double hi = Number(decode, 2 * i + 1, def_low[size_t(i)] + def_range[size_t(i)]);
      m_decode_low[size_t(i)] = lo;
      m_decode_range[size_t(i)] = hi - lo;
      // A Decode equal to the default does not set the flag, so such images keep the shortcuts
      // reserved for undecoded samples.
      if (lo != def_low[size_t(i)] || hi - lo != def_range[size_t(i)]) m_has_decode = true;
    }
  }

  // Colour key: two integers per component, held to the sample range. Entries
  // past those are ignored, as other readers do (an Indexed image keyed with
  // three pairs, as if its base's); a key too short for the components is.
  SDF::Obj* key = m_setup.color_key;
  if (!m_setup.is_mask && SDF::Obj::IsArray(key) && key->Size() >= 2 * n) {
    m_key.resize(size_t(2 * n));
    m_keyed = true;
    for (int i = 0; i < 2 * n; ++i) {
      const double v = Number(key, i, -1);
      // A missing or non-numeric entry reads as -1. As a lower bound it becomes 0; as an upper
      // bound it turns keying off for the whole image, because a pixel must match in every
      // component to be removed.
      m_key[size_t(i)] = UInt32(std::clamp(std::floor(v), 0.0, double(m_max_value)));
      if (v < 0 && i % 2 == 1) m_keyed = false;  // an empty range removes nothing
    }
  }

  if (m_setup.is_mask && m_alpha) {
    m_stencil_fill = m_setup.stencil_fill;
    // A fill colour with the wrong number of channels is replaced by zeros, with K at 255 for CMYK
    // so that the default is black there too.
    if (m_stencil_fill.size() != m_channels) {
      m_stencil_fill.assign(m_channels, 0);
      if (m_cmyk) m_stencil_fill[3] = 255;
    }
  }

  const int bpc = m_setup.bpc;
  ColorPoint in, out;
  // Converts one colour and writes it as table entry `entry`. It writes three or four bytes, so it
  // must not be used for raw component layouts, whose entries may be shorter.
  auto store = [&](size_t entry, const ColorPoint& pt) {
    Byte* dst = &m_table[entry * m_channels];
    if (m_cmyk) {
      m_cs.Convert2CMYK(pt, out);
      for (int c = 0; c < 4; ++c) dst[c] = UnitToByte(out[c]);
    } else {
      m_cs.Convert2RGB(pt, out);
      for (int c = 0; c < 3; ++c) dst[c] = UnitToByte(out[c]);
    }
  };

  if (type == ColorSpace::kIndexed) {
    m_path = Path::kPalette;
    m_hival = std::clamp(m_cs.GetHighVal(), 0, 255);
    if (m_has_decode) {
      const double lo = m_decode_low[0], hi = m_decode_low[0] + m_decode_range[0];
      // Both ends of the Decode must be valid palette positions, from 0 up to but not including
      // 256; otherwise the image is refused.
      if (!(lo >= 0 && lo < 256 && hi >= 0 && hi < 256)) {
        KYV_THROW("m_decode_low[0]>=0 && m_decode_low[0]<256 && m_decode_low[0] + m_decode_range[0] >=0 && "
                  "m_decode_low[0] + m_decode_range[0] < 256",
                  "Invalid image decode array");
      }
    }
    if (bpc <= 8) {
      m_index_of.resize(size_t(m_max_value) + 1);
      for (UInt32 s = 0; s <= m_max_value; ++s) {
        // Decode maps the sample to an index, rounded to the nearest. A 4-bit image with Decode
        // [15 0] turns sample 3 into 15 - 3 + 0.5 = 12.5, so index 12. The clamp to the highest
        // palette index keeps later table reads in bounds.
        double idx = m_has_decode ? m_decode_low[0] + double(s) * m_decode_range[0] / m_max_value + 0.5 : double(s);
        m_index_of[s] = UInt16(std::clamp(std::floor(idx), 0.0, double(m_hival)));
      }
    }
    m_table_entries = UInt32(m_hival) + 1;
    m_table.assign(size_t(m_table_entries) * m_channels, 0);
    const Byte* lut = m_cs.GetLookupTable();
    const int nb = std::max(1, m_cs.GetBaseCompNum());
    for (UInt32 i = 0; i < m_table_entries; ++i) {
      if (m_devicen) {
        // Raw layouts take the palette's base components unconverted; without a lookup table they
        // become 0.
        for (UInt32 c = 0; c < m_channels; ++c) m_table[i * m_channels + c] = lut ? lut[size_t(i) * nb + c] : 0;
      } else {
        in = ColorPoint(double(i));
        store(i, in);
      }
    }
    return;
  }

  if (n == 1 && type != ColorSpace::kLab) {
    // Table by sample value; 16-bit samples index it by their high byte.
    m_path = Path::kOneComponent;
    // The table has one entry per sample value, 2 for 1-bit and 256 for 8-bit samples. For 16 bits
    // ConvertRow must shift samples right by 8 before the lookup, or it would read past the end.
    const UInt32 keymax = bpc <= 8 ? m_max_value : 255;
    m_table_entries = keymax + 1;
    m_table.assign(size_t(m_table_entries) * m_channels, 0);
    for (UInt32 k = 0; k <= keymax; ++k) {
      // The entry is spread over the Decode range: for 1-bit samples with Decode [1 0], entry 0
      // holds the colour of 1 and entry 1 the colour of 0.
      const double c = m_decode_low[0] + double(k) / keymax * m_decode_range[0];
      if (m_devicen) {
        const double r = def_range[0] != 0 ? def_range[0] : 1.0;
        // Raw output is scaled back against the component's default range, so the bottom of that
        // range gives 0 and its top 255 whatever units it uses.
        m_table[k * m_channels] = ToByte((c - def_low[0]) / r * 255.0 + 0.5);
      } else {
        in = ColorPoint(c);
        store(k, in);
      }
    }
    return;
  }

  // Lab pixels go through the floating-point conversion one at a time. For raw component output no
  // colour conversion is wanted, so Lab takes the bulk path there.
  if (type == ColorSpace::kLab && !m_devicen) {
    m_path = Path::kLab;
    return;
  }

  // Bulk: scaled bytes, through the Decode when there is one, then the row
  // conversion of the colour space.
  m_path = Path::kBulk;
  // One block of 256 bytes per component maps a sample scaled to 8 bits to its decoded byte.
  // Without a Decode it is the identity; with [1 0] over a range of 0 to 1, byte 10 becomes 245.
  m_decoded_byte.resize(size_t(n) * 256);
  for (int i = 0; i < n; ++i) {
    const double r = def_range[size_t(i)] != 0 ? def_range[size_t(i)] : 1.0;
    for (int b = 0; b < 256; ++b) {
      Byte v = Byte(b);
      if (m_has_decode) {
        const double c = m_decode_low[size_t(i)] + b / 255.0 * m_decode_range[size_t(i)];
        v = ToByte((c - def_low[size_t(i)]) / r * 255.0 + 0.5);
      }
      m_decoded_byte[size_t(i) * 256 + size_t(b)] = v;
    }
  }
  // Colours the space returns unchanged are read from the packed row. The
  // kind is checked, and every byte value in every channel tried.
  if (type == ColorSpace::kDeviceRGB && n == 3 && m_setup.bpc == 8 && !m_has_decode && !m_cmyk && !m_devicen &&
      m_channels == 3) {
    std::vector<Byte> probe(768), back(768);
    // Pixel p holds p, p + 85 and p + 170, each modulo 256, so pixel 200 is 200, 29, 114. The
    // three channels differ in every pixel, which makes a swap of channels show up as well as a
    // change of value.
    for (size_t k = 0; k < probe.size(); ++k) probe[k] = Byte(k / 3 + 85 * (k % 3));
    m_cs.Convert2RGB(probe.data(), probe.size(), back.data());
    m_colors_as_packed = probe == back;
  }
}

// Spreads one packed row into one 16-bit value per sample, first sample in the highest bits. The
// 2-bit byte 0xB1 gives 2, 3, 0, 1 and the 4-bit byte 0xA7 gives 10, 7. Two-byte samples are
// big-endian. Values stay raw: Decode is applied later, and colour keys are compared against
// these.
void ImageRowConverter::Unpack(const Byte* packed, UInt16* samples) const {
  const size_t count = size_t(m_setup.width) * size_t(m_setup.comps);
  switch (m_setup.bpc) {
    case 8:
      for (size_t i = 0; i < count; ++i) samples[i] = packed[i];
      break;
    case 16:
      for (size_t i = 0; i < count; ++i) samples[i] = UInt16((packed[2 * i] << 8) | packed[2 * i + 1]);
      break;
    case 4:
      for (size_t i = 0; i < count; ++i) samples[i] = (packed[i >> 1] >> ((i & 1) ? 0 : 4)) & 0x0F;
      break;
    case 2:
      for (size_t i = 0; i < count; ++i) samples[i] = (packed[i >> 2] >> (6 - 2 * (i & 3))) & 0x03;
      break;
    default:
      for (size_t i = 0; i < count; ++i) samples[i] = (packed[i >> 3] >> (7 - (i & 7))) & 0x01;
      break;
  }
}

// Input and output rows lie back to back with no gap between them, so `out` must have room for
// `rows` full output rows.
void ImageRowConverter::ConvertRows(const Byte* packed, UInt32 rows, Byte* out) const {
  const UInt64 out_row = GetOutputRowBytes();
  for (UInt32 r = 0; r < rows; ++r) ConvertRow(packed + r * m_packed_row, out + r * out_row);
}

// Gives a caller the finished four-byte pixel for each value of an 8-bit one-component sample, so
// that it can look pixels up itself. False means that no such table applies, and `pixels` may then
// have been resized already, so its contents should be ignored.
bool ImageRowConverter::SamplePixels(std::vector<UInt32>& pixels) const {
  if (m_pixels.empty() || m_setup.bpc != 8 || m_setup.comps != 1) return false;
  const bool palette = m_path == Path::kPalette;
  if (palette ? m_index_of.size() < 256 : m_pixels.size() < 256) return false;
  pixels.resize(256);
  for (UInt32 v = 0; v < 256; ++v) {
    const size_t at = palette ? m_index_of[v] : v;
    if (at >= m_pixels.size()) return false;
    pixels[v] = m_pixels[at];
  }
  return true;
}

// Converts one row in two stages: colours first, through the path chosen by BuildTables, then
// alpha, masking and byte order. `packed` must hold a full packed row and `out` a full output row.
// Images with ready-made pixels skip both stages, and layouts that need nothing added stop after
// the first.
void ImageRowConverter::ConvertRow(const Byte* packed, Byte* out) const {
  const size_t w = size_t(m_setup.width);
  if (w == 0) return;
  const size_t n = size_t(m_setup.comps);
  Scratch& s = ThreadScratch();
  if (!m_pixels.empty()) {
    const UInt32* table = m_pixels.data();
    const bool palette = m_path == Path::kPalette;
    if (m_setup.bpc == 8) {
      if (palette) {
        for (size_t x = 0; x < w; ++x) std::memcpy(out + 4 * x, &table[m_index_of[packed[x]]], 4);
      } else {
        for (size_t x = 0; x < w; ++x) std::memcpy(out + 4 * x, &table[packed[x]], 4);
      }
      return;
    }
    s.samples.resize(w);
    Unpack(packed, s.samples.data());
    const UInt16* smp = s.samples.data();
    if (palette) {
      for (size_t x = 0; x < w; ++x) std::memcpy(out + 4 * x, &table[m_index_of[smp[x]]], 4);
    } else {
      // A 16-bit sample is looked up by its high byte, 0x80FF using entry 0x80. Palette images do
      // not need this, as 16-bit ones have no ready-made pixels.
      const int shift = m_setup.bpc == 16 ? 8 : 0;
      for (size_t x = 0; x < w; ++x) std::memcpy(out + 4 * x, &table[smp[x] >> shift], 4);
    }
    return;
  }
  // A stencil without an alpha channel has nowhere to record unpainted pixels, so it is converted
  // as an ordinary one-bit gray image.
  const bool stencil = m_setup.is_mask && m_alpha;
  const bool bulk8 = m_path == Path::kBulk && m_setup.bpc == 8;
  // 8-bit rows through the bulk path read the packed bytes themselves; the
  // unpacked samples are needed only for tables, colour keys and stencils.
  // So do one-component 8-bit rows, whose bytes index the table.
  const bool table8 = m_path == Path::kOneComponent && m_setup.bpc == 8;
  const UInt16* smp = nullptr;
  // `smp` stays null when the packed bytes serve directly; the one-component path tests for that.
  // Palette and Lab rows are unpacked at any depth, as are keyed and stencil rows, which read
  // `smp` again during assembly.
  if (!(bulk8 || table8) || m_keyed || stencil) {
    s.samples.resize(w * n);
    Unpack(packed, s.samples.data());
    smp = s.samples.data();
  }
  const UInt32 ch = m_channels;
  // Colours first, `ch` bytes per pixel; straight into the output when the
  // layout adds nothing to them.
  const bool direct = !m_alpha && !m_bgr;
  if (!direct) s.colors.resize(w * ch);
  Byte* col = direct ? out : s.colors.data();
  switch (m_path) {
    case Path::kPalette: {
      for (size_t x = 0; x < w; ++x) {
        const UInt32 v = smp[x];
        // An empty index table means 16-bit samples, whose index is worked out per pixel: sample
        // 300 with a highest index of 255 and no Decode gives 255.
        const UInt32 idx = m_index_of.empty()
                               ? (m_has_decode ? UInt32(std::clamp(std::floor(m_decode_low[0] + double(v) * m_decode_range[0] /
                                                                                                   m_max_value + 0.5),
                                                                   0.0, double(m_hival)))
                                               : std::min<UInt32>(v, UInt32(m_hival)))
                               : m_index_of[v];
        const Byte* e = &m_table[size_t(idx) * ch];
        Byte* d = col + x * ch;
        if (ch == 3) {
          d[0] = e[0], d[1] = e[1], d[2] = e[2];
        } else {
          std::memcpy(d, e, ch);
        }
      }
      break;
    }
    case Path::kOneComponent: {
      const int shift = m_setup.bpc == 16 ? 8 : 0;
      if (!smp) {
        if (ch == 1) {
          for (size_t x = 0; x < w; ++x) col[x] = m_table[packed[x]];
        } else {
          for (size_t x = 0; x < w; ++x) std::memcpy(col + x * ch, &m_table[size_t(packed[x]) * ch], ch);
        }
      } else if (ch == 3) {
        for (size_t x = 0; x < w; ++x) {
          const Byte* e = &m_table[size_t(smp[x] >> shift) * 3];
          col[3 * x] = e[0], col[3 * x + 1] = e[1], col[3 * x + 2] = e[2];
        }
      } else if (ch == 1) {
        for (size_t x = 0; x < w; ++x) col[x] = m_table[size_t(smp[x] >> shift)];
      } else {
        for (size_t x = 0; x < w; ++x) std::memcpy(col + x * ch, &m_table[size_t(smp[x] >> shift) * ch], ch);
      }
      break;
    }
    case Path::kLab: {
      ColorPoint in, o;
      in.SetNumComps(int(n));
      for (size_t x = 0; x < w; ++x) {
        // Runs of one colour (flat areas, zero-filled short data) convert once.
        if (x > 0 && std::equal(smp + x * n, smp + x * n + n, smp + (x - 1) * n)) {
          std::memcpy(col + x * ch, col + (x - 1) * ch, ch);
          continue;
        }
        for (size_t i = 0; i < n; ++i) {
          // The sample becomes a fraction of the largest value and is then placed in the Decode
          // range: 8-bit 128 with low 0 and range 100 gives about 50.2.
          in[int(i)] = m_decode_low[i] + double(smp[x * n + i]) / m_max_value * m_decode_range[i];
        }
        if (m_cmyk) {
          m_cs.Convert2CMYK(in, o);
        } else {
          m_cs.Convert2RGB(in, o);
        }
        for (UInt32 c = 0; c < ch; ++c) col[x * ch + c] = UnitToByte(o[int(c)]);
      }
      break;
    }
    case Path::kBulk: {
      const Byte* b = packed;
      // This holds for layouts assembled below, which read through `col`. A direct layout must
      // still be written to `out`, so it goes through the conversion.
      if (m_colors_as_packed && !direct) {
        col = const_cast<Byte*>(packed);  // only read below
        break;
      }
      if (!bulk8 || m_has_decode) {
        s.bytes.resize(w * n);
        Byte* nb = s.bytes.data();
        const int bpc = m_setup.bpc;
        // The factor stretches short samples over the full byte, since 255 / 15 = 17 and 255 / 3 =
        // 85: the 4-bit sample 9 becomes 153 and 15 becomes 255.
        const UInt32 mul = bpc == 1 ? 255 : bpc == 2 ? 85 : bpc == 4 ? 17 : 1;
        // Pixel by pixel, so that each sample's component is counted, not
        // divided out of its index.
        for (size_t x = 0, k = 0; x < w; ++x) {
          for (size_t c = 0; c < n; ++c, ++k) {
            const UInt32 v = bulk8 ? UInt32(packed[k]) : bpc == 16 ? UInt32(smp[k] >> 8) : UInt32(smp[k]) * mul;
            nb[k] = m_decoded_byte[c * 256 + v];
          }
        }
        b = nb;
      }
      // The whole image counts as one run, so that a large image made of
      // narrow rows goes through the optimised colour transforms.
      const CMS::BulkRunScope run(UInt64(m_setup.width) * UInt64(m_setup.height > 0 ? m_setup.height : 0));
      if (m_devicen) {
        // The sizes agree because Indexed images do not reach this path, so a raw layout here has
        // exactly one channel per component.
        std::memcpy(col, b, w * n);
      } else if (m_cmyk) {
        m_cs.Convert2CMYK(b, UInt64(w * n), col);
      } else {
        m_cs.Convert2RGB(b, UInt64(w * n), col);
      }
      break;
    }
  }
  if (direct) return;

  // Assemble the output pixels with alpha and byte order.
  const UInt32 pb = m_pixel_bytes;
  if (!stencil && !m_keyed && (ch == 3 || ch == 4)) {
    // The common case: opaque pixels, perhaps in B, G, R order.
    if (ch == 3 && m_alpha) {
      size_t x0 = 0;
#if defined(__x86_64__)
      static const bool ssse3 = __builtin_cpu_supports("ssse3");
      // The vector step finishes the leading pixels, and the loops below start at `x0` to complete
      // the row, or do all of it from 0 without SSSE3.
      if (ssse3) x0 = OpaqueFourBytePixels(col, w, m_bgr, out);
#endif
      if (m_bgr) {
        for (size_t x = x0; x < w; ++x) {
          const Byte* src = col + x * 3;
          const Byte px[4] = {src[2], src[1], src[0], 255};
          std::memcpy(out + x * 4, px, 4);
        }
      } else {
        for (size_t x = x0; x < w; ++x) {
          const Byte* src = col + x * 3;
          const Byte px[4] = {src[0], src[1], src[2], 255};
          std::memcpy(out + x * 4, px, 4);
        }
      }
      return;
    }
    // What remains here is three channels in reversed order without alpha, or four channels with
    // an opaque alpha byte after them.
    for (size_t x = 0; x < w; ++x) {
      const Byte* src = col + x * ch;
      Byte* dst = out + x * pb;
      if (m_bgr) {
        dst[0] = src[2], dst[1] = src[1], dst[2] = src[0];
      } else {
        dst[0] = src[0], dst[1] = src[1], dst[2] = src[2];
      }
      if (ch == 4) dst[3] = src[3];
      if (m_alpha) dst[ch] = 255;
    }
    return;
  }
  // A descending Decode such as [1 0] has a negative range and swaps the meaning of the bits:
  // sample 1 then paints instead of sample 0.
  const bool stencil_inverted = m_has_decode && m_decode_range[0] < 0;
  for (size_t x = 0; x < w; ++x) {
    Byte* dst = out + x * pb;
    const Byte* src = col + x * ch;
    if (stencil) {
      const bool painted = (smp[x] == 0) != stencil_inverted;
      if (painted) {
        std::memcpy(dst, m_stencil_fill.data(), ch);
        dst[ch] = 255;
      } else {
        // Unpainted pixels are cleared in colour as well as alpha, so they hold zeros throughout.
        std::memset(dst, 0, pb);
      }
    } else {
      bool removed = false;
      if (m_keyed) {
        removed = true;
        for (size_t i = 0; i < n && removed; ++i) {
          const UInt32 v = smp[x * n + i];
          // Both bounds are inclusive and every component must lie inside its own pair. With 0 to
          // 10 for three components, the sample 5, 5, 20 stays visible.
          removed = v >= m_key[2 * i] && v <= m_key[2 * i + 1];
        }
      }
      // Removed pixels otherwise keep their colour under an alpha of 0. Layouts without alpha
      // cannot show the removal, and the pixel keeps its colour there.
      if (removed && m_alpha && (m_setup.clear_masked || m_devicen)) {
        std::memset(dst, 0, ch);
      } else {
        std::memcpy(dst, src, ch);
      }
      if (m_alpha) dst[ch] = removed ? 0 : 255;
    }
    // Colours and the stencil fill are both held in R, G, B order up to this point, so one swap
    // serves every case.
    if (m_bgr) std::swap(dst[0], dst[2]);
  }
}

// ---- Filters ----

namespace {

std::unique_ptr<Filters::Filter> ImageSource(const Image& image) { return image.GetImageData(); }

// The buffer must take at least one whole output row, because Process writes whole rows and would
// otherwise return nothing, which ends the stream.
UInt32 WindowFor(UInt64 row_bytes) {
  return UInt32(std::max<UInt64>(4096, row_bytes));
}

}  // namespace

ImageRowFilter::ImageRowFilter(const ImageRowSetup& setup, RowLayout layout, std::unique_ptr<Filters::Filter> source)
    : Filters::BufFilter(std::move(source), 0, true), m_conv(setup, layout) {
  AllocateBuffer(WindowFor(m_conv.GetOutputRowBytes()));
  m_reader.AttachFilter(GetAttachedFilter());
  m_packed.resize(size_t(m_conv.GetPackedRowBytes()));
  const UInt64 row = m_conv.GetOutputRowBytes();
  const UInt64 h = UInt64(m_conv.GetSetup().height);
  // The total output size is the limit for the stream. A product too large for 64 bits is held at
  // the maximum instead of wrapping round to a small number, and an empty image starts with
  // nothing remaining.
  m_remaining = row == 0 ? 0 : (h > ~UInt64(0) / row ? ~UInt64(0) : row * h);
}

ImageRowFilter::ImageRowFilter(const Image& image, RowLayout layout)
    : ImageRowFilter(ImageRowSetup::FromImage(image), layout, ImageSource(image)) {}

const char* ImageRowFilter::GetName() const {
  switch (m_conv.GetLayout()) {
    case RowLayout::kRGB:
    case RowLayout::kBGR:
      return "Image2RGB";
    case RowLayout::kRGBA:
    case RowLayout::kBGRA:
      return "Image2RGBA";
    case RowLayout::kCMYK:
      return "Image2CMYK";
    case RowLayout::kCMYKA:
      return "Image2CMYKA";
    default:
      return "Image2DeviceN";
  }
}

// The length can be lowered this way but not raised beyond what the image itself yields.
void ImageRowFilter::SetStreamLength(UInt64 len) { m_remaining = std::min(m_remaining, len); }

// Fills the buffer with as many whole rows as fit and returns the byte count, 0 at the end. Once
// the source has ended no further rows are made up, so a short source gives a short stream.
UInt32 ImageRowFilter::Process() {
  if (m_remaining == 0 || m_source_ended) return 0;
  const UInt64 row_out = m_conv.GetOutputRowBytes();
  const UInt64 packed = m_conv.GetPackedRowBytes();
  UInt64 produced = 0;
  while (produced + row_out <= m_buf_size && produced < m_remaining) {
    // A read shorter than a row is taken as the end of the source. With 100-byte rows and 40 bytes
    // read, the other 60 are zeroed, the row is converted and the stream stops after it.
    UInt32 got = packed == 0 ? 0 : m_reader.Read(m_packed.data(), UInt32(packed));
    if (got == 0) {
      m_source_ended = true;
      break;
    }
    if (got < packed) {
      // The last, partial row keeps its samples; the rest reads as zero.
      std::memset(m_packed.data() + got, 0, size_t(packed - got));
      m_source_ended = true;
    }
    m_conv.ConvertRow(m_packed.data(), mp_buf_begin + produced);
    produced += row_out;
    if (m_source_ended) break;
  }
  // A lowered stream length may fall inside a row. With 300-byte rows, 1000 bytes remaining and
  // room for more, four rows are converted but 1000 of the 1200 bytes are reported.
  produced = std::min(produced, m_remaining);
  m_remaining -= produced;
  return UInt32(produced);
}

Image2RGB::Image2RGB(const Image& image) : ImageRowFilter(image, RowLayout::kRGB) {}
Image2RGBA::Image2RGBA(const Image& image) : ImageRowFilter(image, RowLayout::kRGBA) {}
Image2CMYK::Image2CMYK(const Image& image) : ImageRowFilter(image, RowLayout::kCMYK) {}
Image2CMYKA::Image2CMYKA(const Image& image) : ImageRowFilter(image, RowLayout::kCMYKA) {}
// Alpha is added when the image carries a colour key array, even one that BuildTables then ignores
// as too short; in that case each pixel is opaque.
Image2DeviceN::Image2DeviceN(const Image& image)
    : ImageRowFilter(image, ImageRowSetup::FromImage(image).color_key ? RowLayout::kDeviceNA : RowLayout::kDeviceN) {}

// ---- Byte normaliser ----

ImageByteNormalizer::ImageByteNormalizer(std::unique_ptr<Filters::Filter> source, Int32 width, Int32 comps, Int32 bpc,
                                         bool scale)
    : Filters::BufFilter(std::move(source), 0, true), m_bpc(bpc), m_scale(scale) {
  // Negative dimensions count as 0, which makes Process end at once. The depth is checked there
  // too, not here: an unsupported one gives an empty stream rather than an exception.
  m_samples_per_row = UInt64(std::max(0, width)) * UInt64(std::max(0, comps));
  m_packed_row = (m_samples_per_row * UInt64(std::max(0, bpc)) + 7) / 8;
  if (m_packed_row > kMaxRowBytes || m_samples_per_row > kMaxRowBytes) {
    KYV_THROW("row bytes <= 2^28", "Image is too large");
  }
  AllocateBuffer(WindowFor(m_samples_per_row));
  m_reader.AttachFilter(GetAttachedFilter());
  m_row.resize(size_t(m_packed_row));
}

// Writes one byte per sample, whole rows at a time. Row padding bits are dropped, because each
// source row is read separately and just its real samples are taken.
UInt32 ImageByteNormalizer::Process() {
  if (m_end || m_samples_per_row == 0) return 0;
  if (m_bpc != 1 && m_bpc != 2 && m_bpc != 4 && m_bpc != 8 && m_bpc != 16) return 0;
  UInt64 produced = 0;
  // Without scaling, short samples keep their raw value, as palette indexes need: 4-bit 9 stays 9,
  // but becomes 153 when scaled.
  const UInt32 mul = !m_scale ? 1 : m_bpc == 1 ? 255 : m_bpc == 2 ? 85 : m_bpc == 4 ? 17 : 1;
  while (produced + m_samples_per_row <= m_buf_size) {
    const UInt32 got = m_reader.Read(m_row.data(), UInt32(m_packed_row));
    if (got == 0) {
      m_end = true;
      break;
    }
    // A partial row gives only the samples its bytes hold.
    const UInt64 samples = got == m_packed_row ? m_samples_per_row : UInt64(got) * 8 / UInt64(m_bpc);
    Byte* out = mp_buf_begin + produced;
    for (UInt64 i = 0; i < samples; ++i) {
      UInt32 v;
      switch (m_bpc) {
        // The high byte comes first in a 16-bit sample, and it alone is kept.
        case 16: v = m_row[2 * i]; break;
        case 8: v = m_row[i]; break;
        case 4: v = (m_row[i >> 1] >> ((i & 1) ? 0 : 4)) & 0x0F; break;
        case 2: v = (m_row[i >> 2] >> (6 - 2 * (i & 3))) & 0x03; break;
        default: v = (m_row[i >> 3] >> (7 - (i & 7))) & 0x01; break;
      }
      out[i] = Byte(m_bpc >= 8 ? v : v * mul);
    }
    produced += samples;
    if (got < m_packed_row) {
      m_end = true;
      break;
    }
  }
  return UInt32(produced);
}

}  // namespace PDF
}  // namespace kyv

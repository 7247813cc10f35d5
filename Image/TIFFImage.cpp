// TIFF pages through libtiff, over the file in memory. Errors go to a
// handler of this handle only (never the process-wide one), and every page is
// read through libtiff's RGBA reader, which applies the photometric
// interpretation, palettes, YCbCr and the orientation; the result is then
// narrowed to what the page really holds (bilevel, gray, RGB, alpha).
#include <tiffio.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Common/Exception.h"
#include "Common/UString.h"
#include "Filters/Filter.h"
#include "Image/Image.h"

namespace kyv {
namespace Img {

namespace {

// The ink names and Lab colours are filled for separated pages read as stored. For other pages
// both lists are empty, and channel names come from the base class.
class TIFFImage : public Image {
public:
  Int32 GetType() const override { return kTIFF; }
  std::string GetCompressionName() const override { return m_compression_name; }
  std::string GetChannelName(Int32 index) const override {
    if (m_ink_names.empty()) return Image::GetChannelName(index);
    return index >= 0 && index < static_cast<Int32>(m_ink_names.size()) ? m_ink_names[index]
                                                                       : std::string();
  }
  // The pointer leads into m_channel_lab, so it holds as long as the image does. Null means an
  // index out of range or a channel without an alternate colour.
  const double* GetChannelLab(Int32 index) const override {
    if (index < 0 || index >= static_cast<Int32>(m_channel_lab.size()) || !m_channel_lab[index]) {
      return nullptr;
    }
    return m_channel_lab[index]->data();
  }
  std::string m_compression_name;
  // One name a channel of a separated page, and its alternate Lab colour.
  std::vector<std::string> m_ink_names;
  // Runs parallel to m_ink_names; an entry without a value is a channel for which no Photoshop
  // colour was found.
  std::vector<std::optional<std::array<double, 3>>> m_channel_lab;
  friend std::unique_ptr<Image> Img::DecodeTIFF(std::vector<UChar> file, Int32 page);
};

// The read position libtiff works with through the callbacks below. It borrows the file's vector,
// so both must outlive the open handle; callers declare the Source before the Handle, which is
// then destroyed first.
struct Source {
  const std::vector<UChar>* file = nullptr;
  UInt64 pos = 0;
  bool failed = false;
};

// A short count tells libtiff of the end of the data; nothing is thrown
// through it.
tsize_t Read(thandle_t h, tdata_t buf, tsize_t size) {
  Source* s = static_cast<Source*>(h);
  // Seek may leave the position past the end. Testing that here also keeps the subtraction below
  // from wrapping.
  if (size <= 0 || s->pos >= s->file->size()) return 0;
  const UInt64 n = std::min<UInt64>(UInt64(size), s->file->size() - s->pos);
  std::memcpy(buf, s->file->data() + s->pos, static_cast<size_t>(n));
  s->pos += n;
  return static_cast<tsize_t>(n);
}
tsize_t Write(thandle_t, tdata_t, tsize_t) { return 0; }
toff_t Seek(thandle_t h, toff_t off, int whence) {
  Source* s = static_cast<Source*>(h);
  UInt64 base = 0;
  if (whence == SEEK_CUR) base = s->pos;
  else if (whence == SEEK_END) base = s->file->size();
  // Offsets are unsigned, so a negative one arrives wrapped and the sum wraps back: -4 from the
  // end of a 100-byte file gives 96.
  s->pos = base + off;
  return s->pos;
}
int Close(thandle_t) { return 0; }
toff_t Size(thandle_t h) { return static_cast<Source*>(h)->file->size(); }
// Returning 0 declines memory mapping, so libtiff goes through Read.
int Map(thandle_t, tdata_t*, toff_t*) { return 0; }
void Unmap(thandle_t, tdata_t, toff_t) {}

// A nonzero result tells libtiff the message is dealt with, so the process-wide handler is not
// called as well.
int OnError(TIFF*, void* user, const char*, const char*, va_list) {
  static_cast<Source*>(user)->failed = true;
  return 1;
}
int OnWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct Handle {
  TIFF* tif = nullptr;
  TIFFOpenOptions* opts = nullptr;
  // Either pointer may be null when Open stopped early. The TIFF is closed before its options are
  // freed.
  ~Handle() {
    if (tif) TIFFClose(tif);
    if (opts) TIFFOpenOptionsFree(opts);
  }
};

// The handlers are installed before opening, so that errors in the file header reach them too.
// Returns null when the file cannot be opened; `h` then still owns the options and frees them.
// `src` must stay alive as long as `h`.
TIFF* Open(Source& src, Handle& h) {
  h.opts = TIFFOpenOptionsAlloc();
  TIFFOpenOptionsSetErrorHandlerExtR(h.opts, &OnError, &src);
  TIFFOpenOptionsSetWarningHandlerExtR(h.opts, &OnWarning, &src);
  // Limits any single allocation libtiff makes on behalf of sizes claimed by the file.
  TIFFOpenOptionsSetMaxSingleMemAlloc(h.opts, static_cast<tmsize_t>(kMaxDecodedBytes));
  h.tif = TIFFClientOpenExt("image", "rm", &src, &Read, &Write, &Seek, &Close, &Size, &Map, &Unmap,
                            h.opts);
  return h.tif;
}

// The line recorded is the one in this function, the same for every caller, so the condition text
// is what tells the failures apart.
[[noreturn]] void Fail(const char* condition, const char* message) {
  throw Common::Exception(condition, __LINE__, __FILE__, "kyv::Img::TIFFImage::TIFF2Image", message, 0);
}

std::string CompressionName(uint16_t c) {
  switch (c) {
    case COMPRESSION_NONE: return "None";
    case COMPRESSION_CCITTRLE: return "CCITT RLE";
    case COMPRESSION_CCITTFAX3: return "CCITT Group 3";
    case COMPRESSION_CCITTFAX4: return "CCITT Group 4";
    case COMPRESSION_LZW: return "LZW";
    // JPEG and Deflate each have an older and a newer code, reported under one name.
    case COMPRESSION_OJPEG:
    case COMPRESSION_JPEG: return "JPEG";
    case COMPRESSION_PACKBITS: return "PackBits";
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_DEFLATE: return "Deflate";
    default: return "Other";
  }
}

// Pages whose samples can be taken as stored: contiguous gray or RGB of 8
// or 16 bits, with at most an alpha among their extra samples. 16 bits stay
// 16 bits (libtiff's RGBA reader would narrow them). Fills `out` with rows
// of `spp` samples; false leaves the page to the RGBA reader.
bool ReadStoredSamples(TIFF* tif, UInt32 width, UInt32 height, uint16_t bps, uint16_t spp,
                       std::vector<UChar>& out) {
  // Rows and tile rows are padded to whole bytes.
  const UInt64 pixel_bits = UInt64(spp) * bps;
  // Rounds up to whole bytes: 10 one-bit pixels take 2 bytes. Callers run CheckedDecodedSize
  // first, so the allocation below is already bounded.
  const UInt64 row = (UInt64(width) * pixel_bits + 7) / 8;
  out.assign(static_cast<size_t>(row * height), 0);
  if (TIFFIsTiled(tif)) {
    uint32_t tw = 0, th = 0;
    TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tw);
    TIFFGetField(tif, TIFFTAG_TILELENGTH, &th);
    // The last test below makes sure the tile buffer holds `th` rows of padded tile data; the copy
    // loop relies on that to stay inside it.
    const tmsize_t tile_size = TIFFTileSize(tif);
    // A hostile tile size may not allocate more than a whole image could.
    if (tw == 0 || th == 0 || tile_size <= 0 || UInt64(tile_size) > kMaxDecodedBytes ||
        UInt64(tile_size) < (UInt64(tw) * pixel_bits + 7) / 8 * th) {
      return false;
    }
    std::vector<UChar> tile(static_cast<size_t>(tile_size));
    const UInt64 tile_row = (UInt64(tw) * pixel_bits + 7) / 8;
    for (UInt32 ty = 0; ty < height; ty += th) {
      for (UInt32 tx = 0; tx < width; tx += tw) {
        // A tile that cannot be read is blank, not the previous tile again.
        if (TIFFReadTile(tif, tile.data(), tx, ty, 0, 0) < 0) std::fill(tile.begin(), tile.end(), 0);
        // Tiles at the right and bottom edges reach past the image and are cut: with width 100 and
        // tiles of 64, the second tile gives 36 columns.
        const UInt64 cols = std::min<UInt64>(tw, width - tx);
        for (UInt32 y = 0; y < th && ty + y < height; ++y) {
          // Tile widths are multiples of 16, so tiles start on whole bytes.
          std::memcpy(out.data() + (ty + y) * row + UInt64(tx) * pixel_bits / 8,
                      tile.data() + y * tile_row, static_cast<size_t>((cols * pixel_bits + 7) / 8));
        }
      }
    }
  } else {
    uint32_t rows_per_strip = height;
    TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rows_per_strip);
    // The default for a missing tag is a huge number meaning one strip for the whole image, so it
    // is brought down to the height.
    if (rows_per_strip == 0 || rows_per_strip > height) rows_per_strip = height;
    const tstrip_t strips = TIFFNumberOfStrips(tif);
    for (tstrip_t i = 0; i < strips; ++i) {
      const UInt64 first = UInt64(i) * rows_per_strip;
      // A file may claim more strips than its height needs; their offset would lie past the end of
      // `out`.
      if (first >= height) break;
      // The last strip may be shorter: with height 100 and 32 rows a strip, strip 3 starts at row
      // 96 and has 4 rows.
      const UInt64 rows = std::min<UInt64>(rows_per_strip, height - first);
      // A strip that cannot be read stays blank.
      TIFFReadEncodedStrip(tif, i, out.data() + first * row, static_cast<tmsize_t>(rows * row));
    }
  }
  // libtiff delivers host order; samples are kept most significant byte first.
  if (bps == 16) {
    // Reading the value in host order and writing its high byte first works on either kind of
    // host: 0x1234 becomes 12 34.
    for (size_t i = 0; i + 1 < out.size(); i += 2) {
      const uint16_t v = *reinterpret_cast<const uint16_t*>(&out[i]);
      out[i] = static_cast<UChar>(v >> 8);
      out[i + 1] = static_cast<UChar>(v);
    }
  }
  return true;
}

// A separated page of the four process inks (InkSet 1, the default).
bool CmykInks(TIFF* tif) {
  uint16_t inkset = INKSET_CMYK;
  TIFFGetFieldDefaulted(tif, TIFFTAG_INKSET, &inkset);
  return inkset == INKSET_CMYK;
}


// ---- Separated pages: ink names from the tags and Photoshop resources ----

UInt32 Be32(const UChar* p) { return (UInt32(p[0]) << 24) | (UInt32(p[1]) << 16) | (UInt32(p[2]) << 8) | p[3]; }
UInt32 Be16(const UChar* p) { return (UInt32(p[0]) << 8) | p[1]; }

// The two lists come from separate resources, so their lengths can differ; users check each index
// against each list.
struct PhotoshopChannels {
  // Unicode alpha names, in resource order.
  std::vector<std::string> names;
  // Alternate Lab colours by ordinal.
  std::vector<std::array<double, 3>> labs;
};

// Resources 1045 (Unicode alpha names) and 1067 (alternate spot colours) of
// the Photoshop resource blocks of tag 34377. Malformed blocks end the walk;
// nothing here fails.
PhotoshopChannels ReadPhotoshopChannels(TIFF* tif) {
  PhotoshopChannels out;
  uint32_t count = 0;
  const UChar* data = nullptr;
  // The block belongs to libtiff and is not freed here. A page without the tag gives two empty
  // lists.
  if (!TIFFGetField(tif, TIFFTAG_PHOTOSHOP, &count, &data) || !data) return out;
  const UInt64 size = count;
  // Maps a channel number to its place in `labs`; -1 marks a number not met yet.
  std::vector<int> channel_map;
  UInt64 pos = 0;
  // 12 bytes is the smallest block: signature 4, id 2, empty name 2, size 4.
  while (size >= pos + 12) {
    const UChar* block = data + pos;
    if (std::memcmp(block, "8BIM", 4) != 0) break;
    const UInt32 id = Be16(block + 4);
    // The name: a length byte and the characters, padded to an even size.
    const UInt64 name_size = (UInt64(block[6]) + 2) & ~UInt64(1);
    UInt64 at = pos + 6 + name_size;
    if (at + 4 > size) break;
    const UInt64 declared = Be32(data + at);
    at += 4;
    // A declared size beyond the data is clipped for reading, while `pos` below still advances by
    // the full size, which ends the loop.
    const UInt64 n = std::min<UInt64>(declared, size - at);
    const UChar* d = data + at;
    if (id == 1045) {
      UInt64 q = 0;
      // Each name is a 32-bit count of UTF-16 units followed by the units. The size test keeps q
      // at or below n, so n - q cannot wrap.
      while (n - q > 4) {
        const UInt64 units = Be32(d + q);
        if (units * 2 > n - q - 4) break;
        std::u16string text;
        for (UInt64 i = 0; i < units; ++i) {
          const char16_t unit = static_cast<char16_t>(Be16(d + q + 4 + 2 * i));
          // A zero ends the text, yet `q` still skips all declared units: a count of 4 may hold
          // three letters and a terminator.
          if (unit == 0) break;
          text.push_back(unit);
        }
        out.names.push_back(UString(text).ConvertToUtf8());
        q += 4 + 2 * units;
      }
    } else if (id == 1067 && n >= 4) {
      // Two bytes of version come before the record count. A record has 14 bytes: channel number
      // 4, colour space 2, four components of 2.
      const UInt32 records = Be16(d + 2);
      if (records != 0 && UInt64(records) * 14 <= n - 4) {
        for (UInt32 r = 0; r < records; ++r) {
          const UChar* rec = d + 4 + 14 * UInt64(r);
          // Keeping 16 bits bounds channel_map to 65536 entries, whatever number the file holds.
          const UInt32 channel = Be32(rec) & 0xFFFF;
          int ordinal = -1;
          if (channel != 0) {
            if (channel_map.size() <= channel) channel_map.resize(channel + 1, -1);
            // A new channel number takes the next place in `labs`, and a repeated one reuses its
            // own. Lab records for channels 5, 9, 5 go to places 0, 1, 0, the last overwriting the
            // first.
            if (channel_map[channel] == -1) channel_map[channel] = static_cast<int>(out.labs.size());
            ordinal = channel_map[channel];
          }
          // Colour space 7 is Lab, stored as signed hundredths: 5000 is 50.0, and 0xF060 is -4000,
          // or -40.0.
          if (ordinal >= 0 && Be16(rec + 4) == 7) {
            if (out.labs.size() < size_t(ordinal) + 1) out.labs.resize(size_t(ordinal) + 1, {0, 0, 0});
            for (int c = 0; c < 3; ++c) {
              out.labs[ordinal][c] = static_cast<Int16>(Be16(rec + 6 + 2 * c)) / 100.0;
            }
          }
        }
      }
    }
    // Data is padded to an even size that the declared size does not include.
    pos = at + declared + (declared & 1);
  }
  return out;
}

// What DecodeTIFF needs to rearrange a separated page. `names` and `labs` describe the kept
// channels in order. `drop` counts positions in the stored pixel, while `invert` counts positions
// among the kept channels, so the two must not be compared directly once something is dropped.
struct Separation {
  std::vector<std::string> names;
  std::vector<std::optional<std::array<double, 3>>> labs;
  // Sample positions within a pixel.
  std::vector<int> drop, invert;
  Int32 kind = kCMYK;
  bool has_alpha = false;
};

// Names every channel of a separated page, and decides which channels are
// dropped or inverted and the colour kind.
Separation NameSeparatedChannels(TIFF* tif, uint16_t spp, uint16_t extra_count, const uint16_t* extra) {
  // Starts from the ink names (the tag's, or the four process inks), then goes through the extra
  // samples, adding a name, dropping the sample or finding it already named. Throws when the names
  // do not account for all `spp` samples.
  Separation sep;
  const PhotoshopChannels photoshop = ReadPhotoshopChannels(tif);
  // A null `extra` gives an empty list even if a count was reported.
  std::vector<uint16_t> extras(extra, extra + (extra ? extra_count : 0));
  size_t num_comps = 0;
  uint16_t inkset = INKSET_CMYK;
  TIFFGetFieldDefaulted(tif, TIFFTAG_INKSET, &inkset);
  if (inkset == INKSET_MULTIINK) {
    uint16_t inks = 0;
    TIFFGetField(tif, TIFFTAG_NUMBEROFINKS, &inks);
    num_comps = inks;
    const char* names = nullptr;
    // libtiff keeps exactly NumberOfInks names, each ending at a zero byte.
    if (inks > 0 && TIFFGetField(tif, TIFFTAG_INKNAMES, &names) && names) {
      const char* p = names;
      for (size_t i = 0; i < num_comps; ++i) {
        sep.names.emplace_back(p);
        // The names lie back to back, so the next starts after this one's zero byte: "Cyan" moves
        // the pointer by 5.
        p += sep.names.back().size() + 1;
      }
    }
    sep.kind = kDeviceN;
  } else {
    if (spp < 4) Fail("spp >= 4", "Separated CMYK image must have at least 4 channels");
    sep.names = {"Cyan", "Magenta", "Yellow", "Black"};
    num_comps = 4;
    if (extras.size() == 1) {
      // A lone extra sample of unspecified meaning is taken as alpha. The list is cleared so that
      // the loop below does not name it again; one declared as alpha stays in the list and is
      // named there.
      if (extras[0] == EXTRASAMPLE_UNSPECIFIED) {
        sep.names.push_back("Alpha");
        extras.clear();
      }
      sep.kind = kCMYK;
    } else {
      sep.kind = extras.size() < 2 || extras[0] != EXTRASAMPLE_UNSPECIFIED ? kCMYK : kDeviceN;
    }
  }
  // From here on a name and its Lab entry are added together, which keeps the lists parallel.
  sep.labs.assign(sep.names.size(), std::nullopt);
  // Extra samples come last in a pixel: with 6 samples of which 2 are extra, they are at 4 and 5.
  const int first_extra = spp - static_cast<int>(extra_count);
  bool alpha_named = false;
  int generated = 0;
  for (size_t k = 0; k < extras.size(); ++k) {
    // The first declared alpha is kept, and any further one is dropped, by its position in the
    // stored pixel.
    if (extras[k] != EXTRASAMPLE_UNSPECIFIED) {
      if (!alpha_named) {
        sep.names.push_back("Alpha");
        sep.labs.push_back(std::nullopt);
        alpha_named = true;
      } else {
        sep.drop.push_back(first_extra + static_cast<int>(k));
      }
    } else if (k + 4 >= sep.names.size()) {
      // Reached when the names so far do not already cover this sample. On a multi-ink page of six
      // named inks, extras 0 and 1 give 4 and 5, both below 6, and are skipped because the ink
      // names include them.
      if (k < photoshop.names.size()) {
        // Image editors store named spot channels inverted.
        sep.invert.push_back(static_cast<int>(sep.names.size()));
        sep.names.push_back(photoshop.names[k]);
      } else {
        // Without a Photoshop name the channel gets a numbered one, and its values are not
        // inverted.
        sep.names.push_back("separation_" + std::to_string(generated++));
      }
      sep.labs.push_back(std::nullopt);
      // Names and colours are both looked up by the extra sample's index, so a colour can be
      // present without a name.
      if (k < photoshop.labs.size()) sep.labs.back() = photoshop.labs[k];
    }
  }
  if (sep.names.size() < num_comps) {
    Fail("m_ink_names.size() >= m_num_comps", "mismatched inks and component numbers");
  }
  // Every kept sample needs its name, or the samples would be described
  // with the wrong layout.
  if (sep.names.size() + sep.drop.size() != spp) {
    Fail("m_ink_names.size() + dropped == spp", "mismatched inks and component numbers");
  }
  // Judged by the last kept channel: an alpha followed by a spot channel does not set it.
  sep.has_alpha = !sep.names.empty() && sep.names.back() == "Alpha";
  // Process inks with anything more than an alpha are not DeviceCMYK.
  if (sep.kind == kCMYK && sep.names.size() != (sep.has_alpha ? 5u : 4u)) sep.kind = kDeviceN;
  return sep;
}

// Rows of strips read as stored, one after another (the data units of a
// subsampled YCbCr page); false when the strips are too large.
bool ReadStripsAsStored(TIFF* tif, std::vector<UChar>& out) {
  const tmsize_t strip_size = TIFFStripSize(tif);
  const tstrip_t strips = TIFFNumberOfStrips(tif);
  // Bounds the buffer before it is allocated.
  if (strip_size <= 0 || UInt64(strip_size) * strips > kMaxDecodedBytes) return false;
  out.assign(static_cast<size_t>(UInt64(strip_size) * strips), 0);
  UInt64 at = 0;
  for (tstrip_t i = 0; i < strips; ++i) {
    // Unlike in ReadStoredSamples, each strip is placed right after the bytes actually delivered.
    // The data units then stay contiguous, as the converter expects.
    const tmsize_t got = TIFFReadEncodedStrip(tif, i, out.data() + at, strip_size);
    // The first strip that fails ends the reading; what follows stays zero.
    if (got <= 0) break;
    at += UInt64(got);
  }
  return true;
}

}  // namespace

// ---- YCbCr ----

namespace {

// Reads 16-bit samples high byte first, so pages in host order have to be swapped before
// conversion.
template <typename T>
T YccSample(const UChar* p) {
  if constexpr (sizeof(T) == 1) {
    return *p;
  } else {
    return static_cast<T>((UInt32(p[0]) << 8) | p[1]);
  }
}

template <typename T>
void PutSample(UChar* p, double v) {
  constexpr double m = sizeof(T) == 1 ? 255.0 : 65535.0;
  // Clamped before the cast, as converting a negative or too large double to an unsigned integer
  // is undefined. 260.3 becomes 255 for 8 bits.
  v = std::max(0.0, std::min(m, v));
  const UInt32 n = static_cast<UInt32>(std::nearbyint(v));
  if constexpr (sizeof(T) == 1) {
    *p = static_cast<UChar>(n);
  } else {
    p[0] = static_cast<UChar>(n >> 8);
    p[1] = static_cast<UChar>(n);
  }
}

template <typename T>
void YccToRgb(double y, double cb, double cr, UChar* out) {
  constexpr double c = sizeof(T) == 1 ? 127.5 : 32767.5;
  PutSample<T>(out, y + 1.402 * (cr - c));
  PutSample<T>(out + sizeof(T), y - 0.344 * (cb - c) - 0.714 * (cr - c));
  PutSample<T>(out + 2 * sizeof(T), y + 1.772 * (cb - c));
}

}  // namespace

// Converts data units of H × V luma samples followed by one Cb and one Cr, which the whole block
// shares. The output needs another layout and size, so it is built apart and swapped into
// `buffer`, which ends up with exactly width × height RGB pixels.
template <typename T, int H, int V>
void ConvertYCbCrToRGBTypedSubsample(std::vector<UChar>& buffer, UInt32 height, UInt32 width) {
  constexpr UInt64 unit = H * V + 2;
  // Blocks are rounded up to cover the edges: 5 × 3 pixels at 2 × 2 need 3 × 2 blocks of 6
  // samples, so 36 bytes at 8 bits.
  const UInt64 blocks_x = (UInt64(width) + H - 1) / H;
  const UInt64 blocks_y = (UInt64(height) + V - 1) / V;
  // With this size confirmed, `u` can step through every block without leaving the buffer.
  const UInt64 expected_size = blocks_x * blocks_y * unit * sizeof(T);
  if (expected_size > buffer.size()) {
    throw Common::Exception("expected_size <= orig_buf.size()", __LINE__, __FILE__,
                            "kyv::Img::ConvertYCbCrToRGBTypedSubsample", "Unexpected YCbCr pixel format", 0);
  }
  if (UInt64(width) * height * 3 * sizeof(T) > kMaxDecodedBytes) {
    throw Common::Exception("size <= kMaxDecodedBytes", __LINE__, __FILE__,
                            "kyv::Img::ConvertYCbCrToRGBTypedSubsample", "Image is too large", 0);
  }
  std::vector<UChar> out(size_t(width) * height * 3 * sizeof(T));
  const UChar* u = buffer.data();
  for (UInt64 br = 0; br < blocks_y; ++br) {
    for (UInt64 bc = 0; bc < blocks_x; ++bc, u += unit * sizeof(T)) {
      // The chroma pair sits behind the block's luma samples: at 2 × 2 they are samples 4 and 5.
      const double cb = YccSample<T>(u + H * V * sizeof(T));
      const double cr = YccSample<T>(u + (H * V + 1) * sizeof(T));
      for (int i = 0; i < V; ++i) {
        for (int j = 0; j < H; ++j) {
          const UInt64 x = bc * H + j, y = br * V + i;
          // Blocks on the right and bottom edges carry luma for pixels outside the image.
          if (x >= width || y >= height) continue;
          const double luma = YccSample<T>(u + (i * H + j) * sizeof(T));
          YccToRgb<T>(luma, cb, cr, out.data() + (y * width + x) * 3 * sizeof(T));
        }
      }
    }
  }
  buffer.swap(out);
}

namespace {

// Turns the run-time factors into template arguments. Factors of 1, 2 and 4 give distinct
// two-digit keys; the default stands for 4 × 4, the one pair left after the checks in
// ConvertYCbCrToRGB.
template <typename T>
void ConvertSubsampled(std::vector<UChar>& buffer, UInt32 height, UInt32 width, Int32 h, Int32 v) {
  switch (h * 10 + v) {
    case 11: ConvertYCbCrToRGBTypedSubsample<T, 1, 1>(buffer, height, width); break;
    case 12: ConvertYCbCrToRGBTypedSubsample<T, 1, 2>(buffer, height, width); break;
    case 14: ConvertYCbCrToRGBTypedSubsample<T, 1, 4>(buffer, height, width); break;
    case 21: ConvertYCbCrToRGBTypedSubsample<T, 2, 1>(buffer, height, width); break;
    case 22: ConvertYCbCrToRGBTypedSubsample<T, 2, 2>(buffer, height, width); break;
    case 24: ConvertYCbCrToRGBTypedSubsample<T, 2, 4>(buffer, height, width); break;
    case 41: ConvertYCbCrToRGBTypedSubsample<T, 4, 1>(buffer, height, width); break;
    case 42: ConvertYCbCrToRGBTypedSubsample<T, 4, 2>(buffer, height, width); break;
    default: ConvertYCbCrToRGBTypedSubsample<T, 4, 4>(buffer, height, width); break;
  }
}

}  // namespace

// Converts `buffer` to interleaved RGB of the same depth. Without subsampling the pixels are
// rewritten in place and the buffer keeps its length; otherwise its contents and size are
// replaced. Other factors than 1, 2 and 4 throw.
void ConvertYCbCrToRGB(std::vector<UChar>& buffer, UInt32 height, UInt32 width, Int32 bps, Int32 h,
                       Int32 v) {
  if (h != 4 && h != 2 && h != 1) {
    throw Common::Exception("h_subsample == 4 || h_subsample == 2 || h_subsample == 1", __LINE__, __FILE__,
                            "kyv::Img::ConvertYCbCrToRGB", "Unexpected YCbCr horizontal subsampling", 0);
  }
  if (v != 4 && v != 2 && v != 1) {
    throw Common::Exception("v_subsample == 4 || v_subsample == 2 || v_subsample == 1", __LINE__, __FILE__,
                            "kyv::Img::ConvertYCbCrToRGB", "Unexpected YCbCr vertical subsampling", 0);
  }
  if (h == 1 && v == 1) {
    // Without subsampling, data of any other depth is returned unchanged.
    if (bps != 8 && bps != 16) return;
    const UInt64 bytes = bps / 8;
    const UInt64 row = UInt64(width) * 3 * bytes;
    // Stops at the last complete row, so a short buffer is converted as far as it goes.
    for (UInt64 y = 0; y < height && (y + 1) * row <= buffer.size(); ++y) {
      UChar* p = buffer.data() + y * row;
      for (UInt64 x = 0; x < width; ++x, p += 3 * bytes) {
        if (bytes == 1) {
          YccToRgb<UInt8>(p[0], p[1], p[2], p);
        } else {
          YccToRgb<UInt16>(YccSample<UInt16>(p), YccSample<UInt16>(p + 2), YccSample<UInt16>(p + 4), p);
        }
      }
    }
    return;
  }
  if (bps == 8) {
    ConvertSubsampled<UInt8>(buffer, height, width, h, v);
  } else {
    // Any depth but 8 is read as 16 bits here; DecodeTIFF admits just these two.
    ConvertSubsampled<UInt16>(buffer, height, width, h, v);
  }
}

namespace {
}  // namespace

// Wraps the data behind the 2048-byte CALS header in a little-endian TIFF: 8 bytes of header, the
// data as a single strip, then one directory. The compressed bytes are copied as they are. The
// result is empty when nothing follows the header or the data is too long for 32-bit offsets.
std::vector<UChar> ConvertCALSToTIFF(const std::vector<UChar>& cals) {
  std::vector<UChar> out;
  if (cals.size() <= 2048) return out;
  UInt32 width = 0, height = 0;
  for (int r = 0; r < 16; ++r) {
    // The header is 16 records of 128 bytes. The length test above guarantees that all of them are
    // present.
    std::string record(reinterpret_cast<const char*>(cals.data()) + r * 128, 127);
    const size_t colon = record.find(':');
    if (colon == std::string::npos || record.compare(0, colon, "rpelcnt") != 0) continue;
    const char* p = record.c_str() + colon + 1;
    char* end = nullptr;
    // Base 10 is given because the numbers may have leading zeros. For "rpelcnt: 001728,002200"
    // the first call stops at the comma, and the height is read from behind it.
    width = static_cast<UInt32>(std::strtoul(p, &end, 10));
    if (end && *end) height = static_cast<UInt32>(std::strtoul(end + 1, nullptr, 10));
    break;
  }
  const UInt64 n = cals.size() - 2048;
  // Leaves room for the header and directory: the largest size allowed plus 146 still fits in 32
  // bits.
  if (n > 0xFFFFFF00u) return out;
  auto put16 = [&](UInt32 v) {
    out.push_back(UChar(v));
    out.push_back(UChar(v >> 8));
  };
  auto put32 = [&](UInt32 v) {
    put16(v & 0xFFFF);
    put16(v >> 16);
  };
  // 146 is 8 bytes of header plus a directory of 2 + 11 × 12 + 4 = 138.
  out.reserve(static_cast<size_t>(n) + 146);
  out.insert(out.end(), {0x49, 0x49, 0x2A, 0x00});
  // The directory comes after the data, and its offset counts the 8-byte header.
  put32(static_cast<UInt32>(n + 8));
  out.insert(out.end(), cals.begin() + 2048, cals.end());
  // Sizes as LONG: a SHORT would wrap above 65535.
  const UInt32 entries[11][3] = {{256, 4, width}, {257, 4, height}, {258, 3, 1}, {259, 3, 4},
                                 {262, 3, 0},     {273, 4, 8},      {274, 3, 1}, {277, 3, 1},
                                 {278, 4, height}, {279, 4, static_cast<UInt32>(n)}, {284, 3, 1}};
  // Must match the number of rows in the table, which are in ascending tag order as TIFF requires.
  // Strip offset 8 points just behind the header, compression 4 is CCITT Group 4, and photometric
  // 0 makes zero white.
  put16(11);
  for (const auto& e : entries) {
    put16(e[0]);
    put16(e[1]);
    put32(1);
    // A SHORT fills the first two bytes of the four-byte value field; the rest is padding.
    if (e[1] == 3) {
      put16(e[2]);
      put16(0);
    } else {
      put32(e[2]);
    }
  }
  // No further directory: the file has one page.
  put32(0);
  return out;
}

Int32 GetTIFFPageCount(const std::vector<UChar>& file) {
  Source src;
  src.file = &file;
  Handle h;
  // A file libtiff cannot open counts as having no pages, where DecodeTIFF throws.
  if (!Open(src, h)) return 0;
  return static_cast<Int32>(TIFFNumberOfDirectories(h.tif));
}

// Tries the paths that keep samples close to how they are stored: separated, YCbCr, plain gray or
// RGB, and palette. A page none of them takes goes through the RGBA reader at the end. Each path
// fills the image and returns. Unlike DecodeJPEG, it throws when the file or page cannot be
// opened.
std::unique_ptr<Image> DecodeTIFF(std::vector<UChar> file, Int32 page) {
  auto image = std::make_unique<TIFFImage>();
  Source src;
  src.file = &file;
  Handle h;
  if (!Open(src, h)) Fail("tif", "Corrupt TIFF image\n");
  // Pages count from 0, and opening has already selected the first.
  if (page > 0 && !TIFFSetDirectory(h.tif, static_cast<tdir_t>(page))) {
    Fail("TIFFSetDirectory(tif, page)", "Failed to open a page");
  }
  uint32_t width = 0, height = 0;
  uint16_t bps = 1, spp = 1, photometric = 0, compression = 1, extra_count = 0, res_unit = 2;
  uint16_t* extra = nullptr;
  float xres = 0, yres = 0;
  TIFFGetField(h.tif, TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(h.tif, TIFFTAG_IMAGELENGTH, &height);
  TIFFGetFieldDefaulted(h.tif, TIFFTAG_BITSPERSAMPLE, &bps);
  TIFFGetFieldDefaulted(h.tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
  TIFFGetFieldDefaulted(h.tif, TIFFTAG_COMPRESSION, &compression);
  // `extra` points into libtiff's own memory and may stay null, hence the null checks further
  // down.
  TIFFGetFieldDefaulted(h.tif, TIFFTAG_EXTRASAMPLES, &extra_count, &extra);
  if (!TIFFGetField(h.tif, TIFFTAG_PHOTOMETRIC, &photometric)) {
    // Fax pages often leave it out.
    photometric = (compression >= 2 && compression <= 4) ? PHOTOMETRIC_MINISWHITE : PHOTOMETRIC_MINISBLACK;
    // Set on the handle as well, so that the RGBA reader sees the assumed value. Nothing is
    // written to the file.
    TIFFSetField(h.tif, TIFFTAG_PHOTOMETRIC, photometric);
  }
  TIFFGetFieldDefaulted(h.tif, TIFFTAG_RESOLUTIONUNIT, &res_unit);
  const bool has_x = TIFFGetField(h.tif, TIFFTAG_XRESOLUTION, &xres) != 0;
  const bool has_y = TIFFGetField(h.tif, TIFFTAG_YRESOLUTION, &yres) != 0;
  // Checked for every path before any pixel buffer exists; the raster at the end takes the same 4
  // bytes a pixel.
  const UInt64 rgba_size = Image::CheckedDecodedSize(width, height, 4, 8, "kyv::Img::TIFFImage::TIFF2Image");
  (void)rgba_size;
  uint16_t planar = PLANARCONFIG_CONTIG;
  TIFFGetFieldDefaulted(h.tif, TIFFTAG_PLANARCONFIG, &planar);
  // Exactly one extra sample, declared as alpha. Pages with more extras, or one of unspecified
  // meaning, do not qualify.
  const bool stored_alpha = extra_count == 1 && extra &&
                            (extra[0] == EXTRASAMPLE_ASSOCALPHA || extra[0] == EXTRASAMPLE_UNASSALPHA);
  const int colours = spp - extra_count;
  // Resolution, size and the file, common to the paths that read samples
  // as stored.
  auto finish = [&](std::vector<UChar> samples, UInt16 comps, Int32 kind, bool alpha) {
    double dx = has_x ? xres : 0, dy = has_y ? yres : 0;
    if (res_unit == RESUNIT_CENTIMETER) {
      dx *= 2.54;
      dy *= 2.54;
    }
    // Written as !(dx > 0) so that NaN is caught too. One bad direction resets both.
    if (!(dx > 0) || !(dy > 0) || dx > 1e6 || dy > 1e6) dx = dy = 96;
    uint16_t orientation = ORIENTATION_TOPLEFT;
    TIFFGetFieldDefaulted(h.tif, TIFFTAG_ORIENTATION, &orientation);
    image->m_orientation = orientation >= 1 && orientation <= 8 ? orientation : 1;
    image->m_samples = std::move(samples);
    image->m_bpc = bps;
    image->m_num_comps = comps;
    image->m_color_space = kind;
    image->m_has_alpha = alpha;
    image->m_compression_name = CompressionName(compression);
    image->m_dpi_x = dx;
    image->m_dpi_y = dy;
    image->m_height = static_cast<Int32>(height);
    // `src` still points at this vector, so all reading through libtiff, the orientation tag above
    // included, has to be done by now.
    image->m_file_data = std::move(file);
    image->m_width = static_cast<Int32>(width);
  };
  const bool jpeg = compression == COMPRESSION_JPEG || compression == COMPRESSION_OJPEG;
  // Separated pages of 8 or 16 bits: every ink named, spot channels kept.
  if (photometric == PHOTOMETRIC_SEPARATED && planar == PLANARCONFIG_CONTIG && (bps == 8 || bps == 16) &&
      !jpeg) {
    // Comes before the samples are read, so a page whose channels do not add up throws before any
    // pixel work.
    Separation sep = NameSeparatedChannels(h.tif, spp, extra_count, extra);
    Image::CheckedDecodedSize(width, height, spp, bps, "kyv::Img::TIFFImage::TIFF2Image");
    std::vector<UChar> samples;
    if (!ReadStoredSamples(h.tif, width, height, bps, spp, samples)) Fail("tile", "Corrupt TIFF image\n");
    const UInt32 max = bps == 16 ? 0xFFFF : 0xFF;
    const size_t bytes = bps / 8;
    auto get = [&](size_t i) -> UInt32 {
      return bytes == 2 ? (UInt32(samples[2 * i]) << 8) | samples[2 * i + 1] : samples[i];
    };
    const size_t pixels = size_t(width) * height;
    // Channels in the output pixel, equal to the number of names.
    const size_t kept = spp - sep.drop.size();
    std::vector<UChar> out(pixels * kept * bytes);
    // Counts samples written, not read, so o % kept is the channel's place in the output, which is
    // what `invert` lists. With 6 stored and 5 kept samples, the second pixel covers o = 5 to 9.
    size_t o = 0;
    for (size_t p = 0; p < pixels; ++p) {
      for (int c = 0; c < spp; ++c) {
        if (std::find(sep.drop.begin(), sep.drop.end(), c) != sep.drop.end()) continue;
        UInt32 v = get(p * spp + c);
        if (std::find(sep.invert.begin(), sep.invert.end(), static_cast<int>(o % kept)) != sep.invert.end()) {
          v = max - v;
        }
        if (bytes == 2) {
          out[2 * o] = static_cast<UChar>(v >> 8);
          out[2 * o + 1] = static_cast<UChar>(v);
        } else {
          out[o] = static_cast<UChar>(v);
        }
        ++o;
      }
    }
    image->m_ink_names = sep.names;
    image->m_channel_lab = sep.labs;
    finish(std::move(out), static_cast<UInt16>(kept), sep.kind, sep.has_alpha);
    return image;
  }
  // YCbCr pages libtiff leaves as stored (all but JPEG): converted here.
  if (photometric == PHOTOMETRIC_YCBCR && !jpeg && planar == PLANARCONFIG_CONTIG && !TIFFIsTiled(h.tif) &&
      spp == 3) {
    if (!(bps == 8 || bps == 16)) Fail("(bps == 8 || bps == 16) && spp >= 3", "Unexpected YCbCr pixel format");
    uint16_t hs = 1, vs = 1, positioning = YCBCRPOSITION_CENTERED;
    TIFFGetFieldDefaulted(h.tif, TIFFTAG_YCBCRSUBSAMPLING, &hs, &vs);
    TIFFGetFieldDefaulted(h.tif, TIFFTAG_YCBCRPOSITIONING, &positioning);
    // Refused when both directions are subsampled and the chroma is cosited; subsampling in one
    // direction passes with either positioning.
    if (hs != 1 && vs != 1 && positioning == YCBCRPOSITION_COSITED) {
      Fail("ycbcr_subsample_layout != YCBCRPOSITION_COSITED", "Unexpected YCbCr pixel format");
    }
    Image::CheckedDecodedSize(width, height, 3, bps, "kyv::Img::TIFFImage::TIFF2Image");
    std::vector<UChar> samples;
    if (!ReadStripsAsStored(h.tif, samples)) Fail("strips", "Corrupt TIFF image\n");
    // The strips arrive in host order, while the converter reads the high byte first.
    if (bps == 16) {
      for (size_t i = 0; i + 1 < samples.size(); i += 2) {
        const uint16_t v = *reinterpret_cast<const uint16_t*>(&samples[i]);
        samples[i] = static_cast<UChar>(v >> 8);
        samples[i + 1] = static_cast<UChar>(v);
      }
    }
    ConvertYCbCrToRGB(samples, height, width, bps, hs, vs);
    // Unsubsampled data keeps the length of its whole strips, so it is cut, or filled with zeros,
    // to the exact image size.
    samples.resize(size_t(width) * height * 3 * (bps / 8), 0);
    finish(std::move(samples), 3, kRGB, false);
    return image;
  }
  if (planar == PLANARCONFIG_CONTIG && (bps == 8 || bps == 16) &&
      compression != COMPRESSION_JPEG && compression != COMPRESSION_OJPEG &&
      (extra_count == 0 || stored_alpha) &&
      ((colours == 1 && (photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE)) ||
       (colours == 3 && photometric == PHOTOMETRIC_RGB) ||
       (colours == 4 && photometric == PHOTOMETRIC_SEPARATED && CmykInks(h.tif)))) {
    Image::CheckedDecodedSize(width, height, spp, bps, "kyv::Img::TIFFImage::TIFF2Image");
    std::vector<UChar> samples;
    // When the tile layout is refused, control goes on to the later paths and ends at the RGBA
    // reader.
    if (ReadStoredSamples(h.tif, width, height, bps, spp, samples)) {
      const UInt32 max = bps == 16 ? 0xFFFF : 0xFF;
      const size_t bytes = bps / 8;
      auto get = [&](size_t i) -> UInt32 {
        return bytes == 2 ? (UInt32(samples[2 * i]) << 8) | samples[2 * i + 1] : samples[i];
      };
      auto set = [&](size_t i, UInt32 v) {
        if (bytes == 2) {
          samples[2 * i] = static_cast<UChar>(v >> 8);
          samples[2 * i + 1] = static_cast<UChar>(v);
        } else {
          samples[i] = static_cast<UChar>(v);
        }
      };
      const size_t pixels = size_t(width) * height;
      for (size_t p = 0; p < pixels; ++p) {
        const size_t base = p * spp;
        // Without an alpha the pixel counts as opaque, which also turns the division below off.
        const UInt32 a = stored_alpha ? get(base + colours) : max;
        for (int c = 0; c < colours; ++c) {
          UInt32 v = get(base + c);
          // Only the colour is complemented, so that zero means black in the result; the alpha
          // sample is left as stored.
          if (photometric == PHOTOMETRIC_MINISWHITE) v = max - v;
          // Unassociated alpha has not been multiplied in, so it needs no division. An alpha of 0
          // would divide by zero, and the largest alpha changes nothing.
          if (stored_alpha && extra[0] == EXTRASAMPLE_ASSOCALPHA && a != 0 && a != max) {
            // Adding a / 2 rounds to nearest: v = 64 with a = 128 gives (16320 + 64) / 128 = 128.
            // The minimum catches colours above their alpha.
            v = std::min<UInt32>(max, UInt32((UInt64(v) * max + a / 2) / a));
          }
          set(base + c, v);
        }
      }
      image->m_samples = std::move(samples);
      image->m_bpc = bps;
      image->m_has_alpha = stored_alpha;
      image->m_num_comps = spp;
      image->m_color_space = colours == 1 ? kGray : colours == 4 ? kCMYK : kRGB;
      float sx = 0, sy = 0;
      uint16_t unit = res_unit;
      double dx = TIFFGetField(h.tif, TIFFTAG_XRESOLUTION, &sx) ? sx : 0;
      double dy = TIFFGetField(h.tif, TIFFTAG_YRESOLUTION, &sy) ? sy : 0;
      if (unit == RESUNIT_CENTIMETER) {
        dx *= 2.54;
        dy *= 2.54;
      }
      if (!(dx > 0) || !(dy > 0) || dx > 1e6 || dy > 1e6) dx = dy = 96;
      uint16_t orientation = ORIENTATION_TOPLEFT;
      TIFFGetFieldDefaulted(h.tif, TIFFTAG_ORIENTATION, &orientation);
      // Recorded, not applied: TIFF orientation codes are Exif's.
      image->m_orientation = orientation >= 1 && orientation <= 8 ? orientation : 1;
      image->m_compression_name = CompressionName(compression);
      image->m_dpi_x = dx;
      image->m_dpi_y = dy;
      image->m_height = static_cast<Int32>(height);
      image->m_file_data = std::move(file);
      image->m_width = static_cast<Int32>(width);
      return image;
    }
  }
  // Palettes of up to 256 entries stay indexed.
  if (planar == PLANARCONFIG_CONTIG && photometric == PHOTOMETRIC_PALETTE && spp == 1 &&
      (bps == 1 || bps == 2 || bps == 4 || bps == 8 || bps == 16)) {
    uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
    Image::CheckedDecodedSize(width, height, 1, bps, "kyv::Img::TIFFImage::TIFF2Image");
    std::vector<UChar> samples;
    // The three colour map arrays belong to libtiff and hold 2^bps entries each. If the map or the
    // samples cannot be had, the RGBA reader takes the page.
    if (TIFFGetField(h.tif, TIFFTAG_COLORMAP, &red, &green, &blue) && red && green && blue &&
        ReadStoredSamples(h.tif, width, height, bps, 1, samples)) {
      if (bps == 16) {
        // More entries than an Indexed space holds: expanded to RGB.
        const size_t pixels = size_t(width) * height;
        std::vector<UChar> rgb(pixels * 3);
        for (size_t i = 0; i < pixels; ++i) {
          // Samples are high byte first by now. Any 16-bit index is inside the 65536 entries.
          const size_t index = (size_t(samples[2 * i]) << 8) | samples[2 * i + 1];
          rgb[3 * i] = static_cast<UChar>(red[index] >> 8);
          rgb[3 * i + 1] = static_cast<UChar>(green[index] >> 8);
          rgb[3 * i + 2] = static_cast<UChar>(blue[index] >> 8);
        }
        samples = std::move(rgb);
      }
      // A 16-bit page was expanded above, so it gets no palette; 4 bits give 16 entries.
      const int entries = bps == 16 ? 0 : 1 << bps;
      // Old writers store 8-bit colour maps; the rest use 16 bits.
      bool eight_bit = true;
      // A single value above 255 shows that the map uses 16 bits. Taking the high byte of an 8-bit
      // map would turn every colour black.
      for (int i = 0; i < entries; ++i) {
        if (red[i] > 255 || green[i] > 255 || blue[i] > 255) eight_bit = false;
      }
      for (int i = 0; i < entries; ++i) {
        image->m_palette.push_back(static_cast<UChar>(eight_bit ? red[i] : red[i] >> 8));
        image->m_palette.push_back(static_cast<UChar>(eight_bit ? green[i] : green[i] >> 8));
        image->m_palette.push_back(static_cast<UChar>(eight_bit ? blue[i] : blue[i] >> 8));
      }
      image->m_samples = std::move(samples);
      // Depth, component count and colour kind switch together, since the expanded samples are
      // 8-bit RGB.
      image->m_bpc = bps == 16 ? 8 : bps;
      image->m_num_comps = bps == 16 ? 3 : 1;
      image->m_color_space = bps == 16 ? kRGB : kIndexed;
      double dx = has_x ? xres : 0, dy = has_y ? yres : 0;
      if (res_unit == RESUNIT_CENTIMETER) {
        dx *= 2.54;
        dy *= 2.54;
      }
      if (!(dx > 0) || !(dy > 0) || dx > 1e6 || dy > 1e6) dx = dy = 96;
      image->m_compression_name = CompressionName(compression);
      image->m_dpi_x = dx;
      image->m_dpi_y = dy;
      image->m_height = static_cast<Int32>(height);
      image->m_file_data = std::move(file);
      image->m_width = static_cast<Int32>(width);
      return image;
    }
  }
  std::vector<uint32_t> raster(size_t(width) * height, 0);
  char message[1024] = {0};
  // Asks libtiff first whether it can convert this page at all; its reason goes into `message`, a
  // buffer of the size libtiff requires.
  if (!TIFFRGBAImageOK(h.tif, message)) Fail("TIFFRGBAImageOK(tif)", "Unknown color space encountered\n");
  // Rows are asked for top first, so pixel (x, y) is at y × width + x. The final 0 lets the reader
  // carry on past damaged data.
  if (!TIFFReadRGBAImageOriented(h.tif, width, height, raster.data(), ORIENTATION_TOPLEFT, 0)) {
    Fail("TIFFReadRGBAImageOriented", "Corrupt TIFF image\n");
  }
  // Here the last extra sample decides, so a page with several extras can still have an alpha.
  const bool alpha = extra_count > 0 && extra && (extra[extra_count - 1] == EXTRASAMPLE_ASSOCALPHA ||
                                                  extra[extra_count - 1] == EXTRASAMPLE_UNASSALPHA);
  // For such pages the reader gives equal R, G and B, with white-is-zero already resolved, so R
  // alone is enough.
  const bool gray = (photometric == PHOTOMETRIC_MINISWHITE || photometric == PHOTOMETRIC_MINISBLACK) &&
                    spp - extra_count == 1;
  const bool bilevel = gray && bps == 1 && !alpha;
  const size_t pixels = size_t(width) * height;
  const int comps = (gray ? 1 : 3) + (alpha ? 1 : 0);
  // libtiff's RGBA pixels hold R in the low byte (TIFFGetR and friends).
  if (bilevel) {
    const size_t row = (size_t(width) + 7) / 8;
    image->m_samples.assign(row * height, 0);
    for (uint32_t y = 0; y < height; ++y) {
      for (uint32_t x = 0; x < width; ++x) {
        // Packs from the most significant bit: x = 10 sets 0x20 in byte 1 of the row. Set bits are
        // white.
        if (TIFFGetR(raster[size_t(y) * width + x]) >= 128) image->m_samples[y * row + x / 8] |= 0x80 >> (x % 8);
      }
    }
    image->m_bpc = 1;
  } else {
    image->m_samples.resize(pixels * comps);
    UChar* out = image->m_samples.data();
    // libtiff's RGBA pixels are premultiplied for both kinds of alpha.
    const bool premultiplied = alpha;
    for (size_t i = 0; i < pixels; ++i) {
      const uint32_t p = raster[i];
      UInt32 r = TIFFGetR(p), g = TIFFGetG(p), b = TIFFGetB(p);
      const UInt32 a = TIFFGetA(p);
      // Skips an alpha of 0, which cannot be divided by, and 255, which changes nothing. Otherwise
      // r = 50 with a = 100 gives (12750 + 50) / 100 = 128.
      if (premultiplied && a != 0 && a != 255) {
        r = std::min<UInt32>(255, (r * 255 + a / 2) / a);
        g = std::min<UInt32>(255, (g * 255 + a / 2) / a);
        b = std::min<UInt32>(255, (b * 255 + a / 2) / a);
      }
      if (gray) {
        *out++ = static_cast<UChar>(r);
      } else {
        *out++ = static_cast<UChar>(r);
        *out++ = static_cast<UChar>(g);
        *out++ = static_cast<UChar>(b);
      }
      // The alpha follows the colour samples, matching the component count worked out above.
      if (alpha) *out++ = static_cast<UChar>(a);
    }
    image->m_bpc = 8;
  }
  double dx = has_x ? xres : 0, dy = has_y ? yres : 0;
  if (res_unit == RESUNIT_CENTIMETER) {
    dx *= 2.54;
    dy *= 2.54;
  }
  if (!(dx > 0) || !(dy > 0) || dx > 1e6 || dy > 1e6) dx = dy = 96;
  image->m_compression_name = CompressionName(compression);
  image->m_has_alpha = alpha;
  image->m_num_comps = static_cast<UInt16>(comps);
  image->m_color_space = gray ? kGray : kRGB;
  image->m_dpi_x = dx;
  image->m_dpi_y = dy;
  image->m_height = static_cast<Int32>(height);
  // The raster is complete, so libtiff no longer needs the bytes that `src` points at.
  image->m_file_data = std::move(file);
  image->m_width = static_cast<Int32>(width);
  return image;
}

}  // namespace Img
}  // namespace kyv

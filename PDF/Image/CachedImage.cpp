/*
 * Turns a PDF image into device pixels with reduced levels, and derives levels and windows from
 * images already decoded. An object either holds a row converter, for Decode and GetLevel, or only
 * describes an image: Init then gathers its flags, colour space and channel counts. Decode reads
 * packed rows slice by slice, converts them into level 0 on workers and fills the rows the data
 * lacks; GetLevel afterwards halves one level into the next on demand. The static methods work on
 * ReducedImage objects and share the halving code with the levels made here.
 */
#include "PDF/Image/CachedImage.h"

#include <algorithm>
#include <atomic>
#include <cstring>


#include "Common/Exception.h"
#include "Filters/DCTDecode.h"
#include "Filters/Filter.h"
#include "Filters/FilterReader.h"
#include "PDF/Image/Image.h"
#include "PDF/Image/ReducedImage.h"
#include "Common/SliceError.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"

namespace kyv {
namespace PDF {

CachedImage::CachedImage(const Image& image, RowLayout layout)
    : m_conv(std::make_unique<ImageRowConverter>(ImageRowSetup::FromImage(image), layout)),
      mp_stream(image.GetSDFObj()) {}

// No stream is kept here, so the data has to come through the Decode overload that takes a source.
CachedImage::CachedImage(const ImageRowSetup& setup, RowLayout layout)
    : m_conv(std::make_unique<ImageRowConverter>(setup, layout)) {}

// The flags must be complete before Init runs, because Init picks the colour space and counts the
// channels from them. For a child mask the key object is the mask, while mp_stream stays the
// parent image's stream.
CachedImage::CachedImage(const Image& image, UInt32 output_channels, bool is_image, bool overprint)
    : mp_stream(image.GetSDFObj()), m_output_channels(output_channels) {
  Image described = image;
  if (is_image) {
    mp_key = image.GetSDFObj();
    if (image.IsImageMask()) m_flags |= kImageMask;
  } else {
    // A child mask: the soft mask, else a stencil /Mask.
    SDF::Obj* mask = image.GetSoftMask();
    if (!mask && SDF::Obj::IsStream(image.GetMask())) mask = image.GetMask();
    if (!mask) KYV_THROW("mask stream", "Image has no mask");
    described = Image(mask);
    mp_key = mask;
    // A stencil mask describes itself as an image mask and a soft mask does not, so exactly one of
    // the two flags is set. Either one makes Init use DeviceGray.
    m_flags |= described.IsImageMask() ? kImageMask : kChildMask;
  }
  if (overprint) m_flags |= kOverprint;
  // Masks skip this, since Init gives them DeviceGray whatever space they declare.
  if (!Has(kImageMask | kChildMask)) m_cs = described.GetImageColorSpace();
  Init(described);
}

CachedImage::~CachedImage() = default;

namespace {

bool BitDepthIsOk(Int32 bpc) { return bpc == 1 || bpc == 2 || bpc == 4 || bpc == 8 || bpc == 16; }

// The JPEG header's component count; 0 when the data cannot tell.
Int32 JpegComponents(Filters::Filter* source) {
  // Only a source whose outermost filter is the JPEG decoder can tell; with anything else the
  // declared component count stands.
  auto* dct = dynamic_cast<Filters::DCTDecode*>(source);
  if (!dct) return 0;
  try {
    return dct->GetHeaderComponents();
  } catch (const Common::Exception&) {
    // Damaged data is reported when the image is decoded.
    return 0;
  }
}

}  // namespace

// The order of steps matters: the family is taken before SetColorFlags may replace the space, and
// the component, spot and channel counts after it. An Indexed image over DeviceRGB thus has the
// family Indexed, the flag kIndexed and 3 components.
void CachedImage::Init(const Image& image) {
  if (Has(kImageMask | kChildMask)) m_cs = ColorSpace::CreateDeviceGray();
  if (m_cs.IsNull()) KYV_THROW("mp_impl", "NULL ColorSpace");
  m_family = Int32(m_cs.GetType());
  m_flags &= ~UInt32(kInterpolate);
  if (image.IsImageInterpolate()) m_flags |= kInterpolate;
  // A negative size becomes 0 before the conversion to unsigned, where -1 would turn into
  // 4294967295.
  m_width = UInt32(std::max(0, image.GetImageWidth()));
  m_height = UInt32(std::max(0, image.GetImageHeight()));
  SetColorFlags(image);
  SetMaskFlags(image);
  m_components = UInt32(std::max(0, m_cs.GetComponentNum()));
  m_spots = GetSpotCount();
  // Reads m_spots and the colour and mask flags, so it has to follow all three.
  CountChannels();
  const Int32 bpc = image.GetBitsPerComponent();
  if (!BitDepthIsOk(bpc)) KYV_THROW("BitDepthIsOk(m_raw_bits_per_comp)", "Disallowed bit depth");
  m_raw_bpc = UInt32(bpc);
  // Only JPEG data is opened here, for its header, which may say it is
  // gray; the data is read again when the image is decoded.
  std::unique_ptr<Filters::Filter> source;
  if (m_components != 1 && image.GetSDFObj() && image.GetCompressionKind() == kCompressionDCT) {
    try {
      source = image.GetImageData();
    } catch (const Common::Exception&) {
      // Unreadable data is reported when the image is decoded.
    }
  }
  // The header overrules the declared space. An image declared DeviceRGB with a one-component JPEG
  // goes from 3 components to 1, gets kGray and kGrayJpeg, and ends with one channel unless a
  // colour key adds alpha. The family keeps the declared value, and colour flags, spots and
  // channels are worked out again because they depend on the space.
  if (source && JpegComponents(source.get()) == 1) {
    m_components = 1;
    m_cs = ColorSpace::CreateDeviceGray();
    SetColorFlags(image);
    m_flags |= kGrayJpeg;
    m_spots = GetSpotCount();
    CountChannels();
  }
  mp_decode = image.GetDecodeArray();
}

void CachedImage::SetColorFlags(const Image& image) {
  // kIndexed is not cleared: after the first call m_cs is already the base, so a second call could
  // not find out again that the samples are palette indices.
  m_flags &= ~UInt32(kGray | kOneBit | kNoneColorant);
  // An image mask is one bit by definition, so neither its bit depth nor its colour space is
  // looked at.
  if (image.IsImageMask()) {
    m_flags |= kOneBit;
    return;
  }
  const Int32 bpc = image.GetBitsPerComponent();
  if (!BitDepthIsOk(bpc)) KYV_THROW("BitDepthIsOk(bpc)", "Disallowed bit depth");
  if (m_cs.IsNull()) KYV_THROW("mp_impl", "NULL ColorSpace");
  ColorSpace::Type t = m_cs.GetType();
  if (t == ColorSpace::kIndexed) {
    ColorSpace base = m_cs.GetBaseColorSpace();
    if (base.IsNull()) KYV_THROW("mp_impl", "NULL ColorSpace");
    // From here on the tests see the base, so an Indexed space over DeviceGray also gets kGray.
    m_cs = base;
    t = m_cs.GetType();
    m_flags |= kIndexed;
  }
  if (t == ColorSpace::kDeviceGray || t == ColorSpace::kCalGray) {
    m_flags |= kGray;
    if (bpc == 1) m_flags |= kOneBit;
  }
  if ((t == ColorSpace::kSeparation || t == ColorSpace::kDeviceN) && m_cs.IsNone()) m_flags |= kNoneColorant;
}

// Runs after SetColorFlags, because a colour key takes back the kOneBit set there. At most one of
// kColorKey, kStencilMask and kSoftMaskRGB is set.
void CachedImage::SetMaskFlags(const Image& image) {
  m_flags &= ~UInt32(kColorKey | kStencilMask | kSoftMaskRGB | kMatteZero);
  mp_color_key = nullptr;
  SDF::Obj* stream = image.GetSDFObj();
  SDF::Obj* smask = stream ? stream->FindObj("SMask") : nullptr;
  // The dictionary entry may be an indirect reference, so it is resolved before its type is
  // tested.
  if (smask) smask = smask->GetDirect(true);
  // A soft mask decides alone; only an RGB image un-premultiplies by its
  // Matte.
  const bool rgb = m_family == ColorSpace::kDeviceRGB ||
                   (m_family == ColorSpace::kICCBased && !m_cs.IsNull() && m_cs.GetComponentNum() == 3);
  if (smask) {
    // Returning here leaves every mask flag clear, and a /Mask beside the /SMask is not looked at
    // either.
    if (!rgb || !smask->IsStream()) return;
    m_flags |= kSoftMaskRGB;
    SDF::Obj* matte = Image(smask).GetMatte();
    if (!matte) return;
    // Starts true, so an empty array counts as zero. [0 0 0] sets kMatteZero, while [0 0.5 0]
    // stops at its second entry and does not; an entry that is not a number counts as nonzero.
    bool zero = true;
    for (int i = 0; i < matte->Size() && zero; ++i) {
      SDF::Obj* v = matte->GetAt(i);
      v = v ? v->GetDirect(true) : nullptr;
      zero = SDF::Obj::IsNumber(v) && v->GetNumber() == 0;
    }
    if (zero) m_flags |= kMatteZero;
    return;
  }
  if (image.IsImageMask()) return;
  SDF::Obj* mask = image.GetMask();
  if (SDF::Obj::IsStream(mask)) {
    m_flags |= kStencilMask;
  } else if (SDF::Obj::IsArray(mask)) {
    mp_color_key = mask;
    // The pixels gain an alpha channel, so a 1-bit gray image can no longer be handled as one bit
    // per pixel.
    m_flags &= ~UInt32(kOneBit);
    m_flags |= kColorKey;
  }
}

UInt32 CachedImage::GetSpotCount() const {
  if (m_cs.IsNull()) KYV_THROW("mp_impl", "NULL ColorSpace");
  ColorSpace cs = m_cs;
  if (cs.GetType() == ColorSpace::kIndexed) cs = cs.GetBaseColorSpace();
  if (cs.IsNull()) KYV_THROW("mp_impl", "NULL ColorSpace");
  switch (cs.GetType()) {
    case ColorSpace::kDeviceN:
      return UInt32(std::max(0, cs.GetComponentNum()));
    case ColorSpace::kSeparation:
      return 1;
    default:
      return 0;
  }
}

// The colour key is tested first, so it wins over gray. With 4 output channels a plain image has 4
// channels, a gray one 1, and one with a colour key 5, gray or not. A DeviceN image of 6 inks in
// the overprint variant has 6, or 7 with a colour key.
void CachedImage::CountChannels() {
  // The overprint variant keeps its spot inks apart.
  const UInt32 colour = Has(kOverprint) && m_spots != 0 ? m_spots : m_output_channels;
  if (Has(kColorKey)) {
    m_channels = colour + 1;
  } else if (Has(kOneBit | kGray)) {
    m_channels = 1;
  } else {
    m_channels = colour;
  }
}

void CachedImage::SetLevelRange(UInt32 lowest, UInt32 highest) {
  // Compares with the previous range before replacing it. With levels 1 to 3 held, asking for 2 to
  // 3 keeps the flag and asking for 0 to 3 clears it. The narrower range then becomes the known
  // one, so asking for 1 to 3 again clears the flag.
  if (m_level_lo > lowest || m_level_hi < highest) m_flags &= ~UInt32(kLevelsHeld);
  m_level_lo = lowest;
  m_level_hi = highest;
}

// A stream that cannot be opened is not thrown on: its message is kept and the null source makes
// the other overload fill the whole image and return false.
bool CachedImage::Decode(const Options& options) {
  std::unique_ptr<Filters::Filter> source;
  try {
    source = Image(mp_stream).GetImageData();
  } catch (const Common::Exception& e) {
    source.reset();
    m_error = e.GetMessage();
  }
  return Decode(std::move(source), options);
}

// Also used with row 0 to wipe an image that failed. When `from` equals the height nothing is
// written.
void CachedImage::FillMissingRows(UInt32 from) {
  Level& l0 = m_levels[0];
  const UInt32 pb = m_conv->GetPixelBytes();
  const UInt32 ch = m_conv->GetColorChannels();
  const bool white = m_conv->GetLayout() == RowLayout::kRGB || m_conv->GetLayout() == RowLayout::kRGBA ||
                     m_conv->GetLayout() == RowLayout::kBGR || m_conv->GetLayout() == RowLayout::kBGRA;
  for (UInt32 y = from; y < l0.height; ++y) {
    Byte* row = l0.pixels.data() + UInt64(y) * l0.stride;
    for (UInt32 x = 0; x < l0.width; ++x) {
      std::memset(row + UInt64(x) * pb, white ? 255 : 0, ch);
      // Where a pixel has more bytes than colour channels, alpha is the byte right after them; 0
      // makes the filled rows transparent.
      if (pb > ch) row[UInt64(x) * pb + ch] = 0;
    }
  }
}

bool CachedImage::Decode(std::unique_ptr<Filters::Filter> source, const Options& options) {
  // A description holds no converter.
  if (!m_conv) KYV_THROW("m_conv", "Image not set up for decoding");
  const UInt32 w = UInt32(m_conv->GetSetup().width);
  const UInt32 h = UInt32(m_conv->GetSetup().height);
  const UInt64 stride = m_conv->GetOutputRowBytes();
  // Dividing the limit avoids computing stride * h before it is known to be in range.
  if (stride != 0 && UInt64(h) > kMaxImageDataBytes / stride) KYV_THROW("size <= 1 GiB", "Image is too large");
  // Drops all reduced levels of an earlier decode, so pointers from GetLevel do not survive this
  // call.
  m_levels.assign(1, Level());
  Level& l0 = m_levels[0];
  l0.width = w;
  l0.height = h;
  l0.stride = stride;
  l0.pixels.assign(stride * h, 0);
  l0.ready = true;
  m_decoded_rows = 0;
  if (w == 0 || h == 0) return m_error.empty();
  if (!source) {
    FillMissingRows(0);
    if (m_error.empty()) m_error = "Image has no data";
    return false;
  }

  const UInt64 packed_row = m_conv->GetPackedRowBytes();
  const UInt32 slice_rows = std::max(1u, options.slice_rows);
  // Slices are read in order on one thread and converted on the workers.
  struct Slice {
    UInt32 first = 0;
    UInt32 rows = 0;
    std::vector<Byte> packed;
  };
  Filters::FilterReader reader(source.get());
  UInt32 next_row = 0;
  bool ended = false;
  std::string read_error;
  SliceErrors errors;
  const ImageRowConverter& conv = *m_conv;
  Byte* pixels = l0.pixels.data();

  // The slice count is rounded up: 130 rows in slices of 64 make 3 slices, the last of 2 rows.
  const int run_threads = ThreadsForSlices(options.threads, (UInt64(h) + slice_rows - 1) / slice_rows);
  // Produces one slice per call. The captured next_row, ended and read_error carry the position
  // from call to call, which relies on the calls being serial.
  auto read_stage = [&](SliceFlow& fc) -> Slice* {
    if (ended || next_row >= h || errors.Failed()) {
      fc.stop();
      return nullptr;
    }
    auto s = std::make_unique<Slice>();
    s->first = next_row;
    const UInt32 want = std::min(slice_rows, h - next_row);
    s->packed.resize(size_t(packed_row * want));
    UInt64 got = 0;
    try {
      while (got < s->packed.size()) {
        // Read counts in 32 bits, so large slices are requested in pieces of at most 1 GiB. A
        // piece that comes back short is taken as the end of the data.
        const UInt32 chunk = UInt32(std::min<UInt64>(s->packed.size() - got, 1u << 30));
        const UInt32 n = reader.Read(s->packed.data() + got, chunk);
        got += n;
        if (n < chunk) break;
      }
    } catch (const Common::Exception& e) {
      // Not a failure of the image: the bytes read before the exception are kept and handled as
      // short data.
      read_error = e.GetMessage();
    }
    if (got < s->packed.size()) {
      // With packed rows of 100 bytes and 250 bytes read, 3 rows are kept: two full ones and a
      // third whose last 50 bytes are zeroed below. Rounding down would lose that third row.
      ended = true;
      // A partial row keeps its samples; the rest reads as zero.
      const UInt32 rows = UInt32((got + packed_row - 1) / packed_row);
      std::memset(s->packed.data() + got, 0, s->packed.size() - got);
      s->rows = rows;
    } else {
      s->rows = want;
    }
    next_row += s->rows;
    if (s->rows == 0) {
      fc.stop();
      return nullptr;
    }
    // Ownership passes through the flow as a raw pointer; the conversion stage takes it back.
    return s.release();
  };
  auto convert_stage = [&](Slice* raw) {
    // Takes ownership before the early return, so slices still under way after a failure are freed
    // too.
    std::unique_ptr<Slice> s(raw);
    if (errors.Failed()) return;
    try {
      if (options.on_slice) options.on_slice(s->first, s->rows);
      // Each slice writes only its own rows of level 0, so workers do not overlap. The vector must
      // not be resized while they run.
      conv.ConvertRows(s->packed.data(), s->rows, pixels + UInt64(s->first) * stride);
    } catch (...) {
      // An exception is recorded rather than let out of the worker; the read stage sees it and
      // stops producing slices.
      errors.RecordCurrent();
    }
  };
  RunSlices<Slice>(run_threads, read_stage, convert_stage);
  // Slices that did convert are overwritten as well, so a failed image never shows a mix of good
  // and missing rows.
  if (errors.Failed()) {
    m_error = errors.Message();
    m_decoded_rows = 0;
    FillMissingRows(0);
    return false;
  }
  m_decoded_rows = std::min(next_row, h);
  FillMissingRows(m_decoded_rows);
  if (!read_error.empty()) m_error = read_error;
  // Short data still returns true. GetDecodedRows tells how many rows are real, and GetError has a
  // message if reading threw.
  return true;
}

// Gives 0 until Decode has run. Sizes round up when halved, so 5 × 3 goes to 3 × 2, 2 × 1 and 1 ×
// 1, which makes 4 levels.
int CachedImage::GetLevelCount() const {
  if (m_levels.empty()) return 0;
  UInt32 w = m_levels[0].width, h = m_levels[0].height;
  int n = 1;
  while (w > 1 || h > 1) {
    w = std::max(1u, (w + 1) / 2);
    h = std::max(1u, (h + 1) / 2);
    ++n;
  }
  return n;
}

UInt32 CachedImage::GetLevelWidth(int level) const {
  UInt32 w = m_levels.empty() ? 0 : m_levels[0].width;
  for (int i = 0; i < level; ++i) w = std::max(1u, (w + 1) / 2);
  return w;
}

UInt32 CachedImage::GetLevelHeight(int level) const {
  UInt32 h = m_levels.empty() ? 0 : m_levels[0].height;
  for (int i = 0; i < level; ++i) h = std::max(1u, (h + 1) / 2);
  return h;
}

UInt64 CachedImage::GetLevelStride(int level) const {
  return m_conv ? UInt64(GetLevelWidth(level)) * m_conv->GetPixelBytes() : 0;
}

const Byte* CachedImage::GetLevel(int level) {
  if (m_levels.empty() || level < 0 || level >= GetLevelCount()) return nullptr;
  std::lock_guard<std::mutex> g(m_level_lock);
  // Growing the vector moves the Level records but not their pixel buffers, so pointers returned
  // earlier stay valid.
  if (m_levels.size() <= size_t(level)) m_levels.resize(size_t(level) + 1);
  // Each level is made from the one before it, so asking for level 3 first also makes levels 1 and
  // 2 and keeps them.
  for (int k = 1; k <= level; ++k) {
    Level& l = m_levels[size_t(k)];
    if (l.ready) continue;
    const Level& up = m_levels[size_t(k - 1)];
    l.width = std::max(1u, (up.width + 1) / 2);
    l.height = std::max(1u, (up.height + 1) / 2);
    l.stride = UInt64(l.width) * m_conv->GetPixelBytes();
    l.pixels.assign(l.stride * l.height, 0);
    HalveWindow(up.pixels.data(), up.stride, ImageWindow{0, 0, up.width, up.height}, l.width, l.height,
                m_conv->GetPixelBytes(), m_conv->GetColorChannels(), m_conv->HasAlpha(), l.pixels.data(), l.stride);
    l.ready = true;
  }
  return m_levels[size_t(level)].pixels.data();
}

// For a 1000 × 800 image drawn at 240 × 190 the levels are 500 × 400, 250 × 200 and 125 × 100, so
// level 2 is chosen. A request larger than the image gives level 0, which is then smaller than
// asked.
int CachedImage::ChooseLevel(double w, double h) const {
  int level = 0;
  const int count = GetLevelCount();
  while (level + 1 < count && GetLevelWidth(level + 1) >= w && GetLevelHeight(level + 1) >= h) ++level;
  return level;
}

// ---- Levels of a full-size decode ----

bool CachedImage::IsWholeDecode(const ReducedImage& full) {
  const ImageRowSetup& setup = full.m_conv.GetSetup();
  if (setup.width <= 0 || setup.height <= 0) return false;
  const UInt32 w = UInt32(setup.width), h = UInt32(setup.height);
  // The pixel pointer is tested too, because SetPixels can let go of the pixels while the sizes
  // stay.
  return full.m_storage == ReducedImage::Storage::kPixels && full.m_level == 0 && full.m_window.x0 == 0 &&
         full.m_window.y0 == 0 && full.m_window.x1 == w && full.m_window.y1 == h && full.m_width == w &&
         full.m_height == h && full.m_error.empty() && full.m_decoded_rows >= h && full.m_pixels;
}

bool CachedImage::HasLevelsFromFullSize(const ImageRowSetup& setup) { return !(setup.bpc == 1 && setup.comps == 1); }

std::shared_ptr<ReducedImage> CachedImage::ReduceLevel(const ReducedImage& full, int level, const ImageWindow& window,
                                                       bool decimate, UInt64 max_bytes,
                                                       const std::function<std::shared_ptr<Byte[]>(UInt64)>& allocate) {
  // Keeps the shifts by `level` below the 32 bits of UInt32.
  level = std::clamp(level, 0, 30);
  auto out = std::make_shared<ReducedImage>(full.m_conv.GetSetup(), full.m_conv.GetLayout());
  ReducedImage::Options options;
  options.decimate = decimate;
  options.max_bytes = max_bytes;
  options.allocate = allocate;
  // The fill pixel, as a decode sets it (read only by compact storages).
  std::memcpy(out->m_fill_pixel, full.m_fill_pixel, sizeof out->m_fill_pixel);
  out->Begin(level, window, options, ReducedImage::Storage::kPixels);
  // Everything below uses the window as Begin left it in the result, not the argument.
  const ImageWindow g = out->m_window;
  // A clean decode reads up to the window's last row.
  out->m_decoded_rows = g.y1;
  if (out->m_width == 0 || out->m_height == 0) return out;
  const ImageRowConverter& conv = full.m_conv;
  const UInt32 pb = conv.GetPixelBytes();
  const UInt32 ch = conv.GetColorChannels();
  const bool alpha = conv.HasAlpha();
  const UInt32 block = UInt32(1) << level;
  const Byte* src = full.m_pixels.get();
  const UInt64 src_stride = full.m_stride;
  Byte* dst = out->m_pixels.get();
  const UInt64 dst_stride = out->m_stride;
  // Blocks are single samples here, so rows are copied as they are, starting x0 pixels into the
  // source row.
  if (level == 0) {
    for (UInt32 r = 0; r < out->m_height; ++r)
      std::memcpy(dst + UInt64(r) * dst_stride, src + UInt64(g.y0 + r) * src_stride + UInt64(g.x0) * pb,
                  size_t(dst_stride));
    return out;
  }
  if (decimate) {
    // The sample at each block's centre.
    for (UInt32 r = 0; r < out->m_height; ++r) {
      // At level 2 with window rows 8 to 14 (end excluded), output row 0 takes source row 10.
      // Output row 1 starts at 12 with only 2 rows left, so its centre is limited to row 13
      // instead of leaving the window.
      const UInt32 start = g.y0 + (r << level);
      const UInt32 bh = std::min(block, g.y1 - start);
      const Byte* row = src + UInt64(start + std::min(block / 2, bh - 1)) * src_stride;
      Byte* o = dst + UInt64(r) * dst_stride;
      for (UInt32 ox = 0; ox < out->m_width; ++ox)
        std::memcpy(o + UInt64(ox) * pb, row + ReducedImage::CentreColumn(ox, g.x0, g.x1, level) * pb, pb);
    }
    return out;
  }
  if (level == 1) {
    HalveWindow(src, src_stride, g, out->m_width, out->m_height, pb, ch, alpha, dst, dst_stride);
    return out;
  }
  BlockMeans(src, src_stride, g, level, out->m_width, out->m_height, pb, ch, alpha, dst, dst_stride);
  return out;
}

void CachedImage::BlockMeans(const Byte* src, UInt64 src_stride, const ImageWindow& g, int level, UInt32 out_width,
                             UInt32 out_height, UInt32 pb, UInt32 ch, bool alpha, Byte* dst, UInt64 dst_stride) {
  // Summed as the decode sums them: colour weighted by alpha with the plain
  // colour sums for blocks without alpha.
  const UInt32 block = UInt32(1) << level;
  // RGBA with 4 bytes per pixel, 3 of them colour, needs 7 sums per block: 4 for the pixel's
  // channels and 3 for the unweighted colour.
  const UInt32 nsum = pb + (alpha ? ch : 0);
  std::vector<UInt64> sums(size_t(out_width) * nsum);
  for (UInt32 r = 0; r < out_height; ++r) {
    const UInt32 start = g.y0 + (r << level);
    const UInt32 end = std::min(g.y1, start + block);
    // One row of sums serves all output rows, so it is cleared before each.
    std::fill(sums.begin(), sums.end(), 0);
    for (UInt32 y = start; y < end; ++y)
      ReducedImage::AddBlockSums(src + UInt64(y) * src_stride, sums.data(), out_width, g.x0, g.x1, level, pb, ch,
                                 alpha);
    const UInt64 rows = end - start;
    Byte* o = dst + UInt64(r) * dst_stride;
    for (UInt32 ox = 0; ox < out_width; ++ox) {
      const UInt64 bx = g.x0 + (UInt64(ox) << level);
      // Blocks at the far edges hold fewer samples and are divided by what they hold. With x from
      // 0 to 10 at level 2, the third block starts at 8 and has 2 columns; over 4 rows that is 8
      // samples, not 16.
      const UInt64 count = std::min<UInt64>(block, g.x1 - bx) * rows;
      ReducedImage::BlockMean(sums.data() + UInt64(ox) * nsum, count, pb, ch, alpha, o + UInt64(ox) * pb);
    }
  }
}

void CachedImage::HalveWindow(const Byte* src, UInt64 src_stride, const ImageWindow& g, UInt32 out_width,
                              UInt32 out_height, UInt32 pb, UInt32 ch, bool alpha, Byte* dst, UInt64 dst_stride) {
  // Pixel formats the row-pair code does not take go through the general block means at level 1.
  if (!ReducedImage::HalvesRows(pb, ch, alpha)) {
    BlockMeans(src, src_stride, g, 1, out_width, out_height, pb, ch, alpha, dst, dst_stride);
    return;
  }
  // From row pairs, the bytes of the block sums.
  for (UInt32 r = 0; r < out_height; ++r) {
    const UInt32 start = g.y0 + 2 * r;
    const Byte* first = src + UInt64(start) * src_stride + UInt64(g.x0) * pb;
    // With an odd number of rows the last one has no partner and null is passed. For 5 rows,
    // output row 2 starts at row 4, and row 5 is already outside the window.
    ReducedImage::HalveRows(first, start + 1 < g.y1 ? first + src_stride : nullptr, g.x1 - g.x0, out_width, pb, alpha,
                            dst + UInt64(r) * dst_stride);
  }
}

bool CachedImage::IsWholeLevel(const ReducedImage& image) {
  const ImageRowSetup& setup = image.m_conv.GetSetup();
  if (setup.width <= 0 || setup.height <= 0) return false;
  const UInt32 w = UInt32(setup.width), h = UInt32(setup.height);
  // The window and the decoded rows count full-size samples at every level, so both are compared
  // with the set-up size and not with the reduced one.
  return image.m_storage == ReducedImage::Storage::kPixels && image.m_window.x0 == 0 && image.m_window.y0 == 0 &&
         image.m_window.x1 == w && image.m_window.y1 == h && image.m_error.empty() && image.m_decoded_rows >= h &&
         image.m_pixels;
}

std::shared_ptr<ReducedImage> CachedImage::CropLevel(const ReducedImage& level_image, const ImageWindow& window,
                                                     UInt64 max_bytes,
                                                     const std::function<std::shared_ptr<Byte[]>(UInt64)>& allocate) {
  auto out = std::make_shared<ReducedImage>(level_image.m_conv.GetSetup(), level_image.m_conv.GetLayout());
  ReducedImage::Options options;
  options.max_bytes = max_bytes;
  options.allocate = allocate;
  std::memcpy(out->m_fill_pixel, level_image.m_fill_pixel, sizeof out->m_fill_pixel);
  out->m_sample_offset = level_image.m_sample_offset;
  const int level = level_image.m_level;
  out->Begin(level, window, options, ReducedImage::Storage::kPixels);
  // A window of whole blocks within the image: its blocks are the whole
  // level's own, the last one cut by the image's edge alike.
  const ImageWindow g = out->m_window;
  out->m_decoded_rows = g.y1;
  if (out->m_width == 0 || out->m_height == 0) return out;
  const UInt64 pb = level_image.GetPixelBytes();
  // The window is in full-size samples and is shifted down to the level's pixels: at level 2, x0
  // 16 and y0 8 give column 4 and row 2.
  const UInt64 col = UInt64(g.x0 >> level), row = UInt64(g.y0 >> level);
  // Checked before any copying, in 64 bits so the sums cannot wrap; otherwise the copies could
  // read past the level's pixels.
  if (col + out->m_width > level_image.m_width || row + out->m_height > level_image.m_height)
    KYV_THROW("window inside the level", "Bad image window");
  const Byte* src = level_image.m_pixels.get() + row * level_image.m_stride + col * pb;
  for (UInt32 r = 0; r < out->m_height; ++r)
    std::memcpy(out->m_pixels.get() + UInt64(r) * out->m_stride, src + UInt64(r) * level_image.m_stride,
                size_t(out->m_stride));
  return out;
}

void CachedImage::MovePixels(ReducedImage& image, Byte* buffer, std::shared_ptr<void> keep) {
  const UInt64 bytes = HeldBytes(image);
  // The copy has to come first, since the assignment below gives up the image's hold on the old
  // pixels.
  if (bytes && image.m_pixels) std::memcpy(buffer, image.m_pixels.get(), size_t(bytes));
  // The pointer shares ownership with `keep` and only points at `buffer`, so dropping it releases
  // `keep` and never deletes the buffer itself.
  image.m_pixels = std::shared_ptr<Byte[]>(std::move(keep), buffer);
}

void CachedImage::SetPixels(ReducedImage& image, Byte* buffer, std::shared_ptr<void> keep) {
  if (!buffer) {
    image.m_pixels.reset();
    return;
  }
  // Nothing is copied, so `buffer` must already hold the pixels in the image's own stride and
  // height.
  image.m_pixels = std::shared_ptr<Byte[]>(std::move(keep), buffer);
}

bool CachedImage::HasPixels(const ReducedImage& image) { return image.m_pixels != nullptr; }

// Computed from the sizes alone, so the result is the same after SetPixels has let go of the
// pixels; HasPixels tells whether they are there.
UInt64 CachedImage::HeldBytes(const ReducedImage& image) { return image.m_stride * image.m_height; }

}  // namespace PDF
}  // namespace kyv

/*
 * Recognises a raster file by its first bytes, passes the whole file to the matching decoder and
 * returns the image only if it has a width. The filter overload of Create reads its source into
 * memory and ends in the memory overload, which picks the decoder; HD Photo goes through
 * CreateHDPhoto instead, because it can take a caller's profile. Data of no known type gives null,
 * while known data that fails to decode throws. ReadWholeFilter and MemoryFilterOf carry bytes
 * between filters and vectors on the way in and out.
 */
#include "Image/Image.h"

#include <cstring>

#include "Common/Exception.h"
#include "Filters/Filter.h"
#include "Filters/FilterReader.h"
#include "Filters/FilterWriter.h"
#include "Filters/MemoryFilter.h"

namespace kyv {
namespace Img {

namespace {

// The length is passed in because some signatures contain zero bytes, which would end a string
// comparison early. Data too short for the signature simply does not match, so callers need no
// size check of their own.
bool Matches(const UChar* bytes, size_t size, size_t at, const char* sig, size_t len) {
  return size >= at + len && std::memcmp(bytes + at, sig, len) == 0;
}

// The default text serves CALS: data of unknown type is turned away before a message is needed.
const char* FailureMessage(Int32 type) {
  switch (type) {
    case kJPEG: return "Failed to embed JPEG image\n";
    case kJPEG2000: return "Failed to embed JP2 image\n";
    case kPNG: return "Failed to embed PNG image";
    case kTIFF: return "Failed to embed TIFF image\n";
    case kHDPhoto: return "Failed to embed HDPhoto image\n";
    case kGIF: return "Failed to embed GIF image\n";
    case kBMP: return "Failed to embed BMP image\n";
    default: return "Failed to embed cal image\n";
  }
}

UInt32 BE32(const UChar* p) { return (UInt32(p[0]) << 24) | (UInt32(p[1]) << 16) | (UInt32(p[2]) << 8) | p[3]; }
// Put together in unsigned arithmetic, so that a top byte of 0x80 or more is not shifted into a
// sign bit. The cast then yields negative values: 9C FF FF FF is 0xFFFFFF9C, or -100, as in the
// height of a top-down BMP.
Int32 LE32(const UChar* p) {
  return static_cast<Int32>(UInt32(p[0]) | (UInt32(p[1]) << 8) | (UInt32(p[2]) << 16) | (UInt32(p[3]) << 24));
}
Int16 LE16(const UChar* p) { return static_cast<Int16>(p[0] | (p[1] << 8)); }

}  // namespace

Image::~Image() = default;

std::unique_ptr<Image> Image::CreateHDPhoto(std::vector<UChar> file, std::vector<UChar> icc) {
  std::unique_ptr<Image> result = DecodeHDPhoto(std::move(file), std::move(icc));
  // A decoder can fail by returning an image without a width as well as by throwing, so both null
  // and invalid results become an exception here.
  if (!result || !result->IsValid()) {
    throw Common::Exception("result->IsValid()", __LINE__, __FILE__, "kyv::Img::Image::Create",
                            FailureMessage(kHDPhoto), 0);
  }
  return result;
}

UInt64 Image::DecodedSize() const {
  if (m_width <= 0 || m_height <= 0) return 0;
  // Each row is rounded up to whole bytes before the height is applied. Three pixels of 3 one-bit
  // components are 9 bits, so 2 bytes a row, and 5 such rows take 10 bytes, not the 6 that 45
  // unpadded bits would need.
  const UInt64 row = (UInt64(m_bpc) * m_num_comps * UInt64(m_width) + 7) / 8;
  return row * UInt64(m_height);
}

UInt64 Image::CheckedDecodedSize(Int64 width, Int64 height, Int64 comps, Int64 bpc,
                                 const char* function) {
  // These limits also protect the arithmetic below: a width under 2^31, components under 2^16 and
  // at most 2^6 bits keep the row under 2^53 bits, which 64 bits hold.
  if (width <= 0 || height <= 0 || comps <= 0 || bpc <= 0 || width > 0x7FFFFFFF ||
      height > 0x7FFFFFFF || comps > 0xFFFF || bpc > 64) {
    throw Common::Exception("width > 0 && height > 0", __LINE__, __FILE__, function,
                            "Invalid image dimensions", 0);
  }
  const UInt64 row = (UInt64(width) * UInt64(comps) * UInt64(bpc) + 7) / 8;
  // The row is tested alone first, so that its product with the height stays below 2^61 and cannot
  // wrap back under the cap. For 20000 × 20000 pixels of 3 × 8 bits a row is 60000 bytes and the
  // total 1200000000, above the cap of 1073741824, so it throws.
  if (row > kMaxDecodedBytes || row * UInt64(height) > kMaxDecodedBytes) {
    throw Common::Exception("size <= kMaxDecodedBytes", __LINE__, __FILE__, function,
                            "Image is too large", 0);
  }
  return row * UInt64(height);
}

std::unique_ptr<Filters::Filter> Image::GetEncodedData() const { return MemoryFilterOf(m_file_data); }
std::unique_ptr<Filters::Filter> Image::GetDecodedData() const { return MemoryFilterOf(m_samples); }

std::unique_ptr<Filters::Filter> Image::GetICCProfile() const {
  if (m_icc.empty()) {
    throw Common::Exception("false", __LINE__, __FILE__, "kyv::Img::Image::GetICCProfile",
                            "GetICCProfile() cannot be called on this image.", 0);
  }
  return MemoryFilterOf(m_icc);
}

std::string Image::GetChannelName(Int32 index) const {
  static const char* const rgb[] = {"Red", "Green", "Blue"};
  static const char* const cmyk[] = {"Cyan", "Magenta", "Yellow", "Black"};
  // Named by colour kind, so that an RGBA image's fourth channel is its
  // alpha rather than "Black".
  const bool is_rgb = m_color_space == kRGB || (m_color_space == kUnknownColor && m_num_comps == 3);
  // When the colour kind is unknown the component count decides: 3 is taken as RGB and 4 as CMYK.
  const bool is_cmyk = m_color_space == kCMYK || (m_color_space == kUnknownColor && m_num_comps == 4);
  if (is_rgb) {
    if (index >= 0 && index < 3) return rgb[index];
    if (index == 3 && m_has_alpha) return "Alpha";
  } else if (is_cmyk) {
    if (index >= 0 && index < 4) return cmyk[index];
    if (index == 4 && m_has_alpha) return "Alpha";
  }
  // Other colour kinds, and an index outside the named channels, get an empty name.
  return {};
}

// The first match wins. The JPEG 2000 mark sits at offset 4, behind a box length, and the byte
// after "II" tells HD Photo (BC) from little-endian TIFF (2A). No test looks past the ninth byte,
// and Create relies on that when it judges a partial window.
ImageType Image::DetectImageType(const UChar* b, size_t n) {
  if (Matches(b, n, 0, "\xFF\xD8", 2)) return kJPEG;
  if (Matches(b, n, 4, "jP  ", 4)) return kJPEG2000;
  if (Matches(b, n, 0, "\x89PNG\r\n\x1A\n", 8)) return kPNG;
  if (Matches(b, n, 0, "GIF", 3)) return kGIF;
  if (Matches(b, n, 0, "II\xBC", 3)) return kHDPhoto;
  if (Matches(b, n, 0, "MM\x00\x2A", 4)) return kTIFF;
  if (Matches(b, n, 0, "II\x2A\x00", 4)) return kTIFF;
  if (Matches(b, n, 0, "srcdocid:", 9)) return kCALS;
  if (Matches(b, n, 0, "BM", 2)) return kBMP;
  return kUnknownImage;
}

const char* Image::GetImageExtension(Int32 type) {
  switch (type) {
    case kJPEG: return "jpg";
    case kJPEG2000: return "jp2";
    case kPNG: return "png";
    case kTIFF: return "tiff";
    case kHDPhoto: return "jxr";
    case kGIF: return "gif";
    case kBMP: return "bmp";
    default: return "";
  }
}

std::unique_ptr<Image> Image::Create(std::unique_ptr<Filters::Filter>& src,
                                     std::unique_ptr<Filters::Filter>* icc,
                                     const ImportOptions& options) {
  if (!src) KYV_THROW("src", "No image source");
  // The signature is looked at in the source's current window; a window too
  // small to tell is read whole first, as every decoder does anyway.
  UInt32 window = src->Size();
  const UChar* begin = window ? src->Begin() : nullptr;
  ImageType type = begin ? DetectImageType(begin, window) : kUnknownImage;
  // Sixteen bytes hold every signature, so an unknown type from a window at least that large is
  // final and the rest of the source is not read.
  if (type == kUnknownImage && window < 16) {
    std::vector<UChar> all = ReadWholeFilter(*src);
    type = DetectImageType(all.data(), all.size());
    if (type == kUnknownImage) return nullptr;
    src.reset();
    return Create(all.data(), all.size(), options);
  }
  if (type == kUnknownImage) return nullptr;
  std::vector<UChar> all = ReadWholeFilter(*src);
  // Released only after the read has succeeded: if it throws, the caller still owns the source.
  src.reset();
  // Only the HD Photo decoder takes a profile of the caller's.
  if (type == kHDPhoto && icc && *icc) {
    std::vector<UChar> profile = ReadWholeFilter(**icc);
    icc->reset();
    return CreateHDPhoto(std::move(all), std::move(profile));
  }
  return Create(all.data(), all.size(), options);
}

std::unique_ptr<Image> Image::Create(const UChar* data, size_t size, const ImportOptions& options) {
  const ImageType type = DetectImageType(data, size);
  // CALS data is wrapped as a TIFF and decoded from there, always as page 0, whatever page the
  // options ask for.
  if (type == kCALS) {
    std::unique_ptr<Image> result = DecodeTIFF(ConvertCALSToTIFF(std::vector<UChar>(data, data + size)), 0);
    if (!result || !result->IsValid()) {
      throw Common::Exception("result->IsValid()", __LINE__, __FILE__, "kyv::Img::Image::Create",
                              FailureMessage(type), 0);
    }
    return result;
  }
  if (type == kUnknownImage) return nullptr;
  if (type == kHDPhoto) return CreateHDPhoto(std::vector<UChar>(data, data + size), {});
  // The decoders take over the vector they are given, so the caller's bytes are copied and need
  // not outlive this call.
  std::vector<UChar> file(data, data + size);
  std::unique_ptr<Image> result;
  switch (type) {
    case kJPEG: result = DecodeJPEG(std::move(file)); break;
    case kJPEG2000: result = DecodeJPEG2000(std::move(file)); break;
    case kPNG: result = DecodePNG(std::move(file)); break;
    case kGIF: result = DecodeGIF(std::move(file)); break;
    case kBMP: result = DecodeBMP(std::move(file)); break;
    // A negative page, such as the default -1, becomes 0, the first page.
    case kTIFF: result = DecodeTIFF(std::move(file), options.page_number < 0 ? 0 : options.page_number); break;
    default: break;
  }
  if (!result || !result->IsValid()) {
    throw Common::Exception("result->IsValid()", __LINE__, __FILE__, "kyv::Img::Image::Create",
                            FailureMessage(type), 0);
  }
  return result;
}

// A Common::Exception from reading or decoding becomes a false return. Width and height may
// already be set when false comes back, so only the return value tells whether they count.
bool Image::GetImageSize(std::unique_ptr<Filters::Filter> src, Int32& width, Int32& height,
                         double& rotation, Int32 page) {
  width = height = 0;
  rotation = 0;
  if (!src) return false;
  std::vector<UChar> all;
  try {
    all = ReadWholeFilter(*src);
  } catch (const Common::Exception&) {
    return false;
  }
  src.reset();
  const UChar* b = all.data();
  const size_t n = all.size();
  switch (DetectImageType(b, n)) {
    case kJPEG: return GetJPEGSize(all, width, height, rotation);
    case kPNG:
      if (n < 25) return false;
      // The 8-byte signature, the chunk length and the chunk type, 4 bytes each, put the
      // big-endian width at 16 and the height at 20.
      width = static_cast<Int32>(BE32(b + 16));
      height = static_cast<Int32>(BE32(b + 20));
      return true;
    case kGIF:
      if (n < 10) return false;
      // This is the logical screen, stored right after the 6-byte signature and version, not the
      // size of a single frame.
      width = b[6] | (b[7] << 8);
      height = b[8] | (b[9] << 8);
      return true;
    case kBMP: {
      if (n < 26) return false;
      // The size of the second header, found after the 14-byte file header, selects the layout: 12
      // means 16-bit dimensions, 40 or more means 32-bit ones. The last byte read in either case
      // is at 25, hence the minimum of 26.
      const Int32 header = LE32(b + 14);
      if (header == 12) {
        width = LE16(b + 18);
        height = LE16(b + 20);
        if (LE16(b + 22) != 1) return false;
      } else if (header >= 40) {
        width = LE32(b + 18);
        height = LE32(b + 22);
      } else {
        return false;
      }
      if (width <= 0 || height == 0) return false;
      // A negative height marks rows stored top to bottom, and only its magnitude is reported.
      // INT32_MIN has no positive counterpart, so INT32_MAX stands in for it rather than
      // overflowing.
      if (height < 0) height = height == INT32_MIN ? INT32_MAX : -height;
      return true;
    }
    case kJPEG2000:
    case kTIFF:
      try {
        // Both types go through the full Create, so asking for their size costs a decode.
        std::unique_ptr<Image> image = Create(b, n, ImportOptions{page});
        if (!image) return false;
        width = image->GetWidth();
        height = image->GetHeight();
        return width >= 1 && height >= 1;
      } catch (const Common::Exception&) {
        return false;
      }
    // HD Photo and CALS also end here, so no size is reported for them.
    default:
      return false;
  }
}

std::vector<UChar> ReadWholeFilter(Filters::Filter& src) {
  std::vector<UChar> out;
  Filters::FilterReader reader(src);
  UChar chunk[8192];
  for (;;) {
    const UInt32 got = reader.Read(chunk, sizeof chunk);
    if (got == 0) break;
    // Tested before the insert, so the vector never grows past the cap; a file of exactly that
    // size is accepted.
    if (out.size() + got > kMaxDecodedBytes) KYV_THROW("size <= max", "Image file is too large");
    out.insert(out.end(), chunk, chunk + got);
  }
  return out;
}

std::unique_ptr<Filters::Filter> MemoryFilterOf(const std::vector<UChar>& bytes) {
  auto memory = std::make_unique<Filters::MemoryFilter>(
      static_cast<UInt32>(bytes.size() > 0xFFFFFFF0u ? 0xFFFFFFF0u : bytes.size()), false);
  {
    // The writer has its own scope so that it is flushed and destroyed before the memory filter is
    // switched to input.
    Filters::FilterWriter writer(*memory);
    size_t done = 0;
    while (done < bytes.size()) {
      // The count is handed over as 32 bits, so long data goes in pieces of at most 2^30 bytes.
      const UInt32 part = static_cast<UInt32>(std::min<size_t>(bytes.size() - done, 1u << 30));
      writer.WriteBuffer(bytes.data() + done, part);
      done += part;
    }
    writer.Flush();
  }
  memory->SetAsInputFilter();
  return memory;
}

}  // namespace Img
}  // namespace kyv

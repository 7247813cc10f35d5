/*
 * Turns raw samples, already coded bytes or decoded raster files into PDF image XObject streams
 * and writes their dictionaries. File calls decode to an Img::Image and go to CreateFromImgImpl,
 * which embeds JPEG and JPEG 2000 bytes as they are and re-encodes other rasters. Raw samples
 * enter through CreateImage, and IMPL_KYV_ImageCreate then picks a codec from the hints, the bit
 * depth and the colour space. Each encoder pulls its input from a forward FilterReader, so codec
 * checks that can refuse an image come before the first read. Colour spaces are built from the
 * raster's description and attached by PlaceColorSpace, which also handles spaces owned by another
 * document.
 */
#include "PDF/Image/ImageCreation.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>

#include "Common/Exception.h"
#include "Filters/ExtBufInputFilter.h"
#include "Filters/FilterReader.h"
#include "Filters/ImageWriters.h"
#include "PDF/Color/NChannel.h"
#include "PDF/ColorSpace.h"
#include "Filters/Filter.h"
#include "Filters/CCITTFaxEncode.h"
#include "Filters/FlateEncode.h"
#include "Filters/JPXEncode.h"
#include "Filters/MemoryFilter.h"
#include "SDF/DocImpl.h"
#include "Filters/StdFile.h"
#include "Image/Image.h"
#include "PDF/Image/ImageFileHints.h"
#include "SDF/Array.h"
#include "SDF/Indirect.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"
#include "SDF/SDFDoc.h"

namespace kyv {
namespace PDF {

namespace {

// Byte count of unpadded 8-bit samples; a zero dimension or a size above the limit throws. The
// cast makes the product 64 bits wide: 70000 by 70000 pixels is 4,900,000,000, which would already
// wrap in 32 bits.
UInt64 CheckedSize(UInt32 width, UInt32 height, UInt32 bytes_per_pixel) {
  const UInt64 size = static_cast<UInt64>(width) * height * bytes_per_pixel;
  if (width == 0 || height == 0 || size > kMaxCreatedImageBytes) {
    KYV_THROW("size <= max", "Bad image dimensions");
  }
  return size;
}

// Exactly `size` bytes of the source, or false.
bool ReadExactly(Filters::FilterReader& source, UChar* out, UInt64 size) {
  UInt64 done = 0;
  while (done < size) {
    // Read takes a 32-bit count, so a larger request is cut into pieces of at most 0x40000000
    // bytes.
    const UInt64 want = size - done > 0x40000000 ? 0x40000000 : size - done;
    const UInt32 got = source.Read(out + done, static_cast<UInt32>(want));
    // A read of nothing is the end of the source. The bytes read so far stay in `out`, so a caller
    // must drop the buffer when this returns false.
    if (got == 0) return false;
    done += got;
  }
  return true;
}

}  // namespace

// Collects the distinct colours of 8-bit RGB pixels in order of first appearance and packs each
// pixel as an index at the smallest of 1, 4 or 8 bits. Returns the number of colours, or 0 when
// there are more than 256. `rgb` must hold 3 * width * height bytes without row padding.
Int32 BuildPalette(const UChar* rgb, UInt32 width, UInt32 height, std::vector<UChar>& palette,
                   std::vector<UChar>& packed, Int32& bits) {
  packed.clear();
  palette.clear();
  bits = 8;
  const UInt64 pixels = static_cast<UInt64>(width) * height;
  std::map<UInt32, UInt32> index;
  // The index width depends on the final colour count, so the indices are kept here at full width
  // and packed in a second pass.
  std::vector<UInt32> of_pixel(static_cast<size_t>(pixels));
  for (UInt64 i = 0; i < pixels; ++i) {
    const UInt32 colour = (UInt32(rgb[3 * i]) << 16) | (UInt32(rgb[3 * i + 1]) << 8) | rgb[3 * i + 2];
    auto it = index.find(colour);
    if (it == index.end()) {
      // The 257th distinct colour ends the attempt. `packed` is still empty at this point but
      // `palette` already holds 256 entries, so the caller has to go by the return value.
      if (index.size() == 256) return 0;
      it = index.emplace(colour, static_cast<UInt32>(index.size())).first;
      palette.push_back(static_cast<UChar>(colour >> 16));
      palette.push_back(static_cast<UChar>(colour >> 8));
      palette.push_back(static_cast<UChar>(colour));
    }
    of_pixel[static_cast<size_t>(i)] = it->second;
  }
  const Int32 count = static_cast<Int32>(index.size());
  // Two colours need 1 bit, 3 to 16 take 4 bits and 17 to 256 take 8; a 2-bit form is not used, so
  // 3 colours also take 4.
  bits = count <= 2 ? 1 : count <= 16 ? 4 : 8;
  // Pads the table with black to the full range of the index: 3 << 1 = 6 bytes at 1 bit, 48 at 4
  // bits and 768 at 8 bits.
  palette.resize(static_cast<size_t>(3) << bits, 0);
  // Rows start on a byte boundary: 5 pixels at 4 bits are 20 bits, and (20 + 7) / 8 gives 3 bytes.
  const UInt64 row_bytes = (static_cast<UInt64>(bits) * width + 7) / 8;
  packed.assign(static_cast<size_t>(row_bytes * height), 0);
  for (UInt32 y = 0; y < height; ++y) {
    UChar* row = packed.data() + row_bytes * y;
    for (UInt32 x = 0; x < width; ++x) {
      const UInt32 v = of_pixel[static_cast<size_t>(static_cast<UInt64>(y) * width + x)];
      const UInt64 bit = static_cast<UInt64>(x) * bits;
      // The leftmost pixel takes the high bits. At 4 bits, x = 3 gives bit 12, so byte 1 with
      // shift 8 - 4 - 4 = 0, the low half. The OR relies on `packed` having been zeroed.
      row[bit / 8] |= static_cast<UChar>(v << (8 - bits - bit % 8));
    }
  }
  return count;
}

// Reads 8-bit RGB samples and stores them as a PNG-coded stream, with a palette when BuildPalette
// finds 256 colours or fewer and as plain RGB otherwise. Null means the source was too short; no
// stream has been created then. The caller adds the image dictionary entries.
SDF::Obj* CreatePNGImageStream(SDF::SDFDoc* doc, Filters::FilterReader& source, UInt32 width,
                               UInt32 height) {
  if (!doc) KYV_THROW("doc", "No document");
  const UInt64 size = CheckedSize(width, height, 3);
  std::vector<UChar> rgb(static_cast<size_t>(size));
  if (!ReadExactly(source, rgb.data(), size)) return nullptr;
  std::vector<UChar> palette, packed, png;
  Int32 bits = 8;
  const Int32 colours = BuildPalette(rgb.data(), width, height, palette, packed, bits);
  if (colours > 0) {
    const UInt32 row_bytes = static_cast<UInt32>((static_cast<UInt64>(bits) * width + 7) / 8);
    Filters::PNG::PNGCompress(png, packed.data(), height, width, row_bytes, 4, bits,
                              palette.data(), 96, nullptr, static_cast<int>(palette.size() / 3),
                              -1);
  } else {
    Filters::PNG::PNGCompress(png, rgb.data(), height, width, width * 3, 2, 8, nullptr, 96,
                              nullptr, 0, -1);
  }
  return doc->CreateIndirectStream(reinterpret_cast<const char*>(png.data()), png.size());
}

namespace detail {

// Codes 8-bit samples as a JPEG stream without image dictionary entries. Null reports a colour
// space that the switch does not take, a short source or an encoder exception; a null colour space
// or document throws instead.
SDF::Obj* JPEGCompress(SDF::SDFDoc* doc, Filters::FilterReader& source, UInt32 width,
                       UInt32 height, const ColorSpace& cs, Int32 quality) {
  if (cs.IsNull()) KYV_THROW("mp_impl", "NULL ColorSpace");
  if (!doc) KYV_THROW("doc", "No document");
  Int32 comps = 0, colour_type = 0;
  // Settles the component count and the encoder's colour type before a byte is read, so a refusal
  // here leaves the source at its start for the caller's next encoder.
  switch (cs.GetType()) {
    case ColorSpace::kDeviceGray:
    case ColorSpace::kCalGray:
    // A Separation space has a single tint component, so its samples can be coded like gray ones.
    case ColorSpace::kSeparation:
      comps = 1;
      colour_type = 0;
      break;
    case ColorSpace::kDeviceRGB:
    case ColorSpace::kCalRGB:
      comps = 3;
      colour_type = 1;
      break;
    case ColorSpace::kDeviceCMYK:
      comps = 4;
      colour_type = 2;
      break;
    case ColorSpace::kICCBased:
      // An ICC profile is judged by its channel count alone: 1, 3 and 4 are coded as gray, RGB and
      // CMYK, and another count is refused.
      comps = cs.GetComponentNum();
      colour_type = comps == 3 ? 1 : comps == 4 ? 2 : 0;
      if (comps != 1 && comps != 3 && comps != 4) return nullptr;
      break;
    default:
      return nullptr;
  }
  const UInt64 size = CheckedSize(width, height, static_cast<UInt32>(comps));
  std::vector<UChar> samples(static_cast<size_t>(size));
  // A short read would compress whatever the buffer held before.
  if (!ReadExactly(source, samples.data(), size)) return nullptr;
  std::vector<UChar> jpeg;
  try {
    Filters::JPEG::JPEGCompress(jpeg, samples.data(), height, width, width * comps, colour_type,
                                quality, 0, false);
  } catch (const Common::Exception&) {
    return nullptr;
  }
  return doc->CreateIndirectStream(reinterpret_cast<const char*>(jpeg.data()), jpeg.size());
}

// Codes 8-bit samples as JPEG 2000 and stores the result without image dictionary entries. Another
// depth or a colour space without a gray, RGB or CMYK layout gives null before the source is
// touched.
SDF::Obj* JPXCompress(SDF::SDFDoc* doc, Filters::FilterReader& source, Int32 width, Int32 height,
                      Int32 bpc, const ColorSpace& cs, bool jp2) {
  if (cs.IsNull()) KYV_THROW("mp_impl", "NULL ColorSpace");
  if (!doc) KYV_THROW("doc", "No document");
  if (bpc != 8) return nullptr;
  ColorSpace::Type type = cs.GetType();
  Int32 comps = 0;
  // An ICC space is replaced by its alternate, or by the device space with the same channel count
  // when it names none. The alternate has the last word: if the switch does not take it, the image
  // is refused even with 3 channels.
  if (type == ColorSpace::kICCBased) {
    ColorSpace alternate = cs.GetAlternateColorSpace();
    if (!alternate.IsNull()) {
      type = alternate.GetType();
    } else {
      const int n = cs.GetComponentNum();
      type = n == 1 ? ColorSpace::kDeviceGray : n == 3 ? ColorSpace::kDeviceRGB
                                              : n == 4 ? ColorSpace::kDeviceCMYK
                                                       : ColorSpace::kUnknownSpace;
    }
  }
  switch (type) {
    case ColorSpace::kDeviceGray:
    case ColorSpace::kCalGray: comps = 1; break;
    case ColorSpace::kDeviceRGB:
    case ColorSpace::kCalRGB: comps = 3; break;
    case ColorSpace::kDeviceCMYK: comps = 4; break;
    default: return nullptr;
  }
  // Called for its exception alone; the encoder reads the source itself, so no sample buffer is
  // sized here.
  CheckedSize(static_cast<UInt32>(width), static_cast<UInt32>(height), static_cast<UInt32>(comps));
  std::unique_ptr<Filters::MemoryFilter> encoded =
      Filters::JPX::JPXCompress(source, width, height, comps, !jp2, Filters::JPX::JPXColorDescription{});
  if (!encoded) return nullptr;
  // The encoder has written into this memory filter, so it is switched to input before the reader
  // draws the coded bytes from it.
  encoded->SetAsInputFilter();
  Filters::FilterReader reader(*encoded);
  return doc->CreateIndirectStream(reader);
}

}  // namespace detail

namespace {

bool NameIs(SDF::Obj* obj, const char* name) {
  return obj && obj->IsName() && std::strcmp(obj->GetName(), name) == 0;
}

// The hint names the encoder: the name itself, or the first element of a
// non-empty array.
bool HintIs(SDF::Obj* hints, const char* name, bool name_form) {
  // `name_form` also accepts a bare name. The JBIG2 and RAW checks pass true, while the other
  // encoders are recognised only as the first element of an array.
  if (!hints) return false;
  if (name_form && NameIs(hints, name)) return true;
  return hints->IsArray() && hints->Size() > 0 && NameIs(hints->GetAt(0), name);
}

// The option of the exact form [/Encoder /Key n], truncated; else `fallback`.
Int32 HintOption(SDF::Obj* hints, const char* key, Int32 fallback) {
  // Exactly three elements are required, so [/JPEG /Quality 80] gives 80 while an array with a
  // further pair gives the fallback. `hints` must not be null here; the callers have already
  // matched it with HintIs.
  if (!hints->IsArray() || hints->Size() != 3 || !NameIs(hints->GetAt(1), key)) return fallback;
  SDF::Obj* value = hints->GetAt(2);
  if (!value || !value->IsNumber()) return fallback;
  const double v = value->GetNumber();
  // Written as a negated range test so that NaN, which fails both comparisons, also takes the
  // fallback instead of reaching the cast.
  if (!(v > -2147483648.0 && v < 2147483647.0)) return fallback;
  return static_cast<Int32>(v);
}

// Stores the reader's bytes through a Flate encoder. `pixels24` tells the encoder that a pixel is
// 24 bits wide.
SDF::Obj* FlateStream(SDF::SDFDoc* doc, Filters::FilterReader& data, Int32 level, bool pixels24) {
  return doc->CreateIndirectStream(
      data, std::make_unique<Filters::FlateEncode>(nullptr, level, 4096, false, pixels24));
}

// The JBIG2 options of the hint array: Threshold and SharePages, each
// followed by its number, anywhere after the first element.
void ReadJBIG2Options(SDF::SDFDoc* doc, SDF::Obj* hints) {
  // A bare JBIG2 name carries no options, so the document's settings stay as they are.
  if (!hints->IsArray()) return;
  SDF::DocImpl* impl = doc->GetImpl();
  const int n = hints->Size();
  // Walks key and value pairs but moves on by a single element when a pair does not fit, which
  // lets it find its place again after an unknown key. For [/JBIG2 /Threshold 0.6 /SharePages 20]
  // it reads the pair at 1, skips to 3 and reads the second one.
  for (int i = 1; i + 1 < n; ++i) {
    SDF::Obj* key = hints->GetAt(i);
    SDF::Obj* value = hints->GetAt(i + 1);
    if (!value || !value->IsNumber()) continue;
    if (NameIs(key, "Threshold")) {
      // These settings belong to the document, not to the image: a later image with the same
      // option overwrites the value for images already queued.
      impl->m_jbig2_threshold = value->GetNumber();
      ++i;
    } else if (NameIs(key, "SharePages")) {
      const double v = value->GetNumber();
      impl->m_jbig2_batch_size = v >= 2147483647.0 ? 2147483647 : v <= -2147483648.0 ? INT32_MIN
                                                                                      : static_cast<Int32>(v);
      ++i;
    }
  }
}

}  // namespace

// Creates the image stream from raw samples with the hinted encoder, or with a default choice when
// there is no hint or the hinted branch gives no image. The dictionary entries shared by all
// encoders are written once at the end, so the branches add just what belongs to their codec.
SDF::Obj* IMPL_KYV_ImageCreate(SDF::SDFDoc* doc, Filters::FilterReader& image_data, Int32 width,
                               Int32 height, Int32 bpc, const ColorSpace& color_space,
                               SDF::Obj* hints) {
  // A negative height would wrap in every size computed from it.
  if (width <= 0 || bpc <= 0 || height < 0) {
    throw Common::Exception("width>0 && bpc>0", __LINE__, "PDF/Image",
                            "kyv::PDF::IMPL_KYV_ImageCreate", "Invalid Arguments", 0);
  }
  if (!doc) KYV_THROW("doc", "No document");
  if (hints && hints->IsFree()) hints = nullptr;
  SDF::Obj* image = nullptr;
  // No rows: nothing for the image codecs to code.
  const bool rows = height > 0;
  if (hints) {
    // JBIG2 takes bilevel images of one component. The samples are stored with Flate for now and
    // the stream is queued on the document, together with its options, for the later coding.
    if (bpc == 1 && HintIs(hints, "JBIG2", true) && color_space.GetComponentNum() == 1) {
      image = FlateStream(doc, image_data, 9, false);
      doc->GetImpl()->m_jbig2_queue.push_back(static_cast<SDF::Indirect*>(image));
      ReadJBIG2Options(doc, hints);
    } else if (HintIs(hints, "Flate", false)) {
      const Int32 level = HintOption(hints, "Level", -1);
      // True for example for 3 components of 8 bits; the null check comes first because the
      // component count is asked of the colour space.
      const bool pixels24 = !color_space.IsNull() && color_space.GetComponentNum() * bpc == 24;
      image = FlateStream(doc, image_data, level, pixels24);
    } else if (HintIs(hints, "CCITT", false)) {
      image = doc->CreateIndirectStream(
          image_data, std::make_unique<Filters::CCITTFaxEncode>(nullptr, width, 65536));
      SDF::Obj* parms = image->PutDict("DecodeParms");
      parms->PutNumber("Columns", width);
      parms->PutNumber("Rows", height);
      parms->PutBool("EndOfBlock", false);
      parms->PutNumber("K", -1);
      // The encoder takes 1 bits as black and the samples go in unchanged, so the decoder must be
      // told the same to give back the original bits.
      parms->PutBool("BlackIs1", true);
    } else if (rows && bpc == 8 && HintIs(hints, "JPEG", false)) {
      image = detail::JPEGCompress(doc, image_data, static_cast<UInt32>(width),
                                   static_cast<UInt32>(height), color_space,
                                   HintOption(hints, "Quality", -1));
      // The stream already holds coded bytes and was created without an encoding filter, so the
      // Filter entry has to be named by hand; the JPX and PNG branches do the same.
      if (image) image->PutName("Filter", "DCTDecode");
    } else if (rows && bpc == 8 && (HintIs(hints, "JP2", false) || HintIs(hints, "JPEG2000", false))) {
      // The JP2 and JPEG2000 hints share this call and differ only in the last flag.
      image = detail::JPXCompress(doc, image_data, width, height, bpc, color_space,
                                  HintIs(hints, "JP2", false));
      if (image) image->PutName("Filter", "JPXDecode");
    } else if (rows && bpc == 8 && HintIs(hints, "TMPPNG", false)) {
      image = CreatePNGImageStream(doc, image_data, static_cast<UInt32>(width),
                                   static_cast<UInt32>(height));
      if (image) image->PutName("Filter", "PNGCompress");
    }
    // RAW stores the samples as they come, without a filter.
    if (!image && HintIs(hints, "RAW", true)) image = doc->CreateIndirectStream(image_data);
  }
  if (!image) {
    const ColorSpace::Type type = color_space.GetType();
    // Without a usable hint, 8-bit samples are coded as JPEG, which is lossy; callers that need
    // exact samples must pass a hint. Indexed images are kept out because a small error in a
    // palette index would pick an unrelated colour. Other depths, images without rows and the
    // excluded spaces go to Flate.
    if (rows && bpc == 8 && type != ColorSpace::kLab && type != ColorSpace::kIndexed &&
        type != ColorSpace::kPattern && type != ColorSpace::kDeviceN) {
      image = detail::JPEGCompress(doc, image_data, static_cast<UInt32>(width),
                                   static_cast<UInt32>(height), color_space, -1);
      if (image) image->PutName("Filter", "DCTDecode");
    }
    if (!image) image = FlateStream(doc, image_data, 9, false);
  }
  image->PutName("Type", "XObject");
  image->PutName("Subtype", "Image");
  image->PutNumber("Width", width);
  image->PutNumber("Height", height);
  image->PutNumber("BitsPerComponent", bpc);
  if (!color_space.IsNull()) PlaceColorSpace(image, color_space.GetSDFObj());
  return image;
}

// Wraps a memory buffer in a reader for IMPL_KYV_ImageCreate. The input filter takes a 32-bit
// length, so a larger size throws rather than being cut off by the cast.
SDF::Obj* CreateImage(SDF::SDFDoc* doc, const UChar* data, size_t size, Int32 width, Int32 height,
                      Int32 bpc, const ColorSpace& color_space, SDF::Obj* encoder_hints) {
  if (size > 0xFFFFFFFFu) KYV_THROW("size <= 0xFFFFFFFF", "Image data too large");
  Filters::ExtBufInputFilter buffer(data, static_cast<UInt32>(size));
  Filters::FilterReader reader(buffer);
  return IMPL_KYV_ImageCreate(doc, reader, width, height, bpc, color_space, encoder_hints);
}

// Builds a 1-bit stencil mask. It is created as DeviceGray so that the encoder choice sees one
// component, which the JBIG2 branch asks for; the ColorSpace entry is then removed because PDF
// does not allow one on an image mask.
SDF::Obj* CreateImageMask(SDF::SDFDoc* doc, const UChar* data, size_t size, Int32 width,
                          Int32 height, SDF::Obj* encoder_hints) {
  SDF::Obj* image =
      CreateImage(doc, data, size, width, height, 1, ColorSpace::CreateDeviceGray(), encoder_hints);
  image->PutBool("ImageMask", true);
  image->Erase("ColorSpace");
  return image;
}

// A soft mask is an ordinary DeviceGray image. Attaching it as SMask to its base image is left to
// the caller, and with 8 bits and no hints it takes the default JPEG road.
SDF::Obj* CreateSoftMask(SDF::SDFDoc* doc, const UChar* data, size_t size, Int32 width,
                         Int32 height, Int32 bpc, SDF::Obj* encoder_hints) {
  return CreateImage(doc, data, size, width, height, bpc, ColorSpace::CreateDeviceGray(),
                     encoder_hints);
}

// Stores bytes that are already coded and describes them in the dictionary; `encoding` changes the
// entries, not the data. The dimensions and depth are taken on trust from the caller and not
// compared with the coded data.
SDF::Obj* CreateImageFromEncoded(SDF::SDFDoc* doc, Filters::FilterReader& data, UInt32 width,
                                 UInt32 height, Int32 bits_per_component, SDF::Obj* cs,
                                 Int32 encoding) {
  if (!doc) KYV_THROW("doc", "No document");
  if (width == 0 || height == 0) KYV_THROW("size", "Bad image dimensions");
  SDF::Obj* image = doc->CreateIndirectStream(data);
  const char* filter = nullptr;
  switch (encoding) {
    case e_image_dct: filter = "DCTDecode"; break;
    case e_image_jpx: filter = "JPXDecode"; break;
    case e_image_flate: filter = "FlateDecode"; break;
    case e_image_ccitt_g3:
    case e_image_ccitt_g4: filter = "CCITTFaxDecode"; break;
    case e_image_ascii_hex: filter = "ASCIIHexDecode"; break;
    // Plain samples and unknown encodings get no Filter entry, so a reader will take the bytes as
    // raw samples.
    default: break;
  }
  if (encoding == e_image_ccitt_g3 || encoding == e_image_ccitt_g4) {
    SDF::Obj* parms = image->PutDict("DecodeParms");
    // In the PDF fax parameters, K 0 is one-dimensional Group 3 coding and a negative K is Group
    // 4.
    parms->PutNumber("K", encoding == e_image_ccitt_g3 ? 0 : -1);
    parms->PutNumber("Columns", width);
    parms->PutNumber("Rows", height);
    parms->PutBool("EndOfBlock", false);
  }
  if (filter) image->PutName("Filter", filter);
  image->PutName("Type", "XObject");
  image->PutName("Subtype", "Image");
  image->PutNumber("Width", width);
  image->PutNumber("Height", height);
  image->PutNumber("BitsPerComponent", bits_per_component);
  // Without a colour space the entry is left out, as for image masks and for JPEG 2000 data that
  // carries its own colour.
  if (cs) PlaceColorSpace(image, cs);
  return image;
}

// Makes a stencil mask from uncompressed 1-bit samples in a reader; no encoder is involved.
SDF::Obj* CreateImageMask(SDF::SDFDoc* doc, Filters::FilterReader& data, UInt32 width,
                          UInt32 height) {
  SDF::Obj* image = CreateImageFromEncoded(doc, data, width, height, 1, nullptr, e_image_plain);
  image->PutBool("ImageMask", true);
  image->Erase("ColorSpace");
  return image;
}

// Builds a PDF colour space from a plain description of the decoded raster. An unknown model gives
// a null ColorSpace, which the caller must test for.
ColorSpace CreateColorSpaceFromImg(SDF::SDFDoc* doc, const DecodedImageColor& image) {
  if (!doc) KYV_THROW("doc", "No document");
  // Alpha is not part of the colour space: RGBA with 4 channels counts 3 colours. The N entry of
  // an ICC profile and the number of NChannel colorants both come from this count.
  const Int32 colours = image.channels - (image.has_alpha && image.channels > 0 ? 1 : 0);
  switch (image.model) {
    case 0:
      return ColorSpace::CreateDeviceGray();
    case 1:
      return ColorSpace::CreateDeviceRGB();
    case 2:
      return ColorSpace::CreateDeviceCMYK();
    case 3: {
      // With alpha, palette entries are four bytes wide and the lookup string keeps the first
      // three. A palette of 64 bytes then gives 16 entries, a 48-byte lookup and 15 as the highest
      // index.
      const size_t step = image.has_alpha ? 4 : 3;
      const size_t entries = std::min<size_t>(image.palette.size() / step, 256);
      if (entries == 0) KYV_THROW("entries > 0", "Empty palette");
      std::string lookup;
      lookup.reserve(entries * 3);
      for (size_t i = 0; i < entries; ++i) {
        lookup.append(reinterpret_cast<const char*>(&image.palette[i * step]), 3);
      }
      SDF::Obj* indexed = doc->CreateIndirectArray();
      indexed->PushBackName("Indexed");
      indexed->PushBackName("DeviceRGB");
      // The Indexed array stores the highest valid index, not the number of entries; the empty
      // palette was refused above because this would become -1 in meaning.
      indexed->PushBackNumber(static_cast<double>(entries - 1));
      indexed->PushBackString(lookup.data(), static_cast<UInt32>(lookup.size()));
      return ColorSpace(indexed);
    }
    case 4: {
      std::vector<std::string> names;
      std::vector<std::optional<Color::LabColor>> labs;
      for (Int32 i = 0; i < colours; ++i) {
        // Names and Lab values may be fewer than the channels. The gaps are filled with an empty
        // name and no Lab value so that both lists stay in step with the channels.
        names.push_back(i < static_cast<Int32>(image.channel_names.size()) ? image.channel_names[i]
                                                                           : std::string());
        labs.push_back(i < static_cast<Int32>(image.channel_labs.size()) ? image.channel_labs[i]
                                                                         : std::nullopt);
      }
      return Color::CreateNChannelColorSpace(doc, names, &labs);
    }
    case 5: {
      SDF::Obj* profile = doc->CreateIndirectStream(
          reinterpret_cast<const char*>(image.icc_profile.data()), image.icc_profile.size());
      // N has to equal the number of colour channels in the profile, hence the count without
      // alpha.
      profile->PutNumber("N", colours);
      SDF::Obj* icc = doc->CreateIndirectArray();
      icc->PushBackName("ICCBased");
      icc->PushBack(profile);
      return ColorSpace(icc);
    }
    default:
      return ColorSpace();
  }
}

// Copies what the raster reports into a DecodedImageColor for the other overload. The colour kind
// is passed on as a bare number, so the Img kinds must keep the numbering used by the switch
// there.
ColorSpace CreateColorSpaceFromImg(SDF::SDFDoc* doc, const Img::Image& image) {
  DecodedImageColor colour;
  colour.model = image.GetColorSpaceKind();
  colour.has_alpha = image.HasAlpha();
  colour.channels = image.GetNumComps();
  colour.palette = image.GetPalette();
  // A colour key adds no channel.
  if (!image.GetColorKey().empty()) colour.has_alpha = false;
  if (colour.model == Img::kIndexed) {
    // Palette entries are RGBA exactly when the image has alpha.
    colour.has_alpha = image.HasAlpha();
    colour.channels = 1;
  }
  if (colour.model == Img::kDeviceN) {
    for (Int32 i = 0; i < image.GetNumComps(); ++i) {
      colour.channel_names.push_back(image.GetChannelName(i));
      const double* lab = image.GetChannelLab(i);
      if (lab) {
        colour.channel_labs.push_back(std::array<double, 3>{lab[0], lab[1], lab[2]});
      } else {
        colour.channel_labs.push_back(std::nullopt);
      }
    }
  }
  if (colour.model == Img::kICCBased) colour.icc_profile = image.ICCBytes();
  // Kinds outside the switch give a null space here; CreateFromImgImpl turns that into an
  // exception.
  if (colour.model < 0 || colour.model > 5) return ColorSpace();
  return CreateColorSpaceFromImg(doc, colour);
}

namespace {

// A new Flate image stream of `size` bytes of `data`.
SDF::Obj* FlateImage(SDF::SDFDoc* doc, const UChar* data, size_t size, Int32 width, Int32 height,
                     Int32 bpc, SDF::Obj* cs, Int32 level) {
  SDF::Obj* image = doc->CreateIndirectStream(
      reinterpret_cast<const char*>(data), size,
      std::make_unique<Filters::FlateEncode>(nullptr, level, 4096, false, false));
  image->PutName("Type", "XObject");
  image->PutName("Subtype", "Image");
  image->PutNumber("Width", width);
  image->PutNumber("Height", height);
  image->PutNumber("BitsPerComponent", bpc);
  if (cs) {
    PlaceColorSpace(image, cs);
  }
  return image;
}

// Sample `index` (of `bpc` bits) of a packed row.
UInt32 SampleAt(const UChar* row, UInt64 index, Int32 bpc) {
  if (bpc == 8) return row[index];
  if (bpc == 16) return (UInt32(row[2 * index]) << 8) | row[2 * index + 1];
  const UInt64 bit = index * bpc;
  return (row[bit / 8] >> (8 - bpc - bit % 8)) & ((1u << bpc) - 1);
}

// Counterpart of SampleAt with the same bit order. For low depths the old bits are cleared before
// the new ones go in, so neighbours in the byte are kept: at 2 bits, index 5 changes only the bits
// under mask 0x30.
void SetSampleAt(UChar* row, UInt64 index, Int32 bpc, UInt32 v) {
  if (bpc == 8) {
    row[index] = static_cast<UChar>(v);
  } else if (bpc == 16) {
    row[2 * index] = static_cast<UChar>(v >> 8);
    row[2 * index + 1] = static_cast<UChar>(v);
  } else {
    const UInt64 bit = index * bpc;
    const int shift = static_cast<int>(8 - bpc - bit % 8);
    const UChar mask = static_cast<UChar>(((1u << bpc) - 1) << shift);
    row[bit / 8] = static_cast<UChar>((row[bit / 8] & ~mask) | ((v << shift) & mask));
  }
}

}  // namespace

namespace {

// `use_hints` chooses the encoder-hint road (`hints` already an array or a
// name); otherwise samples are Flate-coded at `flate_level` and fax pages
// stay fax-coded.
SDF::Obj* CreateFromImgImpl(SDF::SDFDoc* doc, const Img::Image& img, Int32 flate_level,
                            bool use_hints, SDF::Obj* hints) {
  if (!doc) KYV_THROW("doc", "No document");
  if (!img.IsValid()) KYV_THROW("image.IsValid()", "Invalid image");
  const Int32 width = img.GetWidth(), height = img.GetHeight();
  const Int32 bpc = img.GetBitsPerComponent();
  const Int32 comps = img.GetNumComps();
  const Int32 kind = img.GetColorSpaceKind();
  const Int32 type = img.GetType();
  SDF::Obj* image = nullptr;
  if (type == Img::kJPEG || type == Img::kJPEG2000) {
    SDF::Obj* cs = nullptr;
    ColorSpace space;
    // A JPEG 2000 file of no known colour keeps its own colour.
    if (!(type == Img::kJPEG2000 && kind == Img::kUnknownColor)) {
      space = CreateColorSpaceFromImg(doc, img);
      if (space.IsNull()) KYV_THROW("mp_impl", "NULL ColorSpace");
      cs = space.GetSDFObj();
    }
    Filters::ExtBufInputFilter bytes(img.FileBytes().data(),
                                     static_cast<UInt32>(img.FileBytes().size()));
    Filters::FilterReader reader(bytes);
    image = CreateImageFromEncoded(doc, reader, static_cast<UInt32>(width), static_cast<UInt32>(height),
                                   bpc, cs, type == Img::kJPEG ? e_image_dct : e_image_jpx);
    // The data then describes its own colour and depth, so the depth written by
    // CreateImageFromEncoded is taken out again.
    if (type == Img::kJPEG2000 && !cs) image->Erase("BitsPerComponent");
    if (type == Img::kJPEG && kind == Img::kCMYK) {
      // Writes [1 0 1 0 1 0 1 0], which reverses each CMYK component: a decoded sample of 0 reads
      // as full ink and 255 as none.
      SDF::Obj* decode = image->PutArray("Decode");
      for (int i = 0; i < 4; ++i) {
        decode->PushBackNumber(1);
        decode->PushBackNumber(0);
      }
    }
    // A value of -1 means there is no transform to record, and the decoder's default applies.
    if (type == Img::kJPEG && img.GetColorTransform() != -1) {
      SDF::Obj* parms = image->FindObj("DecodeParms");
      if (!parms || !parms->IsDict()) parms = image->PutDict("DecodeParms");
      parms->PutNumber("ColorTransform", img.GetColorTransform());
    }
  } else {
    ColorSpace space = CreateColorSpaceFromImg(doc, img);
    if (space.IsNull()) KYV_THROW("mp_impl", "NULL ColorSpace");
    const std::vector<UChar>& samples = img.Samples();
    // Sample rows are padded to whole bytes: 10 pixels of 3 components at 1 bit are 30 bits, so 4
    // bytes.
    const UInt64 row_bytes = (UInt64(bpc) * comps * UInt64(width) + 7) / 8;
    const UInt64 size = row_bytes * UInt64(height);
    // The loops below walk the samples by row offset without further bounds checks and depend on
    // this test.
    if (samples.size() < size) KYV_THROW("samples.size() >= size", "Image data is short");
    const bool has_key = !img.GetColorKey().empty();
    // True when alpha is the last interleaved channel. A colour key and an indexed palette also
    // report alpha but add no channel, so they have branches of their own.
    const bool split_alpha = img.HasAlpha() && !has_key && kind != Img::kIndexed;
    // DeviceN samples of 16 bits are reduced to 8 before encoding.
    const bool narrow16 = space.GetType() == ColorSpace::kDeviceN && bpc == 16;
    // Kept to the road without hints, since explicit hints decide the encoder themselves.
    const bool fax = !use_hints && type == Img::kTIFF &&
                     img.GetCompressionName().rfind("CCITT", 0) == 0 && bpc == 1 && comps == 1 &&
                     !img.HasAlpha() && kind == Img::kGray;
    // Encodes colour samples on either road. The depth is a parameter because narrowed DeviceN
    // samples no longer have the raster's depth.
    auto encode = [&](const UChar* data, size_t data_size, Int32 data_bpc) {
      if (use_hints) return CreateImage(doc, data, data_size, width, height, data_bpc, space, hints);
      return FlateImage(doc, data, data_size, width, height, data_bpc, space.GetSDFObj(), flate_level);
    };
    if (fax) {
      // Fax pages stay fax-coded. The encoder takes 1 bits as black; the
      // samples hold 1 for white, which the decoder's default gives back.
      std::vector<UChar> black(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(size));
      for (UChar& b : black) b = static_cast<UChar>(~b);
      image = doc->CreateIndirectStream(reinterpret_cast<const char*>(black.data()), black.size(),
                                        std::make_unique<Filters::CCITTFaxEncode>(nullptr, width, 4096));
      image->PutName("Type", "XObject");
      image->PutName("Subtype", "Image");
      image->PutNumber("Width", width);
      image->PutNumber("Height", height);
      image->PutNumber("BitsPerComponent", 1);
      PlaceColorSpace(image, space.GetSDFObj());
      SDF::Obj* parms = image->PutDict("DecodeParms");
      parms->PutNumber("K", -1);
      parms->PutNumber("Columns", width);
      parms->PutNumber("Rows", height);
    } else if (!img.HasAlpha() && !narrow16) {
      image = encode(samples.data(), static_cast<size_t>(size), bpc);
    } else {
      std::vector<UChar> colour;
      std::vector<UChar> mask;
      Int32 mask_bpc = 8;
      Int32 out_bpc = bpc;
      // Only the separate alpha channel is examined for full opacity. For a colour key or palette
      // alpha this stays false, so those images get an SMask even if no pixel is transparent.
      bool opaque = false;
      const Int32 colours = split_alpha ? comps - 1 : comps;
      const UInt64 w = static_cast<UInt64>(width), h = static_cast<UInt64>(height);
      if (split_alpha) {
        const UInt64 colour_row = (UInt64(bpc) * colours * w + 7) / 8;
        // Dropping alpha changes the row length, so it is computed anew: 3 pixels of gray and
        // alpha at 4 bits take 3 bytes, the gray alone takes 2.
        colour.assign(static_cast<size_t>(colour_row * h), 0);
        mask.assign(static_cast<size_t>(w * h), 0);
        opaque = true;
        const UInt32 max = bpc >= 16 ? 0xFFFF : (1u << bpc) - 1;
        for (UInt64 y = 0; y < h; ++y) {
          const UChar* in = samples.data() + y * row_bytes;
          UChar* out = colour.data() + y * colour_row;
          for (UInt64 x = 0; x < w; ++x) {
            for (Int32 c = 0; c < colours; ++c) {
              SetSampleAt(out, x * colours + c, bpc, SampleAt(in, x * comps + c, bpc));
            }
            const UInt32 a = SampleAt(in, x * comps + colours, bpc);
            // Compared at full depth before narrowing: a 16-bit alpha of 0xFF00 becomes 255 in the
            // mask, yet the image still does not count as opaque.
            if (a != max) opaque = false;
            // Narrow the alpha plane to 8 bits (high byte; low depths scaled).
            mask[static_cast<size_t>(y * w + x)] =
                static_cast<UChar>(bpc == 16 ? a >> 8 : bpc == 8 ? a : a * 255 / max);
          }
        }
      } else if (img.HasAlpha() && has_key) {
        const std::vector<UInt16>& key = img.GetColorKey();
        colour.assign(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(size));
        const UInt64 mask_row = (w + 7) / 8;
        // A 1-bit mask that starts fully opaque, padding included; pixels equal to the colour key
        // then have their bit cleared.
        mask.assign(static_cast<size_t>(mask_row * h), 0xFF);
        mask_bpc = 1;
        for (UInt64 y = 0; y < h; ++y) {
          const UChar* in = samples.data() + y * row_bytes;
          for (UInt64 x = 0; x < w; ++x) {
            bool equal = true;
            for (Int32 c = 0; c < comps && equal; ++c) {
              // All components must match at the raster's own depth. A key with fewer values than
              // the image has components matches no pixel.
              equal = c < static_cast<Int32>(key.size()) && SampleAt(in, x * comps + c, bpc) == key[c];
            }
            // The leftmost pixel is the high bit: x = 10 falls in byte 1, and 0x80 >> 2 = 0x20 is
            // cleared.
            if (equal) mask[static_cast<size_t>(y * mask_row + x / 8)] &= static_cast<UChar>(~(0x80 >> (x % 8)));
          }
        }
      } else if (img.HasAlpha()) {
        // Palette alpha: the fourth byte of each entry.
        colour.assign(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(size));
        const std::vector<UChar>& palette = img.GetPalette();
        const UInt64 entries = palette.size() / 4;
        mask.assign(static_cast<size_t>(w * h), 0);
        for (UInt64 y = 0; y < h; ++y) {
          const UChar* in = samples.data() + y * row_bytes;
          for (UInt64 x = 0; x < w; ++x) {
            const UInt32 index = SampleAt(in, x, bpc);
            // An index beyond the palette has no alpha entry and becomes fully transparent.
            mask[static_cast<size_t>(y * w + x)] = index < entries ? palette[index * 4 + 3] : 0;
          }
        }
      } else {
        colour.assign(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(size));
      }
      if (narrow16) {
        const UInt64 n = colour.size() / 2;
        // Keeps the high byte of each big-endian sample, so 12 34 AB CD becomes 12 AB. Working
        // forward in place is possible because the read position 2 * i is never behind the write
        // position i. Rows of 16-bit samples have no padding bits, so the halved rows line up as
        // 8-bit ones.
        for (UInt64 i = 0; i < n; ++i) colour[static_cast<size_t>(i)] = colour[static_cast<size_t>(2 * i)];
        colour.resize(static_cast<size_t>(n));
        out_bpc = 8;
      }
      image = encode(colour.data(), colour.size(), out_bpc);
      // A mask that is opaque throughout would change nothing, so it is left out.
      if (img.HasAlpha() && !opaque) {
        SDF::Obj* smask = nullptr;
        if (use_hints) {
          // The depth is 1 for a colour key mask and 8 for the other two kinds.
          smask = CreateSoftMask(doc, mask.data(), mask.size(), width, height, mask_bpc, hints);
        } else {
          smask = FlateImage(doc, mask.data(), mask.size(), width, height, mask_bpc, nullptr,
                             flate_level);
          smask->PutName("ColorSpace", "DeviceGray");
        }
        image->Put("SMask", smask);
      }
    }
  }
  image->PutNumber("HRes", img.GetDPIX());
  image->PutNumber("VRes", img.GetDPIY());
  // Orientation 1 is treated as the default and not stored. This function does not turn the
  // pixels; it records the value on the image.
  if (img.GetOrientation() != 1) image->PutNumber("__tovalis_exif_orientation", img.GetOrientation());
  return image;
}

}  // namespace

// Encodes by Flate level and without hints, which also keeps bilevel gray fax TIFFs fax-coded.
SDF::Obj* CreateFromImg(SDF::SDFDoc* doc, const Img::Image& img, Int32 flate_level) {
  return CreateFromImgImpl(doc, img, flate_level, false, nullptr);
}

// Uses the hints when they are a live array or name. Anything else, null included, is replaced by
// a chosen hint, so images from this overload default to lossless Flate instead of the JPEG that
// CreateImage picks without hints. The Flate level passed on is not read on this road.
SDF::Obj* CreateFromImg(SDF::SDFDoc* doc, const Img::Image& img, SDF::Obj* encoder_hints) {
  if (encoder_hints && !encoder_hints->IsFree() &&
      (encoder_hints->IsArray() || encoder_hints->IsName())) {
    return CreateFromImgImpl(doc, img, -1, true, encoder_hints);
  }
  // A local array is enough because the hints are read while the image is being created and are
  // not stored in it.
  SDF::Array chosen;
  const bool fax = img.GetType() == Img::kTIFF && img.GetCompressionName().rfind("CCITT", 0) == 0;
  chosen.PushBackName(fax ? "CCITT" : "Flate");
  return CreateFromImgImpl(doc, img, -1, true, &chosen);
}

namespace {

// Takes over the file filter and decodes the requested page. An empty file and an unsupported
// format both throw, so callers can dereference the result without a test.
std::unique_ptr<Img::Image> DecodeImageFile(std::unique_ptr<Filters::Filter> file, Int32 page) {
  if (!file) KYV_THROW("flt", "No image file");
  // The caller may have read from the filter already, so decoding starts again from the beginning
  // where seeking is possible.
  if (file->CanSeek()) file->Seek(0, Filters::e_begin);
  if (file->Size() == 0) {
    throw Common::Exception("flt->Size()", __LINE__, "PDF/Image", "kyv::PDF::Image::Create",
                            "Corrupt Image: Input file is 0 bytes.", 0);
  }
  Img::ImportOptions options;
  options.page_number = page;
  std::unique_ptr<Img::Image> raster = Img::Image::Create(file, nullptr, options);
  if (!raster) {
    throw Common::Exception("Korvane::IsGDIAllowed()", __LINE__, "PDF/Image", "kyv::PDF::Image::Create",
                            "The image format is not directly supported on this platform. Note that "
                            "GDI image support has been disabled via runtime switch",
                            0);
  }
  return raster;
}

}  // namespace

SDF::Obj* CreateImageFromFile(SDF::SDFDoc* doc, std::unique_ptr<Filters::Filter> file, Int32 page,
                              Int32 flate_level) {
  std::unique_ptr<Img::Image> raster = DecodeImageFile(std::move(file), page);
  return CreateFromImg(doc, *raster, flate_level);
}

// The hints serve twice: the page number is read from them before decoding, and the encoder choice
// follows once the raster exists.
SDF::Obj* CreateImageFromFile(SDF::SDFDoc* doc, std::unique_ptr<Filters::Filter> file,
                              SDF::Obj* encoder_hints) {
  const ImageFileHints options = ReadImageFileHints(encoder_hints);
  std::unique_ptr<Img::Image> raster = DecodeImageFile(std::move(file), options.page_number);
  return CreateFromImg(doc, *raster, encoder_hints);
}

SDF::Obj* CreateImageFromFile(SDF::SDFDoc* doc, const char* path, SDF::Obj* encoder_hints) {
  auto file = std::make_unique<Filters::StdFile>(path, Filters::StdFile::e_read_mode, 65536);
  return CreateImageFromFile(doc, std::move(file), encoder_hints);
}

SDF::Obj* CreateImageFromFile(SDF::SDFDoc* doc, const char* path, Int32 page, Int32 flate_level) {
  auto file = std::make_unique<Filters::StdFile>(path, Filters::StdFile::e_read_mode, 65536);
  return CreateImageFromFile(doc, std::move(file), page, flate_level);
}

// Writes the ColorSpace entry and does nothing when either object is null. It must run after the
// image stream exists, since the image's document decides whether the space has to be imported.
void PlaceColorSpace(SDF::Obj* image, SDF::Obj* cs) {
  if (!image || !cs) return;
  SDF::SDFDoc* target = image->GetDoc();
  // Only containers need importing, as they can refer to objects of their own document. A plain
  // name such as DeviceRGB has no such references and is cloned even across documents.
  if (cs->GetDoc() && target && cs->GetDoc() != target && cs->IsContainer()) {
    // A colour space of another document brings its streams and functions.
    image->Put("ColorSpace", target->ImportObj(cs, true));
    return;
  }
  image->PutClone("ColorSpace", cs);
}

}  // namespace PDF
}  // namespace kyv

/*
 * Answers questions about an image stream by reading its dictionary on each call, and creates new
 * image streams through the creation functions. Most getters go through Entry, which yields null
 * for a missing stream or key, so they fall back to defaults. Filter decides the compression kind,
 * which in turn affects bit depth, Decode and colour space. Component count, row size and data
 * size build on the colour space, so they throw when it does. Nothing is cached, so a changed
 * dictionary shows in the next call.
 */
#include "PDF/Image/Image.h"

#include <cstring>
#include <limits>

#include "Common/Exception.h"
#include "Filters/Filter.h"
#include "Filters/JPXDecode.h"
#include "PDF/Image/ImageCreation.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"

namespace kyv {
namespace PDF {

namespace {

// The range test precedes the cast because converting an out-of-range double is undefined; NaN
// fails it too and takes the fallback. Fractions are cut toward zero, so 7.9 gives 7.
Int32 ToInt32(SDF::Obj* v, Int32 fallback) {
  if (!SDF::Obj::IsNumber(v)) return fallback;
  const double d = v->GetNumber();
  if (!(d >= -2147483648.0 && d <= 2147483647.0)) return fallback;
  return static_cast<Int32>(d);
}

// The JPEG 2000 header's view of the samples; false when it cannot be read.
bool ReadJpxProperties(SDF::Obj* stream, Filters::JPXImageProperties& props) {
  // A library exception becomes false, so a damaged code stream leaves GetImageColorSpace to its
  // fallbacks instead of failing the query.
  try {
    std::unique_ptr<Filters::Filter> raw;
    stream->GetDecodedStreamHlp(raw, true);
    if (!raw) return false;
    return Filters::JPXDecode::GetImagePropertiesWithOffset(std::move(raw), 0, props);
  } catch (const Common::Exception&) {
    return false;
  }
}

}  // namespace

Image Image::Create(SDF::SDFDoc* doc, Filters::FilterReader& image_data, Int32 width, Int32 height,
                    Int32 bpc, const ColorSpace& color_space, SDF::Obj* encoder_hints) {
  return Image(IMPL_KYV_ImageCreate(doc, image_data, width, height, bpc, color_space, encoder_hints));
}

Image Image::Create(SDF::SDFDoc* doc, const UChar* data, size_t size, Int32 width, Int32 height,
                    Int32 bpc, const ColorSpace& color_space, SDF::Obj* encoder_hints) {
  return Image(CreateImage(doc, data, size, width, height, bpc, color_space, encoder_hints));
}

Image Image::Create(SDF::SDFDoc* doc, const char* filename, SDF::Obj* encoder_hints) {
  return Image(CreateImageFromFile(doc, filename, encoder_hints));
}

Image Image::Create(SDF::SDFDoc* doc, std::unique_ptr<Filters::Filter> image_file,
                    SDF::Obj* encoder_hints) {
  return Image(CreateFromFile(doc, std::move(image_file), encoder_hints));
}

SDF::Obj* Image::CreateFromFile(SDF::SDFDoc* doc, std::unique_ptr<Filters::Filter> image_file,
                                SDF::Obj* encoder_hints) {
  return CreateImageFromFile(doc, std::move(image_file), encoder_hints);
}

SDF::Obj* Image::CreateFromImg(SDF::SDFDoc* doc, const Img::Image& image, SDF::Obj* encoder_hints) {
  // The PDF:: qualifier is required: the member of the same name hides the namespace function, and
  // an unqualified call would recurse without end. The mask creators below depend on it in the
  // same way.
  return PDF::CreateFromImg(doc, image, encoder_hints);
}

Image Image::CreateImageMask(SDF::SDFDoc* doc, const UChar* data, size_t size, Int32 width,
                             Int32 height, SDF::Obj* encoder_hints) {
  return Image(PDF::CreateImageMask(doc, data, size, width, height, encoder_hints));
}

Image Image::CreateSoftMask(SDF::SDFDoc* doc, const UChar* data, size_t size, Int32 width,
                            Int32 height, Int32 bpc, SDF::Obj* encoder_hints) {
  return Image(PDF::CreateSoftMask(doc, data, size, width, height, bpc, encoder_hints));
}

SDF::Obj* Image::Entry(const char* key) const {
  if (!m_stream) return nullptr;
  SDF::Obj* v = m_stream->FindObj(key);
  return v ? v->GetDirect(true) : nullptr;
}

std::unique_ptr<Filters::Filter> Image::GetImageData() const {
  if (!m_stream) KYV_THROW("m_stream", "Bad params");
  return m_stream->GetDecodedStream();
}

// Rows are padded to whole bytes: 10 pixels of one 1-bit component are 10 bits, and (10 + 7) / 8
// gives 2 bytes. Throws whenever the colour space lookup does.
UInt64 Image::GetRowBytes() const {
  const UInt64 w = UInt64(std::max(0, GetImageWidth()));
  const UInt64 bits = UInt64(std::max(0, GetComponentNum())) * UInt64(std::max(0, GetBitsPerComponent()));
  // Width and bits are below 2^31 and 2^37, so the product fits in 64 bits.
  return (bits * w + 7) / 8;
}

UInt64 Image::GetImageDataSize() const {
  const UInt64 row = GetRowBytes();
  const UInt64 h = UInt64(std::max(0, GetImageHeight()));
  // Dividing the limit by the row size detects overflow before multiplying; the zero test guards
  // that division. A saturated result exceeds kMaxImageDataBytes, so a comparison with that limit
  // still refuses it.
  if (row != 0 && h > std::numeric_limits<UInt64>::max() / row) return std::numeric_limits<UInt64>::max();
  return row * h;
}

Int32 Image::GetImageWidth() const { return ToInt32(Entry("Width"), 0); }
Int32 Image::GetImageHeight() const { return ToInt32(Entry("Height"), 0); }
bool Image::IsImageMask() const {
  SDF::Obj* v = Entry("ImageMask");
  return SDF::Obj::IsBool(v) && v->GetBool();
}
bool Image::IsImageInterpolate() const {
  SDF::Obj* v = Entry("Interpolate");
  return SDF::Obj::IsBool(v) && v->GetBool();
}
SDF::Obj* Image::GetMask() const { return Entry("Mask"); }
SDF::Obj* Image::GetSoftMask() const {
  SDF::Obj* v = Entry("SMask");
  return SDF::Obj::IsStream(v) ? v : nullptr;
}
SDF::Obj* Image::GetMatte() const {
  SDF::Obj* v = Entry("Matte");
  return SDF::Obj::IsArray(v) ? v : nullptr;
}
Int32 Image::GetSMaskInData() const { return ToInt32(Entry("SMaskInData"), 0); }

// The mask test comes first, so a stencil reports 1 whatever its filter or BitsPerComponent entry
// says.
Int32 Image::GetBitsPerComponent() const {
  if (IsImageMask()) return 1;
  if (GetCompressionKind() == kCompressionJPX) return 8;
  return ToInt32(Entry("BitsPerComponent"), 1);
}

SDF::Obj* Image::GetDecodeArray() const {
  SDF::Obj* d = Entry("Decode");
  if (!d) return nullptr;
  if (!IsImageMask() && !Entry("ColorSpace") && GetCompressionKind() == kCompressionJPX) return nullptr;
  return d;
}

Int32 Image::GetComponentNum() const {
  if (IsImageMask()) return 1;
  const ColorSpace cs = GetImageColorSpace();
  return cs.IsNull() ? 1 : cs.GetComponentNum();
}

// Masks are gray, and images other than JPX use their dictionary entry. For JPX the dictionary's
// space is weighed against the code stream's header, and a space that does not fit is replaced by
// a device space chosen from the header. GetBitsPerComponent and GetDecodeArray are called from
// here, so neither may depend on this method or the calls would loop.
ColorSpace Image::GetImageColorSpace() const {
  if (IsImageMask()) return ColorSpace::CreateDeviceGray();
  const bool jpx = GetCompressionKind() == kCompressionJPX;
  Filters::JPXImageProperties props;
  bool have_props = false;
  if (jpx) have_props = ReadJpxProperties(m_stream, props);
  SDF::Obj* cs_obj = m_stream ? m_stream->FindObj("ColorSpace") : nullptr;
  if (cs_obj) {
    ColorSpace cs(cs_obj);
    // A Decode array on a JPX image makes the dictionary's space final, with no comparison against
    // the header.
    if (!jpx || GetDecodeArray() || cs.IsNull()) return cs;
    const int n = cs.GetComponentNum();
    const Int32 kind = have_props ? props.classification : 0;
    bool use = false;
    // The dictionary's space is considered only if its component count equals the header's and the
    // classification is nonzero.
    if (have_props && n == props.num_components && kind != 0) {
      const ColorSpace::Type t = cs.GetType();
      if (t == ColorSpace::kICCBased || t == ColorSpace::kDeviceN || t == ColorSpace::kSeparation ||
          t == ColorSpace::kCalGray || kind == 5) {
        use = true;
      } else if (t == ColorSpace::kIndexed) {
        const int base = cs.GetBaseColorSpace().IsNull() ? 0 : cs.GetBaseColorSpace().GetComponentNum();
        // An Indexed space is checked through its base: with kind 4 or 6, a three-component base
        // is kept when the header reports 3 channels. Kind 3 keeps it whatever the base.
        use = ((kind == 4 || kind == 6) && base == props.num_channels) || kind == 3;
      }
    }
    // A JPX file whose header cannot be read keeps the dictionary's space.
    if (use || !have_props) return cs;
  } else if (!jpx) {
    // An absent BitsPerComponent reads as 1, so an image lacking both entries is treated as gray
    // rather than rejected.
    if (GetBitsPerComponent() == 1) return ColorSpace::CreateDeviceGray();
    KYV_THROW("false", "Bad cs");
  }
  // An unreadable header gets this far only when there is no ColorSpace entry; the 2 then falls
  // through to RGB, as does each kind other than 1 and 3.
  const Int32 kind = have_props ? props.classification : 2;
  if (kind == 3) return ColorSpace::CreateDeviceGray();
  if (kind == 1) return ColorSpace::CreateDeviceCMYK();
  return ColorSpace::CreateDeviceRGB();
}

// A missing or non-name Intent gives 1, while a name that matches none of the four gives 4.
Int32 Image::GetImageRenderingIntent() const {
  SDF::Obj* v = Entry("Intent");
  if (!SDF::Obj::IsName(v)) return 1;
  const char* n = v->GetName();
  if (std::strcmp(n, "AbsoluteColorimetric") == 0) return 0;
  if (std::strcmp(n, "RelativeColorimetric") == 0) return 1;
  if (std::strcmp(n, "Saturation") == 0) return 2;
  if (std::strcmp(n, "Perceptual") == 0) return 3;
  return 4;
}

// Names must match in full and in case; an abbreviation such as DCT yields kCompressionOther.
CompressionKind Image::CompressionKindFromFilterName(const char* name) {
  if (!name) return kCompressionOther;
  if (std::strcmp(name, "JPXDecode") == 0) return kCompressionJPX;
  if (std::strcmp(name, "DCTDecode") == 0) return kCompressionDCT;
  if (std::strcmp(name, "JBIG2Decode") == 0) return kCompressionJBIG2;
  if (std::strcmp(name, "CCITTFaxDecode") == 0) return kCompressionCCITT;
  if (std::strcmp(name, "FlateDecode") == 0) return kCompressionFlate;
  if (std::strcmp(name, "LZWDecode") == 0) return kCompressionLZW;
  if (std::strcmp(name, "RunLengthDecode") == 0) return kCompressionRunLength;
  return kCompressionOther;
}

// In a filter array the first image codec wins at once, while among general compressors the last
// one is kept. FlateDecode then DCTDecode gives DCT; LZWDecode then FlateDecode gives Flate. Null
// and non-name elements are skipped.
CompressionKind Image::GetCompressionKind() const {
  SDF::Obj* f = Entry("Filter");
  if (!f) return kCompressionOther;
  if (f->IsName()) return CompressionKindFromFilterName(f->GetName());
  if (!f->IsArray()) return kCompressionOther;
  CompressionKind kept = kCompressionOther;
  for (int i = 0; i < f->Size(); ++i) {
    SDF::Obj* e = f->GetAt(i);
    e = e ? e->GetDirect(true) : nullptr;
    if (!SDF::Obj::IsName(e)) continue;
    const CompressionKind k = CompressionKindFromFilterName(e->GetName());
    // Relies on the enum order: the image codecs hold values 0 to 3, ending at kCompressionJPX. A
    // reordered enum would break this test.
    if (k <= kCompressionJPX) return k;
    if (k != kCompressionOther) kept = k;
  }
  return kept;
}

// The conditions are checked before the dictionary is touched, so a refused call leaves the image
// unchanged. The stream tests matter because a handle without a stream reports false from
// IsImageMask.
void Image::SetMask(const Image& image_mask) {
  if (!m_stream || !image_mask.m_stream || IsImageMask() || !image_mask.IsImageMask()) {
    KYV_THROW("!IsImageMask() && image_mask.IsImageMask()", "Bad params");
  }
  m_stream->PutClone("Mask", image_mask.m_stream);
}

// Beyond needing a stream, the argument is not examined here; the caller chooses a suitable soft
// mask image.
void Image::SetSoftMask(const Image& soft_mask) {
  if (!m_stream || !soft_mask.m_stream || IsImageMask()) KYV_THROW("!IsImageMask()", "Bad params");
  m_stream->PutClone("SMask", soft_mask.m_stream);
}

}  // namespace PDF
}  // namespace kyv

/*
 * Decodes a picture, runs its pixels through a list of colour effects and encodes the result as
 * JPEG or PNG into a buffer found by name. A load asks the storage for the buffer first: bytes
 * already there end the work, otherwise the part is converted aside and moved in on success.
 * Effects do not change after construction and see one pixel at a time, each taking the result of
 * the one before. A stored entry is reused without looking at the effects, so the cache name has
 * to tell them apart.
 */
#include "OOXML/Common/PictureCache.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "Common/Exception.h"
#include "Filters/ExtBufInputFilter.h"
#include "Filters/ImageWriters.h"
#include "Image/Image.h"

namespace kyv {
namespace OOXML {

namespace {

// Guards the process-wide limits below; both accessors take it and copy the whole record.
std::mutex g_limits_mutex;
PictureLimits g_limits;

// Effects work on four channels. Three-byte pixels borrow an alpha of 255 that is dropped on the
// way back, so an effect that changes alpha needs four-byte pixels to have its full result.
void ApplyEffects(UInt8* pixels, size_t count, size_t pixel_size, const iColorMapping* const* effects, UInt32 n) {
  if (n == 0) return;
  for (size_t i = 0; i < count; ++i) {
    UInt8* p = pixels + i * pixel_size;
    UInt8 rgba[4] = {p[0], p[1], p[2], pixel_size == 4 ? p[3] : UInt8(255)};
    for (UInt32 e = 0; e < n; ++e) effects[e]->Apply(rgba);
    std::memcpy(p, rgba, pixel_size);
  }
}

// Returns false for a picture it does not support; decoder exceptions pass through to the callers,
// which turn them into false. The header checks come first, then the choice between JPEG output
// and a common four-channel buffer for PNG.
bool Convert(const std::vector<UChar>& bytes, const iColorMapping* const* effects, UInt32 count,
             std::vector<UInt8>& out) {
  const Img::ImageType type = Img::Image::DetectImageType(bytes.data(), bytes.size());
  // The pixel cap is checked on the header, before any sample is decoded.
  {
    Int32 width = 0, height = 0;
    double rotation = 0;
    if (!Img::Image::GetImageSize(Img::MemoryFilterOf(bytes), width, height, rotation, -1)) return false;
    if (width <= 0 || height <= 0) return false;
    // Multiplied in 64 bits so that large sides cannot wrap round below the cap. With the default
    // of 2^28, 16384 by 16384 is just allowed and one more column is refused.
    if (static_cast<UInt64>(width) * static_cast<UInt64>(height) > PictureLimits::Get().max_pixels) return false;
  }
  std::unique_ptr<Img::Image> image = Img::Image::Create(bytes.data(), bytes.size());
  if (!image || !image->IsValid() || image->GetBitsPerComponent() != 8) return false;
  const Int32 space = image->GetColorSpaceKind();
  const UInt16 comps = image->GetNumComps();
  const bool alpha = image->HasAlpha();
  // Four components pass only when the fourth is alpha, which keeps out four-colour data such as
  // CMYK, also when it comes with an ICC profile.
  const bool rgb = (space == Img::kRGB || space == Img::kICCBased) &&
                   ((comps == 3 && !alpha) || (comps == 4 && alpha));
  const bool gray = space == Img::kGray && comps == 1 && !alpha;
  const bool indexed = space == Img::kIndexed && comps == 1;
  if (!rgb && !gray && !indexed) return false;
  // One effect that can change alpha is enough to rule out JPEG, which has no alpha channel.
  bool transparent_effect = false;
  for (UInt32 e = 0; e < count; ++e) transparent_effect = transparent_effect || effects[e]->CanMakeTransparent();
  const UInt32 width = static_cast<UInt32>(image->GetWidth());
  const UInt32 height = static_cast<UInt32>(image->GetHeight());
  const size_t pixels = static_cast<size_t>(width) * height;
  // Some decoders keep their file's encoded bytes and decode on request.
  std::vector<UChar> decoded;
  if (image->Samples().empty()) {
    std::unique_ptr<Filters::Filter> data = image->GetDecodedData();
    if (!data) return false;
    decoded = Img::ReadWholeFilter(*data);
  }
  const std::vector<UChar>& samples = image->Samples().empty() ? decoded : image->Samples();
  const bool photo = type == Img::kJPEG || type == Img::kJPEG2000;
  // Grey and indexed pictures do not take this branch and go on to PNG. A JPEG 2000 photograph is
  // encoded as JPEG even without effects.
  if (rgb && !alpha && !transparent_effect && photo) {
    // A photograph without effects is already what the output wants;
    // encoding it again would only lose quality.
    if (count == 0 && type == Img::kJPEG) {
      out.assign(bytes.begin(), bytes.end());
      return true;
    }
    // Longer sample data is accepted and its tail ignored; shorter data would be read past its
    // end. A 100 by 50 picture needs 15000 bytes.
    if (samples.size() < pixels * 3) return false;
    std::vector<UChar> rows(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(pixels * 3));
    ApplyEffects(rows.data(), pixels, 3, effects, count);
    Filters::JPEG::JPEGCompress(out, rows.data(), height, width, width * 3, 1, 95, 96, false);
    return true;
  }
  std::vector<UChar> rgba(pixels * 4);
  const std::vector<UChar>& palette = image->GetPalette();
  // Palette entries take four bytes when the picture has alpha, otherwise three.
  const size_t entry = alpha ? 4 : 3;
  if (rgb && alpha) {
    // The sizes must match exactly because the samples are copied as one block.
    if (samples.size() != rgba.size()) return false;
    std::memcpy(rgba.data(), samples.data(), rgba.size());
  } else {
    const size_t row_bytes = static_cast<size_t>(width) * (rgb ? 3 : 1);
    if (samples.size() < row_bytes * height) return false;
    for (size_t i = 0; i < pixels; ++i) {
      UChar* p = &rgba[i * 4];
      if (rgb) {
        std::memcpy(p, &samples[i * 3], 3);
        p[3] = 255;
      } else if (gray) {
        p[0] = p[1] = p[2] = samples[i];
        p[3] = 255;
      } else {
        // With three-byte entries, index 5 covers bytes 15 to 17. A palette of 15 bytes ends with
        // index 4, so that pixel becomes opaque black.
        const size_t at = static_cast<size_t>(samples[i]) * entry;
        // An index beyond the palette is black rather than a read past it.
        if (at + entry > palette.size()) {
          p[0] = p[1] = p[2] = 0;
          p[3] = 255;
        } else {
          std::memcpy(p, &palette[at], entry);
          if (entry == 3) p[3] = 255;
        }
      }
    }
  }
  ApplyEffects(rgba.data(), pixels, 4, effects, count);
  Filters::PNG::PNGCompress(out, rgba.data(), height, width, width * 4, 3, 8, nullptr, 96, nullptr, 0, -1);
  return true;
}

}  // namespace

// The buffer is added before its name, so the vector's size is then the new 1-based position.
// Buffers are allocated one by one, which keeps earlier references valid when the vector grows.
std::vector<UInt8>& NamedBufferStorage::GetBuffer(StringRef name) {
  auto it = m_names.find(name.ToStdString());
  if (it != m_names.end()) return *m_buffers[it->second - 1];
  m_buffers.push_back(std::make_unique<std::vector<UInt8>>());
  m_names.emplace(name.ToStdString(), m_buffers.size());
  return *m_buffers.back();
}

// A name whose conversion failed is known but empty, and gives a stream of no bytes instead of
// null. The stream reads the stored bytes in place, so the buffer must not change or go away while
// it is in use.
std::unique_ptr<Filters::Filter> NamedBufferStorage::GetDataForPath(const char* name) {
  if (!name) return nullptr;
  auto it = m_names.find(name);
  if (it == m_names.end()) return nullptr;
  const std::vector<UInt8>& b = *m_buffers[it->second - 1];
  return std::make_unique<Filters::ExtBufInputFilter>(b.data(), static_cast<UInt32>(b.size()));
}

// Hands out a copy made under the lock, so a later change does not reach a caller that already has
// its limits.
PictureLimits PictureLimits::Get() {
  std::lock_guard<std::mutex> lock(g_limits_mutex);
  return g_limits;
}

void PictureLimits::Set(const PictureLimits& limits) {
  std::lock_guard<std::mutex> lock(g_limits_mutex);
  g_limits = limits;
}

// A non-empty buffer is the sign of a finished picture. A failure leaves it empty, so the next
// call with that name tries again.
bool LoadPictureWithEffects(StringRef part_name, Filters::iDataProvider& parts, StringRef cache_name,
                            const iColorMapping* const* effects, UInt32 count, NamedBufferStorage& storage) {
  std::vector<UInt8>& entry = storage.GetBuffer(cache_name);
  if (!entry.empty()) return true;
  if (part_name.EndsWith(StringRef(".wmf")) || part_name.EndsWith(StringRef(".emf"))) return false;
  try {
    std::unique_ptr<Filters::Filter> stream = parts.GetDataForPath(part_name.ToStdString().c_str());
    if (!stream) return false;
    // Converted into a local buffer so that a failure halfway leaves no partial picture in the
    // storage.
    std::vector<UInt8> out;
    if (!Convert(Img::ReadWholeFilter(*stream), effects, count, out)) return false;
    entry = std::move(out);
    // Running out of memory is passed on, not reported as a bad picture. Its handler must stand
    // first, since bad_alloc is itself a std::exception.
    return true;
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception&) {
    return false;
  }
}

// Here nothing is cached: each call converts again.
bool ConvertPictureWithEffects(const UInt8* data, size_t size, const iColorMapping* const* effects, UInt32 count,
                               std::vector<UInt8>& out) {
  if (data == nullptr || size == 0) return false;
  try {
    return Convert(std::vector<UChar>(data, data + size), effects, count, out);
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception&) {
    return false;
  }
}

namespace {
// The weights add up to 1, so the result runs from 0 to 1. It is taken from the stored bytes
// directly, without conversion to linear light.
double Luminance(const UInt8 rgba[4]) { return (0.299 * rgba[0] + 0.587 * rgba[1] + 0.114 * rgba[2]) / 255.0; }
}  // namespace

// Pure red gives 0.299 * 255 = 76.2, so grey 76. Alpha is kept.
void GrayscaleMapping::Apply(UInt8 rgba[4]) const {
  const UInt8 grey = static_cast<UInt8>(std::clamp(std::lround(Luminance(rgba) * 255), 0L, 255L));
  rgba[0] = rgba[1] = rgba[2] = grey;
}

DuotoneMapping::DuotoneMapping(UInt32 dark_argb, UInt32 light_argb) : m_dark(dark_argb), m_light(light_argb) {}

void DuotoneMapping::Apply(UInt8 rgba[4]) const {
  // The pixel's luminance picks the point between the two colours; its own
  // alpha stays.
  const double lum = Luminance(rgba);
  // The shifts 16, 8 and 0 pick red, green and blue. A channel going from 32 to 224 becomes 128 at
  // luminance 0.5; the dark colour may also have the higher value, as the difference can be
  // negative.
  for (int c = 0; c < 3; ++c) {
    const int shift = 16 - 8 * c;
    const double dark = static_cast<double>((m_dark >> shift) & 0xFF);
    const double light = static_cast<double>((m_light >> shift) & 0xFF);
    rgba[c] = static_cast<UInt8>(std::clamp(std::lround(dark + (light - dark) * lum), 0L, 255L));
  }
}

// The alpha bytes are masked out because the mapping ignores them: colours that differ only in
// alpha give the same result and the same name.
std::string DuotoneMapping::Describe() const {
  char text[32];
  std::snprintf(text, sizeof text, "duotone %06X %06X", m_dark & 0xFFFFFFu, m_light & 0xFFFFFFu);
  return text;
}

namespace {

// The HSL lightness of a pixel, 0 to 1.
double Lightness(const UInt8 rgba[4]) {
  // Halfway between the smallest and largest channel: pure red has lightness 0.5, though its
  // luminance is 0.299.
  const int lo = std::min({rgba[0], rgba[1], rgba[2]}), hi = std::max({rgba[0], rgba[1], rgba[2]});
  return (lo + hi) / 2.0 / 255.0;
}

// sRGB bytes to linear light, on the 0 to 255 scale.
const std::array<float, 256>& LinearTable() {
  // Built once, on first use; C++ makes other threads wait for a local static to be finished.
  // Bytes up to 10 fall on the straight part of the curve, those from 11 on the power part.
  static const std::array<float, 256> table = [] {
    std::array<float, 256> t{};
    for (int i = 0; i < 256; ++i) {
      const double c = i / 255.0;
      t[static_cast<size_t>(i)] =
          static_cast<float>(255.0 * (c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4)));
    }
    return t;
  }();
  return table;
}

}  // namespace

void ChangeColorMapping::Apply(UInt8 rgba[4]) const {
  constexpr int kTolerance = 10;
  const int dr = rgba[0] - static_cast<int>((m_from >> 16) & 0xFF);
  const int dg = rgba[1] - static_cast<int>((m_from >> 8) & 0xFF);
  const int db = rgba[2] - static_cast<int>(m_from & 0xFF);
  // Compares squares to avoid a root. Differences of 6, 8 and 0 add up to 100 and leave the pixel
  // as it is; 5, 8 and 0 add up to 89 and replace it. The pixel's alpha plays no part in the
  // match.
  if (dr * dr + dg * dg + db * db >= kTolerance * kTolerance) return;
  rgba[0] = static_cast<UInt8>(m_to >> 16), rgba[1] = static_cast<UInt8>(m_to >> 8);
  rgba[2] = static_cast<UInt8>(m_to), rgba[3] = static_cast<UInt8>(m_to >> 24);
}

// Both colours are written whole, alpha included, because the target's alpha ends up in the
// picture.
std::string ChangeColorMapping::Describe() const {
  char text[48];
  std::snprintf(text, sizeof text, "_xch/%u/%u", static_cast<unsigned>(m_from), static_cast<unsigned>(m_to));
  return text;
}

void LuminanceMapping::Apply(UInt8 rgba[4]) const {
  const std::array<float, 256>& lin = LinearTable();
  const float y = (lin[rgba[0]] * 0.2126f + lin[rgba[1]] * 0.7152f + lin[rgba[2]] * 0.0722f) / 255.0f;
  const float x = 1.5f / (y + 0.5f);
  // x falls as the pixel gets lighter: it is 1 at y = 1 and reaches 1.13 at y of about 0.83, so
  // pixels between these are left alone.
  if (x >= 1.0f && x <= 1.13f) return;
  const float b = std::round(m_brightness * 255.0f);
  const float c = std::round(m_contrast * 255.0f);
  // A contrast of 100 % or more would divide by nothing or turn the ramp
  // over: kept just short of it.
  const float cc = std::min(c, 258.0f);
  // Contrast 0 gives a factor of exactly 1. Contrast 0.2 is 51 steps and gives about 1.49; -1
  // gives 0, which turns the channels into 128.
  const float f = 259.0f * (cc + 255.0f) / ((259.0f - cc) * 255.0f);
  for (int i = 0; i < 3; ++i) {
    // Brightness comes first and is clamped before the stretch, so swapping the two would change
    // the result. With both at 0.2, a channel of 100 becomes 151 and then 162.
    const float v = std::clamp(static_cast<float>(rgba[i]) + b, 0.0f, 255.0f);
    rgba[i] = static_cast<UInt8>(std::clamp(std::round(f * (v - 128.0f) + 128.0f), 0.0f, 255.0f));
  }
}

std::string LuminanceMapping::Describe() const {
  char text[96];
  std::snprintf(text, sizeof text, "_xlum/%f/%f", static_cast<double>(m_brightness), static_cast<double>(m_contrast));
  return text;
}

void BiLevelMapping::Apply(UInt8 rgba[4]) const {
  // The comparison is strict: at a threshold of 0.5, grey 128 turns white and grey 127 black, and
  // pure red, at exactly 0.5, turns black too.
  const UInt8 v = Lightness(rgba) > static_cast<double>(m_threshold) ? 0xFF : 0;
  rgba[0] = rgba[1] = rgba[2] = v;
}

std::string BiLevelMapping::Describe() const {
  char text[48];
  std::snprintf(text, sizeof text, "_xbil/%f", static_cast<double>(m_threshold));
  return text;
}

}  // namespace OOXML
}  // namespace kyv

#pragma once
// Pictures of an Office document by name: each picture is decoded, its
// colour effects applied and encoded again once per cache name, and the
// bytes are served to the flow output by that name.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Common/StringRef.h"
#include "Filters/iDataProvider.h"

namespace kyv {
namespace OOXML {

// A colour effect of a picture (grey scale, bi-level, duotone, ...).
class iColorMapping {
public:
  // One pixel as red, green, blue, alpha, changed in place.
  virtual void Apply(UInt8 rgba[4]) const = 0;
  // The effect and its parameters, for cache names.
  virtual std::string Describe() const = 0;
  // Only a change to a partly transparent colour can make pixels transparent.
  virtual bool CanMakeTransparent() const = 0;
  virtual ~iColorMapping() = default;
};

class NamedBufferStorage : public Filters::iDataProvider {
public:
  // The buffer of a name; a new name gets an empty one. The reference stays
  // valid as long as the storage.
  std::vector<UInt8>& GetBuffer(StringRef name);
  // A stream over the named buffer (not copied), or null for an unknown name.
  std::unique_ptr<Filters::Filter> GetDataForPath(const char* name) override;

private:
  std::map<std::string, size_t> m_names;  // to 1-based positions in m_buffers
  std::vector<std::unique_ptr<std::vector<UInt8>>> m_buffers;
};

// The largest picture, in pixels, that is decoded for re-encoding. A library
// setting with a generous default.
struct PictureLimits {
  UInt64 max_pixels = UInt64(1) << 28;
  static PictureLimits Get();
  static void Set(const PictureLimits& limits);
};

// Stores the picture of a package part under the cache name, with the
// effects applied, unless it is stored already: JPEG for opaque photographs,
// PNG otherwise; a JPEG without effects keeps its own bytes. False when the
// picture cannot be converted (metafiles, unknown or unsupported formats,
// damaged data, pictures beyond the pixel cap); the entry then stays empty.
bool LoadPictureWithEffects(StringRef part_name, Filters::iDataProvider& parts, StringRef cache_name,
                            const iColorMapping* const* effects, UInt32 count, NamedBufferStorage& storage);

// The same conversion of a picture's bytes, for callers that hold them
// already: the output is encoded as above.
bool ConvertPictureWithEffects(const UInt8* data, size_t size, const iColorMapping* const* effects, UInt32 count,
                               std::vector<UInt8>& out);

// A picture in shades of grey: each pixel becomes its luminance.
class GrayscaleMapping : public iColorMapping {
public:
  void Apply(UInt8 rgba[4]) const override;
  std::string Describe() const override { return "grayscl"; }
  bool CanMakeTransparent() const override { return false; }
};

// A picture in two colours: each pixel's luminance maps it between the dark
// colour (black) and the light one (white). The colours are 0xAARRGGBB; the
// pixels keep their own alpha.
class DuotoneMapping : public iColorMapping {
public:
  DuotoneMapping(UInt32 dark_argb, UInt32 light_argb);
  void Apply(UInt8 rgba[4]) const override;
  std::string Describe() const override;
  bool CanMakeTransparent() const override { return false; }

private:
  UInt32 m_dark, m_light;
};

// Pixels within a distance under 10 of the from colour (red, green, blue)
// become the to colour, alpha included (clrChange).
class ChangeColorMapping : public iColorMapping {
public:
  ChangeColorMapping(UInt32 from_argb, UInt32 to_argb) : m_from(from_argb), m_to(to_argb) {}
  void Apply(UInt8 rgba[4]) const override;
  std::string Describe() const override;
  bool CanMakeTransparent() const override { return (m_to >> 24) != 0xFF; }

private:
  UInt32 m_from, m_to;
};

// Brightness and contrast (lum bright and contrast, fractions): very light
// pixels stay, the others are moved and stretched about the middle grey.
class LuminanceMapping : public iColorMapping {
public:
  LuminanceMapping(float brightness, float contrast) : m_brightness(brightness), m_contrast(contrast) {}
  void Apply(UInt8 rgba[4]) const override;
  std::string Describe() const override;
  bool CanMakeTransparent() const override { return false; }

private:
  float m_brightness, m_contrast;
};

// Black and white: pixels lighter than the threshold (a fraction of the
// HSL lightness) become white, the others black (biLevel).
class BiLevelMapping : public iColorMapping {
public:
  explicit BiLevelMapping(float threshold) : m_threshold(threshold) {}
  void Apply(UInt8 rgba[4]) const override;
  std::string Describe() const override;
  bool CanMakeTransparent() const override { return false; }

private:
  float m_threshold;
};

}  // namespace OOXML
}  // namespace kyv

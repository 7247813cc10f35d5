#pragma once
#include <vector>

#include "Common/Types.h"
#include "PDF/Function/Function.h"
#include "SDF/SharedResourceLink.h"

namespace kyv {
namespace SDF {
class Obj;
}
namespace PDF {
class ColorPoint;
namespace Color {
class ColorSpaceImpl;
}

// A colour space as callers hold it: a cheap value handle over the
// implementation that the document shares between all handles of one
// colour-space object. Copies join the implementation's list of handles
// under the document's resource lock; handles of the library-wide device
// spaces are detached and cost no lock.
class ColorSpace {
public:
  // Family codes, the values of GetType.
  enum Type {
    kDeviceGray = 0,
    kDeviceRGB = 1,
    kDeviceCMYK = 2,
    kCalGray = 3,
    kCalRGB = 4,
    kLab = 5,
    kICCBased = 6,
    kIndexed = 7,
    kPattern = 8,
    kSeparation = 9,
    kDeviceN = 10,
    kUnknownSpace = 11,
  };

  // A null handle.
  ColorSpace() = default;
  // The document's colour space for `cs` (a name, an array or an ICC stream),
  // made on first use; a null object gives a null handle. The device names
  // give the library-wide device spaces. Errors of construction pass through
  // and nothing is cached then.
  explicit ColorSpace(SDF::Obj* cs);
  // `cs` with the transfer functions `transfer` (one function, or an array
  // of 1 or 4) applied to every conversion result; shared under `key`.
  ColorSpace(SDF::Obj* cs, SDF::Obj* transfer, SDF::Obj* key);
  // Attaches to the document's implementation for impl's object (Attach of
  // the link): when the document already holds one, that one is shared and
  // `impl` stays the caller's.
  explicit ColorSpace(Color::ColorSpaceImpl* impl);
  ColorSpace(const ColorSpace& other) = default;
  ColorSpace& operator=(const ColorSpace& other);

  // A detached handle to an implementation that lives elsewhere (the
  // library-wide device spaces).
  static ColorSpace MakeDetached(Color::ColorSpaceImpl* impl);

  // Copies of the library-wide device spaces' handles.
  static ColorSpace CreateDeviceGray();
  static ColorSpace CreateDeviceRGB();
  static ColorSpace CreateDeviceCMYK();
  static ColorSpace CreatePattern();

  // Throw "NULL ColorSpace" on a null handle.
  Type GetType() const;
  int GetComponentNum() const;

  // Conversions and queries; each throws "NULL ColorSpace" on a null handle.
  void InitColor(ColorPoint& out) const;
  void InitComponentRanges(std::vector<double>& low, std::vector<double>& range) const;
  void Convert2Gray(const ColorPoint& in, ColorPoint& out) const;
  void Convert2RGB(const ColorPoint& in, ColorPoint& out) const;
  void Convert2CMYK(const ColorPoint& in, ColorPoint& out) const;
  // `in_count` bytes of GetComponentNum() bytes a pixel into 1, 3 or 4 bytes
  // a pixel.
  void Convert2Gray(const Byte* in, UInt64 in_count, Byte* out) const;
  void Convert2RGB(const Byte* in, UInt64 in_count, Byte* out) const;
  void Convert2CMYK(const Byte* in, UInt64 in_count, Byte* out) const;
  ColorSpace GetAlternateColorSpace() const;
  void SetAlternateColorSpace(const ColorSpace& cs);
  ColorSpace GetBaseColorSpace() const;
  void SetBaseColorSpace(const ColorSpace& cs);
  int GetHighVal() const;
  const Byte* GetLookupTable() const;
  void GetBaseColor(Byte index, ColorPoint& out) const;
  int GetBaseCompNum() const;
  Function GetTintFunction() const;
  bool IsAll() const;
  bool IsNone() const;
  const int* GetCmykChannelMap() const;
  const int* GetChannelCmykMap() const;
  bool IsNull() const noexcept { return GetImpl() == nullptr; }

  // Puts `cs` where `target` (or its base or alternate) is of `family`.
  static void ReplaceColorSpaceOfType(ColorSpace& target, const ColorSpace& cs, int family);

  // The colour-space object; null for a null handle.
  SDF::Obj* GetSDFObj() const;
  Color::ColorSpaceImpl* GetImpl() const noexcept;
  const SDF::SharedResourceLink& GetLink() const noexcept { return m_link; }

private:
  SDF::SharedResourceLink m_link;
};

}  // namespace PDF
}  // namespace kyv

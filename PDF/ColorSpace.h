#pragma once
#include "SDF/SharedResourceLink.h"

namespace kyv {
namespace SDF {
class Obj;
}
namespace PDF {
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

  // The colour-space object; null for a null handle.
  SDF::Obj* GetSDFObj() const;
  Color::ColorSpaceImpl* GetImpl() const noexcept;
  const SDF::SharedResourceLink& GetLink() const noexcept { return m_link; }

private:
  SDF::SharedResourceLink m_link;
};

}  // namespace PDF
}  // namespace kyv

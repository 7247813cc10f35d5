#pragma once
#include <vector>

#include "Common/Types.h"
#include "PDF/ColorSpace.h"
#include "PDF/Function/Function.h"
#include "SDF/SharedResource.h"

namespace kyv {
namespace PDF {
class ColorPoint;
namespace Color {

// Base of the colour-space implementations: one per colour-space object per
// document, shared by every ColorSpace handle of that object. It knows the
// object it was made from and that object's document (null for an object
// outside any document, such as the library-wide device spaces).
//
// Point conversions take colours in the space's own units and give gray, RGB
// or CMYK values 0 to 1; every one of them accepts the same point as input
// and output. Byte conversions take GetComponentNum() bytes a pixel (b
// standing for b/255, or an index for Indexed) and write 1, 3 or 4 bytes a
// pixel; they are the row paths of images and shadings and make no virtual
// call or allocation per pixel in the common families.
class ColorSpaceImpl : public SDF::SharedResource {
public:
  // `obj` must outlive the implementation.
  explicit ColorSpaceImpl(SDF::Obj* obj);
  ~ColorSpaceImpl() override;

  // The implementation of a colour-space object (a name, an array or an ICC
  // stream), owned by the caller. Spaces nest (bases, alternates, tint
  // transforms); a file may make them refer to themselves, so construction
  // stops at a bounded depth. Throws "Unknown color space." for a family it
  // does not know.
  static ColorSpaceImpl* Create(SDF::Obj* cs);

  SDF::Obj* GetSDFObj() const override { return m_obj; }
  SDF::SDFDoc* GetDoc() const override { return m_doc; }

  // The family code (ColorSpace::Type).
  virtual int GetType() const = 0;
  virtual int GetComponentNum() const = 0;
  virtual void InitColor(ColorPoint& out) const;
  // Per component: the lowest value and the width of its range.
  virtual void InitComponentRanges(std::vector<double>& low, std::vector<double>& range) const;

  virtual void Convert2Gray(const Byte* in, UInt64 in_count, Byte* out) const;
  virtual void Convert2Gray(const ColorPoint& in, ColorPoint& out) const;
  virtual void Convert2RGB(const Byte* in, UInt64 in_count, Byte* out) const;
  virtual void Convert2RGB(const ColorPoint& in, ColorPoint& out) const;
  virtual void Convert2CMYK(const Byte* in, UInt64 in_count, Byte* out) const;
  virtual void Convert2CMYK(const ColorPoint& in, ColorPoint& out) const;

  virtual ColorSpace GetAlternateColorSpace() const;
  virtual void SetAlternateColorSpace(const ColorSpace& cs);
  virtual ColorSpace GetBaseColorSpace() const;
  virtual void SetBaseColorSpace(const ColorSpace& cs);
  virtual int GetHighVal() const;
  virtual const Byte* GetLookupTable() const;
  virtual void GetBaseColor(Byte index, ColorPoint& out) const;
  virtual int GetBaseCompNum() const;
  virtual Function GetTintFunction() const;
  virtual bool IsAll() const;
  virtual bool IsNone() const;
  virtual const int* GetCmykChannelMap() const;
  virtual const int* GetChannelCmykMap() const;

protected:
  // The shared byte-to-gray step: each byte becomes a component (scaled by
  // `scale`), the point conversion to gray runs, and the result times 255
  // is truncated.
  void GenericBytesToGray(const Byte* in, UInt64 in_count, Byte* out, double scale) const;

  SDF::Obj* m_obj;
  SDF::SDFDoc* m_doc;
};

// The family of a colour-space object: a name, an array (by its first
// element), an ICC stream (a stream with N), or a dictionary (by its first
// name-valued entry). kUnknownSpace for a null object or an unknown name.
ColorSpace::Type ClassifyColorSpace(SDF::Obj* cs);

}  // namespace Color
}  // namespace PDF
}  // namespace kyv

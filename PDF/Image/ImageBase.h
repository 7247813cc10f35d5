#pragma once
// How an image consumer reads an image, whether it is an image XObject or an
// image element from a content stream (an XObject invocation or an inline
// image): one set of questions, answered from the image dictionary or from
// the inline image's parameters.
#include <memory>

#include "Common/Types.h"
#include "PDF/ColorSpace.h"

namespace kyv {
namespace Filters {
class Filter;
}
namespace SDF {
class Obj;
}
namespace PDF {

class Element;

class ImageBase {
public:
  virtual ~ImageBase() = default;

  // The decoded sample data as an owned filter.
  virtual std::unique_ptr<Filters::Filter> GetImageData() const = 0;
  // Bytes of the decoded samples, in 64 bits.
  virtual UInt64 GetImageDataSize() const = 0;
  virtual ColorSpace GetImageColorSpace() const = 0;
  virtual Int32 GetImageWidth() const = 0;
  virtual Int32 GetImageHeight() const = 0;
  virtual SDF::Obj* GetDecodeArray() const = 0;
  virtual Int32 GetBitsPerComponent() const = 0;
  virtual Int32 GetComponentNum() const = 0;
  virtual bool IsImageMask() const = 0;
  virtual bool IsImageInterpolate() const = 0;
  virtual SDF::Obj* GetMask() const = 0;
  virtual SDF::Obj* GetSoftMask() const = 0;
  // The image stream; null for an inline image.
  virtual SDF::Obj* GetSDFObj() const = 0;
  // 0 AbsoluteColorimetric, 1 RelativeColorimetric, 2 Saturation,
  // 3 Perceptual, other values for an unknown intent.
  virtual Int32 GetImageRenderingIntent() const = 0;
};

// The image interface of an e_image or e_inline_image element. Elements
// keep their own accessors (an inline image's data is its bytes), so they
// are reached through this view rather than by being an ImageBase. The view
// borrows the element: it answers for the element's current image only.
// Any other element type throws "Not an image element" on construction.
class ElementImage final : public ImageBase {
public:
  explicit ElementImage(const Element& element);

  // An inline image's data is a copy of its bytes; an XObject's is decoded
  // through its filters.
  std::unique_ptr<Filters::Filter> GetImageData() const override;
  UInt64 GetImageDataSize() const override;
  // An inline image's colour space with the content's defaults and the
  // abbreviated names resolved; a mask reads as DeviceGray.
  ColorSpace GetImageColorSpace() const override;
  Int32 GetImageWidth() const override;
  Int32 GetImageHeight() const override;
  SDF::Obj* GetDecodeArray() const override;
  Int32 GetBitsPerComponent() const override;
  Int32 GetComponentNum() const override;
  bool IsImageMask() const override;
  bool IsImageInterpolate() const override;
  // Inline images have neither Mask nor SMask.
  SDF::Obj* GetMask() const override;
  SDF::Obj* GetSoftMask() const override;
  SDF::Obj* GetSDFObj() const override;
  Int32 GetImageRenderingIntent() const override;

private:
  bool IsXObject() const;
  const Element& m_element;
};

}  // namespace PDF
}  // namespace kyv

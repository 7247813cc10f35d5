/*
 * Gives an image element on a page the same interface as an image stream, whether it is an XObject
 * or an inline image. For an XObject, the data, colour space and mask queries wrap its stream in a
 * temporary Image and forward to it. For an inline image, they use the element's own bytes and
 * colour space, and there is no stream or mask to return. Size, Decode and the remaining simple
 * properties are asked of the element in both cases.
 */
#include "PDF/Image/ImageBase.h"

#include "Common/Exception.h"
#include "Filters/Filter.h"
#include "Filters/FilterWriter.h"
#include "Filters/MemoryFilter.h"
#include "PDF/Element.h"
#include "PDF/ElementBuilderImpl.h"
#include "PDF/Image/Image.h"
#include "PDF/ShadowElement.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"

namespace kyv {
namespace PDF {

namespace {

// The builder under a chain of views, or null.
const ElementBuilderImpl* BuilderOf(const Element* e) {
  // The depth limit ends the walk even if the views form a cycle; after 64 steps the result is
  // null, as if there were no builder.
  for (Int32 depth = 0; e && depth < 64; ++depth) {
    if (auto* builder = dynamic_cast<const ElementBuilderImpl*>(e)) return builder;
    auto* shadow = dynamic_cast<const ShadowElement*>(e);
    e = shadow ? shadow->GetSource() : nullptr;
  }
  return nullptr;
}

}  // namespace

ElementImage::ElementImage(const Element& element) : m_element(element) {
  // Checking the type here lets IsXObject treat whatever is not e_image as inline.
  const Int32 type = element.GetType();
  if (type != Element::e_image && type != Element::e_inline_image) {
    KYV_THROW("type == e_image || type == e_inline_image", "Not an image element");
  }
}

bool ElementImage::IsXObject() const { return m_element.GetType() == Element::e_image; }

std::unique_ptr<Filters::Filter> ElementImage::GetImageData() const {
  if (IsXObject()) return Image(m_element.GetXObject()).GetImageData();
  const UInt8* data = m_element.GetImageData();
  const Int32 size = m_element.GetImageDataSize();
  // An empty inline image still gets a buffer of one byte, but nothing is written to it.
  auto mem = std::make_unique<Filters::MemoryFilter>(static_cast<UInt32>(size > 0 ? size : 1), false);
  if (data && size > 0) {
    Filters::FilterWriter w(*mem);
    w.WriteBuffer(data, static_cast<UInt32>(size));
    // The writer is flushed before the filter is switched to input below, so buffered bytes reach
    // it before reading begins.
    w.Flush();
  }
  mem->SetAsInputFilter();
  return mem;
}

UInt64 ElementImage::GetImageDataSize() const {
  if (IsXObject()) return Image(m_element.GetXObject()).GetImageDataSize();
  const Int32 size = m_element.GetImageDataSize();
  // The element's size is signed; casting -1 directly would give the largest 64-bit value, so
  // sizes below 1 become 0.
  return size > 0 ? static_cast<UInt64>(size) : 0;
}

// The order sets the precedence: XObject, then inline mask, then the space held by the builder,
// then the element's colour space object. Gray is the last resort, so an inline image without a
// space does not throw here, unlike Image with more than 1 bit.
ColorSpace ElementImage::GetImageColorSpace() const {
  if (IsXObject()) return Image(m_element.GetXObject()).GetImageColorSpace();
  if (m_element.IsImageMask()) return ColorSpace::CreateDeviceGray();
  if (const ElementBuilderImpl* builder = BuilderOf(&m_element)) {
    return builder->GetImageColorSpace().m_space;
  }
  SDF::Obj* cs = m_element.GetImageColorSpaceObj();
  return cs ? ColorSpace(cs) : ColorSpace::CreateDeviceGray();
}

Int32 ElementImage::GetImageWidth() const { return m_element.GetImageWidth(); }
Int32 ElementImage::GetImageHeight() const { return m_element.GetImageHeight(); }
SDF::Obj* ElementImage::GetDecodeArray() const { return m_element.GetDecodeArray(); }
Int32 ElementImage::GetBitsPerComponent() const { return m_element.GetBitsPerComponent(); }
Int32 ElementImage::GetComponentNum() const { return m_element.GetComponentNum(); }
bool ElementImage::IsImageMask() const { return m_element.IsImageMask(); }
bool ElementImage::IsImageInterpolate() const { return m_element.IsImageInterpolate(); }

// Null for an inline image means no mask, so callers need not test the element type first.
SDF::Obj* ElementImage::GetMask() const {
  return IsXObject() ? Image(m_element.GetXObject()).GetMask() : nullptr;
}

SDF::Obj* ElementImage::GetSoftMask() const {
  return IsXObject() ? Image(m_element.GetXObject()).GetSoftMask() : nullptr;
}

// Callers must expect null for inline images, which have no stream object to hand out.
SDF::Obj* ElementImage::GetSDFObj() const { return IsXObject() ? m_element.GetXObject() : nullptr; }

Int32 ElementImage::GetImageRenderingIntent() const { return m_element.GetImageRenderingIntent(); }

}  // namespace PDF
}  // namespace kyv

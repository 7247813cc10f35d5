#include "PDF/ColorSpace.h"

#include "Common/Exception.h"
#include "PDF/Color/ColorSpaceImpl.h"
#include "PDF/Color/DeviceColorSpaces.h"

namespace kyv {
namespace PDF {

ColorSpace::ColorSpace(Color::ColorSpaceImpl* impl) { m_link.Attach(impl); }

ColorSpace& ColorSpace::operator=(const ColorSpace& other) {
  m_link.AssignHandle(other.m_link);
  return *this;
}

ColorSpace ColorSpace::MakeDetached(Color::ColorSpaceImpl* impl) {
  ColorSpace cs;
  cs.m_link.AttachDetached(impl);
  return cs;
}

ColorSpace ColorSpace::CreateDeviceGray() { return Color::GetDeviceColorSpaces()->GetDeviceGray(); }
ColorSpace ColorSpace::CreateDeviceRGB() { return Color::GetDeviceColorSpaces()->GetDeviceRGB(); }
ColorSpace ColorSpace::CreateDeviceCMYK() { return Color::GetDeviceColorSpaces()->GetDeviceCMYK(); }
ColorSpace ColorSpace::CreatePattern() { return Color::GetDeviceColorSpaces()->GetPattern(); }

Color::ColorSpaceImpl* ColorSpace::GetImpl() const noexcept {
  // Only colour-space implementations are ever linked into a colour-space
  // handle.
  return static_cast<Color::ColorSpaceImpl*>(m_link.GetResource());
}

ColorSpace::Type ColorSpace::GetType() const {
  Color::ColorSpaceImpl* impl = GetImpl();
  if (!impl) {
    throw Common::Exception("mp_impl", __LINE__, __FILE__, "kyv::PDF::ColorSpace::GetType",
                            "NULL ColorSpace");
  }
  return static_cast<Type>(impl->GetType());
}

int ColorSpace::GetComponentNum() const {
  Color::ColorSpaceImpl* impl = GetImpl();
  if (!impl) {
    throw Common::Exception("mp_impl", __LINE__, __FILE__, "kyv::PDF::ColorSpace::GetComponentNum",
                            "NULL ColorSpace");
  }
  return impl->GetComponentNum();
}

SDF::Obj* ColorSpace::GetSDFObj() const {
  Color::ColorSpaceImpl* impl = GetImpl();
  return impl ? impl->GetSDFObj() : nullptr;
}

}  // namespace PDF
}  // namespace kyv

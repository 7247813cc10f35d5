#pragma once
#include <memory>

#include "PDF/ColorSpace.h"
#include "SDF/Name.h"

namespace kyv {
namespace PDF {
namespace Color {

class ColorSpaceImpl;

// The library-wide colour spaces that need no PDF object of a document:
// DeviceGray, DeviceRGB, DeviceCMYK and Pattern (without base space). Each
// group holds its name, the implementation made from that name (so it
// belongs to no document) and a detached handle to it; copies of the handles
// are detached too, so the implementations live exactly as long as the record.
class DeviceColorSpaces {
public:
  // Makes the implementation of a family (ColorSpace::Type) over `name`;
  // lets tests watch the implementations' lives.
  using ImplFactory = ColorSpaceImpl* (*)(SDF::Obj* name, int family);

  // With no factory, the library's own device spaces.
  explicit DeviceColorSpaces(ImplFactory factory = nullptr);
  DeviceColorSpaces(const DeviceColorSpaces&) = delete;
  DeviceColorSpaces& operator=(const DeviceColorSpaces&) = delete;
  // Group by group from Pattern back to DeviceGray: the handle, then the
  // implementation, then the name.
  ~DeviceColorSpaces();

  const ColorSpace& GetDeviceGray() const noexcept { return *m_gray_cs; }
  const ColorSpace& GetDeviceRGB() const noexcept { return *m_rgb_cs; }
  const ColorSpace& GetDeviceCMYK() const noexcept { return *m_cmyk_cs; }
  const ColorSpace& GetPattern() const noexcept { return *m_pattern_cs; }

private:
  SDF::Name m_gray_name;
  std::unique_ptr<ColorSpaceImpl> m_gray;
  std::unique_ptr<ColorSpace> m_gray_cs;
  SDF::Name m_rgb_name;
  std::unique_ptr<ColorSpaceImpl> m_rgb;
  std::unique_ptr<ColorSpace> m_rgb_cs;
  SDF::Name m_cmyk_name;
  std::unique_ptr<ColorSpaceImpl> m_cmyk;
  std::unique_ptr<ColorSpace> m_cmyk_cs;
  SDF::Name m_pattern_name;
  std::unique_ptr<ColorSpaceImpl> m_pattern;
  std::unique_ptr<ColorSpace> m_pattern_cs;
};

// The process's record, created on first use (thread-safe); null never.
DeviceColorSpaces* GetDeviceColorSpaces();
// Deletes the record at library termination; the next GetDeviceColorSpaces
// makes a new one. Handles taken from the old record must not be used after.
void DestroyDeviceColorSpaces();

}  // namespace Color
}  // namespace PDF
}  // namespace kyv

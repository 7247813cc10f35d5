#pragma once
#include "Common/Types.h"

namespace kyv {
namespace CMS {

// An ICC profile opened by a colour-management back end.
class ColorProfile {
public:
  // Device classes (GetDeviceClass).
  enum DeviceClass {
    kInput = 0,
    kDisplay = 1,
    kOutput = 2,
    kColorSpaceConversion = 3,
    kDeviceLink = 4,
    kAbstract = 5,
    kNamedColor = 6,
    kOtherClass = 7,
  };
  // Data colour spaces (GetColorSpace).
  enum Space { kGray = 0, kRGB = 1, kCMYK = 2, kLab = 3, kOtherSpace = 4 };

  ColorProfile() = default;
  ColorProfile(const ColorProfile&) = delete;
  ColorProfile& operator=(const ColorProfile&) = delete;
  virtual ~ColorProfile() = default;

  virtual bool IsValid() const = 0;
  // Channels of the data colour space.
  virtual int GetNumComps() const = 0;
  virtual void GetVersion(Byte& major, Byte& minor) const = 0;
  virtual int GetDeviceClass() const = 0;
  virtual int GetColorSpace() const = 0;
};

// A transform between two profiles. Both forms may run on several threads at
// once.
class ColorTransform {
public:
  ColorTransform() = default;
  ColorTransform(const ColorTransform&) = delete;
  ColorTransform& operator=(const ColorTransform&) = delete;
  virtual ~ColorTransform() = default;

  // One colour of values 0 to 1 to one colour of values 0 to 1.
  virtual void TransformPoint(const double* in, double* out) const = 0;
  // length / (input channels) pixels of one byte a channel.
  virtual void TransformBytes(const Byte* src, UInt64 length, Byte* dst) const = 0;

  virtual int GetInputComps() const = 0;
  virtual int GetOutputComps() const = 0;
};

}  // namespace CMS
}  // namespace kyv

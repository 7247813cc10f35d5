#pragma once
#include <string>
#include <vector>

#include "Common/ColorPoint.h"
#include "PDF/Color/ColorSpaceImpl.h"
#include "PDF/Function/Function.h"

namespace kyv {
namespace PDF {
namespace Color {

// What the attributes tell of one colorant of a DeviceN space.
struct ColorantInfo {
  // The colorant's own Separation space from Colorants; null for a process
  // colorant.
  ColorSpace separation;
  double solidity = 0;
  // The colorant at full tint.
  ColorPoint cmyk;
  // The channel of the space that carries this colorant.
  int channel = 0;
};

// DeviceN: up to 32 colorant tints, through the tint transform into the
// alternate space, or mixed from the colorants' own colours when the
// attributes describe every colorant.
class DeviceN : public ColorSpaceImpl {
public:
  static constexpr int kMaxComponents = 32;

  // [/DeviceN names alternate tintTransform attributes?].
  explicit DeviceN(SDF::Obj* cs);
  ~DeviceN() override;

  int GetType() const override;
  int GetComponentNum() const override { return m_component_num; }
  void InitColor(ColorPoint& out) const override;
  void Convert2Gray(const Byte* in, UInt64 in_count, Byte* out) const override;
  void Convert2Gray(const ColorPoint& in, ColorPoint& out) const override;
  void Convert2RGB(const Byte* in, UInt64 in_count, Byte* out) const override;
  void Convert2RGB(const ColorPoint& in, ColorPoint& out) const override;
  void Convert2CMYK(const Byte* in, UInt64 in_count, Byte* out) const override;
  void Convert2CMYK(const ColorPoint& in, ColorPoint& out) const override;
  ColorSpace GetAlternateColorSpace() const override { return m_alternate; }
  void SetAlternateColorSpace(const ColorSpace& cs) override;
  bool IsNone() const override { return m_is_none; }
  const int* GetCmykChannelMap() const override;
  const int* GetChannelCmykMap() const override;

  const std::vector<ColorantInfo>& GetColorants() const noexcept { return m_colorants; }
  const std::vector<std::string>& GetNames() const noexcept { return m_names; }

private:
  void ReadAttributes(SDF::Obj* attributes);
  void Convert(int target, const ColorPoint& in, ColorPoint& out) const;
  void ConvertRow(const Byte* in, UInt64 in_count, Byte* out, int target) const;

  Function m_tint;
  ColorSpace m_alternate;
  int m_component_num = 0;
  bool m_is_none = false;
  std::vector<std::string> m_names;
  int m_process[4] = {0, 0, 0, 0};
  int m_process_count = 0;
  std::vector<int> m_channel_map;
  std::vector<ColorantInfo> m_colorants;
};

}  // namespace Color
}  // namespace PDF
}  // namespace kyv

#pragma once
#include <mutex>
#include <string>

#include "PDF/Color/ColorSpaceImpl.h"
#include "PDF/Color/RowConversion.h"
#include "PDF/Function/Function.h"

namespace kyv {
namespace PDF {
namespace Color {

// Separation: one colorant tint, through the tint transform into the
// alternate space. "All" paints every colorant: its colours are the tint
// itself.
class Separation : public ColorSpaceImpl {
public:
  // [/Separation name alternate tintTransform].
  explicit Separation(SDF::Obj* cs);
  ~Separation() override;

  int GetType() const override;
  int GetComponentNum() const override { return 1; }
  void InitColor(ColorPoint& out) const override;
  void Convert2Gray(const Byte* in, UInt64 in_count, Byte* out) const override;
  void Convert2Gray(const ColorPoint& in, ColorPoint& out) const override;
  void Convert2RGB(const Byte* in, UInt64 in_count, Byte* out) const override;
  void Convert2RGB(const ColorPoint& in, ColorPoint& out) const override;
  void Convert2CMYK(const Byte* in, UInt64 in_count, Byte* out) const override;
  void Convert2CMYK(const ColorPoint& in, ColorPoint& out) const override;
  ColorSpace GetAlternateColorSpace() const override { return m_alternate; }
  void SetAlternateColorSpace(const ColorSpace& cs) override;
  Function GetTintFunction() const override { return m_tint; }
  bool IsAll() const override { return m_is_all; }
  bool IsNone() const override { return m_is_none; }
  const int* GetCmykChannelMap() const override;
  const int* GetChannelCmykMap() const override;

  const std::string& GetColorantName() const noexcept { return m_name; }

private:
  void Convert(int target, const ColorPoint& in, ColorPoint& out) const;
  void ConvertRow(const Byte* in, UInt64 in_count, Byte* out, int target) const;
  void ComputeProcessMaps() const;

  Function m_tint;
  ColorSpace m_alternate;
  bool m_is_all = false;
  bool m_is_none = false;
  std::string m_name;
  mutable std::mutex m_mutex;
  mutable int m_process[4] = {0, 0, 0, 0};
  mutable int m_process_count = 255;
  mutable int m_process_index = -1;
  ByteTables m_tables;
};

// A space needs a tint transform and an alternate space.
void CheckTintTransform(const Function& tint, int inputs, const ColorSpace& alternate);
// The tint transform of `count` tints into `result`, sized for both the
// function's outputs and the alternate's components.
void EvalTint(const Function& tint, const ColorSpace& alternate, const double* tints, int count,
              ColorPoint& result);

}  // namespace Color
}  // namespace PDF
}  // namespace kyv

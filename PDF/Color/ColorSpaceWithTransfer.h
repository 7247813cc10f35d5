/*
 * Decorates another colour space: questions about its structure go straight to the wrapped space,
 * while the six conversions add a table lookup to the wrapped result.
 */
#pragma once
#include <memory>
#include <vector>

#include "PDF/Color/ColorSpaceImpl.h"
#include "PDF/Function/Function.h"

namespace kyv {
namespace PDF {
namespace Color {

// A colour space whose conversion results pass through the transfer
// functions of a graphics state: one function for every channel, or four
// for red, green, blue and gray (cyan, magenta, yellow and black through
// their complements).
class ColorSpaceWithTransfer : public ColorSpaceImpl {
public:
  // Takes `wrapped` over (also when construction fails).
  ColorSpaceWithTransfer(SDF::Obj* key, ColorSpaceImpl* wrapped, SDF::Obj* transfer);
  ~ColorSpaceWithTransfer() override;

  // Callers see the family and component count of the wrapped space, so the type alone does not
  // reveal that transfer functions apply.
  int GetType() const override { return m_wrapped->GetType(); }
  int GetComponentNum() const override { return m_wrapped->GetComponentNum(); }
  void InitColor(ColorPoint& out) const override { m_wrapped->InitColor(out); }
  void InitComponentRanges(std::vector<double>& low, std::vector<double>& range) const override {
    m_wrapped->InitComponentRanges(low, range);
  }
  void Convert2Gray(const Byte* in, UInt64 in_count, Byte* out) const override;
  void Convert2Gray(const ColorPoint& in, ColorPoint& out) const override;
  void Convert2RGB(const Byte* in, UInt64 in_count, Byte* out) const override;
  void Convert2RGB(const ColorPoint& in, ColorPoint& out) const override;
  void Convert2CMYK(const Byte* in, UInt64 in_count, Byte* out) const override;
  void Convert2CMYK(const ColorPoint& in, ColorPoint& out) const override;
  ColorSpace GetAlternateColorSpace() const override { return m_wrapped->GetAlternateColorSpace(); }
  // The setters change the wrapped space itself. The tables need no rebuilding, because they
  // depend on the transfer functions alone.
  void SetAlternateColorSpace(const ColorSpace& cs) override { m_wrapped->SetAlternateColorSpace(cs); }
  ColorSpace GetBaseColorSpace() const override { return m_wrapped->GetBaseColorSpace(); }
  void SetBaseColorSpace(const ColorSpace& cs) override { m_wrapped->SetBaseColorSpace(cs); }
  int GetHighVal() const override { return m_wrapped->GetHighVal(); }
  // Table bytes and base colours are handed out as the wrapped space holds them, before any
  // transfer function.
  const Byte* GetLookupTable() const override { return m_wrapped->GetLookupTable(); }
  void GetBaseColor(Byte index, ColorPoint& out) const override { m_wrapped->GetBaseColor(index, out); }
  int GetBaseCompNum() const override { return m_wrapped->GetBaseCompNum(); }
  Function GetTintFunction() const override { return m_wrapped->GetTintFunction(); }
  bool IsAll() const override { return m_wrapped->IsAll(); }
  bool IsNone() const override { return m_wrapped->IsNone(); }
  const int* GetCmykChannelMap() const override { return m_wrapped->GetCmykChannelMap(); }
  const int* GetChannelCmykMap() const override { return m_wrapped->GetChannelCmykMap(); }

private:
  // These three rewrite a buffer of 1, 3 or 4 bytes a pixel in place; the count is in pixels, not
  // bytes.
  void ApplyGray(Byte* bytes, UInt64 pixels) const;
  void ApplyRGB(Byte* bytes, UInt64 pixels) const;
  void ApplyCMYK(Byte* bytes, UInt64 pixels) const;

  std::unique_ptr<ColorSpaceImpl> m_wrapped;
  // Holds one or four functions once construction succeeds; the size decides which table a channel
  // uses.
  std::vector<Function> m_transfer_funcs;
  // Indexed by function, then by input byte. Rows beyond the number of functions are never filled.
  // The conversions only read the table.
  Byte m_tables[4][256];
};

}  // namespace Color
}  // namespace PDF
}  // namespace kyv

/*
 * Keeps what an Indexed colour space needs to turn one-byte indices into colours: the base space,
 * its component ranges, the palette bytes and cached conversion tables. Construction only stores
 * the object, so Init has to run before the palette, the base space or the conversions mean
 * anything.
 */
#pragma once
#include <vector>

#include "PDF/Color/ColorSpaceImpl.h"
#include "PDF/Color/RowConversion.h"

namespace kyv {
namespace PDF {
namespace Color {

// Indexed: each colour is an index into a table of base-space colours.
class Indexed : public ColorSpaceImpl {
public:
  explicit Indexed(SDF::Obj* cs) : ColorSpaceImpl(cs) {}
  // Reads [/Indexed base hival lookup].
  void Init(SDF::Obj* cs);

  int GetType() const override;
  int GetComponentNum() const override { return 1; }
  void InitColor(ColorPoint& out) const override;
  void InitComponentRanges(std::vector<double>& low, std::vector<double>& range) const override;
  void Convert2Gray(const Byte* in, UInt64 in_count, Byte* out) const override;
  void Convert2Gray(const ColorPoint& in, ColorPoint& out) const override;
  void Convert2RGB(const Byte* in, UInt64 in_count, Byte* out) const override;
  void Convert2RGB(const ColorPoint& in, ColorPoint& out) const override;
  void Convert2CMYK(const Byte* in, UInt64 in_count, Byte* out) const override;
  void Convert2CMYK(const ColorPoint& in, ColorPoint& out) const override;
  ColorSpace GetBaseColorSpace() const override { return m_base; }
  void SetBaseColorSpace(const ColorSpace& cs) override;
  int GetHighVal() const override { return m_highval; }
  // Points into m_lookup, so the pointer lasts only as long as the space and its unchanged vector;
  // before Init the vector is empty.
  const Byte* GetLookupTable() const override { return m_lookup.data(); }
  void GetBaseColor(Byte index, ColorPoint& out) const override;
  int GetBaseCompNum() const override { return m_base_comps; }

private:
  void BaseColorOf(double index, ColorPoint& out) const;
  void ConvertRow(const Byte* in, UInt64 in_count, Byte* out, int target) const;

  int m_highval = 0;
  ColorSpace m_base;
  std::vector<double> m_base_low;
  std::vector<double> m_base_range;
  int m_base_comps = 0;
  std::vector<Byte> m_lookup;
  // Get checks only the target and the colour-management epoch, so a change of base space or
  // palette goes unnoticed until Clear is called.
  ByteTables m_tables;
};

}  // namespace Color
}  // namespace PDF
}  // namespace kyv

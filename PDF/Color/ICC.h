#pragma once
#include <mutex>

#include "CMS/CMSBase.h"
#include "PDF/Color/ColorSpaceImpl.h"

namespace kyv {
namespace PDF {
namespace Color {

// ICCBased: colours convert through the embedded profile when the back end
// can use it, and through the alternate space otherwise.
class ICC : public ColorSpaceImpl {
public:
  // `cs` is [/ICCBased stream] or the stream itself.
  explicit ICC(SDF::Obj* cs);
  ~ICC() override;

  int GetType() const override;
  int GetComponentNum() const override { return m_comp_num; }
  void InitColor(ColorPoint& out) const override;
  void InitComponentRanges(std::vector<double>& low, std::vector<double>& range) const override;
  void Convert2Gray(const Byte* in, UInt64 in_count, Byte* out) const override;
  void Convert2Gray(const ColorPoint& in, ColorPoint& out) const override;
  void Convert2RGB(const Byte* in, UInt64 in_count, Byte* out) const override;
  void Convert2RGB(const ColorPoint& in, ColorPoint& out) const override;
  void Convert2CMYK(const Byte* in, UInt64 in_count, Byte* out) const override;
  void Convert2CMYK(const ColorPoint& in, ColorPoint& out) const override;
  ColorSpace GetAlternateColorSpace() const override;
  void SetAlternateColorSpace(const ColorSpace& cs) override;

  // The embedded profile, loaded on first use; null when colour management
  // is off or the profile is unusable.
  CMS::ProfilePtr GetProfile() const;

  // N from the profile header of `stream`; throws "ICCBased color profile
  // is malformed" when it gives none.
  static int NumCompsFromProfileHeader(SDF::Obj* stream);

  CMS::TransformPtr GetGrayTransform() const { return GetTransform(0); }
  CMS::TransformPtr GetRGBTransform() const { return GetTransform(1); }
  CMS::TransformPtr GetCMYKTransform() const { return GetTransform(2); }

private:
  void SetAltCSFromCompNum();
  CMS::TransformPtr GetTransform(int target) const;
  CMS::ProfilePtr LoadProfile(CMS::CMSBase* cms) const;
  bool TransformPoint(int target, const ColorPoint& in, ColorPoint& out) const;

  SDF::Obj* m_stream = nullptr;
  int m_comp_num = 0;
  ColorSpace m_alternate;
  double m_min[4] = {0, 0, 0, 0};
  double m_max[4] = {1, 1, 1, 1};
  mutable std::mutex m_mutex;
  mutable UInt64 m_epoch = 0;
  mutable bool m_lab_input = false;
  mutable CMS::ProfilePtr m_profile;
  mutable CMS::TransformPtr m_transforms[3];
  mutable bool m_tried[3] = {false, false, false};
};

}  // namespace Color
}  // namespace PDF
}  // namespace kyv

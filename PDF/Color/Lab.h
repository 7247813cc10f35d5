/*
 * Declares the Lab space, whose const conversions fill a cache of back-end transforms as they go,
 * which is why the cache fields are mutable and guarded by a mutex.
 */
#pragma once
#include <memory>
#include <mutex>

#include "CMS/CMSBase.h"
#include "PDF/Color/CalGray.h"

namespace kyv {
namespace PDF {
namespace Color {

// Lab: L 0..100, a and b within Range. Converts through the back end's Lab
// profile when there is one, else through XYZ with the formulas.
class Lab : public ColorSpaceImpl {
public:
  explicit Lab(SDF::Obj* cs);
  ~Lab() override;

  int GetType() const override;
  int GetComponentNum() const override { return 3; }
  void InitColor(ColorPoint& out) const override;
  void InitComponentRanges(std::vector<double>& low, std::vector<double>& range) const override;
  void Convert2Gray(const ColorPoint& in, ColorPoint& out) const override;
  void Convert2RGB(const Byte* in, UInt64 in_count, Byte* out) const override;
  void Convert2RGB(const ColorPoint& in, ColorPoint& out) const override;
  void Convert2CMYK(const Byte* in, UInt64 in_count, Byte* out) const override;
  void Convert2CMYK(const ColorPoint& in, ColorPoint& out) const override;

private:
  CMS::TransformPtr GetTransform(int target) const;
  // False means no transform was available and nothing was written.
  bool TransformPoint(int target, const ColorPoint& in, ColorPoint& out) const;
  void FormulaRGB(const ColorPoint& in, double* rgb) const;
  void ToRGB(const ColorPoint& in, ColorPoint& out) const;
  void ToCMYK(const ColorPoint& in, ColorPoint& out) const;
  void ConvertRow(const Byte* in, UInt64 in_count, Byte* out, int target) const;

  WhitePoint m_white;
  // These stand when the dictionary gives no usable Range.
  double m_amin = -100, m_amax = 100, m_bmin = -100, m_bmax = 100;
  // Guards the epoch, profile, transforms and tried flags below. It is released before a transform
  // is used, so conversions do not wait for each other.
  mutable std::mutex m_mutex;
  mutable UInt64 m_epoch = 0;
  mutable CMS::ProfilePtr m_profile;
  // Indexed by Target: 0 gray, 1 RGB, 2 CMYK.
  mutable CMS::TransformPtr m_transforms[3];
  // Tells a target not yet tried from one that failed, as both have a null transform.
  mutable bool m_tried[3] = {false, false, false};
};

}  // namespace Color
}  // namespace PDF
}  // namespace kyv

#pragma once
#include "SDF/Name.h"
#include "SDF/ObjBlockCache.h"
#include "SDF/Obj.h"

namespace kyv {
namespace SDF {

// A PDF number; integers and reals alike are held as a double.
class Number : public Obj {
public:
  explicit Number(double value) noexcept : m_value(value) {}
  KYV_SDF_CACHED_BLOCKS

  int GetType() const override { return kNumber; }
  void Accept(ObjVisitor& visitor) override;
  // Always a plain Number, also for a number that keeps its source text.
  Obj* Clone() const override;
  void Write(Filters::FilterWriter& out, const WriteOptions* options = nullptr) const override;

  bool IsNumber() const override { return true; }
  double GetNumber() const override { return m_value; }
  // Marks the owner changed when the value differs; a NaN never equals, so
  // setting NaN always marks.
  void SetNumber(double value) override;
  void SetNumberNoSetDirty(double value) override { m_value = value; }

private:
  double m_value;
};

}  // namespace SDF
}  // namespace kyv

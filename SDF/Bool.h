#pragma once
#include "SDF/Name.h"
#include "SDF/Obj.h"

namespace kyv {
namespace SDF {

class Bool : public Obj {
public:
  explicit Bool(bool value) noexcept : m_value(value) {}

  int GetType() const override { return kBool; }
  void Accept(ObjVisitor& visitor) override;
  Obj* Clone() const override;
  void Write(Filters::FilterWriter& out, const WriteOptions* options = nullptr) const override;

  bool IsBool() const override { return true; }
  bool GetBool() const override { return m_value; }
  // Marks the owner changed only when the value changes.
  void SetBool(bool value) override;

private:
  bool m_value;
};

}  // namespace SDF
}  // namespace kyv

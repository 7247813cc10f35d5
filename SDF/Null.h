#pragma once
#include "SDF/Name.h"
#include "SDF/Obj.h"

namespace kyv {
namespace SDF {

// The PDF null. Each document owns one shared Null (`shared` set) that it
// hands out for every null it parses or stores; containers never delete it.
class Null : public Obj {
public:
  explicit Null(bool shared = false) noexcept : m_shared(shared) {}

  int GetType() const override { return kNull; }
  void Accept(ObjVisitor& visitor) override;
  // Always an ordinary Null, also for the shared one.
  Obj* Clone() const override;
  void Write(Filters::FilterWriter& out, const WriteOptions* options = nullptr) const override;
  bool IsNull() const override { return true; }
  bool IsDummy() const override { return m_shared; }

private:
  bool m_shared;
};

}  // namespace SDF
}  // namespace kyv

#pragma once
#include <vector>

#include "SDF/Container.h"

namespace kyv {
class WorkerVar;
namespace SDF {

struct WorkerVarContext;

// A PDF array. It owns its direct elements; indirect elements belong to
// their document. Indices are compared as unsigned 32-bit values, so a
// negative index is out of range.
class Array : public Container {
public:
  Array() = default;
  // Room for `capacity` elements; above 1,073,741,823 fails before allocating.
  explicit Array(UInt32 capacity);
  // The array of a WorkerVar array form (SDF/ObjForms.h).
  Array(const WorkerVar& form, const WorkerVarContext* context);
  ~Array() override;

  // Releases every element and leaves the array empty; not marked changed.
  void ClearElements() noexcept;
  const std::vector<Obj*>& GetElements() const noexcept { return m_elements; }

  int GetType() const override { return kArray; }
  void Accept(ObjVisitor& visitor) override;
  Obj* Clone() const override;
  void Write(Filters::FilterWriter& out, const WriteOptions* options = nullptr) const override;

  bool IsArray() const override { return true; }
  int Size() const override { return static_cast<int>(m_elements.size()); }
  Obj* GetAt(int index) const override;
  // Inserts before `position`, or appends when it is not below Size.
  Obj* Insert(int position, Obj* obj) override;
  Obj* PushBack(Obj* obj) override;
  // A number for each value at the end, as PushBackNumber gives them one at
  // a time, the array marked changed once rather than once a number.
  void PushBackNumbers(const double* values, size_t count);
  virtual Obj* PushFront(Obj* obj);
  // Does nothing when `position` is not below Size.
  void EraseAt(int position) override;
  void Replace(int index, Obj* obj) override;
  using Obj::Replace;
  int GetObjIndex(const Obj* element) const override;

private:
  std::vector<Obj*> m_elements;
};

}  // namespace SDF
}  // namespace kyv

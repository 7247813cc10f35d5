#pragma once
#include "SDF/SharedResourceLink.h"

namespace kyv {
namespace SDF {
class Obj;
}
namespace PDF {

class FunctionImpl;

// A function as callers hold it: a value handle over the implementation the
// document shares between all handles of one function object.
class Function {
public:
  // A null handle.
  Function() = default;
  // The document's function for `obj`, made on first use; a null object
  // gives a null handle. Construction errors pass through.
  explicit Function(SDF::Obj* obj);
  // Attaches a new implementation (shared through the document's cache).
  explicit Function(FunctionImpl* impl);
  Function(const Function& other) = default;
  Function& operator=(const Function& other);

  bool IsNull() const noexcept { return m_link.GetResource() == nullptr; }
  FunctionImpl* GetImpl() const noexcept;
  SDF::Obj* GetSDFObj() const;

  // These throw "NULL Function" on a null handle.
  int GetType() const;
  int GetInputCardinality() const;
  int GetOutputCardinality() const;
  void Eval(const double* in, double* out) const;

private:
  SDF::SharedResourceLink m_link;
};

}  // namespace PDF
}  // namespace kyv

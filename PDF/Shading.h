#pragma once
#include "SDF/SharedResourceLink.h"

namespace kyv {
namespace SDF {
class Obj;
}
namespace PDF {
namespace Shd {
class ShadingImpl;
}

// A shading as callers hold it: a value handle over the implementation the
// document shares between all handles of one shading object. Callers reach
// the geometry, colours and meshes through GetImpl() (see
// PDF/Shading/ShadingImpl.h for the evaluation interface).
class Shading {
public:
  // A null handle.
  Shading() = default;
  // The document's shading for `obj` (a dictionary or stream), made on first
  // use; a null object gives a null handle. Construction errors pass
  // through; an object the document already holds as another kind of
  // resource throws "Corrupt SH".
  explicit Shading(SDF::Obj* obj);
  Shading(const Shading& other) = default;
  Shading& operator=(const Shading& other);

  bool IsNull() const noexcept { return m_link.GetResource() == nullptr; }
  Shd::ShadingImpl* GetImpl() const noexcept;
  // The implementation; throws "NULL Shading" on a null handle.
  Shd::ShadingImpl& Get() const;
  SDF::Obj* GetSDFObj() const;
  // ShadingType - 1, or throws on a null handle.
  int GetType() const;

private:
  SDF::SharedResourceLink m_link;
};

}  // namespace PDF
}  // namespace kyv

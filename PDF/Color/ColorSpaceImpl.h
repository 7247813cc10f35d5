#pragma once
#include "SDF/SharedResource.h"

namespace kyv {
namespace PDF {
namespace Color {

// Base of the colour-space implementations: one per colour-space object per
// document, shared by every ColorSpace handle of that object. It knows the
// object it was made from and that object's document (null for an object
// outside any document, such as the library-wide device spaces).
//
// This holds what the handles and the library-wide device spaces need; the
// colour conversions are added by the families themselves.
class ColorSpaceImpl : public SDF::SharedResource {
public:
  // `obj` must outlive the implementation.
  explicit ColorSpaceImpl(SDF::Obj* obj);
  ~ColorSpaceImpl() override;

  SDF::Obj* GetSDFObj() const override { return m_obj; }
  SDF::SDFDoc* GetDoc() const override { return m_doc; }

  // The family code (ColorSpace::Type).
  virtual int GetType() const = 0;
  virtual int GetComponentNum() const = 0;

protected:
  SDF::Obj* m_obj;
  SDF::SDFDoc* m_doc;
};

}  // namespace Color
}  // namespace PDF
}  // namespace kyv

#pragma once
// The builder handed to code that creates content: a handle over an element
// builder, either its own or one the caller already has (a reader's current
// element, for instance). Each Create call finishes the element held before
// and makes the builder the new element, ready for a writer.
#include <memory>

#include "Common/Matrix2D.h"
#include "PDF/ElementBuilderImpl.h"

namespace kyv {
namespace SDF {
class Obj;
}
namespace PDF {

class ElementBuilder {
public:
  // A builder of its own, begun on the default graphics state.
  ElementBuilder();
  // Uses `existing`, which must be an element builder: anything else throws
  // "Cannot use existing Element".
  explicit ElementBuilder(Element* existing);
  ~ElementBuilder();
  ElementBuilder(const ElementBuilder&) = delete;
  ElementBuilder& operator=(const ElementBuilder&) = delete;

  // Starts over on a copy of `state` (the default state when null).
  void Reset(const GState* state = nullptr) { mp_builder->Begin(state); }
  ElementBuilderImpl& GetImpl() noexcept { return *mp_builder; }
  GState& GetGState() noexcept { return mp_builder->CurrentGState(); }

  Element& CreateGroupBegin();
  Element& CreateGroupEnd();
  // The image or form XObject in the current state.
  Element& CreateImage(SDF::Obj* xobject);
  // The image drawn through `matrix` (concatenated to the current state).
  Element& CreateImage(SDF::Obj* image, const Common::Matrix2D& matrix);
  Element& CreateForm(SDF::Obj* form, const Common::Matrix2D& matrix);
  // A path of the rectangle, filled and/or stroked (non-zero winding).
  Element& CreateRect(double x, double y, double w, double h, bool fill, bool stroke);

private:
  std::unique_ptr<ElementBuilderImpl> m_own;
  ElementBuilderImpl* mp_builder = nullptr;
};

}  // namespace PDF
}  // namespace kyv

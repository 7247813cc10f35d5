#pragma once
// The handle of a widget annotation: the visible part of a form field.
#include "PDF/Annot.h"
#include "PDF/Field.h"

namespace kyv {
namespace PDF {
namespace Annots {

class Widget : public Annot {
public:
  Widget() = default;
  explicit Widget(SDF::Obj* dict) : Annot(dict) {}
  explicit Widget(const Annot& annot) : Annot(annot.GetSDFObj()) {}

  // A field handle over the widget's own dictionary. Throws "Operation on
  // invalid object" for an invalid handle.
  Field GetField() const;
};

}  // namespace Annots
}  // namespace PDF
}  // namespace kyv

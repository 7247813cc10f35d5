#include "PDF/ElementBuilder.h"

#include "Common/Exception.h"
#include "SDF/Obj.h"

namespace kyv {
namespace PDF {

ElementBuilder::ElementBuilder() : m_own(std::make_unique<ElementBuilderImpl>()) {
  mp_builder = m_own.get();
  mp_builder->Begin(nullptr);
}

ElementBuilder::ElementBuilder(Element* existing)
    : mp_builder(dynamic_cast<ElementBuilderImpl*>(existing)) {
  if (!mp_builder) KYV_THROW("m_builder", "Cannot use existing Element");
}

ElementBuilder::~ElementBuilder() = default;

Element& ElementBuilder::CreateGroupBegin() {
  mp_builder->NullifyCurrentElement();
  mp_builder->q();
  return *mp_builder;
}

Element& ElementBuilder::CreateGroupEnd() {
  mp_builder->NullifyCurrentElement();
  mp_builder->Q();
  return *mp_builder;
}

Element& ElementBuilder::CreateImage(SDF::Obj* xobject) {
  mp_builder->NullifyCurrentElement();
  if (!xobject) KYV_THROW("xobject", "No XObject given");
  mp_builder->Do(xobject);
  return *mp_builder;
}

Element& ElementBuilder::CreateImage(SDF::Obj* image, const Common::Matrix2D& matrix) {
  mp_builder->NullifyCurrentElement();
  if (!image) KYV_THROW("image", "No image given");
  // A new element starts its own text run; nothing carries over.
  mp_builder->cm(matrix.a, matrix.b, matrix.c, matrix.d, matrix.h, matrix.v);
  mp_builder->Do(image);
  return *mp_builder;
}

Element& ElementBuilder::CreateForm(SDF::Obj* form, const Common::Matrix2D& matrix) {
  return CreateImage(form, matrix);
}

Element& ElementBuilder::CreateRect(double x, double y, double w, double h, bool fill,
                                    bool stroke) {
  mp_builder->NullifyCurrentElement();
  mp_builder->Rect(x, y, w, h);
  if (fill || stroke) {
    mp_builder->PaintPath(stroke, fill, true);
  } else {
    mp_builder->EndPath();
  }
  return *mp_builder;
}

}  // namespace PDF
}  // namespace kyv

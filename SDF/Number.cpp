#include "SDF/Number.h"

#include "Filters/FilterWriter.h"
#include "SDF/ObjVisitor.h"
#include "SDF/WriteOptions.h"

namespace kyv {
namespace SDF {

void Number::Accept(ObjVisitor& visitor) { visitor.VisitNumber(*this); }

Obj* Number::Clone() const { return new Number(m_value); }

void Number::Write(Filters::FilterWriter& out, const WriteOptions* options) const {
  if (options && options->m_keep_number_text) {
    StringRef text;
    if (options->m_number_strings.GetOriginalNumberString(this, text)) {
      out.WriteBuffer(text.Data(), text.size());
      return;
    }
  }
  out.WriteReal(m_value);
}

void Number::SetNumber(double value) {
  // A NaN compares unequal to everything, itself included, so it always marks.
  if (value == m_value) return;
  m_value = value;
  SetDirty(true, nullptr);
}

}  // namespace SDF
}  // namespace kyv

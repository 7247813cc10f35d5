/*
 * A boolean object that writes itself as a bare keyword and reports real changes.
 */
#include "SDF/Bool.h"

#include "Filters/FilterWriter.h"
#include "SDF/ObjVisitor.h"

namespace kyv {
namespace SDF {

void Bool::Accept(ObjVisitor& visitor) { visitor.VisitBool(*this); }

Obj* Bool::Clone() const { return new Bool(m_value); }

void Bool::Write(Filters::FilterWriter& out, const WriteOptions*) const {
  if (m_value) {
    out.WriteBuffer("true", 4);
  } else {
    out.WriteBuffer("false", 5);
  }
}

void Bool::SetBool(bool value) {
  if (value == m_value) return;
  // Marking comes before the store, so a throw here leaves the old value.
  SetDirty(true, nullptr);
  m_value = value;
}

}  // namespace SDF
}  // namespace kyv

/*
 * Gives Null its visiting, cloning and output; a clone has m_shared false, so its holder may
 * delete it.
 */
#include "SDF/Null.h"

#include "Filters/FilterWriter.h"
#include "SDF/ObjVisitor.h"

namespace kyv {
namespace SDF {

void Null::Accept(ObjVisitor& visitor) { visitor.VisitNull(*this); }

Obj* Null::Clone() const { return new Null(); }

void Null::Write(Filters::FilterWriter& out, const WriteOptions*) const {
  out.WriteBuffer("null", 4);
}

}  // namespace SDF
}  // namespace kyv

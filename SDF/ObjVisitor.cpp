/*
 * Supplies the defaults of the visitor: the entries for direct kinds end in VisitObj, which does
 * nothing, so a subclass overrides the kinds it needs or VisitObj for the rest.
 */
#include "SDF/ObjVisitor.h"

#include "SDF/Array.h"
#include "SDF/Bool.h"
#include "SDF/Dict.h"
#include "SDF/Indirect.h"
#include "SDF/Name.h"
#include "SDF/Null.h"
#include "SDF/Number.h"
#include "SDF/PackedDict.h"
#include "SDF/Str.h"
#include "SDF/Stream.h"

namespace kyv {
namespace SDF {

ObjVisitor::~ObjVisitor() = default;

void ObjVisitor::VisitObj(Obj&) {}
void ObjVisitor::VisitBool(Bool& obj) { VisitObj(obj); }
void ObjVisitor::VisitNumber(Number& obj) { VisitObj(obj); }
void ObjVisitor::VisitNull(Null& obj) { VisitObj(obj); }
void ObjVisitor::VisitStr(Str& obj) { VisitObj(obj); }
void ObjVisitor::VisitName(Name& obj) { VisitObj(obj); }
void ObjVisitor::VisitArray(Array& obj) { VisitObj(obj); }
void ObjVisitor::VisitDict(Dict& obj) { VisitObj(obj); }
void ObjVisitor::VisitStream(Stream& obj) { VisitObj(obj); }

void ObjVisitor::VisitPackedDict(PackedDict& obj) {
  // Expanded first, because VisitDict overrides expect an ordinary dictionary.
  obj.Expand();
  VisitDict(obj);
}

// Keeps no record of visited objects: a walker that descends into containers must stop at cycles
// itself.
void ObjVisitor::VisitIndirect(Indirect& obj) { obj.GetRefObj()->Accept(*this); }

}  // namespace SDF
}  // namespace kyv

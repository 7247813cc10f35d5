#pragma once
// Small queries on the logical structure of tagged documents: standard
// structure types, content-item kids and the page of a structure element.
#include "Common/Types.h"

namespace kyv {
namespace SDF {
class Obj;
}
namespace PDF {

// Whether `type` is one of the standard structure types (exact match).
bool IsStandardStructureType(const char* type);

// Whether kid `index` of the structure element is a content item: a
// marked-content identifier, or an MCR or OBJR dictionary.
bool IsContentItemKid(SDF::Obj* element, Int32 index);

// The element's Pg, else the nearest ancestor's through P; null when there
// is none. The walk up P is bounded, so a cyclic chain gives null.
SDF::Obj* GetStructPage(SDF::Obj* element);

}  // namespace PDF
}  // namespace kyv

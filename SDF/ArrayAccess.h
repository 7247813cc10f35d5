#pragma once
// Small reads over arrays: a cursor, a number with a default, and the order
// of objects by object number.
#include "Common/Types.h"

namespace kyv {
namespace SDF {

class Obj;

// A position in an array.
struct ArrayCursor {
  UInt32 index = 0;
  Obj* array = nullptr;
  // The element at the index, or null past the end.
  Obj* Current() const;
};

// Element `index` of `obj` as a number; `fallback` when obj is no array,
// the index is past its end or the element is null. An element that is no
// number throws the object model's wrong-type error.
double GetArrayNumber(const Obj* obj, UInt32 index, double fallback);

// Orders objects by object number.
bool ObjNumLess(const Obj* a, const Obj* b);

}  // namespace SDF
}  // namespace kyv

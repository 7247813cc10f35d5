#pragma once
#include <string>
#include <vector>

#include "Common/Types.h"

namespace kyv {
namespace SDF {

class Obj;

// One step from a container down to a child: a dictionary key (kind 5, the
// dictionary's type number; stream dictionaries too) or an array index
// (kind 6).
struct DirectPathStep {
  Int32 kind = 0;
  std::string key;
  Int32 index = 0;
};

// Appends the steps that lead from the value of the indirect object owning
// `obj` down to `obj`, through direct objects only. The path lets a caller
// find the object at the same place in another copy of the indirect object.
// When `obj` is that value the path is empty. Throws when `obj` cannot be
// reached that way.
void FindDirectPath(const Obj& obj, std::vector<DirectPathStep>& path);

}  // namespace SDF
}  // namespace kyv

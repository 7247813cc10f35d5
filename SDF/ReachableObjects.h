#pragma once
#include <unordered_set>

namespace kyv {
namespace SDF {

class Obj;

// Parses every object reachable from `root` once and releases the loaded
// indirect containers again, each as soon as its children are done, so that
// at most one branch of containers stays loaded. `visited` makes every
// object count once, also in cyclic graphs. The walk keeps its own stack, so
// a long chain of references cannot exhaust the call stack.
void TouchReachableObjects(Obj* root, std::unordered_set<const Obj*>& visited);

}  // namespace SDF
}  // namespace kyv

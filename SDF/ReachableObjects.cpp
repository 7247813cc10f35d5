#include "SDF/ReachableObjects.h"

#include <vector>

#include "SDF/Indirect.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"

namespace kyv {
namespace SDF {

namespace {

struct Frame {
  Obj* node;
  // The children still to walk, in order (taken when the node is entered).
  std::vector<Obj*> children;
  size_t next = 0;
};

// Enters `node`: answers false when there is nothing to walk below it. Only
// indirect objects (and the root) go into the visited set: a direct object is
// reached once through its only parent, and once its owner is unloaded its
// address may be reused by an object loaded later.
bool Enter(Obj* node, bool is_root, std::unordered_set<const Obj*>& visited, Frame& frame) {
  if ((is_root || (node && node->IsIndirect())) && !visited.insert(node).second) return false;
  if (!node || (node->IsIndirect() && node->IsFree())) return false;
  frame.node = node;
  frame.children.clear();
  frame.next = 0;
  // Testing the kind through a reference loads the referenced object.
  if (node->IsDict() || node->IsStream()) {
    for (auto it = node->DictBegin(); it != node->DictEnd(); ++it) {
      frame.children.push_back(it->second);
    }
    return true;
  }
  if (node->IsArray()) {
    const int size = node->Size();
    frame.children.reserve(static_cast<size_t>(size));
    for (int i = 0; i < size; ++i) frame.children.push_back(node->GetAt(i));
    return true;
  }
  // Other kinds are left alone; a referenced scalar stays loaded.
  return false;
}

}  // namespace

void TouchReachableObjects(Obj* root, std::unordered_set<const Obj*>& visited) {
  std::vector<Frame> stack;
  Frame first;
  if (!Enter(root, true, visited, first)) return;
  stack.push_back(std::move(first));
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.next < top.children.size()) {
      Obj* child = top.children[top.next++];
      Frame frame;
      if (Enter(child, false, visited, frame)) stack.push_back(std::move(frame));
      continue;
    }
    Obj* done = top.node;
    stack.pop_back();
    if (done->IsIndirect()) static_cast<Indirect*>(done)->Unload();
  }
}

}  // namespace SDF
}  // namespace kyv

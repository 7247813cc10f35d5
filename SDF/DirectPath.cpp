/*
 * Finds the steps that lead from the value of an indirect object down to a direct object inside
 * it. FindDirectPath gets the root, and PathSearch walks it depth first, comparing object
 * addresses and using path as its trail. Steps are appended after whatever path already holds.
 */
#include "SDF/DirectPath.h"

#include "Common/Exception.h"
#include "SDF/Array.h"
#include "SDF/Dict.h"
#include "SDF/Indirect.h"
#include "SDF/Name.h"
#include "SDF/Stream.h"

namespace kyv {
namespace SDF {

namespace {

// Direct trees from files are at most as deep as the tokenizer allows; a
// tree built in code deeper than this is not searched further.
constexpr int kMaxDepth = 4096;

struct PathSearch {
  const Obj* target;
  std::vector<DirectPathStep>& path;
  bool m_done = false;

  void Search(const Obj* node, int depth) {
    // The root has depth 0, so a target 4096 levels down is still found.
    if (m_done || !node || depth > kMaxDepth) return;
    // Stopping at references keeps the walk inside one indirect object and free of cycles.
    if (node->IsIndirect()) return;
    if (node == target) {
      m_done = true;
      return;
    }
    const int type = node->GetType();
    if (type == kDict || type == kStream) {
      const Dict* dict = type == kDict ? static_cast<const Dict*>(node)
                                       : static_cast<const Stream*>(node)->GetDict();
      if (!dict) return;
      for (const auto& entry : dict->GetMap()) {
        // Entries of a stream's dictionary are recorded as kDict steps too. In <</Kids[1 <</X
        // 5>>]>> the 5 is reached by Kids, index 1, X.
        path.push_back(DirectPathStep{kDict, entry.first->GetName(), 0});
        Search(entry.second, depth + 1);
        // Returning before the pop keeps the trail to the target intact.
        if (m_done) return;
        path.pop_back();
      }
    } else if (type == kArray) {
      const std::vector<Obj*>& elements = static_cast<const Array*>(node)->GetElements();
      for (size_t i = 0; i < elements.size(); ++i) {
        path.push_back(DirectPathStep{kArray, std::string(), static_cast<Int32>(i)});
        Search(elements[i], depth + 1);
        if (m_done) return;
        path.pop_back();
      }
    }
  }
};

}  // namespace

void FindDirectPath(const Obj& obj, std::vector<DirectPathStep>& path) {
  Obj& self = const_cast<Obj&>(obj);
  Obj* root = self.GetIndirect();
  // An object that is itself the root value adds no steps; a reference passed as obj is never
  // matched and ends in the throw.
  if (root && root->IsIndirect() && root != &self) root = root->GetDirect(true);
  PathSearch v{&obj, path};
  const size_t start = path.size();
  v.Search(root, 0);
  if (!v.m_done) {
    path.resize(start);
    KYV_THROW("v.m_done", "Could not locate the object within its parent indirect object");
  }
}

}  // namespace SDF
}  // namespace kyv

#pragma once
// The PDF side of the flow writer's tagging: the document's structure tree
// root with its "Document" element, role map and parent tree, and the
// structure elements made for each page's structure nodes.
#include <map>
#include <string>
#include <vector>

#include "Common/Types.h"

namespace kyv {
namespace Layout {
class StructNode;
}
namespace SDF {
class Obj;
class SDFDoc;
}  // namespace SDF
namespace PDF {

struct FlowAnnotLink;

class FlowStructureWriter {
public:
  explicit FlowStructureWriter(SDF::SDFDoc& doc) : m_doc(doc) {}

  // Writes the page's part of the tree from the page node's subtree. Links
  // whose node gets an element take it.
  void WritePage(SDF::Obj* page, Layout::StructNode& page_node, std::vector<FlowAnnotLink>& links);
  // Enters an annotation made for a link element in the parent tree and
  // under the element's kids; returns false without a tree.
  bool AddAnnotation(SDF::Obj* annot, SDF::Obj* element, SDF::Obj* page);

  SDF::Obj* TreeRoot() const noexcept { return mp_root; }

private:
  void EnsureRoot();
  SDF::Obj* ParentTree();
  Int32 NextParentKey();
  SDF::Obj* FindReusable(Layout::StructNode& node, SDF::Obj* enclosing);
  SDF::Obj* MakeElement(Layout::StructNode& node, SDF::Obj* enclosing, SDF::Obj* page);

  SDF::SDFDoc& m_doc;
  SDF::Obj* mp_root = nullptr;
  SDF::Obj* mp_document = nullptr;
  // Tables made on the previous page and on this one, by the node's text.
  std::map<std::string, SDF::Obj*> m_prev_tables;
  std::map<std::string, SDF::Obj*> m_tables;
};

// Appends `kid` to the structure element's K, making K an array first.
void AppendStructKid(SDF::Obj* element, SDF::Obj* kid);
void AppendStructKid(SDF::Obj* element, Int32 mcid);

}  // namespace PDF
}  // namespace kyv

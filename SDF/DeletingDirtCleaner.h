#pragma once
#include <set>
#include <vector>

#include "SDF/ContainerVisitor.h"

namespace kyv {
namespace SDF {

class DocImpl;
class Indirect;
class SDFDoc;

// Frees an indirect object and everything it refers to, the objects referred
// to before the objects that refer to them. It frees what it reaches even
// when other parts of the document still refer to it: its user replaces a
// whole subtree (the objects of a font, say). The walk keeps its own work
// list, so a deep chain of references costs no stack.
class DeletingDirtCleaner : public ContainerVisitor {
public:
  explicit DeletingDirtCleaner(SDFDoc* doc) noexcept : mp_doc(doc) {}
  ~DeletingDirtCleaner() override;

  void VisitIndirect(Indirect& obj) override;

  // Turns an entry into a free entry at the head of the document's free
  // list; its value is released and it is marked changed.
  static void FreeObject(Indirect& obj);

private:
  // Collects the references of one value instead of following them.
  class ChildCollector;

  std::set<Indirect*> m_handled;
  SDFDoc* mp_doc;
};

}  // namespace SDF
}  // namespace kyv

#pragma once
#include <vector>

#include "SDF/ContainerVisitor.h"

namespace kyv {
namespace SDF {

class DocImpl;
class Indirect;

// Marks every indirect object reachable from where it starts (normally the
// trailer's entry), so that a save can free the objects nothing refers to.
// References are collected on a work list and walked by Step, each object
// once, so cycles end and the depth of the graph costs no stack.
class MarkReferencedVst : public ContainerVisitor {
public:
  // `repair`: a reference to a free object is turned into a null object in
  // use. Without it the walk only marks, and changes nothing: a save that
  // only asks what the file reaches must not alter objects nobody touched.
  explicit MarkReferencedVst(bool repair = true) : m_repair(repair) {}
  ~MarkReferencedVst() override;

  // Marks an unmarked object and queues it. A reference to a free object
  // (other than object 0) is turned into a null object in use instead, or
  // passed over when the walk does not repair.
  void VisitIndirect(Indirect& obj) override;
  // Walks the next queued object; false when the list is empty. A failure
  // to load or walk that object is ignored: it stays marked, unvisited.
  bool Step();

  // Turns a free entry into an in-use entry whose value is the document's
  // shared null, marked changed and marked.
  static void SetObjectAsNull(Indirect& obj);

private:
  std::vector<Indirect*> m_work;
  bool m_repair = true;
};

}  // namespace SDF
}  // namespace kyv

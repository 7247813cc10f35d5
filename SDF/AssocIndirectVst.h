#pragma once
#include "SDF/ContainerVisitor.h"

namespace kyv {
namespace SDF {

// Gives every direct object of a tree, dictionary keys and stream
// dictionaries included, the indirect object that owns it. It stops at
// references, so inserting a subtree touches only the objects inserted.
class AssocIndirectVst : public ContainerVisitor {
public:
  explicit AssocIndirectVst(Indirect* owner) noexcept : m_owner(owner) {}

  void VisitObj(Obj& obj) override;
  void VisitNull(Null& obj) override;
  void VisitContainer(Container& obj) override;
  void VisitStream(Stream& obj) override;
  void VisitIndirect(Indirect& obj) override;

private:
  Indirect* m_owner;
};

}  // namespace SDF
}  // namespace kyv

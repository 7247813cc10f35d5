#pragma once
#include <unordered_set>

#include "Common/Types.h"
#include "SDF/ObjVisitor.h"

namespace kyv {
namespace SDF {

class Container;

// A visitor that descends into arrays, dictionaries (keys before values) and
// stream dictionaries. By default it follows each reference once per walk, so
// a cycle or shared subtree is visited once and the depth stays bounded; a
// subclass may choose otherwise by overriding VisitIndirect.
class ContainerVisitor : public ObjVisitor {
public:
  void VisitArray(Array& obj) override;
  void VisitDict(Dict& obj) override;
  // The stream's dictionary entries; the data is not visited.
  void VisitStream(Stream& obj) override;
  // The references of a compact dictionary, without expanding it.
  void VisitPackedDict(PackedDict& obj) override;
  void VisitIndirect(Indirect& obj) override;
  // Called before the children of a container are visited.
  virtual void VisitContainer(Container& obj);

  // References followed deeper than this end the walk with an exception.
  static constexpr UInt32 kMaxReferenceDepth = 2048;

private:
  std::unordered_set<const Indirect*> m_followed;
  UInt32 m_depth = 0;
};

}  // namespace SDF
}  // namespace kyv

#pragma once
#include "SDF/ObjVisitor.h"

namespace kyv {
namespace SDF {

class Container;

// A visitor that descends into arrays, dictionaries (keys before values) and
// stream dictionaries. What it does at a reference is each subclass's
// choice.
class ContainerVisitor : public ObjVisitor {
public:
  void VisitArray(Array& obj) override;
  void VisitDict(Dict& obj) override;
  // The stream's dictionary entries; the data is not visited.
  void VisitStream(Stream& obj) override;
  // Called before the children of a container are visited.
  virtual void VisitContainer(Container& obj);
};

}  // namespace SDF
}  // namespace kyv

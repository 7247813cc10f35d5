#pragma once
#include "SDF/Name.h"
#include "SDF/Obj.h"

namespace kyv {
namespace SDF {

// Base of the three container kinds: dictionaries, arrays and streams.
class Container : public Obj {
public:
  bool IsContainer() const override { return true; }

protected:
  // Releases a child the container no longer holds: direct children are
  // deleted; indirect objects belong to their document and dummies (the
  // document's shared Null and placeholder) only lose their owner link.
  static void ReleaseChild(Obj* child) noexcept;
  // Re-parents a direct object's tree to `owner`; references are left alone.
  static void Associate(Obj* obj, Indirect* owner);
};

}  // namespace SDF
}  // namespace kyv

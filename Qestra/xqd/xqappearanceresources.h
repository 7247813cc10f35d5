#pragma once
#include <string>
#include <vector>

#include "Qestra/xqd/xqobj-tovalis.h"

namespace kyv::SDF {
class Obj;
}

namespace kyv::Qestra {

// Resources a page's annotation appearances name without holding them: a
// viewer looks such a name up in the page's resources, which a rewrite of
// the page builds anew from its content alone.
struct XQAppearanceResources {
  struct Entry {
    std::string category;  // Font, XObject, ExtGState...
    std::string name;
    // The appearance streams (or forms they draw) naming it innermost.
    std::vector<SDF::Obj*> users;
  };
  std::vector<Entry> entries;
  // The values, per category, as they stood in the page's resources.
  XQFreeDict values;
};

// The entries of `page_resources` the appearances of the page's annotations
// take from it; read before the page's resources are written over.
XQAppearanceResources xqAppearanceResourcesOf(SDF::Obj* page_dict, SDF::Obj* page_resources);
// Puts them back into the page's resources under their names; a name the
// new resources give to something else goes into its users' own resources.
void xqAppearanceResourcesRestore(SDF::Obj* page_dict, const XQAppearanceResources& kept);

}  // namespace kyv::Qestra

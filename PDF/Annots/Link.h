#pragma once
// A link annotation: what activating it does.
#include "PDF/Annot.h"

namespace kyv {
namespace PDF {
namespace Annots {

class Link : public Annot {
public:
  using Annot::Annot;
  // The link's Dest when it has one, else its A action, else null.
  SDF::Obj* GetAction() const;
};

}  // namespace Annots
}  // namespace PDF
}  // namespace kyv

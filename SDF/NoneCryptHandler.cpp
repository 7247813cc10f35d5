/*
 * Clones the pass-through handler by copy construction, then points the copy at its new parent.
 */
#include "SDF/NoneCryptHandler.h"

namespace kyv {
namespace SDF {

std::unique_ptr<CryptHandler> NoneCryptHandler::CloneFor(StdSecurityHandler* parent) const {
  std::unique_ptr<NoneCryptHandler> copy(new NoneCryptHandler(*this));
  copy->m_parent = parent;
  return copy;
}

}  // namespace SDF
}  // namespace kyv

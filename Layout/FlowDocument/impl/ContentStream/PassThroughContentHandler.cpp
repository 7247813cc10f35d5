/*
 * Replaces a null target by the shared do-nothing stream, at construction and on a later change,
 * so that m_target can be called without a null check.
 */
#include "Layout/FlowDocument/impl/ContentStream/PassThroughContentHandler.h"

#include "Layout/FlowDocument/impl/ContentStream/NullContentStream.h"

namespace kyv {
namespace Layout {

NullContentStream& NullContentStream::Shared() {
  static NullContentStream shared;
  return shared;
}

PassThroughContentHandler::PassThroughContentHandler(iContentHandler* target)
    : m_target(target != nullptr ? target : &NullContentStream::Shared()) {}

void PassThroughContentHandler::SetTarget(iContentHandler* target) {
  m_target = target != nullptr ? target : &NullContentStream::Shared();
}

}  // namespace Layout
}  // namespace kyv

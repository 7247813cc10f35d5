#pragma once
#include <memory>

#include "Common/Types.h"
#include "SDF/Indirect.h"

namespace kyv {
namespace SDF {

class DocImpl;

// A placeholder page of the document layer that must never be marked
// changed: every change that would mark it throws.
class DummyPage : public Indirect {
public:
  using Indirect::Indirect;

  // The blank page of `doc` at object number `number`: Type Page, MediaBox
  // [0 0 612 792] and a ProcSet (DocImpl::GetDummyPage makes it with this).
  static std::unique_ptr<Indirect> Make(DocImpl& doc, UInt32 number);

  void SetDirty(bool dirty, Obj* changed = nullptr) override;
  bool IsDummyPage() const override { return true; }
};

}  // namespace SDF
}  // namespace kyv

#pragma once
#include "SDF/Indirect.h"

namespace kyv {
namespace SDF {

// A placeholder page of the document layer that must never be marked
// changed: every change that would mark it throws.
class DummyPage : public Indirect {
public:
  using Indirect::Indirect;

  void SetDirty(bool dirty, Obj* changed = nullptr) override;
  bool IsDummyPage() const override { return true; }
};

}  // namespace SDF
}  // namespace kyv

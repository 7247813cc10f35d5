#pragma once
// A page-tree walker that mends the tree as it goes: a broken Kids entry
// (missing, free, not a dictionary) is replaced in the document by a new
// blank page of 612 by 792 points, which from then on is a real page of the
// tree. Saves that must not write broken entries walk with it.
#include "PDF/PageIterator.h"
#include "PDF/PageIteratorImpl.h"

namespace kyv {
namespace SDF {
class SDFDoc;
}
namespace PDF {

class RepairPageIteratorImpl : public PageIteratorImpl {
public:
  using PageIteratorImpl::PageIteratorImpl;

  SDF::Obj* GetKid(Int32 index, SDF::Obj* node, SDF::Obj* kids) override;
  iPageIteratorImpl* Clone() const override;

  // At the first page of the tree under `root`, or the end position.
  void Begin(SDF::Obj* root, Int32 page_count);
};

// A repairing walker over the document's page tree, at its first page (the
// end position for a document without pages).
PageIterator IMPL_KYV_PDFDocRepairPageBegin(SDF::SDFDoc* doc);

}  // namespace PDF
}  // namespace kyv

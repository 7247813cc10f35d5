/*
 * Stands a blank page in for an unusable Kids entry when GetKid is asked for it, so merely walking
 * can modify the document. Begin must run before a new walker is used, since it sets root, path
 * and position.
 */
#include "PDF/RepairPageIteratorImpl.h"

#include <memory>

#include "Common/Exception.h"
#include "PDF/PDFDoc.h"
#include "PDF/PageTreeEdit.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"
#include "SDF/SDFDoc.h"

namespace kyv {
namespace PDF {

SDF::Obj* RepairPageIteratorImpl::GetKid(Int32 index, SDF::Obj* node, SDF::Obj* kids) {
  try {
    SDF::Obj* kid = kids->GetAt(index);
    if (kid && !kid->IsFree() && kid->IsDict()) return kid;
  } catch (const Common::Exception&) {
    // Mended below like any other broken entry.
  }
  SDF::SDFDoc* doc = node ? node->GetDoc() : nullptr;
  // A page's Parent must be an indirect reference, which a direct node cannot supply, so the base
  // class handles that case.
  if (!doc || !node->IsIndirect()) return PageIteratorImpl::GetKid(index, node, kids);
  SDF::Obj* page = IMPL_KYV_PDFDocPageCreate(doc, Rect(0, 0, 612, 792));
  page->Put(SDF::NameId::Parent, node);
  // Replacing in place keeps the other kids' indices unchanged.
  kids->Replace(index, page);
  return page;
}

iPageIteratorImpl* RepairPageIteratorImpl::Clone() const { return new RepairPageIteratorImpl(*this); }

void RepairPageIteratorImpl::Begin(SDF::Obj* root, Int32 page_count) {
  m_root = root;
  PathClear();
  // A zero count skips the search, leaving page number 0 on the root.
  SDF::Obj* page = page_count != 0 && root ? Find(root, 1) : nullptr;
  if (page) {
    m_page.mp_leaf_node = page;
    m_page_number = 1;
  } else {
    m_page.mp_leaf_node = root;
    m_page_number = 0;
  }
}

PageIterator IMPL_KYV_PDFDocRepairPageBegin(SDF::SDFDoc* doc) {
  auto impl = std::make_unique<RepairPageIteratorImpl>();
  impl->Begin(IMPL_KYV_PDFDocGetPages(doc), IMPL_KYV_PDFDocGetPageCount(doc));
  return PageIterator(std::move(impl));
}

}  // namespace PDF
}  // namespace kyv

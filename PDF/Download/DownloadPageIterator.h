#pragma once
// The page iterator of a document that is still arriving: it counts page
// numbers and asks the document for the page object of each as far as the
// download has brought it, without walking the tree. Every operation that
// needs the tree path fails while the download runs.
#include "PDF/Page.h"
#include "PDF/iPageIteratorImpl.h"

namespace kyv {
namespace SDF {
class SDFDoc;
}
namespace PDF {
namespace Download {

class DownloadPageIterator : public iPageIteratorImpl {
public:
  // At page `page_number` (0, and any negative number, is the end position).
  // `doc` is not counted and must outlive the iterator.
  DownloadPageIterator(SDF::SDFDoc* doc, Int32 page_number);

  Int32 GetPageNumber() const override { return m_page_number; }
  Int32 GetKidsIndexStackSize() const override;
  Int32 GetKidsIndex(Int32 stack_idx) const override;
  SDF::Obj* RemoveEntry() override;
  void FixParentLinks() override {}
  Page& GetPage() override { return m_page; }
  const Page& GetPage() const override { return m_page; }
  void increment() override;
  void decrement() override;
  iPageIteratorImpl* Clone() const override { return new DownloadPageIterator(*this); }

private:
  SDF::Obj* Lookup(Int32 number) const;

  Page m_page;
  SDF::SDFDoc* mp_doc;
  Int32 m_page_number;
};

}  // namespace Download
}  // namespace PDF
}  // namespace kyv

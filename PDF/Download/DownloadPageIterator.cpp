/*
 * Steps through pages by number, with 0 as the end position, and looks the page up afresh on every
 * move. The held leaf node is null wherever the lookup found nothing.
 */
#include "PDF/Download/DownloadPageIterator.h"

#include "Common/Exception.h"
#include "PDF/PDFDoc.h"
#include "SDF/DocImpl.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"
#include "SDF/SDFDoc.h"

namespace kyv {
namespace PDF {
namespace Download {

namespace {

// The function name and line come from the caller, so the exception names the refused operation
// and not this helper.
[[noreturn]] void NotWhileDownloading(const char* function, int line) {
  throw Common::Exception("false", line, __FILE__, function,
                          "This operation is not permitted when downloader is running", 0);
}

}  // namespace

DownloadPageIterator::DownloadPageIterator(SDF::SDFDoc* doc, Int32 page_number)
    : mp_doc(doc), m_page_number(page_number < 0 ? 0 : page_number) {
  // A failed lookup here keeps the number as given and leaves the node null.
  m_page.mp_leaf_node = Lookup(m_page_number);
}

SDF::Obj* DownloadPageIterator::Lookup(Int32 number) const {
  if (!mp_doc || number <= 0) return nullptr;
  SDF::Obj* page = nullptr;
  Int32 wanted = number;
  try {
    if (!mp_doc->GetImpl()->GetPageObj(page, wanted)) return nullptr;
  } catch (const Common::Exception&) {
    // A part not yet downloaded holds no page.
    return nullptr;
  }
  return page;
}

Int32 DownloadPageIterator::GetKidsIndexStackSize() const {
  NotWhileDownloading("kyv::PDF::Download::DownloadPageIterator::GetKidsIndexStackSize", __LINE__);
}

Int32 DownloadPageIterator::GetKidsIndex(Int32) const {
  NotWhileDownloading("kyv::PDF::Download::DownloadPageIterator::GetKidsIndex", __LINE__);
}

SDF::Obj* DownloadPageIterator::RemoveEntry() {
  NotWhileDownloading("kyv::PDF::Download::DownloadPageIterator::RemoveEntry", __LINE__);
}

void DownloadPageIterator::increment() {
  if (m_page_number <= 0) KYV_THROW("m_page_number > 0", "Invalid Increment Operation");
  ++m_page_number;
  SDF::Obj* page = Lookup(m_page_number);
  m_page.mp_leaf_node = page;
  // A missing, freed or non-dictionary object ends the iteration: from 0 a further increment
  // throws, while decrement goes to the last page.
  if (!page || (page->IsIndirect() && page->IsFree()) || !page->IsDict()) m_page_number = 0;
}

void DownloadPageIterator::decrement() {
  if (m_page_number == 1) KYV_THROW("m_page_number != 1", "Invalid Decrement Operation");
  // Stepping back from the end lands on the last page, 12 in a document of 12 pages. A count of 0
  // leaves the iterator at the end.
  if (m_page_number == 0) {
    m_page_number = IMPL_KYV_PDFDocGetPageCount(mp_doc);
  } else {
    --m_page_number;
  }
  m_page.mp_leaf_node = Lookup(m_page_number);
}

}  // namespace Download
}  // namespace PDF
}  // namespace kyv

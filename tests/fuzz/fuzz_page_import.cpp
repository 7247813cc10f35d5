// Fuzzes page-tree editing and page import: a document opened from bytes
// has its pages imported (with bookmarks) into a new document and appended;
// a blank page is inserted before page 1 and the page after it removed; the
// result is saved and opened again. Only the library's own exception may
// come out, and nothing may hang or grow without bound.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "Common/Exception.h"
#include "Common/RefPtr.h"
#include "PDF/PDFDoc.h"
#include "PDF/PageImport.h"
#include "PDF/PageTreeEdit.h"
#include "SDF/DocImpl.h"
#include "SDF/ImportObjCloners.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"
#include "SDF/SDFDoc.h"

using namespace kyv;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  try {
    PDF::PDFDoc source(data, size);
    if (!source.InitSecurityHandler()) return 0;
    std::vector<SDF::Obj*> pages;
    PDF::PageIterator end = source.PageEnd();
    for (PDF::PageIterator it = source.PageBegin(); it != end && pages.size() < 64; it.Next()) {
      SDF::Obj* page = it.Current().GetSDFObj();
      if (page && !page->IsDummyPage()) pages.push_back(page);
    }
    PDF::PDFDoc target;
    SDF::ImportObjClonerMap cloner(target.GetSDFDoc()->GetImpl());
    std::vector<SDF::Obj*> copies;
    PDF::IMPL_KYV_PDFDocImportPages(copies, target.GetSDFDoc(), pages, cloner,
                                    PDF::kImportBookmarks, PDF::kAppendPosition);
    for (SDF::Obj* copy : copies) target.PagePushBack(PDF::Page(copy));
    PDF::PageIterator first = target.PageBegin();
    target.PageInsert(first, target.PageCreate());
    if (target.GetPageCount() > 1) target.PageRemove(target.PageFind(2));
    const char* out = nullptr;
    UInt32 out_size = 0;
    target.GetSDFDoc()->Save(out, out_size, 0, nullptr, "%PDF-1.7");
    PDF::PDFDoc reread(out, out_size);
    (void)reread.GetPageCount();
  } catch (const Common::Exception&) {
  }
  return 0;
}

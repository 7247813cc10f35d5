#pragma once
// The public handle of a PDF document: a small value over the counted stored
// document. It opens documents from paths, filters and memory or makes new
// empty ones, finds a lost catalog, initialises security, and gives the page
// count, the page-tree root, pages by number and page iterators.
#include <cstddef>
#include <memory>
#include <vector>

#include "Common/Rect.h"
#include "Common/RefPtr.h"
#include "Common/Types.h"
#include "PDF/Page.h"
#include "PDF/PageIterator.h"
#include "SDF/FieldTree.h"
#include "SDF/SDFDoc.h"

namespace kyv {
class UString;
namespace Filters {
class Filter;
}
namespace SDF {
class Obj;
}
namespace PDF {

class Field;
class MergeXFDFOptions;
class RefreshAppearanceOptions;

class PDFDoc {
public:
  // A new empty document: a catalog (Version 1.4) and an empty page tree.
  PDFDoc();
  // Opens the file at `path`. A file that cannot be read even by repair
  // throws; a missing catalog is looked for among the objects.
  explicit PDFDoc(const UString& path);
  // `path` is UTF-8.
  explicit PDFDoc(const char* path);
  // Shares `doc`; throws "cannot create an empty PDFDoc" for null.
  explicit PDFDoc(const RefPtr<SDF::SDFDoc>& doc);
  // Reads the document from `filter`, which the document takes over.
  explicit PDFDoc(std::unique_ptr<Filters::Filter> filter);
  // Reads the document from a copy of `size` bytes at `data`.
  PDFDoc(const void* data, size_t size);
  PDFDoc(const PDFDoc& other);
  PDFDoc& operator=(const PDFDoc& other);
  ~PDFDoc();

  SDF::SDFDoc* GetSDFDoc() const noexcept { return mp_sdf_doc.Get(); }

  // True when the document can be read: not encrypted, or opened without a
  // password. `custom_data` goes to the security handler.
  bool InitSecurityHandler(void* custom_data = nullptr);
  // True when `password` opens the document.
  bool InitStdSecurityHandler(const UString& password);
  // Before either of the two above: a form asking for NeedAppearances gets
  // appearances drawn only for the widgets that have none, and keeps its
  // other appearances and the flag, for a document to be saved as read.
  void KeepFieldAppearancesAtUnlock();

  Int32 GetPageCount();
  // Throws "The page does not exist" for a number without a page.
  Page GetPage(Int32 page_number);
  // At page 1, or the end position when the document has no pages.
  PageIterator PageBegin();
  PageIterator PageEnd();
  // At page `page_number`, or the end position when there is no such page.
  PageIterator PageFind(Int32 page_number);
  // The page-tree root.
  SDF::Obj* GetPages();
  SDF::Obj* GetRoot();
  SDF::Obj* GetTrailer();

  bool HasOptionalContent();
  // The default optional-content configuration, or null.
  SDF::Obj* GetOCConfigDict();
  // The optional-content groups, or null.
  SDF::Obj* GetOCGroupArray();

  // Saves with a signature made outside the library into the reserved
  // /Contents of `field`'s signature dictionary (see
  // SDF::SDFDoc::SaveCustomSignature): into `out`, into memory owned by the
  // document, or into a file.
  void SaveCustomSignature(const UInt8* signature, size_t size, const Field& field,
                           Filters::Filter& out);
  void SaveCustomSignature(const UInt8* signature, size_t size, const Field& field,
                           const char*& out_buffer, UInt32& out_size);
  void SaveCustomSignature(const UInt8* signature, size_t size, const Field& field,
                           const UString& path);

  // The catalog's AcroForm when it is a dictionary, else null.
  SDF::Obj* GetAcroForm();
  // The walk over the form's field leaves, on the first one.
  FieldIterator GetFieldIterator();
  // On the first leaf of the field named `name`, or at the end.
  FieldIterator GetFieldIterator(const UString& name);
  // True when a signature field holds a cryptographic signature.
  bool HasCryptographicSignatures();

  // Merges XFDF text (starting "<?xml" or "<xfdf") or the XFDF file at that
  // path: field values, and annotations added, replaced or deleted by name.
  // Nothing changes when the input is refused. `opts` may be null.
  void MergeXFDF(const UString& xfdf, const MergeXFDFOptions* opts = nullptr, bool refresh = true);
  // Regenerates annotation appearances on every page: with "RefreshExisting"
  // in `options` every annotation, else only those without a normal
  // appearance. One annotation's failure skips it.
  void RefreshAnnotAppearances(RefreshAppearanceOptions* options = nullptr);
  // Regenerates the appearances of every form field.
  void RefreshFieldAppearances();
  // ---- Page-tree edits ----
  // A new blank page outside the page tree (612 by 792 points by default).
  Page PageCreate(const Rect& media_box = Rect(0, 0, 612, 792));
  // Puts `page` before the page at `where` (after the last page at an end
  // position). A page of another document is imported with what it needs;
  // one already in this document's tree is copied.
  void PageInsert(PageIterator& where, const Page& page);
  void PagePushBack(const Page& page);
  // Takes the page at `page` out of the tree; the page object stays.
  void PageRemove(const PageIterator& page);
  // Copies pages of another document into this one without placing them;
  // `import_bookmarks` brings the bookmarks that lead to them.
  std::vector<Page> ImportPages(const std::vector<Page>& pages, bool import_bookmarks = false);

private:
  RefPtr<SDF::SDFDoc> mp_sdf_doc;
};

// ---- Flat interface on stored documents ----

// A new empty document with one reference that the caller owns.
SDF::SDFDoc* IMPL_KYV_PDFDocCreate();
// A document read from a copy of the bytes, with one reference that the
// caller owns.
SDF::SDFDoc* IMPL_KYV_PDFDocCreateFromBuffer(const void* data, size_t size);
// The catalog's Pages value; throws when the catalog or its Pages is missing.
SDF::Obj* IMPL_KYV_PDFDocGetPages(SDF::SDFDoc* doc);
// The page count. The root's Count is taken when it is sound: at least 1
// and no larger than the pages the tree holds. A Count that is missing, not
// a number, below 1 or larger than the tree gives the number of pages the
// tree holds (each broken entry counting one page), so that a damaged
// Count neither hides pages nor promises pages that do not exist.
Int32 IMPL_KYV_PDFDocGetPageCount(SDF::SDFDoc* doc);
PageIterator IMPL_KYV_PDFDocPageBegin(SDF::SDFDoc* doc);
SDF::Obj* IMPL_KYV_PDFDocGetOCConfigDict(SDF::SDFDoc* doc);
SDF::Obj* IMPL_KYV_PDFDocGetOCGroupArray(SDF::SDFDoc* doc);
bool IMPL_KYV_PDFDocHasOptionalContent(SDF::SDFDoc* doc);
// When the trailer has no Root, makes Root the first in-use object that is a
// dictionary of Type Catalog with a Pages dictionary; objects that cannot be
// read are passed over.
void SearchForCatalog(SDF::SDFDoc* doc);

}  // namespace PDF
}  // namespace kyv

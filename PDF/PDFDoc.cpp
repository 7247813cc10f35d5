#include "PDF/PDFDoc.h"

#include <cmath>
#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

#include "Common/Exception.h"
#include "Common/StringRef.h"
#include "Common/UString.h"
#include "Filters/Filter.h"
#include "Filters/MappedFile.h"
#include "PDF/Field.h"
#include "PDF/PDFAcroFormsImpl.h"
#include "PDF/PageImport.h"
#include "PDF/PageIteratorImpl.h"
#include "PDF/FieldRefresh.h"
#include "PDF/PageTreeEdit.h"
#include "PDF/PrimePagesJson.h"
#include "PDF/RepairPageIteratorImpl.h"
#include "PDF/XFAParser.h"
#include "SDF/DocImpl.h"
#include "SDF/ImportObjCloners.h"
#include "SDF/LinearizeSupport.h"
#include "SDF/Indirect.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"
#include "SDF/SDFDoc.h"
#include "SDF/SDFLinarDoc.h"

namespace kyv {
namespace PDF {

namespace {

constexpr Int32 kMaxInt32 = std::numeric_limits<Int32>::max();
// The stored document reads buffers of 32-bit sizes.
constexpr size_t kMaxBufferSize = std::numeric_limits<UInt32>::max();

bool IsNamed(SDF::Obj* obj, const char* name) {
  return SDF::Obj::IsName(obj) && std::strcmp(obj->GetName(), name) == 0;
}

// The linearised save mends broken Kids entries with the repairing walk
// (blank letter pages), as every other reader of this layer sees them.
void MendPageTreeForSave(SDF::SDFDoc& doc) {
  RefPtr<SDF::SDFDoc> ref(&doc);
  PDFDoc pdf(ref);
  const PageIterator end = pdf.PageEnd();
  // Bounded by the tree's own count, whatever the iterators make of a
  // damaged tree.
  const Int32 count = pdf.GetPageCount();
  Int32 steps = 0;
  for (PageIterator it = IMPL_KYV_PDFDocRepairPageBegin(&doc); it != end && steps <= count; it.Next()) {
    ++steps;
  }
}

void WritePrimePages(SDF::SDFDoc& doc, KeyValueSerializerBase& out) {
  CreatePrimePagesJson(RefPtr<SDF::SDFDoc>(&doc), out);
}

// What the stored-document layer calls back into this one: the form's XFA
// loader, and for the document what its linearised saves ask of this layer.
void InstallDocumentHooks(SDF::SDFDoc* doc) {
  InstallXFADataLoader();
  if (doc && doc->GetImpl()) {
    SDF::LinearizeSupport support;
    support.mend_page_tree = &MendPageTreeForSave;
    support.write_prime_pages = &WritePrimePages;
    doc->GetImpl()->SetLinearizeSupport(support);
  }
}

// Every document of this layer is the handle that can also be saved
// linearised; files open with the page tree checked and no conformance level.
SDF::SDFDoc* NewDocFromFilter(std::unique_ptr<Filters::Filter> filter) {
  // Opening reads the form's XFA data through the loader.
  InstallDocumentHooks(nullptr);
  SDF::SDFDoc* doc = new SDF::SDFLinarDoc(std::move(filter), true, 0);
  InstallDocumentHooks(doc);
  return doc;
}

// A repaired file whose page tree yields no page keeps the page objects the
// repair scan found, in file order, under a new page tree of its catalog.
// The pages keep their Parent, so that what they inherit stays theirs. A
// file that lost its catalog altogether (one cut short before it) gets a new
// catalog for them.
void KeepScannedPages(SDF::SDFDoc* doc) {
  if (!doc->GetImpl()->HasRepairedXRef()) return;
  SDF::Obj* trailer = doc->GetTrailer();
  // The trailer may be a cross-reference stream's dictionary.
  if (!SDF::Obj::IsDict(trailer) && !SDF::Obj::IsStream(trailer)) return;
  SDF::Obj* catalog = trailer->FindObj(SDF::NameId::Root);
  // A Root that names a lost object is left to the readers that know other
  // ways to the pages (the first page of a linearised file).
  if (catalog != nullptr && !SDF::Obj::IsDict(catalog)) return;
  if (catalog != nullptr) {
    try {
      if (SDF::Obj::IsDict(catalog->FindObj(SDF::NameId::Pages)) &&
          IMPL_KYV_PDFDocGetPageCount(doc) > 0) {
        return;
      }
    } catch (const Common::Exception&) {
      // A tree that cannot be counted yields no page either.
    }
  }
  struct Found {
    bool compressed;
    UInt64 order;  // file offset, or object number inside object streams
    SDF::Indirect* page;
  };
  std::vector<Found> found;
  const UInt32 size = doc->XRefSize();
  for (UInt32 n = 1; n < size; ++n) {
    try {
      SDF::Indirect* obj = doc->GetObj(n);
      if (!obj || obj->IsFree() || !obj->IsDict()) continue;
      if (!IsNamed(obj->FindObj(SDF::NameId::Type), "Page")) continue;
      const bool compressed = obj->GetField1() != SDF::Indirect::kEntryInUse;
      found.push_back({compressed, compressed ? n : obj->GetOffset(), obj});
    } catch (const Common::Exception&) {
      // A damaged object is no page.
    }
  }
  if (found.empty()) return;
  std::stable_sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
    return a.compressed != b.compressed ? !a.compressed : a.order < b.order;
  });
  if (catalog == nullptr) {
    catalog = doc->CreateIndirectDict();
    catalog->PutName(SDF::NameId::Type, SDF::NameId::Catalog);
    trailer->Put(SDF::NameId::Root, catalog);
  }
  SDF::Obj* pages = doc->CreateIndirectDict();
  pages->PutName(SDF::NameId::Type, SDF::NameId::Pages);
  SDF::Obj* kids = pages->PutArray(SDF::NameId::Kids);
  for (const Found& f : found) kids->PushBack(f.page);
  pages->PutNumber(SDF::NameId::Count, static_cast<double>(found.size()));
  catalog->Put(SDF::NameId::Pages, pages);
}

// Takes the caller's reference for a new document and finds its catalog.
SDF::SDFDoc* AdoptNewDoc(SDF::SDFDoc* doc) {
  RefPtr<SDF::SDFDoc> held(doc);
  SearchForCatalog(doc);
  // What a found catalog's tree says, before scanned pages may replace it.
  if (doc->GetImpl()->GetStatedPageCount() < 0) doc->GetImpl()->NoteStatedPageCount();
  KeepScannedPages(doc);
  return held.Detach();
}

SDF::SDFDoc* OpenFilter(std::unique_ptr<Filters::Filter> filter) {
  return AdoptNewDoc(NewDocFromFilter(std::move(filter)));
}

// Takes over a reference the caller already owns.
RefPtr<SDF::SDFDoc> Adopt(SDF::SDFDoc* owned) {
  RefPtr<SDF::SDFDoc> held(owned);
  owned->Release();
  return held;
}

SDF::Obj* CurrentCatalog(SDF::SDFDoc* doc) { return doc->GetImpl()->GetRoot(); }

SDF::Obj* OCProperties(SDF::SDFDoc* doc) {
  SDF::Obj* props = CurrentCatalog(doc)->FindObj(SDF::NameId::OCProperties);
  return SDF::Obj::IsDict(props) ? props : nullptr;
}

// After a successful unlock: the XFA data is loaded, then a form that asks
// for NeedAppearances gets its field appearances regenerated (in memory:
// the file is never written here).
void AfterUnlock(SDF::SDFDoc* doc) {
  InstallDocumentHooks(doc);
  doc->GetImpl()->InitXFAData();
  RefreshNeedAppearances(doc);
}

}  // namespace

// ---- Flat interface ----

SDF::SDFDoc* IMPL_KYV_PDFDocCreate() {
  RefPtr<SDF::SDFDoc> doc(new SDF::SDFLinarDoc());
  InstallDocumentHooks(doc.Get());
  SDF::Obj* catalog = doc->CreateIndirectDict();
  catalog->PutName(SDF::NameId::Type, SDF::NameId::Catalog);
  catalog->PutName(SDF::NameId::Version, "1.4");
  SDF::Obj* pages = doc->CreateIndirectDict();
  pages->PutName(SDF::NameId::Type, SDF::NameId::Pages);
  pages->PutNumber(SDF::NameId::Count, 0);
  pages->PutArray(SDF::NameId::Kids);
  catalog->Put(SDF::NameId::Pages, pages);
  doc->GetTrailer()->Put(SDF::NameId::Root, catalog);
  SearchForCatalog(doc.Get());
  return doc.Detach();
}

SDF::SDFDoc* IMPL_KYV_PDFDocCreateFromBuffer(const void* data, size_t size) {
  if (size > kMaxBufferSize) KYV_THROW("size <= 4GB", "The document buffer is too large.");
  InstallDocumentHooks(nullptr);
  SDF::SDFDoc* doc = new SDF::SDFLinarDoc(data, static_cast<UInt32>(size), true, 0);
  InstallDocumentHooks(doc);
  return AdoptNewDoc(doc);
}

SDF::Obj* IMPL_KYV_PDFDocGetPages(SDF::SDFDoc* doc) {
  return CurrentCatalog(doc)->Get(SDF::NameId::Pages)->second;
}

namespace {

Int32 CountPages(SDF::Obj* pages) {
  SDF::Obj* count = pages->FindObj(SDF::NameId::Count);
  double declared = SDF::Obj::IsNumber(count) ? count->GetNumber() : -1;
  if (std::isnan(declared)) declared = -1;
  if (declared >= 1) {
    const Int32 wanted = declared >= kMaxInt32 ? kMaxInt32 : static_cast<Int32>(declared);
    // Counting stops once the declared number is reached, so a sound Count
    // costs one pass over its pages and a wrong one is never believed.
    return CountPageTreeLeaves(pages, wanted);
  }
  return CountPageTreeLeaves(pages, kMaxInt32);
}

}  // namespace

Int32 IMPL_KYV_PDFDocGetPageCount(SDF::SDFDoc* doc) {
  // The walk costs a pass over every page; the document keeps its result
  // until the catalog or a node of the page tree changes.
  SDF::DocImpl* impl = doc->GetImpl();
  Int32 known = 0;
  if (impl && impl->GetKnownPageCount(known)) return known;
  SDF::Obj* pages = IMPL_KYV_PDFDocGetPages(doc);
  const Int32 count = CountPages(pages);
  if (impl) impl->SetKnownPageCount(count);
  return count;
}

PageIterator IMPL_KYV_PDFDocPageBegin(SDF::SDFDoc* doc) {
  SDF::Obj* pages = IMPL_KYV_PDFDocGetPages(doc);
  return PageIterator(pages, IMPL_KYV_PDFDocGetPageCount(doc) != 0 ? 1 : 0);
}

SDF::Obj* IMPL_KYV_PDFDocGetOCConfigDict(SDF::SDFDoc* doc) {
  SDF::Obj* props = OCProperties(doc);
  if (!props) return nullptr;
  SDF::Obj* config = props->FindObj("D");
  return SDF::Obj::IsDict(config) ? config : nullptr;
}

SDF::Obj* IMPL_KYV_PDFDocGetOCGroupArray(SDF::SDFDoc* doc) {
  SDF::Obj* props = OCProperties(doc);
  if (!props) return nullptr;
  SDF::Obj* groups = props->FindObj(SDF::NameId::OCGs);
  return SDF::Obj::IsArray(groups) ? groups : nullptr;
}

bool IMPL_KYV_PDFDocHasOptionalContent(SDF::SDFDoc* doc) {
  SDF::Obj* groups = IMPL_KYV_PDFDocGetOCGroupArray(doc);
  return groups && groups->Size() > 0 && IMPL_KYV_PDFDocGetOCConfigDict(doc) != nullptr;
}

void SearchForCatalog(SDF::SDFDoc* doc) {
  SDF::Obj* trailer = doc->GetTrailer();
  if (!trailer) return;
  for (auto it = trailer->DictBegin(); it != trailer->DictEnd(); ++it) {
    if (std::strcmp(it->first->GetName(), "Root") == 0) return;
  }
  const UInt32 size = doc->XRefSize();
  for (UInt32 n = 1; n < size; ++n) {
    try {
      SDF::Indirect* obj = doc->GetObj(n);
      if (!obj || obj->IsFree() || !obj->IsDict()) continue;
      if (!IsNamed(obj->FindObj(SDF::NameId::Type), "Catalog")) continue;
      if (!SDF::Obj::IsDict(obj->FindObj(SDF::NameId::Pages))) continue;
      trailer->Put(SDF::NameId::Root, obj);
      return;
    } catch (const Common::Exception&) {
      // A damaged object cannot be the catalog; the search goes on.
    }
  }
}

// ---- PDFDoc ----

PDFDoc::PDFDoc() : mp_sdf_doc(Adopt(IMPL_KYV_PDFDocCreate())) {}

namespace {

// The file a document is opened from: read object by object, each a seek
// to a place the last read mostly holds already.
std::unique_ptr<Filters::Filter> DocumentFile(const UString& path) {
  auto file = std::make_unique<Filters::MappedFile>(path, 0);
  file->SetKeepsBlocks(true);
  return file;
}

}  // namespace

PDFDoc::PDFDoc(const UString& path) : mp_sdf_doc(Adopt(OpenFilter(DocumentFile(path)))) {}

PDFDoc::PDFDoc(const char* path) : PDFDoc(UString(StringRef(path ? path : ""))) {}

PDFDoc::PDFDoc(const RefPtr<SDF::SDFDoc>& doc) : mp_sdf_doc(doc) {
  if (!mp_sdf_doc) KYV_THROW("mp_sdf_doc", "cannot create an empty PDFDoc");
  InstallDocumentHooks(mp_sdf_doc.Get());
}

PDFDoc::PDFDoc(std::unique_ptr<Filters::Filter> filter)
    : mp_sdf_doc(Adopt(OpenFilter(std::move(filter)))) {}

PDFDoc::PDFDoc(const void* data, size_t size)
    : mp_sdf_doc(Adopt(IMPL_KYV_PDFDocCreateFromBuffer(data, size))) {}

PDFDoc::PDFDoc(const PDFDoc& other) = default;

PDFDoc& PDFDoc::operator=(const PDFDoc& other) = default;

PDFDoc::~PDFDoc() = default;

bool PDFDoc::InitSecurityHandler(void* custom_data) {
  const bool readable = mp_sdf_doc->GetImpl()->InitSecurityHandler(custom_data, false);
  if (readable) AfterUnlock(mp_sdf_doc.Get());
  return readable;
}

bool PDFDoc::InitStdSecurityHandler(const UString& password) {
  const bool readable = mp_sdf_doc->GetImpl()->InitStdSecurityHandler(password);
  if (readable) AfterUnlock(mp_sdf_doc.Get());
  return readable;
}

void PDFDoc::KeepFieldAppearancesAtUnlock() { PDF::KeepFieldAppearancesAtUnlock(mp_sdf_doc.Get()); }

Int32 PDFDoc::GetPageCount() { return IMPL_KYV_PDFDocGetPageCount(mp_sdf_doc.Get()); }

Page PDFDoc::GetPage(Int32 page_number) {
  SDF::Obj* page_obj = nullptr;
  Int32 number = page_number;
  if (page_number >= 1 && !mp_sdf_doc->GetImpl()->GetPageObj(page_obj, number)) page_obj = nullptr;
  // The stored document's cache trusts the tree's Counts; where it finds
  // nothing, the page is looked for as the iterators number it.
  if (page_obj == nullptr && page_number >= 1) {
    PageIterator it = PageFind(page_number);
    if (it.GetPageNumber() != 0) page_obj = it.Current().mp_leaf_node;
  }
  if (page_obj == nullptr) KYV_THROW("page_obj != 0", "The page does not exist");
  return Page(page_obj);
}

void PDFDoc::SaveCustomSignature(const UInt8* signature, size_t size, const Field& field,
                                 Filters::Filter& out) {
  mp_sdf_doc->SaveCustomSignature(signature, size, field.GetSDFObj(), out);
}

void PDFDoc::SaveCustomSignature(const UInt8* signature, size_t size, const Field& field,
                                 const char*& out_buffer, UInt32& out_size) {
  mp_sdf_doc->SaveCustomSignature(signature, size, field.GetSDFObj(), out_buffer, out_size);
}

void PDFDoc::SaveCustomSignature(const UInt8* signature, size_t size, const Field& field,
                                 const UString& path) {
  mp_sdf_doc->SaveCustomSignature(signature, size, field.GetSDFObj(), path);
}

PageIterator PDFDoc::PageBegin() { return IMPL_KYV_PDFDocPageBegin(mp_sdf_doc.Get()); }

PageIterator PDFDoc::PageEnd() { return PageIterator(GetPages(), 0); }

PageIterator PDFDoc::PageFind(Int32 page_number) { return PageIterator(GetPages(), page_number); }

SDF::Obj* PDFDoc::GetPages() { return IMPL_KYV_PDFDocGetPages(mp_sdf_doc.Get()); }

SDF::Obj* PDFDoc::GetRoot() { return mp_sdf_doc->GetImpl()->GetRoot(); }

SDF::Obj* PDFDoc::GetTrailer() { return mp_sdf_doc->GetTrailer(); }

bool PDFDoc::HasOptionalContent() { return IMPL_KYV_PDFDocHasOptionalContent(mp_sdf_doc.Get()); }

SDF::Obj* PDFDoc::GetOCConfigDict() { return IMPL_KYV_PDFDocGetOCConfigDict(mp_sdf_doc.Get()); }

SDF::Obj* PDFDoc::GetOCGroupArray() { return IMPL_KYV_PDFDocGetOCGroupArray(mp_sdf_doc.Get()); }

// ---- Form ----

SDF::Obj* PDFDoc::GetAcroForm() { return PDF::GetAcroForm(mp_sdf_doc.Get()); }

FieldIterator PDFDoc::GetFieldIterator() {
  FieldIterator it;
  IMPL_KYV_PDFDocFieldBegin(it, mp_sdf_doc.Get());
  return it;
}

FieldIterator PDFDoc::GetFieldIterator(const UString& name) {
  FieldIterator it;
  IMPL_KYV_PDFDocFieldFind(it, mp_sdf_doc.Get(), name);
  return it;
}

bool PDFDoc::HasCryptographicSignatures() {
  return IMPL_KYV_PDFDocHasCryptographicSignatures(mp_sdf_doc.Get());
}

void PDFDoc::RefreshAnnotAppearances(RefreshAppearanceOptions* options) {
  IMPL_KYV_PDFDocRefreshAnnotAppearances(mp_sdf_doc.Get(), options);
}

void PDFDoc::RefreshFieldAppearances() {
  IMPL_KYV_PDFDocRefreshFieldAppearances(mp_sdf_doc.Get());
}

// ---- Page-tree edits ----

Page PDFDoc::PageCreate(const Rect& media_box) {
  return Page(IMPL_KYV_PDFDocPageCreate(mp_sdf_doc.Get(), media_box));
}

void PDFDoc::PageInsert(PageIterator& where, const Page& page) {
  SDF::ImportObjClonerMap cloner(mp_sdf_doc->GetImpl());
  IMPL_KYV_PDFDocPageInsert(mp_sdf_doc.Get(), where, page.GetSDFObj(), cloner, false);
}

void PDFDoc::PagePushBack(const Page& page) {
  PageIterator end(GetPages(), 0);
  PageInsert(end, page);
}

void PDFDoc::PageRemove(const PageIterator& page) { IMPL_KYV_PDFDocPageRemove(page); }

std::vector<Page> PDFDoc::ImportPages(const std::vector<Page>& pages, bool import_bookmarks) {
  std::vector<SDF::Obj*> objs;
  objs.reserve(pages.size());
  for (const Page& page : pages) objs.push_back(page.GetSDFObj());
  SDF::ImportObjClonerMap cloner(mp_sdf_doc->GetImpl());
  std::vector<SDF::Obj*> copies;
  IMPL_KYV_PDFDocImportPages(copies, mp_sdf_doc.Get(), objs, cloner,
                             import_bookmarks ? UInt32(kImportBookmarks) : 0u, kAppendPosition);
  std::vector<Page> result;
  result.reserve(copies.size());
  for (SDF::Obj* copy : copies) result.emplace_back(copy);
  return result;
}

}  // namespace PDF
}  // namespace kyv

/*
 * Resolves, checks, creates and rewrites destinations. The work is done by free functions on raw
 * objects, and the Destination class forwards to them. A named destination has to go through
 * ResolveNamedDestination first, because the other functions expect an array or a dictionary with
 * D. All page writes pass the IsReferablePage check, which keeps direct and dummy pages out of
 * destination arrays.
 */
#include "PDF/Destination.h"

#include <cmath>
#include <cstring>

#include "Common/Exception.h"
#include "Common/Saturate.h"
#include "PDF/Action.h"
#include "PDF/Annots/Link.h"
#include "PDF/PageIterator.h"
#include "SDF/Indirect.h"
#include "SDF/Name.h"
#include "SDF/NameTree.h"
#include "SDF/Obj.h"
#include "SDF/SDFDoc.h"

namespace kyv {
namespace PDF {

namespace {

// Null at any missing link: an object without a document, no trailer, or a Root that is no
// dictionary. Callers treat that as nothing found.
SDF::Obj* CatalogOf(const SDF::Obj* obj) {
  SDF::SDFDoc* doc = obj->GetDoc();
  if (!doc) return nullptr;
  SDF::Obj* trailer = doc->GetTrailer();
  SDF::Obj* catalog = trailer ? trailer->FindObj("Root") : nullptr;
  return catalog && catalog->IsDict() ? catalog : nullptr;
}

bool IsArrayOrDict(const SDF::Obj* obj) { return obj && (obj->IsArray() || obj->IsDict()); }

// The key is passed as bytes with a length, so a string key may contain zero bytes.
SDF::Obj* LookUpDestsTree(SDF::Obj* catalog, const UChar* key, Int32 size) {
  SDF::Obj* names = catalog->FindObj("Names");
  if (!names || !names->IsDict()) return nullptr;
  SDF::Obj* dests = names->FindObj("Dests");
  if (!dests || !dests->IsDict()) return nullptr;
  SDF::Obj* value = SDF::NameTree(dests).GetValue(key, size);
  return IsArrayOrDict(value) ? value : nullptr;
}

// An indirect object that has been freed still has a non-null pointer, so a null test alone would
// let it through.
bool IsAbsent(const SDF::Obj* obj) { return !obj || (obj->IsIndirect() && obj->IsFree()); }

// A page a destination may refer to: an object of the document's own. The
// dummy page that stands for broken page-tree entries belongs to the
// document storage, not to its objects; an array holding it would outlive it.
bool IsReferablePage(const SDF::Obj* page) {
  return page && page->IsIndirect() && !page->IsDummyPage();
}

}  // namespace

SDF::Obj* ResolveNamedDestination(SDF::Obj* d) {
  if (!d) return nullptr;
  if (d->IsString()) {
    SDF::Obj* catalog = CatalogOf(d);
    if (!catalog) return nullptr;
    return LookUpDestsTree(catalog, d->GetBuffer(), d->Size());
  }
  if (!d->IsName()) return IsArrayOrDict(d) ? d : nullptr;
  SDF::Obj* catalog = CatalogOf(d);
  if (!catalog) return nullptr;
  if (SDF::Obj* dests = catalog->FindObj("Dests"); dests && dests->IsDict()) {
    // The older Dests dictionary, when present, is the only place names are
    // looked up.
    SDF::Obj* entry = dests->FindObj(d->GetName());
    return IsArrayOrDict(entry) ? entry : nullptr;
  }
  const char* name = d->GetName();
  return LookUpDestsTree(catalog, reinterpret_cast<const UChar*>(name),
                         static_cast<Int32>(std::strlen(name)));
}

SDF::Obj* IMPL_KYV_DestinationGetExplicitDestObj(SDF::Obj* dest) {
  if (!dest) KYV_THROW("mp_obj", "The Destination is not valid");
  if (dest->IsArray()) return dest;
  return dest->Get("D")->second;
}

// Tests the shape only: [0 /Fit] passes even if the document has no pages, since a page number is
// not looked up here. A single-element array fails before element 1 is read.
bool IMPL_KYV_DestinationIsValid(SDF::Obj* dest) {
  if (IsAbsent(dest)) return false;
  try {
    SDF::Obj* arr = dest;
    if (!dest->IsArray()) {
      if (!dest->IsDict()) return false;
      arr = dest->FindObj("D");
      if (!arr) return false;
    }
    if (arr->Size() > 1) {
      SDF::Obj* page = arr->GetAt(0);
      SDF::Obj* fit = arr->GetAt(1);
      if ((page->IsNumber() || page->IsDict()) && fit->IsName()) return true;
    }
  } catch (const Common::Exception&) {
    // A D that is no array, for one; such a destination is not valid.
  }
  return false;
}

SDF::Obj* IMPL_KYV_DestinationGetPage(SDF::Obj* dest) {
  SDF::Obj* arr = IMPL_KYV_DestinationGetExplicitDestObj(dest);
  SDF::Obj* p = arr->GetAt(0);
  if (!IsAbsent(p) && p->IsNumber() && !std::isnan(p->GetNumber())) {
    // A 0-based page index; one outside the document gives the number back.
    const Int32 k = Common::SaturateToInt32(p->GetNumber());
    SDF::Obj* catalog = CatalogOf(arr);
    SDF::Obj* pages = catalog ? catalog->FindObj("Pages") : nullptr;
    // PageIterator counts pages from 1, so index 0 asks for page 1. The upper bound keeps k + 1
    // from overflowing, and page number 0 from the iterator means that the document has no such
    // page.
    if (pages && k >= 0 && k < 2147483647) {
      PageIterator it(pages, k + 1);
      if (it.GetPageNumber() != 0) return it.Current().GetSDFObj();
    }
  }
  return p;
}

SDF::Obj* IMPL_KYV_DestinationCreateXYZ(SDF::Obj* page, double left, double top, double zoom) {
  if (!IsReferablePage(page)) {
    KYV_THROW("page && page->IsIndirect()", "Destinations cannot be created from direct pages");
  }
  SDF::SDFDoc* doc = page->GetDoc();
  if (!doc) KYV_THROW("page->GetDoc()", "Destinations cannot be created from direct pages");
  SDF::Obj* arr = doc->CreateIndirectArray();
  arr->PushBack(page);
  arr->PushBackName("XYZ");
  arr->PushBackNumber(left);
  arr->PushBackNumber(top);
  arr->PushBackNumber(zoom);
  return arr;
}

void IMPL_KYV_DestinationSetPage(SDF::Obj* dest, SDF::Obj* page) {
  // The page is checked before the destination is touched, so a rejected page leaves the array
  // unchanged.
  if (!IsReferablePage(page)) {
    KYV_THROW("page->IsIndirect()", "Destinations cannot be created from direct pages");
  }
  IMPL_KYV_DestinationGetExplicitDestObj(dest)->Replace(0, page);
}

void BindLinkDestinationPage(SDF::Obj* link) {
  if (IsAbsent(link) || !link->IsDict()) return;
  SDF::Obj* action = Annots::Link(link).GetAction();
  if (IsAbsent(action) || IMPL_KYV_ActionGetType(action) != Action::e_GoTo) return;
  SDF::Obj* dest = Action(action).GetDest();
  // This check comes first because the page lookup throws on a null destination, whereas a link
  // without a usable one is simply left alone.
  if (!IMPL_KYV_DestinationIsValid(dest)) return;
  SDF::Obj* page = IMPL_KYV_DestinationGetPage(dest);
  // An index outside the document comes back as the number itself and fails the IsDict test, so
  // the link keeps it. Dummy pages are turned away here because IMPL_KYV_DestinationSetPage would
  // throw on them.
  if (IsAbsent(page) || !page->IsDict() || page->IsDummyPage()) return;
  IMPL_KYV_DestinationSetPage(dest, page);
}

bool Destination::IsValid() const { return IMPL_KYV_DestinationIsValid(mp_obj); }

SDF::Obj* Destination::GetExplicitDestObj() const {
  return IMPL_KYV_DestinationGetExplicitDestObj(mp_obj);
}

SDF::Obj* Destination::GetPage() const { return IMPL_KYV_DestinationGetPage(mp_obj); }

Destination::FitType Destination::GetFitType() const {
  // The position in this table is cast straight to FitType, so names and enumerators must stay in
  // the same order: "FitR" is at index 4, which is e_FitR.
  static const char* const kFitNames[] = {"XYZ", "Fit", "FitH", "FitV",
                                          "FitR", "FitB", "FitBH", "FitBV"};
  const char* name = GetExplicitDestObj()->GetAt(1)->GetName();
  for (Int32 i = 0; i < 8; ++i) {
    if (std::strcmp(name, kFitNames[i]) == 0) return static_cast<FitType>(i);
  }
  return e_Fit;
}

}  // namespace PDF
}  // namespace kyv

#pragma once
// Destinations: a page and a view of it, given as an explicit array
// [page fit operands...], a dictionary holding that array under D, or a name
// or string looked up in the document's named destinations. The handle
// borrows the object, which the document owns.
#include "Common/Types.h"

namespace kyv {
namespace SDF {
class Obj;
}
namespace PDF {

class Destination {
public:
  enum FitType : Int32 { e_XYZ = 0, e_Fit, e_FitH, e_FitV, e_FitR, e_FitB, e_FitBH, e_FitBV };

  explicit Destination(SDF::Obj* obj = nullptr) noexcept : mp_obj(obj) {}
  SDF::Obj* GetSDFObj() const noexcept { return mp_obj; }

  bool IsValid() const;
  // The explicit array's fit name (case-sensitive); an unknown name is Fit.
  FitType GetFitType() const;
  // The page dictionary, or element 0 itself when it names no page.
  SDF::Obj* GetPage() const;
  SDF::Obj* GetExplicitDestObj() const;

private:
  SDF::Obj* mp_obj;
};

// Arrays and dictionaries come back unchanged; a name is looked up in the
// catalog's Dests dictionary (and, only when there is none, in the Dests
// name tree), a string in the Dests name tree. A hit that is no array or
// dictionary, and anything else, gives null.
SDF::Obj* ResolveNamedDestination(SDF::Obj* dest);

// The explicit array of a destination array or dictionary (its D). Throws
// "The Destination is not valid" for null.
SDF::Obj* IMPL_KYV_DestinationGetExplicitDestObj(SDF::Obj* dest);
// An array (or a dictionary's D) of at least two elements whose element 0 is
// a number or a dictionary and element 1 a name. Never throws.
bool IMPL_KYV_DestinationIsValid(SDF::Obj* dest);
// Element 0 of the explicit array; a number is read as a 0-based page index
// and gives that page when the document has it.
SDF::Obj* IMPL_KYV_DestinationGetPage(SDF::Obj* dest);
// A new indirect [page /XYZ left top zoom]; the page must be indirect.
SDF::Obj* IMPL_KYV_DestinationCreateXYZ(SDF::Obj* page, double left, double top, double zoom);
// Puts `page` (which must be indirect) at element 0 of the explicit array.
void IMPL_KYV_DestinationSetPage(SDF::Obj* dest, SDF::Obj* page);
// Makes element 0 of a link's go-to destination the page object itself, so
// that destinations written with page numbers refer to their page.
void BindLinkDestinationPage(SDF::Obj* link);

}  // namespace PDF
}  // namespace kyv

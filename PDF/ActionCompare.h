#pragma once
// Whether two actions of the same type count as the same when an incoming
// annotation (exchanged data such as XFDF) is matched with one already in a
// document, and the destination and page-number lookups this needs. True
// means no difference. The comparators read only.
#include "Common/Types.h"

namespace kyv {
namespace SDF {
class Obj;
}
namespace PDF {

// Two texts: equal as text, or equal once CR LF and CR became LF; other
// pairs by deep equality.
bool CompareText(SDF::Obj* a, SDF::Obj* b);
// An empty string, an empty name or an empty array.
bool IsEmptyValue(SDF::Obj* obj);

// 1-based number of a page object in its document's page tree; 0 when the
// object has no document or is not one of its pages.
Int32 FindPageNumber(SDF::Obj* page);
// Page number of a destination: a page given as a number counts from 0 (a
// remote destination), so it gives the number plus 1; -1 when there is none.
Int32 GetDestinationPageNumber(SDF::Obj* dest);

// The type-specific content of two actions of `type` (an action type
// number): go-to destinations and views, remote and embedded targets,
// hide, named, submit-form, reset-form and script actions. Other types are
// always the same.
bool CompareActions(SDF::Obj* first, SDF::Obj* second, Int32 type);
bool CompareRemoteGoTo(SDF::Obj* first, SDF::Obj* second);
// The first destination's explicit array `explicit_dest`, the second
// action's D and the first destination: the same page and, on it, views
// within 0.006.
bool CompareDestinations(SDF::Obj* explicit_dest, SDF::Obj* second_d, SDF::Obj* first_dest);
// The view (left, top, right, bottom, zoom) a destination shows of `page`;
// what the destination leaves open is the page's own view.
void GetDestinationView(SDF::Obj* dest, SDF::Obj* page, double& left, double& top, double& right,
                        double& bottom, double& zoom);
bool CompareEmbeddedTarget(SDF::Obj* first, SDF::Obj* second);
bool CompareHideActions(SDF::Obj* first, SDF::Obj* second);
bool CompareJavaScriptActions(SDF::Obj* first, SDF::Obj* second);
bool CompareResetFormActions(SDF::Obj* first, SDF::Obj* second);
bool CompareSubmitFormActions(SDF::Obj* first, SDF::Obj* second);
// Field lists of form actions: field dictionaries by their full names,
// strings by their text.
bool CompareFieldLists(SDF::Obj* existing, SDF::Obj* incoming);

}  // namespace PDF
}  // namespace kyv

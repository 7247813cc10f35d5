#pragma once
// Bookmarks (outline items) of a document, worked directly on their
// dictionaries: creating and linking items with the Count bookkeeping,
// walking the tree and reading or setting their action, colour and style.
// Walks consult the document's outline cut sets, which the loop check fills
// when the first bookmark is asked for.
#include <array>
#include <set>

#include "Common/Types.h"
#include "Common/UString.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"
#include "SDF/SDFDoc.h"

namespace kyv {
namespace SDF {
class DocImpl;
}
namespace PDF {

SDF::Obj* IMPL_KYV_BookmarkCreate(SDF::SDFDoc* doc, const UString& title);
SDF::Obj* IMPL_KYV_BookmarkAddChild(SDF::Obj* item, const UString& title);
void IMPL_KYV_BookmarkAddChild(SDF::Obj* item, SDF::Obj* new_item);
SDF::Obj* IMPL_KYV_BookmarkAddNext(SDF::Obj* item, const UString& title);
void IMPL_KYV_BookmarkAddNext(SDF::Obj* item, SDF::Obj* new_item);
void IMPL_KYV_BookmarkAddPrev(SDF::Obj* item, SDF::Obj* new_item);
SDF::Obj* IMPL_KYV_BookmarkGetFirstChild(SDF::Obj* item);
SDF::Obj* IMPL_KYV_BookmarkGetNext(SDF::Obj* item);
bool IMPL_KYV_BookmarkHasChildren(SDF::Obj* item);
Int32 IMPL_KYV_BookmarkGetOpenCount(SDF::Obj* item);
SDF::Obj* IMPL_KYV_BookmarkGetAction(SDF::Obj* item);
void IMPL_KYV_BookmarkSetAction(SDF::Obj* item, SDF::Obj* action);
std::array<double, 3> IMPL_KYV_BookmarkGetColor(SDF::Obj* item);
void IMPL_KYV_BookmarkSetColor(SDF::Obj* item, double r, double g, double b);
Int32 IMPL_KYV_BookmarkGetFlags(SDF::Obj* item);
void IMPL_KYV_BookmarkSetFlags(SDF::Obj* item, Int32 flags);

// Adds delta to item's open count and up through its open ancestors; a
// closed item or one without Count ends the walk, and so does a Parent chain
// that loops.
void UpdateOpenCount(SDF::Obj* item, Int32 delta);
// The loop check over the outline from item (whose parent is parent): an
// item met a second time, by a loop or under a second parent, is cut off
// through the document's cut sets. Walks with an explicit stack, so any
// depth is safe.
void WasSeenBefore(SDF::Obj* item, SDF::Obj* parent, SDF::DocImpl& doc,
                   std::set<const SDF::Obj*>& visited);

// The first top-level bookmark, or null; re-runs the loop check first.
SDF::Obj* IMPL_KYV_PDFDocGetFirstBookmark(SDF::SDFDoc* doc);
// The catalog's StructTreeRoot, or null.
SDF::Obj* IMPL_KYV_PDFDocGetStructTreeRoot(SDF::SDFDoc* doc);
}  // namespace PDF
}  // namespace kyv

#pragma once
// Page-tree edits: a new blank page, a page put into the tree before the
// page of an iterator or at the end, and a page taken out of the tree.
// Every Count stays right, the inheritable attributes of every page keep
// their effective values, and the Kids arrays an insertion passes through
// stay at 10 entries or fewer by splitting, growing the tree upward when the
// root splits.
#include "Common/Rect.h"
#include "Common/Types.h"

namespace kyv {
namespace SDF {
class ImportObjClonerMap;
class Obj;
class SDFDoc;
}  // namespace SDF
namespace PDF {

class PageIterator;

// The key a page carries while it is prepared for insertion; it also tells
// insertion that page import has already fixed the page's annotations.
inline constexpr const char* kPagePrepKey = "__tovalis_tag";
// A Kids array longer than this is split after an insertion.
inline constexpr int kMaxKidsAfterInsert = 10;
// The entries a split array keeps; the rest move to a new node.
inline constexpr int kKidsLeftAfterSplit = 5;
// The position given to page import for pages that are appended.
inline constexpr Int32 kAppendPosition = 2147483647;

// A new page dictionary, an indirect object outside the page tree: Type
// Page, the rectangle as MediaBox (as given, not normalised) and Resources
// with only a ProcSet.
SDF::Obj* IMPL_KYV_PDFDocPageCreate(SDF::SDFDoc* doc, const Rect& media_box);

// Puts `page` into the tree before the page at `at`, or after the last page
// when `at` is an end position. A page of this document outside the tree
// goes in as it is; one already in the tree is copied (with its own copies of
// its annotations); a page of another document is imported with `cloner`,
// without logical structure when `no_structure` is set. The tree above the
// insertion point is checked before anything changes: a node without Kids or
// Count, or a Parent chain that loops, fails and leaves the tree as it was.
// After an append to a non-empty document `at` stands on the page that was
// last.
void IMPL_KYV_PDFDocPageInsert(SDF::SDFDoc* doc, PageIterator& at, SDF::Obj* page,
                               SDF::ImportObjClonerMap& cloner, bool no_structure);

// Takes the page at `at` out of the tree. The page object stays in the
// document with copies of the attributes it inherited and without Parent;
// page labels are renumbered. `at` is not changed.
void IMPL_KYV_PDFDocPageRemove(const PageIterator& at);

// The catalog: while a progressive download is incomplete the one the
// document keeps for it, otherwise the trailer's Root.
SDF::Obj* IMPL_KYV_PDFDocGetRoot(SDF::SDFDoc* doc);

// Puts into `page` a copy of each inheritable attribute it lacks and
// inherits from above.
void MakePageAttributesOwn(SDF::Obj* page);

}  // namespace PDF
}  // namespace kyv

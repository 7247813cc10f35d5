#pragma once
// Page import: copies pages of one document into another with what they
// need (content, resources, annotations, the optional-content groups they
// use) and the document-level data that depends on them (optional-content
// configuration, form resources and calculation order, document
// JavaScript, bookmarks, logical structure). The copies are not placed in
// the target's page tree; page insertion does that.
#include <functional>
#include <map>
#include <set>
#include <vector>

#include "Common/Types.h"

namespace kyv {
namespace SDF {
class ImportObjClonerMap;
class Obj;
class SDFDoc;
}  // namespace SDF
namespace PDF {

class RefCountingVisitor;

// Flags of IMPL_KYV_PDFDocImportPages.
enum PageImportFlags : UInt32 {
  // Bookmarks leading to the imported pages come along.
  kImportBookmarks = 0x1,
  // Bookmarks come along, but only with go-to actions.
  kImportBookmarksGoToOnly = 0x2,
  // Named destinations keep their names (set by the import itself).
  kImportKeepDestNames = 0x4,
  // Logical structure is left behind.
  kImportNoStructure = 0x8,
};

// Copies `pages` (indirect page dictionaries of one source document) into
// `target`, one result page per input page, in order. `position` is the page
// number the caller will place the pages at (kAppendPosition when after the
// last); it orders imported structure and bookmarks. Importing into the
// source itself throws "Same doc". The source document is only read: the
// signatures of imported signature fields are cleared in the copies.
void IMPL_KYV_PDFDocImportPages(std::vector<SDF::Obj*>& result, SDF::SDFDoc* target,
                                const std::vector<SDF::Obj*>& pages, SDF::ImportObjClonerMap& cloner,
                                UInt32 flags, Int32 position);

// Runs one structure step unless `skip` is set; a failure reports, sets
// `skip` and so switches structure work off for the rest of the import.
void TryIfNotSkipAndSetSkipOnCatch(bool& skip, const std::function<void()>& step);

// Visits the normal, rollover and down appearances of an annotation.
void FindOCGsFromAnnotAppearance(SDF::Obj* annot, RefCountingVisitor& visitor);

// Adds the object's "A" to `skip` when it is a go-to or rendition action.
void AddActionToSkipList(SDF::Obj* obj, std::set<SDF::Obj*>& skip);
// Adds the go-to and rendition actions of the object's "AA" to the skipped
// children of that dictionary.
void AddAdditionalActionsToSkipList(SDF::Obj* obj,
                                    std::map<SDF::Obj*, std::set<SDF::Obj*>>& skip_by_parent);

// Puts `bookmark` first or last among the top-level outline items.
void AddTopLevelBookmark(SDF::SDFDoc* doc, SDF::Obj* bookmark, bool first);

// Carries the on and off states of the groups just appended to `target_groups`
// (the last groups, as many as `source_groups` has) into `target_config`.
void MergeOCGStates(SDF::Obj* source_config, SDF::Obj* source_groups, SDF::Obj* target_config,
                    SDF::Obj* target_groups);

// The copy of a source bookmark subtree for the target, pruned to the items
// whose actions lead to imported pages (or, unless flags bit 2 is set, have
// other actions) and their ancestors; null when nothing is kept. Walks the
// outline without recursion.
SDF::Obj* CopyBookmarkForImport(SDF::Obj* source, const std::map<SDF::Obj*, SDF::Obj*>& page_map,
                                SDF::SDFDoc* target, UInt32 flags);

}  // namespace PDF
}  // namespace kyv

#pragma once
// Repairs the annotations of a page copied into another document: widgets
// join or create form fields of the same full name in the destination, and
// go-to destinations of links, screens and widgets are rebound to the
// imported pages. Also the small fix-ups this needs, shared with the
// bookmark copy.
#include <map>
#include <string>

#include "Common/Types.h"

namespace kyv {
namespace SDF {
class Obj;
class SDFDoc;
}  // namespace SDF
namespace PDF {

using PageMap = std::map<SDF::Obj*, SDF::Obj*>;
using AnnotStructMap = std::map<SDF::Obj*, SDF::Obj*>;
using RadioStateCounts = std::map<std::string, Int32>;

// Fixes the annotations of `page` (in `doc`), the copy of `source_page`,
// matched by their index in the two Annots arrays. `page_map` (source page
// to imported page) may be null: then no destination is rebound. A widget
// that cannot be made into a field keeps its old dictionary.
void IMPL_KYV_PDFDocFixAnnots(SDF::SDFDoc* doc, SDF::Obj* page, SDF::Obj* source_page,
                              const PageMap* page_map, UInt32 flags, AnnotStructMap* struct_map,
                              bool skip_structure, RadioStateCounts* radio_states);

// The destination to store for the destination `dest` of an action (or a
// bare destination) now leading to `target_page` of `doc`: a new explicit
// array [target_page, the operands of the source array]. When `dest_name`
// is a string (or a name and `keep_names` is set) the array is registered
// under that name in the document's named destinations and the name is
// returned instead.
SDF::Obj* CopyDestinationToPage(SDF::Obj* dest, SDF::Obj* dest_name, SDF::Obj* target_page,
                                SDF::SDFDoc* doc, bool keep_names);
inline SDF::Obj* RemapGoToDestination(SDF::Obj* dest, SDF::Obj* dest_name, SDF::Obj* target_page,
                                      SDF::SDFDoc* doc, bool keep_names) {
  return CopyDestinationToPage(dest, dest_name, target_page, doc, keep_names);
}

// Registers `array` under a string name in the Dests name tree, or under a
// name object in the catalog's Dests dictionary.
void AddNamedDestination(SDF::SDFDoc* doc, SDF::Obj* catalog, SDF::Obj* name, SDF::Obj* array);

// Rewrites the go-to actions of `target`'s AA from those of `source`'s AA
// whose pages were imported; stops at the first trigger that cannot be
// rebound.
void RetargetGoToActions(SDF::Obj* source, SDF::Obj* target, const PageMap& page_map,
                         SDF::SDFDoc* doc, UInt32 flags);
inline void RemapAdditionalActionDestinations(SDF::Obj* source, SDF::Obj* target,
                                              SDF::SDFDoc* doc, const PageMap& page_map,
                                              UInt32 flags) {
  RetargetGoToActions(source, target, page_map, doc, flags);
}

// Gives a radio widget's on-state a new name (the name and a count) when a
// kid of `field` or a widget handled earlier already uses it.
void MakeOnStateUnique(SDF::Obj* appearance, SDF::Obj* field, RadioStateCounts& counts);
inline void MakeRadioOnStateUnique(SDF::Obj* appearance, SDF::Obj* field,
                                   RadioStateCounts& counts) {
  MakeOnStateUnique(appearance, field, counts);
}

// For each key, the value `source` inherits is stored on the first node
// with a partial name at or above `target`; the nodes below it lose the key.
void CopyInheritedFieldAttributes(const char* const* keys, int count, SDF::Obj* source,
                                  SDF::Obj* target, SDF::SDFDoc* doc);
inline void CopyInheritableFieldAttributes(const char* const* keys, int count, SDF::Obj* source,
                                           SDF::Obj* target, SDF::SDFDoc* doc) {
  CopyInheritedFieldAttributes(keys, count, source, target, doc);
}

// Erases the signature value of a copied signature field that holds a
// cryptographic signature, keeping its appearance.
void EraseSignatureValue(SDF::Obj* field);

}  // namespace PDF
}  // namespace kyv

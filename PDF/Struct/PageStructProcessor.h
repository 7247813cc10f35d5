#pragma once
// Finds the logical structure that imported pages carry with them: the
// structure elements their content, annotations and form XObjects refer to
// (through StructParent and StructParents and the source's parent tree),
// the top-level elements above those, and the class, identifier and role
// entries they use. After the copy it attaches the copies under the
// destination's structure tree root and rebuilds the parent-tree entries.
#include <map>
#include <set>
#include <vector>

#include "Common/Types.h"
#include "SDF/StructImportMerge.h"

namespace kyv {
namespace SDF {
class ImportObjClonerBase;
class ImportObjClonerMap;
class Obj;
class SDFDoc;
}  // namespace SDF
namespace PDF {
namespace Struct {

class PageStructProcessor {
public:
  // Reads the source's structure tree root, parent tree, class map and
  // role map; a document without structure gives a processor that finds
  // nothing but still records the pages it is given.
  explicit PageStructProcessor(SDF::SDFDoc* source);

  SDF::SDFDoc* GetSourceDoc() const noexcept { return mp_source; }
  bool HasStructure() const noexcept { return mp_root != nullptr; }

  // Content, annotations and form XObjects of a page; a page already seen
  // is skipped.
  void ProcessPage(SDF::Obj* page);
  void ProcessPageAnnotations(SDF::Obj* page);
  void ProcessXObject(SDF::Obj* obj);
  void ProcessStructParent(SDF::Obj* obj, bool is_widget);
  void ProcessStructParents(SDF::Obj* obj);
  // Chooses the top-level elements to copy, what to leave out of their
  // subtrees, and the class, identifier and role entries they use.
  void Finalize();

  const std::set<SDF::Obj*>& GetProcessedPages() const noexcept { return m_pages; }
  // The source root's kids to copy, in root order.
  const std::vector<SDF::Obj*>& GetImportList() const noexcept { return m_import_list; }
  // The values of the class map entries in use, to be copied with the
  // elements.
  std::vector<SDF::Obj*> GetClassValues() const;
  const std::set<SDF::Obj*>& GetSkipSet() const noexcept { return m_skip; }
  // Source widget to the element its StructParent names.
  const std::map<SDF::Obj*, SDF::Obj*>& GetWidgetMap() const noexcept { return m_widget_map; }
  SDF::StructImportContext& GetContext() noexcept { return m_context; }

private:
  // The object's key in the processor's sets: the entry of an indirect
  // object, a direct object itself.
  static SDF::Obj* Key(SDF::Obj* obj);
  SDF::Obj* ParentTreeValue(SDF::Obj* obj, const char* key);

  SDF::SDFDoc* mp_source;
  SDF::Obj* mp_root = nullptr;
  SDF::Obj* mp_parent_tree = nullptr;
  std::set<SDF::Obj*> m_pages;
  std::set<SDF::Obj*> m_visited;
  std::set<SDF::Obj*> m_marked;
  std::set<SDF::Obj*> m_struct_parent;
  std::set<SDF::Obj*> m_struct_parents;
  std::map<SDF::Obj*, SDF::Obj*> m_widget_map;
  std::vector<SDF::Obj*> m_import_list;
  std::set<SDF::Obj*> m_skip;
  SDF::StructImportContext m_context;

  friend void ReLinkParentTreeForImportedObjs(SDF::SDFDoc*, PageStructProcessor&,
                                              SDF::ImportObjClonerBase&, SDF::Obj*);
};

// Attaches the copied top-level elements under the destination root: one
// directly, two or more under a new "Document" element; first among the
// root's kids for position 0 or 1, else last.
void AttachRootKids(SDF::Obj* dest_root, SDF::SDFDoc* doc, Int32 position,
                    PageStructProcessor& processor, SDF::ImportObjClonerBase& cloner);

// Gives every copied object that the source's parent tree named new
// StructParent or StructParents keys in the destination's parent tree.
void ReLinkParentTreeForImportedObjs(SDF::SDFDoc* doc, PageStructProcessor& processor,
                                     SDF::ImportObjClonerBase& cloner, SDF::Obj* dest_root);

// Where an annotation dictionary `old_annot` was replaced by `new_annot`,
// the object reference of its structure element follows.
void RepointObjectReference(SDF::Obj* old_annot, const std::map<SDF::Obj*, SDF::Obj*>& struct_map,
                            SDF::Obj* new_annot);

}  // namespace Struct

using Struct::RepointObjectReference;

// Imports the structure of pages already copied with `cloner` into `doc`.
// True when done or there is nothing to do; false when the import failed
// (reported) and was abandoned. Importing from the document itself throws
// "Same doc".
bool IMPL_KYV_PDFDocImportStructForPages(SDF::SDFDoc* doc, const std::vector<SDF::Obj*>& pages,
                                         SDF::ImportObjClonerMap& cloner);

}  // namespace PDF
}  // namespace kyv

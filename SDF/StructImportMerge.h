#pragma once
// Merging the logical structure of imported pages into the destination's
// structure tree root: the class map, the element identifiers and the role
// map of the source join those of the destination without clashing, names
// that are taken getting "_1", "_2", ... appended.
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Common/Types.h"

namespace kyv {
namespace SDF {

class ImportObjClonerBase;
class Obj;
class SDFDoc;

// What the page import gathered of the source's structure.
struct StructImportContext {
  // Source class names with their values, in the source map's order, and
  // the imported copies of those values in the same order.
  std::vector<std::pair<std::string, Obj*>> m_class_map;
  std::vector<Obj*> m_imported_class_values;
  // Source identifiers (as bytes, in byte order) and their elements.
  std::map<std::string, Obj*> m_ids;
  // Source role-map entries (type, mapped type), the reverse map from a
  // mapped type to the types that map to it, the types that keep their
  // names, and the structure types in use.
  std::vector<std::pair<std::string, std::string>> m_role_map;
  std::map<std::string, std::vector<std::string>> m_reverse_role_map;
  std::set<std::string> m_root_types;
  std::set<std::string> m_types_in_use;
  // Every imported source structure element.
  std::set<Obj*> m_imported_elements;
};

// The document's structure tree root, created when missing; with
// `make_indirect` a direct root becomes an indirect copy.
Obj* GetStructTreeRoot(SDFDoc& doc, bool make_indirect);
// The root's IDTree and RoleMap, created when missing.
Obj* GetIDTree(Obj* struct_tree_root);
Obj* GetRoleMap(Obj* struct_tree_root);

void MergeClassMap(Obj* dest_root, const StructImportContext& context,
                   const ImportObjClonerBase& cloner);
void MergeIDs(Obj* dest_root, const StructImportContext& context,
              const ImportObjClonerBase& cloner);
void MergeRoleMap(Obj* dest_root, const StructImportContext& context,
                  const ImportObjClonerBase& cloner);

}  // namespace SDF
}  // namespace kyv

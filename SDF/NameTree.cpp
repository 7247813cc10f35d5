/*
 * The lookups, creation and insertion here hold no tree state beyond the borrowed root pointer.
 * Keys arrive as raw bytes and are wrapped in a temporary Str, because the shared search and
 * insertion code compares key objects.
 */
#include "SDF/NameTree.h"

#include <set>

#include "SDF/Indirect.h"
#include "SDF/Name.h"
#include "SDF/NameId.h"
#include "SDF/Obj.h"
#include "SDF/SDFDoc.h"
#include "SDF/Str.h"

namespace kyv {
namespace SDF {

NTreeNode NameTree::GetIterator() const { return NTreeNode(mp_root, true); }

NTreeNode NameTree::GetIterator(const UChar* key, Int32 size) const {
  NTreeNode pos(true);
  // A negative size means an empty key; cast directly, -1 would become 4294967295.
  Str key_obj(key, size < 0 ? 0u : static_cast<UInt32>(size));
  std::set<const Obj*> visited;
  // A failed search hands back the cleared position, which GetValue reads as absent.
  if (!pos.FindImpl(visited, mp_root, &key_obj)) pos.Clear();
  return pos;
}

Obj* NameTree::GetValue(const UChar* key, Int32 size) const {
  NTreeNode pos = GetIterator(key, size);
  return pos.IsEmpty() ? nullptr : pos.Value();
}

NameTree NameTree::Create(SDFDoc& doc, const char* name) {
  Obj* trailer = doc.GetTrailer();
  Obj* catalog = trailer->FindObj("Root");
  if (!catalog || !catalog->IsDict()) {
    catalog = doc.CreateIndirectDict();
    trailer->Put("Root", catalog);
  }
  Obj* names = catalog->FindObj("Names");
  if (!names || !names->IsDict()) {
    names = doc.CreateIndirectDict();
    catalog->Put("Names", names);
  }
  Obj* root = names->FindObj(name);
  if (!root || !root->IsDict()) {
    root = doc.CreateIndirectDict();
    names->Put(name, root);
  }
  Obj* keys = root->FindObj("Names");
  // A root with Kids keeps its entries in lower nodes, so only a root without them gets an empty
  // Names array.
  if (!root->FindObj("Kids") && (!keys || !keys->IsArray())) root->PutArray("Names");
  return NameTree(root);
}

void NameTree::Put(const UChar* key, Int32 size, Obj* value) {
  Str key_obj(key, size < 0 ? 0u : static_cast<UInt32>(size));
  PutInTree(mp_root, &key_obj, value);
}

}  // namespace SDF
}  // namespace kyv

#include "SDF/StructImportMerge.h"

#include <deque>

#include "Common/SimpleStringDeduplicator.h"
#include "Common/StrMapKeyDeduplicator.h"
#include "SDF/Dict.h"
#include "SDF/DocImpl.h"
#include "SDF/ImportObjCloners.h"
#include "SDF/Indirect.h"
#include "SDF/Name.h"
#include "SDF/NameTree.h"
#include "SDF/Number.h"
#include "SDF/SDFDoc.h"
#include "SDF/Str.h"

namespace kyv {
namespace SDF {

namespace {

std::string BytesOf(Obj* str) {
  const UChar* bytes = str->GetBuffer();
  return bytes ? std::string(reinterpret_cast<const char*>(bytes), static_cast<size_t>(str->Size()))
               : std::string();
}

// The copy of a source element: looked up when it is indirect, else none.
Obj* CopyOf(const ImportObjClonerBase& cloner, Obj* element) {
  return element && element->IsIndirect() ? cloner.GetCopy(element) : nullptr;
}

// A name value, a reference to a free object counting as none.
const char* NameOf(Obj* value) {
  if (!value || (value->IsIndirect() && value->IsFree())) return nullptr;
  return value->IsName() ? value->GetName() : nullptr;
}

}  // namespace

Obj* GetStructTreeRoot(SDFDoc& doc, bool make_indirect) {
  Obj* catalog = doc.GetImpl()->GetRoot();
  Obj* root = catalog->FindObj("StructTreeRoot");
  if (root && root->IsDict()) {
    if (root->IsIndirect() || !make_indirect) return root;
  }
  Obj* made = nullptr;
  if (root && root->IsDict()) {
    made = doc.GetImpl()->AddObj(root->Clone());
  } else {
    made = doc.CreateIndirectDict();
    made->PutName("Type", "StructTreeRoot");
  }
  Obj* next = made->FindObj("ParentTreeNextKey");
  if (!next || !next->IsNumber()) made->PutNumber("ParentTreeNextKey", 0);
  catalog->Put(Name("StructTreeRoot"), made);
  return made;
}

Obj* GetIDTree(Obj* struct_tree_root) {
  Obj* tree = struct_tree_root->FindObj("IDTree");
  if (tree) return tree;
  tree = struct_tree_root->GetDoc()->CreateIndirectDict();
  tree->PutArray("Names");
  struct_tree_root->Put(Name("IDTree"), tree);
  return tree;
}

Obj* GetRoleMap(Obj* struct_tree_root) {
  Obj* map = struct_tree_root->FindObj("RoleMap");
  if (map) return map;
  map = struct_tree_root->GetDoc()->CreateIndirectDict();
  struct_tree_root->Put(Name("RoleMap"), map);
  return map;
}

void MergeClassMap(Obj* dest_root, const StructImportContext& context,
                   const ImportObjClonerBase& cloner) {
  Obj* class_map = dest_root->FindObj("ClassMap");
  if (!class_map) {
    class_map = dest_root->GetDoc()->CreateIndirectDict();
    dest_root->Put(Name("ClassMap"), class_map);
  }
  SimpleStringDeduplicator dedup(
      [class_map](const std::string& key) { return class_map->FindObj(key.c_str()) != nullptr; });
  std::map<std::string, std::string> renamed;
  for (size_t i = 0; i < context.m_class_map.size(); ++i) {
    const std::string& old_name = context.m_class_map[i].first;
    Obj* value = i < context.m_imported_class_values.size() ? context.m_imported_class_values[i]
                                                           : nullptr;
    if (!value) continue;
    const std::string new_name = dedup.Deduplicate(old_name);
    if (new_name.empty()) continue;
    class_map->Put(Name(new_name.c_str()), value->IsIndirect() ? value : value->Clone());
    renamed.emplace(old_name, new_name);
  }
  for (Obj* element : context.m_imported_elements) {
    Obj* copy = CopyOf(cloner, element);
    Obj* classes = copy ? copy->FindObj("C") : nullptr;
    if (!classes) continue;
    auto rename = [&renamed](Obj* value) {
      if (!value->IsName()) return;
      auto it = renamed.find(value->GetName());
      if (it != renamed.end() && it->second != value->GetName()) value->SetName(it->second.c_str());
    };
    if (classes->IsArray()) {
      for (int i = 0; i < classes->Size(); ++i) rename(classes->GetAt(i)->GetDirect(true));
    } else {
      rename(classes->GetDirect(true));
    }
  }
}

void MergeIDs(Obj* dest_root, const StructImportContext& context,
              const ImportObjClonerBase& cloner) {
  NameTree tree(GetIDTree(dest_root));
  auto taken = [&tree](const std::string& key) {
    return tree.GetValue(reinterpret_cast<const UChar*>(key.data()),
                         static_cast<Int32>(key.size())) != nullptr;
  };
  SimpleStringDeduplicator dedup(taken);
  std::map<std::string, std::string> renamed;
  for (const auto& [id, element] : context.m_ids) {
    Obj* copy = CopyOf(cloner, element);
    if (!copy) continue;
    const std::string new_id = dedup.Deduplicate(id);
    if (new_id.empty()) continue;
    tree.Put(reinterpret_cast<const UChar*>(new_id.data()), static_cast<Int32>(new_id.size()),
             copy->GetIndirect());
    renamed.emplace(id, new_id);
  }
  for (Obj* element : context.m_imported_elements) {
    Obj* id = element->FindObj("ID");
    if (!id || !id->IsString()) continue;
    const std::string old_id = BytesOf(id);
    auto it = renamed.find(old_id);
    std::string new_id;
    if (it != renamed.end()) {
      new_id = it->second;
    } else {
      new_id = dedup.Deduplicate(old_id);
      renamed.emplace(old_id, new_id);
    }
    Obj* copy = CopyOf(cloner, element);
    if (new_id != old_id && copy) {
      copy->PutString("ID", new_id.data(), static_cast<UInt32>(new_id.size()));
    }
  }
}

void MergeRoleMap(Obj* dest_root, const StructImportContext& context,
                  const ImportObjClonerBase& cloner) {
  Obj* role_map = GetRoleMap(dest_root);
  std::set<std::string> used;
  for (DictIterator it = role_map->DictBegin(); it != role_map->DictEnd(); ++it) {
    const char* value = NameOf(it->second);
    if (!value) continue;
    used.insert(it->first->GetName());
    used.insert(value);
  }
  StrMapKeyDeduplicator pair_dedup([&used, role_map](const std::pair<std::string, std::string>& p) {
    const char* mapped = NameOf(role_map->FindObj(p.first.c_str()));
    if (mapped && p.second == mapped) return false;
    return used.count(p.first) != 0;
  });
  SimpleStringDeduplicator name_dedup([&used](const std::string& n) { return used.count(n) != 0; });

  std::map<std::string, std::string> new_names;
  std::set<std::string> remaining = context.m_types_in_use;
  std::deque<std::string> queue;
  std::set<std::string> queued;
  for (const std::string& root : context.m_root_types) {
    new_names.emplace(root, root);
    if (queued.insert(root).second) queue.push_back(root);
    remaining.erase(root);
  }
  // Each type is queued once, so a cyclic role map (A to B to A) ends.
  while (!queue.empty()) {
    const std::string target = queue.front();
    queue.pop_front();
    auto sources = context.m_reverse_role_map.find(target);
    if (sources == context.m_reverse_role_map.end()) continue;
    const std::string target_name = new_names[target];
    for (const std::string& source : sources->second) {
      const std::string candidate = pair_dedup.Deduplicate({source, target_name}).first;
      if (candidate.empty()) continue;
      used.insert(candidate);
      new_names.emplace(source, candidate);
      if (queued.insert(source).second) queue.push_back(source);
      remaining.erase(source);
    }
  }
  for (const std::string& type : remaining) {
    const std::string name = name_dedup.Deduplicate(type);
    if (name.empty()) continue;
    used.insert(name);
    new_names.emplace(type, name);
  }
  auto name_of = [&new_names](const std::string& type) {
    auto it = new_names.find(type);
    return it == new_names.end() ? type : it->second;
  };
  for (const auto& [type, mapped] : context.m_role_map) {
    role_map->PutName(name_of(type).c_str(), name_of(mapped).c_str());
  }
  for (Obj* element : context.m_imported_elements) {
    const char* s = NameOf(element->FindObj("S"));
    if (!s) continue;
    std::string new_name;
    auto it = new_names.find(s);
    if (it != new_names.end()) {
      new_name = it->second;
    } else {
      new_name = name_dedup.Deduplicate(s);
    }
    Obj* copy = CopyOf(cloner, element);
    if (!new_name.empty() && new_name != s && copy) copy->PutName("S", new_name.c_str());
  }
}

}  // namespace SDF
}  // namespace kyv

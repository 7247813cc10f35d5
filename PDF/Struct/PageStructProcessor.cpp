/*
 * Carries the logical structure of copied pages from one document to another. For the source it
 * marks the elements that pages, annotations and XObjects name through the parent tree, climbs
 * from them to the root's kids, and works out which elements to copy and which to skip. The cloner
 * then copies that list, and the copies are hung under the destination's root and given fresh
 * parent-tree keys. The order is fixed: ProcessPage for each page, then Finalize once, then the
 * copy, then attaching and relinking, because each step reads the sets the one before it filled.
 */
#include "PDF/Struct/PageStructProcessor.h"

#include <cmath>
#include <cstring>
#include <string>

#include "Common/DiagnosticHooks.h"
#include "Common/Exception.h"
#include "PDF/Annot.h"
#include "PDF/Bookmark.h"
#include "PDF/Page.h"
#include "PDF/Struct/SElement.h"
#include "SDF/Array.h"
#include "SDF/Dict.h"
#include "SDF/DocImpl.h"
#include "SDF/ImportObjCloners.h"
#include "SDF/Indirect.h"
#include "SDF/Name.h"
#include "SDF/NumberTree.h"
#include "SDF/SDFDoc.h"

namespace kyv {
namespace PDF {
namespace Struct {

namespace {

// Reports and returns, so callers decide how to carry on. The line number passed is the one in
// this helper, so only the text tells the call sites apart.
void Warn(const char* text) {
  Common::OnSoftCheckFailed("false", __LINE__, __FILE__, "kyv::PDF::Struct::PageStructProcessor",
                            text);
}

bool IsLiveDict(SDF::Obj* obj) { return obj && !obj->IsFree() && SDF::Obj::IsDict(obj); }

// A number entry as a tree key; false when it is missing, free or no number.
bool KeyOf(SDF::Obj* obj, const char* key, Int32& out) {
  // `out` is left alone on failure, so a caller can preset a default. Fractions are cut towards
  // zero: 7.9 becomes 7.
  SDF::Obj* value = obj->FindObj(key);
  if (!value || value->IsFree() || !value->IsNumber()) return false;
  const double number = value->GetNumber();
  // Must come before the cast, since converting a double outside the range of Int32 is undefined.
  if (!std::isfinite(number) || std::fabs(number) > 2147483647.0) return false;
  out = static_cast<Int32>(number);
  return true;
}

// A structure element rather than a content item: a dictionary that is not
// a marked-content or object reference.
bool IsElement(SDF::Obj* kid) {
  // Type is optional on a structure element, so a dictionary without one counts as an element.
  // Marked-content ids are plain integers and fail the dictionary test.
  if (!IsLiveDict(kid)) return false;
  SDF::Obj* type = kid->FindObj("Type");
  if (SDF::Obj::IsName(type) &&
      (std::strcmp(type->GetName(), "MCR") == 0 || std::strcmp(type->GetName(), "OBJR") == 0)) {
    return false;
  }
  return true;
}

// The kids of an element (its K, one object or an array).
std::vector<SDF::Obj*> KidsOf(SDF::Obj* element) {
  std::vector<SDF::Obj*> kids;
  SDF::Obj* k = element->FindObj("K");
  if (!k) return kids;
  if (k->IsArray()) {
    // Kids are returned unfiltered, integers and references included; callers sort them out with
    // IsElement.
    for (int i = 0; i < k->Size(); ++i) kids.push_back(k->GetAt(i));
  } else {
    kids.push_back(k);
  }
  return kids;
}

std::string BytesOf(SDF::Obj* str) {
  // Built with an explicit length, so identifiers that hold zero bytes stay whole.
  const UChar* bytes = str->GetBuffer();
  return bytes ? std::string(reinterpret_cast<const char*>(bytes), static_cast<size_t>(str->Size()))
               : std::string();
}

// A class attribute is one name or an array in which revision numbers may follow the names;
// whatever isn't a name is passed over.
void NamesOf(SDF::Obj* value, std::vector<std::string>& out) {
  if (!value) return;
  if (value->IsArray()) {
    for (int i = 0; i < value->Size(); ++i) {
      SDF::Obj* name = value->GetAt(i);
      if (SDF::Obj::IsName(name)) out.push_back(name->GetName());
    }
  } else if (SDF::Obj::IsName(value)) {
    out.push_back(value->GetName());
  }
}

}  // namespace

// The sets compare pointers, so an object has to be inserted and looked up through the same
// mapping or it would be taken for a new one.
SDF::Obj* PageStructProcessor::Key(SDF::Obj* obj) {
  return obj->IsIndirect() ? obj : obj->GetDirect(false);
}

PageStructProcessor::PageStructProcessor(SDF::SDFDoc* source) : mp_source(source) {
  SDF::Obj* root = IMPL_KYV_PDFDocGetStructTreeRoot(source);
  // Without a live root both pointers stay null, and that is what ProcessPage, ParentTreeValue and
  // Finalize test.
  if (!IsLiveDict(root)) return;
  mp_root = root;
  SDF::Obj* parent_tree = root->FindObj("ParentTree");
  if (IsLiveDict(parent_tree)) mp_parent_tree = parent_tree;
}

SDF::Obj* PageStructProcessor::ParentTreeValue(SDF::Obj* obj, const char* key) {
  Int32 number = 0;
  // A missing tree, an unusable key and a free or absent entry all give null, so callers need just
  // one test.
  if (!mp_parent_tree || !KeyOf(obj, key, number)) return nullptr;
  SDF::Obj* value = SDF::NumberTree(mp_parent_tree).GetValue(number);
  return value && !value->IsFree() ? value : nullptr;
}

void PageStructProcessor::ProcessPage(SDF::Obj* page) {
  // Recorded before the structure test, so GetProcessedPages also lists the pages of a source
  // without structure. A page given twice stops here.
  if (!m_pages.insert(Key(page)).second) return;
  if (!mp_root) return;
  ProcessStructParents(page);
  ProcessPageAnnotations(page);
  // Resources may sit on an ancestor in the page tree, so a plain lookup on the page could miss
  // them.
  SDF::Obj* resources = IMPL_KYV_PageFindInheritedAttribute(page, "Resources");
  SDF::Obj* xobjects = SDF::Obj::IsDict(resources) ? resources->FindObj("XObject") : nullptr;
  if (!IsLiveDict(xobjects)) return;
  for (SDF::DictIterator it = xobjects->DictBegin(); it != xobjects->DictEnd(); ++it) {
    ProcessXObject(it->second);
  }
}

void PageStructProcessor::ProcessPageAnnotations(SDF::Obj* page) {
  SDF::Obj* annots = page->FindObj(SDF::NameId::Annots);
  if (!annots) return;
  for (int c = 0; c < annots->Size(); ++c) {
    SDF::Obj* annot = annots->GetAt(c);
    const bool is_widget = Annot(annot).GetType() == Annot::e_Widget;
    // m_visited is shared with ProcessXObject and spans all pages, so an annotation listed on two
    // pages is handled once, with a warning the second time.
    if (m_visited.count(Key(annot))) {
      Warn("Unexpected revisiting Annotation during struct processing, skipping");
      continue;
    }
    ProcessStructParent(annot, is_widget);
    m_visited.insert(Key(annot));
    std::vector<SDF::Obj*> streams;
    SDF::Obj* ap = annot->FindObj("AP");
    if (IsLiveDict(ap)) {
      // Each entry is one stream or a dictionary of states. An N with On and Off states, for
      // instance, adds two streams, and structure may hang on either of them.
      for (const char* kind : {"N", "R", "D"}) {
        SDF::Obj* entry = ap->FindObj(kind);
        if (!entry) continue;
        if (entry->IsStream()) {
          streams.push_back(entry);
        } else if (entry->IsDict()) {
          for (SDF::DictIterator it = entry->DictBegin(); it != entry->DictEnd(); ++it) {
            if (it->second->IsStream() && !it->second->IsFree()) {
              streams.push_back(it->second);
            } else {
              Warn("Appearance Sub-Dictionary must only contain Streams!");
            }
          }
        } else {
          Warn("Appearance Streams must be either Stream or Dict of Streams!");
        }
      }
    }
    for (SDF::Obj* stream : streams) ProcessXObject(stream);
  }
}

void PageStructProcessor::ProcessXObject(SDF::Obj* root_obj) {
  // The walk over nested form XObjects keeps its own list, so deep nesting
  // costs no stack.
  std::vector<SDF::Obj*> pending{root_obj};
  while (!pending.empty()) {
    SDF::Obj* obj = pending.back();
    pending.pop_back();
    if (!obj || obj->IsNull() || obj->IsFree() || !obj->IsStream()) continue;
    // Tested when an object is taken off the list, not when it is added. The same form may
    // therefore wait there twice, but it is expanded once, which also ends cycles of forms that
    // name each other.
    if (m_visited.count(Key(obj))) continue;
    // An XObject can be a content item as a whole (StructParent) or hold marked content of its own
    // (StructParents), so both keys are tried.
    ProcessStructParent(obj, false);
    ProcessStructParents(obj);
    m_visited.insert(Key(obj));
    SDF::Obj* xobjects = obj->FindObjWithPath("Resources/XObject");
    if (!IsLiveDict(xobjects)) continue;
    std::vector<SDF::Obj*> children;
    for (SDF::DictIterator it = xobjects->DictBegin(); it != xobjects->DictEnd(); ++it) {
      children.push_back(it->second);
    }
    // Key order: the first child is taken next.
    pending.insert(pending.end(), children.rbegin(), children.rend());
  }
}

void PageStructProcessor::ProcessStructParent(SDF::Obj* obj, bool is_widget) {
  // An object enters m_struct_parent only once its key has resolved to an element.
  // ReLinkParentTreeForImportedObjs relies on that set to know which copies need a new key.
  if (m_struct_parent.count(Key(obj))) return;
  SDF::Obj* value = ParentTreeValue(obj, "StructParent");
  if (!value || !value->IsIndirect() || !value->IsDict()) return;
  // The value has just been shown to be indirect, so it is its own key and needs no Key call.
  m_marked.insert(value);
  m_struct_parent.insert(Key(obj));
  // Kept for the end of the import, when a widget's copy may have been replaced and its element
  // must be found again.
  if (is_widget) m_widget_map.emplace(Key(obj), value);
}

void PageStructProcessor::ProcessStructParents(SDF::Obj* obj) {
  if (m_struct_parents.count(Key(obj))) return;
  SDF::Obj* value = ParentTreeValue(obj, "StructParents");
  if (!value || !value->IsArray()) return;
  // The array has one slot per marked-content id. Slots without a live dictionary mark nothing,
  // and the container is recorded even if none did.
  for (int i = 0; i < value->Size(); ++i) {
    SDF::Obj* element = value->GetAt(i);
    if (IsLiveDict(element)) m_marked.insert(Key(element));
  }
  m_struct_parents.insert(Key(obj));
}

// Works upwards first, from the marked elements to the root, then downwards from the chosen root
// kids. The upward pass decides what is needed; the downward one sorts elements into imported and
// skipped and gathers the types, classes and ids in use.
void PageStructProcessor::Finalize() {
  m_import_list.clear();
  if (!mp_root || m_marked.empty()) return;
  SDF::Obj* root_key = Key(mp_root);
  // The marked elements and every element above them, up to the root.
  std::set<SDF::Obj*> needed;
  for (SDF::Obj* element : m_marked) {
    SDF::Obj* at = element;
    // The climb stops at an element already in the set, because everything above it was added
    // earlier. With two paragraphs under one section, the second climb adds its paragraph and ends
    // at the section. The same test ends a loop of P links.
    while (at && IsLiveDict(at) && Key(at) != root_key && needed.insert(Key(at)).second) {
      at = at->FindObj("P");
    }
  }
  std::vector<SDF::Obj*> root_kids = KidsOf(mp_root);
  for (SDF::Obj* kid : root_kids) {
    // Going through the root's kids rather than through `needed` keeps document order; the set is
    // ordered by address.
    if (IsElement(kid) && needed.count(Key(kid))) m_import_list.push_back(kid);
  }
  // The root stays behind: the copies' links to it are dropped and the
  // attachment gives them the destination's. Elements of the imported
  // subtrees that lead to no imported content stay behind too.
  m_skip.insert(root_key);
  std::vector<SDF::Obj*> stack(m_import_list.begin(), m_import_list.end());
  std::set<SDF::Obj*> seen;
  std::set<std::string> classes;
  while (!stack.empty()) {
    SDF::Obj* element = stack.back();
    stack.pop_back();
    // Guards against an element listed under two parents and against K links that form a cycle.
    if (!seen.insert(Key(element)).second) continue;
    // The walk doesn't go below a skipped element: where P and K links agree, a needed descendant
    // would have made this one needed too.
    if (!needed.count(Key(element))) {
      m_skip.insert(Key(element));
      continue;
    }
    m_context.m_imported_elements.insert(Key(element));
    SDF::Obj* s = element->FindObj("S");
    if (SDF::Obj::IsName(s)) m_context.m_types_in_use.insert(s->GetName());
    SDF::Obj* id = element->FindObj("ID");
    // For a repeated identifier emplace keeps the first element met.
    if (id && id->IsString()) m_context.m_ids.emplace(BytesOf(id), Key(element));
    std::vector<std::string> names;
    NamesOf(element->FindObj("C"), names);
    classes.insert(names.begin(), names.end());
    for (SDF::Obj* kid : KidsOf(element)) {
      if (IsElement(kid) && kid->IsIndirect()) stack.push_back(kid);
    }
  }
  SDF::Obj* class_map = mp_root->FindObj("ClassMap");
  if (IsLiveDict(class_map)) {
    for (SDF::DictIterator it = class_map->DictBegin(); it != class_map->DictEnd(); ++it) {
      // Only classes named by an imported element are taken over.
      if (classes.count(it->first->GetName())) {
        m_context.m_class_map.emplace_back(it->first->GetName(), it->second);
      }
    }
  }
  SDF::Obj* role_map = mp_root->FindObj("RoleMap");
  std::set<std::string> keys;
  if (IsLiveDict(role_map)) {
    for (SDF::DictIterator it = role_map->DictBegin(); it != role_map->DictEnd(); ++it) {
      if (!SDF::Obj::IsName(it->second)) continue;
      const std::string type = it->first->GetName();
      const std::string mapped = it->second->GetName();
      // The role map is taken whole, unlike the class map. A type in use may reach its standard
      // type through names that no element carries, and those links would be lost by filtering on
      // use.
      m_context.m_role_map.emplace_back(type, mapped);
      // Several types may map to one name, hence a list for each.
      m_context.m_reverse_role_map[mapped].push_back(type);
      keys.insert(type);
    }
  }
  // Types that are not mapped further are standard types: they keep their
  // names.
  for (const auto& [type, mapped] : m_context.m_role_map) {
    // With Chap mapped to Sect1 and Sect1 to Sect, the keys are Chap and Sect1, so only Sect is a
    // root type. A type in use without an entry, such as P, is added by the next loop.
    if (!keys.count(mapped)) m_context.m_root_types.insert(mapped);
  }
  for (const std::string& type : m_context.m_types_in_use) {
    if (!keys.count(type)) m_context.m_root_types.insert(type);
  }
}

// One value for each m_class_map entry, in the same order and with repeats kept, so position i
// belongs to entry i.
std::vector<SDF::Obj*> PageStructProcessor::GetClassValues() const {
  std::vector<SDF::Obj*> values;
  for (const auto& entry : m_context.m_class_map) values.push_back(entry.second);
  return values;
}

void AttachRootKids(SDF::Obj* dest_root, SDF::SDFDoc* doc, Int32 position,
                    PageStructProcessor& processor, SDF::ImportObjClonerBase& cloner) {
  const std::vector<SDF::Obj*>& list = processor.GetImportList();
  SDF::Obj* attach = nullptr;
  // With a single element a failed copy leaves nothing to attach, so it throws. With several, a
  // failed one is reported and left out, and the rest are still attached.
  if (list.size() < 2) {
    attach = list.empty() ? nullptr : cloner.GetCopy(list[0]);
    if (!attach) {
      Warn("struct element node failed to copy");
      KYV_THROW("obj", "Obj can't be NULL (0)");
    }
  } else {
    attach = doc->CreateIndirectDict();
    attach->PutName("Type", "StructElem");
    attach->PutName("S", "Document");
    SDF::Obj* kids = attach->PutArray("K");
    for (SDF::Obj* element : list) {
      SDF::Obj* copy = element->IsIndirect() ? cloner.GetCopy(element) : nullptr;
      if (!copy) {
        Warn("struct element node failed to copy");
        continue;
      }
      kids->PushBack(copy);
      // The link to the source's root was skipped in the copy, so each copy gets its parent here.
      copy->Put(SDF::Name("P"), attach);
    }
  }
  SDF::Obj* k = dest_root->FindObj("K");
  // K may be absent or a single kid, but inserting needs an array. A lone indirect kid is put into
  // the new array as it is; a direct one is cloned, because it still belongs to the root until Put
  // replaces K.
  if (!k || !k->IsArray()) {
    SDF::Obj* old = k;
    SDF::Obj* array = dest_root->GetDoc()->CreateIndirectArray();
    if (old) array->PushBack(old->IsIndirect() ? old : old->Clone());
    dest_root->Put(SDF::Name("K"), array);
    k = array;
  }
  // Both 0 and 1 mean first; the page import below passes 0.
  if (position == 0 || position == 1) {
    k->Insert(0, attach);
  } else {
    k->PushBack(attach);
  }
  attach->Put(SDF::Name("P"), dest_root);
}

// Collects all pairs of copied object and tree value first, then numbers them in one run. Nothing
// is written to the destination's tree if no pair is found.
void ReLinkParentTreeForImportedObjs(SDF::SDFDoc* doc, PageStructProcessor& processor,
                                     SDF::ImportObjClonerBase& cloner, SDF::Obj* dest_root) {
  if (!processor.mp_parent_tree) return;
  struct Entry {
    SDF::Obj* value;
    SDF::Obj* object;
    bool plural;
  };
  std::vector<Entry> entries;
  for (SDF::Obj* obj : processor.m_struct_parent) {
    SDF::Obj* copy = cloner.GetCopy(obj);
    if (!copy) {
      Warn("struct content object failed to copy");
      continue;
    }
    SDF::Obj* value = processor.ParentTreeValue(obj, "StructParent");
    if (!IsLiveDict(value)) continue;
    // The copy of the element may be null; the numbering loop passes over such an entry without
    // using up a key.
    entries.push_back({cloner.GetCopy(value), copy, false});
  }
  for (SDF::Obj* obj : processor.m_struct_parents) {
    SDF::Obj* copy = cloner.GetCopy(obj);
    if (!copy) {
      Warn("struct content container failed to copy");
      continue;
    }
    SDF::Obj* value = processor.ParentTreeValue(obj, "StructParents");
    if (!value || !value->IsArray()) continue;
    SDF::Obj* array = doc->CreateIndirectArray();
    for (int i = 0; i < value->Size(); ++i) {
      SDF::Obj* element = value->GetAt(i);
      // An element that wasn't copied still takes its slot, because marked-content ids index the
      // array. If the middle one of three is missing, the result is copy, null, copy, and id 2
      // still finds the third element.
      SDF::Obj* element_copy = element->IsIndirect() ? cloner.GetCopy(element) : nullptr;
      if (element_copy) {
        array->PushBack(element_copy);
      } else {
        array->PushBackNull();
      }
    }
    entries.push_back({array, copy, true});
  }
  if (entries.empty()) return;
  SDF::Obj* parent_tree = dest_root->FindObj("ParentTree");
  if (!IsLiveDict(parent_tree)) {
    parent_tree = doc->CreateIndirectDict();
    parent_tree->PutArray("Nums");
    dest_root->Put(SDF::Name("ParentTree"), parent_tree);
  }
  SDF::NumberTree tree(parent_tree);
  Int32 next = 0;
  // A missing or unusable ParentTreeNextKey leaves `next` at 0. From 12, three entries get 12, 13
  // and 14, and 15 is stored as the next key.
  KeyOf(dest_root, "ParentTreeNextKey", next);
  if (next < 0) next = 0;
  for (const Entry& entry : entries) {
    if (!entry.value) continue;
    tree.Put(next, entry.value);
    // Replaces the number that came along from the source, which would point at an unrelated entry
    // in this tree.
    entry.object->PutNumber(entry.plural ? "StructParents" : "StructParent", next);
    ++next;
  }
  dest_root->PutNumber("ParentTreeNextKey", next);
}

// Looks up the element by the old annotation, then searches its kids for the object reference to
// that annotation. The first match is changed and the search ends; without an entry or a match
// nothing happens.
void RepointObjectReference(SDF::Obj* old_annot, const std::map<SDF::Obj*, SDF::Obj*>& struct_map,
                            SDF::Obj* new_annot) {
  auto it = struct_map.find(old_annot);
  if (it == struct_map.end() || !IsLiveDict(it->second)) return;
  SElement element(it->second);
  const Int32 count = element.GetNumKids();
  for (Int32 j = 0; j < count; ++j) {
    ContentItem item = element.GetAsContentItem(j);
    if (item.GetType() != ContentItem::e_OBJR) continue;
    SDF::Obj* target = item.GetRefObj();
    // Both sides are resolved before comparing, so a reference and the object it leads to count as
    // equal.
    if (target && target->GetDirect(false) == old_annot->GetDirect(false)) {
      item.GetSDFObj()->Put(SDF::Name("Obj"), new_annot);
      return;
    }
  }
}

}  // namespace Struct

bool IMPL_KYV_PDFDocImportStructForPages(SDF::SDFDoc* doc, const std::vector<SDF::Obj*>& pages,
                                         SDF::ImportObjClonerMap& cloner) {
  if (pages.empty()) return true;
  SDF::SDFDoc* source = pages.front()->GetDoc();
  // Thrown outside the try block, so this one reaches the caller instead of becoming a false
  // result.
  if (source == doc) KYV_THROW("dest_doc != src_doc", "Same doc");
  if (!source || !IMPL_KYV_PDFDocGetStructTreeRoot(source)) return true;
  try {
    Struct::PageStructProcessor processor(source);
    for (SDF::Obj* page : pages) {
      if (page && page->GetDoc() == source) processor.ProcessPage(page);
    }
    processor.Finalize();
    if (processor.GetImportList().empty()) return true;
    // The cloner holds a bare pointer to this local set, so it must be cleared on both the normal
    // and the throwing path before the set goes out of scope.
    std::set<SDF::Obj*> skip = processor.GetSkipSet();
    cloner.mp_skip = &skip;
    try {
      doc->GetImpl()->ImportObjHelper(processor.GetImportList(), cloner, source);
      std::vector<SDF::Obj*> values = processor.GetClassValues();
      std::vector<SDF::Indirect*> copies;
      // Class values go through the same cloner while the skip set is still in force, so they
      // can't pull in elements left behind.
      if (!values.empty()) copies = doc->GetImpl()->ImportObjHelper(values, cloner, source);
      processor.GetContext().m_imported_class_values.assign(copies.begin(), copies.end());
    } catch (...) {
      cloner.mp_skip = nullptr;
      throw;
    }
    cloner.mp_skip = nullptr;
    SDF::Obj* root = SDF::GetStructTreeRoot(*doc, true);
    Struct::AttachRootKids(root, doc, 0, processor, cloner);
    Struct::ReLinkParentTreeForImportedObjs(doc, processor, cloner, root);
    SDF::StructImportContext& context = processor.GetContext();
    if (!context.m_class_map.empty()) SDF::MergeClassMap(root, context, cloner);
    if (!context.m_ids.empty()) SDF::MergeIDs(root, context, cloner);
    if (!context.m_role_map.empty()) SDF::MergeRoleMap(root, context, cloner);
    SDF::Obj* catalog = doc->GetImpl()->GetRoot();
    SDF::Obj* mark_info = catalog->FindObj("MarkInfo");
    if (!SDF::Obj::IsDict(mark_info)) mark_info = catalog->PutDict("MarkInfo");
    // Marked set to true in MarkInfo is how a PDF declares itself tagged.
    mark_info->PutBool("Marked", true);
    // Widgets the annotation fix-up replaced: their object references follow.
    for (SDF::Obj* page : pages) {
      SDF::Obj* copy = page && page->IsIndirect() ? cloner.GetCopy(page) : nullptr;
      SDF::Obj* copied_annots = copy ? copy->FindObj(SDF::NameId::Annots) : nullptr;
      if (!copied_annots || copied_annots->IsFree() || !copied_annots->IsArray()) continue;
      for (int i = 0; i < copied_annots->Size(); ++i) {
        SDF::Obj* annots = page->FindObj(SDF::NameId::Annots);
        // Source and copied annotations are paired by index, so entry i of one array is taken to
        // match entry i of the other.
        SDF::Obj* source_annot = SDF::Obj::IsArray(annots) && i < annots->Size() ? annots->GetAt(i) : nullptr;
        if (!source_annot) continue;
        SDF::Obj* annot_copy = cloner.GetCopy(source_annot);
        SDF::Obj* now = copied_annots->GetAt(i);
        // If the page still lists the cloner's own copy, the widget wasn't replaced and its
        // reference is already right.
        if (!annot_copy || !now || now == annot_copy || !Struct::IsLiveDict(now)) continue;
        auto element = processor.GetWidgetMap().find(source_annot);
        if (element == processor.GetWidgetMap().end()) continue;
        // A map with one entry, keyed by the copy, because RepointObjectReference looks up the
        // annotation that was replaced. If the element has no copy the value is null, and the call
        // does nothing.
        std::map<SDF::Obj*, SDF::Obj*> one{{annot_copy, cloner.GetCopy(element->second)}};
        Struct::RepointObjectReference(annot_copy, one, now);
      }
    }
  } catch (const Common::Exception& e) {
    // Failures inside the try block are reported and end as false; they don't pass on to the
    // caller as exceptions.
    std::string text = "An error occurred during import of document structure\n";
    text += e.GetMessage();
    Common::OnSoftCheckFailed("false", __LINE__, __FILE__, KYV_FUNCTION, text.c_str());
    return false;
  } catch (...) {
    Common::OnSoftCheckFailed("false", __LINE__, __FILE__, KYV_FUNCTION,
                              "An unknown error occurred during import of document structure\n");
    return false;
  }
  return true;
}

}  // namespace PDF
}  // namespace kyv

#include "PDF/PageImport.h"

#include <cstring>
#include <memory>
#include <string>

#include "Common/DiagnosticHooks.h"
#include "Common/Exception.h"
#include "Common/UString.h"
#include "PDF/Action.h"
#include "PDF/Annot.h"
#include "PDF/AnnotImportFixup.h"
#include "PDF/Bookmark.h"
#include "PDF/Destination.h"
#include "PDF/Field.h"
#include "PDF/PDFAcroFormsImpl.h"
#include "PDF/PDFDoc.h"
#include "PDF/Page.h"
#include "PDF/PageIterator.h"
#include "PDF/PageTreeEdit.h"
#include "PDF/RefCountingVisitor.h"
#include "PDF/Struct/PageStructProcessor.h"
#include "SDF/Array.h"
#include "SDF/Dict.h"
#include "SDF/DocImpl.h"
#include "SDF/FieldTree.h"
#include "SDF/ImportObjCloners.h"
#include "SDF/Indirect.h"
#include "SDF/Name.h"
#include "SDF/NameTree.h"
#include "SDF/SDFDoc.h"
#include "SDF/Str.h"
#include "SDF/StructImportMerge.h"

namespace kyv {
namespace PDF {

namespace {

constexpr const char* kInheritable[] = {"MediaBox", "Resources", "Rotate", "CropBox"};

// The keys of a page dictionary that travel with its copy.
constexpr const char* kKeptPageKeys[] = {
    "Type",     "Contents",     "Resources", "MediaBox",     "CropBox", "Rotate",
    "Thumb",    "BleedBox",     "TrimBox",   "ArtBox",       "Group",   "Annots",
    "PZ",       "LastModified", "BoxColorInfo", "Dur",       "Trans",   "Metadata",
    "PieceInfo", "Tabs",        "UserUnit",  "VP",           "AA",      "TemplateInstantiated"};

bool IsKeptPageKey(const char* key) {
  for (const char* kept : kKeptPageKeys) {
    if (std::strcmp(kept, key) == 0) return true;
  }
  return false;
}

bool IsLiveDict(SDF::Obj* obj) { return obj && !obj->IsFree() && SDF::Obj::IsDict(obj); }

SDF::Obj* Key(SDF::Obj* obj) { return obj->IsIndirect() ? obj : obj->GetDirect(false); }

void Warn(const std::string& text) {
  Common::OnSoftCheckFailed("false", __LINE__, __FILE__, "kyv::PDF::IMPL_KYV_PDFDocImportPages",
                            text.c_str());
}

bool IsSkippedActionType(SDF::Obj* action) {
  const Int32 type = IMPL_KYV_ActionGetType(action);
  return type == Action::e_GoTo || type == Action::e_Rendition;
}

using SkipByParent = std::map<SDF::Obj*, std::set<SDF::Obj*>>;

void SkipChild(SkipByParent& skip, SDF::Obj* container, SDF::Obj* child) {
  if (container && child) skip[container->GetDirect(true)].insert(child);
}

// Plans what one annotation of an imported page contributes and leaves
// out. Signature values are dropped from the copy here, so the source is
// only read.
void PlanAnnotation(SDF::Obj* page, SDF::Obj* annot, SkipByParent& skip_by_parent,
                    std::set<SDF::Obj*>& skip, RefCountingVisitor* counter) {
  SDF::Obj* owner = annot->FindObj("P");
  if (owner && owner->IsIndirect() && owner->GetDirect(false) != page->GetDirect(false)) {
    SkipChild(skip_by_parent, annot, owner);
  }
  Annot handle(annot);
  if (counter) {
    SDF::Obj* oc = handle.GetOptionalContent();
    if (oc) {
      counter->Visit(oc);
    } else {
      FindOCGsFromAnnotAppearance(annot, *counter);
    }
  }
  switch (handle.GetType()) {
    case Annot::e_Widget: {
      try {
        Field field(annot);
        if (field.GetType() == Field::e_signature) {
          SDF::Obj* holder = field.GetActualField().GetSDFObj();
          if (holder && SDF::HoldsCryptographicSignature(holder)) {
            SkipChild(skip_by_parent, holder, holder->FindObj("V"));
          }
        }
      } catch (const Common::Exception& e) {
        Warn(e.GetMessage());
      }
      SDF::Obj* parent = annot->FindObj("Parent");
      if (parent && parent->IsIndirect()) SkipChild(skip_by_parent, annot, parent);
      SDF::Obj* kids = annot->FindObj("Kids");
      if (kids) SkipChild(skip_by_parent, annot, kids);
      AddActionToSkipList(annot, skip);
      AddAdditionalActionsToSkipList(annot, skip_by_parent);
      break;
    }
    case Annot::e_Link: {
      SDF::Obj* dest = annot->FindObj("Dest");
      if (dest) SkipChild(skip_by_parent, annot, dest);
      AddActionToSkipList(annot, skip);
      break;
    }
    case Annot::e_Screen:
      AddActionToSkipList(annot, skip);
      AddAdditionalActionsToSkipList(annot, skip_by_parent);
      break;
    default:
      break;
  }
}

// Appends the optional-content state of the copied configuration to the
// target's.
void MergeOptionalContent(SDF::SDFDoc* target, SDF::Obj* config, SDF::Obj* groups) {
  SDF::Obj* catalog = target->GetImpl()->GetRoot();
  SDF::Obj* props = catalog->FindObj("OCProperties");
  if (!SDF::Obj::IsDict(props)) props = catalog->PutDict("OCProperties");
  SDF::Obj* target_groups = props->FindObj("OCGs");
  if (!SDF::Obj::IsArray(target_groups)) target_groups = props->PutArray("OCGs");
  for (int i = 0; SDF::Obj::IsArray(groups) && i < groups->Size(); ++i) {
    SDF::Obj* group = groups->GetAt(i);
    target_groups->PushBack(group->IsIndirect() ? group : group->Clone());
  }
  SDF::Obj* target_config = props->FindObj("D");
  if (!SDF::Obj::IsDict(target_config)) target_config = props->PutDict("D");
  auto array_of = [target_config](const char* key) {
    SDF::Obj* array = target_config->FindObj(key);
    if (!SDF::Obj::IsArray(array)) array = target_config->PutArray(key);
    return array;
  };
  auto copy_of = [](SDF::Obj* obj) { return obj->IsIndirect() ? obj : obj->Clone(); };
  SDF::Obj* order = config->FindObj("Order");
  if (SDF::Obj::IsArray(order)) {
    SDF::Obj* target_order = array_of("Order");
    for (int i = 0; i < order->Size(); ++i) {
      SDF::Obj* e = order->GetAt(i);
      SDF::Obj* direct = e->GetDirect(true);
      const bool keep = direct->IsDict() ||
                        (direct->IsArray() && (direct->Size() >= 2 ||
                                               (direct->Size() == 1 &&
                                                SDF::Obj::IsDict(direct->GetAt(0)))));
      if (keep) target_order->PushBack(copy_of(e));
    }
  }
  MergeOCGStates(config, groups, target_config, target_groups);
  SDF::Obj* rb = config->FindObj("RBGroups");
  if (SDF::Obj::IsArray(rb)) {
    SDF::Obj* target_rb = array_of("RBGroups");
    for (int i = 0; i < rb->Size(); ++i) {
      SDF::Obj* e = rb->GetAt(i);
      if (SDF::Obj::IsArray(e) && e->Size() >= 1) target_rb->PushBack(copy_of(e));
    }
  }
  for (const char* key : {"Locked", "AS"}) {
    SDF::Obj* source = config->FindObj(key);
    if (!SDF::Obj::IsArray(source)) continue;
    SDF::Obj* target_array = array_of(key);
    for (int i = 0; i < source->Size(); ++i) target_array->PushBack(copy_of(source->GetAt(i)));
  }
}

// Merges the source form's resources and calculation order into the
// target's form.
void MergeFormData(SDF::SDFDoc* target, SDF::SDFDoc* source) {
  SDF::Obj* target_form = GetAcroForm(target);
  SDF::Obj* source_form = GetAcroForm(source);
  if (!target_form || !source_form) return;
  SDF::Obj* source_dr = source_form->FindObj("DR");
  if (SDF::Obj::IsDict(source_dr)) {
    SDF::Obj* target_dr = target_form->FindObj("DR");
    if (!SDF::Obj::IsDict(target_dr)) target_dr = target_form->PutDict("DR");
    for (SDF::DictIterator it = source_dr->DictBegin(); it != source_dr->DictEnd(); ++it) {
      SDF::Obj* category = it->second;
      if (!SDF::Obj::IsDict(category)) continue;
      SDF::Obj* target_category = target_dr->FindObj(it->first->GetName());
      if (!SDF::Obj::IsDict(target_category)) target_category = target_dr->PutDict(it->first->GetName());
      std::vector<SDF::Obj*> keys;
      std::vector<SDF::Obj*> values;
      for (SDF::DictIterator v = category->DictBegin(); v != category->DictEnd(); ++v) {
        keys.push_back(v->first);
        values.push_back(v->second);
      }
      if (values.empty()) continue;
      std::vector<SDF::Indirect*> copies = target->ImportObjs(values);
      for (size_t i = 0; i < copies.size(); ++i) {
        target_category->Put(*static_cast<SDF::Name*>(keys[i]), copies[i]);
      }
    }
  }
  SDF::Obj* source_co = source_form->FindObj("CO");
  if (!SDF::Obj::IsArray(source_co)) return;
  try {
    SDF::Obj* target_co = target_form->FindObj("CO");
    if (!SDF::Obj::IsArray(target_co)) target_co = target_form->PutArray("CO");
    for (int i = 0; i < source_co->Size(); ++i) {
      const UString name = Field(source_co->GetAt(i)).GetName();
      FieldIterator it;
      IMPL_KYV_PDFDocFieldFind(it, target, name);
      SDF::Obj* leaf = it.GetCurrentNode();
      if (!leaf) continue;
      SDF::Obj* named = acroforms::HasPartialName(leaf) ? leaf : leaf->FindObj("Parent");
      if (!named || !named->IsIndirect()) continue;
      SDF::Obj* aa = named->FindObj("AA");
      if (SDF::Obj::IsDict(aa) && aa->FindObj("C")) target_co->PushBack(named);
    }
  } catch (const Common::Exception& e) {
    Warn(e.GetMessage());
  }
}

void CopyDocumentJavaScript(SDF::SDFDoc* target, SDF::SDFDoc* source) {
  SDF::Obj* names = source->GetImpl()->GetRoot()->FindObj("Names");
  SDF::Obj* js = SDF::Obj::IsDict(names) ? names->FindObj("JavaScript") : nullptr;
  if (!SDF::Obj::IsDict(js)) return;
  try {
    SDF::NameTree target_tree = SDF::NameTree::Create(*target, "JavaScript");
    for (SDF::NTreeNode it = SDF::NameTree(js).GetIterator(); !it.IsEmpty(); ++it) {
      SDF::Obj* key = it.Key();
      if (!key || !key->IsString()) continue;
      SDF::Obj* copy = target->ImportObj(it.Value(), true);
      target_tree.Put(key->GetBuffer(), key->Size(), copy);
    }
  } catch (const Common::Exception& e) {
    Warn(e.GetMessage());
  }
}

void CopyBookmarks(SDF::SDFDoc* target, SDF::SDFDoc* source, const PageMap& page_map,
                   UInt32 flags, Int32 position) {
  SDF::Obj* previous = nullptr;
  std::set<SDF::Obj*> seen;
  for (SDF::Obj* item = IMPL_KYV_PDFDocGetFirstBookmark(source); IsLiveDict(item);
       item = IMPL_KYV_BookmarkGetNext(item)) {
    if (!seen.insert(Key(item)).second) break;
    SDF::Obj* copy = CopyBookmarkForImport(item, page_map, target, flags);
    if (!IsLiveDict(copy)) continue;
    if (!previous) {
      AddTopLevelBookmark(target, copy, position < 2);
    } else {
      IMPL_KYV_BookmarkAddNext(previous, copy);
    }
    previous = copy;
  }
}

}  // namespace

void TryIfNotSkipAndSetSkipOnCatch(bool& skip, const std::function<void()>& step) {
  if (skip) return;
  try {
    step();
  } catch (const Common::Exception& e) {
    Warn(std::string("An error occurred during processing of logical structure:\n") +
         e.GetMessage());
    Warn("Structure copying will be disabled going forward");
    skip = true;
  } catch (...) {
    Warn("An unknown error occurred during processing of logical structure\n");
    Warn("Structure copying will be disabled going forward");
    skip = true;
  }
}

void FindOCGsFromAnnotAppearance(SDF::Obj* annot, RefCountingVisitor& visitor) {
  Annot handle(annot);
  for (Annot::AppearanceType kind : {Annot::e_normal, Annot::e_rollover, Annot::e_down}) {
    try {
      SDF::Obj* appearance = handle.GetAppearance(kind, nullptr);
      if (appearance) visitor.Visit(appearance);
    } catch (const Common::Exception& e) {
      Warn(e.GetMessage());
    }
  }
}

void AddActionToSkipList(SDF::Obj* obj, std::set<SDF::Obj*>& skip) {
  SDF::Obj* action = obj->FindObj("A");
  if (action && !action->IsFree() && IsSkippedActionType(action)) skip.insert(Key(action));
}

void AddAdditionalActionsToSkipList(SDF::Obj* obj, SkipByParent& skip_by_parent) {
  SDF::Obj* aa = obj->FindObj("AA");
  if (!SDF::Obj::IsDict(aa)) return;
  for (SDF::DictIterator it = aa->DictBegin(); it != aa->DictEnd(); ++it) {
    SDF::Obj* action = it->second;
    if (action && !action->IsFree() && IsSkippedActionType(action)) {
      SkipChild(skip_by_parent, aa, action);
    }
  }
}

void AddTopLevelBookmark(SDF::SDFDoc* doc, SDF::Obj* bookmark, bool first) {
  const Int32 open = IMPL_KYV_BookmarkGetOpenCount(bookmark);
  const Int32 n = (open > 0 ? open : 0) + 1;
  SDF::Obj* catalog = doc->GetImpl()->GetRoot();
  SDF::Obj* outlines = catalog->FindObj("Outlines");
  if (SDF::Obj::IsDict(outlines)) {
    SDF::Obj* anchor = outlines->FindObj(first ? "First" : "Last");
    if (IsLiveDict(anchor)) {
      if (first) {
        IMPL_KYV_BookmarkAddPrev(anchor, bookmark);
      } else {
        IMPL_KYV_BookmarkAddNext(anchor, bookmark);
      }
      return;
    }
  } else {
    outlines = doc->CreateIndirectDict();
    catalog->Put(SDF::Name("Outlines"), outlines);
  }
  outlines->Put(SDF::Name("First"), bookmark);
  outlines->Put(SDF::Name("Last"), bookmark);
  bookmark->Put(SDF::Name("Parent"), outlines);
  outlines->PutNumber("Count", n);
}

void MergeOCGStates(SDF::Obj* source_config, SDF::Obj* source_groups, SDF::Obj* target_config,
                    SDF::Obj* target_groups) {
  auto is_off = [](SDF::Obj* config) {
    SDF::Obj* base = config->FindObj("BaseState");
    return SDF::Obj::IsName(base) && std::strcmp(base->GetName(), "OFF") == 0;
  };
  const bool source_off = is_off(source_config);
  bool target_on = !is_off(target_config);
  if (target_on && !SDF::Obj::IsArray(target_config->FindObj("ON")) &&
      !SDF::Obj::IsArray(target_config->FindObj("OFF")) && source_off) {
    target_config->PutName("BaseState", "OFF");
    target_on = false;
  }
  auto members = [source_config](const char* key) {
    std::set<SDF::Obj*> set;
    SDF::Obj* array = source_config->FindObj(key);
    for (int i = 0; SDF::Obj::IsArray(array) && i < array->Size(); ++i) {
      set.insert(array->GetAt(i)->GetDirect(false));
    }
    return set;
  };
  const std::set<SDF::Obj*> on = members("ON");
  const std::set<SDF::Obj*> off = members("OFF");
  const int appended = SDF::Obj::IsArray(source_groups) ? source_groups->Size() : 0;
  const int size = target_groups->Size();
  for (int i = size - appended; i < size; ++i) {
    if (i < 0) continue;
    SDF::Obj* group = target_groups->GetAt(i);
    SDF::Obj* id = group->GetDirect(false);
    const char* list = nullptr;
    if (target_on) {
      if (off.count(id) || (source_off && !on.count(id))) list = "OFF";
    } else {
      if (on.count(id) || (!source_off && !off.count(id))) list = "ON";
    }
    if (!list) continue;
    SDF::Obj* array = target_config->FindObj(list);
    if (!SDF::Obj::IsArray(array)) array = target_config->PutArray(list);
    array->PushBack(group->IsIndirect() ? group : group->Clone());
  }
}

SDF::Obj* CopyBookmarkForImport(SDF::Obj* source, const PageMap& page_map, SDF::SDFDoc* target,
                                UInt32 flags) {
  struct Frame {
    SDF::Obj* source;
    SDF::Obj* next_child;
    SDF::Obj* result;
  };
  std::set<SDF::Obj*> seen{Key(source)};
  auto first_child = [&seen](SDF::Obj* item) -> SDF::Obj* {
    if (!IMPL_KYV_BookmarkHasChildren(item)) return nullptr;
    SDF::Obj* child = IMPL_KYV_BookmarkGetFirstChild(item);
    return IsLiveDict(child) ? child : nullptr;
  };
  std::vector<Frame> stack{{source, first_child(source), nullptr}};
  SDF::Obj* finished = nullptr;
  while (!stack.empty()) {
    Frame& frame = stack.back();
    if (frame.next_child) {
      SDF::Obj* child = frame.next_child;
      SDF::Obj* next = IMPL_KYV_BookmarkGetNext(child);
      frame.next_child = IsLiveDict(next) && !seen.count(Key(next)) ? next : nullptr;
      if (!seen.insert(Key(child)).second) continue;
      stack.push_back({child, first_child(child), nullptr});
      continue;
    }
    // Every child is done: the item's own action decides the rest.
    SDF::Obj* s = frame.source;
    SDF::Obj*& result = frame.result;
    bool keep = result != nullptr;
    SDF::Obj* action = IMPL_KYV_BookmarkGetAction(s);
    if (action) {
      if (IMPL_KYV_ActionGetType(action) == Action::e_GoTo) {
        SDF::Obj* dest = Action(action).GetDest();
        if (IMPL_KYV_DestinationIsValid(dest)) {
          auto mapped = page_map.find(IMPL_KYV_DestinationGetPage(dest));
          if (mapped != page_map.end()) {
            keep = true;
            if (!result) result = IMPL_KYV_BookmarkCreate(target, UString());
            SDF::Obj* raw = SDF::Obj::IsDict(action) ? action->FindObj("D") : action;
            SDF::Obj* n = RemapGoToDestination(dest, raw, mapped->second, target,
                                               (flags & kImportKeepDestNames) != 0);
            if (IMPL_KYV_DestinationIsValid(ResolveNamedDestination(n))) {
              SDF::Obj* go_to = target->CreateIndirectDict();
              go_to->PutName("S", "GoTo");
              go_to->Put(SDF::Name("D"), n->IsIndirect() ? n : n->Clone());
              IMPL_KYV_BookmarkSetAction(result, go_to);
            }
          }
        }
      } else if ((flags & kImportBookmarksGoToOnly) == 0) {
        keep = true;
        if (!result) result = IMPL_KYV_BookmarkCreate(target, UString());
        IMPL_KYV_BookmarkSetAction(result, target->ImportObj(action, true));
      }
    }
    SDF::Obj* done = nullptr;
    if (keep && result) {
      UString title;
      SDF::Obj* source_title = s->FindObj("Title");
      if (source_title && source_title->IsString()) source_title->GetAsPDFText(title);
      result->PutText("Title", title);
      const std::array<double, 3> color = IMPL_KYV_BookmarkGetColor(s);
      IMPL_KYV_BookmarkSetColor(result, color[0], color[1], color[2]);
      IMPL_KYV_BookmarkSetFlags(result, IMPL_KYV_BookmarkGetFlags(s));
      done = result;
    }
    stack.pop_back();
    if (stack.empty()) {
      finished = done;
    } else if (done) {
      Frame& parent = stack.back();
      if (!parent.result) parent.result = IMPL_KYV_BookmarkCreate(target, UString());
      IMPL_KYV_BookmarkAddChild(parent.result, done);
    }
  }
  return finished;
}

void IMPL_KYV_PDFDocImportPages(std::vector<SDF::Obj*>& result, SDF::SDFDoc* target,
                                const std::vector<SDF::Obj*>& pages, SDF::ImportObjClonerMap& cloner,
                                UInt32 flags, Int32 position) {
  result.clear();
  if (pages.empty()) return;
  flags |= kImportKeepDestNames;
  SDF::SDFDoc* source = pages.front() ? pages.front()->GetDoc() : nullptr;
  if (source == target) KYV_THROW("mp_sdf_doc != src_doc", "Same doc");
  if (!source) KYV_THROW("page_dict && page_dict->IsIndirect()", "Page dictionary must be indirect object");
  source->GetImpl()->FinalizeCreatedFonts();

  // Optional content in use: the groups the pages and their annotations
  // reach are counted; the others stay behind.
  std::unique_ptr<RefCountingVisitor> counter;
  SDF::Obj* source_catalog = source->GetImpl()->GetRoot();
  SDF::Obj* oc_props = source_catalog->FindObj("OCProperties");
  SDF::Obj* oc_config = SDF::Obj::IsDict(oc_props) ? oc_props->FindObj("D") : nullptr;
  SDF::Obj* oc_groups = SDF::Obj::IsDict(oc_props) ? oc_props->FindObj("OCGs") : nullptr;
  if (SDF::Obj::IsDict(oc_config) && SDF::Obj::IsArray(oc_groups)) {
    counter = std::make_unique<RefCountingVisitor>();
    for (int i = 0; i < oc_groups->Size(); ++i) counter->Register(oc_groups->GetAt(i));
    counter->MarkVisited(oc_groups);
  } else {
    oc_config = oc_groups = nullptr;
  }

  bool skip_structure = (flags & kImportNoStructure) != 0;
  std::unique_ptr<Struct::PageStructProcessor> processor;
  if (!skip_structure) {
    try {
      processor = std::make_unique<Struct::PageStructProcessor>(source);
    } catch (const Common::Exception& e) {
      Warn(std::string("An error occurred during creation of struct_processor\n") + e.GetMessage());
      skip_structure = true;
    } catch (...) {
      Warn("An unknown error occurred during creation of struct_processor\n");
      skip_structure = true;
    }
  }

  std::vector<SDF::Obj*> in_list;
  std::vector<std::vector<const char*>> records;
  SkipByParent skip_by_parent;
  std::set<SDF::Obj*> skip;
  for (SDF::Obj* page : pages) {
    records.emplace_back();
    if (!page || !page->IsIndirect()) {
      KYV_THROW("page_dict && page_dict->IsIndirect()", "Page dictionary must be indirect object");
    }
    AddAdditionalActionsToSkipList(page, skip_by_parent);
    if (counter) counter->MarkVisited(page);
    SDF::Obj* annots = IMPL_KYV_PageGetAnnots(page);
    if (annots && !(annots->IsIndirect() && annots->IsFree()) && annots->IsArray()) {
      const int n = annots->Size();
      for (int i = 0; i < n; ++i) {
        SDF::Obj* now = IMPL_KYV_PageGetAnnots(page);
        if (!SDF::Obj::IsArray(now) || i >= now->Size()) continue;
        SDF::Obj* annot = now->GetAt(i);
        if (!annot || annot->IsNull() || annot->IsFree() || !annot->IsDict()) continue;
        PlanAnnotation(page, annot, skip_by_parent, skip, counter.get());
      }
    }
    in_list.push_back(page);
    for (const char* key : kInheritable) {
      if (page->FindObj(key)) continue;
      SDF::Obj* value = IMPL_KYV_PageFindInheritedAttribute(page, key);
      if (!value) continue;
      records.back().push_back(key);
      in_list.push_back(value);
    }
    if (counter) {
      SDF::Obj* resources = IMPL_KYV_PageFindInheritedAttribute(page, "Resources");
      if (resources) counter->Visit(resources);
    }
    SDF::Obj* dict = page->GetDirect(true);
    for (SDF::DictIterator it = dict->DictBegin(); it != dict->DictEnd(); ++it) {
      if (!IsKeptPageKey(it->first->GetName())) skip_by_parent[dict].insert(it->second);
    }
    if (processor) {
      TryIfNotSkipAndSetSkipOnCatch(skip_structure, [&] {
        if (page->GetDoc() == processor->GetSourceDoc()) processor->ProcessPage(page);
      });
    }
  }
  if (processor) TryIfNotSkipAndSetSkipOnCatch(skip_structure, [&] { processor->Finalize(); });

  // Pages that are not imported never come along through a reference.
  std::set<SDF::Obj*> imported_pages;
  if (!skip_structure && processor) {
    imported_pages = processor->GetProcessedPages();
  } else {
    for (SDF::Obj* page : pages) imported_pages.insert(Key(page));
  }
  PageIterator end(IMPL_KYV_PDFDocGetPages(source), 0);
  for (PageIterator it = IMPL_KYV_PDFDocPageBegin(source); it != end; it.Next()) {
    SDF::Obj* page = it.Current().GetSDFObj();
    if (page && page->IsIndirect() && !imported_pages.count(page)) skip.insert(page);
  }

  if (counter) {
    in_list.push_back(oc_config);
    in_list.push_back(oc_groups);
    for (const auto& [group, count] : counter->GetCounts()) {
      if (count == 0) skip.insert(group);
    }
  }
  std::vector<SDF::Obj*> struct_list;
  std::vector<SDF::Obj*> class_values;
  if (processor) {
    TryIfNotSkipAndSetSkipOnCatch(skip_structure, [&] {
      const std::set<SDF::Obj*>& own = processor->GetSkipSet();
      skip.insert(own.begin(), own.end());
      struct_list = processor->GetImportList();
      class_values = processor->GetClassValues();
    });
  }

  // One pass of the object importer over everything, so that objects shared
  // between pages are copied once.
  std::vector<SDF::Indirect*> copies;
  std::vector<SDF::Indirect*> class_copies;
  cloner.mp_skip_by_parent = &skip_by_parent;
  cloner.mp_skip = &skip;
  try {
    copies = target->GetImpl()->ImportObjHelper(in_list, cloner, source);
    if (!skip_structure && !struct_list.empty()) {
      target->GetImpl()->ImportObjHelper(struct_list, cloner, source);
      if (!class_values.empty()) {
        class_copies = target->GetImpl()->ImportObjHelper(class_values, cloner, source);
      }
    }
  } catch (const Common::Exception& e) {
    cloner.mp_skip_by_parent = nullptr;
    cloner.mp_skip = nullptr;
    std::string message = "An error occurred during page import: ";
    message += e.GetMessage();
    throw Common::Exception("false", __LINE__, __FILE__, KYV_FUNCTION, message.c_str(), 0);
  } catch (...) {
    cloner.mp_skip_by_parent = nullptr;
    cloner.mp_skip = nullptr;
    KYV_THROW("false", "An unknown error occurred during page import");
  }
  cloner.mp_skip_by_parent = nullptr;
  cloner.mp_skip = nullptr;

  if (processor && !struct_list.empty()) {
    TryIfNotSkipAndSetSkipOnCatch(skip_structure, [&] {
      SDF::Obj* root = SDF::GetStructTreeRoot(*target, true);
      Struct::AttachRootKids(root, target, position, *processor, cloner);
      Struct::ReLinkParentTreeForImportedObjs(target, *processor, cloner, root);
      SDF::StructImportContext& context = processor->GetContext();
      context.m_imported_class_values.assign(class_copies.begin(), class_copies.end());
      if (!context.m_class_map.empty()) SDF::MergeClassMap(root, context, cloner);
      if (!context.m_ids.empty()) SDF::MergeIDs(root, context, cloner);
      if (!context.m_role_map.empty()) SDF::MergeRoleMap(root, context, cloner);
      SDF::Obj* catalog = target->GetImpl()->GetRoot();
      SDF::Obj* mark_info = catalog->FindObj("MarkInfo");
      if (!SDF::Obj::IsDict(mark_info)) mark_info = catalog->PutDict("MarkInfo");
      mark_info->PutBool("Marked", true);
    });
  }

  if (counter) {
    SDF::Obj* groups_copy = copies.back();
    SDF::Obj* config_copy = copies[copies.size() - 2];
    copies.resize(copies.size() - 2);
    MergeOptionalContent(target, config_copy, groups_copy);
  }

  // Results: each page's copy with its inherited attributes put in.
  size_t at = 0;
  for (size_t p = 0; p < pages.size(); ++p) {
    if (at >= copies.size()) KYV_THROW("result_itr!=in_list.end()", "Bad import list");
    SDF::Obj* copy = copies[at++];
    // A copy that already stands in the target's tree (a cloner kept from
    // an earlier import met the page before) is not handed out again: the
    // caller gets a fresh copy of its dictionary, so that no page object is
    // placed twice.
    if (copy->FindObj(SDF::NameId::Parent)) {
      copy = target->GetImpl()->AddObj(copy->GetDirect(true)->Clone());
      copy->Erase(SDF::NameId::Parent);
    }
    for (const char* key : records[p]) {
      if (at >= copies.size()) KYV_THROW("result_itr!=in_list.end()", "Bad import list");
      copy->Put(SDF::Name(key), copies[at++]);
    }
    result.push_back(copy);
  }

  AnnotStructMap struct_map;
  if (processor) {
    TryIfNotSkipAndSetSkipOnCatch(skip_structure, [&] {
      for (const auto& [widget, element] : processor->GetWidgetMap()) {
        SDF::Obj* widget_copy = cloner.GetCopy(widget);
        if (widget_copy) struct_map.emplace(widget_copy, cloner.GetCopy(element));
      }
    });
  }
  PageMap page_map;
  for (size_t p = 0; p < pages.size(); ++p) page_map.emplace(pages[p], result[p]);
  RadioStateCounts radio_states;
  for (size_t p = 0; p < pages.size(); ++p) {
    result[p]->PutBool(kPagePrepKey, true);
    try {
      IMPL_KYV_PDFDocFixAnnots(target, result[p], pages[p], &page_map, flags, &struct_map,
                               skip_structure, &radio_states);
    } catch (...) {
      Warn("An exception occurred in FixAnnots");
    }
  }

  if (GetAcroForm(source)) MergeFormData(target, source);
  CopyDocumentJavaScript(target, source);
  if (flags & (kImportBookmarks | kImportBookmarksGoToOnly)) {
    try {
      CopyBookmarks(target, source, page_map, flags, position);
    } catch (const Common::Exception& e) {
      Warn(e.GetMessage());
    }
  }
}

}  // namespace PDF
}  // namespace kyv

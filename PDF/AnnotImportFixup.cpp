#include "PDF/AnnotImportFixup.h"

#include <cstring>
#include <set>
#include <string>

#include "Common/DiagnosticHooks.h"
#include "Common/Exception.h"
#include "Common/UString.h"
#include "PDF/Action.h"
#include "PDF/Annot.h"
#include "PDF/Destination.h"
#include "PDF/Field.h"
#include "PDF/PDFAcroFormsImpl.h"
#include "PDF/Struct/PageStructProcessor.h"
#include "SDF/Array.h"
#include "SDF/Dict.h"
#include "SDF/DocImpl.h"
#include "SDF/FieldTree.h"
#include "SDF/Indirect.h"
#include "SDF/Name.h"
#include "SDF/NameTree.h"
#include "SDF/Null.h"
#include "SDF/Number.h"
#include "SDF/SDFDoc.h"
#include "SDF/Str.h"

namespace kyv {
namespace PDF {

namespace {

bool IsLiveDict(SDF::Obj* obj) { return obj && !obj->IsFree() && SDF::Obj::IsDict(obj); }

SDF::Obj* AnnotAt(SDF::Obj* page, int index) {
  SDF::Obj* annots = page ? page->FindObj(SDF::NameId::Annots) : nullptr;
  if (!SDF::Obj::IsArray(annots) || index >= annots->Size()) return nullptr;
  return annots->GetAt(index);
}

Annot::Type TypeOf(SDF::Obj* annot) { return Annot(annot).GetType(); }

// The destination object an action holds: D of an action dictionary, or
// the bare destination itself.
SDF::Obj* RawDestination(SDF::Obj* action) {
  if (SDF::Obj::IsDict(action) && !action->FindObj("S") && action->FindObj("D") == nullptr) {
    return action;
  }
  if (SDF::Obj::IsDict(action) && action->FindObj("S")) return action->FindObj("D");
  return action;
}

// A value of `doc`: the value itself when it is no container, else a deep
// copy into `doc`.
SDF::Obj* ValueFor(SDF::SDFDoc* doc, SDF::Obj* value) {
  if (!value->IsContainer() && !value->IsIndirect()) return value->Clone();
  if (value->IsIndirect() && value->GetDoc() == doc) return value;
  SDF::Obj* direct = value->GetDirect(true);
  if (!direct->IsContainer()) return direct->Clone();
  return doc->ImportObj(value, true);
}

// The first on-state key of an appearance's normal states.
const char* FirstOnStateKey(SDF::Obj* appearance) {
  SDF::Obj* normal = SDF::Obj::IsDict(appearance) ? appearance->FindObj("N") : nullptr;
  if (!SDF::Obj::IsDict(normal) || normal->IsStream()) return nullptr;
  for (SDF::DictIterator it = normal->DictBegin(); it != normal->DictEnd(); ++it) {
    if (std::strcmp(it->first->GetName(), "Off") != 0) return it->first->GetName();
  }
  return nullptr;
}

void ReportFieldFailure(const UString& name, const char* detail) {
  std::string text = "ImportPage(): The following field could not be created: ";
  text += name.ConvertToUtf8();
  text += "\n\n";
  text += detail;
  Common::OnSoftCheckFailed("false", __LINE__, __FILE__, "kyv::PDF::IMPL_KYV_PDFDocFixAnnots",
                            text.c_str());
}

// Rebinds a go-to of `source` (its A, else its Dest) to the imported page.
void RebindDestination(SDF::Obj* imported, SDF::Obj* source, const PageMap& page_map,
                       SDF::SDFDoc* doc, UInt32 flags) {
  if (!IsLiveDict(imported) || !IsLiveDict(source)) return;
  SDF::Obj* a_type = imported->FindObj("Subtype");
  SDF::Obj* b_type = source->FindObj("Subtype");
  const bool same = SDF::Obj::IsName(a_type) && SDF::Obj::IsName(b_type) &&
                    std::strcmp(a_type->GetName(), b_type->GetName()) == 0;
  if (same) {
    SDF::Obj* action = source->FindObj("A");
    if (!action) action = source->FindObj("Dest");
    if (action && !action->IsFree() && IMPL_KYV_ActionGetType(action) == Action::e_GoTo) {
      SDF::Obj* dest = Action(action).GetDest();
      if (IMPL_KYV_DestinationIsValid(dest)) {
        auto mapped = page_map.find(IMPL_KYV_DestinationGetPage(dest));
        if (mapped != page_map.end()) {
          imported->Put(SDF::Name("Dest"),
                        CopyDestinationToPage(dest, RawDestination(action), mapped->second, doc,
                                              (flags & 0x4) != 0));
        }
      }
    }
  }
  RemapAdditionalActionDestinations(source, imported, doc, page_map, flags);
}

}  // namespace

void EraseSignatureValue(SDF::Obj* field) {
  if (IsLiveDict(field) && SDF::HoldsCryptographicSignature(field)) field->Erase(SDF::Name("V"));
}

void AddNamedDestination(SDF::SDFDoc* doc, SDF::Obj* catalog, SDF::Obj* name, SDF::Obj* array) {
  if (!name || !catalog) return;
  if (name->IsString()) {
    SDF::NameTree tree = SDF::NameTree::Create(*doc, "Dests");
    tree.Put(name->GetBuffer(), name->Size(), array);
  } else if (name->IsName()) {
    SDF::Obj* dests = catalog->FindObj("Dests");
    if (!SDF::Obj::IsDict(dests)) {
      dests = doc->CreateIndirectDict();
      catalog->Put(SDF::Name("Dests"), dests);
    }
    dests->Put(SDF::Name(name->GetName()), array);
  }
}

SDF::Obj* CopyDestinationToPage(SDF::Obj* dest, SDF::Obj* dest_name, SDF::Obj* target_page,
                                SDF::SDFDoc* doc, bool keep_names) {
  SDF::Obj* array = doc->CreateIndirectArray();
  SDF::Obj* name = nullptr;
  if (dest_name && dest_name->IsName() && keep_names) {
    name = doc->CreateIndirectName(dest_name->GetName());
  } else if (dest_name && dest_name->IsString()) {
    name = doc->GetImpl()->AddObj(new SDF::Str(reinterpret_cast<const char*>(dest_name->GetBuffer()),
                                               static_cast<UInt32>(dest_name->Size())));
  }
  if (name) AddNamedDestination(doc, doc->GetImpl()->GetRoot(), name, array);
  array->PushBack(target_page);
  SDF::Obj* source = IMPL_KYV_DestinationGetExplicitDestObj(dest);
  for (int i = 1; SDF::Obj::IsArray(source) && i < source->Size(); ++i) {
    SDF::Obj* element = source->GetAt(i)->GetDirect(true);
    if (element->IsNumber()) {
      array->PushBackNumber(element->GetNumber());
    } else if (element->IsName()) {
      array->PushBackName(element->GetName());
    } else if (element->IsNull()) {
      array->PushBackNull();
    }
  }
  return name ? name : array;
}

void RetargetGoToActions(SDF::Obj* source, SDF::Obj* target, const PageMap& page_map,
                         SDF::SDFDoc* doc, UInt32 flags) {
  SDF::Obj* source_aa = IsLiveDict(source) ? source->FindObj("AA") : nullptr;
  SDF::Obj* target_aa = IsLiveDict(target) ? target->FindObj("AA") : nullptr;
  if (!SDF::Obj::IsDict(source_aa) || !SDF::Obj::IsDict(target_aa)) return;
  for (SDF::DictIterator it = source_aa->DictBegin(); it != source_aa->DictEnd(); ++it) {
    SDF::Obj* action = it->second;
    if (!action || action->IsFree() || IMPL_KYV_ActionGetType(action) != Action::e_GoTo) return;
    SDF::Obj* dest = Action(action).GetDest();
    if (!IMPL_KYV_DestinationIsValid(dest)) return;
    auto mapped = page_map.find(IMPL_KYV_DestinationGetPage(dest));
    if (mapped == page_map.end()) return;
    SDF::Obj* go_to = target_aa->PutDict(it->first->GetName());
    go_to->PutName("S", "GoTo");
    go_to->Put(SDF::Name("D"), CopyDestinationToPage(dest, RawDestination(action), mapped->second,
                                                     doc, (flags & 0x4) != 0));
  }
}

void MakeOnStateUnique(SDF::Obj* appearance, SDF::Obj* field, RadioStateCounts& counts) {
  const char* key = FirstOnStateKey(appearance);
  if (!key) return;
  const std::string name = key;
  if (counts.find(name) == counts.end()) {
    Int32 used = 0;
    SDF::Obj* kids = SDF::Obj::IsDict(field) ? field->FindObj("Kids") : nullptr;
    for (int i = 0; SDF::Obj::IsArray(kids) && i < kids->Size(); ++i) {
      SDF::Obj* kid = kids->GetAt(i);
      const char* kid_key = SDF::Obj::IsDict(kid) ? FirstOnStateKey(kid->FindObj("AP")) : nullptr;
      if (kid_key && name == kid_key) ++used;
    }
    counts[name] = used;
  }
  const Int32 count = ++counts[name];
  if (count >= 2) {
    appearance->FindObj("N")->Rename(name, name + std::to_string(count));
  }
}

void CopyInheritedFieldAttributes(const char* const* keys, int count, SDF::Obj* source,
                                  SDF::Obj* target, SDF::SDFDoc* doc) {
  for (int k = 0; k < count; ++k) {
    SDF::Obj* holder = source;
    SDF::Obj* value = acroforms::FindInheritableAttribute(holder, keys[k]);
    if (!value) continue;
    SDF::Obj* node = target;
    std::set<SDF::Obj*> seen;
    while (!acroforms::HasPartialName(node)) {
      if (!seen.insert(node->GetDirect(false)).second) break;
      node->Erase(SDF::Name(keys[k]));
      node = node->Get(SDF::NameId::Parent)->second;
    }
    node->Put(SDF::Name(keys[k]), ValueFor(doc, value));
  }
}

void IMPL_KYV_PDFDocFixAnnots(SDF::SDFDoc* doc, SDF::Obj* page, SDF::Obj* source_page,
                              const PageMap* page_map, UInt32 flags, AnnotStructMap* struct_map,
                              bool skip_structure, RadioStateCounts* radio_states) {
  SDF::Obj* annots = page->FindObj(SDF::NameId::Annots);
  if (!annots || annots->IsFree() || !annots->IsArray() || annots->Size() == 0) return;
  RadioStateCounts own_counts;
  RadioStateCounts& counts = radio_states ? *radio_states : own_counts;
  const int n = annots->Size();
  for (int i = 0; i < n; ++i) {
    SDF::Obj* imported = AnnotAt(page, i);
    if (!IsLiveDict(imported)) continue;
    const Annot::Type type = TypeOf(imported);
    if (type == Annot::e_Link || type == Annot::e_Screen) {
      if (page_map) RebindDestination(imported, AnnotAt(source_page, i), *page_map, doc, flags);
      continue;
    }
    if (type != Annot::e_Widget) continue;
    SDF::Obj* source = AnnotAt(source_page, i);
    if (!IsLiveDict(source)) continue;
    SDF::Obj* field = source;
    SDF::Obj* t = source->FindObj("T");
    if (!t || t->IsFree()) {
      SDF::Obj* parent = source->FindObj("Parent");
      field = IsLiveDict(parent) ? parent : source;
      SDF::Obj* probe = field;
      if (!acroforms::FindInheritableAttribute(probe, "FT")) field = source;
    }
    UString name;
    try {
      name = Field(source).GetName();
      const int field_type = Field(source).GetType();
      UString rest;
      SDF::Obj* existing = acroforms::FindFieldName(doc, name, rest);
      SDF::Obj* conflict = nullptr;
      if (existing && rest.Empty()) {
        try {
          if (Field(existing).GetType() != field_type) conflict = existing;
        } catch (const Common::Exception&) {
          // A field without a type conflicts with nothing.
        }
      }
      bool reused = false;
      SDF::Obj* widget = acroforms::InteractiveFieldCreate(doc, name, field_type, reused).GetSDFObj();
      for (SDF::DictIterator it = imported->DictBegin(); it != imported->DictEnd(); ++it) {
        const std::string key = it->first->GetName();
        if (key == "P") {
          widget->Put(SDF::Name("P"), page);
          continue;
        }
        if (key == "T" || key == "Parent" || key == "Kids" || key == "V" || key == "DV" ||
            key == "FT") {
          continue;
        }
        SDF::Obj* value = it->second->Clone();
        if (key == "AP" && conflict && field_type == Field::e_radio) {
          SDF::Obj* holder = widget;
          SDF::Obj* ff = acroforms::FindInheritableAttribute(holder, "Ff");
          if (SDF::Obj::IsNumber(ff) && (FlagWord(ff->GetNumber()) & 0x4000)) {
            // Counted before the widget holds its appearance, so that the
            // widget does not count against itself.
            MakeOnStateUnique(value->GetDirect(true), conflict, counts);
          }
        }
        widget->Put(*it->first, value);
      }
      static const char* const kFlags[] = {"Ff"};
      static const char* const kValues[] = {"V", "DV", "Opt", "MaxLen"};
      static const char* const kParentValues[] = {"V", "DV"};
      if (!(conflict && (field_type == Field::e_check || field_type == Field::e_radio))) {
        CopyInheritedFieldAttributes(kFlags, 1, field, widget, doc);
      }
      CopyInheritedFieldAttributes(kValues, 4, source, widget, doc);
      SDF::Obj* source_parent = source->FindObj("Parent");
      if (!source->FindObj("T") && IsLiveDict(source_parent)) {
        CopyInheritedFieldAttributes(kParentValues, 2, source_parent, widget, doc);
      }
      // A signature made over the source document does not sign the copy.
      if (field_type == Field::e_signature) {
        SDF::Obj* holder = widget;
        while (holder && !acroforms::HasPartialName(holder)) holder = holder->FindObj("Parent");
        EraseSignatureValue(holder ? holder : widget);
      }
      for (const char* key : {"DA", "Q"}) {
        SDF::Obj* holder = source;
        SDF::Obj* value = acroforms::FindInheritableAttribute(holder, key);
        if (value) widget->Put(SDF::Name(key), ValueFor(doc, value));
      }
      annots->Replace(i, widget);
      if (!skip_structure && struct_map) {
        try {
          RepointObjectReference(imported, *struct_map, widget);
        } catch (...) {
          skip_structure = true;
        }
      }
      if (page_map) RebindDestination(AnnotAt(page, i), AnnotAt(source_page, i), *page_map, doc, flags);
    } catch (const Common::Exception& e) {
      ReportFieldFailure(name, e.GetMessage());
    } catch (...) {
      ReportFieldFailure(name, "");
    }
  }
}

}  // namespace PDF
}  // namespace kyv

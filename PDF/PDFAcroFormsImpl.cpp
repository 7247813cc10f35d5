#include "PDF/PDFAcroFormsImpl.h"

#include <set>
#include <vector>

#include "Common/Exception.h"
#include "Common/KeyValueSerializerBase.h"
#include "SDF/DocImpl.h"
#include "SDF/Indirect.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"
#include "SDF/OriginalNumberStringManager.h"
#include "SDF/SDFDoc.h"

namespace kyv {
namespace PDF {

namespace {

const SDF::Obj* Identity(const SDF::Obj* obj) { return obj ? obj->GetDirect(true) : nullptr; }

bool IsFreeObj(const SDF::Obj* obj) { return obj && obj->IsIndirect() && obj->IsFree(); }

UString PartialName(SDF::Obj* node) {
  UString out;
  if (SDF::Obj* t = node->FindObj("T")) t->GetAsPDFText(out);
  return out;
}

// Splits at the first ".": `first` before it, `rest` after it (empty when
// there is no ".").
void SplitFirstComponent(const UString& name, UString& first, UString& rest) {
  const std::u16string& units = name.GetRep();
  const size_t dot = units.find(u'.');
  if (dot == std::u16string::npos) {
    first = name;
    rest = UString();
    return;
  }
  first = name.SubStr(0, static_cast<UInt32>(dot));
  rest = name.SubStr(static_cast<UInt32>(dot + 1));
}

// The keys that make a dictionary a field rather than a widget.
constexpr const char* kFieldKeys[] = {"T",  "FT",  "TU",     "TM", "Ff", "AA",   "DA", "Q",
                                      "DS", "RV", "Opt", "MaxLen", "TI", "I", "Lock", "SV"};

}  // namespace

SDF::Obj* GetAcroForm(SDF::SDFDoc* doc) {
  if (!doc) return nullptr;
  SDF::Obj* trailer = doc->GetTrailer();
  SDF::Obj* root = trailer ? trailer->FindObj("Root") : nullptr;
  if (!SDF::Obj::IsDict(root)) return nullptr;
  SDF::Obj* form = root->FindObj("AcroForm");
  return SDF::Obj::IsDict(form) ? form : nullptr;
}

SDF::Obj* FindFieldByPartialName(SDF::Obj* node, const UString& name, bool skip_self) {
  if (!SDF::Obj::IsDict(node)) return nullptr;
  // Depth first in array order, with an explicit stack and the nodes seen,
  // so that deep or looping /Kids neither overflow nor hang.
  std::vector<std::pair<SDF::Obj*, bool>> pending{{node, skip_self}};
  std::set<const SDF::Obj*> seen;
  while (!pending.empty()) {
    auto [current, skip] = pending.back();
    pending.pop_back();
    if (!seen.insert(Identity(current)).second) continue;
    if (!skip && acroforms::HasPartialName(current)) {
      if (PartialName(current) == name) return current;
      continue;
    }
    SDF::Obj* kids = current->FindObj("Kids");
    if (!SDF::Obj::IsArray(kids)) continue;
    for (int i = kids->Size() - 1; i >= 0; --i) {
      SDF::Obj* kid = kids->GetAt(i);
      if (SDF::Obj::IsDict(kid)) pending.emplace_back(kid, false);
    }
  }
  return nullptr;
}

SDF::Obj* SplitWidgetFromField(SDF::Obj* widget, SDF::Obj* parent) {
  SDF::SDFDoc* doc = widget->GetDoc();
  if (!doc) KYV_THROW("mp_leaf_node && mp_leaf_node->GetDoc()", "corrupt forms");
  SDF::Obj* field = doc->CreateIndirectDict();
  SDF::Obj* list = parent;
  if (!SDF::Obj::IsArray(parent)) {
    field->Put("Parent", parent);
    list = parent->FindObj("Kids");
  }
  if (SDF::Obj::IsArray(list)) {
    for (int i = 0; i < list->Size(); ++i) {
      if (Identity(list->GetAt(i)) == Identity(widget)) {
        list->Replace(i, field);
        break;
      }
    }
  }
  field->PutArray("Kids")->PushBack(widget);
  widget->Put("Parent", field);
  for (const char* key : kFieldKeys) {
    if (SDF::Obj* value = widget->FindObj(key)) {
      field->PutClone(key, value);
      widget->Erase(key);
    }
  }
  return field;
}

namespace acroforms {

SDF::Obj* FindFieldName(SDF::SDFDoc* doc, const UString& name, UString& rest) {
  UString first;
  SplitFirstComponent(name, first, rest);
  SDF::Obj* form = GetAcroForm(doc);
  SDF::Obj* fields = form ? form->FindObj("Fields") : nullptr;
  if (!SDF::Obj::IsArray(fields)) return nullptr;
  SDF::Obj* match = nullptr;
  for (int i = 0; i < fields->Size() && !match; ++i) {
    SDF::Obj* entry = fields->GetAt(i);
    if (IsFreeObj(entry) || !(SDF::Obj::IsDict(entry) || SDF::Obj::IsStream(entry))) continue;
    if (SDF::Obj* found = FindFieldByPartialName(entry, first, false)) {
      match = found;
    } else if (HasPartialName(entry) && PartialName(entry) == name) {
      // A top-level field whose partial name holds dots.
      match = entry;
      rest = UString();
    }
  }
  if (!match) return nullptr;
  while (!rest.Empty()) {
    UString component, remainder;
    SplitFirstComponent(rest, component, remainder);
    SDF::Obj* found = FindFieldByPartialName(match, component, true);
    if (!found) break;
    match = found;
    rest = remainder;
  }
  return match;
}

SDF::Obj* CreateFieldNodes(SDF::Obj* root, const UString& name, int type) {
  if (name.Empty()) return root;
  static constexpr const char* kTypeNames[] = {"Btn", "Btn", "Btn", "Tx", "Ch", "Sig"};
  // Checked before any node is made, so that a bad type leaves nothing behind.
  if (type < 0 || type > 5) KYV_THROW("ft", "Unknown field type");
  SDF::SDFDoc* doc = root->GetDoc();
  if (!doc) KYV_THROW("mp_leaf_node && mp_leaf_node->GetDoc()", "corrupt forms");
  SDF::Obj* parent = SDF::Obj::IsArray(root) ? nullptr : root;
  SDF::Obj* first_node = nullptr;
  SDF::Obj* previous = nullptr;
  UString remaining = name;
  for (;;) {
    UString component, rest;
    const bool last = remaining.GetRep().find(u'.') == std::u16string::npos;
    SplitFirstComponent(remaining, component, rest);
    SDF::Obj* node = doc->CreateIndirectDict();
    if (previous) previous->FindObj("Kids")->PushBack(node);
    if (parent) node->Put("Parent", parent);
    if (!last) node->PutArray("Kids");
    node->PutText("T", component);
    if (!first_node) first_node = node;
    if (last) {
      node->PutName("FT", kTypeNames[type]);
      if (SDF::Obj::IsArray(root)) {
        root->PushBack(first_node);
      } else {
        SDF::Obj* kids = root->FindObj("Kids");
        if (!SDF::Obj::IsArray(kids)) kids = root->PutArray("Kids");
        kids->PushBack(first_node);
      }
      return node;
    }
    parent = node;
    previous = node;
    remaining = rest;
  }
}

Field InteractiveFieldCreate(SDF::SDFDoc* doc, const UString& name, int type, bool& reused) {
  reused = false;
  UString rest;
  SDF::Obj* node = FindFieldName(doc, name, rest);
  SDF::Obj* result = nullptr;
  if (!node) {
    SDF::Obj* form = GetAcroForm(doc);
    if (!form) {
      SDF::Obj* root = doc->GetTrailer()->FindObj("Root");
      if (!SDF::Obj::IsDict(root)) KYV_THROW("root", "The document has no catalog");
      form = doc->CreateIndirectDict();
      root->Put("AcroForm", form);
    }
    SDF::Obj* fields = form->FindObj("Fields");
    if (!SDF::Obj::IsArray(fields)) {
      fields = doc->CreateIndirectArray();
      form->Put("Fields", fields);
    }
    result = CreateFieldNodes(fields, name, type);
  } else if (!rest.Empty()) {
    if (IsTerminalFieldNode(node)) {
      KYV_THROW("!IsTerminalFieldNode(root)",
                "An existing field of the same type already has this name");
    }
    result = CreateFieldNodes(node, rest, type);
  } else {
    if (!IsTerminalFieldNode(node)) {
      KYV_THROW("IsTerminalFieldNode(root)",
                "An existing field of the same type already has this name");
    }
    const int existing = Field(node).GetType();
    if (existing != type) {
      if (existing != Field::e_check && existing != Field::e_radio) {
        KYV_THROW("false", "An existing field with the same name has a different type");
      }
      reused = true;
    }
    const bool merged = node->FindObj("Subtype") != nullptr;
    if (merged || node->FindObj("Kids")) {
      SDF::Obj* field = node;
      if (merged) {
        SDF::Obj* container = node->FindObj("Parent");
        if (!container) {
          SDF::Obj* form = GetAcroForm(doc);
          container = form ? form->FindObj("Fields") : nullptr;
        }
        if (!container) KYV_THROW("mp_leaf_node && mp_leaf_node->GetDoc()", "corrupt forms");
        field = SplitWidgetFromField(node, container);
        // The value belongs to the field, so that every widget shows it.
        for (const char* key : {"V", "DV"}) {
          if (SDF::Obj* kept = node->FindObj(key)) {
            field->PutClone(key, kept);
            node->Erase(key);
          }
        }
        reused = true;
      }
      SDF::Obj* widget = doc->CreateIndirectDict();
      widget->Put("Parent", field);
      SDF::Obj* kids = field->FindObj("Kids");
      if (!SDF::Obj::IsArray(kids)) kids = field->PutArray("Kids");
      kids->PushBack(widget);
      result = widget;
    } else {
      result = node;
    }
  }
  Field created(result);
  if (!reused) {
    switch (type) {
      case Field::e_button:
        created.SetFlag(Field::e_pushbutton_flag, true);
        created.SetFlag(Field::e_radio_flag, false);
        break;
      case Field::e_check:
        created.SetFlag(Field::e_pushbutton_flag, false);
        created.SetFlag(Field::e_radio_flag, false);
        break;
      case Field::e_radio:
        created.SetFlag(Field::e_pushbutton_flag, false);
        created.SetFlag(Field::e_radio_flag, true);
        break;
      default:
        break;
    }
  }
  return created;
}

}  // namespace acroforms

void WriteCalculationOrder(KeyValueSerializerBase& out, SDF::SDFDoc* doc) {
  out.StartArray(StringRef("calculationOrder"));
  SDF::Obj* form = GetAcroForm(doc);
  SDF::Obj* order = form ? form->FindObj("CO") : nullptr;
  if (SDF::Obj::IsArray(order)) {
    for (int i = 0; i < order->Size(); ++i) {
      SDF::Obj* field = order->GetAt(i);
      if (!SDF::Obj::IsDict(field)) continue;
      SDF::Obj* holder = field;
      if (!acroforms::FindInheritableAttribute(holder, "FT")) continue;
      out.Put(StringRef(""), StringRef(Field(field).GetName().ConvertToUtf8()));
    }
  }
  out.EndArray();
}

// ---- Flat document interface ----

FieldIterator& IMPL_KYV_PDFDocFieldBegin(FieldIterator& it, SDF::SDFDoc* doc) {
  SDF::Obj* form = GetAcroForm(doc);
  it.Start(form ? form->FindObj("Fields") : nullptr);
  return it;
}

FieldIterator& IMPL_KYV_PDFDocFieldFind(FieldIterator& it, SDF::SDFDoc* doc, const UString& name) {
  for (IMPL_KYV_PDFDocFieldBegin(it, doc); !it.AtEnd(); it.Next()) {
    if (it.Current().GetName() == name) break;
  }
  return it;
}

bool IMPL_KYV_PDFDocHasCryptographicSignatures(SDF::SDFDoc* doc) {
  return doc && doc->GetImpl() && SDF::HasSignatureValues(*doc->GetImpl());
}

}  // namespace PDF
}  // namespace kyv

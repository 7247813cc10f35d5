#include "PDF/Field.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <set>

#include "Filters/Filter.h"
#include "Filters/FilterReader.h"
#include "PDF/Annot.h"
#include "PDF/Annots/Widget.h"
#include "PDF/FieldScriptHost.h"
#include "PDF/PDFAcroFormsImpl.h"
#include "SDF/DocImpl.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"
#include "SDF/ObjEquality.h"
#include "SDF/PageTreeWalker.h"
#include "SDF/SDFDoc.h"
#include "SDF/Str.h"

namespace kyv {
namespace PDF {

namespace {

struct FlagEntry {
  const char* name;
  UInt32 bit;
};

constexpr FlagEntry kFlags[Field::kFlagCount] = {
    {"ReadOnly", 0x1},          {"Required", 0x2},        {"NoExport", 0x4},
    {"PushButton", 0x10000},    {"Radio", 0x8000},        {"NoToggleToOff", 0x4000},
    {"RadiosInUnison", 0x2000000}, {"Multiline", 0x1000}, {"Password", 0x2000},
    {"FileSelect", 0x100000},   {"DoNotSpellCheck", 0x400000}, {"DoNotScroll", 0x800000},
    {"Comb", 0x1000000},        {"RichText", 0x2000000},  {"Combo", 0x20000},
    {"Edit", 0x40000},          {"Sort", 0x80000},        {"MultiSelect", 0x200000},
    {"CommitOnSelChange", 0x4000000},
};

// Keys a field node carries and a pure widget does not, in the order the
// merge handles them.
constexpr const char* kMergeKeys[] = {"T",  "V",  "FT", "DV", "MaxLen", "Ff",
                                      "TU", "TM", "AA", "Opt", "DA", "U",
                                      "DS", "RV", "TI", "I",  "Lock", "SV"};

// Stream values shown as text are read up to this many bytes.
constexpr UInt32 kMaxStreamValueBytes = 16u << 20;

const SDF::Obj* Identity(const SDF::Obj* obj) { return obj ? obj->GetDirect(true) : nullptr; }

bool IsFreeObj(const SDF::Obj* obj) { return obj && obj->IsIndirect() && obj->IsFree(); }

bool IsEmptyValue(const SDF::Obj* value) {
  return !value || SDF::Obj::IsNull(value) || (SDF::Obj::IsString(value) && value->Size() == 0);
}

UString TextOf(const SDF::Obj* str) {
  UString out;
  str->GetAsPDFText(out);
  return out;
}

bool SameBytes(const SDF::Obj* a, const SDF::Obj* b) {
  return a->Size() == b->Size() &&
         std::memcmp(a->GetBuffer(), b->GetBuffer(), static_cast<size_t>(a->Size())) == 0;
}

// The document's waiting values, or null when the object belongs to no
// document.
SDF::XFAValueTable* PendingTable(const SDF::Obj* node) {
  SDF::SDFDoc* doc = node ? node->GetDoc() : nullptr;
  SDF::DocImpl* impl = doc ? doc->GetImpl() : nullptr;
  return impl ? &impl->GetXFAValues() : nullptr;
}

// The missing-key error of the object layer, for a climb that runs out of
// parents before it meets a named node.
SDF::Obj* RequiredParent(SDF::Obj* node) {
  return node->Get("Parent")->second;
}

// The climb from `node` through the nameless nodes to the first node with
// /T. The nameless nodes passed go to `passed`. A chain that ends without a
// named node throws the missing-key error; a /Parent cycle ends at the node
// already seen and gives null.
SDF::Obj* ClimbToNamedNode(SDF::Obj* node, std::vector<SDF::Obj*>& passed) {
  std::set<const SDF::Obj*> seen;
  while (!acroforms::HasPartialName(node)) {
    if (!seen.insert(Identity(node)).second) return nullptr;
    passed.push_back(node);
    node = RequiredParent(node);
  }
  return node;
}

std::string ReadStreamBytes(const SDF::Obj* stream) {
  std::unique_ptr<Filters::Filter> filter = stream->GetDecodedStream();
  Filters::FilterReader reader(filter.get());
  std::string out;
  char buf[1024];
  while (out.size() < kMaxStreamValueBytes) {
    const UInt32 got = reader.Read(buf, sizeof buf);
    if (got == 0) break;
    out.append(buf, got);
  }
  return out;
}

}  // namespace

Int32 SaturatedInt32(double value) {
  if (std::isnan(value)) return 0;
  if (value <= static_cast<double>(std::numeric_limits<Int32>::min())) {
    return std::numeric_limits<Int32>::min();
  }
  if (value >= static_cast<double>(std::numeric_limits<Int32>::max())) {
    return std::numeric_limits<Int32>::max();
  }
  return static_cast<Int32>(value);
}

UInt32 FlagWord(double value) {
  if (std::isnan(value)) return 0;
  if (value <= -2147483648.0) return 0x80000000u;
  if (value >= 4294967295.0) return 0xFFFFFFFFu;
  return static_cast<UInt32>(static_cast<Int64>(value));
}

// ---- ValueChangeRecord ----

ValueChangeRecord::ValueChangeRecord() = default;
ValueChangeRecord::ValueChangeRecord(const std::vector<Field>& fields) : m_fields(fields) {}
ValueChangeRecord::ValueChangeRecord(const ValueChangeRecord&) = default;

void ValueChangeRecord::AddAnnot(SDF::Obj* annot) {
  Int32 number = 0;
  SDF::Obj* page = annot != nullptr && annot->IsDict() ? annot->FindObj("P") : nullptr;
  SDF::SDFDoc* doc = annot != nullptr ? annot->GetDoc() : nullptr;
  SDF::Obj* trailer = doc != nullptr ? doc->GetTrailer() : nullptr;
  SDF::Obj* root = trailer != nullptr ? trailer->FindObj("Root") : nullptr;
  SDF::Obj* pages = root != nullptr && root->IsDict() ? root->FindObj("Pages") : nullptr;
  if (page != nullptr && page->IsDict() && pages != nullptr) {
    const SDF::Obj* wanted = page->GetDirect(true);
    SDF::PageTreeWalker walker;
    for (walker.Start(pages); !walker.AtEnd(); walker.Next()) {
      SDF::Obj* listed = walker.GetPage();
      if (listed == page || (listed != nullptr && listed->GetDirect(true) == wanted)) {
        number = walker.GetPageNumber();
        break;
      }
    }
  }
  m_annots.emplace_back(annot, number);
}
ValueChangeRecord& ValueChangeRecord::operator=(const ValueChangeRecord&) = default;
ValueChangeRecord::~ValueChangeRecord() = default;
void ValueChangeRecord::AddField(const Field& field) { m_fields.push_back(field); }

// ---- Field ----

const char* Field::GetFlagName(int index) {
  return index >= 0 && index < kFlagCount ? kFlags[index].name : nullptr;
}

UInt32 Field::GetFlagBit(int index) {
  return index >= 0 && index < kFlagCount ? kFlags[index].bit : 0;
}

bool Field::IsValid() const {
  if (!mp_leaf_node || IsFreeObj(mp_leaf_node) || !SDF::Obj::IsDict(mp_leaf_node)) return false;
  SDF::Obj* node = mp_leaf_node;
  return acroforms::FindInheritableAttribute(node, "FT") != nullptr;
}

Field Field::GetActualField() const {
  if (!mp_leaf_node) return Field();
  if (!IsFreeObj(mp_leaf_node) && SDF::Obj::IsDict(mp_leaf_node) &&
      acroforms::HasPartialName(mp_leaf_node)) {
    return Field(mp_leaf_node);
  }
  if (!SDF::Obj::IsDict(mp_leaf_node)) return Field();
  SDF::Obj* parent = mp_leaf_node->FindObj("Parent");
  return SDF::Obj::IsDict(parent) ? Field(parent) : Field();
}

UString Field::GetName() const {
  UString result;
  SDF::Obj* current = mp_leaf_node;
  SDF::Obj* t = acroforms::FindInheritableAttribute(current, "T");
  std::set<const SDF::Obj*> used;
  bool first = true;
  while (t) {
    if (!used.insert(Identity(t)).second) break;
    UString text = TextOf(t);
    if (first) {
      result = text;
      first = false;
    } else {
      text.PushBack(u'.');
      text.Append(result);
      result = text;
    }
    SDF::Obj* parent = current->FindObj("Parent");
    if (!parent) break;
    current = parent;
    // A /Parent cycle meets a node (and its /T) already used.
    t = acroforms::FindInheritableAttribute(current, "T");
  }
  return result;
}

int Field::GetType() const {
  SDF::Obj* node = mp_leaf_node;
  SDF::Obj* o = node ? acroforms::FindInheritableAttribute(node, "FT") : nullptr;
  if (!o) {
    KYV_THROW_EX(FieldTypeException, "o != NULL", "Required field attribute (/FT) not found");
  }
  const char* name = o->GetName();
  if (std::strcmp(name, "Tx") == 0) return e_text;
  if (std::strcmp(name, "Ch") == 0) return e_choice;
  if (std::strcmp(name, "Sig") == 0) return e_signature;
  if (std::strcmp(name, "Btn") != 0) return e_null;
  Field actual = GetActualField();
  if (!actual.IsValid()) {
    KYV_THROW("actual_field.IsValid()", "GetFlag cannot be called on an invalid field.");
  }
  SDF::Obj* holder = actual.mp_leaf_node;
  SDF::Obj* ff = acroforms::FindInheritableAttribute(holder, "Ff");
  const UInt32 bits = SDF::Obj::IsNumber(ff) ? FlagWord(ff->GetNumber()) : 0;
  if (bits & 0x10000) return e_button;
  if (bits & 0x8000) return e_radio;
  return e_check;
}

bool Field::GetFlag(int index) const {
  Field actual = GetActualField();
  if (!actual.IsValid()) {
    KYV_THROW("actual_field.IsValid()", "GetFlag cannot be called on an invalid field.");
  }
  SDF::Obj* holder = actual.mp_leaf_node;
  SDF::Obj* ff = acroforms::FindInheritableAttribute(holder, "Ff");
  if (!ff) return index == e_toggle_to_off;
  if (index < 0 || index >= kFlagCount) return false;
  const UInt32 bits = ff->IsNumber() ? FlagWord(ff->GetNumber()) : 0;
  const bool set = (bits & kFlags[index].bit) != 0;
  return index == e_toggle_to_off ? !set : set;
}

void Field::SetFlag(int index, bool value) {
  Field actual = GetActualField();
  if (!actual.IsValid()) {
    KYV_THROW("actual_field.IsValid()", "SetFlag cannot be called on an invalid field.");
  }
  SDF::Obj* holder = actual.mp_leaf_node;
  SDF::Obj* ff = acroforms::FindInheritableAttribute(holder, "Ff");
  UInt32 bits = SDF::Obj::IsNumber(ff) ? FlagWord(ff->GetNumber()) : 0;
  if (index < 0 || index >= kFlagCount) return;
  const bool set_bit = index == e_toggle_to_off ? !value : value;
  if (set_bit) {
    bits |= kFlags[index].bit;
  } else {
    bits &= ~kFlags[index].bit;
  }
  std::vector<SDF::Obj*> passed;
  SDF::Obj* named = ClimbToNamedNode(mp_leaf_node, passed);
  if (!named) return;
  // Stray /Ff on the widgets would shadow the field's word.
  for (SDF::Obj* node : passed) node->Erase("Ff");
  named->PutNumber("Ff", static_cast<double>(bits));
}

int Field::GetJustification() const {
  if (!mp_leaf_node || !SDF::Obj::IsDict(mp_leaf_node)) return 0;
  SDF::Obj* node = mp_leaf_node;
  SDF::Obj* q = acroforms::FindInheritableAttribute(node, "Q");
  if (!SDF::Obj::IsNumber(q)) return 0;
  const Int32 value = SaturatedInt32(q->GetNumber());
  return value == 1 || value == 2 ? value : 0;
}

SDF::Obj* Field::GetOpt() const {
  if (!mp_leaf_node || !SDF::Obj::IsDict(mp_leaf_node)) return nullptr;
  std::vector<SDF::Obj*> passed;
  SDF::Obj* named = ClimbToNamedNode(mp_leaf_node, passed);
  SDF::Obj* opt = named ? named->FindObj("Opt") : nullptr;
  return SDF::Obj::IsArray(opt) ? opt : nullptr;
}

Int32 Field::GetMaxLen() const {
  SDF::Obj* max_len = GetInheritedAttribute("MaxLen");
  return SDF::Obj::IsNumber(max_len) ? SaturatedInt32(max_len->GetNumber()) : 0;
}

SDF::Obj* Field::GetInheritedAttribute(const char* key) const {
  Field actual = GetActualField();
  if (!actual.IsValid()) return nullptr;
  SDF::Obj* node = actual.mp_leaf_node;
  return acroforms::FindInheritableAttribute(node, key);
}

SDF::Obj* Field::GetValue() const {
  if (SDF::Obj* pending = GetPendingValue(*this)) return pending;
  if (!mp_leaf_node) return nullptr;
  SDF::Obj* node = mp_leaf_node;
  return acroforms::FindInheritableAttribute(node, "V");
}

namespace {
thread_local int t_direct_value_depth = 0;
}  // namespace

Field::DirectValueScope::DirectValueScope() { ++t_direct_value_depth; }
Field::DirectValueScope::~DirectValueScope() { --t_direct_value_depth; }

ValueChangeRecord Field::SetValue(SDF::Obj* value, int mode) {
  if (t_direct_value_depth == 0 && IsJavaScriptEnabled() && mp_leaf_node) {
    if (FieldScriptHost* host = ScriptHostFor(mp_leaf_node->GetDoc())) return host->SetValue(*this, value);
  }
  ValueChangeRecord record;
  if (SetValueImpl(value, true)) record.AddField(Field(mp_leaf_node));
  return record;
}

ValueChangeRecord Field::SetValue(const char* bytes, int length, int mode) {
  const int type = GetType();
  if (length < 0) length = 0;
  switch (type) {
    case e_text:
    case e_choice: {
      SDF::Str value(bytes, static_cast<UInt32>(length));
      return SetValue(&value, mode);
    }
    case e_check:
    case e_radio: {
      const bool off = length == 3 && (bytes[0] == 'O' || bytes[0] == 'o') &&
                       (bytes[1] == 'F' || bytes[1] == 'f') && (bytes[2] == 'F' || bytes[2] == 'f');
      SDF::Name value(off ? StringRef("Off") : StringRef(bytes, static_cast<size_t>(length)));
      return SetValue(&value, mode);
    }
    default:
      return ValueChangeRecord();
  }
}

ValueChangeRecord Field::SetValue(bool on, int mode) {
  const int type = GetType();
  if (type == e_check || type == e_radio) {
    SDF::Name value(on ? acroforms::GetOnState(mp_leaf_node).c_str() : "Off");
    return SetValue(&value, mode);
  }
  return SetValue(on ? "Yes" : "Off", 3, mode);
}

ValueChangeRecord Field::SetValue(const UString& text, int mode) {
  const auto bytes = text.ConvertToPDFText();
  return SetValue(reinterpret_cast<const char*>(bytes.Data()), static_cast<int>(bytes.Size()), mode);
}

bool Field::SetValueImpl(SDF::Obj* value, bool update_states) {
  const int type = GetType();
  ApplyPendingValues(mp_leaf_node->GetDoc());

  // Find the holder before erasing anything, so that a chain without a named
  // node leaves the widgets as they were.
  std::vector<SDF::Obj*> passed;
  SDF::Obj* holder = ClimbToNamedNode(mp_leaf_node, passed);
  if (!holder) KYV_THROW("false", "The dictionary does not contain required key: %s", "Parent");
  for (SDF::Obj* node : passed) node->Erase("V");

  if (value && value->IsNull()) value = nullptr;
  const bool value_changed = !IsFieldValueEqual(*this, value);
  const bool button = type == e_check || type == e_radio;

  if (!value) {
    holder->Erase("V");
    bool states_changed = false;
    if (button && update_states) states_changed = acroforms::SetButtonStates(holder, "Off");
    return value_changed || states_changed;
  }

  std::unique_ptr<SDF::Obj> converted;
  if (button && value->IsString()) {
    converted = std::make_unique<SDF::Name>(StringRef(TextOf(value).ConvertToUtf8()));
    value = converted.get();
  }
  bool states_changed = false;
  if (button && value->IsName() && update_states) {
    states_changed = acroforms::SetButtonStates(holder, value->GetName());
  }
  if (!value_changed) return states_changed;

  if (type == e_choice) {
    Field actual = GetActualField();
    SDF::Obj* node = actual.mp_leaf_node ? actual.mp_leaf_node : mp_leaf_node;
    node->Erase("I");
    SDF::Obj* opt = node->FindObj("Opt");
    if (opt && value->IsString()) {
      const int index = FindOptionIndex(opt, value);
      if (index >= 0) node->PutArray("I")->PushBackNumber(index);
    } else if (opt && value->IsArray()) {
      std::set<int> indexes;
      for (int i = 0; i < value->Size(); ++i) {
        const int index = FindOptionIndex(opt, value->GetAt(i));
        if (index >= 0) indexes.insert(index);
      }
      SDF::Obj* selected = node->PutArray("I");
      for (int index : indexes) selected->PushBackNumber(index);
    }
  }
  if (value->IsIndirect()) {
    holder->Put("V", value);
  } else {
    holder->PutClone("V", value);
  }
  return true;
}

bool Field::SetValue(const std::vector<UString>& values) {
  ApplyPendingValues(mp_leaf_node->GetDoc());
  Field actual = GetActualField();
  SDF::Obj* node = actual.mp_leaf_node ? actual.mp_leaf_node : mp_leaf_node;
  node->Erase("I");
  node->Erase("V");
  SDF::Obj* opt = node->FindObj("Opt");
  if (!opt) return false;
  SDF::Obj* selected = node->PutArray("I");
  SDF::Obj* chosen = node->PutArray("V");
  std::set<int> indexes;
  for (const UString& value : values) {
    SDF::Str text(value);
    const int index = FindOptionIndex(opt, &text);
    if (index >= 0) indexes.insert(index);
    chosen->PushBack(text.Clone());
  }
  for (int index : indexes) selected->PushBackNumber(index);
  return true;
}

void Field::MergeField(SDF::Obj* other, bool overwrite) {
  if (!mp_leaf_node || !mp_leaf_node->GetDoc()) {
    KYV_THROW("mp_leaf_node && mp_leaf_node->GetDoc()", "corrupt forms");
  }
  Field actual = GetActualField();
  if (!actual.mp_leaf_node) return;
  SDF::Obj* field = actual.mp_leaf_node;
  Field(other).RemoveAcroformReferences();

  if (!SDF::Obj::IsArray(field->FindObj("Kids"))) {
    SDF::Obj* parent = field->FindObj("Parent");
    SDF::Obj* container = parent;
    if (!container) {
      SDF::Obj* form = GetAcroForm(field->GetDoc());
      container = form ? form->FindObj("Fields") : nullptr;
    }
    if (!container) KYV_THROW("mp_leaf_node && mp_leaf_node->GetDoc()", "corrupt forms");
    SDF::Obj* old = field;
    field = SplitWidgetFromField(old, container);
    for (const char* key : {"V", "DV"}) {
      if (SDF::Obj* kept = old->FindObj(key)) {
        field->PutClone(key, kept);
        old->Erase(key);
      }
    }
  }
  other->Put("Parent", field);
  SDF::Obj* kids = field->FindObj("Kids");
  if (!SDF::Obj::IsArray(kids)) kids = field->PutArray("Kids");
  kids->PushBack(other);
  for (const char* key : kMergeKeys) {
    if (SDF::Obj* incoming = other->FindObj(key)) {
      if (overwrite && std::strcmp(key, "T") != 0) field->PutClone(key, incoming);
      other->Erase(key);
    } else if (overwrite && std::strcmp(key, "V") != 0) {
      field->Erase(key);
    }
  }
}

void Field::RemoveAcroformReferences() {
  if (!mp_leaf_node || !mp_leaf_node->GetDoc()) {
    KYV_THROW("mp_leaf_node && mp_leaf_node->GetDoc()", "corrupt forms");
  }
  SDF::Obj* node = mp_leaf_node;
  std::set<const SDF::Obj*> seen{Identity(node)};
  for (;;) {
    SDF::Obj* parent = node->FindObj("Parent");
    if (!SDF::Obj::IsDict(parent)) break;
    SDF::Obj* kids = parent->FindObj("Kids");
    if (!SDF::Obj::IsArray(kids)) break;
    for (int i = kids->Size() - 1; i >= 0; --i) {
      if (Identity(kids->GetAt(i)) == Identity(node)) kids->EraseAt(i);
    }
    if (kids->Size() > 0) break;
    // A /Parent cycle ends at a node already seen.
    if (!seen.insert(Identity(parent)).second) break;
    node = parent;
  }
  SDF::Obj* form = GetAcroForm(mp_leaf_node->GetDoc());
  SDF::Obj* fields = form ? form->FindObj("Fields") : nullptr;
  if (SDF::Obj::IsArray(fields)) {
    for (int i = fields->Size() - 1; i >= 0; --i) {
      if (Identity(fields->GetAt(i)) == Identity(node)) fields->EraseAt(i);
    }
  }
}

// ---- FieldIterator's handle ----

Field FieldIterator::Current() const { return Field(m_current); }

// ---- FieldWidgetList ----

FieldWidgetList::FieldWidgetList(const Field& field) {
  SDF::Obj* w = field.GetSDFObj();
  if (!w || IsFreeObj(w) || !SDF::Obj::IsDict(w)) return;
  SDF::Obj* probe = w;
  if (!acroforms::FindInheritableAttribute(probe, "FT")) return;
  SDF::Obj* kids = nullptr;
  if (acroforms::HasPartialName(w)) {
    if (w->FindObj("Subtype")) m_widgets.push_back(w);
    kids = w->FindObj("Kids");
  } else {
    SDF::Obj* parent = w->FindObj("Parent");
    if (!SDF::Obj::IsDict(parent)) return;
    kids = parent->FindObj("Kids");
  }
  if (!SDF::Obj::IsArray(kids)) return;
  for (int i = 0; i < kids->Size(); ++i) {
    SDF::Obj* kid = kids->GetAt(i);
    // Entries that are not dictionaries are no widgets.
    if (SDF::Obj::IsDict(kid) && !acroforms::HasPartialName(kid)) m_widgets.push_back(kid);
  }
  m_cursor = m_widgets.begin();
}

// ---- Widgets and fields ----

Field GetWidgetField(SDF::Obj* widget) {
  if (!widget || !SDF::Obj::IsDict(widget)) return Field();
  if (!IsFreeObj(widget) && acroforms::HasPartialName(widget)) return Field(widget);
  SDF::Obj* parent = widget->FindObj("Parent");
  return SDF::Obj::IsDict(parent) ? Field(parent) : Field();
}

SDF::Obj* FindWidgetFieldAttribute(SDF::Obj* widget, const char* key) {
  Field field = GetWidgetField(widget);
  if (!field.IsValid()) return nullptr;
  SDF::Obj* node = field.GetSDFObj();
  return acroforms::FindInheritableAttribute(node, key);
}

SDF::Obj* FindFieldAttribute(SDF::Obj* node, const char* key) {
  if (!node) return nullptr;
  if (!acroforms::HasPartialName(node)) {
    node = node->FindObj("Parent");
    if (!SDF::Obj::IsDict(node)) return nullptr;
  }
  return acroforms::FindInheritableAttribute(node, key);
}

SDF::Obj* GetFieldDefaultAppearance(const Field& field) {
  SDF::Obj* node = field.GetSDFObj();
  SDF::Obj* da = node ? acroforms::FindInheritableAttribute(node, "DA") : nullptr;
  if (!da) {
    SDF::Obj* form = GetAcroForm(field.GetSDFObj() ? field.GetSDFObj()->GetDoc() : nullptr);
    da = form ? form->FindObj("DA") : nullptr;
  }
  return SDF::Obj::IsString(da) ? da : nullptr;
}

void EraseFieldAppearances(const Field& field) {
  FieldWidgetList list(field);
  for (SDF::Obj* widget : list.m_widgets) widget->Erase("AP");
}

int GetWidgetIndex(const Field& field, SDF::Obj* widget) {
  if (!widget) return -1;
  FieldWidgetList list(field);
  for (size_t i = 0; i < list.m_widgets.size(); ++i) {
    const SDF::Obj* a = list.m_widgets[i];
    if (a == widget || (a->IsIndirect() && widget->IsIndirect() &&
                        a->GetObjNum() == widget->GetObjNum()) ||
        Identity(a) == Identity(widget)) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

// ---- Values ----

SDF::Obj* GetPendingValue(const Field& field) {
  SDF::XFAValueTable* table = PendingTable(field.GetSDFObj());
  if (!table || table->empty()) return nullptr;
  auto found = table->find(field.GetName());
  return found == table->end() ? nullptr : found->second.get();
}

UString GetOptionDisplayText(SDF::Obj* value, SDF::Obj* opt) {
  if (!SDF::Obj::IsString(value)) return UString();
  if (SDF::Obj::IsArray(opt)) {
    for (int i = 0; i < opt->Size(); ++i) {
      SDF::Obj* entry = opt->GetAt(i);
      if (SDF::Obj::IsArray(entry) && entry->Size() == 2) {
        SDF::Obj* export_value = entry->GetAt(0);
        SDF::Obj* shown = entry->GetAt(1);
        if (SDF::Obj::IsString(export_value) && SDF::Obj::IsString(shown) &&
            SameBytes(export_value, value)) {
          return TextOf(shown);
        }
      } else if (SDF::Obj::IsString(entry) && SameBytes(entry, value)) {
        return TextOf(value);
      }
    }
  }
  return TextOf(value);
}

UString GetOptionExportValue(const Field& field, const UString& display) {
  SDF::Obj* opt = field.GetOpt();
  if (!opt) return UString();
  for (int i = 0; i < opt->Size(); ++i) {
    SDF::Obj* entry = opt->GetAt(i);
    if (SDF::Obj::IsArray(entry) && entry->Size() >= 2) {
      SDF::Obj* shown = entry->GetAt(1);
      SDF::Obj* export_value = entry->GetAt(0);
      if (SDF::Obj::IsString(shown) && TextOf(shown) == display) {
        return SDF::Obj::IsString(export_value) ? TextOf(export_value) : UString();
      }
    } else if (SDF::Obj::IsString(entry) && TextOf(entry) == display) {
      return UString();
    }
  }
  return UString();
}

int FindOptionIndex(SDF::Obj* opt, SDF::Obj* value) {
  if (!SDF::Obj::IsString(value) || !SDF::Obj::IsArray(opt)) return -1;
  for (int i = 0; i < opt->Size(); ++i) {
    SDF::Obj* entry = opt->GetAt(i);
    if (SDF::Obj::IsString(entry) && SameBytes(entry, value)) return i;
    if (SDF::Obj::IsArray(entry) && entry->Size() >= 2) {
      SDF::Obj* shown = entry->GetAt(1);
      if (SDF::Obj::IsString(shown) && SameBytes(shown, value)) return i;
    }
  }
  return -1;
}

std::vector<int> GetSelectedOptions(SDF::Obj* widget) {
  std::vector<int> selected;
  Field field(widget);
  SDF::Obj* value = field.GetValue();
  if (!value) return selected;
  SDF::Obj* opt = field.GetOpt();
  if (value->IsString()) {
    selected.push_back(FindOptionIndex(opt, value));
  } else if (value->IsArray()) {
    for (int i = 0; i < value->Size(); ++i) selected.push_back(FindOptionIndex(opt, value->GetAt(i)));
  }
  return selected;
}

UString GetFieldValueText(const Field& field) {
  SDF::Obj* value = field.GetValue();
  if (!value || SDF::Obj::IsNull(value)) return UString();
  switch (field.GetType()) {
    case Field::e_check:
    case Field::e_radio:
      return UString(StringRef(value->IsName() ? value->GetName() : "Off"));
    case Field::e_text:
      if (value->IsString()) return TextOf(value);
      if (value->IsStream()) {
        const std::string bytes = ReadStreamBytes(value);
        SDF::Str text(bytes.data(), static_cast<UInt32>(bytes.size()));
        return TextOf(&text);
      }
      return UString();
    case Field::e_choice: {
      SDF::Obj* opt = field.GetOpt();
      if (value->IsString()) return GetOptionDisplayText(value, opt);
      if (value->IsArray()) {
        UString out;
        for (int i = 0; i < value->Size(); ++i) {
          if (i > 0) out.PushBack(u'\n');
          out.Append(GetOptionDisplayText(value->GetAt(i), opt));
        }
        return out;
      }
      return UString();
    }
    default:
      return UString();
  }
}

bool IsFieldValueEqual(const Field& field, SDF::Obj* value) {
  const int type = field.GetType();
  if (type == Field::e_signature || type == Field::e_null) return false;
  SDF::Obj* current = field.GetValue();
  if (IsEmptyValue(value)) return IsEmptyValue(current);
  if (!current) return false;
  SDF::EqualityOptions options;
  if (value->IsEqual(current, true, &options)) return true;
  if (type == Field::e_text || type == Field::e_choice) {
    if (SDF::Obj::IsString(value) && SDF::Obj::IsString(current)) {
      return TextOf(value).EqualsIgnoringLineEndings(TextOf(current));
    }
  }
  return false;
}

bool HasCalculationOrder(SDF::SDFDoc* doc) {
  SDF::Obj* form = GetAcroForm(doc);
  return form && form->FindObj("CO") != nullptr;
}

void ApplyPendingValues(SDF::SDFDoc* doc) {
  SDF::DocImpl* impl = doc ? doc->GetImpl() : nullptr;
  if (!impl || impl->GetXFAValues().empty()) return;
  SDF::XFAValueTable values;
  values.swap(impl->GetXFAValues());
  // One walk finds every field by name (the first leaf of each name), so
  // that many values cost one walk, not one per value.
  std::map<UString, SDF::Obj*> leaves;
  SDF::Obj* form = GetAcroForm(doc);
  for (FieldIterator it(form ? form->FindObj("Fields") : nullptr); !it.AtEnd(); it.Next()) {
    leaves.emplace(it.Current().GetName(), it.GetCurrentNode());
  }
  for (auto& entry : values) {
    auto found = leaves.find(entry.first);
    if (found == leaves.end()) continue;
    Field(found->second).SetValueImpl(entry.second.get(), false);
  }
  if (form) form->Erase("XFA");
}

bool WidgetAppearanceSizeChanged(SDF::Obj* widget, const Rect& rect) {
  SDF::Obj* ap = widget ? widget->FindObj("AP") : nullptr;
  SDF::Obj* normal = SDF::Obj::IsDict(ap) || SDF::Obj::IsStream(ap) ? ap->FindObj("N") : nullptr;
  SDF::Obj* bbox = SDF::Obj::IsStream(normal) ? normal->FindObj("BBox") : nullptr;
  if (!SDF::Obj::IsArray(bbox) || bbox->Size() < 4) return true;
  double v[4];
  for (int i = 0; i < 4; ++i) {
    SDF::Obj* n = bbox->GetAt(i);
    if (!SDF::Obj::IsNumber(n)) return true;
    v[i] = n->GetNumber();
  }
  double width = std::fabs(v[2] - v[0]);
  double height = std::fabs(v[3] - v[1]);
  SDF::Obj* mk = widget->FindObj("MK");
  SDF::Obj* r = SDF::Obj::IsDict(mk) ? mk->FindObj("R") : nullptr;
  const Int32 rotation = SDF::Obj::IsNumber(r) ? SaturatedInt32(r->GetNumber()) : 0;
  if (rotation == 90 || rotation == 270) std::swap(width, height);
  return std::fabs(width - rect.Width()) > 0.01 || std::fabs(height - rect.Height()) > 0.01;
}

SDF::Obj* GetAdditionalAction(SDF::Obj* node, const std::string& key) {
  if (!node) return nullptr;
  if (!acroforms::HasPartialName(node)) {
    node = node->FindObj("Parent");
    if (!SDF::Obj::IsDict(node)) return nullptr;
  }
  SDF::Obj* aa = acroforms::FindInheritableAttribute(node, "AA");
  if (!SDF::Obj::IsDict(aa)) return nullptr;
  return aa->FindObj(key.c_str());
}

WidgetHighlight GetWidgetHighlight(const Annot& annot) {
  WidgetHighlight result;
  if (annot.GetType() != Annot::e_Widget) return result;
  Field field = Annots::Widget(annot.GetSDFObj()).GetField();
  Field actual = field.GetActualField();
  if (!field.IsValid() || !actual.IsValid()) {
    KYV_THROW("actual_field.IsValid()", "GetFlag cannot be called on an invalid field.");
  }
  SDF::Obj* holder = actual.GetSDFObj();
  SDF::Obj* ff = acroforms::FindInheritableAttribute(holder, "Ff");
  const UInt32 bits = SDF::Obj::IsNumber(ff) ? FlagWord(ff->GetNumber()) : 0;
  if (bits & 0x1) return result;
  const int type = field.GetType();
  if (type == Field::e_signature) {
    SDF::Obj* value = field.GetInheritedAttribute("V");
    if (SDF::Obj::IsDict(value) && value->FindObj("Contents")) return result;
    result.m_kind = 2;
  } else {
    result.m_kind = 1;
    if (type == Field::e_choice && (bits & 0x20000)) result.m_combo = 1;
  }
  result.m_required = (bits & 0x2) ? 1 : 0;
  return result;
}

}  // namespace PDF
}  // namespace kyv

#include "JS/JsonPDFInfoExport.h"

#include <vector>

#include "Common/Exception.h"
#include "Common/JsonSerializer.h"
#include "Common/Warn.h"
#include "JS/JSUtils.h"
#include "PDF/Annot.h"
#include "PDF/Annots/Widget.h"
#include "PDF/Field.h"
#include "PDF/PDFAcroFormsImpl.h"
#include "PDF/PDFDoc.h"
#include "PDF/Page.h"
#include "PDF/PageIterator.h"
#include "SDF/FieldTree.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"

namespace kyv {
namespace js {
namespace {

const StringRef kNoKey("");

struct FlagBit {
  const char* name;
  UInt32 bit;
};
// Written in this order, which is not the bit order.
constexpr FlagBit kJsonFlags[] = {
    {"Edit", 1u << 18},   {"PushButton", 1u << 16}, {"Radio", 1u << 15},       {"Combo", 1u << 17},
    {"Multiline", 1u << 12}, {"ReadOnly", 1u << 0},  {"MultiSelect", 1u << 21},
};

bool HasInheritableType(SDF::Obj* node) {
  if (IsAbsentObj(node) || !node->IsDict()) return false;
  SDF::Obj* holder = node;
  return PDF::acroforms::FindInheritableAttribute(holder, "FT") != nullptr;
}

SDF::Obj* Inherited(SDF::Obj* node, const char* key) {
  SDF::Obj* holder = node;
  SDF::Obj* value = PDF::acroforms::FindInheritableAttribute(holder, key);
  return IsAbsentObj(value) ? nullptr : value;
}

// Walks the widget annotations of every page in order.
template <class Visit>
void ForEachWidget(const PDF::PDFDoc& doc, Visit visit) {
  PDF::PDFDoc& pages = const_cast<PDF::PDFDoc&>(doc);
  for (PDF::PageIterator it = pages.PageBegin(), end = pages.PageEnd(); it != end; ++it) {
    SDF::Obj* annots = it->GetAnnots();
    if (IsAbsentObj(annots) || !annots->IsArray()) continue;
    for (int i = 0; i < annots->Size(); ++i) {
      SDF::Obj* entry = annots->GetAt(i);
      if (IsAbsentObj(entry) || !entry->IsDict()) continue;
      PDF::Annot annot(entry);
      if (annot.GetType() != PDF::Annot::e_Widget) continue;
      visit(PDF::Annots::Widget(entry));
    }
  }
}

}  // namespace

void JsonPDFInfoExport::Export(KeyValueSerializerBase& out, const PDF::PDFDoc& doc) {
  m_written_names.clear();
  WriteFields(out, doc);
  WriteWidgets(out, doc);
  PDF::WriteCalculationOrder(out, doc.GetSDFDoc());
}

void JsonPDFInfoExport::WriteFields(KeyValueSerializerBase& out, const PDF::PDFDoc& doc) {
  out.StartArray(StringRef("fields"));
  for (PDF::FieldIterator it = const_cast<PDF::PDFDoc&>(doc).GetFieldIterator(); !it.AtEnd(); it.Next()) {
    std::string name;
    try {
      SDF::Obj* named = FindNamedFieldNode(it.GetCurrentNode());
      if (!HasInheritableType(named)) continue;
      PDF::Field field(named);
      name = field.GetName().ConvertToUtf8();
      if (!m_written_names.insert(name).second) continue;
      WriteField(out, field);
    } catch (const Common::Exception& e) {
      const std::string text = "Error processing field: \"" + name + "\"; " + e.GetMessage();
      KYV_WARN("false", text.c_str());
    }
  }
  ForEachWidget(doc, [&](const PDF::Annots::Widget& widget) {
    try {
      PDF::Field field = widget.GetField();
      const std::string name = field.GetName().ConvertToUtf8();
      if (!m_written_names.insert(name).second) return;
      WriteField(out, field);
    } catch (const Common::Exception& e) {
      const std::string text = std::string("Error encountered processing widget: ") + e.GetMessage();
      KYV_WARN("false", text.c_str());
    }
  });
  out.EndArray();
}

void JsonPDFInfoExport::WriteField(KeyValueSerializerBase& out, const PDF::Field& field) {
  SDF::Obj* node = field.GetSDFObj();
  if (!HasInheritableType(node)) {
    KYV_THROW("actual_field.IsValid()", "GetFlag cannot be called on an invalid field.");
  }
  // Everything that can throw is read before the record starts, so that a
  // field that fails leaves no half-written record behind.
  const std::string name = field.GetName().ConvertToUtf8();
  SDF::Obj* value = PDF::GetPendingValue(field);
  if (IsAbsentObj(value)) value = Inherited(node, "V");
  SDF::Obj* default_value = Inherited(node, "DV");
  SDF::Obj* type = Inherited(node, "FT");
  SDF::Obj* ff = Inherited(node, "Ff");
  const bool has_type = type && type->IsName();
  SDF::Obj* opt = has_type ? field.GetOpt() : nullptr;
  std::vector<std::string> options;
  for (int i = 0; opt && i < opt->Size(); ++i) {
    SDF::Obj* entry = opt->GetAt(i);
    if (IsAbsentObj(entry)) continue;
    if (entry->IsString()) {
      options.push_back(PdfTextUtf8(entry));
    } else if (entry->IsArray() && entry->Size() == 2) {
      SDF::Obj* first = entry->GetAt(0);
      options.push_back(!IsAbsentObj(first) && first->IsString() ? PdfTextUtf8(first) : std::string());
    }
  }
  const UInt32 bits = ff && ff->IsNumber() ? PDF::FlagWord(ff->GetNumber()) : 0;
  const ActionScripts scripts = CollectActions(field);
  const std::string value_text = value ? ValueToJsonText(value) : std::string();
  const std::string default_text = default_value ? ValueToJsonText(default_value) : std::string();

  out.StartObject(kNoKey);
  out.Put(StringRef("name"), StringRef(name));
  if (value) out.Put(StringRef("value"), StringRef(value_text));
  if (default_value) out.Put(StringRef("defaultValue"), StringRef(default_text));
  if (has_type) {
    out.Put(StringRef("type"), StringRef(type->GetName()));
    if (opt) {
      out.StartArray(StringRef("options"));
      for (const std::string& text : options) {
        out.StartObject(kNoKey);
        out.Put(StringRef("value"), StringRef(text));
        out.EndObject();
      }
      out.EndArray();
    }
  }
  out.StartArray(StringRef("flags"));
  for (const FlagBit& flag : kJsonFlags) {
    if (bits & flag.bit) out.Put(kNoKey, StringRef(flag.name));
  }
  out.EndArray();
  WriteActions(out, scripts);
  out.EndObject();
}

JsonPDFInfoExport::ActionScripts JsonPDFInfoExport::CollectActions(const PDF::Field& field) {
  static const char* const kKeys[] = {"C", "V", "K", "F"};
  ActionScripts scripts;
  for (const char* key : kKeys) {
    SDF::Obj* action = FindTriggerAction(field.GetSDFObj(), key);
    if (IsAbsentObj(action)) continue;
    std::vector<std::string> texts;
    std::set<const SDF::Obj*> visited;
    while (!IsAbsentObj(action) && action->IsDict() && visited.insert(action->GetDirect(true)).second) {
      SDF::Obj* s = action->FindObj("S");
      if (!IsAbsentObj(s) && s->IsName() && std::string(s->GetName()) == "JavaScript") {
        texts.push_back(GetJavaScriptText(action->FindObj("JS")).ConvertToUtf8());
      }
      action = action->FindObj("Next");
    }
    scripts.emplace_back(key, std::move(texts));
  }
  return scripts;
}

void JsonPDFInfoExport::WriteActions(KeyValueSerializerBase& out, const ActionScripts& scripts) {
  if (scripts.empty()) return;
  out.StartObject(StringRef("actions"));
  for (const auto& [key, texts] : scripts) {
    out.StartArray(StringRef(key));
    for (const std::string& text : texts) {
      out.StartObject(kNoKey);
      out.Put(StringRef("name"), StringRef("JavaScript"));
      out.Put(StringRef("javascript"), StringRef(text));
      out.EndObject();
    }
    out.EndArray();
  }
  out.EndObject();
}

void JsonPDFInfoExport::WriteWidgets(KeyValueSerializerBase& out, const PDF::PDFDoc& doc) {
  out.StartArray(StringRef("widgets"));
  ForEachWidget(doc, [&](const PDF::Annots::Widget& widget) {
    try {
      WriteWidget(out, widget);
    } catch (const Common::Exception& e) {
      const std::string text = std::string("Error encountered processing widget: ") + e.GetMessage();
      KYV_WARN("false", text.c_str());
    }
  });
  out.EndArray();
}

void JsonPDFInfoExport::WriteWidget(KeyValueSerializerBase& out, const PDF::Annots::Widget& widget) {
  PDF::Field field = widget.GetField();
  const int type = field.GetType();
  if (type != PDF::Field::e_check && type != PDF::Field::e_radio) return;
  const std::string name = field.GetName().ConvertToUtf8();
  std::vector<std::string> states;
  for (auto kind : {PDF::Annot::e_normal, PDF::Annot::e_rollover, PDF::Annot::e_down}) {
    std::vector<std::string> some = widget.GetAppearanceStateList(kind);
    states.insert(states.end(), some.begin(), some.end());
  }
  out.StartObject(kNoKey);
  out.Put(StringRef("fieldName"), StringRef(name));
  out.StartObject(StringRef("appearances"));
  for (const std::string& state : states) {
    if (state.empty()) continue;
    out.StartObject(StringRef(state));
    out.EndObject();
  }
  out.EndObject();
  out.EndObject();
}

std::string ExportJsonPDFInfo(const PDF::PDFDoc& doc) {
  JsonSerializer out(false, false, true);
  JsonPDFInfoExport().Export(out, doc);
  StringRef text = out.Flush();
  return std::string(text.Data(), text.size());
}

}  // namespace js
}  // namespace kyv

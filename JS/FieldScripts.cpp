#include "JS/FieldScripts.h"

#include <cmath>
#include <cstdlib>
#include <mutex>

#include "Common/JsonReader.h"
#include "JS/JSEngine.h"
#include "JS/JSUtils.h"
#include "PDF/PDFDoc.h"
#include "SDF/FieldTree.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"
#include "SDF/SDFDoc.h"

namespace kyv {
namespace PDF {
namespace {

using js::EvalResult;
using js::Evaluate;
using js::IsAbsentObj;
using js::PdfTextUtf8;

constexpr UInt32 kAnnotHidden = 1u << 1;
constexpr UInt32 kAnnotPrint = 1u << 2;
constexpr UInt32 kAnnotNoView = 1u << 5;

std::string Text(StringRef ref) { return std::string(ref.Data(), ref.size()); }

bool HasType(SDF::Obj* node) {
  if (IsAbsentObj(node) || !node->IsDict()) return false;
  SDF::Obj* holder = node;
  return acroforms::FindInheritableAttribute(holder, "FT") != nullptr;
}

// The option whose first entry is `value` gives its second entry's text.
std::string MapThroughOpt(const Field& field, const std::string& value) {
  SDF::Obj* opt = field.GetOpt();
  if (!opt) return value;
  for (int i = 0; i < opt->Size(); ++i) {
    SDF::Obj* entry = opt->GetAt(i);
    if (IsAbsentObj(entry)) continue;
    if (entry->IsArray() && entry->Size() >= 2) {
      SDF::Obj* first = entry->GetAt(0);
      SDF::Obj* second = entry->GetAt(1);
      if (!IsAbsentObj(first) && first->IsString() && PdfTextUtf8(first) == value) {
        return !IsAbsentObj(second) && second->IsString() ? PdfTextUtf8(second) : value;
      }
    } else if (entry->IsString() && PdfTextUtf8(entry) == value) {
      return value;
    }
  }
  return value;
}

// The export value of a display text: the first entry of a pair whose second
// entry is the text; empty when a plain option of that text comes first.
std::string ExportValueOf(const Field& field, const std::string& display) {
  SDF::Obj* opt = field.GetOpt();
  if (!opt) return std::string();
  for (int i = 0; i < opt->Size(); ++i) {
    SDF::Obj* entry = opt->GetAt(i);
    if (IsAbsentObj(entry)) continue;
    if (entry->IsArray() && entry->Size() >= 2) {
      SDF::Obj* first = entry->GetAt(0);
      SDF::Obj* second = entry->GetAt(1);
      if (!IsAbsentObj(second) && second->IsString() && PdfTextUtf8(second) == display) {
        return !IsAbsentObj(first) && first->IsString() ? PdfTextUtf8(first) : std::string();
      }
    } else if (entry->IsString() && PdfTextUtf8(entry) == display) {
      return std::string();
    }
  }
  return std::string();
}

// The widgets a display setting applies to.
std::vector<SDF::Obj*> DisplayTargets(SDF::Obj* node) {
  std::vector<SDF::Obj*> targets;
  SDF::Obj* kids = nullptr;
  if (acroforms::HasPartialName(node)) {
    if (node->FindObj("Subtype")) targets.push_back(node);
    kids = node->FindObj("Kids");
  } else {
    SDF::Obj* parent = node->FindObj("Parent");
    if (!IsAbsentObj(parent) && parent->IsDict()) kids = parent->FindObj("Kids");
  }
  if (!IsAbsentObj(kids) && kids->IsArray()) {
    for (int i = 0; i < kids->Size(); ++i) {
      SDF::Obj* kid = kids->GetAt(i);
      if (!IsAbsentObj(kid) && kid->IsDict() && !acroforms::HasPartialName(kid)) targets.push_back(kid);
    }
  }
  return targets;
}

void ApplyDisplay(SDF::Obj* widget, int display) {
  SDF::Obj* f = widget->FindObj("F");
  UInt32 flags = !IsAbsentObj(f) && f->IsNumber() ? FlagWord(f->GetNumber()) : 0;
  flags &= ~kAnnotHidden;
  // Hidden clears Print too: a field a script hides must not print.
  if (display == 0 || display == 3) {
    flags |= kAnnotPrint;
  } else {
    flags &= ~kAnnotPrint;
  }
  if (display == 1 || display == 3) {
    flags |= kAnnotNoView;
  } else {
    flags &= ~kAnnotNoView;
  }
  widget->PutNumber("F", static_cast<double>(flags));
}

// A number read from script output, accepted only when it is a whole-number
// range an int can hold; the conversion of anything else is undefined.
bool ReadIntInRange(const std::string& text, double low, double high, Int32& out) {
  const char* begin = text.c_str();
  char* end = nullptr;
  const double value = std::strtod(begin, &end);
  if (end == begin || !std::isfinite(value) || value < low || value > high) return false;
  out = static_cast<Int32>(std::trunc(value));
  return true;
}

SDF::SDFDoc* DocOf(SDF::Obj* obj) { return obj ? obj->GetDoc() : nullptr; }

}  // namespace

bool ActionHasScript(SDF::Obj* action) {
  return !IsAbsentObj(action) && action->IsDict() && action->FindObj("JS") != nullptr;
}

KeystrokeResult ReadKeystrokeResult(const std::string& json) {
  KeystrokeResult result;
  JsonReader reader{StringRef(json)};
  if (reader.HasParseError() || !reader.IsRootObject()) return result;
  bool rc = true;
  if (reader.GetBool(StringRef("rc"), rc)) result.m_rc = rc;
  StringRef change;
  if (reader.GetString(StringRef("change"), change)) result.m_change = UString(change);
  return result;
}

UString JsFormatFieldValue(const Field& field) {
  SDF::Obj* action = js::FindTriggerAction(field.GetSDFObj(), "F");
  SDF::SDFDoc* doc = DocOf(field.GetSDFObj());
  if (IsAbsentObj(action) || !ActionHasScript(action) || !doc || !js::IsScriptingOn(*doc)) {
    return GetFieldValueText(field);
  }
  js::JSDocumentState& state = js::GetJSContext(*doc);
  std::lock_guard<std::mutex> lock(state.m_mutex);
  js::SetGlobalString(state, "val", GetFieldValueText(field).ConvertToUtf8());
  js::SetGlobalString(state, "name", field.GetName().ConvertToUtf8());
  Evaluate(state, "var field = annotationManager.fieldManager.getField(name); var has_field = Boolean(field);");
  if (js::GetGlobalBool(state, "has_field")) {
    Evaluate(state, "var f_event = window.Core.Annotations.Forms.PDFJS.Events.Field.create('Format',field,{'value': val});");
    Evaluate(state, "field.triggerAction('F',f_event);");
    Evaluate(state, "var Acroforms_event = {}; Acroforms_event.value = f_event.value;");
    EvalResult json = Evaluate(state, "obj_2_json(Acroforms_event)");
    if (json.ok) {
      JsonReader reader{StringRef(json.text)};
      JsonTypedValue value;
      if (!reader.HasParseError() && reader.IsRootObject() && reader.HasMember(StringRef("value"))) {
        if (reader.GetMember(StringRef("value"), value) == kJsonString) return UString(value.String());
        return UString();
      }
    }
  }
  return GetFieldValueText(field);
}

KeystrokeResult JsRunKeystroke(SDF::Obj* action, const KeystrokeEvent& event, bool will_commit) {
  KeystrokeResult result;
  SDF::SDFDoc* doc = DocOf(action);
  if (!doc || !js::IsScriptingOn(*doc)) return result;
  js::JSDocumentState& state = js::GetJSContext(*doc);
  std::lock_guard<std::mutex> lock(state.m_mutex);
  js::SetGlobalString(state, "name", event.m_field_name.ConvertToUtf8());
  Evaluate(state, "var field = annotationManager.fieldManager.getField(name);");
  js::SetGlobalString(state, "value", event.m_value.ConvertToUtf8());
  js::SetGlobalString(state, "change", event.m_change.ConvertToUtf8());
  js::SetGlobalNumber(state, "selStart", event.m_sel_start);
  js::SetGlobalNumber(state, "selEnd", event.m_sel_end);
  Evaluate(state, std::string("var k_event = window.Core.Annotations.Forms.PDFJS.Events.Field.create('Keystroke',field,"
                              "{ 'value': value, 'change': change,'selStart': selStart, 'selEnd': selEnd, "
                              "'willCommit' : ") +
                      (will_commit ? "true" : "false") + " });");
  Evaluate(state, "field.triggerAction('K',k_event);");
  Evaluate(state, "var Acroforms_event = {}; Acroforms_event.change = k_event.change; Acroforms_event.rc = k_event.rc; ");
  EvalResult json = Evaluate(state, "obj_2_json(Acroforms_event)");
  return json.ok ? ReadKeystrokeResult(json.text) : result;
}

void JsTakePageRequest(js::JSDocumentState& state, ValueChangeRecord& record) {
  EvalResult page = Evaluate(state, "docViewer._pageNum; ");
  if (!page.ok) return;
  Int32 number = -1;
  if (!ReadIntInRange(page.text, -1.0, 2147483647.0, number)) {
    // NaN, negative or huge: no page asked for.
    if (page.text != "-1") Evaluate(state, "docViewer._pageNum = -1");
    return;
  }
  if (number != -1) {
    Evaluate(state, "docViewer._pageNum = -1");
    record.SetPageRequest(number);
  }
}

ValueChangeRecord ApplyScriptFieldUpdates(js::JSDocumentState& state, SDF::SDFDoc& doc, ValueChangeRecord& record,
                                          const Field* field) {
  Field::DirectValueScope direct;
  EvalResult json = Evaluate(state, "obj_2_json(updatedFields); ");
  Evaluate(state, "updatedFields = {};");
  JsonReader reader{StringRef(json.ok ? json.text : std::string())};
  if (json.ok && !reader.HasParseError() && reader.IsRootObject()) {
    PDF::PDFDoc pdf{RefPtr<SDF::SDFDoc>(&doc)};
    for (UInt32 i = 0; i < reader.GetRootSize(); ++i) {
      StringRef key;
      JsonTypedValue entry;
      if (reader.GetMemberAt(i, key, entry) != kJsonObject) continue;
      const UString name(key);
      Field target;
      if (field && field->GetName() == name) {
        target = *field;
      } else {
        FieldIterator it = pdf.GetFieldIterator(name);
        if (it.AtEnd()) continue;
        target = it.Current();
      }
      if (!HasType(target.GetSDFObj())) continue;
      JsonReader members(entry.Node());
      JsonTypedValue value;
      switch (members.GetMember(StringRef("value"), value)) {
        case kJsonBool:
          target.SetValue(value.Bool());
          break;
        case kJsonString:
          target.SetValue(UString(StringRef(MapThroughOpt(target, Text(value.String())))));
          break;
        case kJsonNumber: {
          const double rounded = std::round(value.Number() * 1e6) / 1e6;
          const std::string text = js::NumberToText(state, rounded);
          target.SetValue(UString(StringRef(MapThroughOpt(target, text))));
          break;
        }
        default:
          break;
      }
      JsonTypedValue display;
      if (members.GetMember(StringRef("display"), display) == kJsonNumber) {
        const double d = display.Number();
        if (std::isfinite(d) && d >= 0 && d < 4) {
          for (SDF::Obj* widget : DisplayTargets(target.GetSDFObj())) ApplyDisplay(widget, static_cast<int>(d));
        }
      }
      record.AddField(target);
    }
  }
  JsTakePageRequest(state, record);
  return record;
}

ValueChangeRecord JsSetFieldValue(Field& field, SDF::Obj* value) {
  Field::DirectValueScope direct;
  if (!IsAbsentObj(value) && value->IsArray() && field.GetType() == Field::e_choice) {
    return field.SetValue(value);
  }
  SDF::SDFDoc* doc = DocOf(field.GetSDFObj());
  if (!doc || !js::IsScriptingOn(*doc)) return field.SetValue(value);
  js::JSDocumentState& state = js::GetJSContext(*doc);
  std::unique_lock<std::mutex> lock(state.m_mutex);
  const std::string update_name = field.GetName().ConvertToUtf8();
  const std::string text = js::ValueToJsonText(value);
  const std::string export_value = ExportValueOf(field, text);
  const std::string update_value = export_value.empty() ? text : export_value;
  js::SetGlobalString(state, "update_name", update_name);
  js::SetGlobalString(state, "update_value", update_value);
  Evaluate(state, "var field = annotationManager.fieldManager.getField(update_name); var has_field = Boolean(field);");
  if (!js::GetGlobalBool(state, "has_field")) {
    ValueChangeRecord direct = field.SetValue(value);
    if (direct.HasFields()) return direct;
  }
  bool rc = true;
  SDF::Obj* keystroke = js::FindTriggerAction(field.GetSDFObj(), "K");
  if (!IsAbsentObj(keystroke)) {
    KeystrokeEvent event;
    event.m_field_name = UString(StringRef(update_name));
    event.m_value = UString(StringRef(update_value));
    lock.unlock();
    rc = JsRunKeystroke(keystroke, event, true).m_rc;
    lock.lock();
  }
  if (rc) {
    if (!IsAbsentObj(js::FindTriggerAction(field.GetSDFObj(), "V"))) {
      Evaluate(state, "var v_event = window.Core.Annotations.Forms.PDFJS.Events.Field.create('Validate',field, {'value': update_value}); ");
      Evaluate(state, "field.triggerAction('V',v_event); if(v_event[\"rc\"]){field.setValue(v_event[\"value\"]);}");
    } else {
      Evaluate(state, "field.setValue(update_value);");
    }
  }
  ValueChangeRecord record;
  return ApplyScriptFieldUpdates(state, *doc, record, &field);
}

}  // namespace PDF
}  // namespace kyv

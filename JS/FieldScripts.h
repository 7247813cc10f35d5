#pragma once
// Running a form field's Format, Keystroke and Validate scripts in the
// document's engine and carrying what the scripts changed back into the
// fields. Used only while scripting is on for the document.
#include <string>

#include "Common/Types.h"
#include "Common/UString.h"
#include "PDF/Field.h"
#include "PDF/FieldScriptHost.h"

namespace kyv {
namespace SDF {
class Obj;
class SDFDoc;
}  // namespace SDF
namespace js {
class JSDocumentState;
}  // namespace js
namespace PDF {

// The text to show for the field's value: the Format script's result when
// the field has one the engine knows, else the value text unformatted.
UString JsFormatFieldValue(const Field& field);
KeystrokeResult JsRunKeystroke(SDF::Obj* action, const KeystrokeEvent& event, bool will_commit);
// Sets the value through the keystroke and validate scripts and applies what
// the scripts changed.
ValueChangeRecord JsSetFieldValue(Field& field, SDF::Obj* value);
// Reads and clears the page the scripts asked for (docViewer._pageNum).
// The caller holds the state's mutex.
void JsTakePageRequest(js::JSDocumentState& state, ValueChangeRecord& record);
// rc: the JSON boolean "rc", else true; change: the JSON string "change".
KeystrokeResult ReadKeystrokeResult(const std::string& json);
// Writes the engine's updatedFields (values and display settings) into the
// document and clears them; `field` is the field whose change started the
// scripts, or null. The caller holds the state's mutex.
ValueChangeRecord ApplyScriptFieldUpdates(js::JSDocumentState& state, SDF::SDFDoc& doc,
                                          ValueChangeRecord& record, const Field* field);
// The action dictionary has a JS entry.
bool ActionHasScript(SDF::Obj* action);

}  // namespace PDF
}  // namespace kyv

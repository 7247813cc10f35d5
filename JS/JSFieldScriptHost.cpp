#include "JS/JSFieldScriptHost.h"

#include "JS/FieldScripts.h"
#include "JS/JSEngine.h"
#include "PDF/Field.h"

namespace kyv {
namespace js {

bool JSFieldScriptHost::IsScriptingOn(SDF::SDFDoc& doc) { return js::IsScriptingOn(doc); }

PDF::ValueChangeRecord JSFieldScriptHost::SetValue(PDF::Field& field, SDF::Obj* value) {
  return PDF::JsSetFieldValue(field, value);
}

UString JSFieldScriptHost::FormatValue(const PDF::Field& field) { return PDF::JsFormatFieldValue(field); }

PDF::KeystrokeResult JSFieldScriptHost::Keystroke(SDF::Obj* action, const PDF::KeystrokeEvent& event,
                                                   bool will_commit) {
  return PDF::JsRunKeystroke(action, event, will_commit);
}

void InstallFieldScriptHost() {
  static JSFieldScriptHost host;
  PDF::SetFieldScriptHost(&host);
}

}  // namespace js
}  // namespace kyv

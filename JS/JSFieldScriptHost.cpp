#include "JS/JSFieldScriptHost.h"

#include <atomic>

#include "JS/FieldScripts.h"
#include "JS/JSEngine.h"
#include "PDF/Field.h"

namespace kyv {
namespace PDF {

namespace {
std::atomic<bool> g_javascript_enabled{false};
}  // namespace

bool IsJavaScriptEnabled() noexcept { return g_javascript_enabled.load(std::memory_order_relaxed); }
// Scripts that are turned on run through the engine's host, whether or not
// the library was initialised first.
void SetJavaScriptEnabled(bool enabled) noexcept {
  if (enabled) js::InstallFieldScriptHost();
  g_javascript_enabled.store(enabled);
}

}  // namespace PDF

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

#pragma once
// The script engine as the form fields' script host.
#include "PDF/FieldScriptHost.h"

namespace kyv {
namespace js {

class JSFieldScriptHost : public PDF::FieldScriptHost {
public:
  bool IsScriptingOn(SDF::SDFDoc& doc) override;
  PDF::ValueChangeRecord SetValue(PDF::Field& field, SDF::Obj* value) override;
  UString FormatValue(const PDF::Field& field) override;
  PDF::KeystrokeResult Keystroke(SDF::Obj* action, const PDF::KeystrokeEvent& event, bool will_commit) override;
};

// Installs the process's one engine host for the form fields.
void InstallFieldScriptHost();

}  // namespace js
}  // namespace kyv

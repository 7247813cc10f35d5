#pragma once
// What the form fields ask of a script engine. The forms own this interface
// and never see the engine: the scripting side implements it and installs
// its host when the library initialises or scripting is turned on. With no
// host installed, fields keep their values and show them unformatted.
#include "Common/Types.h"
#include "Common/UString.h"

namespace kyv {
namespace SDF {
class Obj;
class SDFDoc;
}  // namespace SDF
namespace PDF {

class Field;
class ValueChangeRecord;

struct KeystrokeEvent {
  UString m_field_name;
  UString m_value;
  UString m_change;
  Int32 m_sel_start = 0;
  Int32 m_sel_end = 0;
};

struct KeystrokeResult {
  bool m_rc = true;
  UString m_change;
};

class FieldScriptHost {
public:
  virtual ~FieldScriptHost() = default;

  // Whether the document's scripts run: the library-wide switch is on and
  // the document's scripting has not been turned off.
  virtual bool IsScriptingOn(SDF::SDFDoc& doc) = 0;
  // Sets the value through the field's keystroke and validate scripts and
  // applies what the scripts changed.
  virtual ValueChangeRecord SetValue(Field& field, SDF::Obj* value) = 0;
  // The text to show for the field's value: its Format script's result when
  // it has one the engine knows, else the value text unformatted.
  virtual UString FormatValue(const Field& field) = 0;
  // Runs a keystroke action on the event; `will_commit` for the final one.
  virtual KeystrokeResult Keystroke(SDF::Obj* action, const KeystrokeEvent& event, bool will_commit) = 0;
};

// The installed host, or null; the host outlives its installation.
FieldScriptHost* GetFieldScriptHost() noexcept;
void SetFieldScriptHost(FieldScriptHost* host) noexcept;

// The host when it runs the document's scripts, else null.
FieldScriptHost* ScriptHostFor(SDF::SDFDoc* doc);

}  // namespace PDF
}  // namespace kyv

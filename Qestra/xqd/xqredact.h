#pragma once

// Redaction of a text selection: the characters lose their text (each
// becomes an inferred space of the control font, so no glyph of it is
// written) and a bar is drawn over where they stood.
namespace kyv::Qestra {

struct XQTextSelection;

// 0 or the error code.
int redactSelection(XQTextSelection* selection);

}  // namespace kyv::Qestra

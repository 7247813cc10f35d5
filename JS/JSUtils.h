#pragma once
// Reading the scripts of a document: the text of a JS entry, the
// document-level scripts of the JavaScript name tree, the trigger actions of
// a field and the text form of a field value given to scripts.
#include <string>
#include <vector>

#include "Common/UString.h"

namespace kyv {
namespace SDF {
class Obj;
}  // namespace SDF
namespace PDF {
class PDFDoc;
}  // namespace PDF
namespace js {

// A string gives its text as a PDF text string; a stream its decoded bytes
// read the same way; anything else, or null, the empty text.
UString GetJavaScriptText(const SDF::Obj* js);

// The action's JS as UTF-8; empty when absent.
std::string GetActionJavaScript(const SDF::Obj* action);

// The scripts of the document's JavaScript name tree in key order: entries
// whose /S is the name JavaScript. A damaged tree gives a warning and the
// scripts read so far.
std::vector<UString> ExtractJavaScriptNameTreeActions(const PDF::PDFDoc& doc);

// The text scripts see for a field value: a string's text, a number as a
// default stream prints it, a name's characters, "true"/"false"; anything
// else the empty text.
std::string ValueToJsonText(const SDF::Obj* value);

// The nearest node from `node` up its /Parent chain that has an inheritable
// /FT and its own /T; null when there is none. A /Parent loop ends the climb.
SDF::Obj* FindNamedFieldNode(SDF::Obj* node);

// The trigger's entry (an /AA key such as "K" or "F") on the node, else on
// its parents; null when none has it. A /Parent loop ends the climb.
SDF::Obj* FindTriggerAction(SDF::Obj* node, const char* key);

// A string object's text as UTF-8 (direct or indirect).
std::string PdfTextUtf8(const SDF::Obj* str);

// A missing object, or an indirect one that is free.
bool IsAbsentObj(const SDF::Obj* obj);

}  // namespace js
}  // namespace kyv

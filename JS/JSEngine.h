#pragma once
// The per-document script engine over Duktape: creation of the heap with the
// form-API implementation script and the document-level scripts, protected
// evaluation under a time limit, a work budget and a memory cap, and the
// fatal-error handling that turns scripting off for a document.
//
// Scripts come from the files: every evaluation runs in protected mode and
// is stopped when it runs past its limits, so a script can neither end nor
// hang the process.
#include <string>
#include <vector>

#include "Common/Types.h"
#include "JS/JSDocumentState.h"

namespace kyv {
namespace SDF {
class SDFDoc;
}  // namespace SDF
namespace js {

// Library-wide limits (settings): the wall-clock limit of one evaluation
// (2 s by default) and the memory cap of one heap (64 MiB by default).
void SetJavaScriptTimeLimit(double seconds);
double GetJavaScriptTimeLimit();
void SetJavaScriptMemoryLimit(UInt64 bytes);
UInt64 GetJavaScriptMemoryLimit();

// The document's script state with its heap created and up to date. Throws
// when the heap cannot be created or the implementation script is missing.
JSDocumentState& GetJSContext(SDF::SDFDoc& doc);
// The state without creating anything.
JSDocumentState& GetJSDocumentState(SDF::SDFDoc& doc);
// The library-wide switch is on and the document's scripting flag is set.
bool IsScriptingOn(SDF::SDFDoc& doc);

// The engine's fatal-error handler: turns scripting off for the document,
// warns, and leaves by throwing.
void fatal_handler(void* user_data, const char* message);

// The outcome of one evaluation: the result converted to text, or on
// failure the error's text (its stack trace when it has one).
struct EvalResult {
  bool ok = false;
  std::string text;
};

// These run on a state whose mutex the caller holds and whose heap exists;
// a state without a usable heap gives a failed result.
EvalResult Evaluate(JSDocumentState& state, const std::string& code);
bool SetGlobalString(JSDocumentState& state, const char* name, const std::string& value);
bool SetGlobalNumber(JSDocumentState& state, const char* name, double value);
// The global converted to a boolean; false when it cannot be read.
bool GetGlobalBool(JSDocumentState& state, const char* name);
// The number converted to text by the engine ("0.3" for 0.1 + 0.2 rounded).
std::string NumberToText(JSDocumentState& state, double value);

namespace js_detail {
// Creates and loads the heap of the document's state; see GetJSContext.
void CreateJSContext(SDF::SDFDoc& doc);
// The decoded implementation script from the resource document; false when
// the resource document has no such entry.
bool LoadCompiledJS(std::vector<UInt8>& out);
}  // namespace js_detail

}  // namespace js
}  // namespace kyv

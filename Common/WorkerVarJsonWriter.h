#pragma once
// WorkerVar values as JSON text, compact or indented with tabs. This writer's
// forms are its own: integral doubles without a fraction, other doubles with
// six significant digits, keys always quoted (integer keys as their digits),
// NUL bytes dropped from strings, and byte arrays as a fixed placeholder.
#include "Common/StringRef.h"
#include "Common/StringStream.h"

namespace kyv {

class WorkerVar;

// Clears the sink, writes the value and returns the sink's content (valid
// until the sink changes). Nesting depth costs heap, not call stack.
StringRef ToJSON(const WorkerVar& value, iStringStream& sink, bool pretty);

}  // namespace kyv

#pragma once
#include "Common/RefCountedObject.h"
#include "Common/RefPtr.h"
#include "Common/Types.h"

namespace kyv {
namespace Common {

// Soft checks hand a failed condition here instead of throwing. The hook
// records nothing and never changes the caller's result; it exists so that a
// debugger breakpoint can catch every soft check in one place.
void OnSoftCheckFailed(const char* condition, Int32 line, const char* file, const char* function,
                       const char* message);

// Receives the diagnostics that deep parsing code reports (a reference loop in
// the cross-reference data, for example). Reports are serialised by a spin
// flag, so Report must be short and must not report in turn.
class iDiagnosticSink : public RefCountedObject {
public:
  virtual void Report(Int32 code, const char* message, const char* detail) = 0;
};

// Installs the process-wide sink (null removes it) and returns the previous
// one. Nothing in the library installs a sink, so reports have no effect
// unless an application asks for them.
RefPtr<iDiagnosticSink> SetDiagnosticSink(RefPtr<iDiagnosticSink> sink);

// Hands a report to the installed sink, if any. A std::exception thrown by
// the sink is dropped; anything else propagates.
void ReportToSink(Int32 code, const char* message);
void ReportToSink(Int32 code, const char* message, const char* detail);

}  // namespace Common
}  // namespace kyv

/*
 * Passes a recoverable failure to the soft-check hook with all its fields, then to the sink, where
 * null texts become empty ones.
 */
#include "Common/Warn.h"

#include "Common/DiagnosticHooks.h"

namespace kyv {
namespace Common {

void Warn(const char* condition, Int32 line, const char* file, const char* function,
          const char* message) {
  OnSoftCheckFailed(condition, line, file, function, message);
  ReportToSink(0, message ? message : "", function ? function : "");
}

}  // namespace Common
}  // namespace kyv

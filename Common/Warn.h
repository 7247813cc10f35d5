#pragma once
// Recoverable problems that are not passed to the caller: the same fields as
// an exception, handed to the installed diagnostic sink and not recorded.
#include "Common/Exception.h"
#include "Common/Types.h"

namespace kyv {
namespace Common {

// The message goes to the sink with the function name as its detail.
void Warn(const char* condition, Int32 line, const char* file, const char* function,
          const char* message);

}  // namespace Common
}  // namespace kyv

#define KYV_WARN(condition_text, message) \
  ::kyv::Common::Warn(condition_text, __LINE__, __FILE__, KYV_FUNCTION, message)

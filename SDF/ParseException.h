#pragma once
#include "Common/Exception.h"

namespace kyv {
namespace SDF {

// A syntax error that the tokenizer refuses to tolerate (a dictionary that
// is not closed by two angle brackets, a key that is not a name). Callers
// that repair files catch it apart from other failures.
class ParseException : public Common::Exception {
public:
  ParseException(const char* condition, Int32 line, const char* file, const char* function,
                 const char* message, Int32 code)
      : Exception(condition, line, file, function, message, code) {}
  ParseException(const ParseException&) = default;
  const char* GetTypeName() const override { return "ParseException"; }
};

}  // namespace SDF
}  // namespace kyv

#pragma once
#include "Common/Exception.h"

namespace kyv {
namespace SDF {

// A security handler refused to open the document.
class AuthorizationException : public Common::Exception {
public:
  AuthorizationException(const char* condition, Int32 line, const char* file,
                         const char* function, const char* message, Int32 code)
      : Exception(condition, line, file, function, message, code) {}
  AuthorizationException(const AuthorizationException&) = default;
  const char* GetTypeName() const override { return "AuthorizationException"; }
};

}  // namespace SDF
}  // namespace kyv

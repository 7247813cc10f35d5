#pragma once
#include <string>
#include <vector>

#include "Common/UString.h"
#include "SDF/StdSecurityHandler.h"

namespace kyv {
namespace SDF {

// The handler made for the filter "Standard". It keeps the password it was
// given, so that an authorization can be retried with it, and carries
// optional callbacks through which an embedding application can take over
// authorization. A callback acts only while it and the user data are set.
class DefaultSecurityHandler : public StdSecurityHandler {
public:
  using ReleaseCallback = void (*)(void* user_data);
  using AuthorizeCallback = bool (*)(void* user_data, int permission);
  using FailureCallback = void (*)(void* user_data);
  using ObtainCallback = bool (*)(void* user_data, int permission);
  using QueryCallback = bool (*)(void* user_data, int value);
  using DictionaryCallback = Obj* (*)(void* user_data, SDFDoc* doc);

  DefaultSecurityHandler(const SecurityHandlerInfo& info, const char* name);
  explicit DefaultSecurityHandler(Algorithm algorithm);
  ~DefaultSecurityHandler() override;

  void NotifyAuthorizationFailed() override;
  bool Authorize(int permission) override;
  bool ObtainAuthorizationData(int permission) override;
  bool QueryHook(int value) override;
  Obj* WriteEncryptDict(SDFDoc* doc) override;

  // The password to supply again on a retry.
  void SetStoredPassword(const UString& text) { m_password_text = text; }
  void SetStoredPasswordBytes(const std::string& bytes) { m_password_bytes = bytes; }
  void SetStoredPasswordVector(const std::vector<UInt8>& bytes) { m_password_vector = bytes; }

  void SetUserData(void* user_data) { m_user_data = user_data; }
  void SetCallbacks(ReleaseCallback release, AuthorizeCallback authorize, FailureCallback failure,
                    ObtainCallback obtain, QueryCallback query, DictionaryCallback dictionary);

private:
  std::string m_password_bytes;
  UString m_password_text;
  std::vector<UInt8> m_password_vector;
  void* m_user_data = nullptr;
  ReleaseCallback m_release = nullptr;
  AuthorizeCallback m_authorize = nullptr;
  FailureCallback m_failure = nullptr;
  ObtainCallback m_obtain = nullptr;
  QueryCallback m_query = nullptr;
  DictionaryCallback m_dictionary = nullptr;
};

}  // namespace SDF
}  // namespace kyv

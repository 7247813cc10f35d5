/*
 * Puts optional application callbacks in front of the standard authorization steps. Each
 * overriding method first looks for both user data and its callback; without them it uses the base
 * class, a stored password, or a fixed answer. The user data pointer is shared by all the
 * callbacks and is handed to the release callback on destruction.
 */
#include "SDF/DefaultSecurityHandler.h"

namespace kyv {
namespace SDF {

DefaultSecurityHandler::DefaultSecurityHandler(const SecurityHandlerInfo& info, const char* name)
    : StdSecurityHandler(info, name) {}

DefaultSecurityHandler::DefaultSecurityHandler(Algorithm algorithm)
    : StdSecurityHandler(algorithm) {}

DefaultSecurityHandler::~DefaultSecurityHandler() {
  if (m_user_data && m_release) m_release(m_user_data);
  m_user_data = nullptr;
}

// Replaces the whole set at once: a null argument removes that callback. The user data is set
// separately, and until it is there none of these run.
void DefaultSecurityHandler::SetCallbacks(ReleaseCallback release, AuthorizeCallback authorize,
                                          FailureCallback failure, ObtainCallback obtain,
                                          QueryCallback query, DictionaryCallback dictionary) {
  m_release = release;
  m_authorize = authorize;
  m_failure = failure;
  m_obtain = obtain;
  m_query = query;
  m_dictionary = dictionary;
}

void DefaultSecurityHandler::NotifyAuthorizationFailed() {
  if (m_user_data && m_failure) m_failure(m_user_data);
}

bool DefaultSecurityHandler::Authorize(int permission) {
  if (m_user_data && m_authorize) return m_authorize(m_user_data, permission);
  return StdSecurityHandler::Authorize(permission);
}

// The callback's answer is final, even when it is false. Otherwise the first stored form that is
// not empty is supplied again, in the order bytes, text, vector. True means only that a password
// was supplied, not that it is correct.
bool DefaultSecurityHandler::ObtainAuthorizationData(int permission) {
  if (m_user_data && m_obtain) return m_obtain(m_user_data, permission);
  if (!m_password_bytes.empty()) {
    SetPasswordBytes(reinterpret_cast<const UInt8*>(m_password_bytes.data()),
                     m_password_bytes.size());
    return true;
  }
  if (m_password_text.Empty()) {
    // An empty stored password counts as none in all three forms, so there is nothing to retry
    // with.
    if (m_password_vector.empty()) return false;
    SetPasswordVector(m_password_vector);
    return true;
  }
  InitPassword(m_password_text);
  return true;
}

bool DefaultSecurityHandler::QueryHook(int value) {
  if (m_user_data && m_query) return m_query(m_user_data, value);
  return false;
}

Obj* DefaultSecurityHandler::WriteEncryptDict(SDFDoc* doc) {
  if (m_user_data && m_dictionary) return m_dictionary(m_user_data, doc);
  return StdSecurityHandler::WriteEncryptDict(doc);
}

}  // namespace SDF
}  // namespace kyv

#pragma once
// Security initialisation of an opened document: whether it is encrypted,
// which handler serves it, whether the password (or none) opens it, and
// installing the authorised handler (for saving) with a clean clone of it
// (for decrypting what is read).
//
// The document keeps the state; these functions take it by reference so
// that DocImpl's entry points forward to them:
//   bool DocImpl::InitSecurityHandler(void* custom_data, bool standard_only)
//     { return DocSecurity::InitSecurityHandler(*this, m_security_initialised, custom_data, standard_only); }
// and likewise for the two InitStdSecurityHandler forms.
#include <memory>
#include <string>

#include "Common/Types.h"

namespace kyv {
class UString;
namespace SDF {

class DocImpl;
class Obj;
class SecurityHandler;
struct SecurityHandlerInfo;

class DocSecurity {
public:
  // The trailer's Encrypt dictionary, its Filter and V, Length (default 40)
  // and R (the caller's value when absent). False when the document counts
  // as unencrypted: no Encrypt, not a dictionary, or no Filter.
  static bool GetDocSecHdlrInfo(DocImpl& doc, Obj*& encrypt_dict, std::string& filter,
                                SecurityHandlerInfo& info);

  // Through the registry, without a password of its own. In standard-only
  // mode (at open time) a refusal is silent. True when the document is
  // unencrypted or opened. "Requested security handler was not found." for
  // an unknown filter reaches the caller.
  static bool InitSecurityHandler(DocImpl& doc, bool& security_initialised, void* custom_data,
                                  bool standard_only);
  // With a password given as text. An unencrypted document gives true and
  // leaves the flag alone.
  static bool InitStdSecurityHandler(DocImpl& doc, bool& security_initialised,
                                     const UString& password);
  // With a password given as bytes, used unchanged; length below 1: the
  // bytes end with a zero byte.
  static bool InitStdSecurityHandler(DocImpl& doc, bool& security_initialised,
                                     const char* password, Int32 length);
  // Initialises and authorises `handler`; installs it when it opens the
  // document. A failure changes nothing, so the caller may try again.
  static bool InitStdSecurityHandlerInternal(DocImpl& doc, bool& security_initialised,
                                             std::unique_ptr<SecurityHandler> handler,
                                             Obj* encrypt_dict);

private:
  static void Install(DocImpl& doc, bool& security_initialised,
                      std::unique_ptr<SecurityHandler> handler);
};

}  // namespace SDF
}  // namespace kyv

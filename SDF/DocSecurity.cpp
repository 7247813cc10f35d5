#include "SDF/DocSecurity.h"

#include <cmath>
#include <cstring>

#include "Common/Exception.h"
#include "Common/UString.h"
#include "SDF/AuthorizationException.h"
#include "SDF/DefaultSecurityHandler.h"
#include "SDF/DocImpl.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"
#include "SDF/SecurityManager.h"
#include "SDF/TovalisCustomSecurityHandler.h"

namespace kyv {
namespace SDF {

namespace {

constexpr const char* kStandard = "Standard";
constexpr const char* kCustomPrefix = "KYV_Custom";

bool IsCustomFilter(const std::string& filter) { return filter.rfind(kCustomPrefix, 0) == 0; }

Int32 ClampedInt(double value) {
  if (!(value > -2147483648.0)) return std::isnan(value) ? 0 : INT32_MIN;
  if (value > 2147483647.0) return INT32_MAX;
  return Int32(value);
}

// V of a custom filter as an unsigned 32-bit number: truncated, saturated,
// NaN and negatives as 0.
UInt32 CustomNumber(double value) {
  if (!(value > 0)) return 0;
  if (value >= 4294967295.0) return 0xFFFFFFFFu;
  return static_cast<UInt32>(value);
}

// A handler that cannot read the encryption dictionary (an entry missing or
// malformed, an algorithm it does not know) meets a damaged or unsupported
// encryption, not a wrong password: it is said so, and no password is asked.
[[noreturn]] void ThrowUnreadableEncryption(const char* detail) {
  KYV_THROW("false", "The document's encryption is not supported or is damaged: %s", detail);
}

// Runs the handler's opening; false when the password does not open the
// document, an exception when the encryption itself cannot be read.
bool OpensDocument(SecurityHandler& handler, SDFDoc* owner, Obj* encrypt_dict, void* custom_data) {
  try {
    handler.Initialize(owner, encrypt_dict, custom_data);
    return handler.GetPermission(SecurityHandler::e_doc_open);
  } catch (const AuthorizationException&) {
    return false;
  } catch (const Common::Exception& e) {
    ThrowUnreadableEncryption(e.GetMessage());
  }
}

}  // namespace

bool DocSecurity::GetDocSecHdlrInfo(DocImpl& doc, Obj*& encrypt_dict, std::string& filter,
                                    SecurityHandlerInfo& info) {
  Obj* trailer = doc.GetTrailer();
  Obj* encrypt = trailer ? trailer->FindObj("Encrypt") : nullptr;
  if (!encrypt) return false;
  try {
    encrypt_dict = encrypt;
    if (!encrypt->IsDict())
      KYV_THROW("out_encrypt_dict->IsDict()", "Encrypt must be a dict.");
    filter = encrypt->Get("Filter")->second->GetName();
    info.version = 0;
    info.key_length_bits = 40;
    if (Obj* v = encrypt->FindObj("V"); v && v->IsNumber()) info.version = ClampedInt(std::trunc(v->GetNumber()));
    if (Obj* len = encrypt->FindObj("Length"); len && len->IsNumber())
      info.key_length_bits = ClampedInt(std::trunc(len->GetNumber()));
    if (Obj* r = encrypt->FindObj("R"); r && r->IsNumber())
      info.revision = ClampedInt(std::nearbyint(r->GetNumber()));
    return true;
  } catch (...) {
    return false;
  }
}

void DocSecurity::Install(DocImpl& doc, bool& security_initialised,
                          std::unique_ptr<SecurityHandler> handler) {
  std::unique_ptr<SecurityHandler> input = handler->Clone();
  KYV_ASSERT(input != nullptr, "The security handler cannot be copied");
  doc.SetSecurityHandler(std::move(handler));
  input->SetDirty(false);
  doc.SetInputSecurityHandler(std::move(input));
  security_initialised = true;
}

bool DocSecurity::InitSecurityHandler(DocImpl& doc, bool& security_initialised, void* custom_data,
                                      bool standard_only) {
  SecurityHandlerInfo info;
  Obj* encrypt_dict = nullptr;
  std::string filter;
  if (!GetDocSecHdlrInfo(doc, encrypt_dict, filter, info)) {
    security_initialised = true;
    return true;
  }
  if (filter == kStandard && (info.version < 0 || info.version > 5)) {
    ThrowUnreadableEncryption(Common::FormatMessage("no algorithm V %d", info.version).c_str());
  }
  std::unique_ptr<SecurityHandler> handler;
  try {
    handler = SecurityManager::Instance().GetSecurityHandler(filter, info, custom_data, standard_only);
  } catch (const Common::Exception& e) {
    ThrowUnreadableEncryption(e.GetMessage());
  }
  if (!handler) return false;
  if (standard_only && filter != kStandard && !IsCustomFilter(filter)) return false;
  if (!OpensDocument(*handler, doc.GetOwner(), encrypt_dict, custom_data)) return false;
  Install(doc, security_initialised, std::move(handler));
  return true;
}

bool DocSecurity::InitStdSecurityHandler(DocImpl& doc, bool& security_initialised,
                                         const UString& password) {
  SecurityHandlerInfo info;
  Obj* encrypt_dict = nullptr;
  std::string filter;
  if (!GetDocSecHdlrInfo(doc, encrypt_dict, filter, info)) return true;
  if (filter == kStandard) {
    auto handler = std::make_unique<DefaultSecurityHandler>(info, kStandard);
    handler->SetStoredPassword(password);
    handler->InitPassword(password);
    return InitStdSecurityHandlerInternal(doc, security_initialised, std::move(handler),
                                          encrypt_dict);
  }
  if (IsCustomFilter(filter)) {
    // The registry entry only says that the scheme is enabled; the handler
    // it makes is not the one used.
    // The scheme is AES-256 whatever number V holds, so the probe is asked
    // for V 5: a custom number of 1 to 4 would otherwise fail its key checks.
    SecurityHandlerInfo probe_info = info;
    probe_info.version = 5;
    probe_info.key_length_bits = 256;
    if (!SecurityManager::Instance().GetSecurityHandler(filter, probe_info, nullptr, false))
      return false;
    Obj* number = encrypt_dict->FindObj("V");
    if (!Obj::IsNumber(number))
      KYV_THROW("Obj::IsNumber(obj)", "Invalid Tovalis Custom security handler.");
    auto handler = std::make_unique<TovalisCustomSecurityHandler>(
        CustomNumber(number->GetNumber()), password);
    handler->InitPassword(password);
    return InitStdSecurityHandlerInternal(doc, security_initialised, std::move(handler),
                                          encrypt_dict);
  }
  KYV_THROW("filter == \"Standard\"",
            "Not a standard security handler. The custom filter needs to be registered.");
}

bool DocSecurity::InitStdSecurityHandler(DocImpl& doc, bool& security_initialised,
                                         const char* password, Int32 length) {
  SecurityHandlerInfo info;
  Obj* encrypt_dict = nullptr;
  std::string filter;
  if (!GetDocSecHdlrInfo(doc, encrypt_dict, filter, info)) {
    security_initialised = true;
    return true;
  }
  if (filter != kStandard)
    KYV_THROW("filter == \"Standard\"",
              "Not a standard security handler. The custom filter needs to be registered.");
  const size_t size = !password ? 0 : length < 1 ? std::strlen(password) : size_t(length);
  auto handler = std::make_unique<DefaultSecurityHandler>(info, kStandard);
  const std::string bytes(password ? password : "", size);
  handler->SetStoredPasswordBytes(bytes);
  handler->SetPasswordBytes(reinterpret_cast<const UInt8*>(bytes.data()), bytes.size());
  return InitStdSecurityHandlerInternal(doc, security_initialised, std::move(handler),
                                        encrypt_dict);
}

bool DocSecurity::InitStdSecurityHandlerInternal(DocImpl& doc, bool& security_initialised,
                                                 std::unique_ptr<SecurityHandler> handler,
                                                 Obj* encrypt_dict) {
  if (!OpensDocument(*handler, doc.GetOwner(), encrypt_dict, nullptr)) return false;
  Install(doc, security_initialised, std::move(handler));
  return true;
}

}  // namespace SDF
}  // namespace kyv

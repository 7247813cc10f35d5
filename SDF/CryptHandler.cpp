/*
 * Gives the handlers of crypt filters their shared behaviour: authorization questions go to a
 * parent handler, passwords are checked against the parent's data, and strings pass through AES in
 * CBC mode. Initialize sets the parent, which is not owned and may be null, so the forwarding
 * methods also have an answer without one. The password check records owner access in the parent
 * rather than in the handler itself. The string methods are static and use no handler state.
 */
#include "SDF/CryptHandler.h"

#include <cstring>

#include "Common/Crypto/AES.h"
#include "Common/Exception.h"
#include "Common/SecureRandom.h"
#include "Filters/Filter.h"
#include "SDF/StdSecurityAlgorithms.h"
#include "SDF/StdSecurityHandler.h"

namespace kyv {
namespace SDF {

namespace {

// The length must be checked here because it alone selects the key schedule; any value but 16 or
// 32 throws before the callers have changed their bytes.
void SetKey(const UInt8* key, size_t key_len, bool encrypt, Crypto::AESContext& ctx) {
  if (key_len == 16) {
    if (encrypt)
      Crypto::AESSetEncryptKey128(key, ctx);
    else
      Crypto::AESSetDecryptKey128(key, ctx);
  } else if (key_len == 32) {
    if (encrypt)
      Crypto::AESSetEncryptKey256(key, ctx);
    else
      Crypto::AESSetDecryptKey256(key, ctx);
  } else {
    KYV_THROW("key_len == 16 || key_len == 32", "Invalid AES key length: %u bytes",
              unsigned(key_len));
  }
}

}  // namespace

CryptHandler::CryptHandler(Int32 version, Int32 key_len) {
  m_name = "Standard";
  m_version = version;
  m_key_len = key_len;
  m_owner_access = true;
}

CryptHandler::~CryptHandler() = default;

void CryptHandler::NotifyAuthorizationFailed() {
  if (m_parent) m_parent->NotifyAuthorizationFailed();
}

bool CryptHandler::ObtainAuthorizationData(int permission) {
  return m_parent && m_parent->ObtainAuthorizationData(permission);
}

bool CryptHandler::QueryHook(int value) { return m_parent && m_parent->QueryHook(value); }

Obj* CryptHandler::WriteEncryptDict(SDFDoc* doc) {
  return m_parent ? m_parent->WriteEncryptDict(doc) : nullptr;
}

// The handler's own Authorize decides only when there is no parent.
bool CryptHandler::GetPermission(int permission) {
  return m_parent ? m_parent->GetPermission(permission) : Authorize(permission);
}

// The cast is unchecked, so context must have been a StdSecurityHandler pointer when it became
// void*; null leaves the handler without a parent.
void CryptHandler::Initialize(SDFDoc*, Obj*, void* context) {
  m_parent = static_cast<StdSecurityHandler*>(context);
}

// The copy shares this handler's parent; use CloneFor to attach it to another one.
std::unique_ptr<SecurityHandler> CryptHandler::Clone() const { return CloneFor(m_parent); }

bool CryptHandler::CheckParentPasswords(Int32 revision, UInt8* key, size_t key_capacity) {
  if (!m_parent) return false;
  StdSecurityHandler& p = *m_parent;
  const bool rev56 = revision == 5 || revision == 6;
  // The spans view the parent's buffers without copying. O and U are read as 48 bytes for
  // revisions 5 and 6 and as 32 bytes otherwise.
  const StdSecurity::ByteSpan O(p.m_O, rev56 ? 48 : 32), U(p.m_U, rev56 ? 48 : 32);
  const StdSecurity::ByteSpan OE(p.m_OE, 32), UE(p.m_UE, 32);
  const StdSecurity::MutableByteSpan key_out(key, key_capacity);
  std::vector<UInt8> user_password;
  if (StdSecurity::CheckOwnerPassword(p.m_owner_password, p.m_file_id, O, U, OE, UE,
                                      p.m_permissions, revision, m_key_len, user_password,
                                      p.m_owner_pw_distinct, key_out, p.m_encrypt_metadata)) {
    p.m_owner_access = true;
    return true;
  }
  // Cleared before the user check, so owner access left from an earlier attempt does not survive,
  // whether or not the user password then matches.
  p.m_owner_access = false;
  // The same password was just refused as the owner's: its owner hash, which
  // the user check would repeat, is costly from revision 6 on.
  if (rev56 && p.m_user_password == p.m_owner_password)
    return StdSecurity::CheckUserEntryRev56(p.m_user_password, U, UE, key_out, revision == 6);
  return StdSecurity::CheckUserPassword(p.m_user_password, p.m_file_id, O, U, OE, UE,
                                        p.m_permissions, revision, m_key_len, key_out,
                                        p.m_encrypt_metadata);
}

void CryptHandler::EncryptAESString(std::vector<UInt8>& bytes, const UInt8* key,
                                    size_t key_len) {
  Crypto::AESContext ctx;
  SetKey(key, key_len, true, ctx);
  // Padding is added even to whole blocks. 20 bytes get 12 of padding and give 16 + 20 + 12 = 48;
  // an empty string gets 16 and gives 32.
  const size_t pad = Crypto::AESPaddingToAdd(bytes.size());
  std::vector<UInt8> out(16 + bytes.size() + pad);
  Common::SecureRandomBytes(out.data(), 16);
  // The cipher works on a separate copy of the IV, so the one stored at the front of the output
  // stays as generated.
  UInt8 iv[16];
  std::memcpy(iv, out.data(), 16);
  if (!bytes.empty()) std::memcpy(out.data() + 16, bytes.data(), bytes.size());
  std::memset(out.data() + 16 + bytes.size(), int(pad), pad);
  const int failed = Crypto::AESEncryptCBC(out.data() + 16, out.data() + 16, out.size() - 16, iv, ctx);
  // The key schedule is cleared before the result is tested, so a failed call passes through here
  // too.
  std::memset(&ctx, 0, sizeof ctx);
  KYV_ASSERT(failed == 0, "AES string encryption failed");
  bytes.swap(out);
}

void CryptHandler::DecryptAESString(std::vector<UInt8>& bytes, const UInt8* key, size_t key_len) {
  // 16 bytes (an IV alone) or 40 (a partial block) are left as they are; 32 is the shortest input
  // decrypted.
  if (bytes.size() < 32 || bytes.size() % 16 != 0) return;
  Crypto::AESContext ctx;
  SetKey(key, key_len, false, ctx);
  UInt8 iv[16];
  std::memcpy(iv, bytes.data(), 16);
  const int failed = Crypto::AESDecryptCBC(bytes.data() + 16, bytes.data() + 16, bytes.size() - 16, iv, ctx);
  std::memset(&ctx, 0, sizeof ctx);
  KYV_ASSERT(failed == 0, "AES string decryption failed");
  const size_t plain_len = bytes.size() - 16;
  // Must be read before the IV is erased, while the text still starts at 16. For 48 bytes in,
  // plain_len is 32, and a pad of 5 leaves 27.
  const size_t pad = Crypto::AESPaddingToStrip(bytes.data() + 16, plain_len);
  bytes.erase(bytes.begin(), bytes.begin() + 16);
  bytes.resize(plain_len - pad);
}

}  // namespace SDF
}  // namespace kyv

#pragma once
#include <memory>
#include <vector>

#include "Common/Types.h"
#include "SDF/SecurityHandler.h"

namespace kyv {
namespace SDF {

class StdSecurityHandler;

// Common base of the crypt handlers: the handlers of one crypt filter of a
// standard security handler (their parent). Authorization questions other
// than their own key check go to the parent.
class CryptHandler : public SecurityHandler {
public:
  ~CryptHandler() override;

  void NotifyAuthorizationFailed() override;
  bool ObtainAuthorizationData(int permission) override;
  bool QueryHook(int value) override;
  Obj* WriteEncryptDict(SDFDoc* doc) override;
  bool GetPermission(int permission) override;
  // The parent becomes `context`.
  void Initialize(SDFDoc* doc, Obj* encrypt_dict, void* context) override;

  // A copy of the same class (with its key), owned by `parent`.
  virtual std::unique_ptr<CryptHandler> CloneFor(StdSecurityHandler* parent) const = 0;
  std::unique_ptr<SecurityHandler> Clone() const override;

  StdSecurityHandler* GetParent() const noexcept { return m_parent; }

  // AES strings: a fresh IV, PKCS#7 padding, CBC. Key: 16 or 32 bytes.
  static void EncryptAESString(std::vector<UInt8>& bytes, const UInt8* key, size_t key_len);
  // Decrypts in place when the bytes can be AES ciphertext (an IV and at
  // least one block, whole blocks), else leaves them. The IV always goes; a
  // bad padding byte counts as no padding, so no text is lost.
  static void DecryptAESString(std::vector<UInt8>& bytes, const UInt8* key, size_t key_len);

protected:
  CryptHandler(Int32 version, Int32 key_len);
  CryptHandler(const CryptHandler& other) = default;

  // The parent's password check for a crypt filter: owner first, then user.
  // Fills `key` (m_key_len bytes; 32 for revisions 5 and 6) and sets the
  // parent's owner access.
  bool CheckParentPasswords(Int32 revision, UInt8* key, size_t key_capacity);

  StdSecurityHandler* m_parent = nullptr;
};

}  // namespace SDF
}  // namespace kyv

#pragma once
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Common/Types.h"
#include "SDF/SecurityHandler.h"

namespace kyv {
class UString;
namespace SDF {

class CryptHandler;
struct SecurityHandlerInfo;

// The password-based security handler (filter "Standard"), revisions 2 to 6:
// RC4 with 40- to 128-bit keys, AES-128 crypt filters and AES-256. It reads
// the Encrypt dictionary, checks its passwords and recovers the file key,
// answers permission questions, decrypts and encrypts per object, and writes
// a new Encrypt dictionary when its settings changed.
class StdSecurityHandler : public SecurityHandler {
public:
  // The algorithms offered for new encryption.
  enum Algorithm {
    e_RC4_40 = 1,   // V 1, R 2
    e_RC4_128 = 2,  // V 2, R 3
    e_AES = 3,      // V 4, R 4
    e_AES_256 = 4,  // V 5, R 6
  };

  // For reading: R, V and Length (bits) as the Encrypt dictionary gives
  // them. Throws for a key length the version cannot have.
  StdSecurityHandler(const SecurityHandlerInfo& info, const char* name);
  // For new encryption; the name is "Standard".
  explicit StdSecurityHandler(Algorithm algorithm);
  ~StdSecurityHandler() override;

  bool Authorize(int permission) override;
  bool ObtainAuthorizationData(int permission) override;
  bool QueryHook(int value) override;
  Obj* WriteEncryptDict(SDFDoc* doc) override;
  void Initialize(SDFDoc* doc, Obj* encrypt_dict, void* context) override;

  std::unique_ptr<Filters::Filter> CreateEncryptFilter(std::unique_ptr<Filters::Filter> input,
                                                       Int32 obj_num, UInt16 gen_num) override;
  std::unique_ptr<Filters::Filter> CreateDecryptFilter(std::unique_ptr<Filters::Filter> input,
                                                       Int32 obj_num, UInt16 gen_num) override;
  // Through the crypt filter of CF with that name (V 4 and 5); Identity
  // passes the data unchanged; null when CF has no such filter.
  std::unique_ptr<Filters::Filter> CreateNamedDecryptFilter(const char* name,
                                                            std::unique_ptr<Filters::Filter> input,
                                                            Int32 obj_num, UInt16 gen_num) override;
  void EncryptString(std::vector<UInt8>& bytes, Int32 obj_num, UInt16 gen_num) override;
  void DecryptString(std::vector<UInt8>& bytes, Int32 obj_num, UInt16 gen_num) override;

  // A deep copy, always a plain StdSecurityHandler; dirty.
  std::unique_ptr<SecurityHandler> Clone() const override;
  bool EncryptsMetadata() const override { return m_encrypt_metadata; }

  // A scheme with a crypt handler of its own for every crypt filter.
  virtual bool HasOwnCryptHandler() const { return false; }
  virtual std::unique_ptr<CryptHandler> CreateOwnCryptHandler(const UInt8* key);

  // Converts the text for this revision into both password fields; throws
  // when the revision cannot take it.
  void InitPassword(const UString& password);
  // Both password fields become a copy of the bytes, unchanged.
  void SetPasswordBytes(const UInt8* bytes, size_t length);
  void SetPasswordVector(const std::vector<UInt8>& password);
  // The passwords written by WriteEncryptDict.
  void SetUserPassword(const std::vector<UInt8>& password) { m_user_password = password; }
  void SetOwnerPassword(const std::vector<UInt8>& password) { m_owner_password = password; }

  Int32 GetRevision() const noexcept { return m_rev_num; }
  Int32 GetPermissions() const noexcept { return m_permissions; }
  void SetPermissions(Int32 p) noexcept { m_permissions = p; }
  void SetEncryptMetadata(bool encrypt) noexcept { m_encrypt_metadata = encrypt; }
  // False once the password that passed as owner password is also the user
  // password.
  bool IsOwnerPasswordDistinct() const noexcept { return m_owner_pw_distinct; }
  const std::vector<UInt8>& GetFileId() const noexcept { return m_file_id; }
  // The file key; valid after an authorization or a write.
  const UInt8* GetFileKey() const noexcept { return m_file_key; }

protected:
  StdSecurityHandler(const StdSecurityHandler& other);

private:
  friend class CryptHandler;

  // The crypt handler chosen for a crypt filter dictionary.
  std::unique_ptr<CryptHandler> MakeCryptHandler(Obj* filter_dict);
  bool AuthorizeOpen();

  Obj* m_encrypt_dict = nullptr;
  // The dictionary's object number (0 for a direct one): a save looks the
  // dictionary up again, since the object read at open may have been
  // reloaded or replaced since.
  UInt32 m_encrypt_obj_num = 0;
  Int32 m_rev_num = 0;
  Int32 m_permissions = -4;
  UInt8 m_U[48] = {};
  UInt8 m_O[48] = {};
  UInt8 m_OE[32] = {};
  UInt8 m_UE[32] = {};
  UInt8 m_perms[16] = {};
  std::vector<UInt8> m_file_id;
  // Point into m_crypt_handlers or at m_identity_handler; null: Identity.
  CryptHandler* m_string_handler = nullptr;
  CryptHandler* m_stream_handler = nullptr;
  std::map<std::string, std::unique_ptr<CryptHandler>> m_crypt_handlers;
  std::unique_ptr<CryptHandler> m_identity_handler;
  bool m_owner_pw_distinct = true;
  bool m_encrypt_metadata = true;
  std::vector<UInt8> m_user_password;
  std::vector<UInt8> m_owner_password;
  UInt8 m_file_key[32] = {};
};

}  // namespace SDF
}  // namespace kyv

#pragma once
// The library's own encryption scheme. Keys and passwords work as in the
// standard handler's revision 6 (AES-256), but the Encrypt dictionary names
// the filter "KYV_Custom" followed by a number, V holds that number, and
// every string and stream passes three layers: RC4 keyed with the file key,
// a word-XOR mask that depends on the number and the object, and AES-256.
#include <memory>
#include <string>
#include <vector>

#include "Common/Types.h"
#include "Common/UString.h"
#include "SDF/AESV3CryptHandler.h"
#include "SDF/StdSecurityHandler.h"

namespace kyv {
namespace SDF {

// "KYV_Custom" followed by the number in decimal.
std::string MakeCustomFilterName(UInt32 number);

class TovalisCustomSecurityHandler : public StdSecurityHandler {
public:
  // An AES-256 (V 5, R 6) handler named MakeCustomFilterName(custom_number),
  // holding `password` to authorise with again when asked.
  TovalisCustomSecurityHandler(UInt32 custom_number, const UString& password);
  ~TovalisCustomSecurityHandler() override;

  // False without a password; otherwise converts the stored one.
  bool ObtainAuthorizationData(int permission) override;
  // The standard dictionary, then V becomes the custom number and Filter
  // the handler's name.
  Obj* WriteEncryptDict(SDFDoc* doc) override;
  // Again a custom handler, with the same number and password.
  std::unique_ptr<SecurityHandler> Clone() const override;
  bool HasOwnCryptHandler() const override { return true; }
  std::unique_ptr<CryptHandler> CreateOwnCryptHandler(const UInt8* key) override;

  UInt32 GetCustomNumber() const noexcept { return m_custom_number; }

private:
  TovalisCustomSecurityHandler(const TovalisCustomSecurityHandler& other);

  UInt32 m_custom_number;
  UString m_password;
};

// The crypt handler of every crypt filter of the custom scheme.
class TovalisCustomCryptHandler : public AESV3CryptHandler {
public:
  // With the 32-byte file key, or a zero key that Authorize fills.
  TovalisCustomCryptHandler(const UInt8* key, Int32 revision, UInt32 custom_number);

  std::unique_ptr<Filters::Filter> CreateEncryptFilter(std::unique_ptr<Filters::Filter> input,
                                                       Int32 obj_num, UInt16 gen_num) override;
  std::unique_ptr<Filters::Filter> CreateDecryptFilter(std::unique_ptr<Filters::Filter> input,
                                                       Int32 obj_num, UInt16 gen_num) override;
  // 16 bytes of IV then the padded ciphertext.
  void EncryptString(std::vector<UInt8>& bytes, Int32 obj_num, UInt16 gen_num) override;
  // Bytes that cannot be such ciphertext (under 32, or not whole blocks)
  // stay as they are.
  void DecryptString(std::vector<UInt8>& bytes, Int32 obj_num, UInt16 gen_num) override;
  std::unique_ptr<CryptHandler> CloneFor(StdSecurityHandler* parent) const override;

  UInt32 GetCustomNumber() const noexcept { return m_custom_number; }

private:
  // The word-XOR layer's parameter for an object.
  UInt32 MaskFor(Int32 obj_num) const noexcept {
    return m_custom_number ^ static_cast<UInt32>(obj_num);
  }

  UInt32 m_custom_number;
};

}  // namespace SDF
}  // namespace kyv

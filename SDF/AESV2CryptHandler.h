#pragma once
#include "SDF/CryptHandler.h"

namespace kyv {
namespace SDF {

// The crypt filter method "AESV2": AES-128 in CBC mode with a key per object
// derived from the 16-byte file key.
class AESV2CryptHandler : public CryptHandler {
public:
  AESV2CryptHandler() : CryptHandler(4, 16) {}
  // For writing: the file key's first 16 bytes.
  explicit AESV2CryptHandler(const UInt8 key[16]);

  bool Authorize(int permission) override;
  std::unique_ptr<Filters::Filter> CreateEncryptFilter(std::unique_ptr<Filters::Filter> input,
                                                       Int32 obj_num, UInt16 gen_num) override;
  std::unique_ptr<Filters::Filter> CreateDecryptFilter(std::unique_ptr<Filters::Filter> input,
                                                       Int32 obj_num, UInt16 gen_num) override;
  void EncryptString(std::vector<UInt8>& bytes, Int32 obj_num, UInt16 gen_num) override;
  void DecryptString(std::vector<UInt8>& bytes, Int32 obj_num, UInt16 gen_num) override;
  std::unique_ptr<CryptHandler> CloneFor(StdSecurityHandler* parent) const override;

private:
  void ObjectKey(Int32 obj_num, UInt16 gen_num, UInt8 out[16]) const;

  // The key length is always 16 bytes: AES-128 takes no other, whatever
  // the Encrypt dictionary's Length says.
  UInt8 m_key[16] = {};
};

}  // namespace SDF
}  // namespace kyv

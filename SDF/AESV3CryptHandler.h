#pragma once
#include "SDF/CryptHandler.h"

namespace kyv {
namespace SDF {

// The crypt filter method "AESV3": AES-256 in CBC mode with the 32-byte file
// key itself for every object.
class AESV3CryptHandler : public CryptHandler {
public:
  explicit AESV3CryptHandler(Int32 revision);
  AESV3CryptHandler(const UInt8 key[32], Int32 revision);

  bool Authorize(int permission) override;
  std::unique_ptr<Filters::Filter> CreateEncryptFilter(std::unique_ptr<Filters::Filter> input,
                                                       Int32 obj_num, UInt16 gen_num) override;
  std::unique_ptr<Filters::Filter> CreateDecryptFilter(std::unique_ptr<Filters::Filter> input,
                                                       Int32 obj_num, UInt16 gen_num) override;
  void EncryptString(std::vector<UInt8>& bytes, Int32 obj_num, UInt16 gen_num) override;
  void DecryptString(std::vector<UInt8>& bytes, Int32 obj_num, UInt16 gen_num) override;
  std::unique_ptr<CryptHandler> CloneFor(StdSecurityHandler* parent) const override;

  Int32 GetRevision() const noexcept { return m_rev_num; }

protected:
  // Always 32 bytes: the Encrypt dictionary's Length is not taken.
  UInt8 m_key[32] = {};
  Int32 m_rev_num;
};

}  // namespace SDF
}  // namespace kyv

#pragma once
#include "SDF/CryptHandler.h"

namespace kyv {
namespace SDF {

// The crypt filter method "V2": RC4 with a key per object derived from the
// file key.
class V2CryptHandler : public CryptHandler {
public:
  V2CryptHandler() : CryptHandler(2, 16) {}

  // Also takes the Encrypt dictionary's Length, which must give 5 to 16
  // bytes.
  void Initialize(SDFDoc* doc, Obj* encrypt_dict, void* context) override;
  bool Authorize(int permission) override;
  std::unique_ptr<Filters::Filter> CreateEncryptFilter(std::unique_ptr<Filters::Filter> input,
                                                       Int32 obj_num, UInt16 gen_num) override;
  std::unique_ptr<Filters::Filter> CreateDecryptFilter(std::unique_ptr<Filters::Filter> input,
                                                       Int32 obj_num, UInt16 gen_num) override;
  void EncryptString(std::vector<UInt8>& bytes, Int32 obj_num, UInt16 gen_num) override;
  void DecryptString(std::vector<UInt8>& bytes, Int32 obj_num, UInt16 gen_num) override;
  std::unique_ptr<CryptHandler> CloneFor(StdSecurityHandler* parent) const override;

private:
  UInt8 m_key[16] = {};
};

}  // namespace SDF
}  // namespace kyv

#include "SDF/V2CryptHandler.h"

#include <cmath>

#include "Common/Crypto/RC4.h"
#include "Common/Exception.h"
#include "Filters/CryptoFilter.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"
#include "SDF/StdSecurityAlgorithms.h"
#include "SDF/StdSecurityHandler.h"

namespace kyv {
namespace SDF {

void V2CryptHandler::Initialize(SDFDoc* doc, Obj* encrypt_dict, void* context) {
  CryptHandler::Initialize(doc, encrypt_dict, context);
  Obj* length = encrypt_dict ? encrypt_dict->FindObj("Length") : nullptr;
  if (length && length->IsNumber()) {
    const double bits = std::trunc(length->GetNumber());
    if (!(bits >= 40 && bits <= 128))
      KYV_THROW("bits >= 40 && bits <= 128", "Invalid key length for V2 crypt filter: %g bits",
                bits);
    m_key_len = (Int32(bits) + 7) / 8;
  }
}

bool V2CryptHandler::Authorize(int permission) {
  if (permission != e_doc_open) return m_parent && m_parent->Authorize(permission);
  return CheckParentPasswords(4, m_key, sizeof m_key);
}

std::unique_ptr<Filters::Filter> V2CryptHandler::CreateEncryptFilter(
    std::unique_ptr<Filters::Filter> input, Int32 obj_num, UInt16 gen_num) {
  UInt8 key[16];
  const size_t n = StdSecurity::ComputeObjectKey(StdSecurity::ByteSpan(m_key, size_t(m_key_len)),
                                                 obj_num, gen_num, false, key);
  return std::make_unique<Filters::CryptoFilter>(std::move(input), key, Int32(n));
}

std::unique_ptr<Filters::Filter> V2CryptHandler::CreateDecryptFilter(
    std::unique_ptr<Filters::Filter> input, Int32 obj_num, UInt16 gen_num) {
  return CreateEncryptFilter(std::move(input), obj_num, gen_num);
}

void V2CryptHandler::EncryptString(std::vector<UInt8>& bytes, Int32 obj_num, UInt16 gen_num) {
  UInt8 key[16];
  const size_t n = StdSecurity::ComputeObjectKey(StdSecurity::ByteSpan(m_key, size_t(m_key_len)),
                                                 obj_num, gen_num, false, key);
  Crypto::RC4 rc4(key, n);
  rc4.Process(bytes.data(), bytes.data(), bytes.size());
}

void V2CryptHandler::DecryptString(std::vector<UInt8>& bytes, Int32 obj_num, UInt16 gen_num) {
  EncryptString(bytes, obj_num, gen_num);
}

std::unique_ptr<CryptHandler> V2CryptHandler::CloneFor(StdSecurityHandler* parent) const {
  std::unique_ptr<V2CryptHandler> copy(new V2CryptHandler(*this));
  copy->m_parent = parent;
  return copy;
}

}  // namespace SDF
}  // namespace kyv

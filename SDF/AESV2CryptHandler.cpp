#include "SDF/AESV2CryptHandler.h"

#include <cstring>

#include "Filters/AESDecryptFilter.h"
#include "Filters/AESEncryptFilter.h"
#include "SDF/StdSecurityAlgorithms.h"
#include "SDF/StdSecurityHandler.h"

namespace kyv {
namespace SDF {

AESV2CryptHandler::AESV2CryptHandler(const UInt8 key[16]) : CryptHandler(4, 16) {
  std::memcpy(m_key, key, 16);
}

bool AESV2CryptHandler::Authorize(int permission) {
  if (permission != e_doc_open) return m_parent && m_parent->Authorize(permission);
  return CheckParentPasswords(4, m_key, sizeof m_key);
}

void AESV2CryptHandler::ObjectKey(Int32 obj_num, UInt16 gen_num, UInt8 out[16]) const {
  StdSecurity::ComputeObjectKey(StdSecurity::ByteSpan(m_key, 16), obj_num, gen_num, true,
                                std::span<UInt8, 16>(out, 16));
}

std::unique_ptr<Filters::Filter> AESV2CryptHandler::CreateEncryptFilter(
    std::unique_ptr<Filters::Filter> input, Int32 obj_num, UInt16 gen_num) {
  UInt8 key[16];
  ObjectKey(obj_num, gen_num, key);
  return std::make_unique<Filters::AESEncryptFilter>(std::move(input), key, 16);
}

std::unique_ptr<Filters::Filter> AESV2CryptHandler::CreateDecryptFilter(
    std::unique_ptr<Filters::Filter> input, Int32 obj_num, UInt16 gen_num) {
  UInt8 key[16];
  ObjectKey(obj_num, gen_num, key);
  return std::make_unique<Filters::AESDecryptFilter>(std::move(input), key, 16);
}

void AESV2CryptHandler::EncryptString(std::vector<UInt8>& bytes, Int32 obj_num, UInt16 gen_num) {
  UInt8 key[16];
  ObjectKey(obj_num, gen_num, key);
  EncryptAESString(bytes, key, 16);
}

void AESV2CryptHandler::DecryptString(std::vector<UInt8>& bytes, Int32 obj_num, UInt16 gen_num) {
  UInt8 key[16];
  ObjectKey(obj_num, gen_num, key);
  DecryptAESString(bytes, key, 16);
}

std::unique_ptr<CryptHandler> AESV2CryptHandler::CloneFor(StdSecurityHandler* parent) const {
  std::unique_ptr<AESV2CryptHandler> copy(new AESV2CryptHandler(*this));
  copy->m_parent = parent;
  return copy;
}

}  // namespace SDF
}  // namespace kyv

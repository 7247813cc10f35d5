#include "SDF/AESV3CryptHandler.h"

#include <cstring>

#include "Filters/AESDecryptFilter.h"
#include "Filters/AESEncryptFilter.h"
#include "SDF/StdSecurityHandler.h"

namespace kyv {
namespace SDF {

AESV3CryptHandler::AESV3CryptHandler(Int32 revision) : CryptHandler(5, 32), m_rev_num(revision) {}

AESV3CryptHandler::AESV3CryptHandler(const UInt8 key[32], Int32 revision)
    : CryptHandler(5, 32), m_rev_num(revision) {
  std::memcpy(m_key, key, 32);
}

bool AESV3CryptHandler::Authorize(int permission) {
  if (permission != e_doc_open) return m_parent && m_parent->Authorize(permission);
  return CheckParentPasswords(m_rev_num, m_key, sizeof m_key);
}

std::unique_ptr<Filters::Filter> AESV3CryptHandler::CreateEncryptFilter(
    std::unique_ptr<Filters::Filter> input, Int32, UInt16) {
  return std::make_unique<Filters::AESEncryptFilter>(std::move(input), m_key, 32);
}

std::unique_ptr<Filters::Filter> AESV3CryptHandler::CreateDecryptFilter(
    std::unique_ptr<Filters::Filter> input, Int32, UInt16) {
  return std::make_unique<Filters::AESDecryptFilter>(std::move(input), m_key, 32);
}

void AESV3CryptHandler::EncryptString(std::vector<UInt8>& bytes, Int32, UInt16) {
  EncryptAESString(bytes, m_key, 32);
}

void AESV3CryptHandler::DecryptString(std::vector<UInt8>& bytes, Int32, UInt16) {
  DecryptAESString(bytes, m_key, 32);
}

std::unique_ptr<CryptHandler> AESV3CryptHandler::CloneFor(StdSecurityHandler* parent) const {
  std::unique_ptr<AESV3CryptHandler> copy(new AESV3CryptHandler(*this));
  copy->m_parent = parent;
  return copy;
}

}  // namespace SDF
}  // namespace kyv

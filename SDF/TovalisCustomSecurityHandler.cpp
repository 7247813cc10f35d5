#include "SDF/TovalisCustomSecurityHandler.h"

#include <cstring>

#include "Filters/AESDecryptFilter.h"
#include "Filters/AESEncryptFilter.h"
#include "Filters/CryptoFilter.h"
#include "Filters/ExtBufInputFilter.h"
#include "Filters/FilterReader.h"
#include "Filters/TovalisCustomDecryptFilter.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"

namespace kyv {
namespace SDF {

namespace {

constexpr UInt32 kXorBufferSize = 4096;

std::vector<UInt8> ReadThrough(std::unique_ptr<Filters::Filter> chain) {
  Filters::FilterReader reader(*chain);
  std::vector<UInt8> out;
  UChar chunk[1024];
  while (UInt32 got = reader.Read(chunk, sizeof chunk)) out.insert(out.end(), chunk, chunk + got);
  return out;
}

}  // namespace

std::string MakeCustomFilterName(UInt32 number) { return "KYV_Custom" + std::to_string(number); }

// ---- TovalisCustomSecurityHandler ----

TovalisCustomSecurityHandler::TovalisCustomSecurityHandler(UInt32 custom_number,
                                                           const UString& password)
    : StdSecurityHandler(e_AES_256), m_custom_number(custom_number), m_password(password) {
  m_name = MakeCustomFilterName(custom_number);
}

TovalisCustomSecurityHandler::TovalisCustomSecurityHandler(const TovalisCustomSecurityHandler& other)
    : StdSecurityHandler(other),
      m_custom_number(other.m_custom_number),
      m_password(other.m_password) {}

TovalisCustomSecurityHandler::~TovalisCustomSecurityHandler() = default;

bool TovalisCustomSecurityHandler::ObtainAuthorizationData(int) {
  if (m_password.Empty()) return false;
  InitPassword(m_password);
  return true;
}

Obj* TovalisCustomSecurityHandler::WriteEncryptDict(SDFDoc* doc) {
  const bool writes = IsDirty() && doc;
  Obj* dict = StdSecurityHandler::WriteEncryptDict(doc);
  if (writes && dict) {
    dict->PutNumber("V", m_custom_number);
    dict->PutName("Filter", m_name.c_str());
  }
  return dict;
}

std::unique_ptr<SecurityHandler> TovalisCustomSecurityHandler::Clone() const {
  return std::unique_ptr<SecurityHandler>(new TovalisCustomSecurityHandler(*this));
}

std::unique_ptr<CryptHandler> TovalisCustomSecurityHandler::CreateOwnCryptHandler(
    const UInt8* key) {
  return std::make_unique<TovalisCustomCryptHandler>(key, 6, m_custom_number);
}

// ---- TovalisCustomCryptHandler ----

TovalisCustomCryptHandler::TovalisCustomCryptHandler(const UInt8* key, Int32 revision,
                                                     UInt32 custom_number)
    : AESV3CryptHandler(revision), m_custom_number(custom_number) {
  if (key) std::memcpy(m_key, key, sizeof m_key);
}

std::unique_ptr<Filters::Filter> TovalisCustomCryptHandler::CreateEncryptFilter(
    std::unique_ptr<Filters::Filter> input, Int32 obj_num, UInt16) {
  auto rc4 = std::make_unique<Filters::CryptoFilter>(std::move(input), m_key, 32);
  auto mask = std::make_unique<Filters::TovalisCustomDecryptFilter>(std::move(rc4),
                                                                    MaskFor(obj_num), kXorBufferSize);
  return std::make_unique<Filters::AESEncryptFilter>(std::move(mask), m_key, 32);
}

std::unique_ptr<Filters::Filter> TovalisCustomCryptHandler::CreateDecryptFilter(
    std::unique_ptr<Filters::Filter> input, Int32 obj_num, UInt16) {
  auto aes = std::make_unique<Filters::AESDecryptFilter>(std::move(input), m_key, 32);
  auto mask = std::make_unique<Filters::TovalisCustomDecryptFilter>(std::move(aes),
                                                                    MaskFor(obj_num), kXorBufferSize);
  return std::make_unique<Filters::CryptoFilter>(std::move(mask), m_key, 32);
}

void TovalisCustomCryptHandler::EncryptString(std::vector<UInt8>& bytes, Int32 obj_num,
                                              UInt16 gen_num) {
  const std::vector<UInt8> plain = bytes;
  bytes = ReadThrough(CreateEncryptFilter(
      std::make_unique<Filters::ExtBufInputFilter>(plain.data(), static_cast<UInt32>(plain.size())),
      obj_num, gen_num));
}

void TovalisCustomCryptHandler::DecryptString(std::vector<UInt8>& bytes, Int32 obj_num,
                                              UInt16 gen_num) {
  if (bytes.size() < 32 || bytes.size() % 16 != 0) return;
  const std::vector<UInt8> cipher = bytes;
  bytes = ReadThrough(CreateDecryptFilter(
      std::make_unique<Filters::ExtBufInputFilter>(cipher.data(), static_cast<UInt32>(cipher.size())),
      obj_num, gen_num));
}

std::unique_ptr<CryptHandler> TovalisCustomCryptHandler::CloneFor(StdSecurityHandler* parent) const {
  std::unique_ptr<TovalisCustomCryptHandler> copy(new TovalisCustomCryptHandler(*this));
  copy->m_parent = parent;
  return copy;
}

}  // namespace SDF
}  // namespace kyv

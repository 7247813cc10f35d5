#include "office_b2x/Common/Crypto/BinaryOfficeFileDecryptor.h"

#include <algorithm>

#include "Common/Crypto/HashContext.h"
#include "Common/Crypto/MD5.h"
#include "Common/Crypto/RC4.h"
#include "StructuredStorage/Common/b2x_exception.h"
#include "StructuredStorage/Common/b2x_stream.h"

namespace kyv {
namespace b2xtranslator {
namespace Crypto {

namespace {

constexpr UInt32 kSha1Kind = 1;
constexpr UInt32 kHeaderFixedPart = 24;
// RC4 keys hold at most 256 bytes; a larger size can only come from a damaged header.
constexpr UInt32 kMaxKeyBits = 256 * 8;

std::vector<UInt8> ReadExactly(b2x_stream& s, Int32 count) {
  std::vector<UInt8> b = s.ReadBytes(count);
  B2X_CHECK(static_cast<Int32>(b.size()) == count, "bytes.size() == count",
            b2x_msg::kBadEncryptionHeader);
  return b;
}

UInt32 ReadUInt32(b2x_stream& s) {
  const std::vector<UInt8> b = ReadExactly(s, 4);
  return b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<UInt32>(b[3]) << 24);
}

std::vector<UInt8> PasswordBytes(const UString& password) {
  std::vector<UInt8> out;
  out.reserve(password.GetLength() * 2);
  for (UInt32 i = 0; i < password.GetLength(); ++i) {
    const Unicode u = password.GetBuffer()[i];
    out.push_back(static_cast<UInt8>(u));
    out.push_back(static_cast<UInt8>(u >> 8));
  }
  return out;
}

std::vector<UInt8> BlockBytes(UInt32 block) {
  return {static_cast<UInt8>(block), static_cast<UInt8>(block >> 8), static_cast<UInt8>(block >> 16),
          static_cast<UInt8>(block >> 24)};
}

}  // namespace

BinaryOfficeFileDecryptor::BinaryOfficeFileDecryptor(b2x_stream& stream, bool is_crypto_api)
    : m_isCryptoAPI(is_crypto_api) {
  ReadExactly(stream, 4);  // version
  if (!is_crypto_api) {
    m_keySize = 16;
    m_salt = ReadExactly(stream, 16);
    m_encryptedVerifier = ReadExactly(stream, 16);
    m_encryptedVerifierHash = ReadExactly(stream, 16);
    return;
  }
  ReadUInt32(stream);  // flags
  const UInt32 header_size = ReadUInt32(stream);
  B2X_CHECK(header_size >= kHeaderFixedPart, "headerSize >= 24", b2x_msg::kBadEncryptionHeader);
  UInt32 values[6];
  for (UInt32& v : values) v = ReadUInt32(stream);
  m_keySize = values[4];
  B2X_CHECK(m_keySize <= kMaxKeyBits, "keySize <= 2048", b2x_msg::kBadEncryptionHeader);
  const Int64 skip = static_cast<Int64>(header_size) - kHeaderFixedPart;
  const Int64 left = stream.getLength64() - stream.getPosition64();
  B2X_CHECK(skip <= left, "skip <= left", b2x_msg::kBadEncryptionHeader);
  if (skip > 0) stream.Seek(skip, 1);
  ReadUInt32(stream);  // salt size
  m_salt = ReadExactly(stream, 16);
  m_encryptedVerifier = ReadExactly(stream, 16);
  ReadUInt32(stream);  // verifier hash size
  m_encryptedVerifierHash = ReadExactly(stream, 20);
}

std::vector<UInt8> BinaryOfficeFileDecryptor::ComputeBlockKey(const UString& password,
                                                              UInt32 block) const {
  const std::vector<UInt8> pw = PasswordBytes(password);
  const std::vector<UInt8> blk = BlockBytes(block);
  if (m_isCryptoAPI) {
    kyv::Crypto::HashContext h;
    UChar h0[20], h1[20];
    h.Init(kSha1Kind);
    h.Update(m_salt.data(), static_cast<Int32>(m_salt.size()));
    h.Update(pw.data(), static_cast<Int32>(pw.size()));
    h.Final(h0);
    h.Init(kSha1Kind);
    h.Update(h0, 20);
    h.Update(blk.data(), 4);
    h.Final(h1);
    const size_t n = m_keySize / 8;
    std::vector<UInt8> key(n, 0);
    std::copy_n(h1, std::min<size_t>(n, 20), key.begin());
    if (m_keySize == 40) key.resize(16, 0);
    return key;
  }
  UChar h0[16], h1[16], key[16];
  kyv::Crypto::MD5Digest(pw.data(), pw.size(), h0);
  std::vector<UInt8> buf;
  buf.reserve(16 * 21);
  for (int i = 0; i < 16; ++i) {
    buf.insert(buf.end(), h0, h0 + 5);
    buf.insert(buf.end(), m_salt.begin(), m_salt.end());
  }
  kyv::Crypto::MD5Digest(buf.data(), buf.size(), h1);
  UChar last[9];
  std::copy_n(h1, 5, last);
  std::copy_n(blk.begin(), 4, last + 5);
  kyv::Crypto::MD5Digest(last, 9, key);
  return std::vector<UInt8>(key, key + 16);
}

bool BinaryOfficeFileDecryptor::VerifyPassword(const UString& password) const {
  const std::vector<UInt8> key = ComputeBlockKey(password, 0);
  kyv::Crypto::RC4 rc4(key.data(), key.size());
  std::vector<UInt8> verifier = m_encryptedVerifier;
  std::vector<UInt8> verifier_hash = m_encryptedVerifierHash;
  rc4.Process(verifier.data(), verifier.data(), verifier.size());
  rc4.Process(verifier_hash.data(), verifier_hash.data(), verifier_hash.size());
  std::vector<UInt8> digest;
  if (m_isCryptoAPI) {
    digest.resize(kyv::Crypto::HashDigestSize(kSha1Kind));
    kyv::Crypto::HashContext h;
    h.Init(kSha1Kind);
    h.Update(verifier.data(), static_cast<Int32>(verifier.size()));
    h.Final(digest.data());
  } else {
    digest.resize(kyv::Crypto::kMD5DigestSize);
    kyv::Crypto::MD5Digest(verifier.data(), verifier.size(), digest.data());
  }
  return digest == verifier_hash;
}

}  // namespace Crypto
}  // namespace b2xtranslator
}  // namespace kyv

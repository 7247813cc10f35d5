#pragma once
#include <vector>

#include "Common/Types.h"
#include "Common/UString.h"

namespace kyv {
class b2x_stream;

namespace b2xtranslator {
namespace Crypto {

// The RC4 and RC4 CryptoAPI encryption of binary Word, Excel and PowerPoint
// files: reads the encryption header, checks a password and computes the RC4
// key of each block.
class BinaryOfficeFileDecryptor {
public:
  // Reads the header from the stream's current position (its Version field).
  // A header that cannot be read whole, or that asks for an absurd key,
  // fails with a b2x_exception.
  BinaryOfficeFileDecryptor(b2x_stream& stream, bool is_crypto_api);

  // The RC4 key of a block: SHA-1 based for CryptoAPI, MD5 based otherwise.
  std::vector<UInt8> ComputeBlockKey(const UString& password, UInt32 block) const;
  // True when the password opens the file.
  bool VerifyPassword(const UString& password) const;

  bool IsCryptoAPI() const { return m_isCryptoAPI; }
  UInt32 GetKeySize() const { return m_keySize; }
  const std::vector<UInt8>& GetSalt() const { return m_salt; }

private:
  bool m_isCryptoAPI;
  UInt32 m_keySize = 16;
  std::vector<UInt8> m_salt;
  std::vector<UInt8> m_encryptedVerifier;
  std::vector<UInt8> m_encryptedVerifierHash;
};

}  // namespace Crypto
}  // namespace b2xtranslator
}  // namespace kyv

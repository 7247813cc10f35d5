#pragma once
// Password-protected Office Open XML documents: a compound file holding
// "\EncryptionInfo" and "\EncryptedPackage". Standard (AES or RC4 with SHA-1)
// and agile encryption are read; extensible encryption is refused. Every
// size and count taken from the file is checked before use: a description
// out of range is "The file is encrypted with incorrect encryption info.".
#include <memory>
#include <vector>

#include "Common/Types.h"
#include "Common/UString.h"

namespace kyv {
namespace Filters {
class Filter;
}
namespace b2xtranslator {
namespace StructuredStorage {
namespace Reader {
class StructuredStorageReader;
}
}  // namespace StructuredStorage
}  // namespace b2xtranslator
namespace OOXML {

class OfficeFileDecryptor {
public:
  using Reader = b2xtranslator::StructuredStorage::Reader::StructuredStorageReader;

  // The password tried before any the caller gives. Documents saved without
  // a user password are encrypted with the standard's fixed one,
  // "VelvetSweatshop", the default of this library setting; an empty
  // setting skips the attempt.
  static UString GetDefaultPassword();
  static void SetDefaultPassword(const UString& password);

  // The highest spin count accepted; a larger one would keep a conversion
  // hashing for minutes.
  static constexpr UInt32 kMaxSpinCount = 10000000;

  explicit OfficeFileDecryptor(Reader& reader);

  // Whether the password opens the document. Never throws for a wrong one.
  bool VerifyPassword(const UString& password) const;
  // The decrypted package bytes, cut to their declared size.
  std::unique_ptr<Filters::Filter> DecryptPackage(Reader& reader, const UString& password) const;

  // 1 standard, 2 extensible, 3 agile.
  int EncryptionKind() const { return m_kind; }
  // 1 RC4, 2 AES-128, 3 AES-192, 4 AES-256.
  int Cipher() const { return m_cipher; }
  // 1 SHA-1, 2 SHA-256, 3 SHA-384, 4 SHA-512, 5 MD5.
  int Hash() const { return m_hash; }
  UInt32 SpinCount() const { return m_spin_count; }
  UInt32 KeyBits() const { return m_key_bits; }

  // The hash of the password after the spin count, with a block key: for
  // tests and benchmarks of the key derivation.
  std::vector<UInt8> DeriveKey(const UString& password, const std::vector<UInt8>& block_key) const;

private:
  void ReadStandardInfo(const std::vector<UInt8>& info);
  void ReadAgileInfo(const std::vector<UInt8>& info);
  std::vector<UInt8> DeriveIV(const std::vector<UInt8>& salt, const std::vector<UInt8>* block_key, int hash) const;
  std::vector<UInt8> Decrypt(const std::vector<UInt8>& key, const std::vector<UInt8>& iv,
                             const UInt8* data, size_t size) const;
  std::vector<UInt8> DigestOf(const std::vector<UInt8>& data, int hash) const;
  std::vector<UInt8> SecretKey(const UString& password) const;

  int m_kind = 0;
  int m_cipher = 0;
  int m_hash = 0;
  int m_cipher_feedback = 0;
  UInt32 m_key_bits = 0;
  UInt32 m_block_size = 0;
  std::vector<UInt8> m_password_salt;
  std::vector<UInt8> m_key_data_salt;
  std::vector<UInt8> m_encrypted_verifier;
  std::vector<UInt8> m_encrypted_verifier_hash;
  std::vector<UInt8> m_encrypted_key_value;
  UInt32 m_spin_count = 1;
  // The package's own key length and hash (agile keyData), which may differ
  // from those of the password's key encryptor.
  UInt32 m_data_key_bits = 0;
  int m_data_hash = 0;
};

// Decrypts the package of an encrypted source with the default password or,
// when that is refused and the given one is not empty, the given one. Neither
// accepted: the "Encrypted Document" error, code 2.
std::unique_ptr<Filters::Filter> DecryptEncryptedPackage(std::unique_ptr<Filters::Filter> source,
                                                         const UString& password);

}  // namespace OOXML
}  // namespace kyv

#pragma once
// The library's own signing handler: a private key and certificates read
// from PKCS#12 data, digests of the signed ranges and a detached PKCS#7
// signature. The signature field's seed values (/SV) choose the digest and
// whether the signature is made in PAdES mode.
#include <memory>
#include <vector>

#include "Common/Crypto/OpenSSL/SignDigest.h"
#include "Common/UString.h"
#include "SDF/SignatureHandler.h"

namespace kyv {
namespace SDF {

class Obj;

class StdSignatureHandler final : public SignatureHandler {
public:
  // Reads key and certificates from a PKCS#12 file or block. Throws when the
  // data cannot be read or the password does not open it; the password is
  // never part of a message.
  StdSignatureHandler(const UString& pkcs12_path, const UString& password);
  StdSignatureHandler(const UInt8* pkcs12_data, size_t size, const UString& password);
  // Takes over the key and certificates (the chain may be null).
  StdSignatureHandler(evp_pkey_st* key, x509_st* cert, stack_st_X509* chain);
  // A handler that can only verify; every signing call fails.
  static std::unique_ptr<StdSignatureHandler> MakeVerifyOnly();
  ~StdSignatureHandler() override;

  bool CanSign() const noexcept { return !m_verify_only; }

  // The wrapper of the digest the seed values ask for (SHA-256 without one).
  EVPMessageDigestAlgorithmWrapper& GetSigningDigestAlgorithm(Obj* seed_values);
  // True for the ETSI CAdES sub-filter.
  bool IsPAdESSigningMode(Obj* seed_values);
  void AppendData(const UInt8* data, size_t size, Obj* seed_values);
  std::vector<UInt8> CreateSignature(Obj* seed_values);

  // The plain interface: no seed values.
  void AppendData(const UInt8* data, size_t size) override { AppendData(data, size, nullptr); }
  bool Reset() override;
  std::vector<UInt8> CreateSignature() override { return CreateSignature(nullptr); }

  // Keeps only the wrappers of the given kinds, in that order (tests).
  void SetDigestKinds(const std::vector<UInt32>& kinds);
  const std::vector<UInt8>& GetLastDigest() const noexcept { return m_last_digest; }

private:
  StdSignatureHandler() = default;
  void InitFromPKCS12(const UInt8* data, size_t size, const UString& password);
  void MakeWrappers();

  std::vector<UInt8> m_last_digest;
  bool m_verify_only = false;
  bool m_digest_started = false;
  std::vector<EVPMessageDigestAlgorithmWrapper> m_digests;
  evp_pkey_st* m_key = nullptr;
  x509_st* m_cert = nullptr;
  stack_st_X509* m_chain = nullptr;
};

}  // namespace SDF
}  // namespace kyv

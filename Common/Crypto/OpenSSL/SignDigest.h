#pragma once
// The signing path's thin layer over OpenSSL: digests of the signed byte
// ranges, detached PKCS#7 signed data over such a digest, and the providers.
// OpenSSL's own headers stay in the implementation.
#include <cstddef>
#include <memory>
#include <vector>

#include "Common/Types.h"

struct evp_md_st;
struct evp_md_ctx_st;
struct evp_pkey_st;
struct x509_st;
struct stack_st_X509;

namespace kyv {

// Signing digests: 0 SHA-1, 1 SHA-256, 2 SHA-384, 3 SHA-512, 4 RIPEMD-160.
enum DigestKind : UInt32 {
  e_sha1 = 0,
  e_sha256 = 1,
  e_sha384 = 2,
  e_sha512 = 3,
  e_ripemd160 = 4,
};

class EVPMessageDigestAlgorithmWrapper {
public:
  // Throws "unrecognized digest algorithm" for a kind OpenSSL does not
  // offer, so that a signature never uses another digest than asked.
  explicit EVPMessageDigestAlgorithmWrapper(UInt32 kind);
  EVPMessageDigestAlgorithmWrapper(EVPMessageDigestAlgorithmWrapper&&) noexcept;
  EVPMessageDigestAlgorithmWrapper& operator=(EVPMessageDigestAlgorithmWrapper&&) noexcept;
  ~EVPMessageDigestAlgorithmWrapper();

  void InitDigest();
  void UpdateDigest(const UInt8* in_data, size_t in_count);
  std::vector<UInt8> FinalizeAndGetDigest();
  UInt32 GetDigestKind() const noexcept { return m_kind; }

private:
  struct CtxFree {
    void operator()(evp_md_ctx_st* ctx) const noexcept;
  };
  const evp_md_st* m_md = nullptr;
  std::unique_ptr<evp_md_ctx_st, CtxFree> m_mdctx;
  UInt32 m_kind = 0;
};

namespace Common {

// "SHA1", "SHA256", "SHA384", "SHA512", "RIPEMD160"; throws "unrecognized
// digest algorithm" for any other kind.
const char* GetDigestAlgorithmOpenSSLName(UInt32 kind);

// The DER encoding of a detached PKCS#7 signed-data object whose signer
// signs the message-digest attribute `in_digest`. With `pades` the signed
// attributes carry the ESS signing-certificate attribute.
std::vector<UInt8> GenerateCMSImpl(const UInt8* in_digest, size_t in_digest_size,
                                   evp_pkey_st* pkey, x509_st* x509,
                                   stack_st_X509* chain, bool pades, UInt32 kind);

}  // namespace Common

// Adds the ESS signing-certificate attribute (version 2 for any digest but
// SHA-1) to a signer info; null on failure.
void* pkcs7_add1_signing_cert_korvane(const evp_md_st* dgst, x509_st* x509, void* signer_info);

// Loads OpenSSL's "legacy" and "default" providers into the default library
// context; true when both are loaded. The unload releases both, and opens
// nothing when none was loaded.
bool load_legacy_and_default_provider();
void unload_legacy_and_default_provider();

// Called by every signing path before its first OpenSSL call: OpenSSL is
// opened on first use, and its default provider serves the current
// algorithms.
void EnsureSigningProviders();
// The legacy provider (RC2 and single DES of older PKCS#12 files, older
// digests) costs memory and start-up time, so it is loaded only when an
// algorithm needs it: once per process (again after an unload), under a lock.
// Throws "Failed to load providers" when it cannot be loaded.
void EnsureLegacyProvider();
bool IsLegacyProviderLoaded();
// Loads the legacy provider when the providers loaded now lack the digest.
void EnsureDigestAvailable(const char* name);

}  // namespace kyv

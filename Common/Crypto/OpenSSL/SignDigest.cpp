/*
 * Builds detached PKCS#7 signatures from a digest that is already computed, and offers the
 * streaming digest that can produce one. Both paths turn a digest kind into an OpenSSL name and
 * call EnsureDigestAvailable, which loads the legacy provider only if the name cannot be fetched.
 * The two provider handles are process-wide state guarded by one mutex. Failures in the digest and
 * signature steps are thrown, while the provider loader and the ESS helpers report them through
 * their return values.
 */
#include "Common/Crypto/OpenSSL/SignDigest.h"

#include <openssl/err.h>
#include <openssl/ess.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pkcs7.h>
#include <openssl/provider.h>
#include <openssl/x509.h>

#include <mutex>

#include "Common/Exception.h"

namespace kyv {

namespace {
// Guards both handles below. It is not recursive, so code holding it must not call the public
// load, unload or query functions.
std::mutex g_provider_mutex;
OSSL_PROVIDER* g_legacy_provider = nullptr;
OSSL_PROVIDER* g_default_provider = nullptr;

// The caller must hold g_provider_mutex. The result is both handles or neither, and a repeated
// call returns early without taking further references.
bool LoadProviders() {
  if (g_legacy_provider && g_default_provider) return true;
  if (!g_legacy_provider) g_legacy_provider = OSSL_PROVIDER_load(nullptr, "legacy");
  if (!g_legacy_provider) {
    // Drops the errors of the failed load so that they do not linger in the thread's queue and get
    // blamed on a later OpenSSL call.
    ERR_clear_error();
    return false;
  }
  if (!g_default_provider) {
    // A default provider that is already active is taken with one more reference; otherwise it is
    // loaded by name.
    g_default_provider = OSSL_PROVIDER_available(nullptr, "default")
                             ? OSSL_PROVIDER_try_load(nullptr, "default", 0)
                             : OSSL_PROVIDER_load(nullptr, "default");
  }
  if (!g_default_provider) {
    // Gives the legacy provider back, so that a later attempt starts from the beginning and
    // IsLegacyProviderLoaded does not report half a load.
    OSSL_PROVIDER_unload(g_legacy_provider);
    g_legacy_provider = nullptr;
    ERR_clear_error();
    return false;
  }
  return true;
}
}  // namespace

void EnsureSigningProviders() {
  // OpenSSL activates its default provider by itself as long as no other
  // was loaded by hand, and keeps it (with ours) once one was.
}

void EnsureLegacyProvider() {
  if (!load_legacy_and_default_provider()) {
    KYV_THROW("load_legacy_and_default_provider()", "Failed to load providers");
  }
}

bool IsLegacyProviderLoaded() {
  std::lock_guard<std::mutex> hold(g_provider_mutex);
  return g_legacy_provider != nullptr;
}

void EnsureDigestAvailable(const char* name) {
  // The fetch is only a probe: its result is freed at once, and callers look the method up again
  // by name.
  if (EVP_MD* md = EVP_MD_fetch(nullptr, name, nullptr)) {
    EVP_MD_free(md);
    return;
  }
  ERR_clear_error();
  EnsureLegacyProvider();
}

void EVPMessageDigestAlgorithmWrapper::CtxFree::operator()(evp_md_ctx_st* ctx) const noexcept {
  EVP_MD_CTX_free(ctx);
}

// The name lookup comes first, so an unknown kind throws before OpenSSL is called. m_md is a
// borrowed method that is not freed here; only the context is owned. The constructor does not
// start a digest, so InitDigest must run before the first UpdateDigest.
EVPMessageDigestAlgorithmWrapper::EVPMessageDigestAlgorithmWrapper(UInt32 kind) : m_kind(kind) {
  const char* name = Common::GetDigestAlgorithmOpenSSLName(kind);
  EnsureDigestAvailable(name);
  m_md = EVP_get_digestbyname(name);
  if (!m_md) KYV_THROW("m_md", "unrecognized digest algorithm");
  m_mdctx.reset(EVP_MD_CTX_new());
  if (!m_mdctx) KYV_THROW("m_mdctx", "Could not initialize digest.");
}

// The context moves over, while m_md and m_kind are merely copied. The source is left with a null
// context.
EVPMessageDigestAlgorithmWrapper::EVPMessageDigestAlgorithmWrapper(
    EVPMessageDigestAlgorithmWrapper&&) noexcept = default;
EVPMessageDigestAlgorithmWrapper& EVPMessageDigestAlgorithmWrapper::operator=(
    EVPMessageDigestAlgorithmWrapper&&) noexcept = default;
EVPMessageDigestAlgorithmWrapper::~EVPMessageDigestAlgorithmWrapper() = default;

// Also restarts a used context, so one object can compute several digests in turn.
void EVPMessageDigestAlgorithmWrapper::InitDigest() {
  if (EVP_DigestInit_ex(m_mdctx.get(), m_md, nullptr) != 1) {
    KYV_THROW("EVP_DigestInit_ex(m_mdctx.get(), m_md, NULL) == 1", "Could not initialize digest.");
  }
}

void EVPMessageDigestAlgorithmWrapper::UpdateDigest(const UInt8* in_data, size_t in_count) {
  if (EVP_DigestUpdate(m_mdctx.get(), in_data, in_count) != 1) {
    KYV_THROW("EVP_DigestUpdate(m_mdctx.get(), in_data, in_count) == 1", "Could not update digest.");
  }
}

std::vector<UInt8> EVPMessageDigestAlgorithmWrapper::FinalizeAndGetDigest() {
  // Sized for the longest digest OpenSSL supports, then cut to the length actually written:
  // SHA-256 leaves 32 bytes.
  std::vector<UInt8> md_value(EVP_MAX_MD_SIZE, 0);
  unsigned int md_len = 0;
  if (EVP_DigestFinal_ex(m_mdctx.get(), md_value.data(), &md_len) != 1) {
    KYV_THROW(
        "EVP_DigestFinal_ex(m_mdctx.get(), static_cast<unsigned char*>(&md_value[0]), &md_len) == 1",
        "Could not finalize digest.");
  }
  md_value.resize(md_len);
  return md_value;
}

namespace Common {

// These numbers are not those of HashContext: kind 1 is SHA-256 here but SHA-1 there, so a kind
// must not be passed from one to the other.
const char* GetDigestAlgorithmOpenSSLName(UInt32 kind) {
  switch (kind) {
    case e_sha1: return "SHA1";
    case e_sha256: return "SHA256";
    case e_sha384: return "SHA384";
    case e_sha512: return "SHA512";
    case e_ripemd160: return "RIPEMD160";
    default: break;
  }
  KYV_THROW("false", "unrecognized digest algorithm");
}

namespace {
struct PKCS7Free {
  void operator()(PKCS7* p) const noexcept { PKCS7_free(p); }
};
}  // namespace

// Assembles the structure in a fixed order: type, signer, signed attributes, certificates, empty
// content, signature, encoding. The holder frees the structure on every exit, including each
// throw.
std::vector<UInt8> GenerateCMSImpl(const UInt8* in_digest, size_t in_digest_size, EVP_PKEY* pkey,
                                   X509* x509, STACK_OF(X509)* chain, bool pades, UInt32 kind) {
  EnsureSigningProviders();
  std::unique_ptr<PKCS7, PKCS7Free> holder(PKCS7_new());
  PKCS7* p7 = holder.get();
  if (!p7) KYV_THROW("p7", "Could not allocate PKCS7 structure.");
  if (1 != PKCS7_set_type(p7, NID_pkcs7_signed)) {
    KYV_THROW("1 == PKCS7_set_type(p7, NID_pkcs7_signed)", "Error setting type on PKCS7 structure.");
  }
  // The null tests come first so that the key comparison only sees real objects. A mismatch is
  // caught here, before a signature is made that the certificate could not verify.
  if (!x509 || !pkey || 1 != X509_check_private_key(x509, pkey)) {
    ERR_clear_error();
    KYV_THROW("1 == X509_check_private_key(x509, pkey)", "Private key does not match certificate.");
  }
  EnsureDigestAvailable(GetDigestAlgorithmOpenSSLName(kind));
  const EVP_MD* dgst = EVP_get_digestbyname(GetDigestAlgorithmOpenSSLName(kind));
  // Without the method OpenSSL would pick its own digest, which would no
  // longer match the message-digest attribute.
  if (!dgst) KYV_THROW("dgst", "unrecognized digest algorithm");
  // Catches a digest made with another algorithm: for e_sha256 a 20-byte input throws, as 32 bytes
  // are expected. It also keeps the later cast to int within range.
  if (in_digest_size != static_cast<size_t>(EVP_MD_get_size(dgst))) {
    KYV_THROW("in_digest_size == EVP_MD_size(dgst)", "unrecognized digest algorithm");
  }
  // The signer info belongs to p7 from here on, so p7Si is not freed separately and must not
  // outlive the holder.
  PKCS7_SIGNER_INFO* p7Si = PKCS7_add_signature(p7, x509, pkey, dgst);
  if (!p7Si) KYV_THROW("p7Si", "Error in PKCS7_add_signature.");
  if (!PKCS7_add_attrib_content_type(p7Si, OBJ_nid2obj(NID_pkcs7_data))) {
    KYV_THROW("PKCS7_add_attrib_content_type(p7Si, OBJ_nid2obj(NID_pkcs7_data))",
              "Error adding content type attribute to signature.");
  }
  if (pades && !pkcs7_add1_signing_cert_korvane(dgst, x509, p7Si)) {
    KYV_THROW("PKCS7_add_signer_cert_korvane(dgst, x509, p7Si)",
              "Error adding ESS signingCertificate attribute to signature.");
  }
  // The caller's digest goes in as an attribute. The signature then covers the attributes, and
  // through this one the document bytes.
  if (!PKCS7_add1_attrib_digest(p7Si, in_digest, static_cast<int>(in_digest_size))) {
    KYV_THROW("PKCS7_add1_attrib_digest(p7Si, in_digest, in_digest_size)",
              "Error adding digest attribute to signature.");
  }
  // The structure takes its own reference to the certificate, so the caller still owns x509; the
  // same holds for the chain below.
  if (!PKCS7_add_certificate(p7, x509)) {
    KYV_THROW("PKCS7_add_certificate(p7, x509)", "Error adding signer's certificate to signature.");
  }
  // A null chain counts as empty, and then only the signer's certificate is embedded.
  const int n = chain ? sk_X509_num(chain) : 0;
  for (int i = 0; i < n; ++i) {
    X509* cert = sk_X509_value(chain, i);
    if (!cert) KYV_THROW("cert", "Error retrieving issuer certificate.");
    if (!PKCS7_add_certificate(p7, cert)) {
      KYV_THROW("PKCS7_add_certificate(p7, cert)", "Error adding issuer certificate to signature.");
    }
  }
  // The content is created with type data before detaching, which leaves the type in place but no
  // content bytes.
  if (!PKCS7_content_new(p7, NID_pkcs7_data)) {
    KYV_THROW("PKCS7_content_new(p7, NID_pkcs7_data)", "Error setting PKCS7 content data.");
  }
  if (!PKCS7_set_detached(p7, 1)) {
    KYV_THROW("PKCS7_set_detached(p7, 1)", "Error setting signature as detached.");
  }
  // Signs the encoded attributes, so each signed attribute has to be added before this point.
  if (PKCS7_SIGNER_INFO_sign(p7Si) <= 0) {
    KYV_THROW("PKCS7_SIGNER_INFO_sign(p7Si)", "Error signing SignerInfo.");
  }
  // The first call only measures. The second writes and advances the pointer it is given, which is
  // why it gets a separate cursor.
  const int p7Len = i2d_PKCS7(p7, nullptr);
  if (p7Len <= 0) KYV_THROW("p7Len > 0", "Error getting encoded signature length.");
  std::vector<UInt8> out(static_cast<size_t>(p7Len), 0);
  unsigned char* cursor = out.data();
  if (i2d_PKCS7(p7, &cursor) <= 0) {
    KYV_THROW("i2d_PKCS7(p7, &pP7Buf_do_not_reuse) > 0", "Error encoding signature.");
  }
  return out;
}

}  // namespace Common

namespace {

// DER-encodes an ESS structure and adds it as a SEQUENCE attribute.
template <typename T>
bool AddEssAttribute(T* ess, int (*encode)(const T*, unsigned char**), int nid,
                     PKCS7_SIGNER_INFO* si) {
  // Measures first, then encodes into a buffer of exactly that size; a second pass of a different
  // length counts as failure.
  const int len = encode(ess, nullptr);
  if (len <= 0) return false;
  // The string copies the bytes.
  std::vector<unsigned char> buf(static_cast<size_t>(len));
  unsigned char* cursor = buf.data();
  bool ok = encode(ess, &cursor) == len;
  ASN1_STRING* seq = ok ? ASN1_STRING_new() : nullptr;
  // Each step runs only if the one before succeeded, so ok ends up true only when the attribute
  // was really added.
  ok = seq && ASN1_STRING_set(seq, buf.data(), len) == 1;
  ok = ok && PKCS7_add_signed_attribute(si, nid, V_ASN1_SEQUENCE, seq) == 1;
  // On success the signer info owns the string.
  if (!ok && seq) ASN1_STRING_free(seq);
  return ok;
}

}  // namespace

// A null digest or SHA-1 gives the version 1 attribute, any other digest version 2, which can name
// its hash. The result is signer_info itself as a sign of success, not a new object to free.
void* pkcs7_add1_signing_cert_korvane(const EVP_MD* dgst, X509* x509, void* signer_info) {
  auto* si = static_cast<PKCS7_SIGNER_INFO*>(signer_info);
  if (!x509 || !si) return nullptr;
  if (dgst && EVP_MD_get_type(dgst) != NID_sha1) {
    // The final 1 asks for the certificate's issuer and serial number to be included beside its
    // hash.
    ESS_SIGNING_CERT_V2* sc = OSSL_ESS_signing_cert_v2_new_init(dgst, x509, nullptr, 1);
    if (!sc) return nullptr;
    const bool ok = AddEssAttribute<ESS_SIGNING_CERT_V2>(sc, &i2d_ESS_SIGNING_CERT_V2,
                                                        NID_id_smime_aa_signingCertificateV2, si);
    // Can be freed whatever the outcome, because the attribute holds an encoded copy.
    ESS_SIGNING_CERT_V2_free(sc);
    if (!ok) {
      ERR_raise(ERR_LIB_CMS, ERR_R_MALLOC_FAILURE);
      return nullptr;
    }
    return si;
  }
  ESS_SIGNING_CERT* sc = OSSL_ESS_signing_cert_new_init(x509, nullptr, 1);
  if (!sc) return nullptr;
  const bool ok = AddEssAttribute<ESS_SIGNING_CERT>(sc, &i2d_ESS_SIGNING_CERT,
                                                   NID_id_smime_aa_signingCertificate, si);
  ESS_SIGNING_CERT_free(sc);
  if (!ok) {
    ERR_raise(ERR_LIB_CMS, ERR_R_MALLOC_FAILURE);
    return nullptr;
  }
  return si;
}

bool load_legacy_and_default_provider() {
  std::lock_guard<std::mutex> hold(g_provider_mutex);
  return LoadProviders();
}

void unload_legacy_and_default_provider() {
  std::lock_guard<std::mutex> hold(g_provider_mutex);
  // Nothing loaded means OpenSSL may not even be open: it is not opened here.
  if (g_legacy_provider) OSSL_PROVIDER_unload(g_legacy_provider);
  g_legacy_provider = nullptr;
  // The default provider stays active for the process: once it was loaded by
  // hand OpenSSL never falls back to it again, so unloading it would leave
  // every OpenSSL user here (the HTTP client's TLS, a later signature)
  // without any algorithm. A later load finds it and takes it again.
  g_default_provider = nullptr;
}

}  // namespace kyv

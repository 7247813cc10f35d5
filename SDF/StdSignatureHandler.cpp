/*
 * Loads a private key and certificates through OpenSSL, hashes the bytes to be signed and turns
 * the digest into a CMS signature. AppendData picks a digest wrapper from the seed values and
 * feeds it; CreateSignature picks it again, finalizes it and passes the digest to
 * Common::GenerateCMSImpl. Both calls therefore need the same seed values. They share
 * m_digest_started, which only Reset clears, so Reset has to come between two signatures.
 */
#include "SDF/StdSignatureHandler.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>

#include "Common/Exception.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"

namespace kyv {
namespace SDF {

namespace {

// Caps what a PKCS#12 file may hold before it is read into memory.
constexpr std::streamoff kMaxPKCS12Size = 16 * 1024 * 1024;

// The integer part of /Ff, 0 without one; a non-number fails as a wrong type.
UInt32 SeedFlags(Obj* seed_values) {
  Obj* ff = seed_values->FindObj("Ff");
  if (!ff) return 0;
  const double v = ff->GetNumber();
  // The negated test also catches NaN, which fails every comparison. Values above the UInt32
  // maximum have no defined conversion, so they read as no flags; 66.9 gives 66 and -1 gives 0.
  if (!(v >= 0) || v > 4294967295.0) return 0;
  return static_cast<UInt32>(std::floor(v));
}

}  // namespace

StdSignatureHandler::StdSignatureHandler(const UString& pkcs12_path, const UString& password) {
  const std::string path = pkcs12_path.ConvertToUtf8();
  std::ifstream in(path, std::ios::binary);
  if (!in) KYV_THROW("in", "Cannot open the PKCS#12 file %s", path.c_str());
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  // tellg gives -1 on failure, which the lower bound catches together with an empty file, before
  // the size is used for the allocation.
  if (size <= 0 || size > kMaxPKCS12Size) {
    KYV_THROW("size > 0 && size <= kMaxPKCS12Size", "The PKCS#12 file %s has an unusable size",
              path.c_str());
  }
  in.seekg(0, std::ios::beg);
  std::vector<UInt8> bytes(static_cast<size_t>(size));
  if (!in.read(reinterpret_cast<char*>(bytes.data()), size)) {
    KYV_THROW("in.read", "Cannot read the PKCS#12 file %s", path.c_str());
  }
  InitFromPKCS12(bytes.data(), bytes.size(), password);
}

StdSignatureHandler::StdSignatureHandler(const UInt8* pkcs12_data, size_t size,
                                         const UString& password) {
  InitFromPKCS12(pkcs12_data, size, password);
}

StdSignatureHandler::StdSignatureHandler(EVP_PKEY* key, X509* cert, STACK_OF(X509)* chain)
    : m_key(key), m_cert(cert), m_chain(chain) {
  if (!m_key || !m_cert) KYV_THROW("key && cert", "A signing key and certificate are required.");
  MakeWrappers();
}

std::unique_ptr<StdSignatureHandler> StdSignatureHandler::MakeVerifyOnly() {
  // The default constructor is private, so std::make_unique cannot reach it. Key and certificate
  // stay null, and m_verify_only makes AppendData and CreateSignature throw before they would use
  // them.
  std::unique_ptr<StdSignatureHandler> h(new StdSignatureHandler());
  h->m_verify_only = true;
  h->MakeWrappers();
  return h;
}

// Frees what was parsed or handed over. The members are null in a verify-only handler, which both
// OpenSSL free calls accept.
StdSignatureHandler::~StdSignatureHandler() {
  EVP_PKEY_free(m_key);
  X509_free(m_cert);
  if (m_chain) sk_X509_pop_free(m_chain, X509_free);
}

void StdSignatureHandler::InitFromPKCS12(const UInt8* data, size_t size, const UString& password) {
  // The same cap as for files also keeps the size within the range of long for d2i_PKCS12.
  if (!data || size == 0 || size > static_cast<size_t>(kMaxPKCS12Size)) {
    KYV_THROW("data && size", "The PKCS#12 data is empty or too large.");
  }
  EnsureSigningProviders();
  // d2i_PKCS12 moves the pointer it is given, so it gets a copy.
  const unsigned char* cursor = data;
  PKCS12* p12 = d2i_PKCS12(nullptr, &cursor, static_cast<long>(size));
  if (!p12) {
    ERR_clear_error();
    KYV_THROW("p12", "The PKCS#12 data cannot be read.");
  }
  const std::string pass = password.ConvertToUtf8();
  int ok = PKCS12_parse(p12, pass.c_str(), &m_key, &m_cert, &m_chain);
  if (ok != 1 && !IsLegacyProviderLoaded()) {
    // Older files are encrypted with ciphers (RC2, single DES) that only the
    // legacy provider has: it is loaded for them, and the file read again.
    ERR_clear_error();
    try {
      EnsureLegacyProvider();
      ok = PKCS12_parse(p12, pass.c_str(), &m_key, &m_cert, &m_chain);
    } catch (const Common::Exception&) {
      // Reported below like any file that cannot be opened.
    }
  }
  // Freed before the check below, so the throw cannot leak it. The error queue belongs to the
  // thread, and entries left there would show up in later OpenSSL calls.
  PKCS12_free(p12);
  ERR_clear_error();
  // A file can parse well and still hold no key or no certificate, so success alone is not enough.
  if (ok != 1 || !m_key || !m_cert) {
    KYV_THROW("PKCS12_parse(...) == 1",
              "The PKCS#12 data could not be opened: wrong password, or no key and certificate.");
  }
  MakeWrappers();
}

void StdSignatureHandler::MakeWrappers() {
  m_digests.clear();
  for (UInt32 kind : {e_sha1, e_sha256, e_sha384, e_sha512}) {
    try {
      m_digests.emplace_back(kind);
    } catch (const Common::Exception&) {
      // A digest this OpenSSL lacks is simply not offered.
    }
  }
}

void StdSignatureHandler::SetDigestKinds(const std::vector<UInt32>& kinds) {
  // Unlike MakeWrappers, a kind that cannot be made throws to the caller here. Clearing the vector
  // also ends references that GetSigningDigestAlgorithm returned earlier.
  m_digests.clear();
  for (UInt32 kind : kinds) m_digests.emplace_back(kind);
}

EVPMessageDigestAlgorithmWrapper& StdSignatureHandler::GetSigningDigestAlgorithm(Obj* d) {
  UInt32 kind = e_sha256;
  if (d) {
    bool found = false;
    Obj* methods = d->FindObj("DigestMethod");
    if (methods) {
      if (!methods->IsArray()) methods->GetAt(0);  // the wrong-type error
      static const char* const kNames[] = {"SHA1", "SHA256", "SHA384", "SHA512"};
      // The first entry known here wins and unknown names are skipped. The index into kNames
      // becomes the digest kind, so its order must match the e_sha values: [RIPEMD160 SHA384]
      // gives k = 2.
      for (int i = 0; i < methods->Size() && !found; ++i) {
        const char* name = methods->GetAt(i)->GetName();
        for (UInt32 k = 0; k < 4; ++k) {
          if (std::strcmp(name, kNames[k]) == 0) {
            kind = k;
            found = true;
            break;
          }
        }
      }
    }
    // Bit 64 of Ff makes the DigestMethod list binding. Without it, a list with no known name
    // falls back to SHA-256.
    if (!found && (SeedFlags(d) & 64) != 0) {
      KYV_THROW("(ff_num & 64) == 0", "Required DigestMethod constraint for signing is not supported.");
    }
  }
  for (auto& w : m_digests) {
    if (w.GetDigestKind() == kind) return w;
  }
  KYV_THROW("false", "Digest algorithm for signing not found.");
}

bool StdSignatureHandler::IsPAdESSigningMode(Obj* d) {
  if (!d) return false;
  Obj* filters = d->FindObj("SubFilter");
  if (!filters) return false;
  if (!filters->IsArray()) filters->GetAt(0);  // the wrong-type error
  // The first known name decides, so a list with adbe.pkcs7.detached ahead of ETSI.CAdES.detached
  // gives false.
  for (int i = 0; i < filters->Size(); ++i) {
    const char* name = filters->GetAt(i)->GetName();
    if (std::strcmp(name, "adbe.pkcs7.detached") == 0) return false;
    if (std::strcmp(name, "ETSI.CAdES.detached") == 0) return true;
  }
  // Reached only when no listed name is known; bit 2 of Ff then turns that into an error instead
  // of the plain mode.
  const bool at_least_one_required_subfilter_supported = (SeedFlags(d) & 2) == 0;
  if (!at_least_one_required_subfilter_supported) {
    KYV_THROW("at_least_one_required_subfilter_supported",
              "Required subfilter constraint for signing is not supported.");
  }
  return false;
}

void StdSignatureHandler::AppendData(const UInt8* data, size_t size, Obj* d) {
  EVPMessageDigestAlgorithmWrapper& w = GetSigningDigestAlgorithm(d);
  if (m_verify_only) KYV_THROW("!m_verify_only", "Signature handler not capable of signing.");
  // Started on the first block only, since starting again would lose the bytes hashed so far.
  if (!m_digest_started) {
    m_digest_started = true;
    w.InitDigest();
  }
  w.UpdateDigest(data, size);
}

std::vector<UInt8> StdSignatureHandler::CreateSignature(Obj* d) {
  EVPMessageDigestAlgorithmWrapper& w = GetSigningDigestAlgorithm(d);
  if (m_verify_only) KYV_THROW("!m_verify_only", "Signature handler not capable of signing.");
  // Nothing appended still signs the digest of no bytes.
  if (!m_digest_started) {
    m_digest_started = true;
    w.InitDigest();
  }
  m_last_digest = w.FinalizeAndGetDigest();
  const bool pades = IsPAdESSigningMode(d);
  return Common::GenerateCMSImpl(m_last_digest.data(), m_last_digest.size(), m_key, m_cert,
                                 m_chain, pades, w.GetDigestKind());
}

bool StdSignatureHandler::Reset() {
  // The wrapper itself is left alone; the next AppendData or CreateSignature initializes it again.
  m_digest_started = false;
  return CanSign();
}

}  // namespace SDF
}  // namespace kyv

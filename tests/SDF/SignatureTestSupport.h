#pragma once
// Throwaway signing material made with OpenSSL for each test run, a signed
// test document, and checks of a signed file over its /ByteRange.
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>

#include <cstdlib>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "DocTestSupport.h"
#include "SaveTestSupport.h"

namespace kyv {
namespace SDF {
namespace sigtest {

// A fresh P-256 key with a self-signed certificate. Nothing is written to
// disk; the key lives only in memory.
struct TestIdentity {
  EVP_PKEY* key = nullptr;
  X509* cert = nullptr;

  explicit TestIdentity(const char* cn = "kyv signing test") {
    key = EVP_EC_gen("P-256");
    cert = X509_new();
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 4242);
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 3600L * 24);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(cn), -1, -1, 0);
    X509_set_issuer_name(cert, name);
    X509_sign(cert, key, EVP_sha256());
  }
  ~TestIdentity() {
    EVP_PKEY_free(key);
    X509_free(cert);
  }
  TestIdentity(const TestIdentity&) = delete;
  TestIdentity& operator=(const TestIdentity&) = delete;

  // New references for a handler to take over.
  EVP_PKEY* KeyRef() const {
    EVP_PKEY_up_ref(key);
    return key;
  }
  X509* CertRef() const {
    X509_up_ref(cert);
    return cert;
  }
};

// One page with a signature field (7) whose value is the signature
// dictionary 8; the form's /SigFlags is 1.
inline std::string SigFieldFile(const std::string& sv = std::string(),
                                const std::string& extra_fields = std::string()) {
  return doctest::PagesFile(1)
      .Obj(1, "<< /Type /Catalog /Pages 2 0 R /AcroForm 6 0 R >>")
      .Obj(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Annots [7 0 R] >>")
      .Obj(6, "<< /Fields [7 0 R" + extra_fields + "] /SigFlags 1 >>")
      .Obj(7, "<< /Type /Annot /Subtype /Widget /FT /Sig /T (Sig1) /Rect [0 0 10 10] /P 3 0 R "
              "/V 8 0 R" + sv + " >>")
      .Obj(8, "<< /Type /Sig /Filter /Adobe.PPKLite /SubFilter /adbe.pkcs7.detached "
              "/M (D:20260101000000Z) >>")
      .Build();
}

struct SignedParts {
  bool ok = false;
  unsigned long a = 0, b = 0, c = 0, d = 0;
  std::string byte_range_text;  // the value as written, with its padding
  std::string contents_hex;     // the digits between < and >
  std::string signed_bytes;
  std::vector<unsigned char> der;
};

// The last /ByteRange of the file with the /Contents it points at.
inline SignedParts Split(const std::string& bytes) {
  SignedParts p;
  const size_t at = bytes.rfind("/ByteRange ");
  if (at == std::string::npos) return p;
  const size_t open = at + 11;
  const size_t close = bytes.find(']', open);
  if (close == std::string::npos) return p;
  size_t end = close + 1;
  while (end < bytes.size() && bytes[end] == ' ') ++end;
  p.byte_range_text = bytes.substr(open, end - open);
  if (std::sscanf(p.byte_range_text.c_str(), "[%lu %lu %lu %lu]", &p.a, &p.b, &p.c, &p.d) != 4) return p;
  if (p.a != 0 || p.b >= p.c || p.c + p.d != bytes.size()) return p;
  if (bytes[p.b] != '<' || bytes[p.c - 1] != '>') return p;
  p.contents_hex = bytes.substr(p.b + 1, p.c - p.b - 2);
  p.signed_bytes = bytes.substr(0, p.b) + bytes.substr(p.c, p.d);
  for (size_t i = 0; i + 1 < p.contents_hex.size(); i += 2) {
    p.der.push_back(static_cast<unsigned char>(std::stoi(p.contents_hex.substr(i, 2), nullptr, 16)));
  }
  p.ok = true;
  return p;
}

// The PKCS#7 object of the signature, or null.
inline PKCS7* ParseSignature(const SignedParts& p) {
  const unsigned char* cursor = p.der.data();
  return d2i_PKCS7(nullptr, &cursor, static_cast<long>(p.der.size()));
}

// OpenSSL's verdict on the detached signature over the signed ranges (the
// certificate chain is not judged: it is self-signed).
inline bool VerifySigned(const SignedParts& p) {
  PKCS7* p7 = ParseSignature(p);
  if (!p7) return false;
  BIO* data = BIO_new_mem_buf(p.signed_bytes.data(), static_cast<int>(p.signed_bytes.size()));
  const int ok = PKCS7_verify(p7, nullptr, nullptr, data, nullptr, PKCS7_NOVERIFY | PKCS7_BINARY);
  BIO_free(data);
  PKCS7_free(p7);
  return ok == 1;
}

inline bool HaveOpensslTool() { return std::system("openssl version >/dev/null 2>&1") == 0; }

// `openssl cms -verify` over the signed ranges: 0 when it accepts them.
inline int OpensslCmsVerify(const SignedParts& p) {
  static int counter = 0;
  const std::string base = savetest::TempPath("cms-" + std::to_string(counter++));
  const std::string der(p.der.begin(), p.der.end());
  savetest::WriteFile(base + ".der", der);
  savetest::WriteFile(base + ".bin", p.signed_bytes);
  const std::string cmd = "openssl cms -verify -binary -noverify -inform DER -in '" + base +
                          ".der' -content '" + base + ".bin' -out /dev/null >/dev/null 2>&1";
  const int status = std::system(cmd.c_str());
  std::remove((base + ".der").c_str());
  std::remove((base + ".bin").c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline bool HavePdfsig() { return std::system("pdfsig -v >/dev/null 2>&1") == 0; }

// pdfsig's report on the file's signatures.
inline std::string PdfsigReport(const std::string& bytes) {
  static int counter = 0;
  const std::string path = savetest::TempPath("pdfsig-" + std::to_string(counter++) + ".pdf");
  savetest::WriteFile(path, bytes);
  const std::string cmd = "pdfsig '" + path + "' >'" + path + ".txt' 2>&1";
  (void)std::system(cmd.c_str());
  const std::string report = savetest::ReadFile(path + ".txt");
  std::remove(path.c_str());
  std::remove((path + ".txt").c_str());
  return report;
}

}  // namespace sigtest
}  // namespace SDF
}  // namespace kyv

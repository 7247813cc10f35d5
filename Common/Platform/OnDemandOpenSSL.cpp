// OpenSSL's libcrypto serves only signing: PKCS#12 keys, signing digests
// and PKCS#7 signed data (Common/Crypto/OpenSSL, SDF/StdSignatureHandler).
// The security handlers' ciphers and hashes are our own, so a render never
// calls it: it is opened on first use instead of mapped and relocated at
// every start. Its providers are loaded then too (SignDigest.cpp). The build
// passes its loader name.
#include "Common/Platform/OnDemandLibrary.h"

#include <openssl/asn1.h>
#include <openssl/err.h>
#include <openssl/ess.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pkcs12.h>
#include <openssl/pkcs7.h>
#include <openssl/provider.h>
#include <openssl/stack.h>
#include <openssl/x509.h>

#include <cstdarg>

namespace {
// Defines under their own names the libcrypto functions that signing uses, from opening a PKCS#12
// key store and hashing data to building a PKCS#7 structure and encoding it as bytes. Nearly all
// are plain forwarders that find the real function through one shared library object and hand the
// arguments over untouched. ERR_set_error is the exception: it takes variable arguments, so it is
// written by hand and reaches the library through the ERR_vset_error forwarder. Objects made by
// one forwarder can be released by another, since both lead into the same opened library.
constinit kyv::Common::Platform::OnDemandLibrary g_crypto(KYV_OPENSSL_SONAME, "OpenSSL's libcrypto");
}  // namespace

// Providers.
KYV_ON_DEMAND_FUNCTION(g_crypto, OSSL_PROVIDER*, OSSL_PROVIDER_load, (OSSL_LIB_CTX * context, const char* name),
                       (context, name))
KYV_ON_DEMAND_FUNCTION(g_crypto, OSSL_PROVIDER*, OSSL_PROVIDER_try_load,
                       (OSSL_LIB_CTX * context, const char* name, int retain_fallbacks),
                       (context, name, retain_fallbacks))
KYV_ON_DEMAND_FUNCTION(g_crypto, int, OSSL_PROVIDER_available, (OSSL_LIB_CTX * context, const char* name),
                       (context, name))
KYV_ON_DEMAND_FUNCTION(g_crypto, int, OSSL_PROVIDER_unload, (OSSL_PROVIDER * provider), (provider))

// The error queue. ERR_raise expands to the variadic ERR_set_error, which is
// passed on through its va_list form.
KYV_ON_DEMAND_FUNCTION(g_crypto, void, ERR_clear_error, (void), ())
KYV_ON_DEMAND_FUNCTION(g_crypto, void, ERR_new, (void), ())
KYV_ON_DEMAND_FUNCTION(g_crypto, void, ERR_set_debug, (const char* file, int line, const char* func),
                       (file, line, func))
KYV_ON_DEMAND_FUNCTION(g_crypto, void, ERR_vset_error, (int lib, int reason, const char* fmt, va_list args),
                       (lib, reason, fmt, args))
void ERR_set_error(int lib, int reason, const char* fmt, ...) {
  // C++ has no way to pass a "..." on to another variadic function, so the forwarder macro, which
  // needs a named list of arguments, cannot define this one. The arguments are collected in a
  // va_list instead, an ordinary value that ERR_vset_error accepts as a parameter.
  va_list args;
  // fmt serves here only to mark where the variable arguments begin, being the last named
  // parameter; its text is not looked at. A null fmt, which ERR_raise passes when there is no
  // extra message, therefore does no harm at this step and goes on to the library as it is.
  va_start(args, fmt);
  // This calls the forwarder defined just above, not the library directly, so the look-up and its
  // stored address live there and this function needs no static of its own. For a call with the
  // format "%d" and the value 7, args still stands before the 7 on entry, and the library reads it
  // while formatting. Afterwards the position of args is unspecified, so it must not be read or
  // passed on a second time.
  ERR_vset_error(lib, reason, fmt, args);
  // va_end has to run in the same function as its va_start; ERR_vset_error only borrows the list
  // and does not end it for this function.
  va_end(args);
}

// Digests.
KYV_ON_DEMAND_FUNCTION(g_crypto, const EVP_MD*, EVP_get_digestbyname, (const char* name), (name))
KYV_ON_DEMAND_FUNCTION(g_crypto, EVP_MD*, EVP_MD_fetch, (OSSL_LIB_CTX * context, const char* name, const char* properties),
                       (context, name, properties))
KYV_ON_DEMAND_FUNCTION(g_crypto, void, EVP_MD_free, (EVP_MD * md), (md))
KYV_ON_DEMAND_FUNCTION(g_crypto, int, EVP_MD_get_size, (const EVP_MD* md), (md))
KYV_ON_DEMAND_FUNCTION(g_crypto, int, EVP_MD_get_type, (const EVP_MD* md), (md))
KYV_ON_DEMAND_FUNCTION(g_crypto, EVP_MD_CTX*, EVP_MD_CTX_new, (void), ())
KYV_ON_DEMAND_FUNCTION(g_crypto, void, EVP_MD_CTX_free, (EVP_MD_CTX * context), (context))
KYV_ON_DEMAND_FUNCTION(g_crypto, int, EVP_DigestInit_ex, (EVP_MD_CTX * context, const EVP_MD* type, ENGINE* impl),
                       (context, type, impl))
KYV_ON_DEMAND_FUNCTION(g_crypto, int, EVP_DigestUpdate, (EVP_MD_CTX * context, const void* data, size_t count),
                       (context, data, count))
KYV_ON_DEMAND_FUNCTION(g_crypto, int, EVP_DigestFinal_ex, (EVP_MD_CTX * context, unsigned char* md, unsigned int* size),
                       (context, md, size))

// Keys, certificates and their stacks.
KYV_ON_DEMAND_FUNCTION(g_crypto, void, EVP_PKEY_free, (EVP_PKEY * key), (key))
KYV_ON_DEMAND_FUNCTION(g_crypto, void, X509_free, (X509 * cert), (cert))
KYV_ON_DEMAND_FUNCTION(g_crypto, int, X509_check_private_key, (const X509* cert, const EVP_PKEY* key), (cert, key))
KYV_ON_DEMAND_FUNCTION(g_crypto, int, OPENSSL_sk_num, (const OPENSSL_STACK* stack), (stack))
KYV_ON_DEMAND_FUNCTION(g_crypto, void*, OPENSSL_sk_value, (const OPENSSL_STACK* stack, int index), (stack, index))
KYV_ON_DEMAND_FUNCTION(g_crypto, void, OPENSSL_sk_pop_free, (OPENSSL_STACK * stack, void (*free_item)(void*)),
                       (stack, free_item))
KYV_ON_DEMAND_FUNCTION(g_crypto, PKCS12*, d2i_PKCS12, (PKCS12 * *out, const unsigned char** in, long length),
                       (out, in, length))
KYV_ON_DEMAND_FUNCTION(g_crypto, void, PKCS12_free, (PKCS12 * p12), (p12))
KYV_ON_DEMAND_FUNCTION(g_crypto, int, PKCS12_parse,
                       (PKCS12 * p12, const char* pass, EVP_PKEY** key, X509** cert, STACK_OF(X509) * *chain),
                       (p12, pass, key, cert, chain))

// ASN.1 and PKCS#7 signed data.
KYV_ON_DEMAND_FUNCTION(g_crypto, ASN1_OBJECT*, OBJ_nid2obj, (int nid), (nid))
KYV_ON_DEMAND_FUNCTION(g_crypto, ASN1_STRING*, ASN1_STRING_new, (void), ())
KYV_ON_DEMAND_FUNCTION(g_crypto, void, ASN1_STRING_free, (ASN1_STRING * string), (string))
KYV_ON_DEMAND_FUNCTION(g_crypto, int, ASN1_STRING_set, (ASN1_STRING * string, const void* data, int length),
                       (string, data, length))
KYV_ON_DEMAND_FUNCTION(g_crypto, PKCS7*, PKCS7_new, (void), ())
KYV_ON_DEMAND_FUNCTION(g_crypto, void, PKCS7_free, (PKCS7 * p7), (p7))
KYV_ON_DEMAND_FUNCTION(g_crypto, int, PKCS7_set_type, (PKCS7 * p7, int type), (p7, type))
KYV_ON_DEMAND_FUNCTION(g_crypto, PKCS7_SIGNER_INFO*, PKCS7_add_signature,
                       (PKCS7 * p7, X509* cert, EVP_PKEY* key, const EVP_MD* digest), (p7, cert, key, digest))
KYV_ON_DEMAND_FUNCTION(g_crypto, int, PKCS7_add_attrib_content_type, (PKCS7_SIGNER_INFO * signer, ASN1_OBJECT* type),
                       (signer, type))
KYV_ON_DEMAND_FUNCTION(g_crypto, int, PKCS7_add1_attrib_digest,
                       (PKCS7_SIGNER_INFO * signer, const unsigned char* md, int length), (signer, md, length))
KYV_ON_DEMAND_FUNCTION(g_crypto, int, PKCS7_add_signed_attribute,
                       (PKCS7_SIGNER_INFO * signer, int nid, int type, void* data), (signer, nid, type, data))
KYV_ON_DEMAND_FUNCTION(g_crypto, int, PKCS7_add_certificate, (PKCS7 * p7, X509* cert), (p7, cert))
KYV_ON_DEMAND_FUNCTION(g_crypto, int, PKCS7_content_new, (PKCS7 * p7, int nid), (p7, nid))
KYV_ON_DEMAND_FUNCTION(g_crypto, long, PKCS7_ctrl, (PKCS7 * p7, int command, long number, char* pointer),
                       (p7, command, number, pointer))
KYV_ON_DEMAND_FUNCTION(g_crypto, int, PKCS7_SIGNER_INFO_sign, (PKCS7_SIGNER_INFO * signer), (signer))
KYV_ON_DEMAND_FUNCTION(g_crypto, int, i2d_PKCS7, (const PKCS7* p7, unsigned char** out), (p7, out))
KYV_ON_DEMAND_FUNCTION(g_crypto, ESS_SIGNING_CERT*, OSSL_ESS_signing_cert_new_init,
                       (const X509* cert, const STACK_OF(X509) * chain, int set_issuer_serial),
                       (cert, chain, set_issuer_serial))
KYV_ON_DEMAND_FUNCTION(g_crypto, ESS_SIGNING_CERT_V2*, OSSL_ESS_signing_cert_v2_new_init,
                       (const EVP_MD* digest, const X509* cert, const STACK_OF(X509) * chain, int set_issuer_serial),
                       (digest, cert, chain, set_issuer_serial))
KYV_ON_DEMAND_FUNCTION(g_crypto, void, ESS_SIGNING_CERT_free, (ESS_SIGNING_CERT * cert), (cert))
KYV_ON_DEMAND_FUNCTION(g_crypto, void, ESS_SIGNING_CERT_V2_free, (ESS_SIGNING_CERT_V2 * cert), (cert))
KYV_ON_DEMAND_FUNCTION(g_crypto, int, i2d_ESS_SIGNING_CERT, (const ESS_SIGNING_CERT* cert, unsigned char** out),
                       (cert, out))
KYV_ON_DEMAND_FUNCTION(g_crypto, int, i2d_ESS_SIGNING_CERT_V2, (const ESS_SIGNING_CERT_V2* cert, unsigned char** out),
                       (cert, out))

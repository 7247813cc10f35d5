/*
 * Opens password-encrypted Office compound files. The constructor reads "\EncryptionInfo", refuses
 * what it does not support and fills the salts, verifiers and key sizes that the const methods
 * work from; m_kind is then 1 for the standard form or 3 for the agile one. VerifyPassword and
 * SecretKey both go through DeriveKey and Decrypt, and DecryptPackage uses the secret key on
 * "\EncryptedPackage". DecryptPackage does not test the password, so VerifyPassword has to succeed
 * first. DecryptEncryptedPackage runs that whole order, trying the process-wide default password
 * before the caller's.
 */
#include "OOXML/OfficeFileDecryptor.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "Common/Base64.h"
#include "Common/Crypto/AES.h"
#include "Common/Crypto/HashContext.h"
#include "Common/Crypto/RC4.h"
#include "Common/Exception.h"
#include "Common/RefCountedBuffer.h"
#include "Filters/ExtSharedBufInputFilter.h"
#include "Filters/Filter.h"
#include "OOXML/Base/OOXMLBadOfficeDocException.h"
#include "OPC/Package.h"
#include "OPC/PartContent.h"
#include "OPC/XmlTree.h"
#include "StructuredStorage/Common/b2x_stream.h"
#include "StructuredStorage/Reader/StructuredStorageReader.h"
#include "StructuredStorage/Reader/VirtualStream.h"

namespace kyv {
namespace OOXML {

namespace {

constexpr char kSourceFile[] = "OOXML/OfficeFileDecryptor";
constexpr char kConstructor[] = "kyv::OOXML::OfficeFileDecryptor::OfficeFileDecryptor";
constexpr char kReadAgile[] = "kyv::OOXML::OfficeFileDecryptor::ReadAgileInfo";
constexpr char kIncorrectInfo[] = "The file is encrypted with incorrect encryption info.";
constexpr char kUnsupportedVersion[] = "The file is encrypted with an unsupported version of encryption.";
constexpr char kUnsupportedAlgorithm[] = "The file is encrypted with an unsupported encryption algorithm.";
constexpr char kUnsupportedHash[] = "The file is encrypted with an unsupported hash algorithm.";
constexpr char kEncryptionNs[] = "http://schemas.microsoft.com/office/2006/encryption";
constexpr char kPasswordNs[] = "http://schemas.microsoft.com/office/2006/keyEncryptor/password";
// In the agile form a new IV starts at each segment, so this size is part of the file format and
// not a tuning value. It is a multiple of the 16-byte AES block, so no block is split between two
// Decrypt calls.
constexpr UInt32 kSegment = 4096;

// DeriveKey hashes one of these in after the spin loop, so a single password yields three
// unrelated keys: two for VerifyPassword and one for SecretKey.
const std::vector<UInt8> kVerifierInputBlock = {0xfe, 0xa7, 0xd2, 0x76, 0x3b, 0x4b, 0x9e, 0x79};
const std::vector<UInt8> kVerifierValueBlock = {0xd7, 0xaa, 0x0f, 0x6d, 0x30, 0x61, 0x34, 0x4e};
const std::vector<UInt8> kKeyValueBlock = {0x14, 0x6e, 0x0b, 0xe7, 0xab, 0xac, 0xd0, 0xd6};

std::mutex g_password_mutex;
// The reference is to shared state, to be used under g_password_mutex; GetDefaultPassword
// therefore returns a copy and not this reference.
UString& DefaultPasswordStorage() {
  static UString password(std::u16string(u"VelvetSweatshop"));
  return password;
}

// Because it never returns, the code after a call can rely on the refused condition being false,
// for instance that a pointer is not null.
[[noreturn]] void Refuse(const char* message, const char* function, Int32 line) {
  throw OOXMLBadOfficeDocException("false", line, kSourceFile, function, message, 0);
}

// Does no bounds check: the caller makes sure that at + 3 lies inside b. The top byte is widened
// to unsigned before the shift because a value from 0x80 up would not fit a signed int.
UInt32 U32At(const std::vector<UInt8>& b, size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<UInt32>(b[at + 3]) << 24);
}

// Gives the low byte first whatever the machine's byte order, so 258 becomes 02 01 00 00.
std::vector<UInt8> LE32(UInt32 v) {
  return {static_cast<UInt8>(v), static_cast<UInt8>(v >> 8), static_cast<UInt8>(v >> 16),
          static_cast<UInt8>(v >> 24)};
}

// Cut to the length, or padded with 0x36 up to it.
std::vector<UInt8> Fit(std::vector<UInt8> v, size_t length) {
  // For a 32-byte key a 64-byte SHA-512 digest is cut in half, while a 20-byte SHA-1 digest gains
  // twelve bytes of 0x36.
  v.resize(length, 0x36);
  return v;
}

std::vector<UInt8> ReadWhole(OfficeFileDecryptor::Reader& reader, const char16_t* name, UInt64 limit) {
  std::shared_ptr<b2xtranslator::StructuredStorage::Reader::VirtualStream> s = reader.GetStream(UString(name));
  const Int64 size = s->getLength64();
  // The size comes from the file, so it is held against the limit before memory is allocated for
  // it.
  if (size < 0 || static_cast<UInt64>(size) > limit) Refuse(kIncorrectInfo, kConstructor, __LINE__);
  std::vector<UInt8> out(static_cast<size_t>(size));
  size_t done = 0;
  while (done < out.size()) {
    // Reads at most 1 MiB at a time, which also keeps the count within Int32; a stream of 2.5 MiB
    // takes at least three reads.
    const Int32 want = static_cast<Int32>(std::min<size_t>(out.size() - done, 1u << 20));
    std::vector<UInt8> chunk = s->ReadBytes(want);
    // A stream that ends before its stated size is refused here; without the test the loop would
    // never finish, as done would stop growing.
    if (chunk.empty()) Refuse(kIncorrectInfo, kConstructor, __LINE__);
    std::memcpy(out.data() + done, chunk.data(), chunk.size());
    done += chunk.size();
  }
  return out;
}

std::vector<UInt8> Base64Bytes(const std::string& text) {
  const std::string raw = Base64Decode(text);
  return std::vector<UInt8>(raw.begin(), raw.end());
}

std::string Upper(std::string s) {
  // Converts ASCII letters alone and so does not depend on the locale, which suits the fixed
  // algorithm names it is used for.
  for (char& c : s) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  return s;
}

// Translates a name into the number that HashContext::Init and HashDigestSize take, regardless of
// case: "sha512" gives 4. Zero means unknown, and both callers refuse it.
int HashKind(const std::string& name) {
  const std::string hash = Upper(name);
  // Office writes "SHA1" in key data as often as the documented "SHA-1".
  if (hash == "SHA-1" || hash == "SHA1") return 1;
  if (hash == "SHA256") return 2;
  if (hash == "SHA384") return 3;
  if (hash == "SHA512") return 4;
  if (hash == "MD5") return 5;
  return 0;
}

}  // namespace

UString OfficeFileDecryptor::GetDefaultPassword() {
  std::lock_guard<std::mutex> lock(g_password_mutex);
  return DefaultPasswordStorage();
}

// Affects files opened from now on in the whole process. Setting an empty password switches the
// default attempt off, because callers skip an empty one.
void OfficeFileDecryptor::SetDefaultPassword(const UString& password) {
  std::lock_guard<std::mutex> lock(g_password_mutex);
  DefaultPasswordStorage() = password;
}

OfficeFileDecryptor::OfficeFileDecryptor(Reader& reader) {
  // The description is small; anything larger is not one.
  const std::vector<UInt8> info = ReadWhole(reader, u"\\EncryptionInfo", 1u << 20);
  // Eight bytes cover the version pair and the flags, which lets ReadStandardInfo read its flags
  // and ReadAgileInfo subtract 8 without a check of their own.
  if (info.size() < 8) Refuse(kIncorrectInfo, kConstructor, __LINE__);
  // Two little-endian 16-bit numbers: the bytes 04 00 04 00 mean 4.4, the agile form, and 03 00 02
  // 00 mean 3.2, the standard one.
  const UInt32 major = info[0] | (info[1] << 8);
  const UInt32 minor = info[2] | (info[3] << 8);
  if ((major == 2 || major == 3 || major == 4) && minor == 2) {
    m_kind = 1;
    ReadStandardInfo(info);
  } else if ((major == 3 || major == 4) && minor == 3) {
    m_kind = 2;
    Refuse(kUnsupportedVersion, kConstructor, __LINE__);
  } else if (major == 4 && minor == 4) {
    m_kind = 3;
    ReadAgileInfo(info);
  } else {
    Refuse(kUnsupportedVersion, kConstructor, __LINE__);
  }
  // ReadStandardInfo returns without choosing a cipher when the flags do not ask for CryptoAPI
  // encryption; such a file is turned away here.
  if (m_cipher == 0 || m_hash == 0) Refuse(kUnsupportedAlgorithm, kConstructor, __LINE__);
}

void OfficeFileDecryptor::ReadStandardInfo(const std::vector<UInt8>& info) {
  // Version, Flags, HeaderSize; then the header and the verifier.
  const UInt32 flags = U32At(info, 4);
  if (info.size() < 12) Refuse(kIncorrectInfo, kConstructor, __LINE__);
  const UInt32 header_size = U32At(info, 8);
  // At least 24 bytes are needed for the two fields read below, the last of which ends at header
  // byte 20. The upper bound is written as a subtraction, which cannot wrap after the size test
  // above, so a huge header_size cannot overflow an addition.
  if (header_size < 24 || header_size > info.size() - 12) Refuse(kIncorrectInfo, kConstructor, __LINE__);
  const size_t header = 12;
  const UInt32 alg_id = U32At(info, header + 8);
  UInt32 key_size = U32At(info, header + 16);
  size_t at = header + header_size;
  // SaltSize, Salt (16), EncryptedVerifier (16), VerifierHashSize, EncryptedVerifierHash.
  const bool crypto_api = (flags & 0x04) != 0 && (flags & 0x10) == 0;
  const bool aes = (flags & 0x20) != 0;
  // The verifier hash is a 20-byte SHA-1 digest; under AES it is stored padded to two whole
  // blocks, hence 32.
  const size_t hash_bytes = aes ? 32 : 20;
  // With AES that is 72 bytes after the header, otherwise 60. The assignments below take their
  // ranges without further checks.
  if (info.size() - at < 4 + 16 + 16 + 4 + hash_bytes) Refuse(kIncorrectInfo, kConstructor, __LINE__);
  // Steps over the salt size field; the salt is taken as 16 bytes whatever the field says.
  at += 4;
  m_password_salt.assign(info.begin() + static_cast<std::ptrdiff_t>(at), info.begin() + static_cast<std::ptrdiff_t>(at + 16));
  at += 16;
  m_encrypted_verifier.assign(info.begin() + static_cast<std::ptrdiff_t>(at), info.begin() + static_cast<std::ptrdiff_t>(at + 16));
  at += 16 + 4;
  m_encrypted_verifier_hash.assign(info.begin() + static_cast<std::ptrdiff_t>(at),
                                   info.begin() + static_cast<std::ptrdiff_t>(at + hash_bytes));
  m_key_data_salt = m_password_salt;
  m_hash = 1;
  m_data_hash = 1;
  // The standard form does not store an iteration count; it is fixed at 50000.
  m_spin_count = 50000;
  m_cipher_feedback = 0;
  if (!crypto_api) return;
  if (aes) {
    // The cipher codes 2, 3 and 4 stand for AES with 128, 192 and 256 bits, the same numbering
    // ReadAgileInfo uses.
    m_cipher = alg_id == 0x660F ? 3 : alg_id == 0x6610 ? 4 : 2;
    const UInt32 expected = m_cipher == 3 ? 192 : m_cipher == 4 ? 256 : 128;
    // The key length follows the cipher; a header that says otherwise is damaged.
    if (key_size != expected) Refuse(kIncorrectInfo, kConstructor, __LINE__);
  } else {
    m_cipher = 1;
    // A stored size of zero means the 40-bit default. The size must also be whole bytes, since
    // DeriveKey divides it by 8.
    if (key_size == 0) key_size = 40;
    if (key_size < 40 || key_size > 128 || key_size % 8 != 0) Refuse(kIncorrectInfo, kConstructor, __LINE__);
  }
  m_key_bits = key_size;
  m_data_key_bits = key_size;
}

void OfficeFileDecryptor::ReadAgileInfo(const std::vector<UInt8>& info) {
  std::unique_ptr<OPC::XmlElement> root;
  try {
    // The XML starts after the eight bytes of version and flags. Parser errors are turned into the
    // same refusal as other malformed descriptions.
    root = OPC::ParseXmlBytes(info.data() + 8, info.size() - 8, "\\EncryptionInfo");
  } catch (const Common::Exception&) {
    Refuse(kIncorrectInfo, kReadAgile, __LINE__);
  }
  if (!root || !root->Is(kEncryptionNs, "encryption")) Refuse(kIncorrectInfo, kReadAgile, __LINE__);
  const OPC::XmlElement* key_data = root->Child(kEncryptionNs, "keyData");
  const OPC::XmlElement* encryptors = root->Child(kEncryptionNs, "keyEncryptors");
  const OPC::XmlElement* encryptor = encryptors ? encryptors->Child(kEncryptionNs, "keyEncryptor") : nullptr;
  const OPC::XmlElement* key = encryptor ? encryptor->Child(kPasswordNs, "encryptedKey") : nullptr;
  if (!key) Refuse(kIncorrectInfo, kReadAgile, __LINE__);
  const char* names[] = {"keyBits", "cipherAlgorithm", "hashAlgorithm", "saltValue", "spinCount", "blockSize",
                         "cipherChaining", "encryptedVerifierHashInput", "encryptedVerifierHashValue",
                         "encryptedKeyValue"};
  // Checking all the names up front is what allows the dereferences of key->Attribute(...) below
  // without a null test; a newly read attribute belongs in this list.
  for (const char* n : names) {
    if (!key->Attribute(n)) Refuse(kIncorrectInfo, kReadAgile, __LINE__);
  }
  if (!key_data || !key_data->Attribute("saltValue")) Refuse(kIncorrectInfo, kReadAgile, __LINE__);
  auto number = [&](const char* name) -> UInt64 {
    const std::string& text = *key->Attribute(name);
    // Digits alone, and at most twelve of them, mean that std::stoull can neither reject the text
    // nor overflow: the largest value is 999999999999.
    if (text.empty() || text.size() > 12 || text.find_first_not_of("0123456789") != std::string::npos) {
      Refuse(kIncorrectInfo, kReadAgile, __LINE__);
    }
    return std::stoull(text);
  };
  const UInt64 key_bits = number("keyBits");
  if (Upper(*key->Attribute("cipherAlgorithm")) != "AES") Refuse(kUnsupportedAlgorithm, kReadAgile, __LINE__);
  m_hash = HashKind(*key->Attribute("hashAlgorithm"));
  if (m_hash == 0) Refuse(kUnsupportedHash, kReadAgile, __LINE__);
  const UInt64 spin = number("spinCount");
  const UInt64 block = number("blockSize");
  // Values that reach the key schedule and the loops are held to what AES and
  // a bounded derivation take.
  if (key_bits != 128 && key_bits != 192 && key_bits != 256) Refuse(kIncorrectInfo, kReadAgile, __LINE__);
  if (block != 16 || spin > kMaxSpinCount) Refuse(kIncorrectInfo, kReadAgile, __LINE__);
  m_key_bits = static_cast<UInt32>(key_bits);
  m_cipher = key_bits == 192 ? 3 : key_bits == 256 ? 4 : 2;
  m_spin_count = static_cast<UInt32>(spin);
  m_block_size = static_cast<UInt32>(block);
  std::string chaining = *key->Attribute("cipherChaining");
  for (char& c : chaining) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  // Any other chaining name leads to CBC in Decrypt.
  m_cipher_feedback = chaining == "chainingmodecfb" ? 1 : 0;
  m_password_salt = Base64Bytes(*key->Attribute("saltValue"));
  m_key_data_salt = Base64Bytes(*key_data->Attribute("saltValue"));
  m_encrypted_verifier = Base64Bytes(*key->Attribute("encryptedVerifierHashInput"));
  m_encrypted_verifier_hash = Base64Bytes(*key->Attribute("encryptedVerifierHashValue"));
  m_encrypted_key_value = Base64Bytes(*key->Attribute("encryptedKeyValue"));
  // Sixteen bytes is the least that fills an IV, because DeriveIV without a block key uses the
  // salt itself.
  auto salt_ok = [](const std::vector<UInt8>& s) { return s.size() >= 16 && s.size() <= 64; };
  if (!salt_ok(m_password_salt) || !salt_ok(m_key_data_salt)) Refuse(kIncorrectInfo, kReadAgile, __LINE__);
  const size_t digest = Crypto::HashDigestSize(static_cast<UInt32>(m_hash));
  // Ciphertext comes in whole 16-byte blocks, so a 20-byte SHA-1 hash needs at least 32 bytes here
  // and a 64-byte SHA-512 hash exactly four blocks or more.
  auto blocks_ok = [](const std::vector<UInt8>& v, size_t at_least) {
    return !v.empty() && v.size() % 16 == 0 && v.size() >= at_least && v.size() <= 4096;
  };
  if (!blocks_ok(m_encrypted_verifier, 16) || !blocks_ok(m_encrypted_verifier_hash, digest) ||
      !blocks_ok(m_encrypted_key_value, 16)) {
    Refuse(kIncorrectInfo, kReadAgile, __LINE__);
  }
  // The package is encrypted with the key data's key, which need not be the
  // password encryptor's kind: a 128-bit SHA-1 package key under a 256-bit
  // SHA-512 password key is common.
  m_data_key_bits = m_key_bits;
  m_data_hash = m_hash;
  if (const std::string* bits = key_data->Attribute("keyBits")) {
    if (*bits != "128" && *bits != "192" && *bits != "256") Refuse(kIncorrectInfo, kReadAgile, __LINE__);
    m_data_key_bits = static_cast<UInt32>(std::stoul(*bits));
  }
  if (const std::string* name = key_data->Attribute("hashAlgorithm")) {
    m_data_hash = HashKind(*name);
    if (m_data_hash == 0) Refuse(kUnsupportedHash, kReadAgile, __LINE__);
  }
  if (const std::string* size = key_data->Attribute("blockSize")) {
    if (*size != "16") Refuse(kIncorrectInfo, kReadAgile, __LINE__);
  }
  // SecretKey shortens the decrypted value to the package key's length; this test keeps that
  // resize from padding a short value with zeros. A 256-bit key needs at least 32 bytes.
  if (m_encrypted_key_value.size() < m_data_key_bits / 8) Refuse(kIncorrectInfo, kReadAgile, __LINE__);
  // CFB runs the forward cipher, whose 192-bit schedule is not available.
  if (m_cipher_feedback && (m_cipher == 3 || m_data_key_bits == 192)) {
    Refuse(kUnsupportedAlgorithm, kReadAgile, __LINE__);
  }
}

// Takes the hash as a parameter because the password side uses m_hash and the package side
// m_data_hash, which may differ.
std::vector<UInt8> OfficeFileDecryptor::DigestOf(const std::vector<UInt8>& data, int hash) const {
  Crypto::HashContext h;
  h.Init(static_cast<UInt32>(hash));
  h.Update(data.data(), static_cast<Int32>(data.size()));
  std::vector<UInt8> out(Crypto::HashDigestSize(static_cast<UInt32>(hash)));
  h.Final(out.data());
  return out;
}

// Hashes salt and password, repeats the hash m_spin_count times with a counter, then mixes in the
// block key. The full loop runs on each call, so checking an agile password costs it twice and
// fetching the package key a third time.
std::vector<UInt8> OfficeFileDecryptor::DeriveKey(const UString& password, const std::vector<UInt8>& block_key) const {
  const UInt32 kind = static_cast<UInt32>(m_hash);
  const size_t digest = Crypto::HashDigestSize(kind);
  std::vector<UInt8> h(digest);
  Crypto::HashContext ctx;
  ctx.Init(kind);
  ctx.Update(m_password_salt.data(), static_cast<Int32>(m_password_salt.size()));
  std::vector<UInt8> units;
  units.reserve(password.GetLength() * 2);
  for (UInt32 i = 0; i < password.GetLength(); ++i) {
    // The password is hashed as UTF-16 with the low byte first, without a terminator: "A"
    // contributes 41 00.
    const char16_t u = password.GetBuffer()[i];
    units.push_back(static_cast<UInt8>(u));
    units.push_back(static_cast<UInt8>(u >> 8));
  }
  ctx.Update(units.data(), static_cast<Int32>(units.size()));
  ctx.Final(h.data());
  // Room for the counter and the longest digest in use, the 64 bytes of SHA-512.
  UInt8 buffer[4 + 64];
  for (UInt32 i = 0; i < m_spin_count; ++i) {
    // The counter goes before the previous digest and starts at 0; changing either would give a
    // different key for the same password.
    buffer[0] = static_cast<UInt8>(i);
    buffer[1] = static_cast<UInt8>(i >> 8);
    buffer[2] = static_cast<UInt8>(i >> 16);
    buffer[3] = static_cast<UInt8>(i >> 24);
    std::memcpy(buffer + 4, h.data(), digest);
    ctx.Init(kind);
    ctx.Update(buffer, static_cast<Int32>(4 + digest));
    ctx.Final(h.data());
  }
  ctx.Init(kind);
  ctx.Update(h.data(), static_cast<Int32>(digest));
  ctx.Update(block_key.data(), static_cast<Int32>(block_key.size()));
  ctx.Final(h.data());
  const size_t key_length = m_key_bits / 8;
  if (m_kind == 3) return Fit(std::move(h), key_length);
  // Standard encryption stretches the hash through the 0x36 and 0x5C pads.
  auto pad = [&](UInt8 fill) {
    std::vector<UInt8> b(64, fill);
    // The digest is XORed over the start of the 64-byte pad and the rest keeps the fill byte, so
    // the two fill values give two different hashes.
    for (size_t i = 0; i < digest && i < 64; ++i) b[i] ^= h[i];
    std::vector<UInt8> out(digest);
    ctx.Init(kind);
    ctx.Update(b.data(), 64);
    ctx.Final(out.data());
    return out;
  };
  // SHA-1 gives 20 bytes per pad. A 16-byte key fits in the first; a 32-byte key takes the second
  // as well, making 40 bytes that are then cut to 32.
  std::vector<UInt8> key = pad(0x36);
  if (key_length > key.size()) {
    std::vector<UInt8> x2 = pad(0x5C);
    key.insert(key.end(), x2.begin(), x2.end());
  }
  key.resize(key_length);
  return key;
}

std::vector<UInt8> OfficeFileDecryptor::DeriveIV(const std::vector<UInt8>& salt, const std::vector<UInt8>* block_key,
                                                 int hash) const {
  // Without a block key the salt serves as the IV directly; with one, salt and block key are
  // hashed together, and a 20-byte SHA-1 result, for example, is cut to 16.
  if (!block_key) return Fit(salt, m_block_size);
  std::vector<UInt8> data = salt;
  data.insert(data.end(), block_key->begin(), block_key->end());
  return Fit(DigestOf(data, hash), m_block_size);
}

// For AES in ECB or CBC, size has to be a multiple of 16; ReadAgileInfo and DecryptPackage check
// this before calling.
std::vector<UInt8> OfficeFileDecryptor::Decrypt(const std::vector<UInt8>& key, const std::vector<UInt8>& iv,
                                                const UInt8* data, size_t size) const {
  std::vector<UInt8> out(size);
  if (size == 0) return out;
  if (m_cipher == 1) {
    Crypto::RC4 rc4(key.data(), key.size());
    rc4.Process(data, out.data(), size);
    return out;
  }
  Crypto::AESContext ctx{};
  UInt8 chain[16] = {};
  // Works on a local copy of the IV. The standard form passes an empty one, which leaves zeros
  // that ECB does not use.
  if (!iv.empty()) std::memcpy(chain, iv.data(), std::min<size_t>(16, iv.size()));
  // The schedule follows the key's own length: the package key and the
  // password keys may differ.
  if (m_cipher_feedback) {
    // The else branch can take every other length as 128 bits because ReadAgileInfo refuses
    // 192-bit keys together with CFB.
    if (key.size() == 32) {
      Crypto::AESSetEncryptKey256(key.data(), ctx);
    } else {
      Crypto::AESSetEncryptKey128(key.data(), ctx);
    }
    Crypto::AESDecryptCFB(data, out.data(), size, chain, ctx);
    return out;
  }
  if (key.size() == 32) {
    Crypto::AESSetDecryptKey256(key.data(), ctx);
  } else if (key.size() == 24) {
    Crypto::AESSetDecryptKey192(key.data(), ctx);
  } else {
    Crypto::AESSetDecryptKey128(key.data(), ctx);
  }
  // The standard form encrypts blocks independently of each other, whereas the agile form chains
  // them.
  if (m_kind == 1) {
    Crypto::AESDecryptECB(data, out.data(), size, ctx);
  } else {
    Crypto::AESDecryptCBC(data, out.data(), size, chain, ctx);
  }
  return out;
}

bool OfficeFileDecryptor::VerifyPassword(const UString& password) const {
  if (m_kind == 1) {
    // Block number 0 is the one used throughout the standard form, so SecretKey derives this very
    // key again.
    const std::vector<UInt8> key = DeriveKey(password, LE32(0));
    const std::vector<UInt8> verifier = Decrypt(key, {}, m_encrypted_verifier.data(), m_encrypted_verifier.size());
    const std::vector<UInt8> hash =
        Decrypt(key, {}, m_encrypted_verifier_hash.data(), m_encrypted_verifier_hash.size());
    Crypto::HashContext sha1;
    sha1.Init(1);
    sha1.Update(verifier.data(), static_cast<Int32>(verifier.size()));
    UInt8 digest[20];
    sha1.Final(digest);
    // Under AES the decrypted hash is 32 bytes long, of which the last 12 are padding and are left
    // out of the comparison.
    return hash.size() >= 20 && std::memcmp(digest, hash.data(), 20) == 0;
  }
  // Both verifier values share this IV; what separates them is the key, derived from two different
  // block keys.
  const std::vector<UInt8> iv = DeriveIV(m_password_salt, nullptr, m_hash);
  const std::vector<UInt8> input = Decrypt(DeriveKey(password, kVerifierInputBlock), iv, m_encrypted_verifier.data(),
                                           m_encrypted_verifier.size());
  const std::vector<UInt8> value = Decrypt(DeriveKey(password, kVerifierValueBlock), iv,
                                           m_encrypted_verifier_hash.data(), m_encrypted_verifier_hash.size());
  // The verifier is as long as the salt; the rest of its last block is padding.
  std::vector<UInt8> verifier(input.begin(), input.begin() + static_cast<std::ptrdiff_t>(
                                                              std::min(input.size(), m_password_salt.size())));
  const std::vector<UInt8> digest = DigestOf(verifier, m_hash);
  // The decrypted value may be longer than the digest because of block padding, so only the
  // digest's length is compared; the size test keeps std::equal within value.
  return value.size() >= digest.size() && std::equal(digest.begin(), digest.end(), value.begin());
}

// In the standard form the password yields the package key directly. In the agile form it only
// unlocks a stored key, whose length follows the key data and not the password encryptor.
std::vector<UInt8> OfficeFileDecryptor::SecretKey(const UString& password) const {
  if (m_kind == 1) return DeriveKey(password, LE32(0));
  std::vector<UInt8> key = Decrypt(DeriveKey(password, kKeyValueBlock), DeriveIV(m_password_salt, nullptr, m_hash),
                                   m_encrypted_key_value.data(), m_encrypted_key_value.size());
  key.resize(m_data_key_bits / 8);
  return key;
}

std::unique_ptr<Filters::Filter> OfficeFileDecryptor::DecryptPackage(Reader& reader, const UString& password) const {
  const OPC::PackageLimits limits = OPC::PackageLimits::Get();
  // The 8 extra bytes are the length field in front of the data. Holding the rest to 0xFFFFFFF0
  // keeps the data size within the UInt32 casts below.
  const UInt64 cap = std::min<UInt64>(limits.max_total_bytes, 0xFFFFFFF0u) + 8;
  const std::vector<UInt8> stream = ReadWhole(reader, u"\\EncryptedPackage", cap);
  if (stream.size() < 8) Refuse(kIncorrectInfo, kConstructor, __LINE__);
  UInt64 declared = 0;
  // The length is stored low byte first, so it is assembled from index 7 down to 0.
  for (int i = 7; i >= 0; --i) declared = (declared << 8) | stream[static_cast<size_t>(i)];
  const size_t data = stream.size() - 8;
  if (m_cipher != 1 && data % 16 != 0) Refuse(kIncorrectInfo, kConstructor, __LINE__);
  // The length may be smaller than the data but not larger. A 5000-byte package under AES has 5008
  // bytes of data, decrypted as segments of 4096 and 912, and the last 8 bytes are dropped.
  if (declared > data) Refuse(kIncorrectInfo, kConstructor, __LINE__);
  // Derived once, ahead of the loop, because deriving it runs the whole spin count.
  const std::vector<UInt8> key = SecretKey(password);
  RefPtr<RefCountedLargeBuffer> out = RefCountedLargeBuffer::Create(static_cast<UInt32>(data));
  for (size_t at = 0, n = 0; at < data; at += kSegment, ++n) {
    const size_t count = std::min<size_t>(kSegment, data - at);
    std::vector<UInt8> iv;
    if (m_kind == 3) {
      // The segment's index is hashed with the key data salt, so equal plaintext in two segments
      // does not encrypt alike; n must therefore advance together with at.
      const std::vector<UInt8> segment = LE32(static_cast<UInt32>(n));
      iv = DeriveIV(m_key_data_salt, &segment, m_data_hash);
    }
    const std::vector<UInt8> plain = Decrypt(key, iv, stream.data() + 8 + at, count);
    std::memcpy(out->GetData() + at, plain.data(), count);
  }
  // The last block's padding is not the package's.
  if (declared == 0) return OPC::OwnedBytesStream(nullptr, 0);
  // The filter shares ownership of the buffer, so the result stays valid after the reader, the
  // decryptor and the source are gone.
  return std::make_unique<Filters::ExtSharedBufInputFilter>(RefPtr<RefCountedByteBlock>(out),
                                                            static_cast<UInt32>(declared));
}

// Takes ownership of the source and keeps it alive while the reader works on its iterator.
std::unique_ptr<Filters::Filter> DecryptEncryptedPackage(std::unique_ptr<Filters::Filter> source,
                                                         const UString& password) {
  b2x_streamreader stream(source->CreateInputIterator());
  OfficeFileDecryptor::Reader reader(stream);
  OfficeFileDecryptor decryptor(reader);
  const UString fixed = OfficeFileDecryptor::GetDefaultPassword();
  if (!fixed.Empty() && decryptor.VerifyPassword(fixed)) return decryptor.DecryptPackage(reader, fixed);
  if (!password.Empty() && decryptor.VerifyPassword(password)) return decryptor.DecryptPackage(reader, password);
  // A missing password and a wrong one end in the same exception here, recognisable by the
  // function text "Encrypted Document" and the code 2.
  throw Common::Exception("", 0, "", "Encrypted Document",
                          "The document is encrypted. The correct password has to be provided to open the document.", 2);
}

}  // namespace OOXML
}  // namespace kyv

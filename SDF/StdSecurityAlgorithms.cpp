#include "SDF/StdSecurityAlgorithms.h"

#include <algorithm>
#include <cstring>

#include "Common/Crypto/AES.h"
#include "Common/Crypto/MD5.h"
#include "Common/Crypto/RC4.h"
#include "Common/Crypto/SHA256.h"
#include "Common/Crypto/SHA512.h"
#include "Common/Exception.h"
#include "Common/SecureRandom.h"

namespace kyv {
namespace SDF {
namespace StdSecurity {

const UInt8 kPasswordPadding[32] = {
    0x28, 0xBF, 0x4E, 0x5E, 0x4E, 0x75, 0x8A, 0x41, 0x64, 0x00, 0x4E, 0x56, 0xFF, 0xFA, 0x01, 0x08,
    0x2E, 0x2E, 0x00, 0xB6, 0xD0, 0x68, 0x3E, 0x80, 0x2F, 0x0C, 0xA9, 0xFE, 0x64, 0x53, 0x69, 0x7A,
};

namespace {

constexpr size_t kEntryLength = 32;       // O and U for revisions 2 to 4
constexpr size_t kEntryLengthRev56 = 48;  // O and U for revisions 5 and 6: hash, two salts
constexpr size_t kSaltLength = 8;

void RequireSize(size_t size, size_t needed, const char* what) {
  if (size < needed)
    KYV_THROW("size >= needed", "%s must hold at least %u bytes, not %u", what,
              unsigned(needed), unsigned(size));
}

// Wipes key material from the stack when it goes out of scope.
template <size_t N>
struct Secret {
  UInt8 bytes[N] = {};
  ~Secret() {
    volatile UInt8* p = bytes;
    for (size_t i = 0; i < N; ++i) p[i] = 0;
  }
  UInt8* data() { return bytes; }
  static constexpr size_t size() { return N; }
};

// The password cut or padded to 32 bytes.
void PadPassword(ByteSpan password, UInt8 out[32]) {
  size_t n = std::min<size_t>(password.size(), 32);
  if (n > 0) std::memcpy(out, password.data(), n);
  std::memcpy(out + n, kPasswordPadding, 32 - n);
}

// 20 RC4 passes over `data`, each keyed with `key` XORed with the pass
// counter. Each pass XORs a keystream into the data, so the order of the
// passes does not matter.
void TwentyRC4Passes(const UInt8* key, size_t key_len, UInt8* data, size_t length) {
  Secret<16> pass_key;
  for (int counter = 19; counter >= 0; --counter) {
    for (size_t k = 0; k < key_len; ++k) pass_key.bytes[k] = UInt8(key[k] ^ counter);
    Crypto::RC4 rc4(pass_key.bytes, key_len);
    rc4.Process(data, data, length);
  }
}

ByteSpan CutPasswordRev56(ByteSpan password) {
  return password.first(std::min(password.size(), kMaxPasswordLengthRev56));
}

// SHA-256 of password, salt and (for owner values) U; revision 6 runs the
// result through HashRev6.
void HashRev56(ByteSpan password, const UInt8* salt, ByteSpan U, bool revision6,
               std::span<UInt8, 32> out) {
  Crypto::SHA256Context ctx;
  Crypto::SHA256Init(ctx);
  Crypto::SHA256Update(ctx, password.data(), password.size());
  Crypto::SHA256Update(ctx, salt, kSaltLength);
  Crypto::SHA256Update(ctx, U.data(), U.size());
  Crypto::SHA256Final(ctx, out.data());
  if (revision6) HashRev6(password, out, U);
}

// AES-256 CBC with a zero IV and no padding over 32 bytes.
void CryptKey256(const UInt8 key[32], const UInt8* in, UInt8* out, bool encrypt) {
  Crypto::AESContext ctx;
  UInt8 iv[16] = {};
  int failed;
  if (encrypt) {
    Crypto::AESSetEncryptKey256(key, ctx);
    failed = Crypto::AESEncryptCBC(in, out, 32, iv, ctx);
  } else {
    Crypto::AESSetDecryptKey256(key, ctx);
    failed = Crypto::AESDecryptCBC(in, out, 32, iv, ctx);
  }
  std::memset(&ctx, 0, sizeof ctx);
  KYV_ASSERT(failed == 0, "AES-256 key encryption failed");
}

}  // namespace

void CheckKeyLength(Int32 key_len) {
  if (key_len < kMinKeyLength || key_len > kMaxKeyLength)
    KYV_THROW("key_len >= kMinKeyLength && key_len <= kMaxKeyLength",
              "Invalid key length: %d bytes (must be %d to %d)", int(key_len),
              int(kMinKeyLength), int(kMaxKeyLength));
}

void ComputeFileKey(ByteSpan password, ByteSpan file_id, ByteSpan O, Int32 P, Int32 R,
                    Int32 key_len, MutableByteSpan key_out, bool encrypt_metadata) {
  CheckKeyLength(key_len);
  RequireSize(O.size(), kEntryLength, "O");
  RequireSize(key_out.size(), size_t(key_len), "The key output");

  Secret<32> padded;
  PadPassword(password, padded.data());
  const UInt32 p = UInt32(P);
  const UInt8 p_bytes[4] = {UInt8(p), UInt8(p >> 8), UInt8(p >> 16), UInt8(p >> 24)};

  Crypto::MD5Context ctx;
  Crypto::MD5Init(ctx);
  Crypto::MD5Update(ctx, padded.data(), 32);
  Crypto::MD5Update(ctx, O.data(), kEntryLength);
  Crypto::MD5Update(ctx, p_bytes, 4);
  Crypto::MD5Update(ctx, file_id.data(), file_id.size());
  if (R >= 4 && !encrypt_metadata) {
    const UInt8 kAllOnes[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    Crypto::MD5Update(ctx, kAllOnes, 4);
  }
  Secret<16> digest;
  Crypto::MD5Final(digest.data(), ctx);
  if (R >= 3) {
    for (int i = 0; i < 50; ++i) Crypto::MD5Digest(digest.data(), size_t(key_len), digest.data());
  }
  std::memcpy(key_out.data(), digest.data(), size_t(key_len));
}

void ComputeUserEntry(ByteSpan password, ByteSpan file_id, ByteSpan O, Int32 P, Int32 R,
                      Int32 key_len, MutableByteSpan key_out, bool encrypt_metadata,
                      MutableByteSpan U_out) {
  RequireSize(U_out.size(), kEntryLength, "The U output");
  ComputeFileKey(password, file_id, O, P, R, key_len, key_out, encrypt_metadata);
  if (R == 2) {
    Crypto::RC4 rc4(key_out.data(), size_t(key_len));
    rc4.Process(kPasswordPadding, U_out.data(), kEntryLength);
  } else if (R == 3 || R == 4) {
    Crypto::MD5Context ctx;
    Crypto::MD5Init(ctx);
    Crypto::MD5Update(ctx, kPasswordPadding, 32);
    Crypto::MD5Update(ctx, file_id.data(), file_id.size());
    Crypto::MD5Final(U_out.data(), ctx);
    TwentyRC4Passes(key_out.data(), size_t(key_len), U_out.data(), kEntryLength);
  }
}

void ComputeOwnerEntry(ByteSpan password, Int32 R, Int32 key_len, ByteSpan input,
                       MutableByteSpan output) {
  CheckKeyLength(key_len);
  RequireSize(input.size(), kEntryLength, "The owner entry input");
  RequireSize(output.size(), kEntryLength, "The owner entry output");

  Secret<32> padded;
  PadPassword(password, padded.data());
  Secret<16> digest;
  Crypto::MD5Digest(padded.data(), 32, digest.data());
  std::memmove(output.data(), input.data(), kEntryLength);
  if (R == 2) {
    Crypto::RC4 rc4(digest.data(), size_t(key_len));
    rc4.Process(output.data(), output.data(), kEntryLength);
    return;
  }
  for (int i = 0; i < 50; ++i) Crypto::MD5Digest(digest.data(), 16, digest.data());
  TwentyRC4Passes(digest.data(), size_t(key_len), output.data(), kEntryLength);
}

bool CheckUserPassword(ByteSpan password, ByteSpan file_id, ByteSpan O, ByteSpan U, ByteSpan OE,
                       ByteSpan UE, Int32 P, Int32 R, Int32 key_len, MutableByteSpan key_out,
                       bool encrypt_metadata) {
  if (R == 5 || R == 6) {
    bool distinct = true;  // only the owner check may clear the caller's flag
    return CheckPasswordRev56(true, password, O, U, OE, UE, key_out, distinct, R == 6);
  }
  if (R < 2 || R > 4) return false;
  CheckKeyLength(key_len);
  RequireSize(U.size(), kEntryLength, "U");
  RequireSize(key_out.size(), size_t(key_len), "The key output");

  Secret<16> key;
  Secret<32> computed;
  ComputeUserEntry(password, file_id, O, P, R, key_len, MutableByteSpan(key.data(), key.size()),
                   encrypt_metadata, MutableByteSpan(computed.data(), computed.size()));
  // Revisions 3 and 4 define only the first 16 bytes of U.
  const size_t compared = R == 2 ? kEntryLength : 16;
  if (std::memcmp(computed.data(), U.data(), compared) != 0) return false;
  std::memcpy(key_out.data(), key.data(), size_t(key_len));
  return true;
}

bool CheckOwnerPassword(ByteSpan password, ByteSpan file_id, ByteSpan O, ByteSpan U, ByteSpan OE,
                        ByteSpan UE, Int32 P, Int32 R, Int32 key_len,
                        std::vector<UInt8>& user_password_out, bool& owner_pw_distinct,
                        MutableByteSpan key_out, bool encrypt_metadata) {
  if (R == 5 || R == 6)
    return CheckPasswordRev56(false, password, O, U, OE, UE, key_out, owner_pw_distinct, R == 6);
  if (R < 2 || R > 4) return false;
  RequireSize(O.size(), kEntryLength, "O");

  // Applying the owner key to O gives back the padded user password.
  Secret<32> user_password;
  ComputeOwnerEntry(password, R, key_len, O.first(kEntryLength),
                    MutableByteSpan(user_password.data(), user_password.size()));
  const ByteSpan user(user_password.data(), user_password.size());
  if (!CheckUserPassword(user, file_id, O, U, OE, UE, P, R, key_len, key_out, encrypt_metadata))
    return false;

  if (std::memcmp(user_password.data(), kPasswordPadding, 32) == 0)
    user_password_out.clear();
  else
    user_password_out.assign(user.begin(), user.end());
  if (password.empty()) {
    owner_pw_distinct = false;
  } else if (password.size() <= 32) {
    Secret<32> padded;
    PadPassword(password, padded.data());
    if (std::memcmp(padded.data(), user_password.data(), 32) == 0) owner_pw_distinct = false;
  }
  return true;
}

bool CheckPasswordRev56(bool user_check, ByteSpan password, ByteSpan O, ByteSpan U, ByteSpan OE,
                        ByteSpan UE, MutableByteSpan key_out, bool& owner_pw_distinct,
                        bool revision6) {
  RequireSize(O.size(), kEntryLengthRev56, "O");
  RequireSize(U.size(), kEntryLengthRev56, "U");
  RequireSize(OE.size(), 32, "OE");
  RequireSize(UE.size(), 32, "UE");
  RequireSize(key_out.size(), kRev56KeyLength, "The key output");

  const ByteSpan pw = CutPasswordRev56(password);
  const ByteSpan u48 = U.first(kEntryLengthRev56);
  Secret<32> hash;
  std::span<UInt8, 32> hash_span(hash.data(), 32);

  auto user_matches = [&]() {
    HashRev56(pw, U.data() + 32, ByteSpan(), revision6, hash_span);
    return std::memcmp(hash.data(), U.data(), 32) == 0;
  };

  HashRev56(pw, O.data() + 32, u48, revision6, hash_span);
  if (std::memcmp(hash.data(), O.data(), 32) == 0) {
    HashRev56(pw, O.data() + 40, u48, revision6, hash_span);
    CryptKey256(hash.data(), OE.data(), key_out.data(), false);
    if (user_matches()) owner_pw_distinct = false;
    return true;
  }
  if (!user_check || !user_matches()) return false;
  HashRev56(pw, U.data() + 40, ByteSpan(), revision6, hash_span);
  CryptKey256(hash.data(), UE.data(), key_out.data(), false);
  return true;
}

bool CheckUserEntryRev56(ByteSpan password, ByteSpan U, ByteSpan UE, MutableByteSpan key_out, bool revision6) {
  RequireSize(U.size(), kEntryLengthRev56, "U");
  RequireSize(UE.size(), 32, "UE");
  RequireSize(key_out.size(), kRev56KeyLength, "The key output");
  const ByteSpan pw = CutPasswordRev56(password);
  Secret<32> hash;
  std::span<UInt8, 32> hash_span(hash.data(), 32);
  HashRev56(pw, U.data() + 32, ByteSpan(), revision6, hash_span);
  if (std::memcmp(hash.data(), U.data(), 32) != 0) return false;
  HashRev56(pw, U.data() + 40, ByteSpan(), revision6, hash_span);
  CryptKey256(hash.data(), UE.data(), key_out.data(), false);
  return true;
}

void HashRev6(ByteSpan password, std::span<UInt8, 32> hash, ByteSpan U) {
  if (!U.empty()) RequireSize(U.size(), kEntryLengthRev56, "U");
  const ByteSpan pw = CutPasswordRev56(password);
  const ByteSpan u = U.first(U.empty() ? 0 : kEntryLengthRev56);

  // K1 is 64 repetitions of password, K and U; E replaces it in place.
  constexpr size_t kMaxRepeat = kMaxPasswordLengthRev56 + 64 + kEntryLengthRev56;
  UInt8 k1[64 * kMaxRepeat];
  Secret<64> k;
  size_t k_len = 32;
  std::memcpy(k.data(), hash.data(), 32);

  Crypto::AESContext aes;
  size_t e_len = 0;
  for (size_t i = 0;; ++i) {
    // At least 64 rounds; then on until the last byte of E is at most i - 32.
    if (i >= 64 && i >= size_t(k1[e_len - 1]) + 32) break;
    const size_t repeat = pw.size() + k_len + u.size();
    UInt8* p = k1;
    if (!pw.empty()) std::memcpy(p, pw.data(), pw.size());
    std::memcpy(p + pw.size(), k.data(), k_len);
    if (!u.empty()) std::memcpy(p + pw.size() + k_len, u.data(), u.size());
    for (int r = 1; r < 64; ++r) std::memcpy(k1 + r * repeat, k1, repeat);
    e_len = 64 * repeat;

    UInt8 iv[16];
    std::memcpy(iv, k.data() + 16, 16);
    Crypto::AESSetEncryptKey128(k.data(), aes);
    Crypto::AESEncryptCBC(k1, k1, e_len, iv, aes);

    unsigned sum = 0;
    for (int b = 0; b < 16; ++b) sum += k1[b];
    switch (sum % 3) {
      case 0: {
        Crypto::SHA256Context ctx;
        Crypto::SHA256Init(ctx);
        Crypto::SHA256Update(ctx, k1, e_len);
        Crypto::SHA256Final(ctx, k.data());
        k_len = 32;
        break;
      }
      case 1: {
        Crypto::SHA512Context ctx;
        Crypto::SHA384Init(ctx);
        Crypto::SHA512Update(ctx, k1, e_len);
        Crypto::SHA384Final(ctx, k.data());
        k_len = 48;
        break;
      }
      default: {
        Crypto::SHA512Context ctx;
        Crypto::SHA512Init(ctx);
        Crypto::SHA512Update(ctx, k1, e_len);
        Crypto::SHA512Final(ctx, k.data());
        k_len = 64;
        break;
      }
    }
  }
  std::memset(&aes, 0, sizeof aes);
  std::memset(k1, 0, e_len);
  std::memcpy(hash.data(), k.data(), 32);
}

void ComputeEntriesRev6(ByteSpan password, ByteSpan file_key, MutableByteSpan entry_out,
                        MutableByteSpan encrypted_key_out, ByteSpan U) {
  RequireSize(file_key.size(), kRev56KeyLength, "The file key");
  RequireSize(entry_out.size(), kEntryLengthRev56, "The entry output");
  RequireSize(encrypted_key_out.size(), 32, "The encrypted key output");
  if (!U.empty()) RequireSize(U.size(), kEntryLengthRev56, "U");
  const ByteSpan pw = CutPasswordRev56(password);
  const ByteSpan u = U.first(U.empty() ? 0 : kEntryLengthRev56);

  // Bytes 32 to 39 are the validation salt, 40 to 47 the key salt.
  Common::SecureRandomBytes(entry_out.data() + 32, 2 * kSaltLength);
  Secret<32> hash;
  std::span<UInt8, 32> hash_span(hash.data(), 32);
  HashRev56(pw, entry_out.data() + 32, u, true, hash_span);
  std::memcpy(entry_out.data(), hash.data(), 32);
  HashRev56(pw, entry_out.data() + 40, u, true, hash_span);
  CryptKey256(hash.data(), file_key.data(), encrypted_key_out.data(), true);
}

void ComputePermsEntry(Int32 P, bool encrypt_metadata, ByteSpan file_key,
                       std::span<UInt8, 16> perms_out) {
  RequireSize(file_key.size(), kRev56KeyLength, "The file key");
  const UInt32 p = UInt32(P);
  UInt8 block[16] = {UInt8(p), UInt8(p >> 8), UInt8(p >> 16), UInt8(p >> 24),
                     0xFF, 0xFF, 0xFF, 0xFF,
                     UInt8(encrypt_metadata ? 'T' : 'F'), 'a', 'd', 'b'};
  Common::SecureRandomBytes(block + 12, 4);
  Crypto::AESContext ctx;
  Crypto::AESSetEncryptKey256(file_key.data(), ctx);
  int failed = Crypto::AESEncryptBlock(block, perms_out.data(), ctx);
  std::memset(&ctx, 0, sizeof ctx);
  KYV_ASSERT(failed == 0, "AES-256 Perms encryption failed");
}

size_t ComputeObjectKey(ByteSpan file_key, Int32 obj_num, UInt16 gen_num, bool aes,
                        std::span<UInt8, 16> key_out) {
  CheckKeyLength(Int32(std::min<size_t>(file_key.size(), 0x7FFFFFFF)));
  const UInt32 num = UInt32(obj_num);
  const UInt8 suffix[9] = {UInt8(num), UInt8(num >> 8), UInt8(num >> 16),
                           UInt8(gen_num), UInt8(gen_num >> 8),
                           0x73, 0x41, 0x6C, 0x54};  // "sAlT" for AES
  Crypto::MD5Context ctx;
  Crypto::MD5Init(ctx);
  Crypto::MD5Update(ctx, file_key.data(), file_key.size());
  Crypto::MD5Update(ctx, suffix, aes ? 9 : 5);
  Secret<16> digest;
  Crypto::MD5Final(digest.data(), ctx);
  const size_t length = std::min<size_t>(file_key.size() + (aes ? 9 : 5), 16);
  std::memcpy(key_out.data(), digest.data(), length);
  return length;
}

}  // namespace StdSecurity
}  // namespace SDF
}  // namespace kyv

#pragma once
#include <cstddef>

#include "Common/Types.h"

namespace kyv {
namespace Crypto {

// AES (FIPS 197) with CBC, CFB-128 and ECB modes over a caller-owned context.
// The functions that process data return 0 on success and 1 on failure: a
// context that no key function set up, or a CBC/ECB length that is not a
// multiple of 16 (then nothing is written). Encryption and decryption
// contexts are not interchangeable; CFB decryption takes an encryption
// context.
struct AESContext {
  // Round keys, room for the 15 of AES-256; a decryption context holds those
  // of the equivalent inverse cipher, last round first.
  UInt32 round_keys[60];
  // [0]: 16 times the number of rounds (160, 192 or 224), zero when not set
  // up; [2]: position inside the current CFB keystream block; [1], [3]: zero.
  UChar info[4];
};

constexpr size_t kAESBlockSize = 16;

// Key set-up always succeeds and returns 0.
int AESSetEncryptKey128(const UChar key[16], AESContext& ctx);
int AESSetEncryptKey256(const UChar key[32], AESContext& ctx);
int AESSetDecryptKey128(const UChar key[16], AESContext& ctx);
int AESSetDecryptKey192(const UChar key[24], AESContext& ctx);
int AESSetDecryptKey256(const UChar key[32], AESContext& ctx);

// One block; `in` and `out` may coincide.
int AESEncryptBlock(const UChar in[16], UChar out[16], const AESContext& ctx);
int AESDecryptBlock(const UChar in[16], UChar out[16], const AESContext& ctx);

// CBC over `length` bytes (a multiple of 16; 0 does nothing). `iv` is updated
// to the last ciphertext block, so consecutive calls continue one chain.
// `in` and `out` may coincide. No padding is added or removed.
int AESEncryptCBC(const UChar* in, UChar* out, size_t length, UChar iv[16],
                  const AESContext& ctx);
int AESDecryptCBC(const UChar* in, UChar* out, size_t length, UChar iv[16],
                  const AESContext& ctx);

// CFB-128 decryption of any length, resumable in pieces of any size (the
// keystream position is kept in the context, the keystream block in `iv`).
int AESDecryptCFB(const UChar* in, UChar* out, size_t length, UChar iv[16], AESContext& ctx);

// ECB decryption of `length` bytes (a multiple of 16).
int AESDecryptECB(const UChar* in, UChar* out, size_t length, const AESContext& ctx);

// PKCS#7 padding as PDF streams and strings use it. AESPaddingToAdd gives the
// count of padding bytes (1 to 16, each holding the count) to append to
// `length` plain bytes. AESPaddingToStrip gives how many trailing bytes of a
// decrypted buffer are padding: the last byte's value when it lies in 1 to 16
// and within the buffer, otherwise 0 (damaged padding then counts as no
// padding, so no data is lost).
size_t AESPaddingToAdd(size_t length);
size_t AESPaddingToStrip(const UChar* data, size_t length);

}  // namespace Crypto
}  // namespace kyv

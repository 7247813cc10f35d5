/*
 * Encrypts and decrypts AES blocks with lookup tables computed at compile time, and builds the
 * CBC, CFB and ECB modes on them. A key function fills the context with round keys and the round
 * count; the data functions read that count back through Rounds and return 1 when it is missing.
 * EncryptWords and DecryptWords then work on four column words, each with its own kind of key
 * schedule. On x86-64 the CBC functions switch to the processor's instructions when present, using
 * the same round keys. CBC and CFB leave their chaining state in the caller's iv, and CFB also
 * keeps a position in the context.
 */
#include "Common/Crypto/AES.h"

#include <cstring>

#if defined(__x86_64__)
#include <wmmintrin.h>
#endif

namespace kyv {
namespace Crypto {

namespace {

// The tables of the four-table form, built at compile time from the
// definitions of the S-box (inverse in GF(2^8), then the affine map) and of
// MixColumns, so each equals the table the standard lists. Words hold a
// column with row 0 in the low byte.
struct Tables {
  UChar sbox[256];
  UChar inv_sbox[256];
  UInt32 te[4][256];   // SubBytes + MixColumns, one table per row position
  UInt32 te4[4][256];  // last encryption round: the S-box in each byte position
  UInt32 td[4][256];   // InvSubBytes + InvMixColumns
  UInt32 td4[4][256];  // last decryption round: the inverse S-box in each byte
  UInt32 tk[4][256];   // InvMixColumns of a single byte, for the decryption keys
  // Powers of 2 in the field, starting at 1. A 128-bit key uses all ten, a 192-bit key eight and a
  // 256-bit key seven.
  UChar rcon[10];
};

// Doubles a field element: a bit shifted out at the top is folded back with 0x1b, so 0x80 becomes
// 0x1b.
constexpr UChar XTime(UChar x) { return UChar((x << 1) ^ ((x & 0x80) ? 0x1b : 0)); }

// Adds up the doublings of a selected by the bits of b, with XOR as addition: Mul(0x63, 3) is 0x63
// ^ 0xc6 = 0xa5.
constexpr UChar Mul(UChar a, UChar b) {
  UChar r = 0;
  while (b) {
    if (b & 1) r ^= a;
    a = XTime(a);
    b >>= 1;
  }
  return r;
}

constexpr UChar Rotl8(UChar x, int n) { return UChar((x << n) | (x >> (8 - n))); }

// The test for 0 is needed because MakeTables rotates by 8 * k with k = 0, and a shift by 32 is
// undefined and would not compile in a constant expression.
constexpr UInt32 Rotl32(UInt32 x, int n) { return n == 0 ? x : (x << n) | (x >> (32 - n)); }

constexpr UInt32 Column(UChar r0, UChar r1, UChar r2, UChar r3) {
  return UInt32(r0) | (UInt32(r1) << 8) | (UInt32(r2) << 16) | (UInt32(r3) << 24);
}

constexpr Tables MakeTables() {
  Tables t{};
  for (int x = 0; x < 256; ++x) {
    // x^254 is the multiplicative inverse (0 maps to 0).
    UChar inv = 1, base = UChar(x);
    // Square and multiply: 254 is binary 11111110, so the result is the product of x^2, x^4 and so
    // on up to x^128.
    for (int e = 254; e; e >>= 1) {
      if (e & 1) inv = Mul(inv, base);
      base = Mul(base, base);
    }
    if (x == 0) inv = 0;
    UChar s = UChar(inv ^ Rotl8(inv, 1) ^ Rotl8(inv, 2) ^ Rotl8(inv, 3) ^ Rotl8(inv, 4) ^ 0x63);
    t.sbox[x] = s;
    t.inv_sbox[s] = UChar(x);
  }
  // A separate loop, because inv_sbox is filled in the order of S-box outputs and is complete only
  // after all 256 inputs.
  for (int x = 0; x < 256; ++x) {
    UChar s = t.sbox[x], y = t.inv_sbox[x], b = UChar(x);
    UInt32 te0 = Column(Mul(s, 2), s, s, Mul(s, 3));
    UInt32 td0 = Column(Mul(y, 14), Mul(y, 9), Mul(y, 13), Mul(y, 11));
    UInt32 tk0 = Column(Mul(b, 14), Mul(b, 9), Mul(b, 13), Mul(b, 11));
    for (int k = 0; k < 4; ++k) {
      // Table k is table 0 rotated by k bytes, which puts the contribution of a row k byte into
      // the right rows of the output column. For x = 0, s is 0x63 and te0 is 0xa56363c6.
      t.te[k][x] = Rotl32(te0, 8 * k);
      t.td[k][x] = Rotl32(td0, 8 * k);
      t.tk[k][x] = Rotl32(tk0, 8 * k);
      t.te4[k][x] = UInt32(s) << (8 * k);
      t.td4[k][x] = UInt32(y) << (8 * k);
    }
  }
  UChar r = 1;
  for (int i = 0; i < 10; ++i, r = XTime(r)) t.rcon[i] = r;
  return t;
}

constexpr Tables kT = MakeTables();

// Spot checks that stop the build if a change to the field arithmetic or the byte order of the
// words alters the tables.
static_assert(kT.sbox[0x00] == 0x63 && kT.sbox[0x53] == 0xed && kT.sbox[0xff] == 0x16);
static_assert(kT.inv_sbox[0x63] == 0x00 && kT.inv_sbox[0x00] == 0x52);
static_assert(kT.te[0][0] == 0xa56363c6u && kT.td[0][0] == 0x50a7f451u);
static_assert(kT.rcon[9] == 0x36);
// Sixty 4-byte words and four info bytes: 240 + 4.
static_assert(sizeof(AESContext) == 244, "AES context layout");

// Assembled byte by byte, so neither the alignment of the pointer nor the byte order of the
// machine matters.
inline UInt32 Load32(const UChar* p) {
  return UInt32(p[0]) | (UInt32(p[1]) << 8) | (UInt32(p[2]) << 16) | (UInt32(p[3]) << 24);
}

inline void Store32(UChar* p, UInt32 v) {
  p[0] = UChar(v);
  p[1] = UChar(v >> 8);
  p[2] = UChar(v >> 16);
  p[3] = UChar(v >> 24);
}

inline void LoadBlock(const UChar* p, UInt32 s[4]) {
  for (int j = 0; j < 4; ++j) s[j] = Load32(p + 4 * j);
}

inline void StoreBlock(UChar* p, const UInt32 s[4]) {
  for (int j = 0; j < 4; ++j) Store32(p + 4 * j, s[j]);
}

inline UInt32 B(UInt32 w, int k) { return (w >> (8 * k)) & 0xff; }

// The number of rounds of a set-up context, 0 when it was not set up.
inline int Rounds(const AESContext& ctx) {
  // Key set-up stores 160, 192 or 224 for 10, 12 or 14 rounds. Other values give 0, which the
  // callers turn into a failure, so a zeroed context is refused.
  UChar r = ctx.info[0];
  return (r == 160 || r == 192 || r == 224) ? r / 16 : 0;
}

// Expects 4 * (rounds + 1) key words: four are mixed in before the first round and four in each
// round after it.
void EncryptWords(const UInt32* rk, int rounds, UInt32 s[4]) {
  UInt32 s0 = s[0] ^ rk[0], s1 = s[1] ^ rk[1], s2 = s[2] ^ rk[2], s3 = s[3] ^ rk[3];
  for (int r = 1; r < rounds; ++r) {
    rk += 4;
    // Row k of new column j comes from old column j + k, modulo 4, which does ShiftRows as part of
    // the lookup. All four old columns are read for each new one, so the results wait in t0 to t3
    // until the round is done.
    UInt32 t0 = kT.te[0][B(s0, 0)] ^ kT.te[1][B(s1, 1)] ^ kT.te[2][B(s2, 2)] ^ kT.te[3][B(s3, 3)] ^ rk[0];
    UInt32 t1 = kT.te[0][B(s1, 0)] ^ kT.te[1][B(s2, 1)] ^ kT.te[2][B(s3, 2)] ^ kT.te[3][B(s0, 3)] ^ rk[1];
    UInt32 t2 = kT.te[0][B(s2, 0)] ^ kT.te[1][B(s3, 1)] ^ kT.te[2][B(s0, 2)] ^ kT.te[3][B(s1, 3)] ^ rk[2];
    UInt32 t3 = kT.te[0][B(s3, 0)] ^ kT.te[1][B(s0, 1)] ^ kT.te[2][B(s1, 2)] ^ kT.te[3][B(s2, 3)] ^ rk[3];
    s0 = t0;
    s1 = t1;
    s2 = t2;
    s3 = t3;
  }
  rk += 4;
  // The last round has no MixColumns, hence the plain S-box tables.
  s[0] = kT.te4[0][B(s0, 0)] ^ kT.te4[1][B(s1, 1)] ^ kT.te4[2][B(s2, 2)] ^ kT.te4[3][B(s3, 3)] ^ rk[0];
  s[1] = kT.te4[0][B(s1, 0)] ^ kT.te4[1][B(s2, 1)] ^ kT.te4[2][B(s3, 2)] ^ kT.te4[3][B(s0, 3)] ^ rk[1];
  s[2] = kT.te4[0][B(s2, 0)] ^ kT.te4[1][B(s3, 1)] ^ kT.te4[2][B(s0, 2)] ^ kT.te4[3][B(s1, 3)] ^ rk[2];
  s[3] = kT.te4[0][B(s3, 0)] ^ kT.te4[1][B(s0, 1)] ^ kT.te4[2][B(s1, 2)] ^ kT.te4[3][B(s2, 3)] ^ rk[3];
}

// Mirrors EncryptWords with rows taken from column j - k. The tables apply InvMixColumns before
// the round key is added, so the inner round keys must have gone through it too; a schedule
// straight from ExpandKey gives wrong output here.
void DecryptWords(const UInt32* rk, int rounds, UInt32 s[4]) {
  UInt32 s0 = s[0] ^ rk[0], s1 = s[1] ^ rk[1], s2 = s[2] ^ rk[2], s3 = s[3] ^ rk[3];
  for (int r = 1; r < rounds; ++r) {
    rk += 4;
    UInt32 t0 = kT.td[0][B(s0, 0)] ^ kT.td[1][B(s3, 1)] ^ kT.td[2][B(s2, 2)] ^ kT.td[3][B(s1, 3)] ^ rk[0];
    UInt32 t1 = kT.td[0][B(s1, 0)] ^ kT.td[1][B(s0, 1)] ^ kT.td[2][B(s3, 2)] ^ kT.td[3][B(s2, 3)] ^ rk[1];
    UInt32 t2 = kT.td[0][B(s2, 0)] ^ kT.td[1][B(s1, 1)] ^ kT.td[2][B(s0, 2)] ^ kT.td[3][B(s3, 3)] ^ rk[2];
    UInt32 t3 = kT.td[0][B(s3, 0)] ^ kT.td[1][B(s2, 1)] ^ kT.td[2][B(s1, 2)] ^ kT.td[3][B(s0, 3)] ^ rk[3];
    s0 = t0;
    s1 = t1;
    s2 = t2;
    s3 = t3;
  }
  rk += 4;
  s[0] = kT.td4[0][B(s0, 0)] ^ kT.td4[1][B(s3, 1)] ^ kT.td4[2][B(s2, 2)] ^ kT.td4[3][B(s1, 3)] ^ rk[0];
  s[1] = kT.td4[0][B(s1, 0)] ^ kT.td4[1][B(s0, 1)] ^ kT.td4[2][B(s3, 2)] ^ kT.td4[3][B(s2, 3)] ^ rk[1];
  s[2] = kT.td4[0][B(s2, 0)] ^ kT.td4[1][B(s1, 1)] ^ kT.td4[2][B(s0, 2)] ^ kT.td4[3][B(s3, 3)] ^ rk[2];
  s[3] = kT.td4[0][B(s3, 0)] ^ kT.td4[1][B(s2, 1)] ^ kT.td4[2][B(s1, 2)] ^ kT.td4[3][B(s0, 3)] ^ rk[3];
}

inline UInt32 SubWord(UInt32 w) {
  return kT.te4[0][B(w, 0)] ^ kT.te4[1][B(w, 1)] ^ kT.te4[2][B(w, 2)] ^ kT.te4[3][B(w, 3)];
}

// The encryption key schedule for a key of nk words.
void ExpandKey(const UChar* key, int nk, AESContext& ctx) {
  int rounds = nk + 6;
  int total = 4 * (rounds + 1);
  UInt32* w = ctx.round_keys;
  // Clearing the whole context also sets the CFB position in info[2] to 0, so a new key starts at
  // a block boundary.
  std::memset(&ctx, 0, sizeof ctx);
  for (int i = 0; i < nk; ++i) w[i] = Load32(key + 4 * i);
  for (int i = nk; i < total; ++i) {
    UInt32 t = w[i - 1];
    if (i % nk == 0) {
      // RotWord moves row 1 to row 0, which is a right rotation of our words.
      t = SubWord((t >> 8) | (t << 24)) ^ kT.rcon[i / nk - 1];
    } else if (nk > 6 && i % nk == 4) {
      t = SubWord(t);
    }
    w[i] = w[i - nk] ^ t;
  }
  // The largest value, 16 * 14 = 224, still fits the byte. Rounds accepts the context from here
  // on.
  ctx.info[0] = UChar(16 * rounds);
}

// Splits the word into bytes and combines their InvMixColumns products, which is valid because the
// step is linear over XOR.
inline UInt32 InvMixColumn(UInt32 w) {
  return kT.tk[0][B(w, 0)] ^ kT.tk[1][B(w, 1)] ^ kT.tk[2][B(w, 2)] ^ kT.tk[3][B(w, 3)];
}

// The equivalent inverse cipher's schedule: the encryption round keys in
// reverse round order, InvMixColumns applied to all but the outer two.
void MakeDecryptKey(const UChar* key, int nk, AESContext& ctx) {
  AESContext enc;
  ExpandKey(key, nk, enc);
  int rounds = nk + 6;
  std::memset(&ctx, 0, sizeof ctx);
  for (int r = 0; r <= rounds; ++r) {
    // With a 128-bit key, decryption round 0 takes encryption words 40 to 43 and round 10 takes
    // words 0 to 3.
    const UInt32* src = enc.round_keys + 4 * (rounds - r);
    UInt32* dst = ctx.round_keys + 4 * r;
    for (int j = 0; j < 4; ++j)
      dst[j] = (r == 0 || r == rounds) ? src[j] : InvMixColumn(src[j]);
  }
  ctx.info[0] = enc.info[0];
  std::memset(&enc, 0, sizeof enc);
}

#if defined(__x86_64__)
// The processor's AES instructions, where it has them: several times the
// tables' speed, and what a document's key derivation (thousands of blocks
// per password tried) and its encrypted streams spend most time on. The
// round keys are stored so that their bytes are the standard schedule, which
// is what the instructions take; the decryption schedule is already that of
// the equivalent inverse cipher.
bool HaveAESInstructions() {
  // The processor is asked once, on the first call, and the answer is kept.
  static const bool have = __builtin_cpu_supports("aes") && __builtin_cpu_supports("sse2");
  return have;
}

// Call this only after HaveAESInstructions has returned true, since the target attribute lets the
// instructions compile even for a processor without them. Blocks go one at a time because each
// needs the ciphertext of the one before.
__attribute__((target("aes,sse2"))) void EncryptCBCInstructions(const UInt32* rk, int rounds, const UChar* in,
                                                                 UChar* out, size_t length, UChar iv[16]) {
  // Room for 14 rounds plus the initial key.
  __m128i keys[15];
  for (int r = 0; r <= rounds; ++r) keys[r] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rk + 4 * r));
  __m128i chain = _mm_loadu_si128(reinterpret_cast<const __m128i*>(iv));
  for (size_t off = 0; off < length; off += 16) {
    __m128i s = _mm_xor_si128(chain, _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + off)));
    s = _mm_xor_si128(s, keys[0]);
    for (int r = 1; r < rounds; ++r) s = _mm_aesenc_si128(s, keys[r]);
    chain = _mm_aesenclast_si128(s, keys[rounds]);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + off), chain);
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(iv), chain);
}

// Blocks decrypt independently, four at a time; each is then chained with
// the ciphertext before it, read before anything is written (in place).
__attribute__((target("aes,sse2"))) void DecryptCBCInstructions(const UInt32* rk, int rounds, const UChar* in,
                                                                 UChar* out, size_t length, UChar iv[16]) {
  __m128i keys[15];
  for (int r = 0; r <= rounds; ++r) keys[r] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rk + 4 * r));
  __m128i chain = _mm_loadu_si128(reinterpret_cast<const __m128i*>(iv));
  size_t off = 0;
  // Eighty bytes make one group of four here and leave one block to the loop below.
  for (; off + 64 <= length; off += 64) {
    __m128i c[4], s[4];
    for (int k = 0; k < 4; ++k) {
      c[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + off + 16 * k));
      s[k] = _mm_xor_si128(c[k], keys[0]);
    }
    for (int r = 1; r < rounds; ++r)
      for (int k = 0; k < 4; ++k) s[k] = _mm_aesdec_si128(s[k], keys[r]);
    for (int k = 0; k < 4; ++k) s[k] = _mm_aesdeclast_si128(s[k], keys[rounds]);
    // The first block of the group uses the ciphertext carried over from the previous group, or iv
    // at the start, so chain may be replaced only after this.
    s[0] = _mm_xor_si128(s[0], chain);
    for (int k = 1; k < 4; ++k) s[k] = _mm_xor_si128(s[k], c[k - 1]);
    chain = c[3];
    for (int k = 0; k < 4; ++k) _mm_storeu_si128(reinterpret_cast<__m128i*>(out + off + 16 * k), s[k]);
  }
  // Handles the remaining blocks, at most three.
  for (; off < length; off += 16) {
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + off));
    __m128i s = _mm_xor_si128(c, keys[0]);
    for (int r = 1; r < rounds; ++r) s = _mm_aesdec_si128(s, keys[r]);
    s = _mm_xor_si128(_mm_aesdeclast_si128(s, keys[rounds]), chain);
    chain = c;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + off), s);
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(iv), chain);
}
#endif

}  // namespace

int AESSetEncryptKey128(const UChar key[16], AESContext& ctx) {
  ExpandKey(key, 4, ctx);
  return 0;
}

int AESSetEncryptKey256(const UChar key[32], AESContext& ctx) {
  ExpandKey(key, 8, ctx);
  return 0;
}

int AESSetDecryptKey128(const UChar key[16], AESContext& ctx) {
  MakeDecryptKey(key, 4, ctx);
  return 0;
}

// Six key words give 12 rounds and 52 round key words.
int AESSetDecryptKey192(const UChar key[24], AESContext& ctx) {
  MakeDecryptKey(key, 6, ctx);
  return 0;
}

int AESSetDecryptKey256(const UChar key[32], AESContext& ctx) {
  MakeDecryptKey(key, 8, ctx);
  return 0;
}

int AESEncryptBlock(const UChar in[16], UChar out[16], const AESContext& ctx) {
  int rounds = Rounds(ctx);
  if (rounds == 0) return 1;
  UInt32 s[4];
  // The input is fully read before the output is stored, which is what lets the two buffers
  // coincide.
  LoadBlock(in, s);
  EncryptWords(ctx.round_keys, rounds, s);
  StoreBlock(out, s);
  return 0;
}

int AESDecryptBlock(const UChar in[16], UChar out[16], const AESContext& ctx) {
  int rounds = Rounds(ctx);
  if (rounds == 0) return 1;
  UInt32 s[4];
  LoadBlock(in, s);
  DecryptWords(ctx.round_keys, rounds, s);
  StoreBlock(out, s);
  return 0;
}

int AESEncryptCBC(const UChar* in, UChar* out, size_t length, UChar iv[16],
                  const AESContext& ctx) {
  if (length % 16 != 0) return 1;
  // An empty input succeeds before the context is looked at, so it returns 0 even when no key was
  // set, and iv stays as it was.
  if (length == 0) return 0;
  int rounds = Rounds(ctx);
  if (rounds == 0) return 1;
#if defined(__x86_64__)
  if (HaveAESInstructions()) {
    EncryptCBCInstructions(ctx.round_keys, rounds, in, out, length, iv);
    return 0;
  }
#endif
  UInt32 chain[4];
  LoadBlock(iv, chain);
  for (size_t off = 0; off < length; off += 16) {
    // The chain words hold the previous ciphertext; after the XOR they are encrypted in place and
    // become this block's ciphertext.
    for (int j = 0; j < 4; ++j) chain[j] ^= Load32(in + off + 4 * j);
    EncryptWords(ctx.round_keys, rounds, chain);
    StoreBlock(out + off, chain);
  }
  StoreBlock(iv, chain);
  return 0;
}

int AESDecryptCBC(const UChar* in, UChar* out, size_t length, UChar iv[16],
                  const AESContext& ctx) {
  if (length % 16 != 0) return 1;
  if (length == 0) return 0;
  int rounds = Rounds(ctx);
  if (rounds == 0) return 1;
#if defined(__x86_64__)
  if (HaveAESInstructions()) {
    DecryptCBCInstructions(ctx.round_keys, rounds, in, out, length, iv);
    return 0;
  }
#endif
  // The ciphertext is kept apart from the working state because it becomes the next chain value
  // after out, possibly the same buffer, has been overwritten.
  UInt32 chain[4], cipher[4], s[4];
  LoadBlock(iv, chain);
  for (size_t off = 0; off < length; off += 16) {
    LoadBlock(in + off, cipher);
    for (int j = 0; j < 4; ++j) s[j] = cipher[j];
    DecryptWords(ctx.round_keys, rounds, s);
    for (int j = 0; j < 4; ++j) {
      s[j] ^= chain[j];
      chain[j] = cipher[j];
    }
    StoreBlock(out + off, s);
  }
  StoreBlock(iv, chain);
  return 0;
}

// Uses EncryptWords, as CFB makes its keystream by encryption in both directions. Twenty bytes
// take one whole block and four single bytes, leaving position 4; a next call with twelve bytes
// uses iv[4] to iv[15] and returns to 0.
int AESDecryptCFB(const UChar* in, UChar* out, size_t length, UChar iv[16], AESContext& ctx) {
  int rounds = Rounds(ctx);
  if (rounds == 0) return 1;
  unsigned pos = ctx.info[2] & 15;
  size_t n = 0;
  while (n < length) {
    // At position 0, iv holds a full block of ciphertext, or the initial value, and encrypting it
    // gives the next 16 keystream bytes.
    if (pos == 0) {
      UInt32 s[4];
      LoadBlock(iv, s);
      EncryptWords(ctx.round_keys, rounds, s);
      StoreBlock(iv, s);
      if (length - n >= 16) {
        for (int k = 0; k < 16; ++k) {
          // Saved first, because writing out may overwrite the input. The ciphertext byte then
          // replaces the used keystream byte and feeds the next encryption.
          UChar c = in[n + k];
          out[n + k] = c ^ iv[k];
          iv[k] = c;
        }
        n += 16;
        // A whole block leaves the position at 0, so the next pass makes new keystream at once.
        continue;
      }
    }
    UChar c = in[n];
    out[n] = c ^ iv[pos];
    iv[pos] = c;
    pos = (pos + 1) & 15;
    ++n;
  }
  ctx.info[2] = UChar(pos);
  return 0;
}

// Blocks are independent, so there is no iv and nothing carries over between calls.
int AESDecryptECB(const UChar* in, UChar* out, size_t length, const AESContext& ctx) {
  if (length % 16 != 0) return 1;
  if (length == 0) return 0;
  int rounds = Rounds(ctx);
  if (rounds == 0) return 1;
  UInt32 s[4];
  for (size_t off = 0; off < length; off += 16) {
    LoadBlock(in + off, s);
    DecryptWords(ctx.round_keys, rounds, s);
    StoreBlock(out + off, s);
  }
  return 0;
}

// A length already on a block boundary gets a full extra block: 32 gives 16, while 20 gives 12.
// There is therefore a last byte to read the count from.
size_t AESPaddingToAdd(size_t length) { return 16 - length % 16; }

size_t AESPaddingToStrip(const UChar* data, size_t length) {
  if (length == 0) return 0;
  size_t p = data[length - 1];
  // A last byte of 4 in a 32-byte buffer gives 4; a last byte of 0 or 17 gives 0.
  return (p >= 1 && p <= 16 && p <= length) ? p : 0;
}

}  // namespace Crypto
}  // namespace kyv

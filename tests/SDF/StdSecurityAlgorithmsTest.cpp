/*
 * Tests the password checks, key derivation and entry creation of PDF standard encryption,
 * revisions 2 to 6, against fixed vectors, a second implementation over OpenSSL and files read
 * through the qpdf program. The encryption values travel in one plain struct, filled from a
 * vector, from freshly computed entries or from a PDF, and two helpers turn that struct and a
 * password into a file key or nothing. Order matters when entries are built: up to revision 4 the
 * user entry depends on the owner entry, in revision 6 the owner entry depends on the user entry.
 * Tests that run qpdf skip themselves when it is not installed.
 */
#include "SDF/StdSecurityAlgorithms.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Common/Crypto/CryptoTestSupport.h"
#include "Common/Exception.h"
#include "support/Corpus.h"

namespace kyv::SDF::StdSecurity {
namespace {

using namespace kyv::Crypto::Testing;

// These views own nothing. A temporary passed through them, as in Span(std::string("user")), lives
// until the end of the full expression, so it is valid for the call it is an argument of but must
// not be kept in a span variable.
ByteSpan Span(const Bytes& b) { return ByteSpan(b.data(), b.size()); }
ByteSpan Span(const std::string& s) {
  return ByteSpan(reinterpret_cast<const UInt8*>(s.data()), s.size());
}

// Brings a password to the 32 bytes that revisions 2 to 4 work on: a longer one is cut, a shorter
// one is filled from the start of kPasswordPadding. "user" gives its 4 bytes and then 28 padding
// bytes; an empty password gives the whole padding.
Bytes Padded(const std::string& password) {
  Bytes out(32);
  size_t n = std::min<size_t>(password.size(), 32);
  std::memcpy(out.data(), password.data(), n);
  std::memcpy(out.data() + n, kPasswordPadding, 32 - n);
  return out;
}

// What an Encrypt dictionary and the trailer's ID give the algorithms.
struct EncryptValues {
  // Raw bytes, not hex. An entry the source lacks stays empty, as OE and UE do for revisions 2 to
  // 4.
  Bytes id, O, U, OE, UE;
  // key_len counts bytes, whereas Length in the PDF dictionary counts bits. P is signed, so
  // permission words with the top bit set appear as negative numbers such as -4.
  Int32 P = 0, R = 0, V = 0, key_len = 0;
  bool encrypt_metadata = true;
};

// The key of a file is 32 bytes for revisions 5 and 6, else key_len bytes.
size_t KeySize(const EncryptValues& e) { return e.R >= 5 ? 32 : size_t(e.key_len); }

// Stores O, U, OE and UE as the security handler does: in zeroed fields of 48
// and 32 bytes.
struct Fields {
  Bytes O = Bytes(48), U = Bytes(48), OE = Bytes(32), UE = Bytes(32);
  // Taking the smaller size keeps both source and target in range: a 32-byte O of revision 3 ends
  // up followed by 16 zero bytes, and an entry longer than its field is cut.
  explicit Fields(const EncryptValues& e) {
    std::copy_n(e.O.begin(), std::min<size_t>(e.O.size(), 48), O.begin());
    std::copy_n(e.U.begin(), std::min<size_t>(e.U.size(), 48), U.begin());
    std::copy_n(e.OE.begin(), std::min<size_t>(e.OE.size(), 32), OE.begin());
    std::copy_n(e.UE.begin(), std::min<size_t>(e.UE.size(), 32), UE.begin());
  }
};

// Returns the file key if the user check accepts the password and nullopt if it refuses. An
// exception thrown by the check passes through, so a wrong password and a rejected argument remain
// distinguishable.
std::optional<Bytes> UserKey(const EncryptValues& e, const std::string& password) {
  Fields f(e);
  Bytes key(32, 0);
  if (!CheckUserPassword(Span(password), Span(e.id), Span(f.O), Span(f.U), Span(f.OE),
                         Span(f.UE), e.P, e.R, e.key_len, MutableByteSpan(key),
                         e.encrypt_metadata))
    return std::nullopt;
  // The check gets a 32-byte buffer, enough for each revision, and the unused tail is dropped here
  // so that keys compare by value: a 40-bit file keeps 5 bytes.
  key.resize(KeySize(e));
  return key;
}

// What an accepted owner password yields. user_password is filled for revisions 2 to 4 only;
// distinct turns false when the same password also opens the file as user.
struct OwnerResult {
  Bytes key;
  Bytes user_password;
  bool distinct;
};

std::optional<OwnerResult> OwnerKey(const EncryptValues& e, const std::string& password) {
  Fields f(e);
  // The start values reveal writes: 0xEE still being there afterwards shows that user_password was
  // not touched, and since distinct starts as true, a false can only come from the check.
  OwnerResult r{Bytes(32, 0), Bytes{0xEE}, true};
  if (!CheckOwnerPassword(Span(password), Span(e.id), Span(f.O), Span(f.U), Span(f.OE),
                          Span(f.UE), e.P, e.R, e.key_len, r.user_password, r.distinct,
                          MutableByteSpan(r.key), e.encrypt_metadata))
    return std::nullopt;
  r.key.resize(KeySize(e));
  return r;
}

// ---------------------------------------------------------------------------
// Fixed vectors: files made with `qpdf --static-id` (user "user", owner
// "owner" unless said otherwise), with the key qpdf reports.

struct Vector {
  // The byte strings are hex, and empty where the revision has no such entry. key has two digits
  // per key byte, so 10 for the 5-byte key of revision 2.
  const char* name;
  Int32 R, V, key_len;
  bool encrypt_metadata;
  const char *user, *owner, *O, *U, *OE, *UE, *key;
};

// Tests pick entries by position: 0 is revision 2, 1 is revision 3, 2 is revision 4 with clear
// metadata and 4 is revision 6. Add new vectors at the end, or those indices must change too.
const Vector kVectors[] = {
    {"R2 RC4 40-bit", 2, 1, 5, true, "user", "owner",
     "94e8094419662a774442fb072e3d9f19e9d130ec09a4d0061e78fe920f7ab62f",
     "2aa12f26bcf1a217c0f1ee491745f646671475ae85bddf3e3c1a45a8457391cb", "", "", "ee4fd3a223"},
    {"R3 RC4 128-bit", 3, 2, 16, true, "user", "owner",
     "0ba3835f88f90388e74e54584125ce142be0de24c6b0d37746e075b891756671",
     "763f954d16622015ee88b60b3eb8f7590122456a91bae5134273a6db134c87c4", "", "",
     "55831911f0f2b9a08ac3cbcc766166db"},
    {"R4 AES-128 clear metadata", 4, 4, 16, false, "user", "owner",
     "0ba3835f88f90388e74e54584125ce142be0de24c6b0d37746e075b891756671",
     "fb8f3661d99bba02de37f0c770ae4d2a0122456a91bae5134273a6db134c87c4", "", "",
     "ca7f4da6a3bdc51a30f25e233d3cb9fc"},
    {"R5 AES-256", 5, 5, 32, true, "user", "owner",
     "2b1810fbfbae00d6280914fea64b0c1c28d7251a02fcc29fd675e1d498108f6c11bd070c7a6b0040a65cb7a97f55"
     "e0d8",
     "9b2eb6547da952bc4935e886e24c68b10b47f633a0534179cdff9d6874b95542f544c960a218e9920d1d2f97d8b3"
     "fbdd",
     "62426439625f177f4d3c7951bd342bebeac80e1ab5f99da86d6eb05ca23737e8",
     "37be46ae14544f3b16bc97a0583268a74d5a7a9c16765b57b134d0186a982112",
     "1b0a61d27d763ebe085bfa7066d80e282f5f7becd24e3e8395d7a17ca4ad99c4"},
    {"R6 AES-256", 6, 5, 32, true, "user", "owner",
     "d742604fe0365d03c725fa1cd777a9c146574fe11c07af97a2e61fc7020dc1927dc92f4fda61cfad269901a62741"
     "9e78",
     "768f3148425bdcc4843c3b112e6a8ef10f0d02acaf16c5e12d859e8383a3d2bd34913ca4f974506beecadfa5bb0d"
     "4b39",
     "803d508e1caef5e9e745454fca5f90f137bb12283bb2e0328d90b916a50b9c16",
     "224795256d5aca5d2b2d3cba7956967ae28c647e71ac6b66082b5b923d349e95",
     "564a6f267112e242457e99724f67be47959e655dcab8b2935f157148b28658cb"},
    {"R6 AES-256 empty user password", 6, 5, 32, true, "", "owner",
     "b264c681ca41be0f23c613b77cd0aca515b6861498d5e16ff062fdc77687e5e636bd400b495ba030e69a9c155e28"
     "4a44",
     "6a090eef61292a6bf732b5ea35da5a1cf8fafecba006e9e6760b543367107a66742e77f3076d595537eaa4ef6bca"
     "1261",
     "f80fdb120a6d4aa5e9c7421170168370c373f7517d2fd10341a4f10ccbeb4b24",
     "683101eb3d4a672cd97afc4fc8a8ba75417534d3ad4c59dee9f229cef03a213f",
     "08f14d5870a67dff559a58da156b96ef081bdeb80b54b89b53d144daa01a796b"},
};

// The ID and P are shared by all vectors. Up to revision 4 both are hashed into the file key, so
// changing either here would make the known passwords fail.
EncryptValues FromVector(const Vector& v) {
  EncryptValues e;
  e.id = FromHex("31415926535897932384626433832795");
  e.O = FromHex(v.O);
  e.U = FromHex(v.U);
  e.OE = FromHex(v.OE);
  e.UE = FromHex(v.UE);
  e.P = -4;
  e.R = v.R;
  e.V = v.V;
  e.key_len = v.key_len;
  e.encrypt_metadata = v.encrypt_metadata;
  return e;
}

TEST(StdSecurityAlgorithmsTest, KnownFilesGiveTheirKeysToBothPasswords) {
  for (const Vector& v : kVectors) {
    SCOPED_TRACE(v.name);
    const EncryptValues e = FromVector(v);
    auto user = UserKey(e, v.user);
    ASSERT_TRUE(user);
    EXPECT_EQ(ToHex(*user), v.key);
    auto owner = OwnerKey(e, v.owner);
    ASSERT_TRUE(owner);
    EXPECT_EQ(ToHex(owner->key), v.key);
    EXPECT_TRUE(owner->distinct);
    // Up to revision 4, O is the padded user password encrypted under a key made from the owner
    // password. The owner check can therefore recover it, still padded: "user" comes back as 32
    // bytes.
    if (v.R <= 4) {
      EXPECT_EQ(ToHex(owner->user_password), ToHex(Padded(v.user)));
    } else {
      EXPECT_EQ(owner->user_password, Bytes{0xEE});  // left alone
      // For revisions 5 and 6 the user check also accepts the owner password.
      auto as_user = UserKey(e, v.owner);
      ASSERT_TRUE(as_user);
      EXPECT_EQ(ToHex(*as_user), v.key);
    }
    EXPECT_FALSE(UserKey(e, "wrong"));
    EXPECT_FALSE(OwnerKey(e, "wrong"));
    EXPECT_FALSE(OwnerKey(e, v.user)) << "the user password is not the owner password";
  }
}

// Builds O first and then U from that computed O, not from the stored one, so an error in the
// first step also shows up in the comparisons of U and the key.
TEST(StdSecurityAlgorithmsTest, EntriesOfRevisionsTwoToFourAreReproduced) {
  for (const Vector& v : kVectors) {
    if (v.R > 4) continue;
    SCOPED_TRACE(v.name);
    const EncryptValues e = FromVector(v);
    // 16 bytes hold the longest key up to revision 4. For revision 2 only the first 5 of them are
    // compared.
    Bytes O(32), U(32), key(16);
    ComputeOwnerEntry(Span(std::string(v.owner)), v.R, v.key_len, Span(Padded(v.user)),
                      MutableByteSpan(O));
    EXPECT_EQ(ToHex(O), ToHex(e.O));
    ComputeUserEntry(Span(std::string(v.user)), Span(e.id), Span(O), e.P, v.R, v.key_len,
                     MutableByteSpan(key), v.encrypt_metadata, MutableByteSpan(U));
    // From revision 3 on, only the first 16 bytes of U are computed from the password; the other
    // 16 are arbitrary padding, so comparing them would test nothing.
    const size_t defined = v.R == 2 ? 32 : 16;
    EXPECT_EQ(ToHex(U.data(), defined), ToHex(e.U.data(), defined));
    EXPECT_EQ(ToHex(key.data(), size_t(v.key_len)), v.key);
  }
}

TEST(StdSecurityAlgorithmsTest, UserCheckComparesAllOfURevision2AndHalfOtherwise) {
  EncryptValues r2 = FromVector(kVectors[0]);
  // Flipping a bit in the very last byte shows that the comparison for revision 2 reaches the end
  // of the 32 bytes.
  r2.U[31] ^= 1;
  EXPECT_FALSE(UserKey(r2, "user"));

  EncryptValues r3 = FromVector(kVectors[1]);
  for (size_t i = 16; i < 32; ++i) r3.U[i] = UInt8(i * 7);  // arbitrary padding
  EXPECT_TRUE(UserKey(r3, "user"));
  // Byte 15 is the last one that counts, so together with the overwritten bytes 16 to 31 this
  // fixes the boundary from both sides.
  r3.U[15] ^= 1;
  EXPECT_FALSE(UserKey(r3, "user"));
}

TEST(StdSecurityAlgorithmsTest, EncryptMetadataTakesPartInTheKeyFromRevision4) {
  // This vector was made with encrypt_metadata false. Turning it on changes the derived key, so
  // the U computed from the right password no longer matches the stored one.
  EncryptValues e = FromVector(kVectors[2]);
  e.encrypt_metadata = true;
  EXPECT_FALSE(UserKey(e, "user"));
  // Revision 3 ignores the flag.
  EncryptValues r3 = FromVector(kVectors[1]);
  r3.encrypt_metadata = false;
  EXPECT_TRUE(UserKey(r3, "user"));
}

TEST(StdSecurityAlgorithmsTest, FailedChecksLeaveTheOutputsAlone) {
  for (const Vector& v : kVectors) {
    SCOPED_TRACE(v.name);
    const EncryptValues e = FromVector(v);
    Fields f(e);
    // The fill bytes are recognisable, so even a partial write by a refused check would be seen.
    // Both checks share this key buffer, and the comparison after them covers both.
    Bytes key(32, 0x5A);
    std::vector<UInt8> user{1, 2, 3};
    bool distinct = true;
    EXPECT_FALSE(CheckUserPassword(Span(std::string("nope")), Span(e.id), Span(f.O), Span(f.U),
                                   Span(f.OE), Span(f.UE), e.P, e.R, e.key_len,
                                   MutableByteSpan(key), e.encrypt_metadata));
    EXPECT_FALSE(CheckOwnerPassword(Span(std::string("nope")), Span(e.id), Span(f.O), Span(f.U),
                                    Span(f.OE), Span(f.UE), e.P, e.R, e.key_len, user, distinct,
                                    MutableByteSpan(key), e.encrypt_metadata));
    EXPECT_EQ(key, Bytes(32, 0x5A));
    EXPECT_EQ(user, (std::vector<UInt8>{1, 2, 3}));
    EXPECT_TRUE(distinct);
  }
}

TEST(StdSecurityAlgorithmsTest, UnknownRevisionsFailWithoutThrowing) {
  EncryptValues e = FromVector(kVectors[1]);
  // Values below, between and above the supported revisions, including a negative one. UserKey and
  // OwnerKey let exceptions through, so a throw would fail the test as well as a returned key
  // would.
  for (Int32 r : {0, 1, 7, 100, -3}) {
    e.R = r;
    EXPECT_FALSE(UserKey(e, "user")) << r;
    EXPECT_FALSE(OwnerKey(e, "owner")) << r;
  }
}

// ---------------------------------------------------------------------------
// Key lengths come from the file; they are bounded so no key buffer overruns.

TEST(StdSecurityAlgorithmsTest, KeyLengthsOutsideFortyTo128BitsAreRefused) {
  const EncryptValues e = FromVector(kVectors[1]);
  Fields f(e);
  // 4 and 17 lie directly outside the accepted range of 5 to 16 bytes. 32 is a proper key size for
  // revisions 5 and 6 but not for revision 3, and -1 would become a huge count if converted to
  // size_t unchecked.
  for (Int32 n : {-1, 0, 4, 17, 32, 256, 0x7FFFFFFF}) {
    SCOPED_TRACE(n);
    // With 64 bytes of room, lengths such as 17 and 32 fit the buffer, so the exception comes from
    // the length rule and not from a short output.
    Bytes key(64), U(32), O(32);
    EXPECT_THROW(ComputeFileKey(Span(std::string("user")), Span(e.id), Span(f.O), e.P, 3, n,
                                MutableByteSpan(key), true),
                 Common::Exception);
    EXPECT_THROW(ComputeOwnerEntry(Span(std::string("owner")), 3, n, Span(f.O), MutableByteSpan(O)),
                 Common::Exception);
    EXPECT_THROW(CheckUserPassword(Span(std::string("user")), Span(e.id), Span(f.O), Span(f.U),
                                   Span(f.OE), Span(f.UE), e.P, 3, n, MutableByteSpan(key), true),
                 Common::Exception);
    std::vector<UInt8> user;
    bool distinct = true;
    EXPECT_THROW(CheckOwnerPassword(Span(std::string("owner")), Span(e.id), Span(f.O), Span(f.U),
                                    Span(f.OE), Span(f.UE), e.P, 3, n, user, distinct,
                                    MutableByteSpan(key), true),
                 Common::Exception);
    std::array<UInt8, 16> object_key{};
    // ComputeObjectKey takes the length from the span itself, so only lengths that fit inside key
    // can be tried. Of the list these are 0, 4, 17 and 32.
    if (n >= 0 && n <= 64) {
      EXPECT_THROW(ComputeObjectKey(ByteSpan(key.data(), size_t(n)), 1, 0, false, object_key),
                   Common::Exception);
    }
  }
  Bytes key(16);
  // Both ends of the range, 5 and 16, must be accepted, otherwise the refusals above would also
  // pass with a check that is too strict.
  for (Int32 n : {5, 7, 16})
    EXPECT_NO_THROW(ComputeFileKey(Span(std::string("user")), Span(e.id), Span(f.O), e.P, 3, n,
                                   MutableByteSpan(key), true));
}

// Each call gets one buffer of the wrong size and otherwise fitting ones, so each exception can be
// traced to a single argument.
TEST(StdSecurityAlgorithmsTest, ShortBuffersAreRefused) {
  const EncryptValues e = FromVector(kVectors[1]);
  Bytes small(15), O31(31), key(16), U(32), out31(31);
  EXPECT_THROW(ComputeFileKey(Span(std::string("user")), Span(e.id), Span(e.O), e.P, 3, 16,
                              MutableByteSpan(small), true),
               Common::Exception);
  EXPECT_THROW(ComputeFileKey(Span(std::string("user")), Span(e.id), Span(O31), e.P, 3, 16,
                              MutableByteSpan(key), true),
               Common::Exception);
  EXPECT_THROW(ComputeUserEntry(Span(std::string("user")), Span(e.id), Span(e.O), e.P, 3, 16,
                                MutableByteSpan(key), true, MutableByteSpan(out31)),
               Common::Exception);
  // Here U merely lends its 32 bytes as a valid output; the argument under test is the 31-byte
  // padded user password. The next call reverses the roles.
  EXPECT_THROW(ComputeOwnerEntry(Span(std::string("o")), 3, 16, Span(O31), MutableByteSpan(U)),
               Common::Exception);
  EXPECT_THROW(ComputeOwnerEntry(Span(std::string("o")), 3, 16, Span(e.O), MutableByteSpan(out31)),
               Common::Exception);
  // Revisions 5 and 6 need 48-byte O and U, 32-byte OE, UE and key output.
  const EncryptValues r6 = FromVector(kVectors[4]);
  Bytes key32(32);
  bool distinct = true;
  // e comes from the revision 3 vector, so its U has 32 bytes where revision 6 needs 48. In the
  // second call all entries fit and the 16-byte key output is what is too short.
  EXPECT_THROW(CheckPasswordRev56(true, Span(std::string("user")), Span(r6.O), Span(e.U),
                                  Span(r6.OE), Span(r6.UE), MutableByteSpan(key32), distinct, true),
               Common::Exception);
  EXPECT_THROW(CheckPasswordRev56(true, Span(std::string("user")), Span(r6.O), Span(r6.U),
                                  Span(r6.OE), Span(r6.UE), MutableByteSpan(key), distinct, true),
               Common::Exception);
}

// ---------------------------------------------------------------------------
// Revision 6 against a reference written from the standard's wording over
// OpenSSL.

Bytes ReferenceHash(const std::string& password_in, const Bytes& salt, const Bytes& U, bool rev6) {
  // Only the first 127 bytes of a password count. The cut happens before anything is hashed
  // because the password enters both the first digest and each round. U is empty when hashing for
  // the user entry and the 48-byte user entry when hashing for the owner.
  const std::string password = password_in.substr(0, 127);
  Bytes input(password.begin(), password.end());
  input.insert(input.end(), salt.begin(), salt.end());
  input.insert(input.end(), U.begin(), U.end());
  Bytes K = ReferenceDigest("SHA256", input);
  // Revision 5 stops at the plain SHA-256 digest; the rounds below belong to revision 6.
  if (!rev6) return K;
  Bytes E;
  for (int round = 1;; ++round) {
    Bytes seq(password.begin(), password.end());
    seq.insert(seq.end(), K.begin(), K.end());
    seq.insert(seq.end(), U.begin(), U.end());
    Bytes K1;
    // Repeating the sequence 64 times makes the length a multiple of 64 and so of the 16-byte AES
    // block, whatever the password length. The cipher therefore needs no padding.
    for (int i = 0; i < 64; ++i) K1.insert(K1.end(), seq.begin(), seq.end());
    // The first 16 bytes of K are the AES key and the next 16 the IV. K may be longer than 32
    // bytes after a round, and then the rest plays no part here, though it is part of seq.
    E = ReferenceCipher("AES-128-CBC", true, Bytes(K.begin(), K.begin() + 16),
                        Bytes(K.begin() + 16, K.begin() + 32), K1);
    unsigned mod = 0;  // the first 16 bytes of E as a big-endian number, mod 3
    // Reducing after each byte gives the same remainder as the full 128-bit number while the value
    // before the reduction stays at or below 2 * 256 + 255 = 767.
    for (int i = 0; i < 16; ++i) mod = (mod * 256 + E[i]) % 3;
    // The digest chosen sets the size of K for the next round: 32, 48 or 64 bytes.
    K = ReferenceDigest(mod == 0 ? "SHA256" : mod == 1 ? "SHA384" : "SHA512", E);
    // At least 64 rounds run. In round 64 a last byte of 32 or less ends the loop, while 33 goes
    // on to round 65, where the limit is 33. A byte is at most 255, so round 287 is the latest
    // possible end.
    if (round >= 64 && E.back() <= round - 32) break;
  }
  // The last round may leave 48 or 64 bytes; the result is the first 32.
  K.resize(32);
  return K;
}

TEST(StdSecurityAlgorithmsTest, HashRev6MatchesTheReference) {
  // The fixed seed makes a failure repeatable with the same passwords and salts.
  std::mt19937 rng(99);
  // The lengths sit on both sides of 32 and 127. For 128 and 200 the reference cuts the password,
  // so HashRev6 matches only if it cuts as well.
  for (size_t len : {0, 1, 5, 31, 32, 33, 126, 127, 128, 200}) {
    std::string password;
    for (size_t i = 0; i < len; ++i) password += char(rng());
    const Bytes salt = RandomBytes(rng, 8), U = RandomBytes(rng, 48);
    for (bool with_u : {false, true}) {
      const Bytes u = with_u ? U : Bytes();
      const Bytes want = ReferenceHash(password, salt, u, true);
      // HashRev6 starts from an existing SHA-256 digest and works on it in place, so the test must
      // compute that digest first, with the same 127-byte limit. HashRev6 itself is given the
      // uncut password.
      Bytes start(password.begin(), password.begin() + long(std::min<size_t>(len, 127)));
      start.insert(start.end(), salt.begin(), salt.end());
      start.insert(start.end(), u.begin(), u.end());
      Bytes hash = ReferenceDigest("SHA256", start);
      HashRev6(Span(password), std::span<UInt8, 32>(hash.data(), 32), Span(u));
      EXPECT_EQ(ToHex(hash), ToHex(want)) << "length " << len << " with U " << with_u;
    }
  }
}

TEST(StdSecurityAlgorithmsTest, NewRevision6EntriesFollowTheStandardAndCheck) {
  std::mt19937 rng(4);
  const Bytes file_key = RandomBytes(rng, 32);
  const std::string user = "Us\xc3\xa9r", owner = "0wner!";
  // The 48 bytes of U and O are a 32-byte hash, an 8-byte salt for checking the password and an
  // 8-byte salt for the key that encrypts the file key. UE and OE hold that encrypted file key.
  Bytes U(48), UE(32), O(48), OE(32);
  // The user entry comes first, with an empty last argument, because the owner entry hashes over
  // the finished 48 bytes of U. A U changed afterwards would make O and OE useless.
  ComputeEntriesRev6(Span(user), Span(file_key), MutableByteSpan(U), MutableByteSpan(UE),
                     ByteSpan());
  ComputeEntriesRev6(Span(owner), Span(file_key), MutableByteSpan(O), MutableByteSpan(OE), Span(U));

  // Hash and encrypted key as the standard computes them from the salts.
  const Bytes u_salt(U.begin() + 32, U.begin() + 40), u_key_salt(U.begin() + 40, U.end());
  const Bytes o_salt(O.begin() + 32, O.begin() + 40), o_key_salt(O.begin() + 40, O.end());
  EXPECT_EQ(ToHex(U.data(), 32), ToHex(ReferenceHash(user, u_salt, Bytes(), true)));
  EXPECT_EQ(ToHex(O.data(), 32), ToHex(ReferenceHash(owner, o_salt, U, true)));
  // The hash over the second salt is used as an AES-256 key with a zero IV. The 32-byte file key
  // is exactly two blocks, so UE has the same length.
  EXPECT_EQ(ToHex(UE), ToHex(ReferenceCipher("AES-256-CBC", true,
                                             ReferenceHash(user, u_key_salt, Bytes(), true),
                                             Bytes(16, 0), file_key)));
  EXPECT_EQ(ToHex(OE), ToHex(ReferenceCipher("AES-256-CBC", true,
                                             ReferenceHash(owner, o_key_salt, U, true),
                                             Bytes(16, 0), file_key)));

  // The ID stays empty and P stays 0: unlike in the older revisions, the key is recovered from UE
  // or OE and does not depend on them.
  EncryptValues e;
  e.O = O;
  e.U = U;
  e.OE = OE;
  e.UE = UE;
  e.R = 6;
  e.V = 5;
  e.key_len = 32;
  EXPECT_EQ(UserKey(e, user), file_key);
  auto o = OwnerKey(e, owner);
  ASSERT_TRUE(o);
  EXPECT_EQ(o->key, file_key);
  EXPECT_TRUE(o->distinct);

  // New salts every time.
  Bytes U2(48), UE2(32);
  ComputeEntriesRev6(Span(user), Span(file_key), MutableByteSpan(U2), MutableByteSpan(UE2),
                     ByteSpan());
  EXPECT_NE(ToHex(U2), ToHex(U));
}

TEST(StdSecurityAlgorithmsTest, Revision6PasswordsCountTo127Bytes) {
  std::string long_password(200, 'x');
  // Neighbouring letters differ, so the contents vary along the password and not just its length.
  for (size_t i = 0; i < long_password.size(); ++i) long_password[i] = char('a' + i % 26);
  const Bytes file_key(32, 0x42);
  EncryptValues e;
  e.O.resize(48);
  e.U.resize(48);
  e.OE.resize(32);
  e.UE.resize(32);
  // key_len remains 0 here, which does no harm because KeySize gives 32 from revision 5 on.
  e.R = 6;
  ComputeEntriesRev6(Span(long_password), Span(file_key), MutableByteSpan(e.U),
                     MutableByteSpan(e.UE), ByteSpan());
  // The user check also tries the owner password at revision 6, so O and OE get a real entry with
  // another password.
  ComputeEntriesRev6(Span(std::string("owner")), Span(file_key), MutableByteSpan(e.O),
                     MutableByteSpan(e.OE), Span(e.U));
  EXPECT_EQ(UserKey(e, long_password), file_key);
  // Bytes 128 to 200 make no difference, but byte 127 does: the prefix of 127 opens the file and
  // the one of 126 is refused.
  EXPECT_EQ(UserKey(e, long_password.substr(0, 127)), file_key);
  EXPECT_FALSE(UserKey(e, long_password.substr(0, 126)));
}

TEST(StdSecurityAlgorithmsTest, OwnerPasswordThatIsAlsoUserPasswordClearsTheDistinctFlag) {
  // Revision 6: the key comes from OE, the flag is cleared.
  const Bytes file_key(32, 0x17);
  EncryptValues e;
  e.O.resize(48);
  e.U.resize(48);
  e.OE.resize(32);
  e.UE.resize(32);
  e.R = 6;
  ComputeEntriesRev6(Span(std::string("same")), Span(file_key), MutableByteSpan(e.U),
                     MutableByteSpan(e.UE), ByteSpan());
  ComputeEntriesRev6(Span(std::string("same")), Span(file_key), MutableByteSpan(e.O),
                     MutableByteSpan(e.OE), Span(e.U));
  e.UE.assign(32, 0);  // a key found this way can only have come from OE
  auto r6 = OwnerKey(e, "same");
  ASSERT_TRUE(r6);
  EXPECT_EQ(r6->key, file_key);
  EXPECT_FALSE(r6->distinct);

  // Revision 3, built here: O from "same" over the padded "same".
  EncryptValues r3 = FromVector(kVectors[1]);
  r3.O.assign(32, 0);
  ComputeOwnerEntry(Span(std::string("same")), 3, 16, Span(Padded("same")), MutableByteSpan(r3.O));
  Bytes key(16);
  r3.U.assign(32, 0);
  // r3.O must be final before this call, since it is hashed into the key from which U is made.
  ComputeUserEntry(Span(std::string("same")), Span(r3.id), Span(r3.O), r3.P, 3, 16,
                   MutableByteSpan(key), true, MutableByteSpan(r3.U));
  auto o3 = OwnerKey(r3, "same");
  ASSERT_TRUE(o3);
  EXPECT_EQ(o3->key, key);
  EXPECT_FALSE(o3->distinct);
  EXPECT_EQ(o3->user_password, Padded("same"));

  // An empty user password is reported as empty.
  EncryptValues empty = FromVector(kVectors[1]);
  // This overwrites the vector's O in place, and the following call does the same with U; ID and P
  // are kept from the vector.
  ComputeOwnerEntry(Span(std::string("boss")), 3, 16, Span(Padded("")), MutableByteSpan(empty.O));
  ComputeUserEntry(ByteSpan(), Span(empty.id), Span(empty.O), empty.P, 3, 16,
                   MutableByteSpan(key), true, MutableByteSpan(empty.U));
  auto oe = OwnerKey(empty, "boss");
  ASSERT_TRUE(oe);
  // The recovered bytes equal the full padding, which stands for no password at all, so the check
  // reports an empty one and not the 32 bytes. For "same" above the padding was kept.
  EXPECT_TRUE(oe->user_password.empty());
  EXPECT_TRUE(oe->distinct);
  EXPECT_TRUE(UserKey(empty, ""));
}

TEST(StdSecurityAlgorithmsTest, PermsEntryDecryptsToItsLayout) {
  std::mt19937 rng(8);
  const Bytes file_key = RandomBytes(rng, 32);
  for (bool em : {true, false}) {
    std::array<UInt8, 16> perms{};
    // -3904 is 0xFFFFF0C0 as a 32-bit word, stored low byte first as C0 F0 FF FF. Four FF bytes
    // extend it to 64 bits, then come T or F and "adb". The last 4 bytes of the block are random
    // by the standard and are not compared.
    ComputePermsEntry(-3904, em, Span(file_key), perms);
    const Bytes plain = ReferenceCipher("AES-256-ECB", false, file_key, Bytes(),
                                        Bytes(perms.begin(), perms.end()));
    ASSERT_EQ(plain.size(), 16u);
    EXPECT_EQ(ToHex(Bytes(plain.begin(), plain.begin() + 12)),
              ToHex(Bytes{0xC0, 0xF0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, UInt8(em ? 'T' : 'F'),
                          'a', 'd', 'b'}));
  }
}

TEST(StdSecurityAlgorithmsTest, ObjectKeys) {
  std::mt19937 rng(12);
  for (size_t n : {5, 7, 10, 16}) {
    const Bytes file_key = RandomBytes(rng, n);
    for (bool aes : {false, true}) {
      // 0x12345678 has a fourth byte that must be dropped, 0xFFFF fills both generation bytes, and
      // -1 checks that a negative number is taken by its bits, as FF FF FF.
      for (auto [num, gen] : {std::pair<Int32, UInt16>{1, 0}, {0x12345678, 0xFFFF}, {-1, 7}}) {
        std::array<UInt8, 16> key{};
        const size_t len = ComputeObjectKey(Span(file_key), num, gen, aes, key);
        Bytes input = file_key;
        const UInt32 u = UInt32(num);
        // Low byte first: 0x12345678 adds 78 56 34, and its top byte 12 is left out.
        for (UInt8 b : {UInt8(u), UInt8(u >> 8), UInt8(u >> 16), UInt8(gen), UInt8(gen >> 8)})
          input.push_back(b);
        if (aes) input.insert(input.end(), {'s', 'A', 'l', 'T'});
        const Bytes digest = ReferenceDigest("MD5", input);
        // The key is as long as the hashed input but at most 16 bytes, the size of an MD5 digest.
        // Without aes, a 5-byte file key gives 10 bytes and a 16-byte one gives 16.
        EXPECT_EQ(len, std::min<size_t>(n + (aes ? 9 : 5), 16));
        EXPECT_EQ(ToHex(key.data(), len), ToHex(digest.data(), len));
      }
    }
  }
  // Only the low three bytes of the object number and two of the generation.
  const Bytes k(16, 3);
  std::array<UInt8, 16> a{}, b{};
  // 0x01000005 and 5 share their low three bytes and must give one key; the changed generation
  // afterwards must give another.
  ComputeObjectKey(Span(k), 0x01000005, 2, false, a);
  ComputeObjectKey(Span(k), 0x05, 2, false, b);
  EXPECT_EQ(a, b);
  ComputeObjectKey(Span(k), 5, 3, false, b);
  EXPECT_NE(a, b);
}

// ---------------------------------------------------------------------------
// Real files: made by qpdf at every revision, and the encrypted corpus files
// with known passwords. qpdf also reports each file's key.

std::string Quote(const std::string& s) {
  // Inside single quotes the shell leaves everything but the quote itself alone. A quote closes
  // the string, adds an escaped quote and opens it again, so it's becomes 'it'\''s'.
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Runs a shell command and returns its standard output, or nullopt if it could not be started, was
// ended by a signal or exited with a code other than 0 or 3. The output is read to its end before
// pclose, so that the child is not cut off while still writing.
std::optional<std::string> RunCommand(const std::string& command) {
  FILE* p = popen((command + " 2>/dev/null").c_str(), "r");
  if (!p) return std::nullopt;
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  int status = pclose(p);
  if (status == -1 || !WIFEXITED(status) || (WEXITSTATUS(status) != 0 && WEXITSTATUS(status) != 3))
    return std::nullopt;  // qpdf exits 3 for warnings
  return out;
}

// If the program is missing, the shell exits with 127, which RunCommand turns into nullopt.
bool HaveQpdf() { return RunCommand("qpdf --version").has_value(); }

// A small reader of the PDF objects qpdf prints.
struct Value {
  // kind tells which member is filled. Two kinds share number: a bool stores 1 or 0 there, and a
  // reference stores its object number.
  enum Kind { kNull, kNumber, kString, kName, kBool, kDict, kArray, kRef } kind = kNull;
  double number = 0;
  Bytes string;
  std::string name;
  std::map<std::string, Value> dict;
  std::vector<Value> array;
};

// Recursive descent over one text, with m_pos as the shared cursor: each Parse call consumes one
// object and leaves the cursor behind it, so containers simply call Parse again for their
// elements.
class MiniParser {
public:
  explicit MiniParser(const std::string& text) : m_s(text) {}

  Value Parse() {
    SkipSpace();
    Value v;
    // "<<" has to be tested before "<", otherwise a dictionary would be read as a hex string.
    if (Starts("<<")) {
      m_pos += 2;
      v.kind = Value::kDict;
      for (SkipSpace(); !Starts(">>") && m_pos < m_s.size(); SkipSpace()) {
        // Key and value are parsed in two statements because both advance the same cursor. The key
        // is a name object, stored without its slash.
        Value key = Parse();
        v.dict[key.name] = Parse();
      }
      m_pos += 2;
    } else if (Starts("<")) {
      ++m_pos;
      v.kind = Value::kString;
      std::string hex;
      while (m_pos < m_s.size() && m_s[m_pos] != '>')
        if (std::isxdigit(static_cast<unsigned char>(m_s[m_pos++]))) hex += m_s[m_pos - 1];
      ++m_pos;
      // A missing last digit counts as 0, so <ABC> gives the bytes AB C0.
      if (hex.size() % 2) hex += '0';
      v.string = FromHex(hex);
    } else if (Starts("(")) {
      v.kind = Value::kString;
      v.string = Literal();
    } else if (Starts("[")) {
      ++m_pos;
      v.kind = Value::kArray;
      for (SkipSpace(); !Starts("]") && m_pos < m_s.size(); SkipSpace()) v.array.push_back(Parse());
      ++m_pos;
    } else if (Starts("/")) {
      ++m_pos;
      v.kind = Value::kName;
      while (m_pos < m_s.size() && !std::isspace(static_cast<unsigned char>(m_s[m_pos])) &&
             std::string("/<>[]()").find(m_s[m_pos]) == std::string::npos)
        v.name += m_s[m_pos++];
    } else if (Starts("true") || Starts("false")) {
      v.kind = Value::kBool;
      v.number = Starts("true");
      m_pos += Starts("true") ? 4 : 5;
    } else if (Starts("null")) {
      m_pos += 4;
    } else {
      v.kind = Value::kNumber;
      size_t used = 0;
      // stod reads the longest number at the cursor and reports its length in used. It throws if
      // no number is there, so text of an unexpected kind ends the test with an exception.
      v.number = std::stod(m_s.substr(m_pos), &used);
      m_pos += used;
      // "N G R" is a reference.
      size_t save = m_pos;
      SkipSpace();
      if (m_pos < m_s.size() && std::isdigit(static_cast<unsigned char>(m_s[m_pos]))) {
        while (m_pos < m_s.size() && std::isdigit(static_cast<unsigned char>(m_s[m_pos]))) ++m_pos;
        SkipSpace();
        if (Starts("R")) {
          ++m_pos;
          // For "12 0 R" number keeps 12, and the generation is skipped without being stored.
          v.kind = Value::kRef;
          return v;
        }
      }
      // Not a reference, so the cursor goes back behind the first number. In [1 2] the 2 was only
      // looked at and is still to be parsed as an element of its own.
      m_pos = save;
    }
    return v;
  }

private:
  bool Starts(const char* t) const { return m_s.compare(m_pos, std::strlen(t), t) == 0; }
  void SkipSpace() {
    while (m_pos < m_s.size() && std::isspace(static_cast<unsigned char>(m_s[m_pos]))) ++m_pos;
  }
  // Reads a string in parentheses, starting on the opening one, and resolves its escapes. Needed
  // because qpdf may print the binary O, U and ID values in this form.
  Bytes Literal() {
    Bytes out;
    int depth = 0;
    ++m_pos;
    while (m_pos < m_s.size()) {
      char c = m_s[m_pos++];
      if (c == '(') ++depth;
      // The comparison uses depth before it is lowered: a closing parenthesis at depth 0 ends the
      // string, while an inner one lowers the depth and is kept. (a(b)c) gives a(b)c.
      if (c == ')' && depth-- == 0) break;
      if (c != '\\') {
        out.push_back(UInt8(c));
        continue;
      }
      char e = m_s[m_pos++];
      // The two strings run in parallel: the position of the escape letter in kFrom picks its byte
      // from kTo.
      const std::string kFrom = "nrtbf", kTo = "\n\r\t\b\f";
      if (kFrom.find(e) != std::string::npos) {
        out.push_back(UInt8(kTo[kFrom.find(e)]));
      } else if (e >= '0' && e <= '7') {
        int v = e - '0';
        // Up to two more octal digits follow the first, so \101 gives 1 * 64 + 0 * 8 + 1 = 65, and
        // \0 followed by another character gives a zero byte.
        for (int k = 0; k < 2 && m_s[m_pos] >= '0' && m_s[m_pos] <= '7'; ++k)
          v = v * 8 + (m_s[m_pos++] - '0');
        out.push_back(UInt8(v));
      } else if (e == '\r' || e == '\n') {
        // A backslash before a line end continues the string and adds no byte; CR LF counts as one
        // line end.
        if (e == '\r' && m_s[m_pos] == '\n') ++m_pos;
      } else {
        out.push_back(UInt8(e));
      }
    }
    return out;
  }

  // A reference, not a copy: the text must outlive the parser. Returned Values own their data and
  // may be kept longer.
  const std::string& m_s;
  size_t m_pos = 0;
};

struct FileEncryption {
  EncryptValues values;
  std::string key_hex;  // as qpdf reports it
};

// Runs qpdf three times: for the trailer, for the encryption dictionary it refers to, and for the
// file key qpdf itself computes. Returns nullopt if a run fails, the trailer has no Encrypt entry
// or no key is printed.
std::optional<FileEncryption> ReadEncryption(const std::string& path, const std::string& password) {
  const std::string base = "qpdf --password=" + Quote(password) + " ";
  auto trailer_text = RunCommand(base + "--show-object=trailer " + Quote(path));
  if (!trailer_text) return std::nullopt;
  const Value trailer = MiniParser(*trailer_text).Parse();
  auto enc_ref = trailer.dict.find("Encrypt");
  if (enc_ref == trailer.dict.end()) return std::nullopt;
  // Encrypt is taken to be a reference, for which the parser has left the object number in number.
  auto dict_text =
      RunCommand(base + "--show-object=" + std::to_string(long(enc_ref->second.number)) + " " + Quote(path));
  auto info = RunCommand(base + "--show-encryption --show-encryption-key " + Quote(path));
  if (!dict_text || !info) return std::nullopt;
  const Value dict = MiniParser(*dict_text).Parse();

  FileEncryption out;
  EncryptValues& e = out.values;
  auto id = trailer.dict.find("ID");
  // ID is an array of two strings, and key derivation uses the first, which stays the same when a
  // file is updated.
  if (id != trailer.dict.end() && !id->second.array.empty()) e.id = id->second.array[0].string;
  // The pointer refers into dict and is null for a missing entry, so each use has to choose its
  // own default.
  auto get = [&](const char* key) -> const Value* {
    auto it = dict.dict.find(key);
    return it == dict.dict.end() ? nullptr : &it->second;
  };
  for (auto [key, field] : {std::pair<const char*, Bytes*>{"O", &e.O}, {"U", &e.U},
                            {"OE", &e.OE}, {"UE", &e.UE}})
    if (const Value* v = get(key)) *field = v->string;
  // P may be written signed or unsigned. Going through Int64 and UInt32 maps 4294967292 and -4 to
  // the same value, while converting a double that large straight to Int32 would be undefined.
  e.P = Int32(UInt32(Int64(get("P") ? get("P")->number : 0)));
  e.R = Int32(get("R") ? get("R")->number : 0);
  e.V = Int32(get("V") ? get("V")->number : 0);
  const Int32 length = Int32(get("Length") ? get("Length")->number : 40);
  // Length is in bits and is rounded up to bytes: 128 gives (128 + 7) / 8 = 16. V 1 means 40 bits
  // whatever Length says.
  e.key_len = e.V == 1 ? 5 : (length + 7) / 8;
  // If the entry is absent, the default of true remains, as the PDF standard has it.
  if (const Value* em = get("EncryptMetadata")) e.encrypt_metadata = em->number != 0;

  const std::string marker = "Encryption key = ";
  size_t at = info->find(marker);
  if (at == std::string::npos) return std::nullopt;
  at += marker.size();
  while (at < info->size() && std::isxdigit(static_cast<unsigned char>((*info)[at])))
    out.key_hex += (*info)[at++];
  return out;
}

// Owns a folder for the generated PDFs and removes it with its contents at the end of the scope,
// also when an ASSERT leaves the test early. The process id keeps test processes running side by
// side apart.
class TempFolder {
public:
  TempFolder()
      : m_path(std::filesystem::temp_directory_path() /
               ("kyv-stdsec-" + std::to_string(::getpid()))) {
    std::filesystem::create_directories(m_path);
  }
  ~TempFolder() {
    std::error_code ec;
    // The overload with an error code is used because a destructor must not throw; a failed
    // removal is ignored.
    std::filesystem::remove_all(m_path, ec);
  }
  std::string File(const std::string& name) const { return (m_path / name).string(); }

private:
  std::filesystem::path m_path;
};

// Checks that the passwords give the key qpdf reports and that altered ones are refused. An ASSERT
// in here returns from this function only, so the caller carries on with its next file. Without a
// known owner password the owner part is left out.
void ExpectPasswordsOpen(const FileEncryption& f, const std::string& user,
                         const std::optional<std::string>& owner) {
  const EncryptValues& e = f.values;
  auto user_key = UserKey(e, user);
  ASSERT_TRUE(user_key) << "user password refused";
  EXPECT_EQ(ToHex(*user_key), f.key_hex);
  if (owner) {
    auto owner_result = OwnerKey(e, *owner);
    ASSERT_TRUE(owner_result) << "owner password refused";
    EXPECT_EQ(ToHex(owner_result->key), f.key_hex);
    if (e.R <= 4) {
      // An empty user password is reported as empty and not as padding, so it is padded here
      // before the comparison.
      EXPECT_EQ(owner_result->user_password.empty() ? Padded("") : owner_result->user_password,
                Padded(user));
    }
    EXPECT_EQ(owner_result->distinct, *owner != user);
  }
  // The extra character goes in front on purpose. Appended to a 40-byte password at revision 2 or
  // a 127-byte one at revision 6, it would fall beyond the bytes that count, and the password
  // would still be accepted.
  EXPECT_FALSE(UserKey(e, "?" + user));
  EXPECT_FALSE(OwnerKey(e, "?" + owner.value_or(user)));
}

TEST(StdSecurityAlgorithmsTest, FilesMadeByQpdfAtEveryRevision) {
  if (!HaveQpdf()) GTEST_SKIP() << "qpdf is not installed";
  TempFolder folder;
  struct Case {
    const char* name;
    std::string user, owner, options;
    Int32 R;
  };
  // The longest revision 6 password; beyond it only the first 127 bytes count
  // (checked above against the reference, as qpdf writes such files otherwise).
  const std::string long_user(40, 'L'), longest(127, 'v');
  // options starts with the key length in bits, which qpdf expects right after the two passwords.
  // The 40-byte user password is longer than the 32 bytes revision 2 uses, so it covers the cut.
  const Case kCases[] = {
      {"r2", "user", "owner", "40", 2},
      {"r2-long", long_user, "o", "40", 2},
      {"r3", "user", "owner", "128 --use-aes=n", 3},
      {"r3-restricted", "user", "owner", "128 --use-aes=n --print=none --modify=none --extract=n", 3},
      {"r3-same", "same", "same", "128 --use-aes=n", 3},
      {"r3-empty-user", "", "owner", "128 --use-aes=n", 3},
      {"r4-rc4", "user", "owner", "128 --use-aes=n --force-V4", 4},
      {"r4-aes", "user", "owner", "128 --use-aes=y", 4},
      {"r4-aes-clear-metadata", "user", "owner", "128 --use-aes=y --cleartext-metadata", 4},
      {"r5", "user", "owner", "256 --force-R5", 5},
      {"r6", "user", "owner", "256", 6},
      {"r6-clear-metadata", "user", "owner", "256 --cleartext-metadata", 6},
      {"r6-same", "same", "same", "256", 6},
      {"r6-empty-user", "", "owner", "256", 6},
      {"r6-long", longest, "owner", "256", 6},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string path = folder.File(std::string(c.name) + ".pdf");
    ASSERT_TRUE(RunCommand("qpdf --empty --allow-weak-crypto --encrypt " + Quote(c.user) + " " +
                    Quote(c.owner) + " " + c.options + " -- " + Quote(path)));
    auto f = ReadEncryption(path, c.owner);
    ASSERT_TRUE(f);
    // Makes sure that the options really produced the revision the case is meant to cover.
    ASSERT_EQ(f->values.R, c.R);
    ExpectPasswordsOpen(*f, c.user, c.owner);
  }
}

TEST(StdSecurityAlgorithmsTest, EncryptedCorpusFiles) {
  KYV_REQUIRE_CORPUS();
  if (!HaveQpdf()) GTEST_SKIP() << "qpdf is not installed";
  struct Case {
    const char* file;
    std::string user;
    std::optional<std::string> owner;
  };
  // Non-ASCII passwords are spelled as UTF-8 bytes, the encoding used from revision 5 on. nullopt
  // marks a file whose owner password is not tested.
  const Case kCases[] = {
      {"pdfbox-PasswordSample-40bit.pdf", "user", "owner"},
      {"pypdf-r2-user-password.pdf", "asdfzxcv", "asdfzxcv"},
      {"qpdf-enc-R2-V1-U-view-O-master.pdf", "view", "master"},
      {"plumber-password-example.pdf", "test", "test"},
      {"pdfbox-PDFBOX-2725-878725.pdf", "", ""},
      {"pdfium-encrypted.pdf", "1234", "5678"},
      {"pdfjs-bug1782186.pdf", "Hello", "Hello"},
      {"pdfjs-issue3371.pdf", "ELXRTQWS", "ELXRTQWS"},
      {"pdfium-encrypted_hello_world_r5.pdf", "h\xc3\xb4tel", "\xc3\xa2ge"},
      {"pdfium-bug_644.pdf", "a", "b"},
      {"qpdf-c-r5-in.pdf", "user3", "owner3"},
      {"pdfjs-issue21579.pdf", "p\xc3\xa4ssw\xc3\xb6rt", std::nullopt},
      {"pikepdf-graph-encrypted.pdf", "user", "owner"},
      {"qpdf-nontrivial-crypt-filter.pdf", "asdfqwer", "asdfqwer"},
  };
  // Counts the files found, since missing ones are passed over. If none was there, the test
  // reports a skip and not a pass that checked nothing.
  int checked = 0;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.file);
    const std::string path = kyv::testing::CorpusPath(c.file);
    if (!std::filesystem::exists(path)) continue;
    // Opens the file with the user password, the one that each case has.
    auto f = ReadEncryption(path, c.user);
    ASSERT_TRUE(f);
    ExpectPasswordsOpen(*f, c.user, c.owner);
    ++checked;
  }
  if (checked == 0) GTEST_SKIP() << "the corpus is not available";
}

}  // namespace
}  // namespace kyv::SDF::StdSecurity

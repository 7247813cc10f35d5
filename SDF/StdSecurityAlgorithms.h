#pragma once
#include <cstddef>
#include <span>
#include <vector>

#include "Common/Types.h"

// Password checks and key computations of the standard security handler:
// the file key, the O/U entries for revisions 2 to 4 (RC4/MD5), the hashes and
// OE/UE entries for revisions 5 and 6 (SHA-2/AES-256), the per-object keys
// and the Perms entry. Plain functions with no state of their own.
//
// Every length is checked: fixed-size inputs and outputs must be at least as
// long as stated, and an RC4/AES-128 key length must lie in kMinKeyLength to
// kMaxKeyLength bytes (40 to 128 bits). A violation throws
// kyv::Common::Exception; a wrong password is not an error, only a false
// answer.
namespace kyv {
namespace SDF {
namespace StdSecurity {

using ByteSpan = std::span<const UInt8>;
using MutableByteSpan = std::span<UInt8>;

// The 32-byte string that pads passwords for revisions 2 to 4.
extern const UInt8 kPasswordPadding[32];

// Key lengths in bytes of the MD5-derived keys (revisions 2 to 4).
constexpr Int32 kMinKeyLength = 5;
constexpr Int32 kMaxKeyLength = 16;
// The file key of revisions 5 and 6.
constexpr size_t kRev56KeyLength = 32;
// Revisions 5 and 6 use at most this many password bytes.
constexpr size_t kMaxPasswordLengthRev56 = 127;

// Throws "Invalid key length" unless kMinKeyLength <= key_len <= kMaxKeyLength.
void CheckKeyLength(Int32 key_len);

// The file key for revisions 2 to 4 into the first key_len bytes of key_out.
// O: at least 32 bytes; P is taken low-order byte first; for R 4 and above
// encrypt_metadata false changes the key.
void ComputeFileKey(ByteSpan password, ByteSpan file_id, ByteSpan O, Int32 P, Int32 R,
                    Int32 key_len, MutableByteSpan key_out, bool encrypt_metadata);

// ComputeFileKey, then U into the 32 bytes of U_out for R 2 to 4 (other
// revisions leave U_out alone). For R 3 and 4 only the first 16 bytes of U
// are defined; the rest is what the RC4 passes make of U_out's old content.
void ComputeUserEntry(ByteSpan password, ByteSpan file_id, ByteSpan O, Int32 P, Int32 R,
                      Int32 key_len, MutableByteSpan key_out, bool encrypt_metadata,
                      MutableByteSpan U_out);

// O for R 2 to 4: the owner password's key applied to the 32-byte input. With
// the padded user password as input this makes a new O; with a stored O it
// recovers the padded user password (RC4 is its own inverse).
void ComputeOwnerEntry(ByteSpan password, Int32 R, Int32 key_len, ByteSpan input,
                       MutableByteSpan output);

// True when `password` is a user password (for R 5 and 6 also when it is the
// owner password); key_out (key_len bytes for R 2 to 4, 32 for R 5 and 6)
// then receives the file key and is left alone otherwise. R 2 compares all 32
// bytes of U, R 3 and 4 the first 16. O and U: 32 bytes (R 2 to 4) or 48
// (R 5 and 6); OE and UE: 32 bytes for R 5 and 6, unused otherwise.
bool CheckUserPassword(ByteSpan password, ByteSpan file_id, ByteSpan O, ByteSpan U, ByteSpan OE,
                       ByteSpan UE, Int32 P, Int32 R, Int32 key_len, MutableByteSpan key_out,
                       bool encrypt_metadata);

// True when `password` is the owner password; key_out then receives the file
// key. For R 2 to 4 user_password_out receives the recovered padded user
// password (empty when the user password is empty). owner_pw_distinct is
// cleared when the given password is also the user password.
bool CheckOwnerPassword(ByteSpan password, ByteSpan file_id, ByteSpan O, ByteSpan U, ByteSpan OE,
                        ByteSpan UE, Int32 P, Int32 R, Int32 key_len,
                        std::vector<UInt8>& user_password_out, bool& owner_pw_distinct,
                        MutableByteSpan key_out, bool encrypt_metadata);

// Revisions 5 and 6: the owner comparison first; with user_check also the
// user comparison. The 32-byte file key is decrypted from OE or UE into
// key_out when a comparison matches. After an owner match that is also a
// user match, owner_pw_distinct is cleared.
bool CheckPasswordRev56(bool user_check, ByteSpan password, ByteSpan O, ByteSpan U, ByteSpan OE,
                        ByteSpan UE, MutableByteSpan key_out, bool& owner_pw_distinct,
                        bool revision6);

// Revisions 5 and 6: the user comparison alone, for a password the owner
// comparison has already refused; key_out as CheckPasswordRev56.
bool CheckUserEntryRev56(ByteSpan password, ByteSpan U, ByteSpan UE, MutableByteSpan key_out, bool revision6);

// The revision 6 password hash over a 32-byte starting hash (replaced by the
// result). U: the 48-byte U entry for owner hashes, empty for user hashes.
void HashRev6(ByteSpan password, std::span<UInt8, 32> hash, ByteSpan U);

// New entries for revision 6 with fresh random salts: without U, the U entry
// and UE; with the 48-byte U, the O entry and OE. entry_out: 48 bytes;
// encrypted_key_out: 32 bytes; file_key: 32 bytes.
void ComputeEntriesRev6(ByteSpan password, ByteSpan file_key, MutableByteSpan entry_out,
                        MutableByteSpan encrypted_key_out, ByteSpan U);

// The revision 6 Perms entry: P, 0xFFFFFFFF, 'T' or 'F', "adb" and four random
// bytes, encrypted as one AES-256 block under the 32-byte file key.
void ComputePermsEntry(Int32 P, bool encrypt_metadata, ByteSpan file_key,
                       std::span<UInt8, 16> perms_out);

// The key of one object for RC4 (aes false) or AES-128 (aes true) from the
// file key (kMinKeyLength to kMaxKeyLength bytes), the low three bytes of the
// object number and the low two of the generation. Returns its length:
// min(key length + 5, 16) for RC4, min(key length + 9, 16) for AES.
size_t ComputeObjectKey(ByteSpan file_key, Int32 obj_num, UInt16 gen_num, bool aes,
                        std::span<UInt8, 16> key_out);

}  // namespace StdSecurity
}  // namespace SDF
}  // namespace kyv

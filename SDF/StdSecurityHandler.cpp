/*
 * Holds the encryption entries of a PDF and turns a password into the file key that protects its
 * strings and streams. Initialize loads the entries from the Encrypt dictionary, a successful
 * Authorize(e_doc_open) makes the key available, and only then can the filter and string methods
 * decrypt. Versions 4 and 5 delegate both the password check and the ciphering to crypt handlers
 * kept in m_crypt_handlers. Other versions check the password here and run RC4 with a key derived
 * from m_file_key for each object. WriteEncryptDict goes the other way: for a dirty handler it
 * computes new entries and a new key, otherwise it finds the dictionary the document already has.
 */
#include "SDF/StdSecurityHandler.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <ctime>

#include "Common/Crypto/MD5.h"
#include "Common/Crypto/RC4.h"
#include "Common/Exception.h"
#include "Common/SecureRandom.h"
#include "Filters/CryptoFilter.h"
#include "Filters/Filter.h"
#include "SDF/AESV2CryptHandler.h"
#include "SDF/AESV3CryptHandler.h"
#include "SDF/Array.h"
#include "SDF/Dict.h"
#include "SDF/DocImpl.h"
#include "SDF/DocStorageUtils.h"
#include "SDF/Indirect.h"
#include "SDF/Name.h"
#include "SDF/NoneCryptHandler.h"
#include "SDF/Obj.h"
#include "SDF/SDFDoc.h"
#include "SDF/SecurityManager.h"
#include "SDF/StdSecurityAlgorithms.h"
#include "SDF/Str.h"
#include "SDF/V2CryptHandler.h"

namespace kyv {
namespace SDF {

namespace {

// The P bit answering each permission from e_doc_edit on.
constexpr UInt32 kPermissionBits[] = {8, 4, 2048, 16, 32, 256, 512, 1024};

// The crypt filter name for data that passes unchanged. Initialize ignores a CF entry of this
// name, so its meaning can't be redefined.
constexpr const char* kIdentity = "Identity";
// The one crypt filter WriteEncryptDict creates for versions 4 and 5; strings and streams both
// refer to it.
constexpr const char* kStdCF = "StdCF";

// For keys the dictionary has to contain. Optional keys go through FindObj, and the callers test
// its result for null.
Obj* Required(Obj* dict, const char* key) { return dict->Get(key)->second; }

// Copies the first min(size, capacity) bytes of a string; the rest stays.
void CopyString(Obj* str, UInt8* out, size_t capacity) {
  // The maximum with 0 comes before the cast, since a negative size would turn into a huge size_t.
  // A 32-byte string copied into a 48-byte field fills 32 bytes and leaves the last 16 as they
  // were.
  const size_t n = std::min<size_t>(size_t(std::max(str->Size(), 0)), capacity);
  if (n > 0) std::memcpy(out, str->GetBuffer(), n);
}

// A missing value and one that isn't a name both give an empty string, so callers can compare the
// result without a null test.
std::string NameOf(Obj* dict, const char* key) {
  Obj* value = dict->FindObj(key);
  return value && value->IsName() ? std::string(value->GetName()) : std::string();
}

// A new file identifier: the MD5 digest of a block of varying values.
void NewFileId(UInt32 xref_size, UInt8 out[16]) {
  // Atomic, so that calls within the same second, even from different threads, still get different
  // serials.
  static std::atomic<UInt32> s_counter{0};
  // Zero-filled because the digest covers all 256 bytes while only the first 96 are set below (4 +
  // 4 + 4 + 80 + 4).
  UInt8 block[256] = {};
  const UInt32 now = UInt32(std::time(nullptr));
  const UInt32 serial = ++s_counter;
  std::memcpy(block, &xref_size, 4);
  std::memcpy(block + 4, &serial, 4);
  std::memcpy(block + 8, &now, 4);
  Common::SecureRandomBytes(block + 12, 80);
  std::memcpy(block + 92, &now, 4);
  Crypto::MD5Digest(block, sizeof block, out);
}

// Rounds up to whole bytes: 40 bits give 5, 41 give 6, 128 give 16. The sum is done in 64 bits so
// that adding 7 to a very large value can't overflow.
Int32 KeyBytes(Int32 bits) { return Int32((Int64(bits) + 7) / 8); }

}  // namespace

// Sets up a handler for an existing dictionary. The revision taken here is provisional: Initialize
// replaces it with the dictionary's R.
StdSecurityHandler::StdSecurityHandler(const SecurityHandlerInfo& info, const char* name) {
  m_name = name ? name : "Standard";
  m_version = info.version;
  m_rev_num = info.revision;
  // Length comes from the file: only the lengths the version can have are
  // taken, so that no key buffer is overrun.
  if (info.version == 1 && info.key_length_bits != 40)
    KYV_THROW("false", "The encryption algorithm V=1 supports only 40 bits keys.");
  // The range ends match the 5 to 16 bytes accepted by the key computations. Lengths that aren't
  // multiples of 8 pass and are rounded up by KeyBytes.
  if ((info.version == 2 || info.version == 3) &&
      (info.key_length_bits < 40 || info.key_length_bits > 128))
    KYV_THROW("false", "Invalid key length for V=2 encryption.");
  // From version 4 on the stated bit length is ignored and the key size follows from the version
  // alone.
  if (info.version == 4)
    m_key_len = 16;
  else if (info.version >= 5)
    m_key_len = 32;
  else
    m_key_len = KeyBytes(info.key_length_bits);
  // Versions 1 to 3 can't fail here after the tests above, so this catches versions below 1, for
  // example version 0 with 200 bits, which would be 25 bytes.
  if (m_version < 4 && (m_key_len < StdSecurity::kMinKeyLength ||
                        m_key_len > StdSecurity::kMaxKeyLength))
    KYV_THROW("m_key_len >= 5 && m_key_len <= 16", "Invalid key length");
}

// Sets up a handler for new encryption. Version, revision and key length must be chosen as a set:
// the version decides whether crypt handlers are used, the revision which password scheme applies,
// and the length how much of m_file_key counts.
StdSecurityHandler::StdSecurityHandler(Algorithm algorithm) {
  m_name = "Standard";
  switch (algorithm) {
    case e_RC4_40: m_version = 1; m_rev_num = 2; m_key_len = 5; break;
    case e_RC4_128: m_version = 2; m_rev_num = 3; m_key_len = 16; break;
    case e_AES: m_version = 4; m_rev_num = 4; m_key_len = 16; break;
    case e_AES_256: m_version = 5; m_rev_num = 6; m_key_len = 32; break;
    default: KYV_THROW("false", "Unknown encryption algorithm: %d", int(algorithm));
  }
}

// Copies the entries, the passwords and the file key, but clones the crypt handlers, which are
// owned through unique pointers.
StdSecurityHandler::StdSecurityHandler(const StdSecurityHandler& other)
    : SecurityHandler(other),
      m_encrypt_dict(other.m_encrypt_dict),
      m_encrypt_obj_num(other.m_encrypt_obj_num),
      m_rev_num(other.m_rev_num),
      m_permissions(other.m_permissions),
      m_file_id(other.m_file_id),
      m_owner_pw_distinct(other.m_owner_pw_distinct),
      m_encrypt_metadata(other.m_encrypt_metadata),
      m_user_password(other.m_user_password),
      m_owner_password(other.m_owner_password) {
  std::memcpy(m_U, other.m_U, sizeof m_U);
  std::memcpy(m_O, other.m_O, sizeof m_O);
  std::memcpy(m_OE, other.m_OE, sizeof m_OE);
  std::memcpy(m_UE, other.m_UE, sizeof m_UE);
  std::memcpy(m_perms, other.m_perms, sizeof m_perms);
  std::memcpy(m_file_key, other.m_file_key, sizeof m_file_key);
  // The copies answer to this handler: the original may be gone while they
  // are used.
  for (const auto& entry : other.m_crypt_handlers) {
    std::unique_ptr<CryptHandler> copy = entry.second ? entry.second->CloneFor(this) : nullptr;
    // The raw pointers are matched by address and redirected to the clone. Copied as they are,
    // they would point into the other handler's map. One crypt handler may serve both strings and
    // streams, hence two separate tests.
    if (other.m_string_handler == entry.second.get()) m_string_handler = copy.get();
    if (other.m_stream_handler == entry.second.get()) m_stream_handler = copy.get();
    m_crypt_handlers[entry.first] = std::move(copy);
  }
  // The identity handler lives outside the map, so the loop above doesn't reach it.
  if (other.m_identity_handler) {
    m_identity_handler = other.m_identity_handler->CloneFor(this);
    if (other.m_string_handler == other.m_identity_handler.get())
      m_string_handler = m_identity_handler.get();
    if (other.m_stream_handler == other.m_identity_handler.get())
      m_stream_handler = m_identity_handler.get();
  }
  // Makes WriteEncryptDict build a new dictionary for the copy instead of looking up the existing
  // one.
  m_dirty = true;
}

StdSecurityHandler::~StdSecurityHandler() {
  // Writing through a volatile pointer keeps the compiler from dropping these stores as useless
  // just before the object's memory is released.
  volatile UInt8* key = m_file_key;
  for (size_t i = 0; i < sizeof m_file_key; ++i) key[i] = 0;
}

std::unique_ptr<SecurityHandler> StdSecurityHandler::Clone() const {
  return std::unique_ptr<SecurityHandler>(new StdSecurityHandler(*this));
}

// Called only when HasOwnCryptHandler() is true. Initialize skips a crypt filter for which the
// result is null.
std::unique_ptr<CryptHandler> StdSecurityHandler::CreateOwnCryptHandler(const UInt8*) {
  return nullptr;
}

bool StdSecurityHandler::ObtainAuthorizationData(int) { return false; }

bool StdSecurityHandler::QueryHook(int) { return false; }

// The caller gives one password without saying which kind it is, so it is stored as both;
// AuthorizeOpen then tries it as owner and as user password. The encoding depends on m_rev_num,
// which therefore has to be set before.
void StdSecurityHandler::InitPassword(const UString& password) {
  const bool passwords_ok = ProcessPassword(m_rev_num, password, m_user_password) &&
                            ProcessPassword(m_rev_num, password, m_owner_password);
  if (!passwords_ok)
    KYV_THROW("passwords_ok",
              "Passwords for SecurityHandler v4 or earlier must be compatible with PDFDoc "
              "encoding");
}

void StdSecurityHandler::SetPasswordBytes(const UInt8* bytes, size_t length) {
  // Null keeps the current passwords, whereas a non-null pointer with length 0 sets both to empty.
  // The bytes are stored as given, without the conversion InitPassword does.
  if (!bytes) return;
  m_user_password.assign(bytes, bytes + length);
  m_owner_password = m_user_password;
}

void StdSecurityHandler::SetPasswordVector(const std::vector<UInt8>& password) {
  m_user_password = password;
  m_owner_password = password;
}

// Chooses the cipher for one CF entry. Revisions 5 and 6 get AESV3 whatever CFM says, V2 and AESV2
// count only in revision 4, and any remaining combination, including a missing CFM, gets a
// NoneCryptHandler.
std::unique_ptr<CryptHandler> StdSecurityHandler::MakeCryptHandler(Obj* filter_dict) {
  if (HasOwnCryptHandler()) return CreateOwnCryptHandler(nullptr);
  const std::string cfm = filter_dict && filter_dict->IsDict() ? NameOf(filter_dict, "CFM") : "";
  if (m_rev_num == 5 || m_rev_num == 6 || cfm == "AESV3")
    return std::make_unique<AESV3CryptHandler>(m_rev_num);
  if (cfm == "V2" && m_rev_num == 4) return std::make_unique<V2CryptHandler>();
  if (cfm == "AESV2" && m_rev_num == 4) return std::make_unique<AESV2CryptHandler>();
  return std::make_unique<NoneCryptHandler>();
}

// Loads the state that the password check needs. The revision is read first because the steps
// after it, including MakeCryptHandler, branch on it. A null dictionary ends the work early; an
// invalid revision or entry size throws.
void StdSecurityHandler::Initialize(SDFDoc* doc, Obj* encrypt_dict, void*) {
  m_encrypt_dict = encrypt_dict;
  const Indirect* indirect = encrypt_dict ? encrypt_dict->GetIndirect() : nullptr;
  // Zero records that the dictionary has no object number of its own; WriteEncryptDict then looks
  // in the trailer.
  m_encrypt_obj_num = indirect ? indirect->GetObjNum() : 0;
  if (!encrypt_dict) return;
  m_owner_pw_distinct = true;

  // Fractions are cut off, so 3.9 counts as revision 3.
  m_rev_num = Int32(std::trunc(Required(encrypt_dict, "R")->GetNumber()));
  if (!(m_rev_num > 1 && m_rev_num <= 6))
    KYV_THROW("m_rev_num>1 && m_rev_num<=6", "Invalid revision number");
  CopyString(Required(encrypt_dict, "O"), m_O, sizeof m_O);
  CopyString(Required(encrypt_dict, "U"), m_U, sizeof m_U);
  // Files write P signed or unsigned; only the low 32 bits count.
  const double p = Required(encrypt_dict, "P")->GetNumber();
  // The bound lies just under 2^63, beyond which converting a double to Int64 is undefined.
  // Example: 4294967292 becomes 0xFFFFFFFC and so -4, the same as a file that writes -4. The
  // fallback -4 has all bits set but the lowest two, which includes every bit in kPermissionBits.
  m_permissions = std::isfinite(p) && std::fabs(p) < 9.2e18 ? Int32(UInt32(Int64(p))) : -4;

  if (doc) {
    Obj* trailer = doc->GetTrailer();
    Obj* id = trailer ? trailer->FindObj("ID") : nullptr;
    // The first ID string is an input to the file key for revisions 2 to 4, so it must be taken
    // byte for byte.
    if (id && id->IsArray() && id->Size() > 0) {
      Obj* first = id->GetAt(0);
      if (first && first->IsString())
        m_file_id.assign(first->GetBuffer(), first->GetBuffer() + first->Size());
    }
  }

  // The rest concerns crypt filters and the AES-256 entries, which other versions don't use.
  if (m_version != 4 && m_version != 5) return;
  // The entry is optional and its absence means true, so a value from an earlier call must not
  // survive.
  m_encrypt_metadata = true;
  if (m_rev_num >= 4) {
    Obj* em = encrypt_dict->FindObj("EncryptMetadata");
    if (em && em->IsBool()) m_encrypt_metadata = em->GetBool();
  }
  if (m_rev_num == 5 || m_rev_num == 6) {
    Obj* str = Required(encrypt_dict, "OE");
    // Exactly 32 bytes are required, because CopyString would accept a shorter string and leave
    // old bytes behind it. Perms below may be longer; its first 16 bytes are used.
    if (str->Size() != 32) KYV_THROW("str->Size()==32", "Invalid OE size");
    CopyString(str, m_OE, 32);
    str = Required(encrypt_dict, "UE");
    if (str->Size() != 32) KYV_THROW("str->Size()==32", "Invalid UE size");
    CopyString(str, m_UE, 32);
    str = Required(encrypt_dict, "Perms");
    if (str->Size() < 16) KYV_THROW("str->Size()>=16", "Invalid Perms size");
    CopyString(str, m_perms, 16);
  }

  // Initialize can run again, so the owned handlers and the raw pointers to them are reset
  // together. With no CF dictionary the pointers stay null, and strings and streams pass
  // unchanged.
  m_crypt_handlers.clear();
  m_identity_handler.reset();
  m_string_handler = m_stream_handler = nullptr;
  Obj* cf = encrypt_dict->FindObj("CF");
  if (!cf || !cf->IsDict()) return;
  const std::string strf = NameOf(encrypt_dict, "StrF");
  const std::string stmf = NameOf(encrypt_dict, "StmF");
  // Identity needs no CF entry, so its handler is made here and shared by strings and streams if
  // both name it.
  if (strf == kIdentity || stmf == kIdentity) {
    m_identity_handler = std::make_unique<NoneCryptHandler>();
    m_identity_handler->Initialize(doc, encrypt_dict, this);
    if (strf == kIdentity) m_string_handler = m_identity_handler.get();
    if (stmf == kIdentity) m_stream_handler = m_identity_handler.get();
  }
  for (DictIterator it = cf->DictBegin(); it != cf->DictEnd(); ++it) {
    const std::string name = it->first->GetName();
    if (name == kIdentity) continue;
    Obj* filter_dict = it->second;
    std::unique_ptr<CryptHandler> handler = MakeCryptHandler(filter_dict);
    if (!handler) continue;
    handler->Initialize(doc, encrypt_dict, this);
    // Taking the raw pointer before the move is fine: moving a unique_ptr doesn't move the object
    // it owns.
    if (name == strf) m_string_handler = handler.get();
    if (name == stmf) m_stream_handler = handler.get();
    m_crypt_handlers[name] = std::move(handler);
  }
}

// Checks the stored passwords. On success in the RC4 path m_file_key holds the key that the filter
// and string methods use.
bool StdSecurityHandler::AuthorizeOpen() {
  if (m_version == 4 || m_version == 5) {
    Obj* cf = m_encrypt_dict ? m_encrypt_dict->FindObj("CF") : nullptr;
    for (auto& entry : m_crypt_handlers) {
      Obj* filter_dict = cf && cf->IsDict() ? cf->FindObj(entry.first.c_str()) : nullptr;
      if (filter_dict && filter_dict->IsDict()) {
        const std::string event = NameOf(filter_dict, "AuthEvent");
        // An absent AuthEvent counts as DocOpen. Filters tied to another event take no part in
        // opening; of the others, each must accept, and the first refusal ends the check.
        if (!event.empty() && event != "DocOpen") continue;
      }
      if (!entry.second->Authorize(e_doc_open)) return false;
    }
    return true;
  }
  if (m_key_len <= 0) KYV_THROW("m_key_len > 0", "Invalid key length");
  // O and U are cut to the 32 bytes that revisions 2 to 4 define; the fields have room for the 48
  // bytes of revision 6.
  const StdSecurity::ByteSpan O(m_O, 32), U(m_U, 32), OE(m_OE), UE(m_UE);
  const StdSecurity::MutableByteSpan key(m_file_key, sizeof m_file_key);
  std::vector<UInt8> user_password;
  // The owner check comes first, since a user match alone would open the document without
  // recording owner access.
  if (StdSecurity::CheckOwnerPassword(m_owner_password, m_file_id, O, U, OE, UE, m_permissions,
                                      m_rev_num, m_key_len, user_password, m_owner_pw_distinct,
                                      key, m_encrypt_metadata)) {
    m_owner_access = true;
    return true;
  }
  m_owner_access = false;
  return StdSecurity::CheckUserPassword(m_user_password, m_file_id, O, U, OE, UE, m_permissions,
                                        m_rev_num, m_key_len, key, m_encrypt_metadata);
}

// Owner rights are answered from the last open check, and e_doc_open runs that check. The other
// permissions come from the P bits alone, by position in kPermissionBits, so the enum order and
// that table must change together. Unknown values are refused.
bool StdSecurityHandler::Authorize(int permission) {
  if (permission == e_owner_rights) return m_owner_access;
  if (permission == e_doc_open) return AuthorizeOpen();
  if (permission >= e_doc_edit && permission <= e_page_assembly)
    return (UInt32(m_permissions) & kPermissionBits[permission - e_doc_edit]) != 0;
  return false;
}

// Strings and streams of V 4 and 5 without a crypt handler pass unchanged:
// a missing or unnamed crypt filter means Identity.
std::unique_ptr<Filters::Filter> StdSecurityHandler::CreateEncryptFilter(
    std::unique_ptr<Filters::Filter> input, Int32 obj_num, UInt16 gen_num) {
  if (m_version == 4 || m_version == 5)
    return m_stream_handler ? m_stream_handler->CreateEncryptFilter(std::move(input), obj_num, gen_num)
                            : std::move(input);
  UInt8 key[16];
  // A 5-byte file key gives a 10-byte object key, a 16-byte one stays at 16. The object and
  // generation numbers must be those used when the data was encrypted.
  const size_t n = StdSecurity::ComputeObjectKey(
      StdSecurity::ByteSpan(m_file_key, size_t(m_key_len)), obj_num, gen_num, false, key);
  return std::make_unique<Filters::CryptoFilter>(std::move(input), key, Int32(n));
}

std::unique_ptr<Filters::Filter> StdSecurityHandler::CreateDecryptFilter(
    std::unique_ptr<Filters::Filter> input, Int32 obj_num, UInt16 gen_num) {
  if (m_version == 4 || m_version == 5)
    return m_stream_handler ? m_stream_handler->CreateDecryptFilter(std::move(input), obj_num, gen_num)
                            : std::move(input);
  // RC4 applies the same operation in both directions.
  return CreateEncryptFilter(std::move(input), obj_num, gen_num);
}

// Picks a crypt filter by name instead of the default stream handler. Before version 4 there are
// no named filters and the name is ignored. An unknown or null name returns null, and the input
// filter is destroyed with the parameter, so the caller must test the result.
std::unique_ptr<Filters::Filter> StdSecurityHandler::CreateNamedDecryptFilter(
    const char* name, std::unique_ptr<Filters::Filter> input, Int32 obj_num, UInt16 gen_num) {
  if (m_version != 4 && m_version != 5) return CreateDecryptFilter(std::move(input), obj_num, gen_num);
  const std::string key = name ? name : "";
  if (key == kIdentity) return input;
  auto it = m_crypt_handlers.find(key);
  if (it == m_crypt_handlers.end()) return nullptr;
  return it->second->CreateDecryptFilter(std::move(input), obj_num, gen_num);
}

// Works in place. With RC4 the length stays the same; in versions 4 and 5 without a string handler
// the bytes are left alone.
void StdSecurityHandler::EncryptString(std::vector<UInt8>& bytes, Int32 obj_num, UInt16 gen_num) {
  if (m_version == 4 || m_version == 5) {
    if (m_string_handler) m_string_handler->EncryptString(bytes, obj_num, gen_num);
    return;
  }
  UInt8 key[16];
  const size_t n = StdSecurity::ComputeObjectKey(
      StdSecurity::ByteSpan(m_file_key, size_t(m_key_len)), obj_num, gen_num, false, key);
  // A new cipher for each string, because RC4 carries its state forward and each string must start
  // at the beginning of the key stream.
  Crypto::RC4 rc4(key, n);
  rc4.Process(bytes.data(), bytes.data(), bytes.size());
}

void StdSecurityHandler::DecryptString(std::vector<UInt8>& bytes, Int32 obj_num, UInt16 gen_num) {
  if (m_version == 4 || m_version == 5) {
    if (m_string_handler) m_string_handler->DecryptString(bytes, obj_num, gen_num);
    return;
  }
  EncryptString(bytes, obj_num, gen_num);
}

// Without a document it returns the remembered dictionary. A clean handler looks the dictionary up
// again and returns null if there is none. A dirty one builds a new dictionary, which overwrites
// m_file_key, so data under the previous key must have been decrypted before that.
Obj* StdSecurityHandler::WriteEncryptDict(SDFDoc* doc) {
  if (!doc) return m_encrypt_dict;
  if (!m_dirty) {
    // The dictionary as the document holds it now: by its number, else the
    // trailer's own entry. The object read at open may be gone by now (a
    // repair or an edit can reload it), so the pointer kept then is not used.
    if (m_encrypt_obj_num != 0 && m_encrypt_obj_num < doc->XRefSize()) {
      Indirect* again = doc->GetObj(m_encrypt_obj_num);
      if (again && !again->IsFree() && again->IsDict()) return m_encrypt_dict = again;
    }
    Obj* trailer = doc->GetImpl()->GetTrailer();
    Obj* entry = trailer ? trailer->FindObj("Encrypt") : nullptr;
    return m_encrypt_dict = entry && entry->IsDict() ? entry : nullptr;
  }
  DocImpl* impl = doc->GetImpl();
  Obj* trailer = impl->GetTrailer();
  KYV_ASSERT(trailer != nullptr, "The document has no trailer");

  Indirect* dict = impl->AddObj(new Dict());
  trailer->Put("Encrypt", dict);
  m_encrypt_dict = dict;
  dict->PutNumber("P", m_permissions);

  UInt8 file_id[16];
  NewFileId(impl->m_xref.Size(), file_id);
  Obj* id = trailer->PutArray("ID");
  id->PushBackString(reinterpret_cast<const char*>(file_id), 16);
  id->PushBackString(reinterpret_cast<const char*>(file_id), 16);
  // Must happen before the entries are computed: for revisions 2 to 4 the identifier goes into the
  // file key, and Initialize will read this same string back from the trailer.
  m_file_id.assign(file_id, file_id + 16);

  // An empty owner password is replaced by the user password, so O is never computed from an empty
  // one while a user password exists.
  const std::vector<UInt8>& owner =
      m_owner_password.empty() ? m_user_password : m_owner_password;
  // Written only when false, since Initialize takes a missing entry as true.
  if (m_rev_num >= 4 && !m_encrypt_metadata) dict->PutBool("EncryptMetadata", false);

  auto put_bytes = [&](const char* key, const UInt8* bytes, UInt32 n) {
    dict->PutString(key, reinterpret_cast<const char*>(bytes), n);
  };
  if (m_rev_num >= 5) {
    // Revision 5 is read only; a dirty handler writes revision 6.
    m_rev_num = 6;
    // The key is random and doesn't depend on the passwords; UE and OE carry it encrypted, once
    // for each password.
    Common::SecureRandomBytes(m_file_key, 32);
    const StdSecurity::ByteSpan key(m_file_key, 32);
    // The U entry has to be finished first, because the owner hash below covers its 48 bytes. The
    // empty last argument selects the user form.
    StdSecurity::ComputeEntriesRev6(m_user_password, key, m_U, m_UE, {});
    StdSecurity::ComputeEntriesRev6(owner, key, m_O, m_OE, StdSecurity::ByteSpan(m_U, 48));
    StdSecurity::ComputePermsEntry(m_permissions, m_encrypt_metadata, key,
                                   std::span<UInt8, 16>(m_perms, 16));
    put_bytes("UE", m_UE, 32);
    put_bytes("OE", m_OE, 32);
    put_bytes("U", m_U, 48);
    put_bytes("O", m_O, 48);
    put_bytes("Perms", m_perms, 16);
  } else {
    UInt8 padded_user[32];
    // The password is cut or filled to exactly 32 bytes: 5 bytes are followed by the first 27 of
    // the padding, and 32 or more leave no room for it.
    const size_t n = std::min<size_t>(m_user_password.size(), 32);
    if (n > 0) std::memcpy(padded_user, m_user_password.data(), n);
    std::memcpy(padded_user + n, StdSecurity::kPasswordPadding, 32 - n);
    // O comes before U because it is an input to the file key, which ComputeUserEntry derives and
    // stores in m_file_key on the way to U.
    StdSecurity::ComputeOwnerEntry(owner, m_rev_num, m_key_len, padded_user, m_O);
    StdSecurity::ComputeUserEntry(m_user_password, m_file_id, StdSecurity::ByteSpan(m_O, 32),
                                  m_permissions, m_rev_num, m_key_len, m_file_key,
                                  m_encrypt_metadata, m_U);
    put_bytes("O", m_O, 32);
    put_bytes("U", m_U, 32);
  }
  dict->PutName("Filter", "Standard");
  dict->PutNumber("R", m_rev_num);
  dict->PutNumber("V", m_version);
  // In bits, so 16 bytes are written as 128. Version 1 leaves it out, as its key is always 40
  // bits.
  if (m_version >= 2 && m_version <= 5) dict->PutNumber("Length", m_key_len * 8);

  if (m_version == 4 || m_version == 5) {
    Obj* cf = dict->PutDict("CF");
    Obj* std_cf = cf->PutDict(kStdCF);
    std_cf->PutName("AuthEvent", "DocOpen");
    // This Length is in bytes, unlike the one in the main dictionary.
    std_cf->PutNumber("Length", m_version == 4 ? 16 : 32);
    if (!HasOwnCryptHandler()) std_cf->PutName("CFM", m_version == 4 ? "AESV2" : "AESV3");
    dict->PutName("StmF", kStdCF);
    dict->PutName("StrF", kStdCF);
    // The previous handlers belong to the old dictionary; the new one replaces them for both
    // strings and streams.
    m_crypt_handlers.clear();
    m_identity_handler.reset();
    std::unique_ptr<CryptHandler> handler;
    // The handler receives the key on construction, so this has to follow the branches above that
    // fill m_file_key.
    if (HasOwnCryptHandler())
      handler = CreateOwnCryptHandler(m_file_key);
    else if (m_version == 4)
      handler = std::make_unique<AESV2CryptHandler>(m_file_key);
    else
      handler = std::make_unique<AESV3CryptHandler>(m_file_key, 6);
    handler->Initialize(doc, dict, this);
    m_string_handler = m_stream_handler = handler.get();
    m_crypt_handlers[kStdCF] = std::move(handler);
  }
  return dict;
}

}  // namespace SDF
}  // namespace kyv

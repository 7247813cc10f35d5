#pragma once
#include <memory>
#include <string>
#include <vector>

#include "Common/Types.h"

namespace kyv {
namespace Filters {
class Filter;
}
namespace SDF {

class Obj;
class SDFDoc;

// Base of every security handler and crypt handler: the authorization and
// permission questions, the Encrypt dictionary, and the operations with which
// the object layer decrypts what it reads and encrypts what it writes, per
// object (object number and generation).
//
// The authorization operations have neutral defaults (nothing authorised, no
// dictionary) so that a handler serving only the crypt operations stays small.
class SecurityHandler {
public:
  // The questions of Authorize and GetPermission; 3 to 10 are the P bits.
  enum Permission {
    e_owner_rights = 1,
    e_doc_open = 2,
    e_doc_edit = 3,
    e_print_basic = 4,
    e_print_full = 5,
    e_copy_content = 6,
    e_annot_edit = 7,
    e_form_fill = 8,
    e_access_copy = 9,
    e_page_assembly = 10,
  };

  SecurityHandler() = default;
  SecurityHandler& operator=(const SecurityHandler&) = delete;
  virtual ~SecurityHandler();

  // Told after an authorization attempt with obtained data failed.
  virtual void NotifyAuthorizationFailed() {}
  // Whether `permission` is granted with the data the handler holds now.
  virtual bool Authorize(int permission);
  // Gets fresh authorization data (a password, say); false when there is none.
  virtual bool ObtainAuthorizationData(int permission);
  virtual bool QueryHook(int value);
  // The Encrypt dictionary a save writes for `doc` (null: none).
  virtual Obj* WriteEncryptDict(SDFDoc* doc);
  // Reads the Encrypt dictionary of an opened document. `context` is the
  // caller's custom data, or the owning security handler for a crypt handler.
  virtual void Initialize(SDFDoc* doc, Obj* encrypt_dict, void* context);
  // Authorize, then up to three retries with obtained data.
  virtual bool GetPermission(int permission);

  // An owned filter yielding the encrypted data of `input` for the object.
  virtual std::unique_ptr<Filters::Filter> CreateEncryptFilter(
      std::unique_ptr<Filters::Filter> input, Int32 obj_num, UInt16 gen_num) = 0;
  // An owned filter yielding the plain data of `input` for the object.
  virtual std::unique_ptr<Filters::Filter> CreateDecryptFilter(
      std::unique_ptr<Filters::Filter> input, Int32 obj_num, UInt16 gen_num) = 0;
  // An owned filter yielding the plain data of `input` through the crypt
  // filter `name` of the handler's crypt filter table; null when the table
  // has no such filter. Handlers without a table decrypt as by default.
  virtual std::unique_ptr<Filters::Filter> CreateNamedDecryptFilter(
      const char* name, std::unique_ptr<Filters::Filter> input, Int32 obj_num, UInt16 gen_num);
  // Change the bytes in place.
  virtual void EncryptString(std::vector<UInt8>& bytes, Int32 obj_num, UInt16 gen_num) = 0;
  virtual void DecryptString(std::vector<UInt8>& bytes, Int32 obj_num, UInt16 gen_num) = 0;

  // An owned deep copy; null from handlers that cannot be copied.
  virtual std::unique_ptr<SecurityHandler> Clone() const;

  virtual Int32 KeyLengthBytes() const { return m_key_len; }
  virtual Int32 AlgorithmVersion() const { return m_version; }
  virtual const char* HandlerName() const { return m_name.c_str(); }
  virtual bool IsDirty() const { return m_dirty; }
  virtual void SetDirty(bool dirty) { m_dirty = dirty; }
  virtual bool EncryptsMetadata() const { return true; }

  bool HasOwnerAccess() const noexcept { return m_owner_access; }

protected:
  // For Clone: copies the base fields.
  SecurityHandler(const SecurityHandler&) = default;

  bool m_dirty = false;
  std::string m_name;
  Int32 m_version = 0;
  Int32 m_key_len = 0;
  bool m_owner_access = true;
};

}  // namespace SDF
}  // namespace kyv

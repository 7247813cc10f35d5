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

// Base of the security handlers: the operations with which the object layer
// decrypts what it reads and encrypts what it writes, per object (object
// number and generation).
class SecurityHandler {
public:
  SecurityHandler() = default;
  SecurityHandler(const SecurityHandler&) = delete;
  SecurityHandler& operator=(const SecurityHandler&) = delete;
  virtual ~SecurityHandler();

  // An owned filter yielding the encrypted data of `input` for the object.
  virtual std::unique_ptr<Filters::Filter> CreateEncryptFilter(
      std::unique_ptr<Filters::Filter> input, Int32 obj_num, UInt16 gen_num) = 0;
  // An owned filter yielding the plain data of `input` for the object.
  virtual std::unique_ptr<Filters::Filter> CreateDecryptFilter(
      std::unique_ptr<Filters::Filter> input, Int32 obj_num, UInt16 gen_num) = 0;
  // Change the bytes in place.
  virtual void EncryptString(std::vector<UInt8>& bytes, Int32 obj_num, UInt16 gen_num) = 0;
  virtual void DecryptString(std::vector<UInt8>& bytes, Int32 obj_num, UInt16 gen_num) = 0;

  virtual Int32 KeyLengthBytes() const { return m_key_len; }
  virtual Int32 AlgorithmVersion() const { return m_version; }
  virtual const char* HandlerName() const { return m_name.c_str(); }

protected:
  bool m_dirty = false;
  std::string m_name;
  Int32 m_version = 0;
  Int32 m_key_len = 0;
  bool m_owner_access = true;
};

}  // namespace SDF
}  // namespace kyv

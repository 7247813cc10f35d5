#pragma once
// The writers that flow elements and styles serialise into. They add resource
// brackets to the key/value interface: a shared sub-object (a style, say) is
// written between BeginResource and EndResource, and the writer decides
// whether it lands in place or once in a "Resources" section, referred to by
// name.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Common/BinaryKeyValueSerializer.h"
#include "Common/HashingSerializer.h"
#include "Common/KeyValueSerializerWithImpl.h"

namespace kyv {
namespace Layout {

class iTreeSerializer : public KeyValueSerializerWithImpl {
public:
  ~iTreeSerializer() override = default;

  // `type` names the kind of sub-object ("PStyle", "TStyle", ...); `key` is
  // where it belongs in its parent (a property number or a text key).
  virtual void BeginResource(StringRef type, UInt16 key) = 0;
  virtual void BeginResource(StringRef type, StringRef key) = 0;
  virtual void EndResource() = 0;
  // Writes what the brackets collected; nothing for the inlining writers.
  virtual void WriteResources() = 0;
};

// Writes each distinct shared sub-object once, as "Resources" / "<type><n>",
// n counting the distinct sub-objects of that type from 1 in order of first
// appearance; in place only its name is written, under the key. Sub-objects
// are told apart by the 128-bit fingerprint of their recorded bytes.
class TreeSerializer : public iTreeSerializer {
public:
  explicit TreeSerializer(KeyValueSerializerBase& target);
  ~TreeSerializer() override;

  void BeginResource(StringRef type, UInt16 key) override;
  void BeginResource(StringRef type, StringRef key) override;
  void EndResource() override;
  void WriteResources() override;

  // Distinct resources stored so far.
  size_t GetResourceCount() const { return m_stored.size(); }

private:
  struct Digest {
    Int32 words[4];
    bool operator<(const Digest& other) const;
  };

  std::vector<std::unique_ptr<BinaryKeyValueSerializer>> m_writers;
  std::vector<std::string> m_types;
  std::vector<std::string> m_keys;
  KeyValueSerializerBase* m_final;
  Int32 m_depth = -1;
  std::vector<std::unique_ptr<BinaryKeyValueSerializer>> m_stored;
  std::map<std::string, std::vector<size_t>> m_order;
  std::map<std::string, std::map<Digest, std::string>> m_index;
};

// Writes shared sub-objects in place, as objects under their keys.
class InliningTreeSerializer : public iTreeSerializer {
public:
  explicit InliningTreeSerializer(KeyValueSerializerBase& target);

  void BeginResource(StringRef type, UInt16 key) override;
  void BeginResource(StringRef type, StringRef key) override;
  void EndResource() override;
  void WriteResources() override {}

protected:
  InliningTreeSerializer() = default;
};

// An inlining writer into its own hashing writer: equal serialisations give
// equal hashes wherever the object is used. `parameter` non-zero hashes the
// values only (keys and structure ignored), as the styles do.
class HashingTreeSerializer : public InliningTreeSerializer {
public:
  explicit HashingTreeSerializer(Int32 parameter);
  UInt32 GetHash() { return m_hasher.GetHash(); }

private:
  HashingSerializer m_hasher;
};

}  // namespace Layout
}  // namespace kyv

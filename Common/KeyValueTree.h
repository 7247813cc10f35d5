#pragma once
// A small document of key/value events: a serializer that keeps what it is
// given as a tree, for readers that look values up by key instead of taking
// them in order. Duplicate keys and their order are kept; a tree replays
// into any other serializer.
#include <string>
#include <string_view>
#include <vector>

#include "Common/KeyValueSerializerBase.h"

namespace kyv {

struct KeyValueNode {
  enum class Kind { kNull, kBool, kNumber, kText, kObject, kArray };

  std::string key;
  Kind kind = Kind::kNull;
  bool flag = false;
  double number = 0;
  std::string text;
  std::vector<KeyValueNode> children;

  // The first child named `key`, or null.
  const KeyValueNode* Find(std::string_view key) const;
  // A child's value, or `fallback` when it is missing or of another kind.
  double Number(std::string_view key, double fallback) const;
  bool Bool(std::string_view key, bool fallback) const;
  std::string Text(std::string_view key, std::string_view fallback = {}) const;
  bool IsNumber() const { return kind == Kind::kNumber; }

  // Writes this node's children (not the node itself) to `w`.
  void ReplayChildren(KeyValueSerializerBase& w) const;
};

class KeyValueTreeBuilder final : public KeyValueSerializerBase {
public:
  KeyValueTreeBuilder();

  using KeyValueSerializerBase::Put;
  using KeyValueSerializerBase::PutNull;
  using KeyValueSerializerBase::StartArray;
  using KeyValueSerializerBase::StartObject;

  KeyValueSerializerBase& Put(StringRef key, double value) override;
  KeyValueSerializerBase& Put(StringRef key, bool value) override;
  KeyValueSerializerBase& PutNull(StringRef key) override;
  KeyValueSerializerBase& Put(StringRef key, StringRef value) override;
  KeyValueSerializerBase& StartArray(StringRef key) override;
  KeyValueSerializerBase& EndArray() override;
  KeyValueSerializerBase& StartObject(StringRef key) override;
  KeyValueSerializerBase& EndObject() override;

  // Objects and arrays open (0 once every one started has ended).
  size_t GetDepth() const { return m_open.size(); }
  // The root object: what was written at the outermost level is its children.
  const KeyValueNode& Root() const { return m_root; }
  KeyValueNode TakeRoot();

private:
  KeyValueNode& Add(StringRef key, KeyValueNode::Kind kind);

  KeyValueNode m_root;
  // Indices of the open containers, from the root down.
  std::vector<size_t> m_open;
};

}  // namespace kyv

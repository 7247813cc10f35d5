#include "Common/KeyValueTree.h"

#include <utility>

namespace kyv {

namespace {
std::string ToString(StringRef s) { return std::string(s.Data() != nullptr ? s.Data() : "", s.Size()); }
}  // namespace

const KeyValueNode* KeyValueNode::Find(std::string_view k) const {
  for (const KeyValueNode& c : children)
    if (c.key == k) return &c;
  return nullptr;
}

double KeyValueNode::Number(std::string_view k, double fallback) const {
  const KeyValueNode* n = Find(k);
  if (n == nullptr) return fallback;
  if (n->kind == Kind::kNumber) return n->number;
  if (n->kind == Kind::kBool) return n->flag ? 1 : 0;
  return fallback;
}

bool KeyValueNode::Bool(std::string_view k, bool fallback) const {
  const KeyValueNode* n = Find(k);
  if (n == nullptr) return fallback;
  if (n->kind == Kind::kBool) return n->flag;
  if (n->kind == Kind::kNumber) return n->number != 0;
  return fallback;
}

std::string KeyValueNode::Text(std::string_view k, std::string_view fallback) const {
  const KeyValueNode* n = Find(k);
  return n != nullptr && n->kind == Kind::kText ? n->text : std::string(fallback);
}

void KeyValueNode::ReplayChildren(KeyValueSerializerBase& w) const {
  // Iterative, so that a deep tree cannot exhaust the stack.
  struct Step {
    const KeyValueNode* node;
    size_t next;
  };
  std::vector<Step> stack{{this, 0}};
  while (!stack.empty()) {
    Step& top = stack.back();
    if (top.next == top.node->children.size()) {
      const bool inner = stack.size() > 1;
      const Kind kind = top.node->kind;
      stack.pop_back();
      if (inner) {
        if (kind == Kind::kArray) {
          w.EndArray();
        } else {
          w.EndObject();
        }
      }
      continue;
    }
    const KeyValueNode& c = top.node->children[top.next++];
    const StringRef key(c.key.data(), static_cast<UInt32>(c.key.size()));
    switch (c.kind) {
      case Kind::kNull: w.PutNull(key); break;
      case Kind::kBool: w.Put(key, c.flag); break;
      case Kind::kNumber: w.Put(key, c.number); break;
      case Kind::kText: w.Put(key, StringRef(c.text.data(), static_cast<UInt32>(c.text.size()))); break;
      case Kind::kObject:
        w.StartObject(key);
        stack.push_back({&c, 0});
        break;
      case Kind::kArray:
        w.StartArray(key);
        stack.push_back({&c, 0});
        break;
    }
  }
}

KeyValueTreeBuilder::KeyValueTreeBuilder() { m_root.kind = KeyValueNode::Kind::kObject; }

KeyValueNode& KeyValueTreeBuilder::Add(StringRef key, KeyValueNode::Kind kind) {
  KeyValueNode* parent = &m_root;
  for (size_t i : m_open) parent = &parent->children[i];
  parent->children.emplace_back();
  KeyValueNode& n = parent->children.back();
  n.key = ToString(key);
  n.kind = kind;
  return n;
}

KeyValueSerializerBase& KeyValueTreeBuilder::Put(StringRef key, double value) {
  Add(key, KeyValueNode::Kind::kNumber).number = value;
  return *this;
}

KeyValueSerializerBase& KeyValueTreeBuilder::Put(StringRef key, bool value) {
  Add(key, KeyValueNode::Kind::kBool).flag = value;
  return *this;
}

KeyValueSerializerBase& KeyValueTreeBuilder::PutNull(StringRef key) {
  Add(key, KeyValueNode::Kind::kNull);
  return *this;
}

KeyValueSerializerBase& KeyValueTreeBuilder::Put(StringRef key, StringRef value) {
  Add(key, KeyValueNode::Kind::kText).text = ToString(value);
  return *this;
}

KeyValueSerializerBase& KeyValueTreeBuilder::StartArray(StringRef key) {
  KeyValueNode* parent = &m_root;
  for (size_t i : m_open) parent = &parent->children[i];
  Add(key, KeyValueNode::Kind::kArray);
  m_open.push_back(parent->children.size() - 1);
  return *this;
}

KeyValueSerializerBase& KeyValueTreeBuilder::EndArray() {
  if (!m_open.empty()) m_open.pop_back();
  return *this;
}

KeyValueSerializerBase& KeyValueTreeBuilder::StartObject(StringRef key) {
  KeyValueNode* parent = &m_root;
  for (size_t i : m_open) parent = &parent->children[i];
  Add(key, KeyValueNode::Kind::kObject);
  m_open.push_back(parent->children.size() - 1);
  return *this;
}

KeyValueSerializerBase& KeyValueTreeBuilder::EndObject() {
  if (!m_open.empty()) m_open.pop_back();
  return *this;
}

KeyValueNode KeyValueTreeBuilder::TakeRoot() {
  m_open.clear();
  KeyValueNode out = std::move(m_root);
  m_root = KeyValueNode();
  m_root.kind = KeyValueNode::Kind::kObject;
  return out;
}

}  // namespace kyv

/*
 * Routes serialised output through m_impl, the writer that currently receives the calls.
 * TreeSerializer points it at a recording writer for each open bracket, and on closing stores the
 * recording if its fingerprint is new for that type, then writes the name into the enclosing
 * writer. WriteResources later replays the stored recordings into the final target, so it belongs
 * after the last bracket is closed. The inlining writer opens plain objects instead, and the
 * hashing one does so into its own hasher.
 */
#include "Layout/FlowDocument/TreeSerializer.h"

#include <cstring>

#include "Layout/FlowDocument/FlowModel.h"
#include "Layout/FlowDocument/LayoutException.h"
#include "Layout/FlowDocument/PropertyKeys.h"

namespace kyv {
namespace Layout {

namespace {
std::string ToStd(StringRef s) { return std::string(s.Data() != nullptr ? s.Data() : "", s.Size()); }
}  // namespace

// ---- TreeSerializer ----

bool TreeSerializer::Digest::operator<(const Digest& other) const {
  // Compares word by word; the order has no meaning beyond giving the map a consistent one.
  for (int i = 0; i < 4; ++i) {
    if (words[i] != other.words[i]) return words[i] < other.words[i];
  }
  return false;
}

TreeSerializer::TreeSerializer(KeyValueSerializerBase& target) : m_final(&target) { m_impl = m_final; }

TreeSerializer::~TreeSerializer() = default;

void TreeSerializer::BeginResource(StringRef type, UInt16 key) { BeginResource(type, GetPropertyName(key)); }

void TreeSerializer::BeginResource(StringRef type, StringRef key) {
  // Brackets come from the element and style writers, never from input; the
  // bound only keeps a runaway writer from growing the stacks without end.
  KYV_LAYOUT_ASSERT(m_depth < kMaxNestingDepth);
  ++m_depth;
  // m_depth starts at -1, so the first bracket uses slot 0. Slots stay allocated after closing and
  // are reset on reuse.
  const size_t at = static_cast<size_t>(m_depth);
  if (at >= m_writers.size()) {
    m_writers.push_back(std::make_unique<BinaryKeyValueSerializer>());
    m_types.emplace_back();
    m_keys.emplace_back();
  } else {
    m_writers[at]->Reset();
  }
  m_types[at] = ToStd(type);
  m_keys[at] = ToStd(key);
  m_impl = m_writers[at].get();
}

void TreeSerializer::EndResource() {
  KYV_LAYOUT_ASSERT(m_depth >= 0);
  const size_t at = static_cast<size_t>(m_depth);
  const BinaryKeyValueSerializer::Fingerprint& fp = m_writers[at]->GetFingerprint();
  Digest digest;
  // Copied out now, because the writer that owns the fingerprint may be swapped away below.
  std::memcpy(digest.words, fp.bytes, sizeof digest.words);
  std::map<Digest, std::string>& names = m_index[m_types[at]];
  std::string& name = names[digest];
  if (name.empty()) {
    // names[digest] has already added the new entry, so size() counts it: the first "PStyle"
    // becomes "PStyle1". A known digest keeps its name, and its new recording is not stored.
    name = m_types[at] + std::to_string(names.size());
    m_order[m_types[at]].push_back(m_stored.size());
    // The recording becomes the stored resource; a fresh writer takes its
    // place on the stack.
    m_stored.push_back(std::make_unique<BinaryKeyValueSerializer>());
    std::swap(m_stored.back(), m_writers[at]);
  }
  --m_depth;
  // The parent must be current again before Put, so that the name lands there. An inner name thus
  // becomes part of the outer recording and of its fingerprint.
  m_impl = m_depth >= 0 ? static_cast<KeyValueSerializerBase*>(m_writers[static_cast<size_t>(m_depth)].get())
                        : m_final;
  m_impl->Put(StringRef(m_keys[at]), StringRef(name));
}

void TreeSerializer::WriteResources() {
  if (m_stored.empty()) return;
  m_final->StartObject(StringRef("Resources"));
  for (const auto& [type, indices] : m_order) {
    for (size_t n = 0; n < indices.size(); ++n) {
      // Rebuilds the name given in EndResource: m_order lists a type's recordings in the order
      // they were numbered, so index 0 is number 1. Types come out in the map's sorted order.
      const std::string name = type + std::to_string(n + 1);
      m_final->StartObject(StringRef(name));
      m_stored[indices[n]]->Replay(*m_final);
      m_final->EndObject();
    }
  }
  m_final->EndObject();
}

// ---- InliningTreeSerializer ----

InliningTreeSerializer::InliningTreeSerializer(KeyValueSerializerBase& target) { m_impl = &target; }

// The cast selects the numeric StartObject; the type is dropped, as nothing is shared here.
void InliningTreeSerializer::BeginResource(StringRef, UInt16 key) { m_impl->StartObject(static_cast<Int32>(key)); }
void InliningTreeSerializer::BeginResource(StringRef, StringRef key) { m_impl->StartObject(key); }
void InliningTreeSerializer::EndResource() { m_impl->EndObject(); }

// ---- HashingTreeSerializer ----

HashingTreeSerializer::HashingTreeSerializer(Int32 parameter) : m_hasher(parameter != 0) { m_impl = &m_hasher; }

}  // namespace Layout
}  // namespace kyv

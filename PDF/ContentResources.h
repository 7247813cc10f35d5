#pragma once
#include <string>
#include <vector>

#include "Common/Types.h"

namespace kyv {
namespace SDF {
class DocImpl;
class Obj;
class Name;
}  // namespace SDF
namespace PDF {

// The resources in scope while a content stream is read, built or replayed:
// the page's resource dictionary at the bottom and, above it, those of the
// form XObjects, patterns and other content objects entered on the way.
class ContentResources {
public:
  ContentResources() = default;

  // Enters a level; `resources` may be null for a content object without
  // resources.
  void Push(SDF::Obj* resources) {
    m_dict_stack.push_back(resources);
    m_hits.clear();
  }
  void Pop() {
    if (!m_dict_stack.empty()) m_dict_stack.pop_back();
    m_hits.clear();
  }
  Int32 GetLevelCount() const { return static_cast<Int32>(m_dict_stack.size()); }

  // Looks `name` up in `category` (Font, XObject, ColorSpace...) from the
  // innermost level outwards; the first match wins. A category present at an
  // inner level without the name does not hide the outer levels. Returns null
  // when no level holds the resource; `level` (when given) receives the level
  // of the match, or -1. A category or level entry that is not a dictionary
  // fails with the object model's error.
  SDF::Obj* Find(const SDF::Name& category, const char* name, Int32* level = nullptr) const;

  // The innermost dictionary (null when the stack is empty or the level has
  // no resources).
  SDF::Obj* GetTop() const { return m_dict_stack.empty() ? nullptr : m_dict_stack.back(); }
  void Clear() {
    m_dict_stack.clear();
    m_hits.clear();
    m_owner_stack.clear();
  }

  // The document whose conformance record hears of missing resources, and
  // the content objects being read (the last one is reported).
  void SetOwner(SDF::DocImpl* doc) noexcept { mp_doc = doc; }
  void PushOwner(SDF::Obj* content) { m_owner_stack.push_back(content); }
  void PopOwner() {
    if (!m_owner_stack.empty()) m_owner_stack.pop_back();
  }

  // Find; a miss is recorded against the content object being read while the
  // document is checked for PDF/A-4. Never throws for a missing resource.
  SDF::Obj* FindResource(const SDF::Name& category, const char* name, Int32* level = nullptr) const;
  // FindResource, throwing "Missing resource" on a miss.
  SDF::Obj* GetResource(const SDF::Name& category, const char* name, Int32* level = nullptr) const;

private:
  // Recent hits while the stack stays as it is: content names the same few
  // fonts and states over and over, and a look-up by a name that is not
  // predefined would allocate the name each time.
  struct Hit {
    const SDF::Name* mp_category;
    std::string m_name;
    SDF::Obj* mp_value;
    Int32 m_level;
  };
  static constexpr size_t kMaxHits = 32;

  // Outermost first; entries may be null.
  std::vector<SDF::Obj*> m_dict_stack;
  mutable std::vector<Hit> m_hits;
  std::vector<SDF::Obj*> m_owner_stack;
  SDF::DocImpl* mp_doc = nullptr;
};

}  // namespace PDF
}  // namespace kyv

/*
 * Finds named resources for content by searching a stack of resource dictionaries from the
 * innermost level out. Find does the search and remembers hits, FindResource adds a compliance
 * record on a miss, and GetResource turns a miss into an exception.
 */
#include "PDF/ContentResources.h"

#include <cstring>

#include "Common/Exception.h"
#include "SDF/DocImpl.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"

namespace kyv {
namespace PDF {

SDF::Obj* ContentResources::Find(const SDF::Name& category, const char* name, Int32* level) const {
  if (level) *level = -1;
  if (m_dict_stack.empty() || name == nullptr) return nullptr;
  // Categories are compared by address and names by text. Remembered levels stay right because
  // Push and Pop empty this list.
  for (const Hit& hit : m_hits) {
    if (hit.mp_category == &category && hit.m_name == name) {
      if (level) *level = hit.m_level;
      return hit.mp_value;
    }
  }
  // Predefined names are interned, so most look-ups allocate nothing here.
  const SDF::Name key(name, static_cast<UInt32>(std::strlen(name)));
  for (size_t i = m_dict_stack.size(); i-- > 0;) {
    SDF::Obj* resources = m_dict_stack[i];
    if (resources == nullptr) continue;
    SDF::Obj* group = resources->FindObj(category);
    if (group == nullptr) continue;
    SDF::Obj* value = group->FindObj(key);
    if (value == nullptr) continue;
    if (level) *level = static_cast<Int32>(i);
    // The whole list is dropped when full, which keeps the scan above to 32 entries at most.
    // Misses are not remembered.
    if (m_hits.size() >= kMaxHits) m_hits.clear();
    m_hits.push_back(Hit{&category, name, value, static_cast<Int32>(i)});
    return value;
  }
  return nullptr;
}

SDF::Obj* ContentResources::FindResource(const SDF::Name& category, const char* name,
                                         Int32* level) const {
  SDF::Obj* found = Find(category, name, level);
  if (found) return found;
  // Without a document or a content object to blame, a miss goes unrecorded and just returns null.
  if (mp_doc && !m_owner_stack.empty()) {
    const Int32 conformance = mp_doc->GetConformanceLevel();
    if (conformance >= 9 && conformance <= 11) {
      mp_doc->GetComplianceErrors().AddForObj(46223, m_owner_stack.back());
    }
  }
  return nullptr;
}

SDF::Obj* ContentResources::GetResource(const SDF::Name& category, const char* name,
                                        Int32* level) const {
  SDF::Obj* found = FindResource(category, name, level);
  if (!found) KYV_THROW("res", "Missing resource");
  return found;
}

}  // namespace PDF
}  // namespace kyv

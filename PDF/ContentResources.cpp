#include "PDF/ContentResources.h"

#include <cstring>

#include "SDF/Name.h"
#include "SDF/Obj.h"

namespace kyv {
namespace PDF {

SDF::Obj* ContentResources::Find(const SDF::Name& category, const char* name, Int32* level) const {
  if (level) *level = -1;
  if (m_dict_stack.empty() || name == nullptr) return nullptr;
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
    return value;
  }
  return nullptr;
}

}  // namespace PDF
}  // namespace kyv

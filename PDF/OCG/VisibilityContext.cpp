/*
 * Works out each group's state once from the configuration, then tracks nested sections as they
 * are pushed and popped. Each push records the visibility in force inside the section, so that a
 * pop can return to that of the enclosing one. Pushes and pops must therefore pair up.
 */
#include "PDF/OCG/VisibilityContext.h"

#include <cstring>

#include "PDF/OCG/Group.h"
#include "PDF/OCG/OCMD.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"

namespace kyv {
namespace PDF {
namespace OCG {

using SDF::NameId;
using SDF::Obj;

namespace {

// Whether `group` is one of the elements of the array entry `key` of the
// configuration, compared as stored (a direct copy of a group never matches).
bool IsListed(Obj* config, NameId key, Obj* group) {
  Obj* list = config->FindObj(key);
  return Obj::IsArray(list) && list->GetObjIndex(group) >= 0;
}

}  // namespace

VisibilityContext::VisibilityContext(Obj* config) {
  m_intent = config->FindObj(NameId::Intent);
  m_usage = config->FindObj(NameId::AS);
  m_doc = config->GetDoc();

  Obj* ocgs = Group::GetDocumentOCGs(m_doc);
  // Without groups the state map stays empty, and only OCMDs can be recognised later.
  if (!ocgs) return;

  const int count = ocgs->Size();
  for (int i = 0; i < count; ++i) {
    Obj* group = ocgs->GetAt(i);
    if (!group || group->IsFree() || !group->IsDict()) continue;
    Obj* base = config->FindObj(NameId::BaseState);
    // Any base state other than OFF, including a missing one, is handled as ON: groups are then on
    // unless the OFF array lists them.
    const char* base_state = Obj::IsName(base) ? base->GetName() : "ON";
    bool state;
    if (std::strcmp(base_state, "OFF") == 0) {
      state = IsListed(config, NameId::ON, group);
    } else {
      state = !IsListed(config, NameId::OFF, group);
    }
    m_states[group] = state;
  }
}

VisibilityContext::~VisibilityContext() = default;

Obj* VisibilityContext::LookupState(Obj* oc, bool& visible) {
  if (Obj::IsDict(oc)) {
    Obj* type = oc->FindObj(NameId::Type);
    if (Obj::IsName(type) && std::strcmp(type->GetName(), "OCMD") == 0) {
      visible = OCMD::IsCurrentlyVisible(oc, m_states);
      return oc;
    }
  }
  auto found = m_states.find(oc);
  // The map dates from construction, so membership in the document's array is checked again here.
  if (found != m_states.end() && Group::IsValid(oc)) {
    visible = found->second;
    return oc;
  }
  return nullptr;
}

void VisibilityContext::PushOC(Obj* oc) {
  Obj* recognised = nullptr;
  if (oc) {
    // Inside a hidden section the object is taken as recognised without a lookup and m_visible
    // stays false, so a visible group cannot reveal itself within a hidden one.
    if (m_visible || m_stack.empty()) {
      recognised = LookupState(oc, m_visible);
    } else {
      recognised = oc;
    }
    m_in_oc = recognised != nullptr;
  }
  // Sections without optional content are pushed too, so that each PopOC matches its own PushOC.
  m_stack.emplace_back(recognised, m_visible);
}

void VisibilityContext::PopOC() {
  if (!m_stack.empty()) m_stack.pop_back();
  if (m_stack.empty()) {
    m_in_oc = false;
    m_visible = m_non_oc_visible;
    return;
  }
  m_in_oc = false;
  for (const Section& section : m_stack) {
    if (section.first) {
      m_in_oc = true;
      break;
    }
  }
  // If m_visible is true, the enclosing sections were visible as well and nothing needs restoring;
  // only a hidden section can have changed it.
  if (!m_visible) m_visible = m_stack.back().second;
}

bool VisibilityContext::IsVisible() const {
  // The draw mode has no effect outside optional content.
  if (!m_in_oc) return m_non_oc_visible;
  if (m_draw_mode == 1) return true;
  if (m_draw_mode != 0) return false;
  return m_visible;
}

bool VisibilityContext::GetState(Obj* group) const {
  auto found = m_states.find(group);
  return found != m_states.end() && found->second;
}

}  // namespace OCG
}  // namespace PDF
}  // namespace kyv

/*
 * Decides whether content under a membership dictionary is shown, given a map of group states. A
 * visibility expression is tried first and evaluated recursively; if there is none, or it cannot
 * be evaluated, the policy over the listed groups decides. Where no valid group is left to judge
 * by, the content counts as visible.
 */
#include "PDF/OCG/OCMD.h"

#include <cstring>

#include "Common/DiagnosticHooks.h"
#include "PDF/OCG/Group.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"

namespace kyv {
namespace PDF {
namespace OCG {

using SDF::NameId;
using SDF::Obj;

namespace {

bool StateOf(Obj* group, const OCMD::StateMap& states) {
  auto found = states.find(group);
  return found != states.end() && found->second;
}

// Evaluates a visibility expression into `result`; false when it cannot be
// evaluated (an unknown operator, a bad operand, or nesting past the cap).
bool Evaluate(Obj* expression, const OCMD::StateMap& states, int depth, bool& result) {
  // A self-referring array would recurse forever without this cap. The failure passes up through
  // every level, so the whole expression is dropped.
  if (depth > OCMD::kMaxExpressionDepth) return false;
  if (Obj::IsDict(expression)) {
    // A dictionary operand is looked up as a group by its pointer, with no check that the document
    // lists it.
    result = StateOf(expression, states);
    return true;
  }
  if (!Obj::IsArray(expression) || expression->Size() == 0) return false;
  Obj* op = expression->GetAt(0);
  if (!Obj::IsName(op)) return false;
  const char* name = op->GetName();
  const int count = expression->Size();
  if (std::strcmp(name, "Not") == 0) {
    // Only the first operand of Not is used; further ones are ignored.
    if (count < 2) return false;
    bool operand = false;
    if (!Evaluate(expression->GetAt(1), states, depth + 1, operand)) return false;
    result = !operand;
    return true;
  }
  const bool is_and = std::strcmp(name, "And") == 0;
  if (!is_and && std::strcmp(name, "Or") != 0) return false;
  if (count < 2) return false;
  // The starting value is the neutral one, true for And and false for Or, so the first operand
  // alone sets the outcome.
  bool value = is_and;
  for (int i = 1; i < count; ++i) {
    bool operand = false;
    // There is no early exit once the value is settled, so a bad operand anywhere fails the
    // expression, even after a true operand of Or.
    if (!Evaluate(expression->GetAt(i), states, depth + 1, operand)) return false;
    value = is_and ? (value && operand) : (value || operand);
  }
  result = value;
  return true;
}

}  // namespace

OCMD::VisibilityPolicyType OCMD::GetVisibilityPolicy(Obj* ocmd) {
  Obj* p = Obj::IsDict(ocmd) ? ocmd->FindObj(NameId::P) : nullptr;
  if (!Obj::IsName(p)) return e_AnyOn;
  const char* name = p->GetName();
  if (std::strcmp(name, "AnyOn") == 0) return e_AnyOn;
  if (std::strcmp(name, "AnyOff") == 0) return e_AnyOff;
  if (std::strcmp(name, "AllOn") == 0) return e_AllOn;
  if (std::strcmp(name, "AllOff") == 0) return e_AllOff;
  Common::OnSoftCheckFailed("false", __LINE__, __FILE__, "kyv::PDF::OCG::OCMD::IsCurrentlyVisible", "Unknown Policy");
  return e_AnyOn;
}

// `ocmd` must not be null, as it is used unchecked.
bool OCMD::IsCurrentlyVisible(Obj* ocmd, const StateMap& states) {
  Obj* ve = ocmd->FindObj(NameId::VE);
  if (Obj::IsArray(ve)) {
    bool visible = true;
    if (Evaluate(ve, states, 0, visible)) return visible;
  }

  const VisibilityPolicyType policy = GetVisibilityPolicy(ocmd);
  // With a single group "any" and "all" mean the same, so only the On or Off side of the policy
  // matters.
  const bool inverted = policy == e_AnyOff || policy == e_AllOff;
  Obj* ocgs = ocmd->FindObj(NameId::OCGs);
  if (!ocgs) return true;
  if (Obj::IsDict(ocgs)) {
    if (!Group::IsValid(ocgs)) return true;
    const bool on = StateOf(ocgs, states);
    return inverted ? !on : on;
  }
  if (!Obj::IsArray(ocgs)) return true;

  bool any_counted = false;
  bool any_on = false;
  bool any_off = false;
  const int count = ocgs->Size();
  for (int i = 0; i < count; ++i) {
    Obj* group = ocgs->GetAt(i);
    // Entries that are not valid groups count neither as on nor as off.
    if (!Obj::IsDict(group) || !Group::IsValid(group)) continue;
    any_counted = true;
    if (StateOf(group, states)) {
      any_on = true;
    } else {
      any_off = true;
    }
  }
  if (!any_counted) return true;
  // One group on and one off gives true for AnyOn and AnyOff, false for AllOn and AllOff.
  switch (policy) {
    case e_AnyOn: return any_on;
    case e_AnyOff: return any_off;
    case e_AllOn: return !any_off;
    case e_AllOff: return !any_on;
  }
  return true;
}

}  // namespace OCG
}  // namespace PDF
}  // namespace kyv

/*
 * Tells the type of a PDF action, finds the destination it leads to, and counts the actions that
 * follow it. Type names and numbers are converted by one shared table, which the destination
 * lookup relies on to pick out the go-to kinds. The count follows Next entries from action to
 * action.
 */
#include "PDF/Action.h"

#include <set>
#include <vector>

#include "Common/Exception.h"
#include "Common/SimpleEnumMapper.h"
#include "PDF/Destination.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"

namespace kyv {
namespace PDF {

namespace {

const SimpleEnumMapper& TypeMapper() {
  // Built once on first use and never deleted, so it can still be used while other static objects
  // are destroyed.
  static const SimpleEnumMapper* mapper = [] {
    static const char* const kNames[] = {
        "GoTo",     "GoToR",      "GoToE",     "Launch",     "Thread",      "URI",
        "Sound",    "Movie",      "Hide",      "Named",      "SubmitForm",  "ResetForm",
        "ImportData", "JavaScript", "SetOCGState", "Rendition", "Trans",    "GoTo3DView",
        "RichMediaExecute", "GoToDp", "Unknown"};
    auto* m = new SimpleEnumMapper;
    m->Create();
    // The position in kNames is the type number, so the list has to keep the order of
    // Action::Type; "URI" gets 5.
    for (Int32 i = 0; i < Int32(sizeof kNames / sizeof kNames[0]); ++i) m->Register(i, kNames[i]);
    m->Finalize();
    return m;
  }();
  return *mapper;
}

}  // namespace

Int32 IMPL_KYV_ActionGetType(SDF::Obj* action) {
  if (!action) KYV_THROW("mp_obj", "Invalid Action");
  // A bare destination (array, name, string) stands for a go-to; anything
  // else that is no dictionary is taken as one too.
  if (!action->IsDict()) return Action::e_GoTo;
  SDF::Obj* s = action->FindObj("S");
  if (!s) return Action::e_Unknown;
  return TypeMapper().GetType(s->GetName());
}

Action::Type Action::GetType() const { return static_cast<Type>(IMPL_KYV_ActionGetType(mp_obj)); }

const char* Action::GetTypeName(Int32 type) { return TypeMapper().GetName(type); }

SDF::Obj* Action::GetDest() const {
  SDF::Obj* o = mp_obj;
  if (o && o->IsDict()) {
    const Int32 type = IMPL_KYV_ActionGetType(o);
    if (type == e_GoTo || type == e_GoToR || type == e_GoToE) {
      SDF::Obj* d = o->FindObj("D");
      o = d ? ResolveNamedDestination(d) : nullptr;
    } else {
      // Other kinds of action have no destination, even if they carry a D entry.
      o = nullptr;
    }
  }
  return ResolveNamedDestination(o);
}

SDF::Obj* GetNextAction(SDF::Obj* action) {
  if (!SDF::Obj::IsDict(action)) return nullptr;
  SDF::Obj* next = action->FindObj("Next");
  // A reference to a freed object counts as no next action.
  return next && !(next->IsIndirect() && next->IsFree()) ? next : nullptr;
}

// The starting action is not counted. If A leads to [B, C] and B to D, the result is 3; if A leads
// to B and B back to A, it is 1.
Int32 ActionChainLength(SDF::Obj* action) {
  if (!SDF::Obj::IsDict(action)) return 0;
  // A /Next chain may lead back to an action already counted: each is
  // counted once, so a loop ends.
  std::set<const SDF::Obj*> seen{action->GetDirect(true)};
  std::vector<SDF::Obj*> pending{action};
  Int32 count = 0;
  while (!pending.empty()) {
    SDF::Obj* current = pending.back();
    pending.pop_back();
    SDF::Obj* next = GetNextAction(current);
    if (!next) continue;
    std::vector<SDF::Obj*> steps;
    if (next->IsArray()) {
      for (int i = 0; i < next->Size(); ++i) steps.push_back(next->GetAt(i));
    } else {
      steps.push_back(next);
    }
    for (SDF::Obj* step : steps) {
      // Comparing direct objects makes two references to the same action count as one.
      if (!SDF::Obj::IsDict(step) || !seen.insert(step->GetDirect(true)).second) continue;
      ++count;
      pending.push_back(step);
    }
  }
  return count;
}

}  // namespace PDF
}  // namespace kyv

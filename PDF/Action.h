#pragma once
// Actions: what a bookmark, link or field does when activated. An action is
// a dictionary whose S names its type, or a bare destination standing for a
// go-to. The handle borrows the object, which the document owns.
#include "Common/Types.h"

namespace kyv {
namespace SDF {
class Obj;
}
namespace PDF {

class Action {
public:
  enum Type : Int32 {
    e_GoTo = 0,
    e_GoToR,
    e_GoToE,
    e_Launch,
    e_Thread,
    e_URI,
    e_Sound,
    e_Movie,
    e_Hide,
    e_Named,
    e_SubmitForm,
    e_ResetForm,
    e_ImportData,
    e_JavaScript,
    e_SetOCGState,
    e_Rendition,
    e_Trans,
    e_GoTo3DView,
    e_RichMediaExecute,
    e_GoToDp,
    e_Unknown
  };

  explicit Action(SDF::Obj* obj = nullptr) noexcept : mp_obj(obj) {}
  SDF::Obj* GetSDFObj() const noexcept { return mp_obj; }

  Type GetType() const;
  // The destination a go-to family action (or a bare destination) leads to,
  // resolved from names: an explicit array, a destination dictionary or
  // null. Not checked for validity.
  SDF::Obj* GetDest() const;

  // The S name of a type number; "Unknown" outside the table.
  static const char* GetTypeName(Int32 type);

private:
  SDF::Obj* mp_obj;
};

// The type of an action object: a dictionary's S through the type table (an
// unknown name or a missing S is Unknown), anything else GoTo. Throws
// "Invalid Action" for null.
Int32 IMPL_KYV_ActionGetType(SDF::Obj* action);

// /Next of an action dictionary (a dictionary or an array of them), or null.
SDF::Obj* GetNextAction(SDF::Obj* action);
// The number of actions reached through /Next from `action` (0 for a
// non-dictionary); an action met again on a loop is not counted twice.
Int32 ActionChainLength(SDF::Obj* action);

}  // namespace PDF
}  // namespace kyv

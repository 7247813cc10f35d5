#pragma once
// The events that run actions of PDF annotations, pages, form fields and
// documents, and the dictionary key of each.
#include <string>

#include "Common/Types.h"

namespace kyv {

enum ActionTrigger : Int32 {
  // The object's own "A" entry; every other trigger is a key of its "AA"
  // dictionary.
  kTriggerActivate = 0,
  // Annotations.
  kTriggerCursorEnter = 1,
  kTriggerCursorExit = 2,
  kTriggerButtonDown = 3,
  kTriggerButtonUp = 4,
  kTriggerFocus = 5,
  kTriggerBlur = 6,
  kTriggerAnnotPageOpened = 7,
  kTriggerAnnotPageClosed = 8,
  kTriggerAnnotPageVisible = 9,
  kTriggerAnnotPageInvisible = 10,
  // Pages.
  kTriggerPageOpened = 11,
  kTriggerPageClosed = 12,
  // Form fields.
  kTriggerKeystroke = 13,
  kTriggerFormat = 14,
  kTriggerValidate = 15,
  kTriggerCalculate = 16,
  // Documents.
  kTriggerWillClose = 17,
  kTriggerWillSave = 18,
  kTriggerDidSave = 19,
  kTriggerWillPrint = 20,
  kTriggerDidPrint = 21,
};

// The key of a trigger ("A", "E", "X", ...); empty for an unknown code. Page
// close and field calculate share "C": they live in different dictionaries.
std::string TriggerKey(Int32 trigger);

}  // namespace kyv

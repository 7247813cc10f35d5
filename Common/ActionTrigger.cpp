/*
 * Turns a trigger code into its dictionary key by using the enum value as table index, so the
 * table must keep the enum's order.
 */
#include "Common/ActionTrigger.h"

namespace kyv {

std::string TriggerKey(Int32 trigger) {
  static constexpr const char* kKeys[] = {
      "A",  "E",  "X",  "D", "U", "Fo", "Bl", "PO", "PC", "PV", "PI",
      "O",  "C",  "K",  "F", "V", "C",  "WC", "WS", "DS", "WP", "DP",
  };
  static_assert(sizeof(kKeys) / sizeof(kKeys[0]) == kTriggerDidPrint + 1);
  if (trigger < 0 || trigger > kTriggerDidPrint) return std::string();
  return kKeys[trigger];
}

}  // namespace kyv

#pragma once
#include <map>

namespace kyv {
namespace SDF {
class Obj;
}
namespace PDF {
namespace OCG {

// An optional-content membership dictionary: content is visible by a
// visibility expression (VE) or by a policy (P) over its groups (OCGs).
class OCMD {
public:
  using StateMap = std::map<SDF::Obj*, bool>;

  // The policy codes of the P entry.
  enum VisibilityPolicyType { e_AllOn = 0, e_AnyOn = 1, e_AnyOff = 2, e_AllOff = 3 };

  // Nesting of visibility expressions deeper than this is not evaluated; the
  // policy then decides. Expressions can refer to themselves through
  // references, so the walk must end.
  static constexpr int kMaxExpressionDepth = 32;

  // Whether content under `ocmd` is visible with the given group states (a
  // group missing from the map counts as OFF).
  static bool IsCurrentlyVisible(SDF::Obj* ocmd, const StateMap& states);

  // The P entry's policy; AnyOn when it is missing or unknown.
  static VisibilityPolicyType GetVisibilityPolicy(SDF::Obj* ocmd);
};

}  // namespace OCG
}  // namespace PDF
}  // namespace kyv

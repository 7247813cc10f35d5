#pragma once
// Options of the deep comparisons of objects (Obj::IsEqual).
#include <set>
#include <utility>

#include "Common/Types.h"

namespace kyv {
namespace SDF {

class Obj;

struct EqualityOptions {
  // When set, two streams at the same file offset compare by their
  // dictionaries only (their data are the same bytes of the file).
  UInt32 m_same_offset_streams = 0;
  // Numbers are equal when they differ by less than this.
  double m_tolerance = 0.006;
  // Pairs proven equal; the memoising comparison reads and grows it, so that
  // later comparisons with the same options reuse it.
  std::set<std::pair<const Obj*, const Obj*>> m_proven;
};

struct EqualitySkipSet {
  // Elements and entry values that are these objects are passed over.
  std::set<const Obj*> m_objects;
  // When set, a skipped run stops at a reference, which must then match a
  // reference with the same object number on the other side.
  bool m_stop_at_references = false;
};

// Deep comparisons deeper than this throw "Exceeds maximum nesting level".
constexpr UInt32 kMaxEqualityDepth = 1000;

}  // namespace SDF
}  // namespace kyv

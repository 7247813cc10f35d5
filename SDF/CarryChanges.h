#pragma once
// Carrying the changes one document made into another document opened from
// the same file, as if the second had made them itself: work split over
// several copies of one file comes back together in one of them.
#include <set>
#include <string>
#include <vector>

#include "Common/Types.h"

namespace kyv {
namespace SDF {

class SDFDoc;

// Both documents were opened from one file whose table held `shared_size`
// entries, so that an object numbered below it is the same object in both
// until one of them changes it. What `from` changed since it was opened
// (its change marks, which a save of it clears) travels into `into`:
// - each entry below `shared_size` that `from` modified gets, in `into`, a
//   copy of `from`'s value put into its own dictionary or array (which stays
//   the same object, so that what holds it stays valid);
// - each entry `from` made from `shared_size` on becomes a new entry of
//   `into`, in `from`'s order and numbered on from `into`'s table size, so
//   that objects made in one order get numbers in that order (a free one
//   travels as an indirect null, keeping the numbers after it in step).
// An entry both changed to the same value (its references naming the same
// shared entries) stays as `into` holds it.
// In every copy a reference to an entry below `shared_size` names `into`'s
// entry of that number (the unchanged object stands for itself) and one to a
// new entry names its copy. Stream data travels as stored (a stream of
// `from` still being deflated beside is given its deflated bytes first).
// False, with `into` unchanged and the reason in `why`, when the changes
// cannot travel so: an entry changed by both documents, a shared entry
// freed, made again or changed in kind (other than a dictionary or an array,
// or a stream), a changed trailer, a table smaller than `shared_size`, or an
// `into` whose free list would take the new entries out of order.
// The entries of `left` (may be null) are the caller's to bring together
// (both documents may have changed them): they are neither carried nor
// refused, and a new entry of `from` numbered n is `into`'s entry
// n + (`into`'s table size before the call - `shared_size`) (with `order`,
// its place in it plus that size).
// `order` (may be null) lists the new entries of `from` in the order they
// become `into`'s, each once (a new entry listed k-th is numbered k on from
// `into`'s table size); null is their own order.
// Throws when a copy fails part way (a container nested too deep), leaving
// `into` with part of the changes.
bool CarryChangedObjects(SDFDoc& into, SDFDoc& from, UInt32 shared_size, std::string* why,
                         const std::set<UInt32>* left = nullptr, const std::vector<UInt32>* order = nullptr);

}  // namespace SDF
}  // namespace kyv

#pragma once
// Content fingerprints of objects: equal content gives equal 32-bit hashes
// without comparing trees. References are hashed by number and never
// followed, so cyclic graphs end.
#include <memory>

#include "Common/Types.h"

namespace kyv {
namespace SDF {

class Obj;

// An xxHash32 state (seed 0x0B3F21C0) started at the first byte fed; a state
// that was fed nothing digests to 0.
class HashState {
public:
  HashState();
  ~HashState();
  HashState(const HashState&) = delete;
  HashState& operator=(const HashState&) = delete;

  void Feed(const void* data, size_t len);
  // Four bytes, least significant first.
  void FeedInt(UInt32 value);
  UInt32 Digest() const;

private:
  struct Impl;
  std::unique_ptr<Impl> m_impl;
};

// The whole tree of a direct object; for an indirect object its value, after
// the indirect type number 8.
UInt32 GetHash(const Obj& obj);
// Only the object's own level: the kind of a container, a stream's raw data,
// an indirect object's number.
UInt32 GetBaseHash(const Obj& obj);
void GetHashImpl(const Obj& obj, HashState& state);
void GetBaseHashImpl(const Obj& obj, HashState& state);

}  // namespace SDF
}  // namespace kyv

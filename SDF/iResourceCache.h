#pragma once

namespace kyv {
namespace SDF {

class Obj;
class SharedResource;
class SharedResourceLink;

// A document's cache of shared resources (colour spaces, fonts, functions,
// shadings), keyed by the PDF object each was made from. It is used under
// the document's resource lock.
class iResourceCache {
public:
  virtual ~iResourceCache() = default;
  // The cache's own link for the resource's PDF object: the entry found, or
  // one inserted for `resource`.
  virtual SharedResourceLink* FindOrInsert(SharedResource* resource) = 0;
  // Drops the entry made from `obj`, if there is one.
  virtual void Erase(const Obj* obj) = 0;
  virtual void Clear() = 0;
};

}  // namespace SDF
}  // namespace kyv

#pragma once

namespace kyv {
namespace SDF {

class Obj;
class SDFDoc;

// Base of the implementations a document shares between all handles of one
// PDF object: colour spaces, fonts, functions, shadings. They are expensive to
// build, so a document keeps one per object and hands out cheap handles whose
// links (SharedResourceLink) keep it alive.
class SharedResource {
public:
  SharedResource() = default;
  SharedResource(const SharedResource&) = delete;
  SharedResource& operator=(const SharedResource&) = delete;
  virtual ~SharedResource();

  // The PDF object the resource was made from.
  virtual Obj* GetSDFObj() const = 0;
  // The document whose resource lock guards the resource's handles; null for
  // a resource that belongs to no document.
  virtual SDFDoc* GetDoc() const = 0;

  // Which family of resource this is, set by the family's base class, so a
  // handle can check its resource without a dynamic_cast on every call
  // (glyph loops ask once per character).
  enum Family : unsigned char { eOther = 0, eFont = 1 };
  Family GetFamily() const { return m_family; }

protected:
  Family m_family = eOther;
};

}  // namespace SDF
}  // namespace kyv

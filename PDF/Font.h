#pragma once
#include "SDF/SharedResourceLink.h"

namespace kyv {
namespace SDF {
class Obj;
class SharedResource;
}  // namespace SDF
namespace PDF {

// A font as callers hold it: a value handle over the implementation that the
// document shares between all handles of one font dictionary. One word comes
// before the link, so the implementation pointer is the handle's second word.
class Font {
public:
  // An empty handle.
  Font() = default;
  // Attaches to the document's implementation for impl's font dictionary;
  // when the document already holds one, that one is shared and `impl` stays
  // the caller's.
  explicit Font(SDF::SharedResource* impl);
  Font(const Font& other) = default;
  Font& operator=(const Font& other);

  // The font dictionary; null for an empty handle.
  SDF::Obj* GetSDFObj() const;
  SDF::SharedResource* GetImpl() const noexcept { return m_link.GetResource(); }
  const SDF::SharedResourceLink& GetLink() const noexcept { return m_link; }

private:
  // The editing engine's font class and the shaped-text hook build on this
  // word; it is kept so that the link stays the handle's second word.
  void* m_reserved = nullptr;
  SDF::SharedResourceLink m_link;
};

}  // namespace PDF
}  // namespace kyv

#pragma once
// A structure element handle: the element dictionary and its K entry (the
// kids). The handle borrows both; the document owns them.
#include "Common/Types.h"

namespace kyv {
namespace SDF {
class Obj;
}
namespace PDF {
namespace Struct {

// One kid of a structure element, with the element it belongs to.
class ContentItem {
public:
  enum Type : Int32 { e_MCR = 0, e_MCID = 1, e_OBJR = 2, e_Unknown = 3 };

  ContentItem() = default;
  ContentItem(SDF::Obj* kid, SDF::Obj* element) : mp_kid(kid), mp_element(element) {}

  SDF::Obj* GetSDFObj() const noexcept { return mp_kid; }
  SDF::Obj* GetParent() const noexcept { return mp_element; }
  Type GetType() const;
  // The "Obj" of an object reference, else null.
  SDF::Obj* GetRefObj() const;

private:
  SDF::Obj* mp_kid = nullptr;
  SDF::Obj* mp_element = nullptr;
};

class SElement {
public:
  SElement() = default;
  // K is read when the element is a dictionary that has one.
  explicit SElement(SDF::Obj* element);

  bool IsValid() const noexcept { return mp_obj != nullptr; }
  SDF::Obj* GetSDFObj() const noexcept { return mp_obj; }
  SDF::Obj* GetK() const noexcept { return mp_k; }

  // Kid `index` of a K array; a single kid written without an array is kid
  // 0. Anything else gives an empty handle.
  SElement GetKidElement(Int32 index) const;
  // Kid `index` as a content item; throws "Failed to get the content item"
  // when there is no such kid.
  ContentItem GetAsContentItem(Int32 index) const;
  // The number of kids: the size of a K array, 1 for a single kid.
  Int32 GetNumKids() const;
  // Gives the element the identifier and registers it in the document's ID
  // tree, unless the tree already holds it or the document has no
  // structure tree root.
  void SetID(const char* id, Int32 length);

private:
  SDF::Obj* mp_obj = nullptr;
  SDF::Obj* mp_k = nullptr;
};

// The structure tree root.
class STree {
public:
  explicit STree(SDF::Obj* root = nullptr) noexcept : mp_root(root) {}
  SDF::Obj* GetSDFObj() const noexcept { return mp_root; }
  Int32 GetNumKids() const;

private:
  SDF::Obj* mp_root;
};

}  // namespace Struct
}  // namespace PDF
}  // namespace kyv

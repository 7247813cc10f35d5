#pragma once
#include <set>
#include <vector>

#include "Common/Types.h"

namespace kyv {
namespace SDF {

class Obj;

// Visits the pages of a page tree in page order, depth first through the
// Kids arrays. A page file's tree comes from outside, so the walk trusts
// none of it: a node met a second time (a cycle, or a node listed twice), a
// kid that is not a dictionary and nesting deeper than kMaxDepth are broken
// entries that the walk steps over, and it always ends.
class PageTreeWalker {
public:
  static constexpr UInt32 kMaxDepth = 1024;

  // An empty walker, at its end.
  PageTreeWalker() = default;

  // Restarts over the tree under `pages` at its first page. A root that is
  // itself a page is the only page.
  void Start(Obj* pages);
  // Drops the tree; the walker is at its end.
  void Clear() noexcept;

  bool AtEnd() const noexcept { return mp_page == nullptr; }
  // The current page object as listed by its parent; null at the end.
  Obj* GetPage() const noexcept { return mp_page; }
  // The current 1-based page number; 0 at the end.
  Int32 GetPageNumber() const noexcept { return mp_page ? m_number : 0; }
  // Moves to the next page.
  void Next();

  // Kids entries stepped over by every walker of the process, so far: work
  // that grows with the pages a walk passes, read by tests that bound it.
  static UInt64 GetKidsStepped() noexcept;

private:
  struct Level {
    Obj* m_node;
    int m_next_kid;
  };

  // Descends from the current position to the next page, or to the end.
  void Advance();
  // Whether `obj` is an intermediate node (Type Pages, or Kids without a Type).
  static bool IsNode(Obj* obj);

  std::vector<Level> m_stack;
  // Every node and page met, by its direct value, so that two references to
  // one object count as the same.
  std::set<const Obj*> m_seen;
  Obj* mp_page = nullptr;
  Int32 m_number = 0;
};

}  // namespace SDF
}  // namespace kyv

#pragma once
// The walker over the leaves of a fully loaded page tree, in document order.
// A broken Kids entry (missing, free, not a dictionary) stands for one page,
// the document's dummy page; empty Kids arrays and objects that are neither
// page nor node are skipped, and so is a node that is already on the path
// from the root (a loop in the tree).
#include <unordered_map>
#include <vector>

#include "PDF/Page.h"
#include "PDF/iPageIteratorImpl.h"

namespace kyv {
namespace PDF {

// How the walker sorts an object met in a Kids array.
enum class PageTreeNodeKind : Int32 {
  Other = 0,
  Leaf = 1,
  Branch = 2,
};

// A page by its Type "Page", or, without a usable Type, by having Contents
// or Resources and no Kids; a node by a non-empty Kids.
PageTreeNodeKind GetNodeKind(SDF::Obj* node);
bool IsPageNode(SDF::Obj* node);

// The number of pages a walk over the tree under `root` meets, counting each
// broken Kids entry as one page and each node once however often it is
// referred to; counting stops once `stop_at` pages are found. A root that is
// itself a page counts 1, a root that is neither page nor node 0.
Int32 CountPageTreeLeaves(SDF::Obj* root, Int32 stop_at);

class PageIteratorImpl : public iPageIteratorImpl {
public:
  struct PathEntry {
    Int32 kids_index;
    SDF::Obj* node;
  };

  // Unset: no root, page number -1; every step fails.
  PageIteratorImpl();
  // At page `page_number` of the tree under `root`; at the end position when
  // there is no such page, when the number is 0 or when root is null.
  PageIteratorImpl(SDF::Obj* root, Int32 page_number);
  ~PageIteratorImpl() override;

  Int32 GetPageNumber() const override { return m_page_number; }
  Int32 GetKidsIndexStackSize() const override { return static_cast<Int32>(m_page_pos.size()); }
  Int32 GetKidsIndex(Int32 stack_idx) const override;
  SDF::Obj* RemoveEntry() override;
  void FixParentLinks() override;
  Page& GetPage() override { return m_page; }
  const Page& GetPage() const override { return m_page; }
  void increment() override;
  void decrement() override;
  iPageIteratorImpl* Clone() const override;

  // The usable child at `index` of `kids`, the Kids array of `node`: the
  // entry when it is a live dictionary, else the document's dummy page.
  virtual SDF::Obj* GetKid(Int32 index, SDF::Obj* node, SDF::Obj* kids);

  // The page numbered `page_number` in the tree under `root`, or null;
  // leaves in the path the way to it.
  SDF::Obj* Find(SDF::Obj* root, Int32 page_number);
  // The page before `current`, adjusting the path, or null.
  SDF::Obj* FindPreviousPage(SDF::Obj* current);

  // The path from the walked root to the current page.
  const std::vector<PathEntry>& GetPath() const noexcept { return m_page_pos; }
  SDF::Obj* GetRoot() const noexcept { return m_root; }

protected:
  // Steps the path to the next leaf of the tree and returns it, or null at
  // the end of the tree. The last entry's index is advanced first.
  SDF::Obj* StepForward();
  // True when `node` is already on the path: entering it again would loop.
  // Constant time, so that a deep tree costs no more than its depth.
  bool IsOnPath(SDF::Obj* node) const;
  // Every change of the path goes through these, which keep the set of the
  // path's nodes beside it.
  void PathPush(Int32 kids_index, SDF::Obj* node);
  void PathPop();
  void PathClear();
  // The document's page count, the bound of forward steps; read once.
  Int32 GetDocPageCount();

  std::vector<PathEntry> m_page_pos;
  SDF::Obj* m_root = nullptr;
  Int32 m_page_number = -1;
  Page m_page;

private:
  SDF::Obj* FindByCount(SDF::Obj* root, Int32 page_number);
  SDF::Obj* FindByWalk(SDF::Obj* root, Int32 page_number);

  // -1 until GetDocPageCount has read it.
  Int32 m_doc_page_count = -1;
  // The nodes of m_page_pos by identity, each with how often it is there.
  std::unordered_map<const SDF::Obj*, Int32> m_path_keys;
};

}  // namespace PDF
}  // namespace kyv

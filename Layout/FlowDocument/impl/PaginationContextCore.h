#pragma once
// The pagination state every placement reaches: the element counter, the
// element pools, the content store, the registered list heads and the stack
// of open result boxes that the end-of-page release walks, and the table of
// pending content replacements.
#include <memory>
#include <vector>

#include "Layout/FlowDocument/impl/ContentStream/PromiseStream.h"
#include "Layout/FlowDocument/impl/ElementPools.h"

namespace kyv {
namespace Layout {

class iConstElement;
class ResultBox;

class PaginationContextCore {
public:
  explicit PaginationContextCore(PromiseStream* store = nullptr);
  ~PaginationContextCore();

  ElementPools& Pools() { return *m_pools; }
  // Lends another holder to the context (a placement outside pagination)
  // and returns the one it had.
  std::unique_ptr<ElementPools> SwapPools(std::unique_ptr<ElementPools> pools);
  PromiseStream* Store() const { return m_store; }

  // ---- Replacements ----
  // Registers the block whose content replaces marker `index`.
  void SetReplacement(UInt32 index, ContentHandle block);
  UInt32 PendingReplacements() const { return m_pending_replacements; }
  // Replays `els` into `handler` (and `second`, when given), substituting
  // each replacement marker by its block's content in the first handler.
  void FindNextReplacement(iContentHandler& handler, const uStreamContent* els, UInt32 count,
                           iContentHandler* second);

  // ---- Collection ----
  void RegisterListHead(iConstElement* head) { m_list_heads.push_back(head); }
  void PushOpenBox(ResultBox* box) { m_open_boxes.push_back(box); }
  UInt32 OpenBoxCount() const { return static_cast<UInt32>(m_open_boxes.size()); }
  // Releases finished result boxes from the top of the stack, marks the
  // registered lists and sweeps the pools.
  void EndOfPageRelease();
  // Only in processing mode 2, and only when the pools use more than 8/10
  // of their footprint: marks the document root's list and sweeps.
  void CollectGarbageMidPage();
  // The rule of the mid-page collection, in unsigned 32-bit arithmetic.
  static bool MidPageCollectionDue(UInt32 used, UInt32 footprint) { return used > footprint * 8 / 10; }

  Int32 m_element_counter = 0;
  bool m_skip_all = false;
  bool m_hiding = false;
  Int32 m_processing_mode = 0;
  iConstElement* m_doc_root = nullptr;

private:
  std::unique_ptr<ElementPools> m_pools;
  PromiseStream* m_store;
  std::vector<iConstElement*> m_list_heads;
  std::vector<ResultBox*> m_open_boxes;
  std::vector<ContentHandle> m_replacements;
  UInt32 m_pending_replacements = 0;
};

// The placement context handed to each element: the core first, then the
// state of the container being filled.
class PaginationCtx {
public:
  explicit PaginationCtx(PaginationContextCore& core) : m_core(&core) {}
  PaginationContextCore& Core() const { return *m_core; }

private:
  PaginationContextCore* m_core;
};

}  // namespace Layout
}  // namespace kyv

/*
 * Walks a page tree with an explicit stack of nodes and next-kid indexes in place of recursion.
 * Start and Next both leave the search to Advance, which stops at a page or empties the stack;
 * m_seen lasts for the whole walk.
 */
#include "SDF/PageTreeWalker.h"

#include <atomic>
#include <cstring>

#include "SDF/Name.h"
#include "SDF/Obj.h"

namespace kyv {
namespace SDF {

namespace {

std::atomic<UInt64> kids_stepped{0};

}  // namespace

UInt64 PageTreeWalker::GetKidsStepped() noexcept { return kids_stepped.load(std::memory_order_relaxed); }

// A Type that is a name decides alone; Kids counts when there is none.
bool PageTreeWalker::IsNode(Obj* obj) {
  Obj* type = obj->FindObj("Type");
  if (type && type->IsName()) return std::strcmp(type->GetName(), "Pages") == 0;
  Obj* kids = obj->FindObj("Kids");
  return kids && kids->IsArray();
}

void PageTreeWalker::Clear() noexcept {
  m_stack.clear();
  m_seen.clear();
  mp_page = nullptr;
  m_number = 0;
}

void PageTreeWalker::Start(Obj* pages) {
  Clear();
  if (!Obj::IsDict(pages)) return;
  m_seen.insert(pages->GetDirect(true));
  if (!IsNode(pages)) {
    mp_page = pages;
    m_number = 1;
    return;
  }
  m_stack.push_back(Level{pages, 0});
  Advance();
}

void PageTreeWalker::Next() {
  if (!mp_page) return;
  mp_page = nullptr;
  Advance();
}

void PageTreeWalker::Advance() {
  while (!m_stack.empty()) {
    Level& level = m_stack.back();
    Obj* kids = level.m_node->FindObj("Kids");
    if (!kids || !kids->IsArray() || level.m_next_kid >= kids->Size()) {
      m_stack.pop_back();
      continue;
    }
    // The index moves on before push_back below, which may move the stack's storage and leave
    // `level` dangling.
    Obj* kid = kids->GetAt(level.m_next_kid++);
    kids_stepped.fetch_add(1, std::memory_order_relaxed);
    if (!Obj::IsDict(kid)) continue;
    // A node or page met before closes a cycle or repeats a subtree.
    if (!m_seen.insert(kid->GetDirect(true)).second) continue;
    if (IsNode(kid)) {
      // At the limit the node's whole subtree is passed over.
      if (m_stack.size() < kMaxDepth) m_stack.push_back(Level{kid, 0});
      continue;
    }
    mp_page = kid;
    ++m_number;
    return;
  }
}

}  // namespace SDF
}  // namespace kyv

#include "PDF/PageIteratorImpl.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <unordered_set>

#include "Common/Exception.h"
#include "PDF/DocDummyPage.h"
#include "PDF/PDFDoc.h"
#include "SDF/DocImpl.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"
#include "SDF/SDFDoc.h"

namespace kyv {
namespace PDF {

namespace {

// Flat trees larger than this whose Count matches their Kids are indexed
// directly instead of walked.
constexpr Int32 kDirectIndexMinKids = 1000;
// Node visits allowed to one move of the walker. Only a hostile tree (many
// references to the same empty nodes) comes near it; the move then ends as if
// the tree had ended, instead of running for hours.
constexpr UInt64 kMaxStepsPerMove = UInt64(1) << 24;

constexpr Int32 kMaxInt32 = std::numeric_limits<Int32>::max();

const SDF::Obj* NodeKey(SDF::Obj* obj) { return obj->IsIndirect() ? obj->GetDirect(true) : obj; }

bool IsNamed(SDF::Obj* obj, const char* name) {
  return SDF::Obj::IsName(obj) && std::strcmp(obj->GetName(), name) == 0;
}

// A number read as a count: truncated, saturated into 32 bits, NaN as 0.
Int64 TruncateCount(double value) {
  if (std::isnan(value)) return 0;
  if (value >= 2147483647.0) return kMaxInt32;
  if (value <= -2147483648.0) return std::numeric_limits<Int32>::min();
  return static_cast<Int64>(value);
}

// The child at `index` of `kids` when it is a live dictionary, else the dummy
// page of the document (null for objects that belong to no document).
SDF::Obj* UsableKid(Int32 index, SDF::Obj* node, SDF::Obj* kids) {
  try {
    SDF::Obj* kid = kids->GetAt(index);
    if (SDF::Obj::IsDict(kid)) return kid;
  } catch (const Common::Exception&) {
    // An index past the end or an entry that cannot be read: a broken entry.
  }
  SDF::SDFDoc* doc = kids->GetDoc();
  if (!doc && node) doc = node->GetDoc();
  return doc ? GetDocDummyPage(doc) : nullptr;
}

// The leaves under a node without a usable /Count. The document remembers
// the count until its page tree changes, so repeated look-ups in such a tree
// do not count the same subtree again each time.
Int64 SubtreeLeafCount(SDF::Obj* node, Int32 stop_at) {
  SDF::SDFDoc* doc = node->GetDoc();
  SDF::DocImpl* impl = doc ? doc->GetImpl() : nullptr;
  if (!impl) return CountPageTreeLeaves(node, stop_at);
  const SDF::Obj* key = NodeKey(node);
  Int32 count = 0;
  if (impl->GetKnownSubtreeCount(key, count)) return count;
  count = CountPageTreeLeaves(node, kMaxInt32);
  impl->SetKnownSubtreeCount(key, count);
  return count;
}

}  // namespace

PageTreeNodeKind GetNodeKind(SDF::Obj* node) {
  if (!SDF::Obj::IsDict(node)) return PageTreeNodeKind::Other;
  if (IsNamed(node->FindObj(SDF::NameId::Type), "Page")) return PageTreeNodeKind::Leaf;
  if (SDF::Obj* kids = node->FindObj(SDF::NameId::Kids)) {
    return kids->Size() != 0 ? PageTreeNodeKind::Branch : PageTreeNodeKind::Other;
  }
  if (node->FindObj(SDF::NameId::Contents) || node->FindObj(SDF::NameId::Resources)) {
    return PageTreeNodeKind::Leaf;
  }
  return PageTreeNodeKind::Other;
}

bool IsPageNode(SDF::Obj* node) { return GetNodeKind(node) == PageTreeNodeKind::Leaf; }

Int32 CountPageTreeLeaves(SDF::Obj* root, Int32 stop_at) {
  if (!SDF::Obj::IsDict(root) || stop_at <= 0) return 0;
  SDF::Obj* root_kids = root->FindObj(SDF::NameId::Kids);
  if (!root_kids) return IsNamed(root->FindObj(SDF::NameId::Type), "Page") ? 1 : 0;

  struct Level {
    SDF::Obj* node;
    SDF::Obj* kids;
    Int32 size;
    Int32 index;
  };
  // Each node is entered once: a node met again, through a loop or through a
  // second reference, adds nothing, so the count is bounded by the file.
  std::unordered_set<const SDF::Obj*> entered{NodeKey(root)};
  std::vector<Level> stack{{root, root_kids, root_kids->Size(), 0}};
  Int32 count = 0;
  while (!stack.empty()) {
    Level& top = stack.back();
    if (top.index >= top.size) {
      stack.pop_back();
      continue;
    }
    SDF::Obj* child = UsableKid(top.index++, top.node, top.kids);
    switch (GetNodeKind(child)) {
      case PageTreeNodeKind::Leaf:
        if (++count >= stop_at) return count;
        break;
      case PageTreeNodeKind::Branch:
        if (entered.insert(NodeKey(child)).second) {
          SDF::Obj* kids = child->FindObj(SDF::NameId::Kids);
          stack.push_back({child, kids, kids->Size(), 0});
        }
        break;
      case PageTreeNodeKind::Other:
        break;
    }
  }
  return count;
}

PageIteratorImpl::PageIteratorImpl() { m_page_pos.reserve(4); }

PageIteratorImpl::PageIteratorImpl(SDF::Obj* root, Int32 page_number) : m_root(root) {
  m_page_pos.reserve(4);
  SDF::Obj* page = root ? Find(root, page_number) : nullptr;
  if (page) {
    m_page.mp_leaf_node = page;
    m_page_number = page_number;
  } else {
    m_page.mp_leaf_node = root;
    m_page_number = 0;
  }
}

PageIteratorImpl::~PageIteratorImpl() = default;

Int32 PageIteratorImpl::GetKidsIndex(Int32 stack_idx) const {
  if (!(stack_idx >= 0 && stack_idx < int(m_page_pos.size()))) {
    KYV_THROW("stack_idx >= 0 && stack_idx<int(m_page_pos.size())",
              "Invalid index in Kids index stack.");
  }
  return m_page_pos[stack_idx].kids_index;
}

SDF::Obj* PageIteratorImpl::GetKid(Int32 index, SDF::Obj* node, SDF::Obj* kids) {
  return UsableKid(index, node, kids);
}

bool PageIteratorImpl::IsOnPath(SDF::Obj* node) const {
  return m_path_keys.count(NodeKey(node)) != 0;
}

void PageIteratorImpl::PathPush(Int32 kids_index, SDF::Obj* node) {
  m_page_pos.push_back({kids_index, node});
  ++m_path_keys[NodeKey(node)];
}

void PageIteratorImpl::PathPop() {
  auto it = m_path_keys.find(NodeKey(m_page_pos.back().node));
  if (it != m_path_keys.end() && --it->second == 0) m_path_keys.erase(it);
  m_page_pos.pop_back();
}

void PageIteratorImpl::PathClear() {
  m_page_pos.clear();
  m_path_keys.clear();
}

SDF::Obj* PageIteratorImpl::Find(SDF::Obj* root, Int32 page_number) {
  PathClear();
  if (page_number <= 0 || !root) return nullptr;
  if (!root->FindObj(SDF::NameId::Kids)) {
    if (page_number == 1 && IsNamed(root->FindObj(SDF::NameId::Type), "Page")) return root;
    KYV_THROW("false", "Page root is not valid.");
  }
  if (SDF::Obj* page = FindByCount(root, page_number)) return page;
  // The Counts on the way were wrong or missing: the page is looked for the
  // way stepping reaches it, so that every page a walk yields can be found.
  return FindByWalk(root, page_number);
}

SDF::Obj* PageIteratorImpl::FindByCount(SDF::Obj* root, Int32 page_number) {
  PathClear();
  SDF::Obj* node = root;
  SDF::Obj* kids = root->FindObj(SDF::NameId::Kids);
  Int32 size = kids->Size();

  SDF::Obj* root_count = root->FindObj(SDF::NameId::Count);
  if (SDF::Obj::IsNumber(root_count) && TruncateCount(root_count->GetNumber()) == size &&
      size > kDirectIndexMinKids) {
    if (page_number > size) return nullptr;
    SDF::Obj* child = GetKid(page_number - 1, root, kids);
    if (SDF::Obj::IsDict(child) && IsPageNode(child)) {
      PathPush(page_number - 1, root);
      return child;
    }
  }

  Int64 visited = 0;
  UInt64 steps = 0;
  for (Int32 i = 0; i < size; ++i) {
    if (++steps > kMaxStepsPerMove) break;
    SDF::Obj* child = GetKid(i, node, kids);
    if (IsPageNode(child)) {
      if (++visited == page_number) {
        PathPush(i, node);
        return child;
      }
      continue;
    }
    SDF::Obj* child_kids = SDF::Obj::IsDict(child) ? child->FindObj(SDF::NameId::Kids) : nullptr;
    if (!SDF::Obj::IsArray(child_kids)) continue;
    // A node that is already on the way down would loop.
    if (NodeKey(child) == NodeKey(node) || IsOnPath(child)) continue;
    // A subtree without a usable Count is counted, so that its pages are
    // numbered as stepping numbers them.
    SDF::Obj* count = child->FindObj(SDF::NameId::Count);
    Int64 sub = SDF::Obj::IsNumber(count) ? TruncateCount(count->GetNumber()) : -1;
    if (sub < 0) sub = SubtreeLeafCount(child, static_cast<Int32>(page_number - visited));
    const Int64 last = visited + sub;
    if (page_number > last) {
      visited = last;
      continue;
    }
    PathPush(i, node);
    node = child;
    kids = child_kids;
    size = kids->Size();
    i = -1;
  }
  PathClear();
  return nullptr;
}

SDF::Obj* PageIteratorImpl::FindByWalk(SDF::Obj* root, Int32 page_number) {
  PathClear();
  // Counting first keeps a number past the last page from costing a walk of
  // that many steps.
  if (CountPageTreeLeaves(root, page_number) < page_number) return nullptr;
  PathPush(-1, root);
  SDF::Obj* page = nullptr;
  for (Int32 n = 0; n < page_number; ++n) {
    page = StepForward();
    if (!page) {
      PathClear();
      return nullptr;
    }
  }
  return page;
}

SDF::Obj* PageIteratorImpl::StepForward() {
  if (m_page_pos.empty()) return nullptr;
  m_page_pos.back().kids_index += 1;
  UInt64 steps = 0;
  while (!m_page_pos.empty()) {
    if (++steps > kMaxStepsPerMove) return nullptr;
    PathEntry& top = m_page_pos.back();
    SDF::Obj* kids = top.node->FindObj(SDF::NameId::Kids);
    const Int32 size = kids ? kids->Size() : 0;
    if (top.kids_index < size) {
      SDF::Obj* child = GetKid(top.kids_index, top.node, kids);
      switch (GetNodeKind(child)) {
        case PageTreeNodeKind::Leaf:
          return child;
        case PageTreeNodeKind::Branch:
          if (IsOnPath(child)) {
            top.kids_index += 1;
          } else {
            PathPush(0, child);
          }
          break;
        case PageTreeNodeKind::Other:
          top.kids_index += 1;
          break;
      }
    } else {
      if (m_page_pos.size() <= 1) return nullptr;
      PathPop();
      m_page_pos.back().kids_index += 1;
    }
  }
  return nullptr;
}

Int32 PageIteratorImpl::GetDocPageCount() {
  // Asked each time: the document keeps its count until the tree changes,
  // so an iterator sees pages inserted or removed after it was made.
  if (m_doc_page_count >= 0) return m_doc_page_count;
  SDF::Obj* any = m_page.mp_leaf_node ? m_page.mp_leaf_node : m_root;
  SDF::SDFDoc* doc = any ? any->GetDoc() : nullptr;
  if (doc) {
    try {
      return IMPL_KYV_PDFDocGetPageCount(doc);
    } catch (const Common::Exception&) {
      // A tree outside the document's catalog: bounded by its own pages.
    }
  }
  m_doc_page_count = CountPageTreeLeaves(m_root, kMaxInt32);
  return m_doc_page_count;
}

void PageIteratorImpl::increment() {
  if (!(m_page.mp_leaf_node != nullptr && m_page_number > 0)) {
    KYV_THROW("m_page.mp_leaf_node != 0 && m_page_number>0", "Invalid increment operation");
  }
  SDF::Obj* next = m_page_pos.empty() ? nullptr : StepForward();
  // The walk never yields more pages than the document has, even when the
  // tree holds more leaves.
  if (next && m_page_number < GetDocPageCount()) {
    m_page.mp_leaf_node = next;
    ++m_page_number;
    return;
  }
  m_page_number = 0;
  m_page.mp_leaf_node = m_root;
}

void PageIteratorImpl::decrement() {
  if (m_page.mp_leaf_node == nullptr) {
    KYV_THROW("m_page.mp_leaf_node != 0", "Invalid decrement operation");
  }
  if (m_page_number == 0) {
    m_page_number = GetDocPageCount();
    m_page.mp_leaf_node = Find(m_root, m_page_number);
    return;
  }
  SDF::Obj* previous = FindPreviousPage(m_page.mp_leaf_node);
  m_page.mp_leaf_node = previous;
  if (!previous) KYV_THROW("false", "Invalid decrement operation");
  --m_page_number;
}

SDF::Obj* PageIteratorImpl::FindPreviousPage(SDF::Obj* /*current*/) {
  if (m_page_pos.empty()) return nullptr;
  m_page_pos.back().kids_index -= 1;
  UInt64 steps = 0;
  while (!m_page_pos.empty()) {
    if (++steps > kMaxStepsPerMove) return nullptr;
    PathEntry& top = m_page_pos.back();
    if (top.kids_index < 0) {
      if (m_page_pos.size() < 2) return nullptr;
      PathPop();
      m_page_pos.back().kids_index -= 1;
      continue;
    }
    SDF::Obj* kids = top.node->FindObj(SDF::NameId::Kids);
    SDF::Obj* child = kids ? GetKid(top.kids_index, top.node, kids) : nullptr;
    switch (GetNodeKind(child)) {
      case PageTreeNodeKind::Leaf:
        return child;
      case PageTreeNodeKind::Branch:
        if (IsOnPath(child)) {
          top.kids_index -= 1;
        } else {
          const Int32 last = child->FindObj(SDF::NameId::Kids)->Size() - 1;
          PathPush(last, child);
        }
        break;
      case PageTreeNodeKind::Other:
        top.kids_index -= 1;
        break;
    }
  }
  return nullptr;
}

void PageIteratorImpl::FixParentLinks() {
  SDF::Obj* node = m_page.mp_leaf_node;
  for (auto it = m_page_pos.rbegin(); it != m_page_pos.rend() && node; ++it) {
    SDF::Obj* parent_node = it->node;
    // Only a reference can be stored as a Parent; the dummy page takes no
    // changes.
    if (parent_node->IsIndirect() && !node->IsDummyPage()) {
      SDF::Obj* parent = node->FindObj(SDF::NameId::Parent);
      if (!parent || NodeKey(parent) != NodeKey(parent_node)) {
        node->Put(SDF::NameId::Parent, parent_node);
      }
    }
    node = parent_node;
  }
}

SDF::Obj* PageIteratorImpl::RemoveEntry() {
  if (m_page_pos.empty()) return nullptr;
  const PathEntry top = m_page_pos.back();
  SDF::Obj* kids = top.node->FindObj(SDF::NameId::Kids);
  if (!SDF::Obj::IsArray(kids) || top.kids_index < 0 || top.kids_index >= kids->Size()) {
    return nullptr;
  }
  SDF::Obj* removed = kids->GetAt(top.kids_index);
  // An erased direct entry is gone with the erase; only a reference outlives it.
  SDF::Obj* result = (removed && removed->IsIndirect()) ? removed : nullptr;
  const std::vector<PathEntry> path = m_page_pos;
  kids->EraseAt(top.kids_index);
  for (auto it = path.rbegin(); it != path.rend(); ++it) {
    SDF::Obj* count = it->node->FindObj(SDF::NameId::Count);
    if (SDF::Obj::IsNumber(count)) count->SetNumber(count->GetNumber() - 1);
  }
  return result;
}

iPageIteratorImpl* PageIteratorImpl::Clone() const { return new PageIteratorImpl(*this); }

}  // namespace PDF
}  // namespace kyv

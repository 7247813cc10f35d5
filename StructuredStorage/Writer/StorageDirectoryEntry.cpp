/*
 * Collects the child storages and streams of one storage and links them into the sibling tree
 * stored in the directory. Children are added first; CreateRedBlackTree then fixes order, sids and
 * links for the whole subtree, so a child added later is not linked in.
 * GetAllDirectoryEntriesRecursive flattens the subtree into one list.
 */
#include "StructuredStorage/Writer/StorageDirectoryEntry.h"

#include <algorithm>
#include <cmath>

#include "Common/StringRef.h"
#include "StructuredStorage/Common/b2x_exception.h"
#include "StructuredStorage/Writer/StructuredStorageWriter.h"

namespace kyv {
namespace b2xtranslator {
namespace StructuredStorage {
namespace Writer {

using Common::NOSTREAM;

namespace {

void CheckNameLength(const UString& name) {
  B2X_CHECK(name.GetLength() <= kMaxEntryNameUnits, "name.GetLength() <= 31", b2x_msg::kNameTooLong);
}

using EntryList = std::vector<std::shared_ptr<BaseDirectoryEntry>>;

// Links the middle entry of list to the middles of its halves; entries at the
// depth h of a full tree become red.
UInt32 Link(const EntryList& list, size_t begin, size_t end, Int32 h, Int32 depth) {
  if (begin == end) return NOSTREAM;
  if (end - begin == 1) {
    // A range at depth h has at most one entry, so colouring is needed only here. With three
    // entries h is 1 and both outer ones become red.
    if (depth == h) list[begin]->setColor(0);
    return list[begin]->getSid();
  }
  const size_t m = begin + (end - begin - 1) / 2;
  if (m > begin) {
    // Has to mirror the formula for m, or the stored sid would name a different entry than the
    // recursion links.
    const size_t left_mid = begin + (m - begin - 1) / 2;
    list[m]->setLeftSibling(list[left_mid]->getSid());
    Link(list, begin, m, h, depth + 1);
  }
  if (end > m + 1) {
    const size_t right_mid = m + 1 + (end - m - 2) / 2;
    list[m]->setRightSibling(list[right_mid]->getSid());
    Link(list, m + 1, end, h, depth + 1);
  }
  return list[m]->getSid();
}


}  // namespace

StorageDirectoryEntry::StorageDirectoryEntry(const UString& name, StructuredStorageWriter* context)
    : BaseDirectoryEntry(name, context) {
  m_type = 1;
}

std::shared_ptr<StorageDirectoryEntry> StorageDirectoryEntry::AddStorageDirectoryEntry(
    const std::string& utf8) {
  const UString name{StringRef(utf8)};
  // A repeated name yields the storage already there, before any length check.
  for (const auto& s : m_storageChildren)
    if (s->GetEscapedName() == name) return s;
  CheckNameLength(name);
  auto storage = std::make_shared<StorageDirectoryEntry>(name, m_context);
  m_storageChildren.push_back(storage);
  m_allChildren.push_back(storage);
  return storage;
}

void StorageDirectoryEntry::AddStreamDirectoryEntry(const UString& name,
                                                    std::shared_ptr<b2x_stream> stream) {
  // The first stream of a name wins; a later one is dropped without an error.
  for (const auto& s : m_streamChildren)
    if (s->GetEscapedName() == name) return;
  CheckNameLength(name);
  auto entry = std::make_shared<StreamDirectoryEntry>(name, std::move(stream), m_context);
  m_streamChildren.push_back(entry);
  m_allChildren.push_back(entry);
}

void StorageDirectoryEntry::CreateRedBlackTree() {
  std::sort(m_allChildren.begin(), m_allChildren.end(), CompareNames);
  B2X_CHECK_NOT_NULL(m_context, "context");
  for (const auto& child : m_allChildren) child->setSid(m_context->newSid());
  const size_t n = m_allChildren.size();
  if (n == 0) {
    m_child = NOSTREAM;
  } else {
    const Int32 h = static_cast<Int32>(std::floor(std::log(static_cast<double>(n)) * 1.4426950408889634));
    m_child = Link(m_allChildren, 0, n, h, 0);
  }
  // Recursion starts once all siblings are numbered, and visits storages in the order they were
  // added, since only m_allChildren was sorted.
  for (const auto& storage : m_storageChildren) storage->CreateRedBlackTree();
}

void StorageDirectoryEntry::GetAllDirectoryEntriesRecursive(
    std::vector<std::shared_ptr<BaseDirectoryEntry>>& list) {
  for (const auto& storage : m_storageChildren) {
    // A fresh list limits the child's duplicate scan to its own subtree.
    std::vector<std::shared_ptr<BaseDirectoryEntry>> sub;
    storage->GetAllDirectoryEntriesRecursive(sub);
    list.insert(list.end(), sub.begin(), sub.end());
  }
  for (const auto& stream : m_streamChildren) list.push_back(stream);
  for (const auto& e : list)
    if (e.get() == this) return;
  // The storage follows its descendants, so the list is not in sid order. shared_from_this throws
  // unless a shared_ptr already owns this object.
  list.push_back(shared_from_this());
}

}  // namespace Writer
}  // namespace StructuredStorage
}  // namespace b2xtranslator
}  // namespace kyv

#include "PDF/DispCache/DispCache.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "PDF/Render/ImageRenderer.h"
#include "SDF/DispCacheIdentifier.h"
#include "SDF/DocImpl.h"
#include "SDF/Obj.h"
#include "SDF/SDFDoc.h"

namespace kyv {
namespace PDF {

DispList::DispList(const SDF::Obj* key, SDF::Obj* root, Int32 page) : mp_root(key), m_page(page) {
  // Changes to the content object make the list stale; a root outside a
  // document has no identifier and counts as stale.
  if (root && root->GetDoc()) m_identifier = std::make_unique<SDF::DispCacheIdentifier>(root);
}

DispList::~DispList() = default;

bool DispList::IsStale() const { return !m_identifier || m_identifier->IsInvalid(); }

UInt32 DispList::AddObject(SDF::Obj* obj) {
  m_objects.emplace_back(obj);
  return static_cast<UInt32>(m_objects.size() - 1);
}

void DispList::Seal() { m_bytes.shrink_to_fit(); }

DispCache::DispCache(UInt64 limit)
    : m_limit(limit), m_images(std::make_shared<Render::DecodedImageCache>(kImageBudget)) {}

DispCache::~DispCache() = default;

std::shared_ptr<DispCache> DispCache::ForDocument(SDF::SDFDoc* doc) {
  if (!doc || !doc->GetImpl()) return nullptr;
  // Two renderers of one document may ask at once.
  static std::mutex creation;
  std::lock_guard<std::mutex> hold(creation);
  SDF::DocImpl* impl = doc->GetImpl();
  std::shared_ptr<void> slot = impl->GetDisplayCache();
  if (slot) return std::static_pointer_cast<DispCache>(slot);
  auto cache = std::make_shared<DispCache>();
  impl->SetDisplayCache(cache, [](void* c) { static_cast<DispCache*>(c)->Clear(); });
  return cache;
}

UInt64 DispCache::Granularity() {
  static const UInt64 unit = [] {
    const long page = ::sysconf(_SC_PAGESIZE);
    return page > 0 ? static_cast<UInt64>(page) : UInt64(4096);
  }();
  return unit;
}

UInt64 DispCache::RoundUp(UInt64 n) {
  const UInt64 unit = Granularity();
  if (n == 0) return 0;
  return (n + unit - 1) / unit * unit;
}

void DispCache::SetCurrentPage(Int32 page) {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  m_current_page = page;
}

Int32 DispCache::GetCurrentPage() const {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  return m_current_page;
}

std::shared_ptr<const DispList> DispCache::Find(const SDF::Obj* root) {
  std::shared_ptr<DispList> list;
  {
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    auto found = m_lists.find(root);
    if (found == m_lists.end()) return nullptr;
    list = found->second;
  }
  // Checked outside the lock: the check takes the document's lock.
  if (list->IsStale()) {
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    auto found = m_lists.find(root);
    if (found != m_lists.end() && found->second == list) {
      m_charged -= std::min(m_charged, list->GetChargedSize());
      m_lists.erase(found);
    }
    return nullptr;
  }
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  ++m_replays;
  return list;
}

bool DispCache::MakeRoom(UInt64 need) {
  // Idle lists are those no reader holds; the farthest page goes first,
  // then the larger list.
  auto idle = [&] {
    std::vector<std::map<const SDF::Obj*, std::shared_ptr<DispList>>::iterator> out;
    for (auto it = m_lists.begin(); it != m_lists.end(); ++it)
      if (it->second.use_count() == 1) out.push_back(it);
    const Int32 current = m_current_page;
    std::sort(out.begin(), out.end(), [current](const auto& a, const auto& b) {
      const Int64 da = std::llabs(Int64(a->second->GetPage()) - current);
      const Int64 db = std::llabs(Int64(b->second->GetPage()) - current);
      if (da != db) return da > db;
      return a->second->GetChargedSize() > b->second->GetChargedSize();
    });
    return out;
  }();
  size_t left = idle.size();
  for (auto& it : idle) {
    const bool over_room = m_charged + need > m_limit;
    const bool over_idle = left > kMaxIdle;
    if (!over_room && !over_idle) break;
    m_charged -= std::min(m_charged, it->second->GetChargedSize());
    m_lists.erase(it);
    --left;
  }
  return m_charged + need <= m_limit;
}

void DispCache::Reserve(UInt64 total, UInt64 previous) {
  const UInt64 rounded = RoundUp(total);
  if (rounded <= previous) return;
  if (rounded > m_limit / 4 * 3)
    throw CacheException("This cache file exceeds 75% of total cache limit, not worth it");
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  const UInt64 more = rounded - previous;
  if (!MakeRoom(more)) throw CacheException("Display list cache limit reached");
  m_charged += more;
}

void DispCache::Release(UInt64 charged) {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  m_charged -= std::min(m_charged, RoundUp(charged));
}

void DispCache::Publish(std::shared_ptr<DispList> list) {
  if (!list) return;
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  auto [it, inserted] = m_lists.emplace(list->GetRoot(), list);
  if (!inserted) {
    // Another reader recorded the same content first.
    m_charged -= std::min(m_charged, list->GetChargedSize());
    return;
  }
  ++m_records;
  // The new list is idle too once the recorder lets go of it.
  list.reset();
  MakeRoom(0);
}

void DispCache::Clear() {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  m_lists.clear();
  m_charged = 0;
  m_images = std::make_shared<Render::DecodedImageCache>(kImageBudget);
}

UInt64 DispCache::GetChargedSize() const {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  return m_charged;
}

size_t DispCache::GetListCount() const {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  return m_lists.size();
}

bool DispCache::Has(const SDF::Obj* root) const {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  return m_lists.count(root) != 0;
}

UInt64 DispCache::GetRecordCount() const {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  return m_records;
}

UInt64 DispCache::GetReplayCount() const {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  return m_replays;
}

}  // namespace PDF
}  // namespace kyv

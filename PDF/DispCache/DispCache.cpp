#include "PDF/DispCache/DispCache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <boost/interprocess/file_mapping.hpp>
#include <boost/interprocess/mapped_region.hpp>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "PDF/Render/GlyphCache.h"
#include "PDF/Render/ImageRenderer.h"
#include "SDF/DispCacheIdentifier.h"
#include "SDF/DocImpl.h"
#include "SDF/Obj.h"
#include "SDF/SDFDoc.h"
#include "SDF/SecurityHandler.h"
#include "SDF/TempFile.h"

namespace kyv {
namespace PDF {

DispList::DispList(const SDF::Obj* key, SDF::Obj* root, Int32 page) : mp_root(key), m_page(page) {
  // Changes to the content object make the list stale; a root outside a
  // document has no identifier and counts as stale.
  if (root && root->GetDoc()) m_identifier = std::make_unique<SDF::DispCacheIdentifier>(root);
}

// The records in a file of their own, mapped while the list lives; the file
// goes with the list.
struct DispList::FileBacking {
  std::string path;
  boost::interprocess::mapped_region region;
  bool linked = true;
  void Unlink() {
    if (linked) ::unlink(path.c_str());
    linked = false;
  }
  ~FileBacking() { Unlink(); }
};

void DispList::Detach() {
  m_identifier.reset();
  if (m_file) m_file->Unlink();
}

DispList::~DispList() = default;

bool DispList::IsStale() const { return !m_identifier || m_identifier->IsInvalid(); }

UInt32 DispList::AddObject(SDF::Obj* obj) {
  m_objects.emplace_back(obj);
  return static_cast<UInt32>(m_objects.size() - 1);
}

void DispList::Seal(const std::string& folder) {
  m_size = m_bytes.size();
  // A list smaller than a mapping unit would take a whole unit, and a file
  // besides: it stays in memory, as does every list without a folder.
  if (folder.empty() || m_bytes.size() < DispCache::Granularity() || !mp_root) {
    m_bytes.shrink_to_fit();
    mp_data = m_bytes.data();
    return;
  }
  mp_data = m_bytes.data();
  std::string name;
  try {
    name = folder + "/DispCache-ContentStreams#" + std::to_string(mp_root->GetObjNum()) + "_" +
           std::to_string(mp_root->GetGenNum()) + ".kyv";
  } catch (const std::exception&) {
    return;
  }
  // Created new and private: the records are the document's content; the
  // file is sized before it is mapped, as a mapping does not grow it.
  const int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return;
  const bool sized = ::ftruncate(fd, static_cast<off_t>(m_bytes.size())) == 0;
  ::close(fd);
  auto file = std::make_unique<FileBacking>();
  file->path = name;
  if (!sized) return;  // the backing's destructor removes the file
  try {
    boost::interprocess::file_mapping mapping(name.c_str(), boost::interprocess::read_write);
    boost::interprocess::mapped_region region(mapping, boost::interprocess::read_write, 0, m_bytes.size());
    std::memcpy(region.get_address(), m_bytes.data(), m_bytes.size());
    file->region.swap(region);
  } catch (const boost::interprocess::interprocess_exception&) {
    return;  // stays in memory
  }
  mp_data = static_cast<const UInt8*>(file->region.get_address());
  m_path = name;
  m_file = std::move(file);
  std::vector<UInt8>().swap(m_bytes);
}

DispCache::DispCache(UInt64 limit, bool on_disk)
    : m_limit(limit),
      m_images(std::make_shared<Render::DecodedImageCache>(kImageBudget)),
      m_glyphs(std::make_unique<Render::GlyphCacheShelf>()),
      m_on_disk(on_disk) {}

DispCache::~DispCache() {
  m_lists.clear();
  RemoveFolder();
}

const std::string& DispCache::Folder() {
  if (!m_on_disk || !m_folder.empty() || m_folder_failed) return m_folder;
  const std::string parent = SDF::TempFile::PrepareSubFolder(SDF::TempFile::SubFolderName());
  std::string folder;
  if (!parent.empty()) {
    folder = parent + "/Tovalis-" + SDF::TempFile::ProcessTag() + "-" + SDF::TempFile::MakeUuid();
    if (::mkdir(folder.c_str(), 0700) != 0) folder.clear();
  }
  // Without a folder the lists stay in memory.
  if (folder.empty()) m_folder_failed = true;
  m_folder = folder;
  return m_folder;
}

void DispCache::RemoveFolder() {
  if (m_folder.empty()) return;
  // Lists still held by a reader keep their files until they go.
  if (::rmdir(m_folder.c_str()) == 0) m_folder.clear();
}

std::string DispCache::GetFolder() const {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  return m_folder;
}

std::shared_ptr<DispCache> DispCache::ForDocument(SDF::SDFDoc* doc) {
  if (!doc || !doc->GetImpl()) return nullptr;
  // Two renderers of one document may ask at once.
  static std::mutex creation;
  std::lock_guard<std::mutex> hold(creation);
  SDF::DocImpl* impl = doc->GetImpl();
  std::shared_ptr<void> slot = impl->GetDisplayCache();
  if (slot) return std::static_pointer_cast<DispCache>(slot);
  // Decrypted content never reaches the disk.
  auto cache = std::make_shared<DispCache>(kDefaultLimit, impl->GetInputSecurityHandler() == nullptr);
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
    {
      std::lock_guard<std::recursive_mutex> hold(m_lock);
      auto found = m_lists.find(root);
      if (found != m_lists.end() && found->second == list) {
        m_charged -= std::min(m_charged, list->GetChargedSize());
        m_lists.erase(found);
      }
    }
    return nullptr;  // `list` goes here, outside the lock
  }
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  ++m_replays;
  return list;
}

bool DispCache::MakeRoom(UInt64 need, std::vector<std::shared_ptr<DispList>>& dropped) {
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
    dropped.push_back(std::move(it->second));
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
  std::vector<std::shared_ptr<DispList>> dropped;
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  const UInt64 more = rounded - previous;
  if (!MakeRoom(more, dropped)) throw CacheException("Display list cache limit reached");
  m_charged += more;
}

void DispCache::Release(UInt64 charged) {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  m_charged -= std::min(m_charged, RoundUp(charged));
}

void DispCache::Publish(std::shared_ptr<DispList> list, bool may_store) {
  if (!list) return;
  std::vector<std::shared_ptr<DispList>> dropped;
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  if (m_lists.count(list->GetRoot())) {
    // Another reader recorded the same content first.
    m_charged -= std::min(m_charged, list->GetChargedSize());
    return;
  }
  list->Seal(may_store ? Folder() : std::string());
  auto [it, inserted] = m_lists.emplace(list->GetRoot(), list);
  if (!inserted) {
    // Another reader recorded the same content first.
    m_charged -= std::min(m_charged, list->GetChargedSize());
    return;
  }
  ++m_records;
  // The new list is idle too once the recorder lets go of it.
  list.reset();
  MakeRoom(0, dropped);
}

void DispCache::Clear() {
  std::map<const SDF::Obj*, std::shared_ptr<DispList>> lists;
  {
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    lists.swap(m_lists);
    m_charged = 0;
    m_images = std::make_shared<Render::DecodedImageCache>(kImageBudget);
  }
  for (auto& entry : lists) entry.second->Detach();
  lists.clear();
  // The fonts the glyphs hold go while their document is still whole.
  m_glyphs->Clear();
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  RemoveFolder();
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

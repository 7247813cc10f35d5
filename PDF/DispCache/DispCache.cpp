#include "PDF/DispCache/DispCache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Common/Platform/Platform.h"
#include "PDF/PDFDoc.h"
#include "PDF/Render/GlyphCache.h"
#include "PDF/Render/ImageRenderer.h"
#include "SDF/DispCacheIdentifier.h"
#include "SDF/DocImpl.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"
#include "SDF/SDFDoc.h"
#include "SDF/SecurityHandler.h"
#include "SDF/TempFile.h"

namespace kyv {
namespace PDF {

DispList::DispList(const SDF::Obj* key, SDF::Obj* root, Int32 page, const SDF::Obj* resources)
    : mp_root(key), mp_resources(resources), m_page(page) {
  // Changes to the content object make the list stale; a root outside a
  // document has no identifier and counts as stale.
  if (root && root->GetDoc()) m_identifier = std::make_unique<SDF::DispCacheIdentifier>(root);
}

void DispList::Detach() {
  m_identifier.reset();
  // The mapping stays with m_view for a reader still replaying.
  if (m_file) m_file->Remove();
}

DispList::~DispList() = default;

bool DispList::IsStale() const { return !m_identifier || m_identifier->IsInvalid(); }

UInt32 DispList::AddObject(SDF::Obj* obj) {
  m_objects.emplace_back(obj);
  return static_cast<UInt32>(m_objects.size() - 1);
}

void DispList::SealInMemory() {
  m_size = m_bytes.size();
  m_bytes.shrink_to_fit();
  mp_data = m_bytes.data();
}

void DispList::Seal(std::unique_ptr<ContentCacheFile> file) {
  m_size = m_bytes.size();
  m_view = file->GetWriteView();
  mp_data = m_view->GetPtr(0);
  if (const DiskStorage* disk = dynamic_cast<const DiskStorage*>(file->GetStorage())) m_path = disk->GetPath();
  m_file = std::move(file);
  std::vector<UInt8>().swap(m_bytes);
}

DispCache::DispCache(UInt64 limit, bool on_disk)
    : m_limit(limit),
      m_images(std::make_shared<Render::DecodedImageCache>(kImageBudget)),
      m_glyphs(std::make_unique<Render::GlyphCacheShelf>()),
      m_on_disk(on_disk) {
  // Decoded pixels of an encrypted document stay on the heap.
  if (m_on_disk) m_images->SetFile([this] { return OpenImageFile(); });
  ShareWithLists(*m_images);
  m_images->SetHeapShare(m_memory_share);
}

void DispCache::ShareWithLists(Render::DecodedImageCache& images) {
  // Reset when the document closes (DropImageFile): an image cache still
  // held by a draw then outlives this cache.
  images.SetShareHeldElsewhere([this] { return ListBytesInMemory(); });
}

UInt64 DispCache::ListBytesInMemory() const {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  UInt64 elsewhere = m_image_file ? m_image_file->GetStorageSize() : 0;
  for (const auto& entry : m_lists)
    if (!entry.second->GetPath().empty()) elsewhere += entry.second->GetChargedSize();
  for (const auto& entry : m_disps) {
    Disp& disp = *entry.second;
    if (dynamic_cast<const DiskStorage*>(disp.GetContentFile().GetStorage()))
      elsewhere += disp.GetContentFile().GetStorageSize();
    if (dynamic_cast<const DiskStorage*>(disp.GetImageFile().GetStorage()))
      elsewhere += disp.GetImageFile().GetStorageSize();
  }
  return m_charged - std::min(m_charged, elsewhere);
}

ImageCacheFile* DispCache::OpenImageFile() {
  // Called by the image cache under its own lock, which is taken before
  // this cache's lock.
  std::string name;
  Int32 page = -1;
  {
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    if (m_image_file) return m_image_file.get();
    // The images are the document's, shared by its display lists: the
    // file is named by no object.
    name = ImageFileName({0, 0}, m_image_files++);
    page = m_current_page;
  }
  auto file = std::make_unique<ImageCacheFile>(page, this, m_on_disk);
  try {
    Create(*file, name, 0, page);
  } catch (const CacheException&) {
    return nullptr;
  }
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  m_image_file = std::move(file);
  return m_image_file.get();
}

void DispCache::DropImageFile() {
  // The image cache lets go first; its entries keep their mappings.
  if (m_images) {
    m_images->SetShareHeldElsewhere(nullptr);
    m_images->DropFile();
  }
  std::unique_ptr<ImageCacheFile> file;
  {
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    file = std::move(m_image_file);
    if (file) m_charged -= std::min(m_charged, file->GetStorageSize());
  }
  if (file) file->Remove();
}

namespace {
thread_local int t_drawn_again = 0;
}  // namespace

DrawnAgainScope::DrawnAgainScope() { ++t_drawn_again; }
DrawnAgainScope::~DrawnAgainScope() { --t_drawn_again; }
bool DrawnAgainScope::IsOpen() { return t_drawn_again > 0; }

DispCache::~DispCache() {
  DropImageFile();
  ClearDisps();
  m_dropped_disps.clear();
  m_lists.clear();
  // Every job has left: the worker's thread ends with the document.
  m_worker.reset();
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
  cache->SetSingleCore(Common::Platform::GetUsableCpuCount() <= 1);
  impl->SetDisplayCache(cache, [](void* c) { static_cast<DispCache*>(c)->Clear(); });
  return cache;
}

UInt64 DispCache::Granularity() { return DispCacheGranularity(); }

UInt64 DispCache::RoundUp(UInt64 n) {
  const UInt64 unit = Granularity();
  if (n == 0) return 0;
  return (n + unit - 1) / unit * unit;
}

void DispCache::SetSingleCore(bool on) {
  std::shared_ptr<Render::DecodedImageCache> images;
  {
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    m_single_core = on;
    images = m_images;
  }
  // The image cache's lock comes before this cache's.
  images->SetKeepFromSecondDraw(on);
}

bool DispCache::IsSingleCore() const {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  return m_single_core;
}

bool DispCache::NoteReading(const SDF::Obj* key) {
  if (!key) return false;
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  auto found = m_readings.find(key);
  if (found != m_readings.end()) {
    if (found->second >= kReadingsBeforeRecording) {
      m_readings.erase(found);
      return true;
    }
    ++found->second;
    return false;
  }
  // Bounded: a document of more content objects than this starts over,
  // which only delays recording.
  if (m_readings.size() >= kMaxNotedReadings) m_readings.clear();
  m_readings.emplace(key, 1);
  return false;
}

void DispCache::SetCurrentPage(Int32 page) {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  m_current_page = page;
}

Int32 DispCache::GetCurrentPage() const {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  return m_current_page;
}

std::shared_ptr<const DispList> DispCache::Find(const SDF::Obj* root, const SDF::Obj* resources) {
  const ListKey key{root, resources};
  std::shared_ptr<DispList> list;
  {
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    auto found = m_lists.find(key);
    if (found == m_lists.end()) return nullptr;
    list = found->second;
  }
  // Checked outside the lock: the check takes the document's lock.
  if (list->IsStale()) {
    {
      std::lock_guard<std::recursive_mutex> hold(m_lock);
      auto found = m_lists.find(key);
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
  // Idle lists are those no reader holds; the farthest page goes first, of
  // two as far the lower page, then the larger list.
  struct Idle {
    Int32 page;
    UInt64 size;
    ListKey list;
    DispKey disp;
  };
  std::vector<Idle> idle;
  for (const auto& entry : m_lists)
    if (entry.second.use_count() == 1)
      idle.push_back({entry.second->GetPage(), entry.second->GetChargedSize(), entry.first, {}});
  for (const auto& entry : m_disps) {
    Disp& disp = *entry.second;
    if (entry.second.use_count() == 1 && disp.GetUseCount() == 0 && disp.IsThreadFinished())
      idle.push_back({disp.GetPage(), DispSize(disp), {}, entry.first});
  }
  const Int32 current = m_current_page;
  std::sort(idle.begin(), idle.end(), [current](const Idle& a, const Idle& b) {
    const Int64 da = std::llabs(Int64(a.page) - current);
    const Int64 db = std::llabs(Int64(b.page) - current);
    if (da != db) return da > db;
    if (a.page != b.page) return a.page < b.page;
    return a.size > b.size;
  });
  size_t left = idle.size();
  for (const Idle& victim : idle) {
    const bool over_room = m_charged + need > m_limit;
    const bool over_idle = left > kMaxIdle;
    if (!over_room && !over_idle) break;
    m_charged -= std::min(m_charged, victim.size);
    if (victim.list.first) {
      auto it = m_lists.find(victim.list);
      dropped.push_back(std::move(it->second));
      m_lists.erase(it);
    } else {
      auto it = m_disps.find(victim.disp);
      m_dropped_disps.push_back(std::move(it->second));
      m_disps.erase(it);
    }
    --left;
  }
  return m_charged + need <= m_limit;
}

UInt64 DispCache::DispSize(Disp& disp) {
  return disp.GetContentFile().GetStorageSize() + disp.GetImageFile().GetStorageSize();
}

// ---- Display lists recorded by background jobs ----

std::string DispCache::ContentFileName(DispKey root, UInt32 generation) {
  return "DispCache-ContentStreams#" + std::to_string(root.first) + "_" + std::to_string(generation) + ".kyv";
}

std::string DispCache::ImageFileName(DispKey root, UInt32 generation) {
  return "DispCache-Images#" + std::to_string(root.first) + "_" + std::to_string(generation) + ".kyv";
}

void DispCache::Create(BasicCacheFile& file, const std::string& name, UInt64 size, Int32 page) {
  std::vector<std::shared_ptr<DispList>> dropped;
  std::unique_lock<std::recursive_mutex> hold(m_lock);
  if (double(size) > 0.75 * double(m_limit)) {
    throw CacheException("sz > .75*m_disk_limit", "PDF/DispCache/DispCache", "kyv::PDF::DispCache::Create",
                         "This cache file exceeds 75% of total cache limit, not worth it");
  }
  // Idle lists are discarded by their distance from the current page; the
  // requesting page only names the file's list.
  (void)page;
  const UInt64 rounded = RoundUp(size);
  if (!MakeRoom(rounded, dropped)) {
    throw CacheException("m_curr_disk_sz > m_disk_limit", "PDF/DispCache/DispCache", "kyv::PDF::DispCache::Create",
                         "Exceeded limit, could not create cache");
  }
  m_charged += rounded;
  // Files stay in memory within the share, with one core as with more: a
  // page drawn again at another resolution then makes, grows and removes no
  // file. A run that keeps nothing for a second pass (the page loop) sets
  // the share to 0. With one core, the image file holds only the pixels
  // that the heap's part of the share has no room for: it goes to disk from
  // the start, or those pixels would stay on the heap past the share. The
  // folder is made for the first file that goes there: making and removing
  // it costs a document that keeps its files in memory a wait for the disk.
  const bool spill_file = m_single_core && dynamic_cast<const ImageCacheFile*>(&file) != nullptr;
  bool on_disk = file.IsOnDisk() && (spill_file || MemoryHeld() >= m_memory_share);
  std::string path;
  if (on_disk) {
    const std::string& folder = Folder();
    on_disk = !folder.empty();
    if (on_disk) path = folder + "/" + name;
  }
  try {
    file.SetStorage(CacheStorage::CreateStorage(path, rounded, on_disk));
  } catch (const DispCacheResourceException& e) {
    m_charged -= std::min(m_charged, rounded);
    throw CacheException(e.GetCondition(), "PDF/DispCache/DispCache", "kyv::PDF::DispCache::Create",
                         "Could not create file mapping");
  }
  // The charge follows the storage's real size (a memory storage starts
  // empty).
  const UInt64 actual = file.GetStorageSize();
  m_charged = m_charged - std::min(m_charged, rounded) + actual;
  DropOutsideLock(hold, dropped);
}

UInt64 DispCache::MemoryHeld() const {
  // Images kept from their second draw hold heap of the same share; their
  // count is read without the image cache's lock, which comes before ours.
  return m_charged + (m_single_core && m_images ? m_images->HeapBytes() : 0);
}

void DispCache::SetMemoryShare(UInt64 bytes) {
  std::shared_ptr<Render::DecodedImageCache> images;
  {
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    m_memory_share = bytes;
    images = m_images;
  }
  // Images kept from their second draw share it too; the image cache's
  // lock comes before this cache's.
  images->SetHeapShare(bytes);
}

void DispCache::Charge(BasicCacheFile& file, UInt64 from, UInt64 to) {
  if (to <= from) return;
  std::vector<std::shared_ptr<DispList>> dropped;
  std::unique_lock<std::recursive_mutex> hold(m_lock);
  // The document's image file grows image by image: it may not take more
  // than one content file may.
  if (&file == m_image_file.get() && double(to) > 0.75 * double(m_limit)) {
    throw CacheException("sz > .75*m_disk_limit", "PDF/DispCache/DispCache", "kyv::PDF::DispCache::Resize",
                         "This cache file exceeds 75% of total cache limit, not worth it");
  }
  const UInt64 more = RoundUp(to - from);
  if (file.IsOnDisk() && dynamic_cast<const MemStorage*>(file.GetStorage()) && MemoryHeld() + more > m_memory_share) {
    throw CacheException("m_charged + more <= m_memory_share", "PDF/DispCache/DispCache", "kyv::PDF::DispCache::Resize",
                         "A cache file held in memory may not grow past the cache's share of memory");
  }
  if (!MakeRoom(more, dropped)) {
    throw CacheException("m_curr_disk_sz > m_disk_limit", "PDF/DispCache/DispCache", "kyv::PDF::DispCache::Resize",
                         "Exceeded limit, could not resize cache");
  }
  m_charged += more;
  DropOutsideLock(hold, dropped);
}

void DispCache::Refund(UInt64 bytes) {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  m_charged -= std::min(m_charged, bytes);
}

void DispCache::DropOutsideLock(std::unique_lock<std::recursive_mutex>& hold,
                                std::vector<std::shared_ptr<DispList>>& dropped) {
  // Display lists discarded stay in m_dropped_disps until a reader's call
  // lets them go: this may run on a job's thread.
  hold.unlock();
  dropped.clear();
  hold.lock();
}

void DispCache::OnDispIdle(Disp&) { m_idle_changed.notify_all(); }

void DispCache::CountReplay() {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  ++m_replays;
}

DispCache::ShadowLease DispCache::LeaseShadow(const std::string& path, UInt32 xref_size, Disp& disp) {
  ShadowLease lease;
  std::unique_lock<std::mutex> hold(m_shadow_mutex);
  // One job at a time reads the instance; a waiting job still notices
  // that it is asked to stop.
  while (m_shadow_busy) {
    if (disp.IsInterruptRequested()) return lease;
    m_shadow_free.wait_for(hold, std::chrono::milliseconds(20));
  }
  if (disp.IsInterruptRequested()) return lease;
  m_shadow_busy = true;
  lease.mp_cache = this;
  // The instance is this job's until the lease ends.
  hold.unlock();
  if (!m_shadow || m_shadow_path != path) {
    if (m_shadow_failed && m_shadow_path == path) return lease;
    m_shadow.reset();
    m_shadow_path = path;
    m_shadow_failed = true;
    try {
      m_shadow = std::make_unique<PDFDoc>(path.c_str());
      m_shadow_failed = false;
    } catch (const std::exception&) {
      return lease;
    }
  }
  SDF::SDFDoc* doc = m_shadow->GetSDFDoc();
  // Another file now, or one the repair scan read otherwise: not the same
  // objects.
  if (!doc || doc->XRefSize() != xref_size) return lease;
  lease.doc = doc;
  return lease;
}

void DispCache::ReturnShadow() {
  {
    std::lock_guard<std::mutex> hold(m_shadow_mutex);
    m_shadow_busy = false;
  }
  m_shadow_free.notify_one();
}

DispView* DispCache::GetRootDispView(DispKey root, Int32 page, UInt64 reader, const Disp::Job& job,
                                     const std::function<bool(Disp&)>& stale,
                                     const std::function<std::shared_ptr<void>()>& make_guard,
                                     const void* owner) {
  std::shared_ptr<Disp> old;
  std::shared_ptr<Disp> disp;
  std::vector<std::shared_ptr<Disp>> victims;
  {
    std::unique_lock<std::recursive_mutex> hold(m_lock);
    for (auto& entry : m_disps) entry.second->JoinIfExited();
    auto found = m_disps.find(root);
    if (found != m_disps.end()) {
      // Object numbers name objects of one document only.
      if (found->second->GetOwner() != owner) return nullptr;
      disp = found->second;
      const bool idle = disp->GetUseCount() == 0;
      if (idle && stale && stale(*disp)) {
        old = std::move(found->second);
        m_disps.erase(found);
        disp.reset();
      }
    }
    if (disp) {
      ++m_replays;
    } else {
      disp = std::make_shared<Disp>(root, page, this, m_on_disk, old ? old->GetGeneration() + 1 : 0);
      if (make_guard) disp->SetGuard(make_guard());
      disp->SetOwner(owner);
      disp->SetIdleHook([this](Disp& d) {
        std::lock_guard<std::recursive_mutex> inner(m_lock);
        OnDispIdle(d);
      });
      Disp* raw = disp.get();
      disp->SetJobEndHook([this] {
        std::lock_guard<std::recursive_mutex> inner(m_lock);
        --m_running_parsers;
      });
      m_disps[root] = disp;
      ++m_running_parsers;
      const std::string path = ContentFileName(root, raw->GetGeneration());
      Disp::Job with_storage = [this, path, job](Disp& d, DispView& view) {
        // The job's first step: the content file's storage.
        try {
          Create(d.GetContentFile(), path, ContentCacheFile::kMinSegment, d.GetPage());
        } catch (const CacheException&) {
          return;  // the view ends caching-failed
        }
        if (job) job(d, view);
      };
      if (!m_worker) m_worker = std::make_unique<DispWorker>();
      raw->SetWorker(m_worker.get());
      raw->QueueParse(root, std::move(with_storage));
    }
    disp->IncrementUseCount();
    disp->AddReader(reader);
    // Lists discarded for a job's growth go here, on the reader's thread:
    // their guards belong to the reader's document.
    victims.swap(m_dropped_disps);
  }
  victims.clear();
  if (old) {
    // Waited for outside the lock.
    old->Interrupt();
    old->Join();
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    m_charged -= std::min(m_charged, DispSize(*old));
    old.reset();
  }
  return disp->FindView(root);
}

std::shared_ptr<Disp> DispCache::FindDisp(DispKey root) const {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  auto found = m_disps.find(root);
  return found == m_disps.end() ? nullptr : found->second;
}

DispView* DispCache::FindDispView(DispKey parent, DispKey child) {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  auto found = m_disps.find(parent);
  if (found == m_disps.end()) {
    throw Common::Exception("false", __LINE__, "PDF/DispCache/DispCache", "kyv::PDF::DispCache::FindDispView",
                            "FindDispView failed - parent not in cache", 0);
  }
  DispView* view = found->second->FindView(child);
  if (!view) {
    throw Common::Exception("false", __LINE__, "PDF/DispCache/DispCache", "kyv::PDF::DispCache::FindDispView",
                            "Requested SDF::Obj was never parsed by DispCache!", 0);
  }
  return view;
}

void DispCache::ReleaseDispView(UInt64 reader, DispView* view) {
  if (!view) return;
  Disp* disp = view->GetDisp();
  disp->RemoveReader(reader);
  disp->DecrementUseCount();
}

void DispCache::CancelDisp(DispKey root) {
  std::shared_ptr<Disp> disp;
  {
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    auto found = m_disps.find(root);
    // A single job is left to complete: its list stays cached.
    if (found == m_disps.end() || m_running_parsers < 2) return;
    if (!found->second->Interrupt()) return;
    disp = std::move(found->second);
    m_disps.erase(found);
  }
  disp->Join();
  std::unique_lock<std::recursive_mutex> hold(m_lock);
  m_idle_changed.wait(hold, [&] { return disp->GetUseCount() == 0; });
  m_charged -= std::min(m_charged, DispSize(*disp));
  hold.unlock();
  disp.reset();
}

const DispWorker* DispCache::GetWorker() const {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  return m_worker.get();
}

Int32 DispCache::GetRunningParsers() const {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  return m_running_parsers;
}

void DispCache::ClearDisps() {
  std::map<DispKey, std::shared_ptr<Disp>> disps;
  {
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    disps.swap(m_disps);
    for (auto& entry : disps) entry.second->Interrupt();
  }
  for (auto& entry : disps) entry.second->Join();
  std::vector<std::shared_ptr<Disp>> victims;
  {
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    for (auto& entry : disps) m_charged -= std::min(m_charged, DispSize(*entry.second));
    victims.swap(m_dropped_disps);
  }
  for (auto& entry : disps) victims.push_back(std::move(entry.second));
  disps.clear();
  // No job runs any more: the second instance goes.
  std::unique_ptr<PDFDoc> shadow_doc;
  {
    std::unique_lock<std::mutex> shadow(m_shadow_mutex);
    m_shadow_free.wait(shadow, [this] { return !m_shadow_busy; });
    shadow_doc = std::move(m_shadow);
    m_shadow_path.clear();
    m_shadow_failed = false;
  }
  LetGoOnWorker(std::move(victims), std::move(shadow_doc));
}

void DispCache::LetGoOnWorker(std::vector<std::shared_ptr<Disp>> disps, std::unique_ptr<PDFDoc> shadow) {
  if (disps.empty() && !shadow) return;
  // The guards tell of the reader's document, which may be closing, and
  // files in the cache folder keep it from going with the cache: both go
  // here.
  for (const auto& disp : disps) {
    disp->SetGuard(nullptr);
    if (dynamic_cast<const DiskStorage*>(disp->GetContentFile().GetStorage())) disp->GetContentFile().Remove();
    if (dynamic_cast<const DiskStorage*>(disp->GetImageFile().GetStorage())) disp->GetImageFile().Remove();
  }
  // The lists' files and records and the second instance are the recording
  // thread's to free: the reader's thread goes on meanwhile. Nothing of
  // this cache is left in them, so the task needs no owner. Freed here when
  // no thread of this process served the jobs, and once the process is
  // ending.
  DispWorker* worker = nullptr;
  {
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    worker = m_worker && m_worker->IsStarted() ? m_worker.get() : nullptr;
  }
  if (!worker || worker->IsWorkerThread()) {
    disps.clear();
    shadow.reset();
    return;
  }
  auto held = std::make_shared<std::pair<std::vector<std::shared_ptr<Disp>>, std::unique_ptr<PDFDoc>>>(
      std::move(disps), std::move(shadow));
  bool queued = false;
  try {
    queued = worker->Post(nullptr, [held] {
      // The lists first: what they keep may come from the second instance.
      held->first.clear();
      held->second.reset();
    });
  } catch (const std::exception&) {
  }
  if (!queued) {
    held->first.clear();
    held->second.reset();
  }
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
  {
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    if (m_lists.count(KeyOf(*list))) {
      // Another reader recorded the same content first.
      m_charged -= std::min(m_charged, list->GetChargedSize());
      return;
    }
  }
  // Outside the lock: making room for the file may discard idle lists,
  // which are destroyed with the lock released.
  Seal(*list, may_store && m_on_disk);
  std::vector<std::shared_ptr<DispList>> dropped;
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  auto [it, inserted] = m_lists.emplace(KeyOf(*list), list);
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

std::string DispCache::FreeContentFileName(const SDF::Obj* root) {
  if (!root) return std::string();
  UInt32 num = 0;
  try {
    num = root->GetObjNum();
  } catch (const std::exception&) {
    return std::string();
  }
  // Every file of the folder is made under m_lock: a name taken now stays
  // taken. A list recorded again after its content changed, or one whose
  // page has a background list too, gets the next free number.
  for (UInt32 generation = 0; generation < 64; ++generation) {
    std::string name = ContentFileName({num, 0}, generation);
    // A folder not made yet holds no file.
    struct stat st {};
    if (m_folder.empty() || ::stat((m_folder + "/" + name).c_str(), &st) != 0) return name;
  }
  return std::string();
}

void DispCache::Seal(DispList& list, bool on_disk) {
  const UInt64 size = list.Bytes().size();
  // A list smaller than a mapping unit would take a whole one.
  if (size < Granularity() || !list.GetRoot()) {
    list.SealInMemory();
    return;
  }
  std::string name;
  if (on_disk) {
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    name = FreeContentFileName(list.GetRoot());
    if (name.empty()) on_disk = false;
  }
  // The file's storage is charged in place of the recording's bytes.
  const UInt64 recorded = list.GetChargedSize();
  Refund(recorded);
  auto file = std::make_unique<ContentCacheFile>(list.GetPage(), this, on_disk);
  try {
    Create(*file, name, std::max<UInt64>(size, ContentCacheFile::kMinSegment), list.GetPage());
    UInt8* begin = nullptr;
    UInt8* end = nullptr;
    file->GetWriteBuffer(0, size, begin, end);
    std::memcpy(begin, list.Bytes().data(), size);
    file->Cut(size);
  } catch (const CacheException&) {
    // No room for the file: the records stay where they were written, as
    // charged before.
    const UInt64 storage = file->GetStorageSize();
    file->Remove();
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    m_charged = m_charged - std::min(m_charged, storage) + recorded;
    list.SealInMemory();
    return;
  }
  list.SetCharged(file->GetStorageSize());
  list.Seal(std::move(file));
}

void DispCache::Clear() {
  // Read before the lock, whose order comes after the image cache's; the
  // next image cache takes its pixels' blocks from the same pool.
  const std::shared_ptr<Render::KeptPixelPool> pool = m_images->GetPool();
  DropImageFile();
  ClearDisps();
  std::map<ListKey, std::shared_ptr<DispList>> lists;
  {
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    lists.swap(m_lists);
    m_readings.clear();
    m_charged = 0;
    // Set up before anyone else sees it.
    auto images = std::make_shared<Render::DecodedImageCache>(kImageBudget);
    if (m_on_disk) images->SetFile([this] { return OpenImageFile(); });
    ShareWithLists(*images);
    images->SetPool(pool);
    images->SetKeepFromSecondDraw(m_single_core);
    images->SetHeapShare(m_memory_share);
    m_images = std::move(images);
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

bool DispCache::Has(const SDF::Obj* root, const SDF::Obj* resources) const {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  return m_lists.count({root, resources}) != 0;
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

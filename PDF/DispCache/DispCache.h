#pragma once
// The display-list cache of one document. Each content object (a page's
// content, a form, a pattern, a soft mask's group, a Type 3 glyph) is
// recorded once into a compact list of its operators with their operands;
// later readings replay the list instead of decoding and tokenising the
// stream again. Content is recorded at its third reading (see NoteReading),
// or at its first inside a DrawnAgainScope: content read once or twice
// costs no more than parsing. A page of a document read from a file is
// then recorded by a background job when a core is to spare, with the
// forms, tiling patterns, soft masks' groups and Type 3 glyphs it selects
// (see Disp and DispListBuilder); other content (one core, documents
// changed in memory or encrypted, nested content the job could not foresee,
// such as a form showing text in a Type 3 font other than the one it was
// recorded under) is recorded on the reader's thread while read, as a
// DispList published when complete. The cache discards idle lists of pages
// far from the page being drawn when it runs out of room.
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Common/Types.h"
#include "PDF/DispCache/CacheException.h"
#include "PDF/DispCache/Disp.h"
#include "PDF/DispCache/DispCacheFile.h"

namespace kyv {
namespace SDF {
class DispCacheIdentifier;
class Obj;
class SDFDoc;
}
namespace PDF {
class PDFDoc;
namespace Render {
class DecodedImageCache;
class GlyphCacheShelf;
}

class DispCache;

// The recorded content of one content object.
class DispList {
public:
  // `key` names the list in the cache (the content object's entry);
  // `root` is the object whose changes make the list stale; `resources`
  // names the resources the content was read with, where they belong to
  // its reader rather than to the content (the page's, for a page's
  // stream): an inline image takes as many bytes as a colour space found
  // there says, so pages sharing a stream but not their resources each
  // get a list of their own.
  DispList(const SDF::Obj* key, SDF::Obj* root, Int32 page, const SDF::Obj* resources = nullptr);
  ~DispList();
  DispList(const DispList&) = delete;
  DispList& operator=(const DispList&) = delete;

  const SDF::Obj* GetRoot() const noexcept { return mp_root; }
  const SDF::Obj* GetResources() const noexcept { return mp_resources; }
  Int32 GetPage() const noexcept { return m_page; }
  const UInt8* Data() const noexcept { return mp_data; }
  size_t Size() const noexcept { return m_size; }
  // The file holding the records; empty while they are in memory.
  const std::string& GetPath() const noexcept { return m_path; }
  // Objects of the operands (strings, arrays, dictionaries), copied on
  // every replay because the reader may take them over.
  const SDF::Obj* GetObject(UInt32 index) const {
    return index < m_objects.size() ? m_objects[index].get() : nullptr;
  }
  // The bytes charged to the cache: records and the objects' estimate.
  UInt64 GetChargedSize() const noexcept { return m_charged; }
  // Whether the content may have changed since it was recorded.
  bool IsStale() const;

  // Recording (one thread, before publication).
  std::vector<UInt8>& Bytes() noexcept { return m_bytes; }
  UInt32 AddObject(SDF::Obj* obj);
  void SetCharged(UInt64 bytes) noexcept { m_charged = bytes; }
  // Ends the recording with the records kept where they were written.
  void SealInMemory();
  // Ends the recording with the records moved into `file`, whose write
  // segment holds them (mapped by `view`).
  void Seal(std::unique_ptr<ContentCacheFile> file);
  // The document closes: the list lets go of it and of its file (a reader
  // still replaying keeps the mapped records).
  void Detach();

private:
  const SDF::Obj* mp_root;
  const SDF::Obj* mp_resources;
  Int32 m_page;
  std::vector<UInt8> m_bytes;
  std::vector<std::unique_ptr<SDF::Obj>> m_objects;
  UInt64 m_charged = 0;
  std::unique_ptr<SDF::DispCacheIdentifier> m_identifier;
  const UInt8* mp_data = nullptr;
  size_t m_size = 0;
  std::string m_path;
  std::unique_ptr<ContentCacheFile> m_file;
  // Keeps the records mapped while the list lives, after its file is gone.
  std::shared_ptr<CacheStorageView> m_view;
};

// Record tags of a display list. Every record starts with its tag.
enum DispRecord : UInt8 {
  // operand count (u32), operands, the operator (u8 length, bytes)
  kDispOperator = 1,
  // a report of the tokenizer (u32 length, bytes)
  kDispError = 2,
  // the raw bytes the inline image after it consumed (u32 length, bytes)
  kDispInlineData = 3,
  // the end of the content
  kDispEnd = 4,
};
// Operand kinds inside an operator record.
enum DispOperand : UInt8 {
  kDispNumber = 1,  // double
  kDispName = 2,    // u32 length, bytes
  kDispBool = 3,    // u8
  kDispNull = 4,    // the shared null
  kDispObject = 5,  // u32 index of the list's objects
};

class DispCache : public CacheAccount {
public:
  // Room for all lists of a document.
  static constexpr UInt64 kDefaultLimit = UInt64(512) << 20;
  // Room for the decoded images (and their reduced levels) kept beside
  // them; the oldest go first.
  static constexpr UInt64 kImageBudget = UInt64(128) << 20;
  // Lists without a reader left in place at most.
  static constexpr size_t kMaxIdle = 500;
  // A cache holding less than this keeps its files in memory: making,
  // growing and removing a file costs more than the memory it spares, the
  // more so on a file system that discards freed blocks, whose removals
  // wait for the disk. Files in memory never take the cache past it.
  static constexpr UInt64 kMemoryShare = UInt64(32) << 20;

  // On disk, published lists move to files in a private folder made on
  // first need; in memory (encrypted documents: their content decrypted)
  // they stay on the heap.
  explicit DispCache(UInt64 limit = kDefaultLimit, bool on_disk = false);
  ~DispCache();
  DispCache(const DispCache&) = delete;
  DispCache& operator=(const DispCache&) = delete;

  // ---- Display lists recorded by background jobs ----
  // The root view of `root` for `reader` (any value unique among the
  // document's readers), starting `job` on a new display list when there is
  // none, or when the one there is idle and `stale` says its content
  // changed. The list stays in use until ReleaseDispView. Null when the
  // list of `root` there is was made for another `owner` (document).
  DispView* GetRootDispView(DispKey root, Int32 page, UInt64 reader, const Disp::Job& job,
                            const std::function<bool(Disp&)>& stale = nullptr,
                            const std::function<std::shared_ptr<void>()>& make_guard = nullptr,
                            const void* owner = nullptr);
  // The second instance of the document that jobs read, one job at a time.
  class ShadowLease {
  public:
    ShadowLease() = default;
    ShadowLease(ShadowLease&& other) noexcept : doc(other.doc), mp_cache(other.mp_cache) {
      other.mp_cache = nullptr;
      other.doc = nullptr;
    }
    ShadowLease& operator=(ShadowLease&&) = delete;
    ~ShadowLease() {
      if (mp_cache) mp_cache->ReturnShadow();
    }
    SDF::SDFDoc* doc = nullptr;

  private:
    friend class DispCache;
    DispCache* mp_cache = nullptr;
  };
  // Waits for the instance (giving up when `disp` is interrupted) and
  // opens it from `path` on first need; no document when it cannot be
  // opened or its cross-reference table does not have `xref_size` entries.
  ShadowLease LeaseShadow(const std::string& path, UInt32 xref_size, Disp& disp);
  // A view of a background job's list replayed.
  void CountReplay();
  // The view of `child` recorded inside `parent`'s display list. Throws
  // the common exception when there is none.
  DispView* FindDispView(DispKey parent, DispKey child);
  // The display list of `root`, or null.
  std::shared_ptr<Disp> FindDisp(DispKey root) const;
  void ReleaseDispView(UInt64 reader, DispView* view);
  // A reader gave up on `root`: its job stops when another one is running
  // too (a single job is left to complete, its list stays cached).
  void CancelDisp(DispKey root);
  Int32 GetRunningParsers() const;
  // The thread the jobs run on; null before the first job.
  const DispWorker* GetWorker() const;
  // Gives a cache file its storage of at least `size` bytes (charged): a
  // file called `name` in the cache folder, made on first need, or memory.
  void Create(BasicCacheFile& file, const std::string& name, UInt64 size, Int32 page);
  void Charge(BasicCacheFile& file, UInt64 from, UInt64 to) override;
  void Refund(UInt64 bytes) override;
  // The names of a display list's files in the cache folder (without it).
  std::string ContentFileName(DispKey root, UInt32 generation);
  std::string ImageFileName(DispKey root, UInt32 generation);

  // The document's cache, made on first use; it lives as long as the
  // document.
  static std::shared_ptr<DispCache> ForDocument(SDF::SDFDoc* doc);
  // The mapping unit sizes are rounded up to.
  static UInt64 Granularity();

  // Drawing with no second core: no background jobs (a job would only take
  // turns with the renderer): pages are recorded on the reader's thread, at
  // the reading that would start their job otherwise, and decoded images
  // are kept from their second draw, so that a single pass over a document
  // stores nothing. ForDocument sets it when the process can use one CPU
  // only; the front end's page loop sets it for the documents it draws
  // pages of on several threads, whose cores the pages take.
  void SetSingleCore(bool on);
  bool IsSingleCore() const;
  // The share of the cache kept in memory before files go to the cache
  // folder (kMemoryShare unless set; 0 puts every file of a document read
  // from a file on disk).
  void SetMemoryShare(UInt64 bytes);
  // Notes a reading of the content of `key` that is not replayed; true
  // when it was read twice before: content read a third time is likely
  // read again, and only then is its recording (or a page's job, with its
  // thread and second instance of the document) worth its cost. A page
  // read twice, as a thumbnail and then in full, costs nothing more.
  bool NoteReading(const SDF::Obj* key);
  // Readings of one content object before the next is recorded.
  static constexpr UInt32 kReadingsBeforeRecording = 2;
  // Content objects noted at most; more start the count again.
  static constexpr size_t kMaxNotedReadings = 1 << 16;

  // The 1-based number of the page being drawn: idle lists of the pages
  // farthest from it go first.
  void SetCurrentPage(Int32 page);
  Int32 GetCurrentPage() const;

  // The published list of `root` read with `resources` (as DispList names
  // them), or null. A list whose content changed is dropped.
  std::shared_ptr<const DispList> Find(const SDF::Obj* root, const SDF::Obj* resources = nullptr);
  // Charges a growing recording: `total` bytes (rounded up to the
  // granularity) for a list of `root`. Throws CacheException when one list
  // would take more than three quarters of the limit, or when discarding
  // idle lists cannot make room.
  void Reserve(UInt64 total, UInt64 previous);
  // Gives back what Reserve charged for a recording that is dropped.
  void Release(UInt64 charged);
  // Publishes a finished recording (already charged); a list of the same
  // root published meanwhile stays. `may_store` false keeps it in memory
  // (content that was decrypted).
  void Publish(std::shared_ptr<DispList> list, bool may_store = true);
  // The folder of the cache files; empty while there is none.
  std::string GetFolder() const;
  bool IsOnDisk() const noexcept { return m_on_disk; }
  // Drops every list: background jobs are interrupted and waited for, and
  // the second instance of the document they read is closed.
  void Clear();

  // The images decoded for this document's draws, shared by its renderers.
  const std::shared_ptr<Render::DecodedImageCache>& GetImages() const noexcept { return m_images; }
  // The glyph coverage kept for the document's pages. It serves draws with
  // the display lists off as well: a mask depends only on its key.
  Render::GlyphCacheShelf& GetGlyphs() noexcept { return *m_glyphs; }

  UInt64 GetLimit() const noexcept { return m_limit; }
  UInt64 GetChargedSize() const;
  size_t GetListCount() const;
  bool Has(const SDF::Obj* root, const SDF::Obj* resources = nullptr) const;
  // Lists published and replays served, for tests and benchmarks.
  UInt64 GetRecordCount() const;
  UInt64 GetReplayCount() const;

private:
  // Under m_lock: discards idle lists, farthest page first, until `need`
  // more bytes fit (and no more than kMaxIdle stay idle). False when
  // the room cannot be made. The lists discarded go to `dropped`, to be
  // destroyed once the lock is released: a list's destruction takes its
  // document's locks.
  bool MakeRoom(UInt64 need, std::vector<std::shared_ptr<DispList>>& dropped);
  // Moves a finished recording into a content cache file of its own (on
  // disk, or in memory when `on_disk` is false), charged as storage; small
  // lists, and lists the cache has no room for, stay where they were
  // written.
  void Seal(DispList& list, bool on_disk);
  // Under m_lock: a file name for a list of `root` that no file has yet.
  std::string FreeContentFileName(const SDF::Obj* root);
  static UInt64 RoundUp(UInt64 n);
  // Under m_lock: what the cache holds in memory against the share.
  UInt64 MemoryHeld() const;
  // Bytes charged to lists, files and recordings held in memory, the image
  // file aside (its pixels are the image cache's): what the share leaves
  // the pixels kept on the heap is the rest.
  UInt64 ListBytesInMemory() const;
  void ShareWithLists(Render::DecodedImageCache& images);
  // Under m_lock: the folder, made on first need; empty when it cannot be.
  const std::string& Folder();
  void RemoveFolder();

  void OnDispIdle(Disp& disp);
  static UInt64 DispSize(Disp& disp);
  // Lets the lists discarded under `hold` go with the lock released.
  void DropOutsideLock(std::unique_lock<std::recursive_mutex>& hold,
                       std::vector<std::shared_ptr<DispList>>& dropped);
  // Stops every job and drops every display list (the document closes).
  void ClearDisps();
  // Frees `disps` (their jobs ended) and `shadow` on the recording thread
  // when there is one, here otherwise.
  void LetGoOnWorker(std::vector<std::shared_ptr<Disp>> disps, std::unique_ptr<PDFDoc> shadow);

  mutable std::recursive_mutex m_lock;
  std::condition_variable_any m_idle_changed;
  // By content object and the resources it was read with.
  using ListKey = std::pair<const SDF::Obj*, const SDF::Obj*>;
  static ListKey KeyOf(const DispList& list) { return {list.GetRoot(), list.GetResources()}; }
  std::map<ListKey, std::shared_ptr<DispList>> m_lists;
  bool m_single_core = false;
  // Readings noted so far of content not yet recorded.
  std::unordered_map<const SDF::Obj*, UInt32> m_readings;
  std::map<DispKey, std::shared_ptr<Disp>> m_disps;
  // Runs the lists' jobs, one after the other; it goes with the cache.
  std::unique_ptr<DispWorker> m_worker;
  Int32 m_running_parsers = 0;
  void ReturnShadow();
  std::mutex m_shadow_mutex;
  std::condition_variable m_shadow_free;
  bool m_shadow_busy = false;
  std::unique_ptr<PDFDoc> m_shadow;
  std::string m_shadow_path;
  bool m_shadow_failed = false;
  std::vector<std::shared_ptr<Disp>> m_dropped_disps;
  UInt64 m_limit;
  UInt64 m_charged = 0;
  UInt64 m_memory_share = kMemoryShare;
  Int32 m_current_page = -1;
  UInt64 m_records = 0;
  UInt64 m_replays = 0;
  std::shared_ptr<Render::DecodedImageCache> m_images;
  // The document's image cache file, which holds the pixels of m_images'
  // entries; made on first need. Its charge follows its storage.
  ImageCacheFile* OpenImageFile();
  void DropImageFile();
  std::unique_ptr<ImageCacheFile> m_image_file;
  UInt32 m_image_files = 0;
  std::unique_ptr<Render::GlyphCacheShelf> m_glyphs;
  bool m_on_disk;
  std::string m_folder;
  bool m_folder_failed = false;
};

// Open on a thread while it draws content it is about to draw again (a
// group drawn twice to find its alpha): content read meanwhile is recorded
// (a page's job started) and images decoded meanwhile are kept at their
// first reading, so that the second drawing replays them instead of parsing
// and decoding again.
class DrawnAgainScope {
public:
  DrawnAgainScope();
  ~DrawnAgainScope();
  DrawnAgainScope(const DrawnAgainScope&) = delete;
  DrawnAgainScope& operator=(const DrawnAgainScope&) = delete;
  // Whether one is open on the calling thread.
  static bool IsOpen();
};

}  // namespace PDF
}  // namespace kyv

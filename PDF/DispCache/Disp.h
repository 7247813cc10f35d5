#pragma once
// A display list: the recorded content of one root content object (a page
// or a form drawn on its own) and of everything nested in it, written by
// one background job while any number of readers consume it.
//
// Each content object recorded gets a view: the byte ranges ("chunks") of
// the display list's content file that hold its records, plus the position
// up to which the writer has published. Nested content is recorded inline,
// depth first, so the chunks of a page's view and of its forms' views
// interleave; reading one view yields its records contiguously. A reader
// that runs ahead of the writer waits inside DispView::Next.
//
// Lock order: the document cache's lock, then a display list's file mutex,
// then a view's mutex. No thread waits for a job while it holds the cache's
// lock; the writer charges storage growth to the cache with no mutex of the
// display list held.
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Common/Exception.h"
#include "Common/Types.h"
#include "PDF/DispCache/DispCacheFile.h"
#include "PDF/DispCache/DispViewIterator.h"

namespace kyv {
namespace SDF {
class Obj;
}
namespace PDF {

class Disp;

// A content object named so that another instance of the same document
// finds it: its object number and generation.
using DispKey = std::pair<UInt32, UInt32>;

class DispView {
public:
  struct Chunk {
    UInt64 start;
    UInt64 end;
  };
  struct Range {
    const UInt8* begin = nullptr;
    const UInt8* end = nullptr;
    bool Empty() const noexcept { return begin == end; }
  };

  DispView(Disp* disp, DispKey content) : mp_disp(disp), m_content(content) {}
  DispView(const DispView&) = delete;
  DispView& operator=(const DispView&) = delete;

  DispKey GetContent() const noexcept { return m_content; }
  Disp* GetDisp() const noexcept { return mp_disp; }

  // Writer side.
  void SetWritePos(UInt64 pos);
  void CloseChunk();
  void SetStartPos(UInt64 pos);
  void SetFinished();
  // The view being written: what is published up to `committed` stays.
  void SetCachingFailed(UInt64 committed);
  // Any other view: its data stays as published.
  void SetCachingFailed();
  void SetFailed(UInt64 committed, const Common::Exception& failure);

  // The next readable range of the view's data at `it`, waiting for the
  // writer when it has published nothing more. Empty at the end, or at once
  // when `cancel` is set and nothing is ready. A view that could not be
  // recorded throws CacheException once its published data is read; one
  // that met a content error throws that error there.
  Range Next(DispViewIterator& it, const std::atomic<bool>* cancel = nullptr);

  bool IsFinished() const;
  bool IsFailed() const;
  bool IsCachingFailed() const;
  // Finished, failed or caching-failed: nothing more will be written.
  bool IsDone() const;
  std::vector<Chunk> GetChunks() const;
  UInt64 GetWritePos() const;
  UInt64 GetChunkStart() const;

private:
  Disp* mp_disp;
  DispKey m_content;
  mutable std::mutex m_mutex;
  std::condition_variable m_cond;
  UInt64 m_write_pos = 0;
  UInt64 m_chunk_start = 0;
  bool m_failed = false;
  bool m_caching_failed = false;
  bool m_finished = false;
  std::optional<Common::Exception> m_failure;
  std::vector<Chunk> m_chunks;
};

// Writes records into a display list's content file. A record is complete
// once EndRecord follows it; only complete records are published, at least
// every 252 records and whenever the job yields.
class CacheWriter {
public:
  // Records ended since the last publication that force the next one.
  static constexpr UInt32 kPublishAfter = 250;

  explicit CacheWriter(Disp& disp) : m_disp(disp) {}
  // Takes a buffer at the display list's committed position.
  void Start();
  bool IsActive() const noexcept { return m_active; }
  void Append(const void* data, size_t n);
  void AppendByte(UInt8 b) { Append(&b, 1); }
  // Room for `n` more bytes of the record being written.
  void EnsureSpace(size_t n);
  void EndRecord();
  void Commit();
  // Publishes and lets go of the buffer (nested content continues the file).
  void Stop();
  // Drops the record being written.
  void Rewind() noexcept { m_cur = m_record; }

private:
  void Publish();
  void GetBuffer(size_t n);
  UInt64 Logical(const UInt8* p) const noexcept { return m_begin_pos + static_cast<UInt64>(p - m_begin); }

  Disp& m_disp;
  bool m_active = false;
  UInt8* m_begin = nullptr;
  UInt64 m_begin_pos = 0;
  UInt8* m_record = nullptr;
  UInt8* m_cur = nullptr;
  UInt8* m_end = nullptr;
  UInt32 m_count = 0;
};

// Runs recording jobs one after the other, in the order they were posted,
// on one thread of its own from its first job until it goes. A document's
// lists share one worker, so drawing a page starts no thread. The thread
// comes from the threads earlier workers left behind when there is one, and
// is left behind for the next worker when this one goes: a document opened,
// drawn and closed neither starts a thread nor waits for one to end.
class DispWorker {
public:
  using Task = std::function<void()>;

  DispWorker() = default;
  // Waits for what is still queued or running, then lets the thread go.
  ~DispWorker();
  DispWorker(const DispWorker&) = delete;
  DispWorker& operator=(const DispWorker&) = delete;

  // Queues `task`; the first post finds the worker a thread (in a forked
  // child, the first post there). When no thread can start, it throws what
  // the start threw, leaving the worker as it was and `task` not queued. A
  // task of no owner holds all it needs: the worker may go before it runs,
  // which its thread then still does. Once the process has waited for such
  // tasks at its exit, one is not queued and false comes back: the caller
  // runs it itself.
  bool Post(const Disp* owner, Task task);
  // The task `owner` posted, taken off the queue; empty once it started.
  Task Withdraw(const Disp* owner);
  bool IsWorkerThread() const noexcept;
  // Tasks run so far, for tests.
  UInt64 GetTaskCount() const;
  // No task queued or running, for tests.
  bool IsIdle() const;
  // A thread of this process serves the queue (one of the parent's does not,
  // in a forked child).
  bool IsStarted() const;

  // Threads started for workers in this process, and threads waiting for a
  // worker, for tests and benchmarks.
  static UInt64 GetThreadsStarted();
  static size_t GetThreadsWaiting();
  // Threads left waiting for a worker at most; more end.
  static constexpr size_t kMaxWaiting = 8;
  // For tests: `hook` runs where a thread would start, and what it throws
  // fails the start; while one is set no waiting thread is handed on.
  static void SetThreadStartHook(std::function<void()> hook);
  // Returns once every task of no owner (what closing documents let go on
  // the recording threads) has run: the library's teardown calls it before
  // it frees what those tasks still use (fonts, the font library).
  static void WaitForOwnerlessTasks();
  // Makes the process wait for them when it exits without the teardown;
  // done by the library's initialisation and by the first thread started,
  // whichever comes first. Once that wait ran, tasks of no owner are not
  // queued (see Post).
  static void RegisterExitWait();
  // Tasks of no owner queued or running, for tests.
  static size_t GetOwnerlessTasks();

  // What the thread uses, shared with it: the worker may go while its
  // thread still finishes its loop.
  struct State {
    mutable std::mutex mutex;
    // Replaced in a forked child (see Post).
    std::unique_ptr<std::condition_variable> cond = std::make_unique<std::condition_variable>();
    std::deque<std::pair<const Disp*, Task>> queue;
    bool stop = false;
    bool attached = false;  // a thread serves the queue
    UInt64 generation = 0;  // the process the thread is in (see Served)
    bool busy = false;      // a task runs
    bool busy_owned = false;  // the task running has an owner
    bool left = false;      // the thread is done with the queue
    UInt64 tasks = 0;
    std::atomic<std::thread::id> thread_id{};
  };

private:
  // Under the state's mutex: whether a task of an owner is queued or runs.
  bool OwnedWorkLeft() const;
  // Under its mutex: a thread of this process serves `state`.
  static bool Served(const State& state);
  // Runs the tasks of `state` until the worker goes and its queue is empty.
  static void Serve(State& state);
  static void ThreadMain(std::shared_ptr<State> state);
  // Hands `state` to a waiting thread or starts one (under its mutex).
  static void Attach(const std::shared_ptr<State>& state);

  std::shared_ptr<State> m_state = std::make_shared<State>();
};

class Disp {
public:
  // The recording job: records `view` (and what it nests) through a writer
  // of its own; throws InterruptedException when asked to stop.
  using Job = std::function<void(Disp& disp, DispView& view)>;
  // Told when the last user lets go.
  using IdleHook = std::function<void(Disp&)>;

  Disp(DispKey root, Int32 page, CacheAccount* account, bool on_disk, UInt32 generation = 0);
  ~Disp();
  Disp(const Disp&) = delete;
  Disp& operator=(const Disp&) = delete;

  DispKey GetRoot() const noexcept { return m_root; }
  Int32 GetPage() const noexcept { return m_page; }
  UInt32 GetGeneration() const noexcept { return m_generation; }
  ContentCacheFile& GetContentFile() noexcept { return m_content_file; }
  ImageCacheFile& GetImageFile() noexcept { return m_image_file; }
  void SetIdleHook(IdleHook hook) { m_idle_hook = std::move(hook); }
  // Keeps an object the records refer to for as long as the list lives.
  void Keep(std::shared_ptr<void> object);
  // Takes an object the records point to (one with no references).
  void KeepObject(SDF::Obj* object);
  // What tells the reader's side that the recorded content changed.
  void SetGuard(std::shared_ptr<void> guard) { m_guard = std::move(guard); }
  // The document the list was made for, compared as an address.
  void SetOwner(const void* owner) noexcept { mp_owner = owner; }
  const void* GetOwner() const noexcept { return mp_owner; }
  size_t GetViewCount() const;
  const std::shared_ptr<void>& GetGuard() const noexcept { return m_guard; }

  // The view of `content`, or null.
  DispView* FindView(DispKey content) const;
  // A new empty view of `content` (replacing an older one). The first call
  // adds the job's use and starts the background job on it; without a job
  // the caller records the view on its own thread. When no thread can
  // take the job, the view ends caching-failed at once (read in the
  // foreground) and the cause goes to the diagnostic sink.
  DispView* QueueParse(DispKey content, Job job = nullptr);
  // The worker that runs the job (set before QueueParse; it must outlive
  // the job). Without one the list makes a worker of its own.
  void SetWorker(DispWorker* worker) noexcept { mp_worker = worker; }

  // Recording, on the job's thread.
  // Records `view` through `body`, which writes its records (and records
  // nested views with RecordNested); the view ends finished, failed (a
  // common exception: the records before it stay, the parent goes on) or
  // caching-failed (CacheException, rethrown). A view already recorded is
  // left as it is.
  using Body = std::function<void(CacheWriter& writer)>;
  void DoParse(DispView& view, const Body& body);
  // Records `child` inline while `parent` writes another view: the
  // parent's records continue in a chunk of their own after it.
  void RecordNested(CacheWriter& parent, DispView& child, const Body& body);
  // Makes `view` current, the previous current view continuing later in a
  // chunk of its own; returns the previous one for EndView.
  DispView* BeginView(DispView& view);
  void EndView(DispView* previous);
  DispView* GetCurrentView() const noexcept { return mp_current; }
  UInt64 GetCommitted() const noexcept { return m_committed.load(std::memory_order_acquire); }
  void Publish(UInt64 pos);
  void GetWriteBuffer(UInt64 pos, UInt64 need, UInt8*& begin, UInt8*& end);
  void CachingFailed();
  void ParsingFailed(const Common::Exception& failure);

  // Reading.
  // The byte at `offset`; `available` gets the bytes from there to the end
  // of its segment, the most that one pointer reaches.
  const UInt8* GetReadPointer(UInt64 offset, size_t& segment, UInt64& base, UInt64 reader, UInt64& available);
  void AddReader(UInt64 reader);
  void RemoveReader(UInt64 reader);
  void ReleaseReaderSegment(UInt64 reader);

  void IncrementUseCount();
  void DecrementUseCount();
  UInt32 GetUseCount() const;

  // Asks the job to stop; false when it has finished already.
  bool Interrupt();
  bool IsInterruptRequested() const noexcept { return m_interrupt.load(std::memory_order_acquire); }
  // Waits until the job has left (never while holding the cache's lock).
  // An interrupted job that has not started yet does not run: its views
  // end caching-failed here.
  void Join();
  // Join, when the job has left already.
  void JoinIfExited();
  bool IsThreadFinished() const noexcept { return m_thread_finished.load(std::memory_order_acquire); }
  // The job's end: reported to whoever counts running parsers.
  void SetJobEndHook(std::function<void()> hook) { m_job_end = std::move(hook); }

private:
  // Runs the job (unless interrupted before it started) and ends whatever
  // it left open; lets go of the job before it reports that it left.
  void ParseThreadMain(DispView* view, Job& job);
  bool HasExited();

  DispKey m_root;
  Int32 m_page;
  UInt32 m_generation;
  ContentCacheFile m_content_file;
  ImageCacheFile m_image_file;
  std::map<DispKey, std::unique_ptr<DispView>> m_views;
  mutable std::mutex m_views_mutex;
  std::vector<std::shared_ptr<void>> m_kept;
  // Written by the job only; deleted with the list.
  std::vector<SDF::Obj*> m_kept_objects;
  DispView* mp_current = nullptr;
  std::atomic<UInt64> m_committed{0};
  mutable std::mutex m_file_mutex;
  UInt32 m_use_count = 0;
  bool m_thread_started = false;
  DispWorker* mp_worker = nullptr;
  std::unique_ptr<DispWorker> m_own_worker;
  std::atomic<bool> m_thread_finished{false};
  std::atomic<bool> m_thread_exited{false};
  std::mutex m_exit_mutex;
  std::condition_variable m_exit_cond;
  bool m_exited = false;  // under m_exit_mutex
  std::atomic<bool> m_interrupt{false};
  IdleHook m_idle_hook;
  std::shared_ptr<void> m_guard;
  const void* mp_owner = nullptr;
  std::function<void()> m_job_end;
};

}  // namespace PDF
}  // namespace kyv

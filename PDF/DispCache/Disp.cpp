#include "PDF/DispCache/Disp.h"

#include <pthread.h>

#include <algorithm>
#include <cassert>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "Common/DiagnosticHooks.h"
#include "Common/Exception.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"

namespace kyv {
namespace PDF {

namespace {
const char kViewSource[] = "PDF/DispCache/DispView";

// A background recording that failed: the page is then read in the
// foreground; the cause goes to the diagnostic sink. Nothing the sink throws
// may end the worker thread.
constexpr Int32 kRecordingFailedCode = 2601;
void ReportRecordingFailure(const char* cause) noexcept {
  try {
    Common::ReportToSink(kRecordingFailedCode, "Background recording of a display list failed", cause);
  } catch (...) {
  }
}
}

// ---- View ----

void DispView::SetWritePos(UInt64 pos) {
  {
    std::lock_guard<std::mutex> hold(m_mutex);
    m_write_pos = pos;
  }
  m_cond.notify_all();
}

void DispView::CloseChunk() {
  {
    std::lock_guard<std::mutex> hold(m_mutex);
    if (m_write_pos == m_chunk_start) return;
    m_chunks.push_back({m_chunk_start, m_write_pos});
    m_chunk_start = m_write_pos;
  }
  m_cond.notify_all();
}

void DispView::SetStartPos(UInt64 pos) {
  std::lock_guard<std::mutex> hold(m_mutex);
  // What the open chunk holds is kept: it closes first.
  if (m_write_pos != m_chunk_start) m_chunks.push_back({m_chunk_start, m_write_pos});
  m_chunk_start = m_write_pos = pos;
}

void DispView::SetFinished() {
  {
    std::lock_guard<std::mutex> hold(m_mutex);
    m_finished = true;
  }
  m_cond.notify_all();
}

void DispView::SetCachingFailed(UInt64 committed) {
  {
    std::lock_guard<std::mutex> hold(m_mutex);
    if (committed >= m_chunk_start) m_write_pos = committed;
    m_caching_failed = true;
  }
  m_cond.notify_all();
}

void DispView::SetCachingFailed() {
  {
    std::lock_guard<std::mutex> hold(m_mutex);
    m_caching_failed = true;
  }
  m_cond.notify_all();
}

void DispView::SetFailed(UInt64 committed, const Common::Exception& failure) {
  {
    std::lock_guard<std::mutex> hold(m_mutex);
    if (committed >= m_chunk_start) m_write_pos = committed;
    m_failed = true;
    m_failure = failure;
  }
  m_cond.notify_all();
}

DispView::Range DispView::Next(DispViewIterator& it, const std::atomic<bool>* cancel) {
  UInt64 map_at = 0;
  UInt64 length = 0;
  {
    std::unique_lock<std::mutex> hold(m_mutex);
    UInt64 rel = it.pos - it.chunk_base;
    for (;;) {
      while (it.chunk < m_chunks.size() && m_chunks[it.chunk].end - m_chunks[it.chunk].start <= rel) {
        const UInt64 len = m_chunks[it.chunk].end - m_chunks[it.chunk].start;
        rel -= len;
        it.chunk_base += len;
        ++it.chunk;
      }
      if (it.chunk < m_chunks.size() || m_chunk_start + rel < m_write_pos || m_finished || m_failed ||
          m_caching_failed) {
        break;
      }
      if (cancel && cancel->load(std::memory_order_relaxed)) {
        it.pos = it.chunk_base + rel;
        return {};
      }
      // Woken by every publication; the cancel flag is looked at now and
      // then.
      m_cond.wait_for(hold, std::chrono::milliseconds(50));
    }
    const bool data_left = it.chunk < m_chunks.size() || m_chunk_start + rel < m_write_pos;
    if (!data_left) {
      if (m_failed && m_failure) throw Common::Exception(*m_failure);
      // What was published before the failure is read first; then the
      // reader parses the rest itself.
      if (m_caching_failed) {
        throw CacheException("m_caching_failed", kViewSource, "kyv::PDF::DispView::Next",
                             "Caching Failed for this DispView, revert to ElementReader");
      }
      it.pos = it.chunk_base + rel;
      return {};  // finished
    }
    if (it.chunk < m_chunks.size()) {
      map_at = m_chunks[it.chunk].start + rel;
      length = m_chunks[it.chunk].end - m_chunks[it.chunk].start - rel;
    } else {
      map_at = m_chunk_start + rel;
      length = m_write_pos - m_chunk_start - rel;
    }
    it.pos += length;
  }
  // Published bytes are never written again: they are read without the
  // view's mutex.
  UInt64 available = 0;
  const UInt8* p = mp_disp->GetReadPointer(map_at, it.segment, it.segment_base, it.reader, available);
  if (!p || available == 0) {
    throw CacheException("p", kViewSource, "kyv::PDF::DispView::Next", "Failed to create read mapping");
  }
  // One mapping holds one segment. The writer closes a chunk where a
  // segment ends, so this only guards: a segment ends after a whole record,
  // and the rest comes with the next call.
  if (length > available) {
    it.pos -= length - available;
    length = available;
  }
  return {p, p + length};
}

bool DispView::IsFinished() const {
  std::lock_guard<std::mutex> hold(m_mutex);
  return m_finished;
}

bool DispView::IsFailed() const {
  std::lock_guard<std::mutex> hold(m_mutex);
  return m_failed;
}

bool DispView::IsCachingFailed() const {
  std::lock_guard<std::mutex> hold(m_mutex);
  return m_caching_failed;
}

bool DispView::IsDone() const {
  std::lock_guard<std::mutex> hold(m_mutex);
  return m_finished || m_failed || m_caching_failed;
}

std::vector<DispView::Chunk> DispView::GetChunks() const {
  std::lock_guard<std::mutex> hold(m_mutex);
  std::vector<Chunk> out = m_chunks;
  if (m_write_pos != m_chunk_start) out.push_back({m_chunk_start, m_write_pos});
  return out;
}

UInt64 DispView::GetWritePos() const {
  std::lock_guard<std::mutex> hold(m_mutex);
  return m_write_pos;
}

UInt64 DispView::GetChunkStart() const {
  std::lock_guard<std::mutex> hold(m_mutex);
  return m_chunk_start;
}

// ---- Writer ----

void CacheWriter::Start() {
  m_disp.GetWriteBuffer(m_disp.GetCommitted(), 0, m_begin, m_end);
  m_begin_pos = m_disp.GetCommitted();
  m_record = m_cur = m_begin;
  m_count = 0;
  m_active = true;
}

void CacheWriter::Publish() {
  const UInt64 pos = Logical(m_record);
  if (pos != m_disp.GetCommitted()) m_disp.Publish(pos);
}

void CacheWriter::GetBuffer(size_t n) {
  if (m_active) Publish();
  // The record being written moves whole into the new segment.
  std::vector<UInt8> saved(m_record, m_cur);
  const UInt64 pos = m_active ? Logical(m_record) : m_disp.GetCommitted();
  UInt8* begin = nullptr;
  UInt8* end = nullptr;
  m_disp.GetWriteBuffer(pos, saved.size() + n, begin, end);
  m_begin = begin;
  m_end = end;
  m_begin_pos = pos;
  m_record = m_begin;
  if (!saved.empty()) std::memcpy(m_begin, saved.data(), saved.size());
  m_cur = m_begin + saved.size();
  m_active = true;
}

void CacheWriter::EnsureSpace(size_t n) {
  if (!m_active) Start();
  if (static_cast<size_t>(m_end - m_cur) < n) GetBuffer(n);
}

void CacheWriter::Append(const void* data, size_t n) {
  EnsureSpace(n);
  // An empty operand (an inline image without data) may come with no pointer.
  if (n != 0) std::memcpy(m_cur, data, n);
  m_cur += n;
}

void CacheWriter::EndRecord() {
  m_record = m_cur;
  if (m_count > kPublishAfter) {
    Commit();
  } else {
    ++m_count;
  }
  if (m_active && m_cur == m_end) GetBuffer(0);
}

void CacheWriter::Commit() {
  if (m_active) Publish();
  m_count = 0;
}

void CacheWriter::Stop() {
  Commit();
  m_active = false;
  m_begin = m_record = m_cur = m_end = nullptr;
}

// ---- Display list ----

Disp::Disp(DispKey root, Int32 page, CacheAccount* account, bool on_disk, UInt32 generation)
    : m_root(root),
      m_page(page),
      m_generation(generation),
      m_content_file(page, account, on_disk),
      m_image_file(page, account, on_disk) {}

Disp::~Disp() {
  Interrupt();
  Join();
  m_content_file.Remove();
  m_image_file.Remove();
  for (SDF::Obj* object : m_kept_objects) delete object;
}

void Disp::Keep(std::shared_ptr<void> object) {
  std::lock_guard<std::mutex> hold(m_views_mutex);
  m_kept.push_back(std::move(object));
}

void Disp::KeepObject(SDF::Obj* object) {
  if (object) m_kept_objects.push_back(object);
}

size_t Disp::GetViewCount() const {
  std::lock_guard<std::mutex> hold(m_views_mutex);
  return m_views.size();
}

DispView* Disp::FindView(DispKey content) const {
  std::lock_guard<std::mutex> hold(m_views_mutex);
  auto found = m_views.find(content);
  return found == m_views.end() ? nullptr : found->second.get();
}

DispView* Disp::QueueParse(DispKey content, Job job) {
  DispView* view;
  {
    std::lock_guard<std::mutex> hold(m_views_mutex);
    std::unique_ptr<DispView>& slot = m_views[content];
    // A view being read stays alive: a re-queued view keeps its object.
    if (!slot) slot = std::make_unique<DispView>(this, content);
    view = slot.get();
  }
  if (job && !m_thread_started) {
    m_thread_started = true;
    IncrementUseCount();
    if (!mp_worker) {
      m_own_worker = std::make_unique<DispWorker>();
      mp_worker = m_own_worker.get();
    }
    // Kept here as well: when no thread takes the job, it ends on this one.
    auto held = std::make_shared<Job>(std::move(job));
    try {
      mp_worker->Post(this, [this, view, held] { ParseThreadMain(view, *held); });
    } catch (const std::exception& e) {
      // Ended as a job stopped before it started: its views fail caching
      // and are read in the foreground, like any recording that failed.
      ReportRecordingFailure(e.what());
      m_interrupt.store(true, std::memory_order_release);
      ParseThreadMain(view, *held);
    }
  }
  return view;
}

void Disp::ParseThreadMain(DispView* view, Job& job) {
  try {
    if (IsInterruptRequested()) throw InterruptedException();
    job(*this, *view);
  } catch (const InterruptedException&) {
    if (!mp_current) mp_current = view;
  } catch (const Common::Exception& e) {
    // The page is read in the foreground instead, as for any view not done.
    ReportRecordingFailure(e.GetMessage());
  } catch (const std::exception& e) {
    ReportRecordingFailure(e.what());
  } catch (...) {
    ReportRecordingFailure("an unknown error");
  }
  // What the job holds goes while the list is sure to be there.
  job = nullptr;
  // Whatever the job left open is done now: no reader may wait for a view
  // that nobody writes.
  if (!view->IsDone()) {
    mp_current = view;
    CachingFailed();
  }
  mp_current = nullptr;
  {
    std::lock_guard<std::mutex> hold(m_views_mutex);
    for (auto& entry : m_views)
      if (!entry.second->IsDone()) entry.second->SetCachingFailed();
  }
  m_thread_finished.store(true, std::memory_order_release);
  if (m_job_end) m_job_end();
  DecrementUseCount();
  // Told under the mutex, and a joiner looks under it too: it may destroy
  // the list as soon as it sees the job gone, so nothing of the list may be
  // touched after the mutex is let go.
  std::lock_guard<std::mutex> hold(m_exit_mutex);
  m_exited = true;
  m_thread_exited.store(true, std::memory_order_release);
  m_exit_cond.notify_all();
}

DispView* Disp::BeginView(DispView& view) {
  if (IsInterruptRequested()) throw InterruptedException();
  DispView* previous = mp_current;
  if (previous) previous->CloseChunk();
  mp_current = &view;
  view.SetStartPos(GetCommitted());
  return previous;
}

void Disp::DoParse(DispView& view, const Body& body) {
  if (IsInterruptRequested()) throw InterruptedException();
  if (view.IsDone()) return;
  DispView* previous = BeginView(view);
  CacheWriter writer(*this);
  try {
    body(writer);
    writer.Stop();
    view.SetFinished();
  } catch (const CacheException&) {
    CachingFailed();
    EndView(previous);
    throw;
  } catch (const InterruptedException&) {
    EndView(previous);
    throw;
  } catch (const Common::Exception& e) {
    writer.Rewind();
    writer.Stop();
    ParsingFailed(e);
    EndView(previous);
    return;
  } catch (const std::exception& e) {
    const Common::Exception wrapped("std::exception", __LINE__, "PDF/DispCache/Disp", "kyv::PDF::Disp::DoParse",
                                    e.what(), 0);
    ParsingFailed(wrapped);
    EndView(previous);
    throw;
  }
  EndView(previous);
}

void Disp::RecordNested(CacheWriter& parent, DispView& child, const Body& body) {
  parent.Stop();
  DoParse(child, body);
  parent.Start();
}

void Disp::EndView(DispView* previous) {
  mp_current = previous;
  if (previous) previous->SetStartPos(GetCommitted());
}

void Disp::Publish(UInt64 pos) {
  m_committed.store(pos, std::memory_order_release);
  if (mp_current) mp_current->SetWritePos(pos);
}

void Disp::GetWriteBuffer(UInt64 pos, UInt64 need, UInt8*& begin, UInt8*& end) {
  UInt64 grow_to;
  bool new_segment;
  {
    std::lock_guard<std::mutex> hold(m_file_mutex);
    new_segment = m_content_file.StartsSegment(pos, need);
    grow_to = m_content_file.GrowthNeeded(pos, need);
  }
  // A chunk is read through one segment's mapping: the current view's
  // chunk ends where its segment does, also when a record filled the
  // segment exactly and the writer goes on with no record pending.
  if (new_segment && mp_current) mp_current->CloseChunk();
  // Charged with no mutex of this list held: the cache may discard others.
  if (grow_to) m_content_file.Prepay(grow_to);
  std::lock_guard<std::mutex> hold(m_file_mutex);
  m_content_file.GetWriteBuffer(pos, need, begin, end);
}

void Disp::CachingFailed() {
  if (mp_current) mp_current->SetCachingFailed(GetCommitted());
}

void Disp::ParsingFailed(const Common::Exception& failure) {
  if (mp_current) mp_current->SetFailed(GetCommitted(), failure);
}

const UInt8* Disp::GetReadPointer(UInt64 offset, size_t& segment, UInt64& base, UInt64 reader,
                                  UInt64& available) {
  std::lock_guard<std::mutex> hold(m_file_mutex);
  return m_content_file.GetReadBuffer(offset, segment, base, reader, &available);
}

void Disp::AddReader(UInt64 reader) {
  std::lock_guard<std::mutex> hold(m_file_mutex);
  m_content_file.AddReader(reader);
  m_image_file.AddReader(reader);
}

void Disp::RemoveReader(UInt64 reader) {
  std::lock_guard<std::mutex> hold(m_file_mutex);
  m_content_file.RemoveReader(reader);
  m_image_file.RemoveReader(reader);
}

void Disp::ReleaseReaderSegment(UInt64 reader) {
  std::lock_guard<std::mutex> hold(m_file_mutex);
  m_content_file.ReleaseReader(reader);
}

void Disp::IncrementUseCount() {
  std::lock_guard<std::mutex> hold(m_file_mutex);
  if (m_use_count++ == 0) {
    m_content_file.Open();
    m_image_file.Open();
  }
}

void Disp::DecrementUseCount() {
  bool idle = false;
  {
    std::lock_guard<std::mutex> hold(m_file_mutex);
    if (m_use_count > 0 && --m_use_count == 0) {
      m_content_file.Close();
      m_image_file.Close();
      idle = true;
    }
  }
  if (idle && m_idle_hook) m_idle_hook(*this);
}

UInt32 Disp::GetUseCount() const {
  std::lock_guard<std::mutex> hold(m_file_mutex);
  return m_use_count;
}

bool Disp::Interrupt() {
  if (IsThreadFinished() || !m_thread_started) return false;
  m_interrupt.store(true, std::memory_order_release);
  return true;
}

void Disp::JoinIfExited() {
  if (m_thread_exited.load(std::memory_order_acquire)) Join();
}

bool Disp::HasExited() {
  std::lock_guard<std::mutex> hold(m_exit_mutex);
  return m_exited;
}

void Disp::Join() {
  if (!m_thread_started || HasExited()) return;
  // A job asked to stop before it started is ended here, without running;
  // one that started is waited for, unless this is the worker itself.
  if (IsInterruptRequested() || mp_worker->IsWorkerThread()) {
    DispWorker::Task task = mp_worker->Withdraw(this);
    if (task) {
      task();
      return;
    }
    if (mp_worker->IsWorkerThread()) return;
  }
  std::unique_lock<std::mutex> hold(m_exit_mutex);
  m_exit_cond.wait(hold, [this] { return m_exited; });
}

// ---- Worker ----

namespace {
// Threads a worker left behind, waiting for the next worker. Never
// destroyed: a waiting thread may still look at it while the process ends.
struct WaitingThreads {
  std::mutex mutex;
  std::condition_variable cond;
  // Workers handed over, one for each waiting thread counted off.
  std::deque<std::shared_ptr<DispWorker::State>> handed;
  size_t waiting = 0;
  UInt64 started = 0;
  // For tests: runs where a thread would start and may throw as a failed
  // start does; while set, every worker starts a thread of its own.
  std::function<void()> start_hook;
  // Tasks of no owner queued or running, which the process waits for
  // before it ends (they free what a document left).
  size_t ownerless = 0;
  std::condition_variable ownerless_done;
  // The exit wait ran: the process is ending and takes no more of them.
  bool exiting = false;
};
// Bumped in a forked child: a worker's thread attached under an older
// number is one of the parent's, which the child does not have.
std::atomic<UInt64> g_generation{0};
// Made on first use; a forked child gets a list of its own (see below).
std::atomic<WaitingThreads*> g_waiting{nullptr};
WaitingThreads& Waiting() {
  WaitingThreads* threads = g_waiting.load(std::memory_order_acquire);
  if (threads) return *threads;
  auto* made = new WaitingThreads;
  if (g_waiting.compare_exchange_strong(threads, made, std::memory_order_acq_rel)) return *made;
  delete made;
  return *threads;
}
// The threads of the parent do not exist in a forked child, and one of them
// may have held the mutex when the process forked: the child starts with
// none waiting. The parent's list is left as it is (its mutex may be held
// for good).
void ForgetWaitingThreadsAfterFork() {
  g_generation.fetch_add(1, std::memory_order_acq_rel);
  if (g_waiting.load(std::memory_order_relaxed)) g_waiting.store(new WaitingThreads, std::memory_order_release);
}
[[maybe_unused]] const bool kForkHandlerInstalled =
    ::pthread_atfork(nullptr, nullptr, &ForgetWaitingThreadsAfterFork) == 0;
// At exit, for a program that ends without the library's teardown: the
// tasks of no owner end before the objects they free go with the statics.
// From then on a document closing frees its lists itself: nothing would
// wait for a task that still runs while the rest of the process goes.
void WaitForOwnerlessTasksAtExit() {
  WaitingThreads& threads = Waiting();
  std::unique_lock<std::mutex> hold(threads.mutex);
  threads.exiting = true;
  threads.ownerless_done.wait(hold, [&] { return threads.ownerless == 0; });
}
bool ExitWaitRan() {
  WaitingThreads& threads = Waiting();
  std::lock_guard<std::mutex> hold(threads.mutex);
  return threads.exiting;
}
// Counts `n` tasks of no owner just queued; false, counting none, once the
// exit wait ran, unless `anyway` (tasks that run in any case).
bool AddOwnerlessTasks(size_t n, bool anyway) {
  WaitingThreads& threads = Waiting();
  std::lock_guard<std::mutex> hold(threads.mutex);
  if (threads.exiting && !anyway) return false;
  threads.ownerless += n;
  return true;
}
constexpr Int32 kUnbalancedCountCode = 2602;
void EndOwnerlessTask() {
  WaitingThreads& threads = Waiting();
  bool unbalanced = false;
  {
    std::lock_guard<std::mutex> hold(threads.mutex);
    if (threads.ownerless == 0)
      unbalanced = true;
    else
      --threads.ownerless;
  }
  threads.ownerless_done.notify_all();
  // A task ended that was never counted: the count is wrong, and a wait
  // may have returned too early or never will.
  if (unbalanced) {
    assert(!"a task of no owner ended that was not counted");
    try {
      Common::ReportToSink(kUnbalancedCountCode, "Recording thread bookkeeping", "a task of no owner ended uncounted");
    } catch (...) {
    }
  }
}
// A thread no worker asks for this long ends.
constexpr auto kWaitingLimit = std::chrono::seconds(30);
}  // namespace

DispWorker::~DispWorker() {
  std::unique_lock<std::mutex> hold(m_state->mutex);
  m_state->stop = true;
  // In a forked child no thread serves the queue, and the parent's thread
  // may still be counted as waiting on the condition: it is left alone.
  if (!Served(*m_state)) return;
  m_state->cond->notify_all();
  // An idle queue is left at once: the thread only finds it empty and
  // moves on. What is queued or running still needs the tasks' owners,
  // which outlive the worker: it is waited for, unless this runs on the
  // worker's own thread.
  if (m_state->left || IsWorkerThread()) return;
  // Tasks of no owner (what a closing document lets go) need nothing of
  // it: the thread runs them after the worker went.
  m_state->cond->wait(hold, [this] { return m_state->left || !OwnedWorkLeft(); });
}

bool DispWorker::OwnedWorkLeft() const {
  if (m_state->busy && m_state->busy_owned) return true;
  for (const auto& entry : m_state->queue)
    if (entry.first) return true;
  return false;
}

bool DispWorker::Served(const State& state) {
  return state.attached && state.generation == g_generation.load(std::memory_order_acquire);
}

void DispWorker::RegisterExitWait() {
  static std::once_flag registered;
  std::call_once(registered, [] { std::atexit(&WaitForOwnerlessTasksAtExit); });
}

size_t DispWorker::GetOwnerlessTasks() {
  WaitingThreads& threads = Waiting();
  std::lock_guard<std::mutex> hold(threads.mutex);
  return threads.ownerless;
}

void DispWorker::WaitForOwnerlessTasks() {
  WaitingThreads& threads = Waiting();
  std::unique_lock<std::mutex> hold(threads.mutex);
  threads.ownerless_done.wait(hold, [&] { return threads.ownerless == 0; });
}

bool DispWorker::Post(const Disp* owner, Task task) {
  if (!owner && ExitWaitRan()) return false;
  std::condition_variable* cond = nullptr;
  {
    std::lock_guard<std::mutex> hold(m_state->mutex);
    State& state = *m_state;
    state.queue.emplace_back(owner, std::move(task));
    // The queue gets its thread under the lock: no other post finds it
    // served before a thread is there.
    if (!Served(state)) {
      // Attached in the parent of this forked child: that thread, and the
      // task it ran, are not here.
      const bool inherited = state.attached;
      if (inherited) {
        // Waking a condition the parent's thread waited on waits for that
        // thread: the new one gets a condition of its own, the old one is
        // left as it is.
        (void)state.cond.release();
        state.cond = std::make_unique<std::condition_variable>();
        state.busy = false;
        state.busy_owned = false;
        state.left = false;
        state.thread_id.store(std::thread::id(), std::memory_order_release);
      }
      try {
        Attach(m_state);
      } catch (...) {
        // No thread: the worker stays as it was, the next post tries again.
        state.queue.pop_back();
        throw;
      }
      state.attached = true;
      state.generation = g_generation.load(std::memory_order_acquire);
      // What the parent left queued with no owner runs on the new thread,
      // which counts it off.
      if (inherited) {
        const size_t left = size_t(std::count_if(state.queue.begin(), std::prev(state.queue.end()),
                                                 [](const auto& entry) { return !entry.first; }));
        if (left) AddOwnerlessTasks(left, true);
      }
    }
    // Counted once queued, while the thread cannot take it yet.
    if (!owner && !AddOwnerlessTasks(1, false)) {
      state.queue.pop_back();
      return false;
    }
    cond = state.cond.get();
  }
  cond->notify_one();
  return true;
}

void DispWorker::Attach(const std::shared_ptr<State>& state) {
  RegisterExitWait();
  WaitingThreads& threads = Waiting();
  std::unique_lock<std::mutex> hold(threads.mutex);
  if (threads.waiting > 0 && !threads.start_hook) {
    --threads.waiting;
    threads.handed.push_back(state);
    threads.cond.notify_one();
    return;
  }
  const std::function<void()> hook = threads.start_hook;
  ++threads.started;
  hold.unlock();
  try {
    if (hook) hook();
    std::thread(&DispWorker::ThreadMain, state).detach();
  } catch (...) {
    hold.lock();
    --threads.started;
    throw;
  }
}

void DispWorker::SetThreadStartHook(std::function<void()> hook) {
  WaitingThreads& threads = Waiting();
  std::lock_guard<std::mutex> hold(threads.mutex);
  threads.start_hook = std::move(hook);
}

DispWorker::Task DispWorker::Withdraw(const Disp* owner) {
  std::lock_guard<std::mutex> hold(m_state->mutex);
  auto& queue = m_state->queue;
  for (auto it = queue.begin(); it != queue.end(); ++it) {
    if (it->first != owner) continue;
    Task task = std::move(it->second);
    queue.erase(it);
    return task;
  }
  return nullptr;
}

bool DispWorker::IsWorkerThread() const noexcept {
  return m_state->thread_id.load(std::memory_order_acquire) == std::this_thread::get_id();
}

UInt64 DispWorker::GetTaskCount() const {
  std::lock_guard<std::mutex> hold(m_state->mutex);
  return m_state->tasks;
}

bool DispWorker::IsIdle() const {
  std::lock_guard<std::mutex> hold(m_state->mutex);
  return !m_state->busy && m_state->queue.empty();
}

bool DispWorker::IsStarted() const {
  std::lock_guard<std::mutex> hold(m_state->mutex);
  return Served(*m_state);
}

UInt64 DispWorker::GetThreadsStarted() {
  WaitingThreads& threads = Waiting();
  std::lock_guard<std::mutex> hold(threads.mutex);
  return threads.started;
}

size_t DispWorker::GetThreadsWaiting() {
  WaitingThreads& threads = Waiting();
  std::lock_guard<std::mutex> hold(threads.mutex);
  return threads.waiting;
}

void DispWorker::Serve(State& state) {
  state.thread_id.store(std::this_thread::get_id(), std::memory_order_release);
  std::unique_lock<std::mutex> hold(state.mutex);
  for (;;) {
    state.cond->wait(hold, [&] { return state.stop || !state.queue.empty(); });
    if (state.queue.empty()) break;  // the worker went, and nothing is left to run
    Task task = std::move(state.queue.front().second);
    state.busy_owned = state.queue.front().first != nullptr;
    state.queue.pop_front();
    ++state.tasks;
    state.busy = true;
    hold.unlock();
    task();
    task = nullptr;
    if (!state.busy_owned) EndOwnerlessTask();
    hold.lock();
    state.busy = false;
    state.busy_owned = false;
    // A worker going waits only for its owners' tasks.
    state.cond->notify_all();
  }
  state.thread_id.store(std::thread::id(), std::memory_order_release);
  state.left = true;
  state.cond->notify_all();
}

void DispWorker::ThreadMain(std::shared_ptr<State> state) {
  pthread_setname_np(pthread_self(), "DispCache");
  WaitingThreads& threads = Waiting();
  for (;;) {
    Serve(*state);
    state.reset();
    std::unique_lock<std::mutex> hold(threads.mutex);
    if (threads.waiting >= kMaxWaiting) return;
    ++threads.waiting;
    // A worker handed over counted this thread off already.
    if (!threads.cond.wait_for(hold, kWaitingLimit, [&] { return !threads.handed.empty(); })) {
      --threads.waiting;
      return;
    }
    state = std::move(threads.handed.front());
    threads.handed.pop_front();
  }
}

}  // namespace PDF
}  // namespace kyv

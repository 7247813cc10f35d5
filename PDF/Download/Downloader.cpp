/*
 * Keeps one presence flag per chunk and turns byte ranges into chunk requests. A request goes to
 * the callback while a place is free and is queued otherwise; an arriving chunk sets its flag,
 * lets queued requests out and completes a stage whose chunks are all there. m_lock covers the
 * flags, requests and queue, while m_signal_mutex is held to write the finished flags that the
 * waiting calls sleep on. Where both are needed, m_lock is taken first.
 */
#include "PDF/Download/Downloader.h"

#include "Common/DiagnosticHooks.h"
#include "Common/Exception.h"

namespace kyv {
namespace PDF {
namespace Download {

void AddChunksFromRange(std::set<UInt64>& chunks, const iByteRange& range,
                        const std::vector<UInt8>* present, UInt32 chunk_size) {
  const UInt64 length = range.GetSize();
  // Must come before the subtraction of one from the length below, which would wrap for 0.
  if (length == 0) return;
  if (chunk_size == 0) KYV_THROW("chunk_size != 0", "Chunk size must be non-zero base 2 value");
  const UInt64 start = range.GetStart();
  const UInt64 first = start / chunk_size;
  // A range at the very end of the 64-bit space does not wrap.
  const UInt64 end = start > ~UInt64(0) - (length - 1) ? ~UInt64(0) : start + (length - 1);
  // The end is inclusive: with chunks of 65536, ten bytes from 65530 end at 65539 and cover chunks
  // 0 and 1, which adds the offsets 0 and 65536.
  UInt64 last = end / chunk_size;
  if (present) {
    // No chunks at all: nothing to add (the count minus one would wrap).
    if (present->empty()) return;
    if (last >= present->size()) {
      Common::OnSoftCheckFailed("last < count", __LINE__, __FILE__, "kyv::PDF::Download::AddChunksFromRange",
                                "Download request goes beyond the end of the file");
      // If the range starts beyond the last chunk, first is now above last and the loop adds
      // nothing.
      last = present->size() - 1;
    }
  }
  // Without flags nothing bounds the range but its own length: a set of
  // millions of offsets is refused rather than built.
  if (!present && last - first >= (UInt64(1) << 20)) {
    KYV_THROW("chunks <= 1048576", "Download request covers too many chunks");
  }
  for (UInt64 i = first; i <= last; ++i) {
    if (!present || (*present)[static_cast<size_t>(i)] == 0) chunks.insert(i * chunk_size);
  }
}

Downloader::Downloader(UInt64 file_size, const DownloaderOptions& options, RequestCallback callback,
                       void* context, void* context2, iLinearHintSource* hints)
    : m_options(options), m_callback(callback), m_context(context), m_context2(context2), mp_hints(hints) {
  if (m_options.m_chunk_size == 0) {
    KYV_THROW("m_options.m_chunk_size != 0", "Chunk size must be non-zero base 2 value");
  }
  // The callback takes 32-bit offsets.
  if (file_size > 0xFFFFFFFFull) {
    KYV_THROW("file_size <= 0xFFFFFFFF", "The file is too large for a progressive download (4 GiB or more)");
  }
  // Rounded up so that a short last chunk has a flag too: 100000 bytes in chunks of 65536 need 2.
  // An empty file has no flags and counts as complete.
  m_present.assign(static_cast<size_t>((file_size + m_options.m_chunk_size - 1) / m_options.m_chunk_size), 0);
}

void Downloader::AddRequestNoLock(UInt64 offset, UInt32 size) {
  if (m_options.m_chunk_size == 0) {
    KYV_THROW("m_options.m_chunk_size != 0", "Chunk size must be non-zero base 2 value");
  }
  const UInt64 index = offset / m_options.m_chunk_size;
  // A chunk beyond the file has no flag to read and nothing to fetch.
  if (index >= m_present.size()) return;
  if (m_present[static_cast<size_t>(index)] || m_requested.count(offset) || m_stopped) return;
  // Offsets are not removed from this set again, so the same offset is not asked for twice. It is
  // entered before the callback runs, which may call back into this object.
  m_requested.insert(offset);
  const Request r{offset, size};
  if (m_outstanding < kMaxOutstanding) {
    Issue(r);
  } else {
    m_pending.push_back(r);
  }
}

void Downloader::Issue(const Request& r) {
  // Counted before the callback, which may deliver the chunk from inside the call because the lock
  // is recursive; the place must already be taken then.
  ++m_outstanding;
  if (m_callback) {
    m_callback(m_context, static_cast<UInt32>(r.m_offset), r.m_size, m_context2, &m_options);
  }
}

bool Downloader::AllPresent(const std::set<UInt64>& chunks) const {
  for (UInt64 offset : chunks) {
    const UInt64 index = offset / m_options.m_chunk_size;
    // Offsets beyond the last flag are passed over, since they can never be marked as arrived and
    // would hold a stage open.
    if (index < m_present.size() && !m_present[static_cast<size_t>(index)]) return false;
  }
  return true;
}

void Downloader::RequestStage(Stage& stage, const RefPtr<iByteRange>& range, bool names) {
  if (!range || range->GetSize() == 0) {
    // Nothing to fetch: done, without the signals, but waiters look at the
    // done flags too and are woken.
    std::lock_guard<std::mutex> guard(m_signal_mutex);
    stage.m_done = true;
    m_signal.notify_all();
    return;
  }
  // Filled on the first request only. Chunks that arrive later stay in the set and are checked
  // against the flags.
  if (stage.m_chunks.empty()) {
    AddChunksFromRange(stage.m_chunks, *range, &m_present, m_options.m_chunk_size);
    // Nothing is left to fetch, so the stage completes here; OnChunkArrived passes over stages
    // with an empty set.
    if (stage.m_chunks.empty()) {
      if (names) {
        CompleteNamesStage();
      } else {
        CompleteOutlinesStage();
      }
      return;
    }
  }
  for (UInt64 offset : stage.m_chunks) AddRequestNoLock(offset, m_options.m_chunk_size);
}

void Downloader::RequestNamesData() {
  if (m_names.m_done || !mp_hints || !mp_hints->IsReady()) return;
  RequestStage(m_names, mp_hints->GetNamedDestsRange(), true);
}

void Downloader::RequestOutlinesData() {
  if (m_outlines.m_done || !mp_hints || !mp_hints->IsReady()) return;
  RefPtr<iByteRange> range;
  // Other threads can deliver chunks while the hint source works. The lock is taken back on the
  // failing path too, because the caller still expects to hold it.
  m_lock.unlock();
  try {
    range = mp_hints->GetOutlinesRange();
  } catch (...) {
    m_lock.lock();
    throw;
  }
  m_lock.lock();
  // The stage may have completed while the lock was free, so the flag is read again.
  if (m_outlines.m_done) return;
  RequestStage(m_outlines, range, false);
}

void Downloader::CompleteNamesStage() {
  std::lock_guard<std::mutex> guard(m_signal_mutex);
  if (m_names.m_done) return;
  m_names.m_done = true;
  // Whichever stage finishes second sets m_both_finished; this flag tells the names stage that the
  // outlines came first.
  if (m_outlines_finished_first) {
    m_outlines_finished_first = false;
    m_both_finished = true;
    m_signal.notify_all();
  }
  m_names_finished = true;
  m_signal.notify_all();
}

void Downloader::CompleteOutlinesStage() {
  std::lock_guard<std::mutex> guard(m_signal_mutex);
  if (m_outlines.m_done) return;
  m_outlines.m_done = true;
  if (m_names.m_done) {
    m_both_finished = true;
    m_outlines_finished_first = false;
    m_signal.notify_all();
  } else {
    // No signal is needed, as neither waiting call can return on the outlines alone.
    m_outlines_finished_first = true;
  }
}

void Downloader::OnChunkArrived(UInt64 offset) {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  const UInt64 index = offset / m_options.m_chunk_size;
  if (index >= m_present.size()) return;
  if (!m_present[static_cast<size_t>(index)]) {
    m_present[static_cast<size_t>(index)] = 1;
    ++m_present_count;
  }
  // A chunk that arrives unasked sets its flag but frees no place. The test against 0 keeps the
  // unsigned count from wrapping.
  if (m_requested.count(offset) && m_outstanding > 0) {
    --m_outstanding;
    // The oldest waiting request takes the free place.
    while (!m_pending.empty() && m_outstanding < kMaxOutstanding) {
      const Request next = m_pending.front();
      m_pending.pop_front();
      const UInt64 i = next.m_offset / m_options.m_chunk_size;
      // A queued chunk that has arrived in the meantime is dropped without using the place, and
      // the next one is tried.
      if (i < m_present.size() && m_present[static_cast<size_t>(i)]) continue;
      if (m_stopped) continue;
      Issue(next);
    }
  }
  // AllPresent is true for an empty set, so a stage not yet requested has to be ruled out first.
  if (!m_names.m_done && !m_names.m_chunks.empty() && AllPresent(m_names.m_chunks)) CompleteNamesStage();
  if (!m_outlines.m_done && !m_outlines.m_chunks.empty() && AllPresent(m_outlines.m_chunks)) {
    CompleteOutlinesStage();
  }
}

// Requests already issued stay counted, and their chunks are still accepted and can complete a
// stage.
void Downloader::Stop() {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  m_stopped = true;
  m_pending.clear();
}

// Call this without holding m_lock, which OnChunkArrived needs before it can complete the stage
// and wake the wait.
void Downloader::WaitForNamesData() {
  std::unique_lock<std::mutex> lock(m_signal_mutex);
  m_signal.wait(lock, [&] { return m_names_finished || m_names.m_done; });
}

void Downloader::WaitForNamesAndOutlines() {
  std::unique_lock<std::mutex> lock(m_signal_mutex);
  m_signal.wait(lock, [&] { return m_both_finished || (m_names.m_done && m_outlines.m_done); });
}

}  // namespace Download
}  // namespace PDF
}  // namespace kyv

#pragma once
// Progressive download of a linearised file: the file is cut into chunks of
// a fixed size, one presence flag each, and missing chunks are asked of the
// embedding application through a request callback, at most eight at a
// time; further requests wait in arrival order. Document-level data (the
// named destinations and the outlines) is fetched in two stages whose
// ranges the file's hint tables give.
#include <condition_variable>
#include <deque>
#include <mutex>
#include <set>
#include <vector>

#include "Common/RefPtr.h"
#include "Common/Types.h"
#include "Common/iByteRange.h"

namespace kyv {
namespace PDF {
namespace Download {

struct DownloaderOptions {
  // Bytes a chunk; a power of two by contract, never 0.
  UInt32 m_chunk_size = 65536;
};

// The application's entry for one chunk: first context, the chunk's offset
// (files are below 4 GiB), its size, second context, the options.
using RequestCallback = void (*)(void* context, UInt32 offset, UInt32 size, void* context2,
                                 const DownloaderOptions* options);

// What the linearisation hint tables say about document-level data.
class iLinearHintSource {
public:
  virtual ~iLinearHintSource() = default;
  // True once the hint tables have arrived and been read.
  virtual bool IsReady() = 0;
  // Where the named destinations and the outlines lie (empty: none).
  virtual RefPtr<iByteRange> GetNamedDestsRange() = 0;
  virtual RefPtr<iByteRange> GetOutlinesRange() = 0;
};

// Adds to `chunks` the offsets of the chunks covering `range` that are not
// present (every covering chunk without `present`). A range reaching past
// the last chunk is cut to it; with no chunks at all nothing is added.
// Throws for a chunk size of 0.
void AddChunksFromRange(std::set<UInt64>& chunks, const iByteRange& range,
                        const std::vector<UInt8>* present, UInt32 chunk_size);

class Downloader {
public:
  // The most requests the application holds at once.
  static constexpr UInt32 kMaxOutstanding = 8;

  // Throws for a chunk size of 0 and for a file of 4 GiB or more.
  Downloader(UInt64 file_size, const DownloaderOptions& options, RequestCallback callback,
             void* context, void* context2, iLinearHintSource* hints);

  // The downloader's lock, held by callers of the NoLock operations and of
  // the two stage requests. The request callback runs under it.
  std::recursive_mutex& GetLock() { return m_lock; }

  // Requests the chunk at `offset` unless it is present, already asked for,
  // beyond the file or the downloader is stopped; queued when eight are out.
  void AddRequestNoLock(UInt64 offset, UInt32 size);
  // The chunk requests of the named-destination and the outline data. The
  // outline request lets the lock go while the hint tables are read (the
  // caller holds it exactly once).
  void RequestNamesData();
  void RequestOutlinesData();

  // A chunk has arrived: its flag is set, its request is answered and the
  // oldest queued request goes out; a stage whose chunks are all present
  // completes. Takes the lock.
  void OnChunkArrived(UInt64 offset);
  // No new requests from now on.
  void Stop();

  // Blocks until the stage has completed (returns at once when it has).
  void WaitForNamesData();
  void WaitForNamesAndOutlines();

  bool IsNamesStageDone() const { return m_names.m_done; }
  bool IsOutlinesStageDone() const { return m_outlines.m_done; }
  bool IsComplete() const { return m_present_count >= m_present.size(); }
  UInt32 GetOutstanding() const { return m_outstanding; }
  size_t GetQueuedCount() const { return m_pending.size(); }
  const std::vector<UInt8>& GetPresenceFlags() const { return m_present; }
  const DownloaderOptions& GetOptions() const { return m_options; }

private:
  struct Request {
    UInt64 m_offset;
    UInt32 m_size;
  };
  struct Stage {
    bool m_done = false;
    std::set<UInt64> m_chunks;
  };
  void Issue(const Request& r);
  bool AllPresent(const std::set<UInt64>& chunks) const;
  void RequestStage(Stage& stage, const RefPtr<iByteRange>& range, bool names);
  void CompleteNamesStage();
  void CompleteOutlinesStage();

  DownloaderOptions m_options;
  std::vector<UInt8> m_present;
  UInt32 m_outstanding = 0;
  size_t m_present_count = 0;
  bool m_stopped = false;
  RequestCallback m_callback;
  void* m_context;
  void* m_context2;
  std::set<UInt64> m_requested;
  std::deque<Request> m_pending;
  iLinearHintSource* mp_hints;
  Stage m_outlines;
  Stage m_names;
  bool m_outlines_finished_first = false;
  bool m_both_finished = false;
  bool m_names_finished = false;
  std::recursive_mutex m_lock;
  std::mutex m_signal_mutex;
  std::condition_variable m_signal;
};

}  // namespace Download
}  // namespace PDF
}  // namespace kyv

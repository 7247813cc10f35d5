#pragma once
// A group of old undo states whose bytes live in a temporary file instead of
// memory. Storing and restoring run on task threads or, when a state is
// needed at once, synchronously; both hold the group's mutex, and the group
// state only ever rises, so a store that meets a restore request stops.
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Common/RefPtr.h"
#include "Common/Task.h"
#include "Common/Types.h"
#include "Filters/DiskFilterStorage.h"

namespace kyv {
namespace SDF {

class SnapshotData;
class SnapshotList;

class CompressedSnapshotList {
public:
  enum GroupState : UInt32 {
    kNew = 0,
    kStoring = 1,
    kStored = 2,
    kRestoring = 3,
    kRestored = 4,
    kDestroying = 5,
  };

  // `states` (oldest first) stay owned by the list.
  CompressedSnapshotList(SnapshotList& list, std::vector<SnapshotData*> states);
  // Stops the group's tasks, waits until none runs, and removes the file.
  ~CompressedSnapshotList();
  CompressedSnapshotList(const CompressedSnapshotList&) = delete;
  CompressedSnapshotList& operator=(const CompressedSnapshotList&) = delete;

  // Moves the states' bytes to a new temporary file.
  void Store();
  // Reads the bytes back into memory. Throws for a short read (the group
  // stays restoring, and a later call brings back the rest).
  void Restore();
  // Starts a storing task.
  void StartStoring();
  // Starts a restoring task unless restoring was requested already.
  void RequestRestore();
  // Makes the state the larger of its value and `n`; returns the previous.
  UInt32 RaiseState(UInt32 n);
  UInt32 GetState() const { return m_state.load(); }
  // Tasks started on this group so far (each kind).
  UInt32 GetStoringTasksStarted() const { return m_storing_started; }
  UInt32 GetRestoringTasksStarted() const { return m_restoring_started; }

  const std::vector<SnapshotData*>& GetStates() const { return m_states; }
  UInt64 GetSizeTotal() const { return m_size_total; }
  UInt64 GetStoredBytes() const { return m_stored_bytes; }
  bool Contains(const SnapshotData* state) const;

private:
  class CompressionTask;
  class DecompressionTask;
  // What the tasks hold instead of the group itself.
  struct Gate {
    std::mutex m_mutex;
    CompressedSnapshotList* mp_group = nullptr;
  };

  SnapshotList& m_list;
  std::mutex m_mutex;
  std::vector<SnapshotData*> m_states;
  // Where each state's bytes start in the storage file.
  std::vector<UInt64> m_offsets;
  RefPtr<Filters::DiskFilterStorage> m_storage;
  // The storage read back; kept while restoring, since the storage opens
  // for reading once and a restore that stopped short is done again.
  std::unique_ptr<Filters::Filter> m_reader;
  std::string m_path;
  std::atomic<UInt32> m_state{kNew};
  std::atomic<UInt32> m_busy{0};
  UInt64 m_size_total = 0;
  UInt64 m_stored_bytes = 0;
  std::shared_ptr<iTask> m_tasks[2];
  std::shared_ptr<Gate> m_gate;
  UInt32 m_storing_started = 0;
  UInt32 m_restoring_started = 0;
};

}  // namespace SDF
}  // namespace kyv

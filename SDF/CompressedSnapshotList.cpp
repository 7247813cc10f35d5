#include "SDF/CompressedSnapshotList.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "Common/Exception.h"
#include "Filters/DiskFilterStorage.h"
#include "Filters/ExtSharedBufInputFilter.h"
#include "Filters/FilterReader.h"
#include "Filters/StdFile.h"
#include "SDF/SnapshotList.h"
#include "SDF/TempFile.h"

namespace kyv {
namespace SDF {

// Runs the group's work once on its own thread. The task reaches its group
// only through the gate, which the group closes when it goes: a task that
// outlives its group does nothing.
class CompressedSnapshotList::CompressionTask : public iTask {
public:
  explicit CompressionTask(std::shared_ptr<Gate> gate) : m_gate(std::move(gate)) {}
  bool Run() override {
    const UInt8 taken = m_run.exchange(0);
    if (taken) {
      std::lock_guard<std::mutex> hold(m_gate->m_mutex);
      if (CompressedSnapshotList* group = m_gate->mp_group) {
        ++group->m_busy;
        try {
          Work(*group);
        } catch (...) {
          // A failed store leaves the bytes in memory; a failed restore is
          // done again synchronously when a state is wanted.
        }
        --group->m_busy;
      }
    }
    m_run.store(taken);
    return false;
  }
  void OnCancel() override { m_run.store(0); }

protected:
  virtual void Work(CompressedSnapshotList& group) { group.Store(); }

private:
  std::shared_ptr<Gate> m_gate;
  std::atomic<UInt8> m_run{1};
};

class CompressedSnapshotList::DecompressionTask final : public CompressionTask {
public:
  using CompressionTask::CompressionTask;

protected:
  void Work(CompressedSnapshotList& group) override { group.Restore(); }
};

CompressedSnapshotList::CompressedSnapshotList(SnapshotList& list, std::vector<SnapshotData*> states)
    : m_list(list), m_states(std::move(states)), m_gate(std::make_shared<Gate>()) {
  m_gate->mp_group = this;
  m_offsets.assign(m_states.size(), 0);
  for (const SnapshotData* s : m_states) m_size_total += s->m_size;
}

CompressedSnapshotList::~CompressedSnapshotList() {
  m_state.store(kDestroying);
  { std::lock_guard<std::mutex> wait_for_work(m_mutex); }
  for (auto& task : m_tasks) {
    if (task) task->Cancel();
  }
  // Work in progress sees the state and stops; closing the gate waits for
  // it, and no task reaches the group afterwards.
  {
    std::lock_guard<std::mutex> close(m_gate->m_mutex);
    m_gate->mp_group = nullptr;
  }
  m_reader.reset();
  m_storage.Reset();
  if (!m_path.empty()) std::remove(m_path.c_str());
}

UInt32 CompressedSnapshotList::RaiseState(UInt32 n) {
  UInt32 previous = m_state.load();
  while (previous < n && !m_state.compare_exchange_weak(previous, n)) {
  }
  return previous;
}

bool CompressedSnapshotList::Contains(const SnapshotData* state) const {
  return std::find(m_states.begin(), m_states.end(), state) != m_states.end();
}

void CompressedSnapshotList::Store() {
  const UInt32 previous = RaiseState(kStoring);
  std::lock_guard<std::mutex> lock(m_mutex);
  if (previous >= kStored) return;
  if (m_path.empty()) {
    TempFile namer;
    m_path = namer.GetTempFilePath("temp").ConvertToUtf8();
  }
  RefPtr<Filters::DiskFilterStorage> storage(new Filters::DiskFilterStorage(UString(m_path.c_str())));
  size_t visited = 0;
  UInt64 offset = 0;
  for (SnapshotData* s : m_states) {
    const UInt32 state = m_state.load();
    if (state == kDestroying || state == kRestoring) break;
    if (s->m_size != 0 && s->m_data && s->m_data->buffer) {
      Filters::ExtSharedBufInputFilter bytes(RefPtr<RefCountedByteBlock>(s->m_data->buffer.Get()), s->m_size);
      const UInt64 copied = storage->Append(bytes);
      // Only bytes that reached the file may leave memory.
      if (copied != s->m_size) break;
      m_offsets[visited] = offset;
      offset += copied;
      m_stored_bytes += copied;
      s->m_flags |= SnapshotData::kOnDisk;
      s->m_stored_position = s->m_data->position;
      m_list.SetData(*s, nullptr);
    } else if (s->m_size == 0 || (s->m_flags & SnapshotData::kOnDisk)) {
      s->m_flags |= SnapshotData::kOnDisk;
    }
    ++visited;
  }
  if (visited > 0) m_storage = storage;
  if (visited == m_states.size()) RaiseState(kStored);
}

void CompressedSnapshotList::Restore() {
  RaiseState(kRestoring);
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_storage) {
    if (!m_reader) {
      std::unique_ptr<Filters::StdFile> file = m_storage->ReopenForReading();
      // A storage that cannot be read again holds none of its bytes.
      if (file) {
        m_reader = std::move(file);
      } else {
        m_reader = std::make_unique<Filters::ExtSharedBufInputFilter>(RefPtr<RefCountedByteBlock>());
      }
    }
    Filters::Filter* source = m_reader.get();
    for (size_t i = 0; i < m_states.size(); ++i) {
      SnapshotData* s = m_states[i];
      if (m_state.load() == kDestroying) break;
      if (!(s->m_flags & SnapshotData::kOnDisk)) continue;
      if (s->m_size == 0) {
        s->m_flags &= ~SnapshotData::kOnDisk;
        continue;
      }
      // By its own offset: a retry after a short read has brought back the
      // states before it already.
      source->Seek(static_cast<Int64>(m_offsets[i]), Filters::e_begin);
      std::unique_ptr<IncrementalSaveData> data =
          IncrementalSaveData::Read(*source, s->m_stored_position, s->m_size);
      s->m_flags &= ~SnapshotData::kOnDisk;
      m_list.SetData(*s, std::move(data));
    }
    m_reader.reset();
    m_storage.Reset();
  }
  RaiseState(kRestored);
}

void CompressedSnapshotList::StartStoring() {
  auto task = std::make_shared<CompressionTask>(m_gate);
  m_tasks[1] = task;
  ++m_storing_started;
  StartTask(task, "Korvane");
}

void CompressedSnapshotList::RequestRestore() {
  if (RaiseState(kRestoring) >= kRestoring) return;
  if (m_tasks[0]) m_tasks[0]->Cancel();
  auto task = std::make_shared<DecompressionTask>(m_gate);
  m_tasks[0] = task;
  ++m_restoring_started;
  StartTask(task, "Korvane");
}

}  // namespace SDF
}  // namespace kyv
